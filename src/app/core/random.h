#pragma once
// The program's own stand-in for the C runtime's rand(): values 0..32767 from
// state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF, first state 1.
// One program-wide sequence; glibc's rand() is never used.
#include <cstdint>

constexpr int kProgramRandMax = 0x7FFF;

int programRand();
// Restarts the sequence (tests; 1 gives the start-up sequence).
void programRandReseed(uint32_t state = 1);

// A private sequence with the same recurrence, for code that must not disturb the shared one.
class ProgramRandom {
public:
    explicit ProgramRandom(uint32_t state = 1) : state_(state) {}
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_;
};
