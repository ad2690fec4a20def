#pragma once
// FontManager: the "fontslist" record of fonts extracted from cloud font packs (key -> display
// name), and the safe extraction of a pack zip into the local font cache.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct archive;

// What the font code reads of a cloud entry.
struct FontEntryRef {
    std::string id;    // identifier: also the name of the entry's file in the cache folder
    std::string name;  // file name with extension
};

// The folders of the cloud service the font code uses (implemented over the cloud library).
class FontCloudFolders {
public:
    virtual ~FontCloudFolders() = default;
    virtual std::string cloudFolder() const = 0;
    virtual std::string cacheFolder() const = 0;
    // The "fonts" folder inside the cache folder.
    virtual std::string fontsFolder() const = 0;
    // The entry's file in the cache folder.
    virtual std::string cachePathOf(const FontEntryRef& entry) const = 0;
};

// The folders laid out under one root: root/cloud, root/cache and root/cache/fonts; cache files
// named by entry id (tools, fuzzing and tests).
class FontFolderTree : public FontCloudFolders {
public:
    explicit FontFolderTree(std::string root) : root_(std::move(root)) {}
    std::string cloudFolder() const override { return root_ + "/cloud"; }
    std::string cacheFolder() const override { return root_ + "/cache"; }
    std::string fontsFolder() const override { return root_ + "/cache/fonts"; }
    std::string cachePathOf(const FontEntryRef& entry) const override { return cacheFolder() + "/" + entry.id; }

private:
    std::string root_;
};

// Whether the entry's file name ends with "font.zip" (any case).
bool isFontZipEntry(const FontEntryRef& entry);
// Whether the text can name one folder: not empty, ".", "..", no separator or control character.
bool isPlainPathComponent(const std::string& name);

// Limits of one pack: more entries or bytes fail the extraction.
constexpr size_t kFontPackMaxEntries = 2000;
constexpr uint64_t kFontPackMaxBytes = 200ull * 1024 * 1024;

// Copies the current entry's data block by block; 0 at the end or when cancelled, else the
// failing libarchive status (logged).
int copyArchiveData(archive* reader, archive* writer, const std::atomic<bool>* cancelFlag);

class FontManager {
public:
    using FontMap = std::map<std::string, std::string>;  // display name -> path

    explicit FontManager(FontCloudFolders& cloud);
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    bool readList();
    // False (nothing written) when unchanged; false (flag kept) when the file cannot be written.
    bool writeList();

    // Fonts of a pack: name -> font path (relative to the cache folder); the first key wins.
    FontMap installedFontsOfEntry(const FontEntryRef& entry);
    // True when the pack was extracted and every listed file of it is present; a missing file
    // drops every entry of the pack.
    bool checkEntryFonts(const FontEntryRef& entry, FontMap& out);
    bool hasPackMarker(const FontEntryRef& entry);
    // Extracts the pack on the calling (worker) thread with its own FreeType library; false on
    // failure or cancel, leaving nothing of the pack listed or on disk. Skipped entries are logged
    // and, when refused is given, their names appended to it.
    bool extractFontPack(const FontEntryRef& entry, FT_LibraryRec_* fontLibrary, FontMap& out,
                         const std::atomic<bool>* cancelFlag, std::vector<std::string>* refused = nullptr);

    // Views for tools and tests.
    FontMap listSnapshot();
    bool changed() const { return changed_; }
    const std::string& listFilePath() const { return listFile_; }
    const std::string& fontPathPrefix() const { return prefix_; }

private:
    // Caller holds the mutex.
    void removeEntryFonts(const std::string& keyPrefix);

    FontCloudFolders& cloud_;
    FontMap list_;  // key -> display name; empty name for pack markers
    std::mutex mutex_;
    std::string prefix_;    // "fonts/"
    std::string listFile_;  // <cloud folder>/fontslist
    std::atomic<bool> changed_{false};
};
