// Font lookup for text models and the document reader: the installed-font catalogue first (sorted
// case-insensitively, absolute file paths), then the fonts downloaded from the cloud library.
#include <algorithm>

#include "app/core/text.h"
#include "cloud/cloud_service.h"
#include "outlines/text/text_font_manager.h"
#include "outlines/text_cloud/cloud_library_font_access.h"
#include "outlines/text_cloud/font_cloud_tasks.h"
#include "outlines/text_cloud/font_installer.h"
#include "ovu/font_catalogue.h"
#include "screens/design_screen.h"
#include "screens/dynamic_toolbar.h"

namespace {

// Only the 26 ASCII capitals change, so bytes of multi-byte characters pass through untouched and
// the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte-wise comparison ignoring the case of ASCII letters.
int orderNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, bytes above 127 sort after ASCII on every platform, whether or not
        // char is signed. The binary search below finds names only in a list sorted in this same
        // order.
        const unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter name comes first, so "Arial" sorts before "Arial
    // Black".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The first catalogue record whose family is not less than the name.
std::vector<SystemFontRecord>::const_iterator catalogueLowerBound(const std::vector<SystemFontRecord>& list,
                                                                  const std::string& family) {
    // The list must already be in orderNoCase order. The result may be end() or the start of
    // another family, so callers compare the name before using it.
    return std::lower_bound(list.begin(), list.end(), family, [](const SystemFontRecord& r, const std::string& f) {
        return orderNoCase(r.name, f) < 0;
    });
}

}  // namespace

// The cloud service's folders as the font manager reads them.
class ServiceFontFolders : public FontCloudFolders {
public:
    // Keeps a reference only, so the service must outlive this object and whatever reads folders
    // through it.
    explicit ServiceFontFolders(CloudService& s) : service(s) {}
    std::string cloudFolder() const override { return service.cloudFolder().toString('/'); }
    std::string cacheFolder() const override { return service.cacheFolder().toString('/'); }
    std::string fontsFolder() const override { return service.fontCacheFolder().toString('/'); }
    // The entry's id is the name directly under the cache folder: cache "/c" and id "42" give
    // "/c/42".
    std::string cachePathOf(const FontEntryRef& entry) const override { return cacheFolder() + "/" + entry.id; }
    CloudService& service;
};

// The folders object comes first because the manager is built on it. Without a cloud service
// nothing is made, and useCloudLibraryFonts then has no manager to work with.
void DesignScreen::makeFontManager() {
    if (!cloudService) return;
    fontFolders_ = std::make_unique<ServiceFontFolders>(*cloudService);
    fontManager_ = std::make_unique<FontManager>(*fontFolders_);
}

void DesignScreen::useCloudLibraryFonts(CloudLibrary& library) {
    if (!fontManager_) return;
    // The installer was built on the old access object, so it goes before that object is replaced;
    // the new one is made last, from the new access.
    fontInstaller_.reset();
    fontAccess_ = std::make_unique<CloudLibraryFontAccess>(library);
    fontInstaller_ = std::make_unique<FontInstaller>(*fontAccess_, *fontManager_);
}

// Gives null until both makeFontManager and useCloudLibraryFonts have done their work, so the
// caller has to test the result.
std::shared_ptr<DownloadFontsCloudTaskGroup> DesignScreen::makeCloudFontDownloads() {
    if (!fontAccess_ || !fontManager_ || !fontInstaller_) return nullptr;
    return std::make_shared<DownloadFontsCloudTaskGroup>(*fontAccess_, *fontManager_, *fontInstaller_, *this);
}

// Only an entry whose name ends in "font.zip" can hold several fonts, so only then are its
// installed fonts collected. In other cases the list stays empty and the overload works from the
// entry alone.
const FontRecord& DesignScreen::fontRecordForCloudEntry(const CloudEntry& entry) {
    std::vector<std::pair<std::string, std::string>> packFonts;
    if (fontManager_ && endsWithNoCase(entry.displayName, "font.zip"))
        for (const auto& [name, file] : fontManager_->installedFontsOfEntry(fontEntryRef(entry)))
            packFonts.emplace_back(name, file);
    return fontRecordForCloudEntry(entry, packFonts);
}

// A system font in a collection gets its face number as a suffix: face 2 of "/f/a.ttc" becomes
// "/f/a.ttc?2", while face 0 keeps the plain path.
std::string DesignScreen::fontFilePath(const FontRecord& record) const {
    if (record.system) {
        // Catalogue records hold absolute paths: the fonts folder is empty.
        return record.face >= 1 ? record.file + "?" + std::to_string(record.face) : record.file;
    }
    // Downloaded records hold paths relative to the cloud cache. With no service or an empty cache
    // folder the relative path is returned unchanged.
    const std::string cache = cloudService ? cloudService->cacheFolder().toString('/') : std::string();
    return cache.empty() ? record.file : cache + "/" + record.file;
}

// Returns an empty string when neither the catalogue nor the downloaded fonts match.
std::string DesignScreen::findFontFile(const std::string& family, const std::string& fontFile) {
    fontQuery.family = family;
    fontQuery.file = fontFile;
    const auto& list = systemFontList();
    auto it = catalogueLowerBound(list, family);
    const SystemFontRecord* chosen = nullptr;
    // Equal names lie side by side, so one run covers the family. Its first record is the
    // fallback, and a record with the very file asked for replaces it.
    for (auto run = it; run != list.end() && equalNoCase(run->name, family); ++run) {
        if (!chosen) chosen = &*run;
        if (run->file == fontFile) {
            chosen = &*run;
            break;
        }
    }
    // A family match in the catalogue is final, even if the file differs; downloaded fonts are
    // tried only when the catalogue lacks the family.
    if (chosen) return fontFilePath(catalogueFontRecord(*chosen));
    if (const FontRecord* r = bestFontRecord(fontRecords, family, fontFile, false)) return fontFilePath(*r);
    return "";
}

// The reference may point into the catalogue, fontRecords or fontQuery.family. A later lookup or
// addFontRecord can change what it refers to, so copy the name if it has to last.
const std::string& DesignScreen::installedFamilyName(const std::string& family) {
    fontQuery.family = family;
    const auto& list = systemFontList();
    auto it = catalogueLowerBound(list, family);
    if (it != list.end() && equalNoCase(it->name, family)) return it->name;
    for (const auto& r : fontRecords)
        if (equalNoCase(r.family, family)) return r.family;
    return fontQuery.family;
}

void DesignScreen::addFontRecord(const std::string& family, const std::string& file) {
    FontRecord r;
    r.family = family;
    r.file = file;
    r.system = false;
    // Inserting before the first family that is not less keeps the list sorted, and puts the new
    // record ahead of others of the same family. Duplicates are not looked for here.
    auto at = std::find_if(fontRecords.begin(), fontRecords.end(),
                           [&](const FontRecord& x) { return orderNoCase(x.family, family) >= 0; });
    fontRecords.insert(at, std::move(r));
}

void DesignScreen::refreshFontDropDown() {
    if (dynamicToolbar) dynamicToolbar->fillFontDropDown(fontRecords);
}

const FontRecord& DesignScreen::fontRecordForCloudEntry(
    const CloudEntry& entry, const std::vector<std::pair<std::string, std::string>>& packFonts) {
    std::string family, file;
    if (endsWithNoCase(entry.displayName, "font.zip")) {
        // The slashes on both sides make the id match as a whole folder name: id "12" is not found
        // in "fonts/112/a.ttf".
        const std::string key = "/" + entry.id + "/";
        for (const auto& r : fontRecords)
            if (r.file.find(key) != std::string::npos) return r;
        if (packFonts.empty()) {
            // Static, so the returned reference stays valid. Nothing joins the list, and a later
            // call with the pack's fonts at hand can still add a proper record.
            static const FontRecord kEmpty = [] {
                FontRecord r;
                r.system = false;
                return r;
            }();
            return kEmpty;
        }
        // The first font stands for the whole pack; the others are not added here.
        family = packFonts.front().first;
        file = packFonts.front().second;
    } else {
        for (const auto& r : fontRecords)
            if (r.file == entry.displayName) return r;
        family = entry.property("font_name");
        file = entry.displayName;
        // An entry without a font name still needs a family to show, so "a.ttf" is listed as
        // "(a.ttf)".
        if (family.empty()) family = "(" + entry.displayName + ")";
    }
    addFontRecord(family, file);
    if (dynamicToolbar) dynamicToolbar->fillFontDropDown(fontRecords);
    // The insertion may have moved the records, so the new one is looked up again. The reference
    // holds only until the list next changes.
    for (const auto& r : fontRecords)
        if (r.family == family && r.file == file) return r;
    return fontRecords.front();
}

// A file match counts 2 and a family match 1, so the right file in another family beats the right
// family with another file. Among equal scores the first record wins, and null means that nothing
// matched.
const FontRecord* DesignScreen::bestFontRecord(const FontRecord* array, size_t count, const std::string& family,
                                               const std::string& file, bool stopAtOtherFamily) {
    const FontRecord* best = nullptr;
    int bestScore = 0;
    bool inFamily = false;
    for (size_t i = 0; i < count; ++i) {
        const FontRecord& r = array[i];
        const bool sameFamily = equalNoCase(r.family, family);
        // For a list grouped by family this ends the search after the first matching run. Records
        // before that run have already been scored, so a file match there still counts.
        if (stopAtOtherFamily && inFamily && !sameFamily) break;
        inFamily = inFamily || sameFamily;
        const int score = (sameFamily ? 1 : 0) + (r.file == file ? 2 : 0);
        if (score > bestScore) {
            best = &r;
            bestScore = score;
        }
    }
    return best;
}

const FontRecord* DesignScreen::bestFontRecord(const std::vector<FontRecord>& list, const std::string& family,
                                               const std::string& file, bool stopAtOtherFamily) {
    return bestFontRecord(list.data(), list.size(), family, file, stopAtOtherFamily);
}
