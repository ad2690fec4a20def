/*
 * Keeps jobs in one first-in, first-out queue behind a mutex. Producers lock it per job or hold it
 * for a batch, while the drain keeps it locked as it runs the jobs one after another.
 */
#include "platform/texture_uploader.h"

#include <system_error>

std::shared_ptr<TextureUploader> TextureUploader::instance() {
    static const std::shared_ptr<TextureUploader> holder = std::make_shared<TextureUploader>();
    return holder;
}

void TextureUploader::enqueue(std::shared_ptr<Job> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
}

void TextureUploader::enqueueLocked(const std::unique_lock<std::mutex>& held, std::shared_ptr<Job> job) {
    // A lock on another mutex, or one already released, would leave the push unguarded.
    if (held.mutex() != &mutex_ || !held.owns_lock())
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
    queue_.push_back(std::move(job));
}

size_t TextureUploader::pendingCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void TextureUploader::runPending(const std::shared_ptr<TextureUploader>& uploader) {
    if (!uploader) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
    // A failed try leaves the jobs queued for the next call, so the drawing thread does not wait.
    std::unique_lock<std::mutex> lock(uploader->mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    while (!uploader->queue_.empty()) {
        uploader->queue_.front()->run();
        uploader->queue_.pop_front();
    }
}
