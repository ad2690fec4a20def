/*
 * Checks how session ids and the installation id are made and where their random bytes come from.
 * Tests swap the primary and fallback byte sources through setRandomBytesSources, a process-wide
 * setting, which makes the ids predictable; a null source stands for the real one. The
 * installation id is kept in an eight-byte file, so its tests compare both the returned number and
 * the bytes left on disk.
 */
#include "app/core/usage_ids.h"

#include <gtest/gtest.h>

#include <set>

#include "app/core/file_system.h"
#include "temp_xdg.h"

namespace {

// Restores the real random sources when a test ends.
struct SourcesGuard {
    // Runs even when an ASSERT leaves the test early, so a fake source cannot reach the next test.
    ~SourcesGuard() { setRandomBytesSources(nullptr, nullptr); }
};

TEST(LoggerIds, SessionIdsAreFortyHexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = generateSessionId();
        ASSERT_TRUE(isValidSessionId(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // In turn: a path, empty text, capital letters, 39 digits, 41 digits, and 40 characters ending
    // in a letter that is no hex digit.
    for (const char* bad : {"../../x", "", "0123456789ABCDEF0123456789abcdef01234567",
                            "0123456789abcdef0123456789abcdef0123456", "0123456789abcdef0123456789abcdef012345678",
                            "0123456789abcdef0123456789abcdef0123456g"})
        EXPECT_FALSE(isValidSessionId(bad)) << bad;
}

TEST(LoggerIds, FallbackSuppliesBytesWhenPrimaryFails) {
    SourcesGuard guard;
    int fallbackCalls = 0;
    setRandomBytesSources([](uint8_t*, size_t) { return false; },
                          [&](uint8_t* out, size_t n) {
                              ++fallbackCalls;
                              for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
                              return true;
                          });
    uint8_t buf[4] = {};
    EXPECT_TRUE(secureRandomBytes(buf, 4));
    EXPECT_EQ(fallbackCalls, 1);
    // The fallback filled the whole request in its one call: 0xA0 + 3.
    EXPECT_EQ(buf[3], 0xA3);
    // The real fallback (getrandom) with a failing primary.
    setRandomBytesSources([](uint8_t*, size_t) { return false; }, nullptr);
    uint8_t a[32] = {}, b[32] = {};
    EXPECT_TRUE(secureRandomBytes(a, 32));
    EXPECT_TRUE(secureRandomBytes(b, 32));
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
    EXPECT_TRUE(isValidSessionId(generateSessionId()));
}

TEST(LoggerIds, InstallationIdFileTable) {
    TempDir dir;
    const std::string file = dir.file("dev.odirizerurevizuvod.ud");
    SourcesGuard guard;
    setRandomBytesSources(
        [](uint8_t* out, size_t n) {
            // A request for four bytes gives F0 F1 F2 F3, which are the low half of the ids
            // expected below.
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xF0 + i);
            return true;
        },
        nullptr);

    // No file: 00 00 00 01 and four random bytes, written back.
    EXPECT_EQ(readOrCreateInstallationId(file), 0x00000001F0F1F2F3ull);
    EXPECT_EQ(readFileOrEmpty(file), std::string("\0\0\0\x01\xf0\xf1\xf2\xf3", 8));

    // 3 bytes: kept, byte 3 set to 1, bytes 4-7 random, rewritten.
    writeFileOrDie(file, "\x11\x22\x33");
    EXPECT_EQ(readOrCreateInstallationId(file), 0x11223301F0F1F2F3ull);
    EXPECT_EQ(readFileOrEmpty(file), std::string("\x11\x22\x33\x01\xf0\xf1\xf2\xf3", 8));

    // 12 bytes: used as they stand, not rewritten.
    const std::string twelve("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);
    writeFileOrDie(file, twelve);
    // The first eight bytes, highest first, form the number; the other four are ignored but stay
    // in the file.
    EXPECT_EQ(readOrCreateInstallationId(file), 0x0102030405060708ull);
    EXPECT_EQ(readFileOrEmpty(file), twelve);

    // No random bytes at all: the id comes from the bytes as they stand, nothing written.
    setRandomBytesSources([](uint8_t*, size_t) { return false; }, [](uint8_t*, size_t) { return false; });
    writeFileOrDie(file, "\x11\x22");
    // Missing bytes count as zero, and byte 3 is not set to 1 either, unlike in the three-byte
    // case.
    EXPECT_EQ(readOrCreateInstallationId(file), 0x1122000000000000ull);
    EXPECT_EQ(readFileOrEmpty(file), "\x11\x22");
}

TEST(LoggerIds, NewIdsLieInTheirRange) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) {
        const std::string file = dir.file("id" + std::to_string(i));
        uint64_t id = readOrCreateInstallationId(file);
        // The leading bytes 00 00 00 01 put a new id between 2^32 and 2^33 - 1, whatever the four
        // random bytes are.
        EXPECT_GE(id, 4294967296ull);
        EXPECT_LE(id, 8589934591ull);
        EXPECT_EQ(readOrCreateInstallationId(file), id);  // stable once written
    }
}

}  // namespace
