#pragma once
// The one injectable clock. Code never reads the time or sleeps any other way,
// so tests can advance time instead of waiting.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual uint64_t now() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
    // Wall-clock time: seconds since the epoch and the millisecond part.
    virtual int64_t wallSeconds() = 0;
    virtual int wallMillis() = 0;
    // Waits on cv (lock held) until pred holds or now() reaches deadlineMs; returns pred().
    // A fake clock ends the wait when a test advances it past the deadline.
    virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                           const std::function<bool()>& pred);
};

Clock& clock();
// Replaces the program clock (tests); nullptr restores the real one. Not owned.
void setClock(Clock* c);

}  // namespace platform
