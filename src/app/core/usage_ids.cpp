/*
 * Draws random bytes from a primary source, or a fallback when that fails, and builds two
 * identifiers on them: a fresh session id, and an installation id that is kept in a file.
 * Replacement sources sit in one static object behind a mutex.
 */
#include "app/core/usage_ids.h"

#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/core/file_system.h"

namespace {

bool opensslBytes(uint8_t* out, size_t n) { return RAND_bytes(out, static_cast<int>(n)) == 1; }

bool getrandomBytes(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = getrandom(out + done, n - done, 0);
        if (r < 0) {
            // A signal interrupted the call before it delivered bytes, so it is repeated.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

struct Sources {
    std::mutex mutex;
    RandomBytesSource primary, fallback;
};
Sources& sources() {
    static Sources s;
    return s;
}

}  // namespace

void setRandomBytesSources(RandomBytesSource primary, RandomBytesSource fallback) {
    std::lock_guard<std::mutex> lock(sources().mutex);
    sources().primary = std::move(primary);
    sources().fallback = std::move(fallback);
}

bool secureRandomBytes(uint8_t* out, size_t n) {
    // Copied out so that the sources run without the mutex held.
    RandomBytesSource primary, fallback;
    {
        std::lock_guard<std::mutex> lock(sources().mutex);
        primary = sources().primary;
        fallback = sources().fallback;
    }
    if (primary ? primary(out, n) : opensslBytes(out, n)) return true;
    if (fallback ? fallback(out, n) : getrandomBytes(out, n)) return true;
    std::memset(out, 0, n);
    return false;
}

std::string generateSessionId() {
    uint8_t r[40];
    secureRandomBytes(r, sizeof r);  // on failure the hash alone still gives an id
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    const int64_t micros = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    uint8_t t[40];
    // Repeats the counter's eight bytes, lowest first. t[0] takes byte 0 but t[20] takes byte 4,
    // so the two hashes start from different bytes.
    for (int i = 0; i < 40; ++i) t[i] = static_cast<uint8_t>(static_cast<uint64_t>(micros) >> (8 * (i % 8)));
    uint8_t h[40];
    SHA1(t, 20, h);
    SHA1(t + 20, 20, h + 20);
    static const char kHex[] = "0123456789abcdef";
    std::string id(40, '0');
    // Only the low four bits count: 0xA7 with 0x3C gives 0xB, the digit 'b'.
    for (int i = 0; i < 40; ++i) id[i] = kHex[(r[i] ^ h[i]) & 0xF];
    return id;
}

bool isValidSessionId(std::string_view id) {
    if (id.size() != 40) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

uint64_t readOrCreateInstallationId(const std::string& file) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file, bytes) || bytes.size() < 8) {
        bytes.resize(8, 0);
        if (secureRandomBytes(bytes.data() + 4, 4)) {
            // A missing file gives 0, 0, 0, 1 and four random bytes. Without random bytes nothing
            // is written, so a later call tries again.
            bytes[3] = 1;
            writeFileReplacing(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), 8));
        }
    }
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = (id << 8) | bytes[static_cast<size_t>(i)];
    return id;
}
