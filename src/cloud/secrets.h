#pragma once
// The two run-time secrets of the cloud side, built in memory from the configured table.
#include <cstddef>
#include <string>
#include <vector>

// 20 bytes: for each of the ten texts the 16-bit word k of its SHA-1 digest. Empty when the
// table does not hold ten texts.
std::vector<unsigned char> buildRuntimeSecret(int k, const std::vector<std::string>& table);
// Index 0 (request signing) or 1 (local storage key) from the current configuration.
std::vector<unsigned char> buildRuntimeSecret(int k);
// True when the signing secret holds a byte a JSON writer escapes.
bool signingSecretNeedsEscapes(const std::vector<std::string>& table);

void xorWithStorageKey(unsigned char* destination, const unsigned char* source, size_t length);
std::string scrambleText(const std::string& text);
std::string unscrambleText(const std::string& text);
