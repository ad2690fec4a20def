#pragma once
// A transfer of the cloud library, run once by the task scheduler on a worker thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/cloud_request.h"
#include "cloud/index/cloud_entry.h"

class CloudLibrary;
class CloudService;
class CloudTaskGroup;
class Thumbnail;

enum CloudTaskKind : int32_t {
    TaskThumbnail = 0,
    TaskDesignToDisk = 1,
    TaskDesignData = 2,
    TaskFileUpload = 3,
    TaskThumbnailUpload = 4,
    TaskThumbnailList = 5,
};

// Run codes beyond the reply check's.
enum CloudTaskCode : int32_t {
    TaskDone = 0,
    TaskHandedOver = 1,
    TaskBadImage = -7,
    TaskUnhandledType = -8,
    TaskMissingFile = -9,
    // A design whose bytes do not match its entry's size and hash (short, empty or other bytes),
    // downloaded or about to be uploaded.
    TaskDamagedDownload = -10,
    TaskNothingToUpload = -13,
    TaskNoImageAddress = -14,
};

struct CloudTaskResult {
    CloudTaskResult(CloudLibrary* library, int32_t kind) : kind(kind), library(library) {}
    virtual ~CloudTaskResult() = default;
    CloudEntryPtr entry;
    int32_t code = 0;
    std::weak_ptr<CloudTaskGroup> callback;
    int32_t kind;
    CloudLibrary* library;
};

struct CloudDownloadDesignTaskResult : CloudTaskResult {
    using CloudTaskResult::CloudTaskResult;
    std::string data;
    int32_t size = 0;
    std::string fileType;  // a store design's: the file type it was asked for
};

struct CloudDownloadThumbnailTaskResult : CloudTaskResult {
    using CloudTaskResult::CloudTaskResult;
    ~CloudDownloadThumbnailTaskResult() override;
    Thumbnail* takeThumbnail() {
        Thumbnail* t = thumbnail;
        thumbnail = nullptr;
        return t;
    }
    Thumbnail* thumbnail = nullptr;  // owned until taken
};

class CloudTask {
public:
    // service: the owner of the sessions (the library's service when a library is given).
    CloudTask(CloudLibrary* library, CloudService* service, int32_t kind);
    virtual ~CloudTask();
    CloudTask(const CloudTask&) = delete;
    CloudTask& operator=(const CloudTask&) = delete;

    virtual int32_t run() = 0;
    virtual int32_t computePriority() { return 0; }
    bool updatePriority();

    // Posts the request on this thread and checks the reply's "success" and "data".
    int32_t performRequest(const CloudRequest& request);
    // Queues another task carrying this task's callback.
    void queueFollowUp(std::unique_ptr<CloudTask> other);
    CloudService* service() const { return service_; }
    const CloudJsonValue* data() const { return data_; }

    CloudEntryPtr entry;
    std::unique_ptr<CloudTaskResult> result;
    std::weak_ptr<CloudTaskGroup> callback;
    std::atomic<bool> cancelled{false};
    CloudLibrary* library;
    int32_t kind;
    // The transfer is the entry's file itself, so its progress is the file's (a design's info
    // request that comes first is not).
    bool transfersFile = false;
    std::atomic<int32_t> worker{-1};
    int32_t priority = 0;

protected:
    CloudReply reply_;
    const CloudJsonValue* data_ = nullptr;

private:
    CloudService* service_;
};

// Hands out one task at a time and gets each result back before giving the next.
class CloudTaskGroup {
public:
    virtual ~CloudTaskGroup() = default;
    virtual std::unique_ptr<CloudTask> nextTask(CloudTaskResult* previous) = 0;
    std::atomic<bool> busy{false};
};
