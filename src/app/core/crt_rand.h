#pragma once
// Older spelling of the program-owned rand() (app/core/random.h); one shared sequence.
#include "app/core/random.h"

constexpr int kCrtRandMax = kProgramRandMax;
inline int crtRand() { return programRand(); }
inline void crtRandReseed(uint32_t seed = 1) { programRandReseed(seed); }
