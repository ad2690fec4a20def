// Work on a worker thread hands tasks (GL drawing) back to the thread that watches it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/watched_work.h"

TEST(WatchedWork, TasksOfTheWorkRunOnTheWatchingThread) {
    const std::thread::id watching = std::this_thread::get_id();
    std::thread::id workOn, taskOn;
    bool failurePassedOn = false;
    platform::runWatched([](uint64_t, bool) {}, [&] {
        workOn = std::this_thread::get_id();
        platform::runOnWatchingThread([&] { taskOn = std::this_thread::get_id(); });
        try {
            platform::runOnWatchingThread([] { throw std::runtime_error("no context"); });
        } catch (const std::runtime_error&) {
            failurePassedOn = true;
        }
    });
    EXPECT_NE(workOn, watching);
    EXPECT_EQ(taskOn, watching);
    EXPECT_TRUE(failurePassedOn) << "the task's exception reaches the work";

    // Outside watched work the task runs at once, here.
    std::thread::id here;
    platform::runOnWatchingThread([&] { here = std::this_thread::get_id(); });
    EXPECT_EQ(here, watching);
}

// The watcher's cancel stops the work at its next check, and runWatched reports it; work that
// ends before it checks is reported cancelled all the same. Outside watched work nothing is.
TEST(WatchedWork, TheWatcherCancelsTheWork) {
    std::atomic<int> checks{0};
    bool stopped = false, finishedSeen = false;
    try {
        platform::runWatched(
            [&](uint64_t, bool finished) {
                finishedSeen = finishedSeen || finished;
                platform::cancelWatchedWork();
            },
            [&] {
                // Runs until the cancel arrives; the watcher is called every few tens of ms.
                for (;;) {
                    ++checks;
                    platform::throwIfWorkCancelled();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    } catch (const platform::WorkCancelled&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(finishedSeen) << "the watcher's last call comes before the report";
    EXPECT_GT(checks.load(), 0);

    bool late = false;
    try {
        platform::runWatched([](uint64_t, bool finished) {
            if (finished) platform::cancelWatchedWork();
        }, [] {});
    } catch (const platform::WorkCancelled&) {
        late = true;
    }
    EXPECT_TRUE(late) << "a cancel at the last call is reported";

    EXPECT_NO_THROW(platform::throwIfWorkCancelled());
    EXPECT_NO_THROW(platform::runWatched([](uint64_t, bool) {}, [] { platform::throwIfWorkCancelled(); }));
}
