/*
 * Installs the clock on construction and removes it on destruction.
 */
#include "fake_clock.h"

FakeClock::FakeClock(uint64_t startMs, int64_t wallSec) : now_(startMs), wall_(wallSec), start_(startMs) {
    platform::setClock(this);
}

FakeClock::~FakeClock() { platform::setClock(nullptr); }
