#pragma once
// Long work on a worker thread while the calling (UI) thread reports to a watcher, which may draw
// the window and show a progress overlay meanwhile.
#include <cstdint>
#include <exception>
#include <functional>

namespace platform {

// watcher(elapsed ms, finished).
using WorkWatcher = std::function<void(uint64_t elapsedMs, bool finished)>;

// Runs work on a worker thread; the calling thread calls watcher(elapsed, false) every few tens of
// milliseconds until it ends, then watcher(elapsed, true) once. An exception of the work is
// rethrown here after that last call.
void runWatched(const WorkWatcher& watcher, const std::function<void()>& work);

// Thrown by throwIfWorkCancelled in work whose watcher asked it to stop.
struct WorkCancelled : std::exception {
    const char* what() const noexcept override { return "cancelled"; }
};

// Called from a watcher (on the watching thread): asks the work it watches to stop. The work
// stops at its next throwIfWorkCancelled, and runWatched then throws WorkCancelled.
void cancelWatchedWork();
// Called from work: throws WorkCancelled when its watcher asked it to stop. Work not run by
// runWatched is never cancelled.
void throwIfWorkCancelled();

// Called from the work of runWatched: runs task on the watching thread (the one that holds the GL
// context) between the watcher's calls, and returns when it has run; its exception is rethrown
// here. Called from any other thread: runs task right away.
void runOnWatchingThread(const std::function<void()>& task);

}  // namespace platform
