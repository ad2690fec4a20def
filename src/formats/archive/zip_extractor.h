#pragma once
// Zip packages over libarchive: safe extraction from memory or a file (or only the package's
// "icon.png"), packing a list of files with deflate, and the snap-kit folder conversion.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace zip {

struct ArchiveFree {
    void operator()(archive* a) const;
};
struct ArchiveWriteFree {
    void operator()(archive* a) const;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;

// A kit's icon: the entry or file "icon.png" at the top of the kit, letters in any case. The
// kit check and the icon-only extraction both go by this.
bool isKitIconName(const std::string& name);

// A reader set up for zip with every compression filter.
ArchiveReader newZipReader();

// Reads the reader's next entry header, with its name as UTF-8 whatever the process's character
// type: a name flagged as UTF-8 comes whole, a name without the flag that is not UTF-8 is read as
// code page 437, the zip format's own. Every archive reader of the program reads entries through
// this. Returns libarchive's code; a warning (ARCHIVE_WARN) still gives an entry, and only
// ARCHIVE_EOF ends the archive.
int readNextEntry(archive* reader, archive_entry** entry, std::string& name);
// Opens a writer (format already set) onto out, with no padding after the last byte.
bool openArchiveOnStream(archive* writer, std::ostream& out);

class ZipExtractor {
public:
    using Converter = std::function<bool(const std::string& objPath, const std::string& documentPath, void* user)>;
    using IconMaker = std::function<bool(const std::string& documentPath, const std::string& pngPath, void* user)>;

    void* user = nullptr;
    Converter converter;
    IconMaker iconMaker;
    std::atomic<bool> cancelFlag{false};
    int ignoredSubFolders = 0;
    int ignoredFiles = 0;
    int convertedFiles = 0;
    // Most bytes one extraction may write, all entries together: a small package that inflates
    // without end (or names a far offset) is refused instead of filling the disk.
    uint64_t maxExtractedBytes = uint64_t(1) << 30;
    // Test seam: called after every data block written during an extraction.
    std::function<void()> afterBlock;

    void cancel() { cancelFlag = true; }
    void clearCancel() { cancelFlag = false; }

    // Extracts every entry below destination (a folder), or with iconOnly only the first entry
    // isKitIconName names to the file destination (false when there is none). Entries with absolute names, ".." components, links
    // or any other special type are refused and fail the extraction; nothing is written
    // outside destination and no symbolic link is followed. An extraction that would write more
    // than maxExtractedBytes stops there. False on any failure or cancel.
    bool extractAll(archive* reader, const std::string& destination, bool iconOnly);
    bool extractZipFromMemory(const void* bytes, size_t size, const std::string& destination, bool iconOnly);
    bool extractZipFromFile(const std::string& archivePath, const std::string& destination, bool iconOnly);

    // Packs folder/name for each name (entry names as listed, "/" between levels) into
    // zipPath through a temporary file renamed on success. False with a line in error; a
    // symbolic link (the file's or a folder's below folder) is refused, never followed.
    bool packSnapKitFolder(std::string folder, const std::vector<std::string>& files, std::string zipPath,
                           std::string& error);

    // Copies the reader's current entry into the writer block by block; 0 or the failing code.
    int copyData(archive* reader, archive* writer);

    // Converts the OBJ files of a snap-kit source folder into documents, makes missing pictures,
    // checks the layout and appends the files to pack. extension "" at the top level. A folder
    // holding a symbolic link is refused before anything is converted or written.
    bool convertSnapKitFolder(std::string folder, std::vector<std::string>& files, std::string& error,
                              const std::string& extension = std::string());
};

// A relative entry name without "." or ".." components and without a leading "/"; false
// (name untouched) when the name could lead outside the extraction folder.
bool cleanEntryName(std::string& name);

}  // namespace zip
