#pragma once
// A fixed set of worker threads running queued tasks in queue order; each task's result
// (or exception) reaches its future. Tasks still queued when the pool stops, or queued
// after it, are dropped and their futures report std::future_errc::broken_promise.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class ThreadPool {
public:
    explicit ThreadPool(int workerCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    template <typename F, typename... Args>
    auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>>;

    // Stops the pool: running tasks finish, queued ones are dropped, every worker is joined.
    // Called from one of the pool's own workers it throws std::system_error
    // (resource_deadlock_would_occur) and changes nothing. Later calls return at once.
    void stopAndJoin();
    // Drops every task that has not started yet; returns how many were dropped.
    size_t dropQueued();
    bool isStopping() const;
    size_t queuedCount() const;

private:
    struct TaskBase {
        virtual ~TaskBase() = default;
        virtual void run() = 0;
    };
    template <typename R>
    struct Task : TaskBase {
        explicit Task(std::packaged_task<R()> t) : task(std::move(t)) {}
        void run() override { task(); }
        std::packaged_task<R()> task;
    };

    void push(std::unique_ptr<TaskBase> task);
    void workerLoop();

    std::vector<std::thread> workers;
    bool stopFlag = false;
    mutable std::mutex queueMutex;
    std::condition_variable wakeCondition;
    std::deque<std::unique_ptr<TaskBase>> taskQueue;
    bool joined = false;
    std::mutex joinMutex;
};

template <typename F, typename... Args>
auto ThreadPool::enqueue(F&& f, Args&&... args)
    -> std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> {
    using R = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
    // Arguments are copied or moved into the binding, so the caller's texts may go away.
    std::packaged_task<R()> task(
        [fn = std::forward<F>(f), tup = std::make_tuple(std::forward<Args>(args)...)]() mutable -> R {
            return std::apply(std::move(fn), std::move(tup));
        });
    std::future<R> result = task.get_future();
    push(std::make_unique<Task<R>>(std::move(task)));
    return result;
}
