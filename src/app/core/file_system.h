#pragma once
// File-system helpers over UTF-8 path texts. Failures show only in the results.
// The known folders and shell opening come from the platform seams and are re-exported here.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/known_folders.h"
#include "platform/shell_open.h"

// Creates the folder and its missing parents ("/" separators), each new one private (0700, as
// every folder the program makes); reports nothing.
void createDirectoryTree(const char* path);
// Creates a private folder (mode 0700) for this user's program-wide data. False when it
// exists already or cannot be made; an existing folder keeps its mode.
bool createSharedDirectory(std::string path);
// Appends the names of folder's entries whose names end in suffix (ASCII case ignored):
// files without the suffix's bytes, sub-folders with "/" (unless filesOnly). Sorted
// byte-wise; a missing folder leaves the list unchanged. Returns 0.
int listDirectory(std::string folder, std::string suffix, std::vector<std::string>& out, bool filesOnly);

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The whole file as bytes (opened close-on-exec); false when it cannot be opened or read.
bool readFileToString(const std::string& path, std::string& out);
std::string readTextFile(const char* path);
// These truncate the file and write it in place; no folders are created. False on any
// open, write, flush or close error; a regular file left partial by a failed write is removed.
bool writeBytes(const std::string& path, const void* data, uint32_t count);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool writeTextFile(const char* path, const std::string& text);
// How a replacing write treats the new file.
struct ReplaceOptions {
    // The new file's mode; -1 keeps the replaced file's mode (a new file gets 0666 less the umask).
    int mode = -1;
    // Test seams: a filter over the temporary file's buffer, and a stand-in for rename(2).
    std::function<std::streambuf*(std::streambuf*)> filter;
    std::function<int(const char* from, const char* to)> rename;
    // When set, a failed write leaves here why, naming the path, for the caller to report
    // (it is then not logged).
    std::string* failure = nullptr;
};
// The safe way to write a file that matters: a temporary file in the target's folder, synced,
// renamed over the target and the folder synced, so a crash leaves the old file or the new one.
// A symbolic link is written through (the file it names is replaced, the link stays); the
// replaced file's owner, group and mode are kept. Temporary files that a killed writer left in
// that folder are removed. On failure the old file is unchanged and false returned.
// Only a regular file is replaced: a character device or a FIFO is written into as it stands (a
// FIFO without a reader is refused, never waited on); a folder, socket or block device is refused.
bool writeFileReplacing(const std::string& path, std::string_view bytes, const ReplaceOptions& options = {});
// The same with the content written to a stream; write returns false to abandon the save.
bool writeFileReplacing(const std::string& path, const std::function<bool(std::ostream&)>& write,
                        const ReplaceOptions& options = {});
// Removes the temporary files that replacing writes into folder left unfinished (their writer was
// killed); one a running writer still holds is kept.
void removeStaleTemporaryFiles(const std::string& folder);
// False when either file cannot be opened or a read or write fails; then no partial
// destination is left.
bool copyFile(const std::string& source, const std::string& destination);
// Copies source into folder as name, or when another file holds that name as "stem-2.ext",
// "stem-3.ext"...: two different sources never land on one target. A file of the same bytes
// already there is taken as the copy. The name used, or "" when nothing could be placed.
std::string copyFileUnderFreeName(const std::string& source, const std::string& folder, const std::string& name);
std::string readFileJoined(std::string path, std::string separator);
void readLinesInto(std::string path, std::vector<std::string>& out);

// Deletes a file or folder tree depth first, without following symbolic links or crossing
// mount points; with contentsOnly the folder's contents go and the folder stays. Refuses
// "", "/" and relative texts. True when everything was removed; failures are logged.
bool deleteWithShell(std::string path, bool contentsOnly);
// rename(2): replaces an existing destination; false across file systems.
bool moveFileReplace(const std::string& source, const std::string& destination);

// Local wall-clock time of platform::clock() through a put_time pattern, classic locale.
std::string formatCurrentTime(std::string pattern);

// Moves a file the program cannot read out of the way under a time-stamped name beside it
// (file.<why>-YYYYmmdd-HHMMSS, numbered when taken), so the user can still look at it and the
// next save does not overwrite it. Returns the new name, "" when it could not be moved.
std::string setFileAside(const std::string& file, const char* why = "broken");
