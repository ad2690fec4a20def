#pragma once
// File dialogs as free functions: open (one or several files), save and folder picker.
// Result codes: 0 error (nfdGetError says why), 1 a path was chosen, 2 cancelled.
// Filter lists are "kvq;obj;stl" style: groups split by ';', extensions within a group by ','.
// The dialog itself is a back end: zenity by default, a scripted chooser in tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using nfdresult_t = int32_t;
constexpr nfdresult_t NFD_ERROR = 0, NFD_OKAY = 1, NFD_CANCEL = 2;

struct nfdPathSet {
    char* buffer = nullptr;      // the paths, each followed by a NUL
    size_t* offsets = nullptr;   // byte offset of each path in buffer
    size_t pathCount = 0;
};

nfdresult_t nfdOpenFilesDialog(const char* filterList, const char* startFolder, nfdPathSet* out, const char* title,
                               const char* filterNames);
nfdresult_t nfdSaveFileDialog(const char* filterList, const char* startFolder, char** out, const char* title,
                              const char* filterNames);
nfdresult_t nfdOpenFileDialog(const char* filterList, const char* startFolder, char** out, const char* title,
                              const char* filterNames);
nfdresult_t nfdPickFolderDialog(const char* startFolder, char** out, const char* title);
// The owner window (its X11 id as a pointer-sized value); dialogs are attached to it.
void nfdSetOwnerWindow(void* handle);
const char* nfdGetError();
size_t nfdPathSetCount(const nfdPathSet* set);
const char* nfdPathSetPath(const nfdPathSet* set, size_t index);
void nfdPathSetFree(nfdPathSet* set);
void nfdFree(void* memory);
// Allocation of the module; null with "NFDi_Malloc failed." as the error on failure.
void* NFDi_Malloc(size_t size);
// Copies at most size - 1 bytes and always terminates; true when the source was cut.
bool nfdCopyText(char* dst, const char* src, size_t size);
// Byte length of ASCII text after an optional UTF-8 byte-order mark; -1 at the first byte above 0x7F.
int nfdAsciiLength(const char* text);

namespace ovu {

// One filter entry: display name and the patterns of its extensions ("*.kvq").
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
    std::string patternText;  // the patterns joined by ';', at most 255 bytes
};

// The filter entries of a list: none for a null or empty list, else one per group plus "*.*".
// False (error text set) for a list that cannot be parsed.
bool parseFileFilters(const char* filterList, const char* filterNames, std::vector<FileFilter>& out,
                      std::string& error);

enum class FileDialogKind { Open, OpenMany, Save, Folder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::vector<FileFilter> filters;
    std::string startFolder;  // empty: the dialog's default
    std::string title;        // empty: the dialog's default
    uintptr_t owner = 0;
};

struct FileDialogOutcome {
    enum Status { Chosen, Cancelled, NotStarted, Failed } status = Failed;
    std::vector<std::string> paths;
    std::string detail;  // why it did not start or failed (for the log)
};

class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // Blocks until the user answers.
    virtual FileDialogOutcome show(const FileDialogRequest& request) = 0;
};

// zenity started with an argument vector; its output is checked by the caller.
class ZenityFileDialog : public FileDialogBackend {
public:
    FileDialogOutcome show(const FileDialogRequest& request) override;
    // The argument vector for a request (argv[0] is "zenity").
    static std::vector<std::string> arguments(const FileDialogRequest& request);
};

// Not owned; null restores zenity.
void setFileDialogBackend(FileDialogBackend* backend);

}  // namespace ovu
