#pragma once
// Operating-system texts of the usage records, from uname(2).
#include <string>

namespace platform {
// "Linux <major>.<minor>.<patch>" from the kernel release; "" when it cannot be read.
std::string osInfoText();
// x86_64 "x64", aarch64 "ARM64", i386-i686 "x86", arm* "ARM", anything else "".
std::string osArchText();

// The pure rules behind the two (tests).
std::string osInfoFromRelease(const char* release);
std::string osArchFromMachine(const char* machine);
}  // namespace platform
