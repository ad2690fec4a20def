/*
 * Drives the task scheduler with artificial tasks and checks the order of work, shutdown, task
 * groups and progress events. Tasks run on worker threads, while results and progress reach the
 * Listener when a test calls deliverResults. A gate task keeps a worker busy until its Shared is
 * released, which lets a test fill the queue or report progress at a known moment. Tasks hold a
 * plain pointer to Shared, so it must outlive the scheduler, and a gate must be released before
 * the scheduler is destroyed.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "cloud/icloud_man.h"
#include "cloud/sync/task_scheduler.h"

namespace {

// The plain fields need no lock because the tests read them on the same thread that calls
// deliverResults.
struct Listener : ICloudMan {
    std::vector<int32_t> results;
    int events = 0;
    std::vector<int64_t> received;  // downloadNow of each event, in order
    Thumbnail* createThumbnail() override { return nullptr; }
    bool handlesFileKind(const CloudEntry&, const std::string&) override { return true; }
    void onStateChanged(CloudLibrary&, CloudLibraryState) override {}
    void onFilesChanged(CloudTaskResult& r) override { results.push_back(r.code); }
    void onFileEvent(const TaskProgress& p) override {
        ++events;
        received.push_back(p.downloadNow.load());
    }
};

// The mutex guards order, which workers append to. release is atomic because a gate task polls it
// without taking the lock.
struct Shared {
    std::mutex m;
    std::vector<int32_t> order;
    std::atomic<bool> release{false};
};

// A task that records its priority when it runs; the gate task holds the one worker.
class OrderTask : public CloudTask {
public:
    // The priority is set up front to the same value that computePriority returns, so
    // updatePriorities finds nothing to change. The code becomes the return value of run().
    OrderTask(Shared* s, int32_t p, int32_t code = 0, bool gate = false)
        : CloudTask(nullptr, nullptr, TaskThumbnailList), shared(s), fixed(p), code(code), gate(gate) {
        priority = p;
    }
    int32_t run() override {
        // The wait comes before the lock, so a held gate does not block other tasks that share the
        // mutex. It looks at release alone and ignores cancellation.
        if (gate)
            while (!shared->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lock(shared->m);
        shared->order.push_back(fixed);
        return code;
    }
    int32_t computePriority() override { return fixed; }
    Shared* shared;
    int32_t fixed;
    int32_t code;
    bool gate;
};

// Gives up without a failure after 2000 passes of at least 1 ms, so the caller has to check what
// arrived.
void deliverUntil(CloudTaskScheduler& s, Listener& l, size_t count) {
    for (int i = 0; i < 2000 && l.results.size() < count; ++i) {
        s.deliverResults(&l);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Hands out two tasks, with priorities 51 and 52, and then returns null to end the round. Each
// call notes the code of the previous result, or 99 when there is none, so calls shows how the
// group was driven.
class Group : public CloudTaskGroup {
public:
    explicit Group(Shared* s) : shared(s) {}
    std::unique_ptr<CloudTask> nextTask(CloudTaskResult* previous) override {
        calls.push_back(previous ? previous->code : 99);
        if (handed >= 2) return nullptr;
        ++handed;
        return std::make_unique<OrderTask>(shared, 50 + handed);
    }
    Shared* shared;
    int handed = 0;
    std::vector<int32_t> calls;
};

}  // namespace

TEST(CloudScheduler, SmallestPriorityFirstAndHandOverCodes) {
    Shared shared;
    Listener listener;
    {
        CloudTaskScheduler s(1);
        s.queueTask(std::make_unique<OrderTask>(&shared, 0, 0, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the gate task is running
        s.queueTask(std::make_unique<OrderTask>(&shared, 40));
        s.queueTask(std::make_unique<OrderTask>(&shared, 20, TaskHandedOver));
        s.queueTask(std::make_unique<OrderTask>(&shared, 33));
        // Nothing leaves the heap between the two snapshots, because the gate holds the one
        // worker.
        auto before = s.heapPriorities();
        s.updatePriorities();
        EXPECT_EQ(s.heapPriorities(), before);  // unchanged priorities leave the heap as it was
        shared.release = true;
        deliverUntil(s, listener, 3);
    }
    // Read after the scheduler is gone, so no worker can still be appending. Three results are
    // enough to wait for: the task with priority 20 gives none, but it runs before 33 and 40.
    EXPECT_EQ(shared.order, (std::vector<int32_t>{0, 20, 33, 40}));
    // The handed-over task (code 1) gives no result.
    EXPECT_EQ(listener.results, (std::vector<int32_t>{0, 0, 0}));
}

// A stack overflow on a worker can only be reported from an alternate signal stack.
class StackTask : public CloudTask {
public:
    explicit StackTask(std::atomic<int>* out) : CloudTask(nullptr, nullptr, TaskThumbnailList), out(out) {}
    int32_t run() override {
        // With a null first argument sigaltstack changes nothing and reports the calling thread's
        // current setting, so it has to be asked inside run(). The answer is 1 for a usable stack
        // and 2 for none; 0 means the task did not run.
        stack_t ss{};
        *out = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) && ss.ss_size > 0 ? 1 : 2;
        return 0;
    }
    int32_t computePriority() override { return 0; }
    std::atomic<int>* out;
};

TEST(CloudScheduler, WorkersRunOnAnAlternateSignalStack) {
    std::atomic<int> state{0};
    Listener listener;
    {
        CloudTaskScheduler s(1);
        s.queueTask(std::make_unique<StackTask>(&state));
        deliverUntil(s, listener, 1);
    }
    EXPECT_EQ(state.load(), 1);
}

TEST(CloudScheduler, ShutDownCancelsQueuedTasksSilently) {
    Shared shared;
    Listener listener;
    auto t0 = std::chrono::steady_clock::now();
    {
        CloudTaskScheduler s(1);
        s.queueTask(std::make_unique<OrderTask>(&shared, 0, 0, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 100; ++i) s.queueTask(std::make_unique<OrderTask>(&shared, 40));
        // Has to come before the block ends, since the gate would otherwise keep its worker busy
        // for good while the scheduler shuts down.
        shared.release = true;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_LE(shared.order.size(), 2u);  // at most the gate and one task that was already taken
    EXPECT_TRUE(listener.results.empty());
}

// Starting an idle group asks it for a task at once, and a delivered result asks for the next. The
// first call has no previous result and the two tasks return 0, hence 99, 0, 0; the null from the
// third call makes the group idle.
TEST(CloudScheduler, TaskGroupCyclesBetweenBusyAndIdle) {
    Shared shared;
    Listener listener;
    auto group = std::make_shared<Group>(&shared);
    // Declared last and so destroyed first, while shared and listener still exist.
    CloudTaskScheduler s(2);
    s.queueTaskGroup(group, nullptr);
    EXPECT_TRUE(group->busy);
    s.queueTaskGroup(group, nullptr);  // busy and no result: nothing
    EXPECT_EQ(group->calls.size(), 1u);
    deliverUntil(s, listener, 2);
    for (int i = 0; i < 200 && group->busy; ++i) {
        s.deliverResults(&listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(group->busy);
    EXPECT_EQ(group->calls, (std::vector<int32_t>{99, 0, 0}));
    // The group has handed out both tasks, so this fourth call returns null, but it shows that
    // nextTask is asked again.
    s.queueTaskGroup(group, nullptr);  // idle: it can be started again
    EXPECT_EQ(group->calls.size(), 4u);
}

TEST(CloudScheduler, ProgressDelivery) {
    Shared shared;
    Listener listener;
    CloudTaskScheduler s(1);
    auto* raw = new OrderTask(&shared, 0, 0, true);
    s.queueTask(std::unique_ptr<CloudTask>(raw));
    // worker is negative until a worker takes the task. With a single worker its index is then 0.
    for (int i = 0; i < 200 && raw->worker < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(raw->worker.load(), 0);
    EXPECT_EQ(s.onTransferProgress(*raw, 0, 0, 100, 50), 0);  // upload only: no event
    s.deliverResults(&listener);
    EXPECT_EQ(listener.events, 0);
    // The first pair of numbers is the download, total and then current, and the second pair the
    // upload. A download is what produces an event.
    s.onTransferProgress(*raw, 100, 10, 0, 0);
    s.deliverResults(&listener);
    s.deliverResults(&listener);  // nothing new: delivered once
    EXPECT_EQ(listener.events, 1);
    s.onTransferProgress(*raw, 100, 20, 0, 0);
    raw->cancelled = true;
    // A cancelled task gets a value other than 0, the sign for the transfer to stop.
    EXPECT_NE(s.onTransferProgress(*raw, 100, 30, 0, 0), 0);
    // From here the task may finish and be destroyed, so raw must not be used again.
    shared.release = true;
    // The next task retires the record with undelivered progress: delivered once more.
    s.queueTask(std::make_unique<OrderTask>(&shared, 5));
    deliverUntil(s, listener, 2);
    s.deliverResults(&listener);
    EXPECT_EQ(listener.events, 2);
}

// A worker's record retired with progress not yet shown is older than what the worker reports
// for its next task: it is delivered first, so the newest figure is the last one shown.
TEST(CloudScheduler, ARetiredRecordIsDeliveredBeforeTheNewerOne) {
    // Separate gates let the older task end while the newer one is still held.
    Shared first, second;
    Listener listener;
    CloudTaskScheduler s(1);
    auto* older = new OrderTask(&first, 0, 0, true);
    auto* newer = new OrderTask(&second, 1, 0, true);
    s.queueTask(std::unique_ptr<CloudTask>(older));
    for (int i = 0; i < 2000 && older->worker < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(older->worker.load(), 0);
    s.onTransferProgress(*older, 103, 103, 0, 0);
    // Queued before the older gate opens and with no delivery in between, so the figure 103 is
    // still waiting when the worker changes tasks.
    s.queueTask(std::unique_ptr<CloudTask>(newer));
    first.release = true;
    // Once the newer task has its worker, the older record has been retired, and one delivery must
    // bring both figures.
    for (int i = 0; i < 2000 && newer->worker < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(newer->worker.load(), 0);
    s.onTransferProgress(*newer, 1471, 147, 0, 0);
    s.deliverResults(&listener);
    EXPECT_EQ(listener.received, (std::vector<int64_t>{103, 147}));
    second.release = true;
}
