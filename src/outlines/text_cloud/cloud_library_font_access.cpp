/*
 * Answers the font code's requests for folders, entries, saving and downloads by forwarding them
 * to one cloud library. It keeps no state beyond the reference to that library, which must outlive
 * it.
 */
#include "outlines/text_cloud/cloud_library_font_access.h"

#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_tasks.h"

std::string CloudLibraryFontAccess::cloudFolder() const {
    return library_.service().cloudFolder().toString();
}

std::string CloudLibraryFontAccess::cacheFolder() const {
    return library_.service().cacheFolder().toString();
}

std::string CloudLibraryFontAccess::fontsFolder() const {
    return library_.service().fontCacheFolder().toString();
}

std::string CloudLibraryFontAccess::cachePathOf(const FontEntryRef& entry) const {
    // The index is asked first; an id it does not hold falls back to the base class's path.
    if (CloudEntryPtr e = library_.index.findById(entry.id)) return library_.service().cachePathOf(*e).toString();
    return FontCloudAccess::cachePathOf(entry);
}

std::vector<CloudEntryPtr> CloudLibraryFontAccess::fontFolderChildren() {
    CloudEntryPtr folder = library_.index.findById(kFontsFolderId);
    // A library whose index has no fonts folder yields an empty list, the same result as an empty
    // folder.
    if (!folder) return {};
    return library_.index.children(*folder, false);
}

std::string CloudLibraryFontAccess::entryFilePath(const CloudEntry& entry) {
    return library_.entryPath(entry, false).toString();
}

bool CloudLibraryFontAccess::replaceEntry(const CloudEntryPtr& entry) {
    return library_.index.replace(entry);
}

void CloudLibraryFontAccess::commitIndex() {
    // The index is saved even while signed out; the sync follows when the library can sync.
    library_.saveIndexes(true);
    library_.requestSync(false);
}

std::unique_ptr<CloudTask> CloudLibraryFontAccess::makeDownloadTask(const CloudEntryPtr& entry) {
    // The task receives the library's address, so the library must also outlive the task.
    return std::make_unique<DownloadDesignInfoCloudTask>(&library_, entry, false);
}
