/*
 * Runs queued tasks on a set of threads started in the constructor. push appends under queueMutex
 * and wakes one worker; workerLoop takes the front task under that mutex and runs it unlocked.
 * stopAndJoin raises stopFlag, wakes the workers, joins them and destroys what is left. queueMutex
 * guards stopFlag and taskQueue, while joinMutex makes a second stopper wait for the first.
 */
#include "app/core/thread_pool.h"

#include <system_error>

#include "platform/crash_handler.h"

ThreadPool::ThreadPool(int workerCount) {
    workers.reserve(static_cast<size_t>(workerCount > 0 ? workerCount : 0));
    try {
        for (int i = 0; i < workerCount; ++i) workers.emplace_back([this] { workerLoop(); });
    } catch (...) {
        // When a thread fails to start, the earlier ones must be joined here: the destructor does
        // not run for a throwing constructor, and destroying a joinable std::thread terminates the
        // program.
        stopAndJoin();
        throw;
    }
}

ThreadPool::~ThreadPool() { stopAndJoin(); }

void ThreadPool::push(std::unique_ptr<TaskBase> task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!stopFlag) {
            taskQueue.push_back(std::move(task));
            wakeCondition.notify_one();
            return;
        }
    }
    // Stopped: the task is destroyed here, outside the lock, and its future is broken.
}

void ThreadPool::workerLoop() {
    platform::prepareThreadForCrashes();
    for (;;) {
        std::unique_ptr<TaskBase> task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            wakeCondition.wait(lock, [this] { return stopFlag || !taskQueue.empty(); });
            // stopFlag wins over a filled queue, so queued tasks stay behind for stopAndJoin.
            if (stopFlag) return;
            task = std::move(taskQueue.front());
            taskQueue.pop_front();
        }
        task->run();  // a throwing callable stores its exception in the future
    }
}

void ThreadPool::stopAndJoin() {
    const auto self = std::this_thread::get_id();
    for (const auto& w : workers)
        if (w.get_id() == self) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    std::lock_guard<std::mutex> joinLock(joinMutex);
    if (joined) return;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopFlag = true;
    }
    wakeCondition.notify_all();
    for (auto& w : workers)
        if (w.joinable()) w.join();
    joined = true;
    // Swapped out so that the tasks are destroyed without queueMutex held.
    std::deque<std::unique_ptr<TaskBase>> left;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        left.swap(taskQueue);
    }
    left.clear();
}

size_t ThreadPool::dropQueued() {
    std::deque<std::unique_ptr<TaskBase>> dropped;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        dropped.swap(taskQueue);
    }
    return dropped.size();  // destroyed outside the lock
}

bool ThreadPool::isStopping() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return stopFlag;
}

size_t ThreadPool::queuedCount() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return taskQueue.size();
}
