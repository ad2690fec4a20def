#pragma once
// Random identifiers from the cryptographic source (snap points, the cloud library).
#include <functional>
#include <string>

// n random bytes, each written as two lower-case hex digits, last byte first.
std::string randomHexString(int n);
// The byte source randomHexString uses (OpenSSL by default; tests inject one). A source that
// returns false is not trusted: the bytes then come from getrandom(2).
using RandomByteSource = std::function<bool(unsigned char* buffer, int n)>;
void setRandomByteSource(RandomByteSource source);
