#pragma once
// FontInstaller: stages downloaded cloud fonts that the system lacks in "tempfonts" and installs
// them when the main window closes.
#include <memory>
#include <set>
#include <string>

#include "cloud/index/cloud_index.h"
#include "outlines/text_cloud/font_cloud_access.h"
#include "outlines/text_cloud/font_system_install.h"

class FontInstaller {
public:
    using EntrySet = std::set<CloudEntryPtr, CloudEntryByIdLess>;

    // system: the OS step (not owned); nullptr uses the user font folder.
    FontInstaller(FontCloudAccess& cloud, FontManager& fontManager, FontSystemInstall* system = nullptr);

    // True when the entry needs nothing more; false when it was put on waitingEntries.
    bool processFontEntry(const CloudEntryPtr& entry);
    bool queueFontEntry(const CloudEntryPtr& entry);
    void requestFontEntry(const CloudEntryPtr& entry);
    void installPendingFonts();

    const std::string& workFolder() const { return workFolder_; }

    EntrySet waitingEntries, queuedEntries, stagedEntries;

private:
    bool makeWorkFolder();

    FontCloudAccess& cloud_;
    FontManager& fontManager_;
    FontSystemInstall* system_;
    UserFontFolderInstall userFolder_;
    std::string workFolder_;
    bool workFolderMade_ = false;
};
