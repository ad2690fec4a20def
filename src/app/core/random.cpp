/*
 * Advances one program-wide state atomically, so that threads drawing at once take separate steps.
 */
#include "app/core/random.h"

#include <atomic>

namespace {
std::atomic<uint32_t>& sharedState() {
    static std::atomic<uint32_t> state{1};
    return state;
}
}  // namespace

int programRand() {
    auto& s = sharedState();
    uint32_t cur = s.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // Recomputed on each retry, as a failed exchange reloads cur.
        next = cur * 214013u + 2531011u;
    } while (!s.compare_exchange_weak(cur, next, std::memory_order_relaxed));
    // From state 1, next is 2745024 and the value 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void programRandReseed(uint32_t state) { sharedState().store(state, std::memory_order_relaxed); }
