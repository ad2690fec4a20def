/*
 * Collects cloud fonts that the system catalogue lacks as files in a work folder, then hands that
 * folder to the system step in one go. An entry that cannot be handled yet, because its name, file
 * or pack contents are not there, goes to waitingEntries and is tried again through
 * requestFontEntry. Downloaded entries are queued and looked at when installPendingFonts runs.
 * Only entries that had something copied reach stagedEntries, and that set decides whether an
 * installation happens at all.
 */
#include "outlines/text_cloud/font_installer.h"

#include <sys/stat.h>

#include "app/core/file_system.h"
#include "app/core/path.h"
#include "outlines/text/text_font_manager.h"
#include "ovu/font_catalogue.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"

namespace {

bool isRegularFile(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/data/cloud/" gives "/data", "/cloud" gives "/", and a name without a slash gives an empty
// string.
std::string parentOf(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string lastComponent(const std::string& p) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
    return p.substr(p.rfind('/') + 1);
}

bool catalogueHas(const std::string& family) {
    return !findSystemFontByFamily(family).file.empty();
}

}  // namespace

FontInstaller::FontInstaller(FontCloudAccess& cloud, FontManager& fontManager, FontSystemInstall* system)
    : cloud_(cloud), fontManager_(fontManager), system_(system ? system : &userFolder_) {
    std::string parent = parentOf(cloud_.cloudFolder());
    // A parent of "/" is replaced by nothing, which gives "/tempfonts" instead of "//tempfonts".
    workFolder_ = (parent == "/" ? std::string() : parent) + "/tempfonts";
}

bool FontInstaller::makeWorkFolder() {
    // A failure is not remembered, so the next entry tries to make the folder again.
    if (!workFolderMade_) workFolderMade_ = path(workFolder_).mkdirp();
    return workFolderMade_;
}

bool FontInstaller::processFontEntry(const CloudEntryPtr& entry) {
    if (!entry) return true;
    if (stagedEntries.count(entry)) return true;
    const FontEntryRef ref = fontEntryRef(*entry);
    FontManager::FontMap packFonts;
    const bool pack = isFontZipEntry(ref);
    if (pack) {
        if (!fontManager_.checkEntryFonts(ref, packFonts)) {
            waitingEntries.insert(entry);
            return false;
        }
    } else {
        const std::string name = entry->property("font_name");
        if (name.empty()) {
            waitingEntries.insert(entry);
            return false;
        }
        if (catalogueHas(fontDisplayName(name, entry->property("font_style")))) return true;
        if (!isRegularFile(cloud_.cachePathOf(ref))) {
            waitingEntries.insert(entry);
            return false;
        }
        waitingEntries.erase(entry);
    }
    if (!makeWorkFolder()) return true;
    bool copied = false;
    if (pack) {
        for (const auto& [name, fontPath] : packFonts) {
            // Each font of a pack is checked by itself, so a partly installed pack adds just its
            // missing fonts.
            if (catalogueHas(name)) continue;
            // Fonts of one pack may share a file name in different folders: each gets its own file.
            copied |= !copyFileUnderFreeName(cloud_.cacheFolder() + "/" + fontPath, workFolder_, lastComponent(fontPath))
                           .empty();
        }
    } else if (!isPlainPathComponent(entry->displayName)) {
        logError("Font entry name is not a plain file name; not staged: %s", entry->displayName.c_str());
    } else {
        copied = !copyFileUnderFreeName(cloud_.cachePathOf(ref), workFolder_, entry->displayName).empty();
    }
    // installPendingFonts relies on this: an entry counts as staged only after at least one file
    // was copied.
    if (copied) stagedEntries.insert(entry);
    return true;
}

bool FontInstaller::queueFontEntry(const CloudEntryPtr& entry) {
    if (entry) queuedEntries.insert(entry);
    return true;
}

void FontInstaller::requestFontEntry(const CloudEntryPtr& entry) {
    // Processes the entry passed in, not the stored one, so a font_name that a property task has
    // just added is seen.
    if (entry && waitingEntries.count(entry)) processFontEntry(entry);
}

void FontInstaller::installPendingFonts() {
    const EntrySet queued = queuedEntries;
    for (const CloudEntryPtr& e : queued) processFontEntry(e);
    if (stagedEntries.empty()) return;
    // Without a UI manager the installation goes ahead with no message.
    if (ovu::UIManager* ui = ovu::UIManager::instance()) {
        ui->hideAllWindows();
        ui->showMessageBox(48, ui->translations().get("tAboutToInstallFonts"));
    }
    if (!system_->installFonts(workFolder_)) logError("Cannot install the fonts of %s", workFolder_.c_str());
}
