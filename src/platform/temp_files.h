#pragma once
// Temporary files: in memory (memfd) where the content never needs a name outside this
// process, else a private file made with mkstemp under $XDG_CACHE_HOME/korvanelle3d.
// The file goes when the object does, unless it is kept.
#include <memory>
#include <string>

namespace platform {

class TemporaryFile {
public:
    // An anonymous in-memory file; path() is "/proc/self/fd/<n>", readable by this process.
    // Falls back to a file on disk when memory files are unavailable.
    static std::unique_ptr<TemporaryFile> inMemory(const std::string& name);
    // A file on disk with the given suffix (".gcode"), mode 0600, in the cache folder
    // (made 0700 when missing). nullptr when it cannot be made.
    static std::unique_ptr<TemporaryFile> onDisk(const std::string& suffix = std::string());
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool inMemoryFile() const { return memory_; }
    bool write(const std::string& bytes);
    // Reads the whole content from the start.
    std::string readAll() const;
    // Leaves a file on disk in place after destruction.
    void keep() { keep_ = true; }

private:
    TemporaryFile() = default;
    int fd_ = -1;
    std::string path_;
    bool memory_ = false;
    bool keep_ = false;
};

// $XDG_CACHE_HOME/korvanelle3d, created 0700 when missing; "" when it cannot be made.
std::string temporaryFolder();

}  // namespace platform
