#include "platform/watched_work.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"

namespace platform {

namespace {

// What the worker and the watching thread share: the end of the work and a task the worker hands
// over to the watching thread.
struct Watch {
    std::mutex mutex;
    std::condition_variable wake;       // the work ended or a task is waiting
    std::condition_variable taskEnded;  // the watching thread ran the task
    bool finished = false;
    const std::function<void()>* task = nullptr;
    std::exception_ptr taskFailure;
    std::atomic<bool> cancelled{false};
};

thread_local Watch* workersWatch = nullptr;
thread_local Watch* watchersWatch = nullptr;  // the watch whose watcher this thread calls

}  // namespace

void runWatched(const WorkWatcher& watcher, const std::function<void()>& work) {
    Watch watch;
    std::exception_ptr failure;
    const uint64_t start = clock().now();
    Watch* const outer = watchersWatch;
    watchersWatch = &watch;
    std::thread worker([&] {
        workersWatch = &watch;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.finished = true;
        watch.wake.notify_all();
    });
    for (;;) {
        const std::function<void()>* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(watch.mutex);
            const bool woken = clock().waitUntil(watch.wake, lock, clock().now() + 30,
                                                 [&] { return watch.finished || watch.task; });
            if (woken && !watch.task) break;
            task = watch.task;
        }
        if (!task) {
            watcher(clock().now() - start, false);
            continue;
        }
        std::exception_ptr taskFailure;
        try {
            (*task)();
        } catch (...) {
            taskFailure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.taskFailure = taskFailure;
        watch.task = nullptr;
        watch.taskEnded.notify_all();
    }
    worker.join();
    watcher(clock().now() - start, true);
    watchersWatch = outer;
    if (failure) std::rethrow_exception(failure);
    // Work that ended before it saw the request is thrown away all the same: the caller was
    // told it would not change anything.
    if (watch.cancelled) throw WorkCancelled();
}

void cancelWatchedWork() {
    if (watchersWatch) watchersWatch->cancelled = true;
}

void throwIfWorkCancelled() {
    if (workersWatch && workersWatch->cancelled.load(std::memory_order_relaxed)) throw WorkCancelled();
}

void runOnWatchingThread(const std::function<void()>& task) {
    Watch* watch = workersWatch;
    if (!watch) {
        task();
        return;
    }
    std::unique_lock<std::mutex> lock(watch->mutex);
    watch->task = &task;
    watch->wake.notify_all();
    watch->taskEnded.wait(lock, [&] { return watch->task == nullptr; });
    if (std::exception_ptr failure = std::exchange(watch->taskFailure, nullptr)) std::rethrow_exception(failure);
}

}  // namespace platform
