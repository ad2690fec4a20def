/*
 * Asks Linux for huge pages, either behind an existing block or behind a new region aligned to one
 * such page. Both paths depend on rounding addresses to 2 MiB boundaries, and the result of
 * madvise is ignored because it is only a hint.
 */
#include "platform/memory_hints.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void adviseLargePages(void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // The start rounds up and the end down, so neighbouring memory is not touched: 4 MiB starting
    // at 3 MiB gives 4 to 6 MiB. A small block can put begin past end, hence the comparison before
    // subtracting.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* allocateLargePageRegion() {
    // Twice the size is mapped (address space only) so that an aligned region fits; the rest is
    // handed back at once.
    const size_t span = kLargePageBytes * 2;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kLargePageBytes - 1) & ~(uintptr_t(kLargePageBytes) - 1);
    // A mapping at 3 MiB keeps 4 to 6 MiB and returns 3 to 4 here and 6 to 7 below. munmap rejects
    // a zero length, so empty ends are skipped.
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t tail = aligned + kLargePageBytes;
    if (start + span > tail) ::munmap(reinterpret_cast<void*>(tail), start + span - tail);
    void* region = reinterpret_cast<void*>(aligned);
    ::madvise(region, kLargePageBytes, MADV_HUGEPAGE);
    return region;
}

void freeLargePageRegion(void* region) {
    // The length is fixed, so this fits only regions from allocateLargePageRegion.
    if (region) ::munmap(region, kLargePageBytes);
}

}  // namespace platform
