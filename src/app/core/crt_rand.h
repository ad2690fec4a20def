#pragma once
// The program's own stand-in for the C runtime's rand(): values 0..32767 from the
// recurrence state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF.
// One instance for the whole process, starting at state 1, so every draw depends on all
// earlier ones. Not thread-safe: callers draw on the UI thread. glibc's rand() is never used.
#include <cstdint>

namespace crt_rand_detail {
inline uint32_t state = 1;
}

constexpr int kCrtRandMax = 32767;

inline int crtRand() {
    crt_rand_detail::state = crt_rand_detail::state * 214013u + 2531011u;
    return static_cast<int>((crt_rand_detail::state >> 16) & 0x7FFFu);
}

// Restarts the sequence (tests; the program never reseeds).
inline void crtRandReseed(uint32_t seed = 1) { crt_rand_detail::state = seed; }
inline uint32_t crtRandState() { return crt_rand_detail::state; }
