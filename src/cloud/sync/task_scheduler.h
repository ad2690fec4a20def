#pragma once
// Runs every transfer of the cloud library on a fixed set of workers, smallest priority first,
// and hands progress and results to the listener on the UI thread without ever blocking it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/sync/cloud_task.h"

class ICloudMan;

struct TaskProgress {
    std::shared_ptr<CloudTask> task;
    std::atomic<uint64_t> updates{0};
    uint64_t delivered = 0;
    std::atomic<int64_t> downloadTotal{0};
    std::atomic<int64_t> downloadNow{0};
    std::atomic<int64_t> uploadTotal{0};
    std::atomic<int64_t> uploadNow{0};
    int64_t expectedSize = 0;
};

class CloudTaskScheduler {
public:
    explicit CloudTaskScheduler(int workerCount);
    ~CloudTaskScheduler();
    // Cancels running transfers, ends queued tasks with -15 and joins the workers. Later
    // calls return at once; the scheduler object stays valid for late callers.
    void shutDown();
    CloudTaskScheduler(const CloudTaskScheduler&) = delete;
    CloudTaskScheduler& operator=(const CloudTaskScheduler&) = delete;

    void queueTask(std::unique_ptr<CloudTask> task);
    void queueTaskGroup(const std::shared_ptr<CloudTaskGroup>& group, CloudTaskResult* previous);
    void updatePriorities();
    void deliverResults(ICloudMan* listener);
    // Transfer progress of a running task; non-zero aborts the transfer.
    int onTransferProgress(CloudTask& task, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                           int64_t uploaded);

    size_t queuedCount();
    // Priorities of the waiting tasks in heap order (tests).
    std::vector<int32_t> heapPriorities();

private:
    void workerLoop(int index);

    std::vector<std::thread> workers_;
    std::atomic<bool> stopping_{false};
    std::mutex heapLock_;
    std::condition_variable heapSignal_;
    std::vector<std::unique_ptr<CloudTask>> heap_;
    std::mutex resultsLock_;
    std::list<std::unique_ptr<CloudTaskResult>> finished_;
    std::atomic<size_t> finishedCount_{0};
    std::vector<std::unique_ptr<TaskProgress>> progress_;
    std::list<std::unique_ptr<TaskProgress>> retiredProgress_;
    std::mutex progressLock_;
};
