#include "platform/watched_work.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace platform {

void runWatched(const WorkWatcher& watcher, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr failure;
    const uint64_t start = clock().now();
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (clock().waitUntil(done, lock, clock().now() + 30, [&] { return finished; })) break;
        }
        watcher(clock().now() - start, false);
    }
    worker.join();
    watcher(clock().now() - start, true);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
