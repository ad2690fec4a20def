#pragma once
// The transfers of a library: design and thumbnail downloads, single and chunked uploads.
// A task copies what it needs from the entry and the library when it is made, so workers never
// read what the UI thread changes.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/path.h"
#include "cloud/sync/cloud_task.h"

constexpr int32_t kSingleUploadLimit = 4500000;
constexpr int32_t kChunkBytes = 10000;
constexpr int32_t kChunksPerRequest = 300;

// Writes bytes to "<target>.part" and renames it over target: 0, or the local write failure code
// of the cause (cloud_request.h), leaving no file at target.
int32_t writeDownloadedFile(const path& target, const std::string& bytes);

// Whether bytes are a design whose entry gives fileSize and fileHash ("file_size", "file_hash")
// and that claims to be of kind (a file ending without the dot): never empty, the size when the
// entry knows it (a store design may leave it out or 0), and the SHA-1 when the entry has one;
// an entry with no hash needs the marks its kind's reader looks for (an error page is no design).
// Uploads and downloads both hold a design's bytes to it.
bool designBytesMatch(const std::string& fileSize, const std::string& fileHash, std::string_view kind,
                      std::string_view bytes);
// The kind an entry's design claims: the type the store sent it as, else its name's ending.
std::string claimedKindOf(const CloudEntry& entry);
bool designBytesMatch(const CloudEntry& entry, std::string_view bytes);

class DownloadDesignInfoCloudTask : public CloudTask {
public:
    // forThumbnail: kind 0; else kind 1 (to disk) or 2 with keepData.
    DownloadDesignInfoCloudTask(CloudLibrary* library, const CloudEntryPtr& entry, bool forThumbnail,
                                bool keepData = false);
    int32_t run() override;
    int32_t computePriority() override;

private:
    std::string id_, fileHash_, fileSize_, kind_;
    bool userFile_;
    path target_;
};

class DownloadDesignCloudTask : public CloudTask {
public:
    DownloadDesignCloudTask(CloudLibrary* library, const CloudEntryPtr& entry, std::string fileRequested,
                            bool keepData);
    int32_t run() override;
    int32_t computePriority() override;
    std::string fileRequested;

private:
    std::string id_, email_, password_, fileSize_, fileHash_, kind_;
    path target_;
};

class DownloadDesignThumbnailCloudTask : public CloudTask {
public:
    DownloadDesignThumbnailCloudTask(CloudLibrary* library, const CloudEntryPtr& entry);
    int32_t run() override;
    int32_t computePriority() override;

private:
    path target_;
};

class DownloadThumbnailsTask : public CloudTask {
public:
    explicit DownloadThumbnailsTask(CloudLibrary* library);
    void addEntry(const CloudEntryPtr& e) { entries.push_back(e); }
    int32_t run() override;
    int32_t computePriority() override { return 30; }
    std::vector<CloudEntryPtr> entries;
};

class LoadThumbnailFromDiskCloudTask : public CloudTask {
public:
    LoadThumbnailFromDiskCloudTask(CloudLibrary* library, const CloudEntryPtr& entry);
    int32_t run() override;
    int32_t computePriority() override;

private:
    path source_;
};

class UploadUserFileCloudTask : public CloudTask {
public:
    UploadUserFileCloudTask(CloudLibrary* library, const CloudEntryPtr& entry, bool thumbnail, const void* bytes,
                            int32_t size);
    int32_t run() override;
    int32_t computePriority() override { return 10; }
    virtual int32_t prepare();
    std::string data;

protected:
    std::string hash_;
    path localPath_;
};

class UploadUserFileCloudTaskFromDisk : public UploadUserFileCloudTask {
public:
    UploadUserFileCloudTaskFromDisk(CloudLibrary* library, const CloudEntryPtr& entry);
    int32_t prepare() override;
};

class UploadUserFileChunksCloudTask : public CloudTask {
public:
    // The bytes are cut into chunks in memory.
    UploadUserFileChunksCloudTask(CloudLibrary* library, const CloudEntryPtr& entry, const void* bytes, int32_t size);
    // The document is read from the library's cache folder, chunk by chunk.
    UploadUserFileChunksCloudTask(CloudLibrary* library, const CloudEntryPtr& entry);
    ~UploadUserFileChunksCloudTask() override;
    int32_t run() override;
    int32_t computePriority() override { return 10; }
    void setFileSize(uint64_t size);
    bool loadChunks(int32_t first, int32_t count);

    FILE* file = nullptr;
    uint64_t size = 0;
    std::map<int32_t, std::string> chunks;
    int32_t chunkCount = 0;
    // Resends of a request whose "chunk_status" was unusable, and the first back-off.
    static constexpr int kMaxResends = 3;
    static constexpr uint64_t kFirstBackOffMs = 1000;

private:
    void init(CloudLibrary* library, const CloudEntryPtr& entry);
    std::string hash_;
};
