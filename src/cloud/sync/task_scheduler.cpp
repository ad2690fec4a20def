/*
 * Worker threads take waiting tasks from a heap guarded by heapLock_, run them with no lock held
 * and append their results to finished_. deliverResults drains that list on its caller's thread:
 * it updates the entry and library, tells the listener and asks the result's group for a follow-up
 * task, which goes back into the heap. Progress takes a separate path, through a record per worker
 * in progress_ that the running transfer writes and deliverResults reads. heapLock_ may be taken
 * while resultsLock_ is held, so the reverse order must not be introduced.
 */
#include "cloud/sync/task_scheduler.h"

#include <algorithm>

#include "cloud/icloud_man.h"
#include "cloud/sync/cloud_library.h"
#include "platform/crash_handler.h"

namespace {
// A task comes after another when its priority is greater: the heap's top is the smallest.
struct LaterTask {
    bool operator()(const std::unique_ptr<CloudTask>& a, const std::unique_ptr<CloudTask>& b) const {
        return a->priority > b->priority;
    }
};
}  // namespace

CloudTaskScheduler::CloudTaskScheduler(int workerCount) {
    // Both vectors get their final size before the first thread starts, because workers index
    // progress_ at once and onTransferProgress reads its size without a lock.
    progress_.resize(static_cast<size_t>(workerCount));
    workers_.resize(static_cast<size_t>(workerCount));
    for (int i = workerCount - 1; i >= 0; --i) workers_[static_cast<size_t>(i)] = std::thread([this, i] { workerLoop(i); });
}

CloudTaskScheduler::~CloudTaskScheduler() { shutDown(); }

void CloudTaskScheduler::shutDown() {
    {
        std::lock_guard<std::mutex> lock(progressLock_);
        for (auto& p : progress_)
            if (p && p->task) p->task->cancelled = true;
    }
    {
        std::lock_guard<std::mutex> lock(heapLock_);
        // The flag is atomic but still set under heapLock_: a worker that has just found nothing
        // to do, but is not yet asleep, would otherwise miss the notification and the join below
        // would hang.
        stopping_ = true;
    }
    heapSignal_.notify_all();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
}

void CloudTaskScheduler::queueTask(std::unique_ptr<CloudTask> task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(heapLock_);
        heap_.push_back(std::move(task));
        std::push_heap(heap_.begin(), heap_.end(), LaterTask());
    }
    heapSignal_.notify_one();
}

void CloudTaskScheduler::queueTaskGroup(const std::shared_ptr<CloudTaskGroup>& group, CloudTaskResult* previous) {
    if (!group) return;
    // Without a previous result this is a request to start the group, which does nothing while one
    // of its tasks is under way. deliverResults passes the finished result and so gets past this
    // check.
    if (group->busy && !previous) return;
    std::unique_ptr<CloudTask> next = group->nextTask(previous);
    if (!next) {
        group->busy = false;
        return;
    }
    group->busy = true;
    // Set before queueing, since a worker may take the task immediately. The result carries it
    // back to deliverResults, which continues the group if it still exists.
    next->callback = group;
    queueTask(std::move(next));
}

void CloudTaskScheduler::updatePriorities() {
    std::lock_guard<std::mutex> lock(heapLock_);
    bool changed = false;
    // The call stands left of the || so that it runs for every task; the other way round, the
    // first change would skip the rest.
    for (auto& t : heap_) changed = t->updatePriority() || changed;
    if (changed) std::make_heap(heap_.begin(), heap_.end(), LaterTask());
}

size_t CloudTaskScheduler::queuedCount() {
    std::lock_guard<std::mutex> lock(heapLock_);
    return heap_.size();
}

std::vector<int32_t> CloudTaskScheduler::heapPriorities() {
    std::lock_guard<std::mutex> lock(heapLock_);
    std::vector<int32_t> out;
    for (const auto& t : heap_) out.push_back(t->priority);
    return out;
}

void CloudTaskScheduler::workerLoop(int index) {
    platform::prepareThreadForCrashes();
    for (;;) {
        std::shared_ptr<CloudTask> task;
        {
            std::unique_lock<std::mutex> lock(heapLock_);
            heapSignal_.wait(lock, [this] { return !heap_.empty() || stopping_.load(); });
            // When stopping, the wait lets workers through while tasks remain, so the queue is
            // emptied and those tasks still get results.
            if (heap_.empty()) return;  // stopping, nothing left
            std::pop_heap(heap_.begin(), heap_.end(), LaterTask());
            task = std::shared_ptr<CloudTask>(std::move(heap_.back()));
            heap_.pop_back();
        }
        task->worker = index;
        auto record = std::make_unique<TaskProgress>();
        record->task = task;
        {
            std::lock_guard<std::mutex> lock(progressLock_);
            std::unique_ptr<TaskProgress>& slot = progress_[static_cast<size_t>(index)];
            // The worker's former record may hold figures not yet reported, say 7 updates with 5
            // delivered. It is set aside for deliverResults instead of being destroyed by the
            // assignment below.
            if (slot && slot->task && slot->delivered < slot->updates.load()) retiredProgress_.push_back(std::move(slot));
            slot = std::move(record);
        }
        int32_t code = stopping_ ? static_cast<int32_t>(CloudCancelled) : task->run();
        if (code == TaskHandedOver) continue;
        std::unique_ptr<CloudTaskResult> res = std::move(task->result);
        // A task that made no result, such as one cancelled before it ran, still gets one to carry
        // its code.
        if (!res) res = std::make_unique<CloudTaskResult>(task->library, task->kind);
        res->code = code;
        res->entry = task->entry;
        res->callback = task->callback;
        {
            std::lock_guard<std::mutex> lock(resultsLock_);
            finished_.push_back(std::move(res));
            ++finishedCount_;
        }
    }
}

int CloudTaskScheduler::onTransferProgress(CloudTask& task, int64_t downloadTotal, int64_t downloaded,
                                           int64_t uploadTotal, int64_t uploaded) {
    const int w = task.worker;
    if (w >= 0 && static_cast<size_t>(w) < progress_.size()) {
        TaskProgress* p = nullptr;
        {
            std::lock_guard<std::mutex> lock(progressLock_);
            p = progress_[static_cast<size_t>(w)].get();
        }
        // The record stays in its slot while its own worker runs the task.
        if (p && p->task.get() == &task) {
            p->downloadTotal = downloadTotal;
            p->downloadNow = downloaded;
            p->uploadTotal = uploadTotal;
            p->uploadNow = uploaded;
            // Counted after the figures are stored, so a reader that sees the new count also sees
            // the new figures.
            ++p->updates;
        }
    }
    return task.cancelled ? 1 : 0;
}

void CloudTaskScheduler::deliverResults(ICloudMan* listener) {
    {
        std::unique_lock<std::mutex> lock(progressLock_, std::try_to_lock);
        if (lock.owns_lock()) {
            // Retired records are older than what their workers report now: they go first, so the
            // newest figure of an entry is the one that stays.
            for (auto& p : retiredProgress_)
                if (listener) listener->onFileEvent(*p);
            retiredProgress_.clear();
            for (auto& p : progress_) {
                if (!p) continue;
                // The count is read before the figures: an update arriving in between leaves it
                // higher than delivered, and the record is reported again next time.
                const uint64_t u = p->updates.load();
                if (p->delivered >= u) continue;
                p->delivered = u;
                if ((p->downloadNow != 0 || p->downloadTotal != 0) && listener) listener->onFileEvent(*p);
            }
        }
    }
    if (finishedCount_.load() == 0) return;
    std::unique_lock<std::mutex> lock(resultsLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    for (auto& r : finished_) {
        if (r->entry) {
            if (r->kind == TaskThumbnail) {
                r->entry->clearFlag(CloudEntryFlags::ThumbnailRequested);
            } else if (r->kind == TaskDesignToDisk || r->kind == TaskDesignData) {
                r->entry->clearFlag(CloudEntryFlags::DownloadRequested | CloudEntryFlags::DownloadUrgent);
                r->entry->setFlag(CloudEntryFlags::Downloaded);
                if (r->library) r->library->onDownloadResult(*r);
            }
        }
        // Kept outside the entry check, so an upload result without an entry still reaches the
        // library.
        if ((r->kind == TaskFileUpload || r->kind == TaskThumbnailUpload) && r->library) r->library->onUploadResult(*r);
        if (listener) listener->onFilesChanged(*r);
        // The result is still owned by finished_ here, so the group can read it while choosing its
        // next task.
        if (auto group = r->callback.lock()) queueTaskGroup(group, r.get());
    }
    finished_.clear();
    finishedCount_ = 0;
}
