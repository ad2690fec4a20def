#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class RealClock : public Clock {
public:
    // The steady clock whether or not SDL runs: SDL's ticks count from its start, so switching to
    // them once its timer starts would turn the time back.
    uint64_t now() override {
        using namespace std::chrono;
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int64_t wallSeconds() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec);
    }
    int wallMillis() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int>(ts.tv_nsec / 1000000);
    }
    bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                   const std::function<bool()>& pred) override {
        const uint64_t t = now();
        if (t >= deadlineMs) return pred();
        return cv.wait_for(lock, std::chrono::milliseconds(deadlineMs - t), pred);
    }
};

RealClock& realClock() {
    static RealClock c;
    return c;
}
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

bool Clock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineMs,
                      const std::function<bool()>& pred) {
    // Short real waits re-read this clock, so an injected clock that jumps ends the wait.
    while (!pred()) {
        const uint64_t t = now();
        if (t >= deadlineMs) return pred();
        const uint64_t left = deadlineMs - t;
        cv.wait_for(lock, std::chrono::milliseconds(left < 20 ? left : 20));
    }
    return true;
}

Clock& clock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : realClock();
}

void setClock(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace platform
