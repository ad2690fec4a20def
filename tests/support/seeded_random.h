#pragma once
// A small xorshift generator for seeded random tests: a seed gives the same sequence on every
// standard library, which the library's distributions do not promise.
#include <cstdint>

struct SeededRandom {
    uint64_t s;
    explicit SeededRandom(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double range(double a, double b) { return a + (b - a) * unit(); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};
