/*
 * Keeps time in atomics so that several threads can read and advance it. Wall time is the set
 * seconds plus what has passed since start_.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

// A clock that never sleeps: sleepMs advances it. Installed for its lifetime.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(uint64_t startMs = 1000, int64_t wallSec = 1700000000);
    ~FakeClock() override;
    uint64_t now() override { return now_.load(); }
    void sleepMs(uint32_t ms) override { now_ += ms; }
    int64_t wallSeconds() override { return wall_.load() + static_cast<int64_t>((now_.load() - start_) / 1000); }
    int wallMillis() override { return static_cast<int>((now_.load() - start_) % 1000); }
    void advance(uint64_t ms) { now_ += ms; }
    // Moving start_ to the present makes wallSeconds return exactly s, with wallMillis back at 0.
    void setWallSeconds(int64_t s) { wall_ = s; start_ = now_.load(); }

private:
    std::atomic<uint64_t> now_;
    std::atomic<int64_t> wall_;
    std::atomic<uint64_t> start_;
};
