#pragma once
// A process-wide queue of GL jobs: any thread adds, the UI thread runs them once per frame
// with the context current.
#include <deque>
#include <memory>
#include <mutex>

class TextureUploader {
public:
    class Job {
    public:
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    static std::shared_ptr<TextureUploader> instance();

    void enqueue(std::shared_ptr<Job> job);
    // Holds the queue for a producer adding several jobs at once (enqueueLocked);
    // runPending skips its turn meanwhile.
    std::unique_lock<std::mutex> lockQueue() { return std::unique_lock<std::mutex>(mutex_); }
    void enqueueLocked(const std::unique_lock<std::mutex>& held, std::shared_ptr<Job> job);
    size_t pendingCount();

    // Runs every pending job in queue order unless a producer holds the queue.
    // A null uploader throws std::system_error. Jobs must not enqueue on the same uploader.
    static void runPending(const std::shared_ptr<TextureUploader>& uploader);

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<Job>> queue_;
};
