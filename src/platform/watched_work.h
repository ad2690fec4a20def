#pragma once
// Long work on a worker thread while the calling (UI) thread reports to a watcher, which may draw
// the window and show a progress overlay meanwhile.
#include <cstdint>
#include <functional>

namespace platform {

// watcher(elapsed ms, finished).
using WorkWatcher = std::function<void(uint64_t elapsedMs, bool finished)>;

// Runs work on a worker thread; the calling thread calls watcher(elapsed, false) every few tens of
// milliseconds until it ends, then watcher(elapsed, true) once. An exception of the work is
// rethrown here after that last call.
void runWatched(const WorkWatcher& watcher, const std::function<void()>& work);

}  // namespace platform
