#pragma once
// Descriptions of this computer that requests and usage records carry.
#include <string>

namespace platform {
// The host name's first label, cut to 15 bytes at a UTF-8 boundary; empty on failure.
std::string computerName();
// The processor's brand text from CPUID leaves 0x80000002-4 without the blanks some
// processors pad it with; empty when unavailable.
std::string cpuBrandString();
}  // namespace platform
