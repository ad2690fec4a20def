#pragma once
// Identifiers of the usage records: the per-run session id and the per-installation id,
// and the random bytes behind them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Random bytes: OpenSSL's RAND_bytes, checked, with getrandom(2) as the fallback.
// False when neither delivered (out is then zeroed).
bool secureRandomBytes(uint8_t* out, size_t n);
// Test seam: replaces the primary and fallback sources; nullptr restores the real one.
using RandomBytesSource = std::function<bool(uint8_t*, size_t)>;
void setRandomBytesSources(RandomBytesSource primary, RandomBytesSource fallback);

// 40 lower-case hexadecimal digits: random bytes mixed with SHA-1 of a microsecond counter.
std::string generateSessionId();
// True for exactly 40 characters of "0123456789abcdef"; nothing else may name a dump file.
bool isValidSessionId(std::string_view id);

// The installation id kept in file: its first 8 bytes, big-endian. A missing or shorter file is
// extended to 8 bytes (bytes read are kept, byte 3 becomes 1, bytes 4-7 random) and rewritten,
// only when random bytes were had; a longer file is used as it stands.
uint64_t readOrCreateInstallationId(const std::string& file);
