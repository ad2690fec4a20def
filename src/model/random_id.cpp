/*
 * Makes hexadecimal ids from random bytes, taken from an injected source if one is set and from
 * OpenSSL otherwise, with one mutex guarding the choice.
 */
#include "model/random_id.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <mutex>
#include <vector>

namespace {
std::mutex sourceMutex;
RandomByteSource customSource;

bool systemBytes(unsigned char* buffer, int n) {
    int got = 0;
    while (got < n) {
        // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
        const ssize_t r = getrandom(buffer + got, static_cast<size_t>(n - got), 0);
        if (r <= 0) return false;
        got += static_cast<int>(r);
    }
    return true;
}
}  // namespace

void setRandomByteSource(RandomByteSource source) {
    std::lock_guard<std::mutex> lock(sourceMutex);
    // An empty function brings RAND_bytes back.
    customSource = std::move(source);
}

std::string randomHexString(int n) {
    if (n <= 0) return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    bool ok;
    {
        // Held while the source runs, so a source must not call back into either public function:
        // the mutex is not recursive.
        std::lock_guard<std::mutex> lock(sourceMutex);
        ok = customSource ? customSource(bytes.data(), n) : RAND_bytes(bytes.data(), n) == 1;
    }
    // A failed source must not give predictable or repeated ids.
    if (!ok) systemBytes(bytes.data(), n);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<size_t>(2 * n));
    // Bytes 1a, 2b come out as "2b1a".
    for (int i = n - 1; i >= 0; --i) {
        out.push_back(digits[bytes[static_cast<size_t>(i)] >> 4]);
        out.push_back(digits[bytes[static_cast<size_t>(i)] & 15]);
    }
    return out;
}
