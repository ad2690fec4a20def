#pragma once
// FontCloudAccess over the real cloud library: its service's folders, the index's fonts folder,
// index replacement and saving, and the design-file download task.
#include "outlines/text_cloud/font_cloud_access.h"

class CloudLibraryFontAccess : public FontCloudAccess {
public:
    explicit CloudLibraryFontAccess(CloudLibrary& library) : library_(library) {}

    std::string cloudFolder() const override;
    std::string cacheFolder() const override;
    std::string fontsFolder() const override;
    std::string cachePathOf(const FontEntryRef& entry) const override;
    CloudLibrary* library() const override { return &library_; }
    std::vector<CloudEntryPtr> fontFolderChildren() override;
    std::string entryFilePath(const CloudEntry& entry) override;
    bool replaceEntry(const CloudEntryPtr& entry) override;
    void commitIndex() override;
    std::unique_ptr<CloudTask> makeDownloadTask(const CloudEntryPtr& entry) override;

private:
    CloudLibrary& library_;
};
