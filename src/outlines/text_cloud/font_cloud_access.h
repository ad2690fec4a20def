#pragma once
// What the cloud font code needs of the cloud library and of the design screen, as two narrow
// interfaces: the cloud library and the design screen implement them; tests use doubles.
#include <memory>
#include <string>
#include <vector>

#include "cloud/index/cloud_entry.h"
#include "outlines/text/text_font_manager.h"

class CloudLibrary;
class CloudTask;

namespace font_flags {
constexpr uint32_t kDownloadRequested = 0x40000;
constexpr uint32_t kDownloadFailed = 0x400000;
}  // namespace font_flags

// Identifier of the cloud library's fonts folder.
inline constexpr const char* kFontsFolderId = "1000000000000";

class FontCloudAccess : public FontCloudFolders {
public:
    // Handed to the tasks this code makes.
    virtual CloudLibrary* library() const = 0;
    // The children of the fonts folder, in the listing's order.
    virtual std::vector<CloudEntryPtr> fontFolderChildren() = 0;
    // The entry's file (file kind) in the cache.
    virtual std::string entryFilePath(const CloudEntry& entry) = 0;
    // Replaces the index's copy of the entry with this one; false when the id is no longer listed.
    virtual bool replaceEntry(const CloudEntryPtr& entry) = 0;
    // Lets the library save its index.
    virtual void commitIndex() = 0;
    // A task that downloads the entry's file.
    virtual std::unique_ptr<CloudTask> makeDownloadTask(const CloudEntryPtr& entry) = 0;

    std::string cachePathOf(const FontEntryRef& entry) const override { return cacheFolder() + "/" + entry.id; }
};

// The design screen's font records.
class FontRecordSink {
public:
    virtual ~FontRecordSink() = default;
    virtual void clearFontRecords() = 0;
    virtual void addFontRecord(const std::string& family, const std::string& file) = 0;
    virtual void refreshFontDropDown() = 0;
};

inline FontEntryRef fontEntryRef(const CloudEntry& entry) {
    return FontEntryRef{entry.id, entry.displayName};
}
