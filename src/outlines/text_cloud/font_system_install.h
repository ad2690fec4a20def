#pragma once
// The operating-system step of installing staged fonts: on Linux every file of the staging
// folder is copied into the user's font folder, which fontconfig reads at the next start.
#include <string>

class FontSystemInstall {
public:
    virtual ~FontSystemInstall() = default;
    // False when any file could not be installed (each failure logged).
    virtual bool installFonts(const std::string& stagingFolder) = 0;
};

// Copies into $XDG_DATA_HOME/fonts/Korvanelle 3D/ (~/.local/share when unset), made when missing;
// each file through a temporary file and a rename; an existing different file of the same name
// is kept and the new one skipped with a log line.
class UserFontFolderInstall : public FontSystemInstall {
public:
    bool installFonts(const std::string& stagingFolder) override;
    static std::string userFontFolder();
};
