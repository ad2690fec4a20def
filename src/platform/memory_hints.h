#pragma once
// Hints to the kernel about how the program uses its memory.
#include <cstddef>

namespace platform {

// Asks for huge pages behind a large fresh allocation (the whole 2 MiB pages inside it): a block
// of tens of megabytes filled once then costs a few hundred page faults instead of tens of
// thousands. Only a hint; nothing changes where the kernel does not follow it.
void adviseLargePages(void* data, size_t bytes);

}  // namespace platform
