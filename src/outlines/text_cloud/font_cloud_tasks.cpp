/*
 * Walks the fonts folder one task at a time, so that fonts already in the cache, freshly
 * downloaded or still packed all end up as records on the design screen. collectFontEntries fills
 * pending, then nextTask is called with no result to start and afterwards with each finished
 * result. A download is followed by a property task, and a property task's result is registered
 * before the walk goes on. Property tasks open fonts with a FreeType library kept per thread.
 * Registration also tells the installer, which may have been waiting for that entry.
 */
#include "outlines/text_cloud/font_cloud_tasks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/stat.h>

#include <atomic>
#include <exception>

#include "platform/log.h"

namespace {

// Atomic because each thread that makes its own library adds to the same count.
std::atomic<int> g_librariesMade{0};

// The destructor of the thread_local instance runs when its thread ends, which ties the library's
// life to the thread. A FreeType library must not be used by several threads at once without a
// lock, hence one per thread.
struct ThreadFontLibrary {
    FT_Library library = nullptr;
    ~ThreadFontLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

thread_local ThreadFontLibrary t_library;

bool isFile(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void ensureFontTaskLibrary() {
    if (t_library.library) return;
    // After a failed init the pointer goes back to null, so the next call tries again and the
    // count covers successes only.
    if (FT_Init_FreeType(&t_library.library) != 0) {
        t_library.library = nullptr;
        return;
    }
    ++g_librariesMade;
}

FT_LibraryRec_* fontTaskLibrary() {
    ensureFontTaskLibrary();
    return t_library.library;
}

int fontTaskLibrariesMade() {
    return g_librariesMade.load();
}

LoadFontsPropertiesCloudTask::LoadFontsPropertiesCloudTask(FontCloudAccess& cloud, const CloudEntryPtr& e)
    : CloudTask(cloud.library(), nullptr, kFontTaskKind), cloud_(cloud) {
    entry = e;
}

// Turns exceptions into TaskMissingFile. Since runChecked is virtual, the pack task gets the same
// protection without a run of its own.
int32_t LoadFontsPropertiesCloudTask::run() {
    try {
        return runChecked();
    } catch (const std::exception& ex) {
        logError("Font task failed: %s", ex.what());
    } catch (...) {
        logError("%s", "Font task failed");
    }
    return TaskMissingFile;
}

int32_t LoadFontsPropertiesCloudTask::runChecked() {
    FT_Library lib = fontTaskLibrary();
    if (!lib || !entry) return TaskMissingFile;
    const std::string file = cloud_.entryFilePath(*entry);
    FT_Face face = nullptr;
    if (file.empty() || FT_New_Face(lib, file.c_str(), 0, &face) != 0) return TaskMissingFile;
    // The names belong to the face, so they are copied into strings before FT_Done_Face frees
    // them. A font without a family or style name gets an empty string, as std::string cannot be
    // built from null.
    std::map<std::string, std::string> props = {
        {"font_name", face->family_name ? face->family_name : ""},
        {"font_style", face->style_name ? face->style_name : ""},
        {"font_flags", std::to_string(static_cast<long>(face->style_flags))},
    };
    FT_Done_Face(face);
    auto r = std::make_unique<LoadFontsPropertiesCloudTaskResult>(library, kind);
    r->fontEntry = entry->withChanges(nullptr, props);
    r->entry = r->fontEntry;
    result = std::move(r);
    return TaskDone;
}

LoadFontsPackPropertiesCloudTask::LoadFontsPackPropertiesCloudTask(FontCloudAccess& cloud, const CloudEntryPtr& e,
                                                                   FontManager& fontManager)
    : LoadFontsPropertiesCloudTask(cloud, e), fontManager_(fontManager) {}

int32_t LoadFontsPackPropertiesCloudTask::runChecked() {
    FT_Library lib = fontTaskLibrary();
    if (!entry) return TaskMissingFile;
    FontManager::FontMap fonts;
    // The extraction gets the address of the task's cancelled flag, and the same flag then tells a
    // cancelled run from a failed one.
    if (!fontManager_.extractFontPack(fontEntryRef(*entry), lib, fonts, &cancelled))
        return cancelled.load() ? kFontTaskCancelled : TaskMissingFile;
    auto r = std::make_unique<LoadFontsPropertiesCloudTaskResult>(library, kind);
    r->fontEntry = entry;
    r->fonts = std::move(fonts);
    result = std::move(r);
    return TaskDone;
}

DownloadFontsCloudTaskGroup::DownloadFontsCloudTaskGroup(FontCloudAccess& cloud, FontManager& fontManager,
                                                         FontInstaller& installer, FontRecordSink& screen,
                                                         bool deferRefresh)
    : deferRefresh(deferRefresh), cloud_(cloud), fontManager_(fontManager), installer_(installer), screen_(screen) {}

void DownloadFontsCloudTaskGroup::collectFontEntries() {
    pending.clear();
    // Both are reset so that a repeated walk neither handles old entries nor saves the index for
    // an earlier change.
    indexChanged = false;
    for (const CloudEntryPtr& e : cloud_.fontFolderChildren())
        if (e && e->isFont()) pending.push_back(e);
}

std::unique_ptr<CloudTask> DownloadFontsCloudTaskGroup::propertyTask(const CloudEntryPtr& entry) {
    if (isFontZipEntry(fontEntryRef(*entry)))
        return std::make_unique<LoadFontsPackPropertiesCloudTask>(cloud_, entry, fontManager_);
    return std::make_unique<LoadFontsPropertiesCloudTask>(cloud_, entry);
}

std::unique_ptr<CloudTask> DownloadFontsCloudTaskGroup::nextTask(CloudTaskResult* previous) {
    if (!previous) {
        screen_.clearFontRecords();
    } else if (previous->kind != kFontTaskKind) {
        // A download finished: only a good one is queued for installation.
        if (previous->entry) {
            // A failed download is not queued, but its entry still gets a property task; if that
            // fails too, the next call simply goes on with pending.
            if (previous->code == 0) installer_.queueFontEntry(previous->entry);
            return propertyTask(previous->entry);
        }
    } else if (previous->code == 0) {
        if (auto* r = dynamic_cast<LoadFontsPropertiesCloudTaskResult*>(previous); r && r->fontEntry) {
            if (isFontZipEntry(fontEntryRef(*r->fontEntry))) {
                registerPackFonts(r->fontEntry, r->fonts);
            } else if (cloud_.replaceEntry(r->fontEntry)) {
                // Reached only when the index still lists the entry; a font removed while its task
                // ran gets no record.
                registerSingleFont(r->fontEntry);
                indexChanged = true;
            }
        }
    }
    while (!pending.empty()) {
        CloudEntryPtr e = pending.front();
        // Popped before any return below, so an entry whose task fails is not met again in this
        // walk.
        pending.pop_front();
        bool present = true;
        // With kDownloadFailed set, present stays true: the disk is not checked and no new
        // download is made.
        if (!e->hasFlag(font_flags::kDownloadFailed)) present = isFile(cloud_.entryFilePath(*e));
        // Already requested but still not on disk: skipping it keeps the same file from being
        // requested twice.
        if (e->hasFlag(font_flags::kDownloadRequested) && !present) continue;
        if (!present) {
            e->setFlag(font_flags::kDownloadRequested);
            return cloud_.makeDownloadTask(e);
        }
        if (isFontZipEntry(fontEntryRef(*e))) {
            FontManager::FontMap fonts;
            if (!fontManager_.checkEntryFonts(fontEntryRef(*e), fonts)) return propertyTask(e);
            registerPackFonts(e, fonts);
        } else {
            if (!e->hasProperty("font_name")) return propertyTask(e);
            registerSingleFont(e);
        }
    }
    if (indexChanged) cloud_.commitIndex();
    fontManager_.writeList();
    // While deferRefresh is set, registrations leave the drop-down alone and it is refreshed once
    // here. Clearing the flag makes later registrations refresh at once.
    if (deferRefresh) {
        screen_.refreshFontDropDown();
        deferRefresh = false;
    }
    return nullptr;
}

void DownloadFontsCloudTaskGroup::registerSingleFont(const CloudEntryPtr& entry) {
    screen_.addFontRecord(entry->property("font_name"), entry->id);
    installer_.requestFontEntry(entry);
    if (!deferRefresh) screen_.refreshFontDropDown();
}

void DownloadFontsCloudTaskGroup::registerPackFonts(const CloudEntryPtr& entry, const FontManager::FontMap& fonts) {
    for (const auto& [name, fontPath] : fonts) screen_.addFontRecord(name, fontPath);
    if (!deferRefresh) screen_.refreshFontDropDown();
    installer_.requestFontEntry(entry);
}
