#pragma once
// Working folders and files removed at a normal exit, autosaves held by a running copy, and
// document kinds by file extension.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TemporaryFileRemover {
public:
    // The one instance, created on the first call (thread-safe).
    static std::shared_ptr<TemporaryFileRemover> instance();
    // Registers a folder unless the same text (byte for byte) is already listed.
    void add(std::string folder);
    // Registers one file this session wrote; forgetFile takes it off the list again.
    void addFile(std::string file);
    void forgetFile(const std::string& file);
    // A file directly inside a listed folder that removeAll leaves (one still read by another
    // program); matched by the file it names, not by its text.
    void keepFile(std::string file);
    // Empties every listed folder but its kept files (the folders stay) and deletes every listed
    // file (a link, not what it points to); failures are logged and skipped.
    void removeAll();
    std::vector<std::string> folders() const;
    std::vector<std::string> files() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    std::vector<std::string> kept_;
};

// Opens file and takes a lock on it, which ends with this process however it ends; -1 when it
// cannot be opened or another copy holds it already (one copy at a time holds an autosave).
int holdFileWhileRunning(const std::string& file);
// Whether a running copy holds file as with holdFileWhileRunning (this one included).
bool fileHeldByRunningCopy(const std::string& file);

// Creates dir (one level) unless it exists; true when it is then a folder of this user's (not a
// link) that only this user may enter.
bool makePrivateFolder(const std::string& dir);
// makePrivateFolder, and when something else holds the name (a file, a link, another user's
// folder), that is moved aside under a time-stamped name first (dir.not-ours-...) and kept.
bool claimPrivateFolder(const std::string& dir);
// This user's own folder in the temporary folder ($TMPDIR, else /tmp); not created here.
std::string privateTemporaryFolder();
// The folders autosaves go to, in order of preference, and that the next start looks in: the
// "autosaves" folder of the local data folder, then, should that one not take a file (full,
// unwritable), one in the state folder and one in this user's temporary folder.
std::vector<std::string> autosaveFolders(const std::string& localDataFolder);
// Makes the autosave folder at index i of autosaveFolders ready to write in; false when it cannot be.
bool prepareAutosaveFolder(const std::vector<std::string>& folders, size_t i);
// A name the autosave gives its files: the stem (the time, then more digits), '-', a label, ".kvq".
bool isAutosaveName(const std::string& name);

using DocumentKind = int;
constexpr DocumentKind kDocUnknown = 0;
constexpr DocumentKind kDocDesignKit = 5;     // .kvz
constexpr DocumentKind kDocSnapKit = 7;       // .kve
constexpr DocumentKind kDocPlenara = 8;       // .plenara
constexpr DocumentKind kDocPlenara3 = 9;      // .plenara3
constexpr DocumentKind kDocQzt = 10;          // .qzt
constexpr DocumentKind kDocStl = 12;          // .stl
constexpr DocumentKind kDocKvq = 14;          // .kvq
constexpr DocumentKind kDocObj = 15;          // .obj
constexpr DocumentKind kDocImage = 16;        // .jpg .jpeg .png
constexpr DocumentKind kDocSvg = 17;          // .svg

// Extension without the dot, any ASCII case.
DocumentKind documentKindFromExtension(const char* extension);
// Kind of the text after the last "." anywhere in name; 0 without a dot.
DocumentKind documentKindFromFileName(const std::string& name);
