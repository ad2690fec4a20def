// Autosave of a tab: <time of the first autosave><tab id>-<label>.kvq in the "autosaves"
// folder of the local data folder, or in a fallback folder when that one takes no file. A normal exit deletes the files this session wrote; each is
// held (locked) while the copy that wrote it runs, so no other copy offers it for recovery.
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/core/file_system.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "formats/document/kvq_document.h"
#include "platform/log.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"
#include "view/tool_records.h"

namespace {

constexpr size_t kMaxLabelBytes = 100;

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

}  // namespace

std::string SceneEditor::autosaveLabel(std::string label) {
    removeSuffixNoCase(label, ".kvq");
    // Directory parts ("", ".", "..") go; the other parts are joined with '_'.
    std::string joined;
    size_t start = 0;
    while (start <= label.size()) {
        size_t end = start;
        while (end < label.size() && !isSeparator(label[end])) ++end;
        const std::string part = label.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            if (!joined.empty()) joined += '_';
            joined += part;
        }
        start = end + 1;
    }
    for (char& ch : joined) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == ':' || u < 0x20 || u == 0x7f) ch = '_';
    }
    truncateUtf8(joined, kMaxLabelBytes);
    return joined.empty() ? std::string("Untitled") : joined;
}

bool SceneEditor::autosave(std::string label) {
    const std::vector<std::string> folders = host ? autosaveFolders(host->localDataFolder()) : std::vector<std::string>{};
    if (folders.empty()) {
        logError("Autosave of tab %d: no local data folder", static_cast<int>(tabId));
        return false;
    }
    // The time, the process (seven digits: every pid fits) and the tab: copies of the program that
    // share the folder (one user on two displays) never write, lock or remove each other's file.
    if (autosaveStem.empty()) {
        char pid[16];
        std::snprintf(pid, sizeof pid, "%07ld", static_cast<long>(::getpid()));
        autosaveStem = formatCurrentTime("%Y%m%d%H%M%S") + pid + std::to_string(tabId);
    }
    const std::string name = autosaveStem + "-" + autosaveLabel(std::move(label)) + ".kvq";

    kvq::KvqDocumentContext ctx;
    ctx.fontsProvider = host->fontsProvider();
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    // While the stretch tool is open, its preview stands in for the models it cut (they are marked
    // deleted until the stretch is applied): the autosave writes the scene as it was before the tool.
    Scene beforeTool;
    const bool stretching = toolMode == kToolStretch;
    if (stretching) {
        beforeTool = scene;
        for (SceneModel& m : beforeTool.models)
            if (dynamic_cast<StretchToolGroupDisplayObject*>(m.displayObject.get())) m.deleted = 1;
        beforeTool.restoreSelection(stretch.savedSelection);
        beforeTool.setSelectedDeleted(false);
    }
    // A folder that takes no file (full, unwritable, not a folder) passes the work on to the next
    // one the next start also looks in: the work is kept wherever any of them has room.
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        if (!prepareAutosaveFolder(folders, i)) continue;
        if (!kvq::saveKvqDocumentNamed(ctx, folder, name, pool, stretching ? beforeTool : scene, profileText, false,
                                       host->getCloudAccountName())) {
            logError("Autosave of tab %d to \"%s/%s\" failed", static_cast<int>(tabId), folder.c_str(), name.c_str());
            continue;
        }
        if (i > 0) logInfo("Autosave of tab %d kept in \"%s\" instead", static_cast<int>(tabId), folder.c_str());
        // The previous file of a renamed or moved tab goes, but only a name this editor made.
        const std::string old = autosaveFileName;
        const std::string oldFolder = autosaveFileFolder.empty() ? folder : autosaveFileFolder;
        const std::string ownPrefix = autosaveStem + "-";
        if (!old.empty() && (old != name || oldFolder != folder) && startsWith(old, ownPrefix.c_str()) &&
            endsWith(old, ".kvq") && old.find_first_of(std::string("/\\\0", 3)) == std::string::npos) {
            std::remove((oldFolder + "/" + old).c_str());
            TemporaryFileRemover::instance()->forgetFile(oldFolder + "/" + old);
        }
        holdAutosave(folder, name);
        return true;
    }
    logError("Autosave of tab %d could not be written to any folder", static_cast<int>(tabId));
    return false;
}

void SceneEditor::holdAutosave(const std::string& folder, const std::string& name) {
    autosaveFileName = name;
    autosaveFileFolder = folder;
    // The save wrote a new file: the lock moves to it.
    if (autosaveLockFd >= 0) ::close(autosaveLockFd);
    autosaveLockFd = holdFileWhileRunning(folder + "/" + name);
    TemporaryFileRemover::instance()->addFile(folder + "/" + name);
}

void SceneEditor::adoptAutosave(const std::string& file, int heldFd) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= file.size()) {
        if (heldFd >= 0) ::close(heldFd);
        return;
    }
    const std::string folder = file.substr(0, slash), name = file.substr(slash + 1);
    // Its stem (the digits before the first '-') makes the tab's next autosave replace this file.
    const size_t dash = name.find('-');
    autosaveStem.clear();
    if (dash != std::string::npos && dash > 0 &&
        std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        autosaveStem = name.substr(0, dash);
    autosaveFileName = name;
    autosaveFileFolder = folder;
    if (autosaveLockFd >= 0) ::close(autosaveLockFd);
    // The lock taken when the file was chosen stays held: another copy never sees the file free.
    autosaveLockFd = heldFd >= 0 ? heldFd : holdFileWhileRunning(file);
    TemporaryFileRemover::instance()->addFile(file);
    history.setDirty(true);
}

void SceneEditor::dropAutosave() {
    if (!autosaveFileName.empty() && !autosaveFileFolder.empty()) {
        const std::string file = autosaveFileFolder + "/" + autosaveFileName;
        if (std::remove(file.c_str()) != 0 && errno != ENOENT) logError("Cannot delete the autosave \"%s\"", file.c_str());
        TemporaryFileRemover::instance()->forgetFile(file);
    }
    autosaveFileName.clear();
    autosaveFileFolder.clear();
    if (autosaveLockFd >= 0) ::close(autosaveLockFd);
    autosaveLockFd = -1;
}
