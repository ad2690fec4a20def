#pragma once
// Wall time through the program clock (milliseconds), with enough repetitions per figure.
#include <cstdint>
#include <sys/resource.h>

#include "platform/clock.h"

class BenchTimer {
public:
    BenchTimer() : start_(platform::clock().now()) {}
    double ms() const { return double(platform::clock().now() - start_); }

private:
    uint64_t start_;
};

inline long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
