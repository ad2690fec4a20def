/*
 * Checks that jobs queued on a TextureUploader by a worker thread run in queue order on the thread
 * that calls runPending, where the GL context is current. A shared log string records which jobs
 * have run. One test keeps the queue locked in a worker, and a mutex, a condition variable and two
 * flags fix the order of events between the threads. The last test covers bad arguments and the
 * shared instance.
 */
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "gl_fixture.h"
#include "platform/texture.h"
#include "platform/texture_uploader.h"

namespace {

// Keeps plain pointers, so the log and the texture must outlive the job.
class RecordJob : public TextureUploader::Job {
public:
    RecordJob(std::string* log, char name, CIwTexture* texture = nullptr) : log_(log), name_(name), tex_(texture) {}
    void run() override {
        *log_ += name_;
        if (tex_) tex_->upload();
    }

private:
    std::string* log_;
    char name_;
    CIwTexture* tex_;
};

}  // namespace

using TextureUploaderGl = GlCanvas;

TEST_F(TextureUploaderGl, RunsAllJobsInOrderOnTheCallingThread) {
    auto uploader = std::make_shared<TextureUploader>();
    TextureUploader::runPending(uploader);  // empty queue: nothing happens

    std::string log;
    const uint8_t px[4] = {9, 8, 7, 255};
    CIwTexture tex;
    ASSERT_TRUE(tex.copyPixels(1, 1, 0, 4, px));
    // Queued from a worker thread, run on this one where the context is current.
    std::thread producer([&] {
        uploader->enqueue(std::make_shared<RecordJob>(&log, 'A'));
        uploader->enqueue(std::make_shared<RecordJob>(&log, 'B', &tex));
        uploader->enqueue(std::make_shared<RecordJob>(&log, 'C'));
    });
    producer.join();
    // Still 3 after the join: enqueue only stores jobs, and none ran on the worker.
    EXPECT_EQ(uploader->pendingCount(), 3u);
    TextureUploader::runPending(uploader);
    EXPECT_EQ(log, "ABC");
    EXPECT_EQ(uploader->pendingCount(), 0u);
    EXPECT_NE(tex.glName, 0u);
    EXPECT_TRUE(glIsTexture(tex.glName));
    // The queue is now empty, so a second call must not run the jobs again.
    TextureUploader::runPending(uploader);
    EXPECT_EQ(log, "ABC");
}

TEST_F(TextureUploaderGl, HeldQueueIsSkippedUntilTheNextCall) {
    auto uploader = std::make_shared<TextureUploader>();
    std::string log;
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread producer([&] {
        // The lock lives until the lambda returns, so the queue stays held during the wait below.
        auto held = uploader->lockQueue();
        uploader->enqueueLocked(held, std::make_shared<RecordJob>(&log, 'X'));
        {
            std::lock_guard<std::mutex> g(m);
            holding = true;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return release; });
    });
    {
        // Without this wait runPending could come before the worker has locked the queue, and the
        // test would prove nothing.
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return holding; });
    }
    TextureUploader::runPending(uploader);  // returns at once
    EXPECT_EQ(log, "");
    {
        // The worker must be released before the join, or the join would never return.
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    producer.join();
    TextureUploader::runPending(uploader);
    EXPECT_EQ(log, "X");
}

TEST_F(TextureUploaderGl, NullUploaderAndSingleton) {
    EXPECT_THROW(TextureUploader::runPending(nullptr), std::system_error);
    std::shared_ptr<TextureUploader> fromThread;
    std::thread t([&] { fromThread = TextureUploader::instance(); });
    const auto here = TextureUploader::instance();
    // fromThread may be read only after the join.
    t.join();
    EXPECT_NE(here, nullptr);
    EXPECT_EQ(here, fromThread);

    auto other = std::make_shared<TextureUploader>();
    // This lock belongs to another uploader's queue, so enqueueLocked must refuse it.
    auto wrongLock = other->lockQueue();
    EXPECT_THROW(here->enqueueLocked(wrongLock, nullptr), std::system_error);
}
