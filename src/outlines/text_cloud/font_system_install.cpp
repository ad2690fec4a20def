/*
 * Copies the staged font files into a folder below the user's data directory. The target is worked
 * out from the environment and made first; without it nothing is copied.
 */
#include "outlines/text_cloud/font_system_install.h"

#include <cstdlib>
#include <filesystem>

#include "app/core/file_system.h"
#include "app/core/path.h"
#include "platform/log.h"

std::string UserFontFolderInstall::userFontFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls back to HOME.
    // HOME=/home/u gives the base /home/u/.local/share.
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        base = std::string(home) + "/.local/share";
    }
    return base + "/fonts/Korvanelle 3D";
}

bool UserFontFolderInstall::installFonts(const std::string& stagingFolder) {
    namespace fs = std::filesystem;
    const std::string target = userFontFolder();
    if (target.empty() || !path(target).mkdirp()) {
        logError("Cannot make the font folder %s", target.c_str());
        return false;
    }
    bool ok = true;
    std::error_code ec;
    // With an error_code, a folder that cannot be opened gives an end iterator instead of an
    // exception: the loop does nothing and the check of ec below reports it.
    for (const fs::directory_entry& e : fs::directory_iterator(stagingFolder, ec)) {
        // is_regular_file follows links, so links to files need the second test.
        if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
        const std::string name = e.path().filename().string();
        // A different font already installed under this name is kept, and this one goes beside it.
        if (copyFileUnderFreeName(e.path().string(), target, name).empty()) {
            logError("Cannot install font %s", name.c_str());
            // One failed copy does not stop the others; it only makes the result false.
            ok = false;
        }
    }
    if (ec) {
        logError("Cannot list %s", stagingFolder.c_str());
        return false;
    }
    return ok;
}
