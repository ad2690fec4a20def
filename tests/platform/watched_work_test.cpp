// Work on a worker thread hands tasks (GL drawing) back to the thread that watches it.
#include <gtest/gtest.h>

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
