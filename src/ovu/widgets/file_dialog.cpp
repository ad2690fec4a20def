/*
 * Shows a file chooser and hands the chosen paths to callers as C strings with a result code. The
 * dialog functions go through run, which parses the filters, builds a request, passes it to the
 * current back end and checks the answer. Accepted paths are copied into malloc memory, which the
 * caller releases with nfdFree or nfdPathSetFree. The default back end runs zenity as a child
 * process and reads the paths from its output. The error text, the owner window and the back end
 * are shared file-level state, so the owner must be set before the dialog that should attach to
 * it.
 */
#include "ovu/widgets/file_dialog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ovu/ui_manager.h"
#include "platform/child_process.h"
#include "platform/log.h"
#include "platform/x11_focus.h"

namespace fs = std::filesystem;

namespace {

// nfdGetError returns this buffer itself, so a caller's pointer shows the next error once one is
// set. Success and cancel do not clear it.
char g_error[256] = {0};
void* g_owner = nullptr;
ovu::ZenityFileDialog g_zenity;
ovu::FileDialogBackend* g_backend = nullptr;

constexpr size_t kPatternTextMax = 255;
constexpr char kSeparator = '\x1f';  // between paths of a multiple selection

void setError(const char* text) {
    nfdCopyText(g_error, text, sizeof g_error);
}

// A chooser that could not give a path is said in a box: every caller takes anything but a path
// as the user's cancel, so without it the command would do nothing, silently.
void reportFailure(const char* key, const std::string& title) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    // Without a UI manager the failure is told through the log and the error text alone.
    if (!ui) return;
    ui->showMessageBox(0x10, ui->translations().translate(key), title.empty() ? nullptr : title.c_str());
}

ovu::FileDialogBackend& backend() {
    return g_backend ? *g_backend : g_zenity;
}

// Case-insensitive glob of one pattern: "*.kvq" -> "*.[kK][vV][qQ]".
std::string caseInsensitive(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        // isalpha and its relatives are undefined for negative values, which a plain char above
        // 0x7F can be.
        const unsigned char u = static_cast<unsigned char>(c);
        // The 0x80 limit keeps the bytes of a UTF-8 sequence together; in some locales isalpha
        // accepts them, and brackets would split the character.
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

bool isRegularFileAt(const std::string& p) {
    // The error_code overload does not throw: a missing or unreadable path simply answers false.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool isExistingFolder(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Runs one dialog and checks its paths: absolute, and for the open dialogs an existing file
// (an existing folder for the picker). Sets the error text for result 0.
nfdresult_t run(ovu::FileDialogKind kind, const char* filterList, const char* filterNames, const char* startFolder,
                const char* title, std::vector<std::string>& paths) {
    ovu::FileDialogRequest req;
    req.kind = kind;
    std::string parseError;
    // A bad filter list ends here with the error text set, before a dialog or a message box
    // appears.
    if (!ovu::parseFileFilters(filterList, filterNames, req.filters, parseError)) {
        setError(parseError.c_str());
        return NFD_ERROR;
    }
    // A start folder that does not exist is skipped, and the title with it.
    if (startFolder && *startFolder) {
        if (isExistingFolder(startFolder)) {
            req.startFolder = startFolder;
            if (title) req.title = title;
        }
    } else if (title) {
        req.title = title;
    }
    // The handle is a window id carried in a pointer, so it is turned back into a number and not
    // dereferenced.
    req.owner = reinterpret_cast<uintptr_t>(g_owner);
    ovu::FileDialogOutcome o = backend().show(req);
    switch (o.status) {
        case ovu::FileDialogOutcome::Cancelled: return NFD_CANCEL;
        case ovu::FileDialogOutcome::NotStarted:
            logError("File dialog: %s", o.detail.c_str());
            setError("Could not create dialog.");
            reportFailure("FileChooserNotStarted", req.title);
            return NFD_ERROR;
        case ovu::FileDialogOutcome::Failed:
            logError("File dialog: %s", o.detail.c_str());
            setError("File dialog box show failed.");
            reportFailure("FileChooserFailed", req.title);
            return NFD_ERROR;
        case ovu::FileDialogOutcome::Chosen: break;
    }
    // A save path may name a file that does not exist yet, so Save is held to the absolute-path
    // and NUL tests alone.
    const bool mustExist = kind == ovu::FileDialogKind::Open || kind == ovu::FileDialogKind::OpenMany;
    // Everything but OpenMany must bring exactly one path; single relies on this when it takes the
    // front one.
    bool ok = !o.paths.empty() && (kind == ovu::FileDialogKind::OpenMany || o.paths.size() == 1);
    // One bad path rejects the whole answer. The NUL test is still reached when the existence
    // tests pass, and is needed because they see just the part before the NUL, as would callers
    // receiving a C string.
    for (const auto& p : o.paths) {
        if (p.empty() || p[0] != '/') ok = false;
        else if (mustExist && !isRegularFileAt(p)) ok = false;
        else if (kind == ovu::FileDialogKind::Folder && !isExistingFolder(p)) ok = false;
        else if (p.find('\0') != std::string::npos) ok = false;
    }
    if (!ok) {
        logError("File dialog: no usable path among %zu answered", o.paths.size());
        setError("Could not get file path for selected.");
        reportFailure("FileChooserNoPath", req.title);
        return NFD_ERROR;
    }
    paths = std::move(o.paths);
    return NFD_OKAY;
}

char* copyOut(const std::string& p) {
    // The extra byte holds the terminator. On failure NFDi_Malloc has already set the error text.
    char* m = static_cast<char*>(NFDi_Malloc(p.size() + 1));
    if (m) std::memcpy(m, p.c_str(), p.size() + 1);
    return m;
}

nfdresult_t single(ovu::FileDialogKind kind, const char* filterList, const char* startFolder, char** out,
                   const char* title, const char* filterNames) {
    std::vector<std::string> paths;
    // run takes the filter names before the start folder, while single takes them last. They have
    // the same type, so the compiler would not notice a swap.
    const nfdresult_t r = run(kind, filterList, filterNames, startFolder, title, paths);
    if (r != NFD_OKAY) return r;
    char* m = copyOut(paths.front());
    if (!m) return NFD_ERROR;
    // A null out still reports NFD_OKAY; the path is released because nobody could receive it.
    if (out) *out = m;
    else nfdFree(m);
    return NFD_OKAY;
}

}  // namespace

nfdresult_t nfdOpenFilesDialog(const char* filterList, const char* startFolder, nfdPathSet* out, const char* title,
                               const char* filterNames) {
    std::vector<std::string> paths;
    const nfdresult_t r = run(ovu::FileDialogKind::OpenMany, filterList, filterNames, startFolder, title, paths);
    if (r != NFD_OKAY) return r;
    // The paths are packed into one block, each with its NUL: "/a/b" and "/c" need 5 + 3 = 8 bytes
    // and get offsets 0 and 5.
    size_t bytes = 0;
    for (const auto& p : paths) bytes += p.size() + 1;
    auto* buffer = static_cast<char*>(NFDi_Malloc(bytes));
    // The second allocation is tried only if the first worked, so on failure the buffer is the one
    // thing to release, and nfdFree accepts null.
    auto* offsets = static_cast<size_t*>(buffer ? NFDi_Malloc(paths.size() * sizeof(size_t)) : nullptr);
    if (!buffer || !offsets) {
        nfdFree(buffer);
        setError("Error allocating pathset.");
        return NFD_ERROR;
    }
    size_t at = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        offsets[i] = at;
        std::memcpy(buffer + at, paths[i].c_str(), paths[i].size() + 1);
        at += paths[i].size() + 1;
    }
    if (!out) {
        nfdFree(buffer);
        nfdFree(offsets);
        return NFD_OKAY;
    }
    // Earlier contents of out are overwritten, not freed; a set that still holds paths needs
    // nfdPathSetFree first.
    out->buffer = buffer;
    out->offsets = offsets;
    out->pathCount = paths.size();
    return NFD_OKAY;
}

nfdresult_t nfdSaveFileDialog(const char* filterList, const char* startFolder, char** out, const char* title,
                              const char* filterNames) {
    return single(ovu::FileDialogKind::Save, filterList, startFolder, out, title, filterNames);
}

nfdresult_t nfdOpenFileDialog(const char* filterList, const char* startFolder, char** out, const char* title,
                              const char* filterNames) {
    return single(ovu::FileDialogKind::Open, filterList, startFolder, out, title, filterNames);
}

nfdresult_t nfdPickFolderDialog(const char* startFolder, char** out, const char* title) {
    // A null filter list makes run send a request without filter entries.
    return single(ovu::FileDialogKind::Folder, nullptr, startFolder, out, title, nullptr);
}

void nfdSetOwnerWindow(void* handle) {
    // The handle is kept for later dialogs until it is set again; null makes them open unattached.
    g_owner = handle;
}

const char* nfdGetError() {
    return g_error;
}

size_t nfdPathSetCount(const nfdPathSet* set) {
    return set ? set->pathCount : 0;
}

const char* nfdPathSetPath(const nfdPathSet* set, size_t index) {
    if (!set || index >= set->pathCount) return nullptr;
    // Points into the set's buffer, so the result is valid until nfdPathSetFree and must not be
    // freed by itself.
    return set->buffer + set->offsets[index];
}

void nfdPathSetFree(nfdPathSet* set) {
    if (!set) return;
    nfdFree(set->buffer);
    nfdFree(set->offsets);
    // Clearing the fields makes a second call harmless. The nfdPathSet object itself stays with
    // the caller.
    set->buffer = nullptr;
    set->offsets = nullptr;
    set->pathCount = 0;
}

void nfdFree(void* memory) {
    std::free(memory);
}

void* NFDi_Malloc(size_t size) {
    // malloc(0) may return null; asking for at least one byte makes null mean failure.
    void* m = std::malloc(size ? size : 1);
    if (!m) setError("NFDi_Malloc failed.");
    return m;
}

bool nfdCopyText(char* dst, const char* src, size_t size) {
    // With no room even for a terminator nothing is written, and the result is true if there was
    // text to lose.
    if (!dst || size == 0) return src && *src;
    const size_t n = src ? std::strlen(src) : 0;
    // One byte is reserved for the NUL: with size 4, "abc" fits whole, while "abcd" becomes "abc"
    // and returns true.
    const size_t kept = n < size ? n : size - 1;
    if (kept) std::memcpy(dst, src, kept);
    dst[kept] = '\0';
    return kept < n;
}

int nfdAsciiLength(const char* text) {
    if (!text) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The tests stop at the first mismatch, so a short text is not read past its terminator. The
    // mark is not counted in the length.
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    int n = 0;
    for (; *p; ++p, ++n)
        if (*p > 0x7F) return -1;
    return n;
}

namespace ovu {

bool parseFileFilters(const char* filterList, const char* filterNames, std::vector<FileFilter>& out,
                      std::string& error) {
    out.clear();
    if (!filterList || !*filterList) return true;
    std::vector<std::string> names;
    if (filterNames) {
        std::string piece;
        // The terminator closes a piece just as ';' does, so the last name is stored too. Empty
        // pieces are kept, "A;;B" giving three, because names match groups by position.
        for (const char* p = filterNames;; ++p) {
            if (*p == ';' || *p == '\0') {
                names.push_back(piece);
                piece.clear();
                if (!*p) break;
            } else {
                piece += *p;
            }
        }
    }
    FileFilter group;
    std::string ext;
    // "kvq;obj,stl" gives the entries "*.kvq" and "*.obj;*.stl", followed by the "*.*" entry added
    // after the loop.
    for (const char* p = filterList;; ++p) {
        const char c = *p;
        if (c != ';' && c != ',' && c != '\0') {
            ext += c;
            continue;
        }
        // With the "*." in front, 253 bytes make a pattern of 255, the most that kPatternTextMax
        // allows.
        if (ext.size() > 253) {
            error = "Error parsing filters.";
            return false;
        }
        const std::string pattern = "*." + ext;
        ext.clear();
        group.patterns.push_back(pattern);
        if (!group.patternText.empty()) group.patternText += ';';
        group.patternText += pattern;
        if (c == ',') continue;
        // The cut affects the joined text and a name taken from it; the patterns list, from which
        // the zenity filter is built, stays whole.
        if (group.patternText.size() > kPatternTextMax) group.patternText.resize(kPatternTextMax);
        const size_t index = out.size();
        // The number of entries so far is this group's position; a missing or empty name falls
        // back to the pattern text.
        group.name = index < names.size() && !names[index].empty() ? names[index] : group.patternText;
        out.push_back(std::move(group));
        // A moved-from group has unspecified contents, so the next one starts from a fresh object.
        group = FileFilter();
        if (c == '\0') break;
    }
    out.push_back(FileFilter{"*.*", {"*.*"}, "*.*"});
    return true;
}

// Each element reaches zenity as one argument, so spaces in titles, names and folders need no
// quoting.
std::vector<std::string> ZenityFileDialog::arguments(const FileDialogRequest& r) {
    std::vector<std::string> a{"zenity", "--file-selection"};
    switch (r.kind) {
        case FileDialogKind::OpenMany:
            a.push_back("--multiple");
            a.push_back(std::string("--separator=") + kSeparator);
            break;
        case FileDialogKind::Save:
            a.push_back("--save");
            a.push_back("--confirm-overwrite");
            break;
        case FileDialogKind::Folder: a.push_back("--directory"); break;
        case FileDialogKind::Open: break;
    }
    // zenity's own title is its program name: a dialog without a title of its own gets the
    // title of its kind, as a native dialog would.
    const char* kindTitle = r.kind == FileDialogKind::Save ? "Save as" : r.kind == FileDialogKind::Folder ? "Choose a folder" : "Open";
    a.push_back("--title=" + (r.title.empty() ? std::string(kindTitle) : r.title));
    // The trailing slash makes zenity open the folder itself: "/home/models" is sent as
    // "/home/models/", where without it the last part would be taken as a name within "/home".
    if (!r.startFolder.empty())
        a.push_back("--filename=" + r.startFolder + (r.startFolder.back() == '/' ? "" : "/"));
    for (const auto& f : r.filters) {
        // zenity expects the name, a bar, then patterns parted by spaces, as in "Models |
        // *.[oO][bB][jJ]".
        std::string arg = "--file-filter=" + f.name + " |";
        // As a glob "*.*" demands a dot, so it is sent as "*" to show names without an extension
        // as well.
        if (f.patterns.size() == 1 && f.patterns[0] == "*.*") {
            arg += " *";
        } else {
            for (const auto& p : f.patterns) {
                arg += ' ';
                arg += caseInsensitive(p);
            }
        }
        a.push_back(arg);
    }
    a.push_back("--modal");
    if (r.owner) a.push_back("--attach=" + std::to_string(r.owner));
    return a;
}

FileDialogOutcome ZenityFileDialog::show(const FileDialogRequest& request) {
    FileDialogOutcome o;
    platform::SpawnOptions opts;
    opts.pipeStdout = true;
    opts.pipeStderr = true;  // GTK warnings are read and dropped
    std::string error;
    auto child = platform::ChildProcess::start(arguments(request), opts, &error);
    if (!child) {
        o.status = FileDialogOutcome::NotStarted;
        o.detail = "zenity: " + error;
        return o;
    }
    std::string out, err;
    // The user may take minutes: the wait looks out for an ending signal meanwhile. Without a
    // window manager the chooser is given the keyboard once it shows, and the owner gets it back.
    bool keyboardGiven = false;
    while (!child->communicate("", out, err, 100)) {
        // Tried on each turn until it succeeds once, since the chooser's window appears some time
        // after the process starts.
        if (!keyboardGiven) keyboardGiven = platform::giveKeyboardToProcessWindow(child->pid());
        platform::whileWaiting();
    }
    const std::optional<int> status = child->wait(-1);
    // This comes before the status is examined, so the owner gets the keyboard back after a cancel
    // or failure too, but only if it had been handed over.
    if (keyboardGiven) platform::giveKeyboardBackTo(request.owner);
    // zenity exits with 0 for a choice and 1 for a cancel; another code, or no status at all,
    // counts as a failure.
    if (!status || (*status != 0 && *status != 1)) {
        o.status = FileDialogOutcome::Failed;
        o.detail = "zenity exit status " + (status ? std::to_string(*status) : std::string("unknown"));
        return o;
    }
    if (*status == 1) {
        o.status = FileDialogOutcome::Cancelled;
        return o;
    }
    // zenity ends its answer with one line end; a name may hold line ends of its own (even at its
    // end), so only that one goes, and a single path is never split.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (request.kind != FileDialogKind::OpenMany) {
        o.paths.push_back(out);
        o.status = FileDialogOutcome::Chosen;
        return o;
    }
    const char sep = kSeparator;
    size_t start = 0;
    // Two paths joined by one separator give two pieces. The <= lets a separator at the very end
    // yield an empty last piece, and empty output one empty path; run rejects both.
    while (start <= out.size()) {
        const size_t end = out.find(sep, start);
        o.paths.push_back(out.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    o.status = FileDialogOutcome::Chosen;
    return o;
}

void setFileDialogBackend(FileDialogBackend* b) {
    // Only the pointer is kept, so the back end must outlive the dialogs shown through it or be
    // replaced first.
    g_backend = b;
}

}  // namespace ovu
