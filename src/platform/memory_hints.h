#pragma once
// Hints to the kernel about how the program uses its memory.
#include <cstddef>

namespace platform {

// Asks for huge pages behind a large fresh allocation (the whole 2 MiB pages inside it): a block
// of tens of megabytes filled once then costs a few hundred page faults instead of tens of
// thousands. Only a hint; nothing changes where the kernel does not follow it.
void adviseLargePages(void* data, size_t bytes);

// One zero-filled region of kLargePageBytes on a boundary of that size, with a huge page asked
// for: filling it then costs one page fault instead of five hundred. Null when the system gives
// no memory. Freed with freeLargePageRegion.
constexpr size_t kLargePageBytes = size_t(2) << 20;
void* allocateLargePageRegion();
void freeLargePageRegion(void* region);

}  // namespace platform
