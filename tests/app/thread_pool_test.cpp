/*
 * Tests the worker pool through the futures that enqueue returns: order of tasks, stopping,
 * dropping queued work, exceptions, and a join attempted from inside a worker. Where timing
 * matters, a latch holds the single worker inside a task, so that later tasks are certain to be
 * still queued when the pool is stopped or emptied. A task that never ran shows as a broken
 * promise in its future.
 */
#include "app/core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Passes when the future holds broken_promise. If get returns a value, the failure is recorded,
// and another kind of exception escapes and fails the test.
void expectBroken(std::future<int>& f) {
    try {
        f.get();
        ADD_FAILURE() << "task ran";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::make_error_code(std::future_errc::broken_promise));
    }
}

TEST(ThreadPool, OneWorkerRunsTasksInOrderWithoutOverlap) {
    ThreadPool pool(1);
    std::mutex m;
    std::vector<std::string> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    auto task = [&](std::string name) {
        if (running.fetch_add(1) != 0) overlapped = true;
        // Yielding while the count is raised gives a second worker, if there were one, time to
        // enter and see a count other than 0.
        for (int i = 0; i < 50; ++i) std::this_thread::yield();  // give an overlap a chance
        {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(name);
        }
        running.fetch_sub(1);
        return static_cast<int>(name.size());
    };
    std::string second = "second";
    auto a = pool.enqueue(task, std::string("first"));
    auto b = pool.enqueue(task, second);
    second = "changed";  // the task got its own copy
    auto c = pool.enqueue(task, std::string("third!"));
    EXPECT_EQ(a.get(), 5);
    EXPECT_EQ(b.get(), 6);
    EXPECT_EQ(c.get(), 6);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third!"}));
    EXPECT_FALSE(overlapped);
}

TEST(ThreadPool, StopWaitsForRunningTaskAndBreaksQueuedOnes) {
    ThreadPool pool(1);
    std::latch started(1), release(1);
    std::atomic<bool> finished{false};
    auto running = pool.enqueue([&] {
        started.count_down();
        release.wait();
        finished = true;
        return 1;
    });
    started.wait();
    auto q1 = pool.enqueue([] { return 2; });
    auto q2 = pool.enqueue([] { return 3; });
    std::thread stopper([&] { pool.stopAndJoin(); });
    while (!pool.isStopping()) std::this_thread::yield();
    // Released only after the stop has begun. Earlier, the worker could finish and take q1 before
    // the pool was stopping.
    release.count_down();
    stopper.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(running.get(), 1);
    expectBroken(q1);
    expectBroken(q2);
    // Queued after the stop: never runs, broken at once.
    auto late = pool.enqueue([] { return 4; });
    expectBroken(late);
}

TEST(ThreadPool, ExceptionReachesFutureAndWorkerGoesOn) {
    ThreadPool pool(1);
    // The explicit return type is needed, since a lambda that only throws would return void.
    auto bad = pool.enqueue([]() -> int { throw std::runtime_error("request failed"); });
    auto good = pool.enqueue([](int x) { return x * 2; }, 21);
    EXPECT_THROW(
        {
            try {
                bad.get();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "request failed");
                // Thrown again so that EXPECT_THROW sees it after the text has been checked.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(good.get(), 42);
}

TEST(ThreadPool, IdleStopReturnsAndRepeatedStopIsHarmless) {
    ThreadPool pool(3);
    pool.stopAndJoin();
    EXPECT_TRUE(pool.isStopping());
    pool.stopAndJoin();
}

TEST(ThreadPool, DropQueuedBreaksOnlyWaitingTasks) {
    ThreadPool pool(1);
    std::latch started(1), release(1);
    auto running = pool.enqueue([&] {
        started.count_down();
        release.wait();
        return 1;
    });
    started.wait();
    auto q1 = pool.enqueue([] { return 2; });
    auto q2 = pool.enqueue([] { return 3; });
    EXPECT_EQ(pool.dropQueued(), 2u);
    expectBroken(q1);
    expectBroken(q2);
    release.count_down();
    EXPECT_EQ(running.get(), 1);
    EXPECT_EQ(pool.enqueue([] { return 5; }).get(), 5);  // the pool keeps working
}

// A worker that joined its own pool would wait for itself. The attempt must throw and leave the
// pool as it was: not stopping, and still running new tasks.
TEST(ThreadPool, JoiningFromAWorkerReportsDeadlock) {
    ThreadPool pool(2);
    auto f = pool.enqueue([&pool] {
        try {
            pool.stopAndJoin();
        } catch (const std::system_error& e) {
            return e.code() == std::errc::resource_deadlock_would_occur ? 1 : 2;
        }
        return 0;
    });
    EXPECT_EQ(f.get(), 1);
    EXPECT_FALSE(pool.isStopping());
    EXPECT_EQ(pool.enqueue([] { return 9; }).get(), 9);
}

}  // namespace

// libstdc++ counts exception_ptr references inside the uninstrumented shared library, so
// ThreadSanitizer cannot see the ordering when a worker frees an exception the test thread
// read through its future.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer's runtime looks this function up by name, hence the C linkage and the fixed
    // name.
    return "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "race:std::runtime_error::~runtime_error\n";
}
