#pragma once
// The cloud font tasks: reading the names of downloaded fonts and extracting font packs on the
// scheduler's workers, and the task group that walks the cloud library's fonts folder.
#include <deque>
#include <memory>

#include "cloud/sync/cloud_task.h"
#include "outlines/text_cloud/font_cloud_access.h"
#include "outlines/text_cloud/font_installer.h"

struct FT_LibraryRec_;

constexpr int32_t kFontTaskKind = 6;
constexpr int32_t kFontTaskCancelled = -15;

// The calling thread's FreeType library, made on first use and kept until the thread ends.
FT_LibraryRec_* fontTaskLibrary();
// Makes the calling thread's library when missing.
void ensureFontTaskLibrary();
// How many thread libraries were made in this process.
int fontTaskLibrariesMade();

struct LoadFontsPropertiesCloudTaskResult : CloudTaskResult {
    using CloudTaskResult::CloudTaskResult;
    CloudEntryPtr fontEntry;  // the entry with the font's properties (single fonts)
    FontManager::FontMap fonts;
};

class LoadFontsPropertiesCloudTask : public CloudTask {
public:
    LoadFontsPropertiesCloudTask(FontCloudAccess& cloud, const CloudEntryPtr& entry);
    // 0 done, -9 failure; never throws.
    int32_t run() override;
    int32_t computePriority() override { return 10; }

protected:
    virtual int32_t runChecked();
    FontCloudAccess& cloud_;
};

class LoadFontsPackPropertiesCloudTask : public LoadFontsPropertiesCloudTask {
public:
    LoadFontsPackPropertiesCloudTask(FontCloudAccess& cloud, const CloudEntryPtr& entry, FontManager& fontManager);

protected:
    // 0 done, -9 failure, -15 cancelled.
    int32_t runChecked() override;
    FontManager& fontManager_;
};

class DownloadFontsCloudTaskGroup : public CloudTaskGroup {
public:
    DownloadFontsCloudTaskGroup(FontCloudAccess& cloud, FontManager& fontManager, FontInstaller& installer,
                                FontRecordSink& screen, bool deferRefresh = true);

    void collectFontEntries();
    std::unique_ptr<CloudTask> nextTask(CloudTaskResult* previous) override;
    void registerSingleFont(const CloudEntryPtr& entry);
    void registerPackFonts(const CloudEntryPtr& entry, const FontManager::FontMap& fonts);

    std::deque<CloudEntryPtr> pending;
    bool indexChanged = false;
    bool deferRefresh;

private:
    std::unique_ptr<CloudTask> propertyTask(const CloudEntryPtr& entry);

    FontCloudAccess& cloud_;
    FontManager& fontManager_;
    FontInstaller& installer_;
    FontRecordSink& screen_;
};
