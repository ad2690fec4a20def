/*
 * Checks the low-level building blocks of the document format: padded strings, counted vectors,
 * chunks whose size is patched on closing, and the tag search with its error lines. The tests
 * write into string streams and compare exact bytes and offsets, or feed hand-made bytes to the
 * readers. The size word of a chunk counts itself but not the tag before it, and most offsets
 * below follow from that. Damaged lengths and sizes must leave the caller's values intact or be
 * clamped to the data.
 */
#include "formats/document/kvq_chunk_stream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kvq_test_util.h"
#include "log_capture.h"

using namespace kvq;
using kvqtest::u32At;

namespace {

std::string bytesOf(const std::ostringstream& s) { return s.str(); }

// Caps the process's address space a little above what it uses now, then reads a string from
// bytes: true when the read is refused and leaves the old text (run in a death-test child).
bool refusedInCappedMemory(const std::string& bytes) {
    // The first number in statm is the process's total size in pages. The cap adds 256 MiB to it:
    // enough for ordinary work, far too little for a buffer of the 2 GiB that the length
    // 0x7FFFFFFF claims.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    rlimit limit{};
    // Lowering the hard limit too cannot be undone by an ordinary process, so a call outside a
    // child process would constrain every later test.
    limit.rlim_cur = limit.rlim_max = cap;
    setrlimit(RLIMIT_AS, &limit);
    std::istringstream in(bytes);
    std::string kept = "keep";
    return !readString(in, kept) && kept == "keep";
}

// Builds one chunk by hand, independent of the writer under test. The size is the payload plus its
// own four bytes, so "abcd" gives size 8 and a chunk of 12 bytes. No padding is added, and the tag
// must have at least four characters.
std::string chunkBytes(const char* tag, const std::string& payload) {
    std::string s(tag, 4);
    const uint32_t size = static_cast<uint32_t>(payload.size() + 4);
    s.append(reinterpret_cast<const char*>(&size), 4);
    return s + payload;
}

}  // namespace

// The stored length covers the text, at least one zero byte and the padding. "abc" fits in 4 with
// its terminator, while "abcd" needs 8 because a full word leaves no room for the zero.
TEST(KvqChunkStream, StringLengthsArePaddedToTheNextMultipleOfFour) {
    const struct {
        std::string text;
        int32_t stored;
    } cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {"abcde", 8}};
    for (const auto& c : cases) {
        std::ostringstream out;
        writeString(out, c.text);
        const std::string b = bytesOf(out);
        ASSERT_EQ(b.size(), 4u + static_cast<size_t>(c.stored)) << c.text;
        EXPECT_EQ(static_cast<int32_t>(u32At(b, 0)), c.stored) << c.text;
        EXPECT_EQ(b.substr(4, c.text.size()), c.text);
        EXPECT_EQ(b.back(), '\0');

        std::istringstream in(b);
        std::string back = "old";
        EXPECT_TRUE(readStringTrimmed(in, back));
        EXPECT_EQ(back, c.text);
    }
}

// Unlike readStringTrimmed, readString hands back the padding as part of the text. A length of
// zero or below counts as a successful read that does not touch the target, so callers keep their
// default.
TEST(KvqChunkStream, ReadStringKeepsPaddingAndIgnoresNonPositiveLengths) {
    std::ostringstream out;
    writeString(out, "abc");
    std::istringstream in(out.str());
    std::string raw;
    ASSERT_TRUE(readString(in, raw));
    EXPECT_EQ(raw, std::string("abc\0", 4));

    for (int32_t len : {0, -5}) {
        std::string b(reinterpret_cast<const char*>(&len), 4);
        std::istringstream in2(b);
        std::string keep = "keep";
        EXPECT_TRUE(readString(in2, keep));
        EXPECT_EQ(keep, "keep");
    }
}

// The length claims 2,147,483,647 bytes where four follow. With the stream size passed as the
// limit, the claim can be refused from the number alone.
TEST(KvqChunkStream, HostileStringLengthIsRefusedWithoutAllocating) {
    const int32_t len = 0x7FFFFFFF;
    std::string b(reinterpret_cast<const char*>(&len), 4);
    b += "abcd";
    std::istringstream in(b);
    std::string keep = "keep";
    EXPECT_FALSE(readString(in, keep, static_cast<int64_t>(b.size())));
    EXPECT_EQ(keep, "keep");
    // Without a limit the short read is still refused, and with no more memory than the stream
    // holds (the child's address space is capped a little above what it uses now).
    EXPECT_EXIT(std::exit(refusedInCappedMemory(b) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(KvqChunkStream, ChunkSizesArePatchedOnClose) {
    std::ostringstream out;
    // Chunks close from the inside out, as an outer size includes the finished inner ones. KVQ1
    // starts at 0, HEAD at 8 and MPOL at 16, with its count at 24 and its value at 28. The total
    // is 32 bytes, so the outer size is 32 - 4 = 28.
    const int64_t outer = beginChunk(out, "KVQ1");
    const int64_t empty = beginChunk(out, "HEAD");
    endChunk(out, empty);
    const int64_t counted = beginCountedChunk(out, "MPOL", 3);
    writeU32(out, 0xdeadbeef);
    endChunk(out, counted);
    endChunk(out, outer);
    const std::string b = bytesOf(out);
    ASSERT_EQ(b.size(), 8u + 8u + 16u);
    EXPECT_EQ(u32At(b, 4), 28u);       // everything after the size field
    EXPECT_EQ(b.substr(8, 4), "HEAD");
    EXPECT_EQ(u32At(b, 12), 4u);       // empty payload
    EXPECT_EQ(u32At(b, 20), 12u);      // size word + count + one value
    EXPECT_EQ(u32At(b, 24), 3u);

    // Closing at or past the current position changes nothing.
    std::ostringstream o2;
    // Until a close patches it, the size field holds the four letters SIZE, which makes a chunk
    // left open easy to spot in the bytes.
    const int64_t p = beginChunk(o2, "ABCD");
    endChunk(o2, p + 4);
    endChunk(o2, p + 100);
    EXPECT_EQ(o2.str(), std::string("ABCDSIZE"));
}

TEST(KvqChunkStream, IntVectorRoundTripAndTruncatedCount) {
    std::ostringstream out;
    writeIntVector(out, {1, 2, 0xffffffffu});
    std::istringstream in(out.str());
    // The old element 9 must be gone after the read: the vector is replaced, not extended.
    std::vector<uint32_t> v{9};
    EXPECT_TRUE(readIntVector(in, v));
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 2, 0xffffffffu}));

    // A count of 2^31 with two values present: the values read so far are kept.
    std::string b = out.str();
    const uint32_t huge = 0x80000000u;
    std::memcpy(b.data(), &huge, 4);
    std::istringstream in2(b);
    EXPECT_FALSE(readIntVector(in2, v, static_cast<int64_t>(b.size())));
    EXPECT_EQ(v.size(), 3u);
}

TEST(KvqChunkStream, ExpectTagOutcomes) {
    const std::string doc = chunkBytes("HEAD", "abcd") + chunkBytes("MPOL", "");
    struct Case {
        const char* name;
        const char* tag;
        bool optional;
        bool found;
        int64_t chunkEnd;  // after the call
        size_t criticalLines;
    };
    const Case cases[] = {
        {"present", "HEAD", false, true, 12, 0},
        {"absent optional rewinds", "TPOL", true, false, 0, 0},
        {"absent required", "SPOL", false, false, 0, 1},
    };
    for (const auto& c : cases) {
        LogCapture log;
        KvqDocumentContext ctx;
        std::istringstream in(doc);
        // The value 77 shows which end is used where. A missing required tag is reported with the
        // end passed in (77), and only then is end set to the start of the chunk that was found
        // instead, here 0. On success it becomes 4 + 8 = 12, the first byte after HEAD.
        int64_t end = 77;
        EXPECT_EQ(ctx.expectTag(in, c.tag, end, c.optional), c.found) << c.name;
        EXPECT_EQ(end, c.chunkEnd) << c.name;
        ASSERT_EQ(ctx.criticalLines.size(), c.criticalLines) << c.name;
        if (c.criticalLines) {
            EXPECT_EQ(ctx.criticalLines[0], "ERROR: Expected tag 'SPOL' not found! (skip to 77)");
        }
        ASSERT_GE(ctx.logLines.size(), 2u);
        EXPECT_EQ(ctx.logLines[0], "File: '' (Version )");
        EXPECT_EQ(ctx.logLines[1], "TAG: HEAD,8,8");
        if (c.optional) {
            EXPECT_EQ(ctx.logLines[2], "Optional tag 'TPOL' not found");
        }
        // Seeking to the chunk end re-reads the unrecognised chunk next.
        seekIn(in, end);
        EXPECT_TRUE(ctx.expectTag(in, c.found ? "MPOL" : "HEAD", end, false)) << c.name;
    }
}

TEST(KvqChunkStream, ExpectTagAtEndOfDataIsNotFound) {
    // The data ends before the tag, inside it, or inside the size word after a correct tag. Each
    // counts as not found, and the position returns to where it was.
    for (const std::string& data : {std::string(), std::string("KVQ"), std::string("KVQ1ab")}) {
        LogCapture log;
        KvqDocumentContext ctx;
        std::istringstream in(data);
        int64_t end = 0;
        EXPECT_FALSE(ctx.expectTag(in, "KVQ1", end, false));
        EXPECT_EQ(end, 0);
        EXPECT_EQ(tellIn(in), 0);
        ASSERT_EQ(ctx.criticalLines.size(), 1u);
        EXPECT_EQ(ctx.criticalLines[0], "ERROR: Expected tag 'KVQ1' not found! (skip to 0)");
    }
}

TEST(KvqChunkStream, ChunkEndNeverPointsBackwardsOrPastTheData) {
    std::string doc = chunkBytes("MESH", "");
    // A size of 1 would put the end at 4 + 1 = 5, inside the chunk's own header, and a caller
    // seeking there would read the size word as a tag. The end is raised to 8 without an error
    // line.
    uint32_t tiny = 1;
    std::memcpy(doc.data() + 4, &tiny, 4);
    LogCapture log;
    KvqDocumentContext ctx;
    ctx.streamEnd = 8;
    std::istringstream in(doc);
    int64_t end = 0;
    ASSERT_TRUE(ctx.expectTag(in, "MESH", end, false));
    EXPECT_EQ(end, 8);

    EXPECT_TRUE(ctx.criticalLines.empty());

    // Here 4 + 4294967280 = 4294967284 lies past streamEnd, so the end is clamped to 8 and the
    // line shows both numbers. The sum must not be taken as a signed 32-bit value, which would be
    // negative.
    uint32_t huge = 0xfffffff0u;
    std::memcpy(doc.data() + 4, &huge, 4);
    std::istringstream in2(doc);
    ASSERT_TRUE(ctx.expectTag(in2, "MESH", end, false));
    EXPECT_EQ(end, 8);
    EXPECT_EQ(ctx.criticalLines, std::vector<std::string>{"ERROR: Chunk 'MESH' is cut short (4294967284 > 8)"});
}

TEST(KvqChunkStream, ErrorLinesAreCappedAndFirstCriticalIsFoundAnywhere) {
    LogCapture log;
    KvqDocumentContext ctx;
    // The 50 lines past the limit collapse into a single "more errors" line. A CRITICAL line is
    // still added after that, hence the limit plus 2, because firstCritical has to find its key
    // however many errors came before.
    for (int i = 0; i < kMaxErrorLines + 50; ++i) ctx.addCritical("bad " + std::to_string(i), "ERROR");
    ctx.addCritical("kvq_no_meshes", "CRITICAL");
    EXPECT_EQ(ctx.criticalLines.size(), static_cast<size_t>(kMaxErrorLines) + 2);
    EXPECT_EQ(ctx.criticalLines[kMaxErrorLines], "ERROR: more errors");
    EXPECT_EQ(ctx.criticalLines.back(), "CRITICAL: kvq_no_meshes");
    EXPECT_EQ(ctx.firstCritical(), "kvq_no_meshes");

    KvqDocumentContext clean;
    clean.addCritical("x", "ERROR");
    EXPECT_EQ(clean.firstCritical(), "");
}

TEST(KvqChunkStream, FindChunkSkipsToTheTagOrRestores) {
    const std::string doc = chunkBytes("AAAA", "xy") + chunkBytes("BBBB", "zzzz");
    std::istringstream in(doc);
    uint32_t size = 9;
    // AAAA has size 6, so the next tag is at 4 + 6 = 10 with no alignment. The search stops at
    // BBBB's payload, 10 + 8 = 18, and returns the raw size word, 4 + 4 = 8. A failed search sets
    // the size to 0 and restores the position.
    ASSERT_TRUE(findChunk(in, "BBBB", size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(tellIn(in), 18);

    std::istringstream in2(doc);
    EXPECT_FALSE(findChunk(in2, "CCCC", size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tellIn(in2), 0);
}

TEST(KvqChunkStream, ColourSwapExchangesRedAndBlue) {
    // Alpha and green stay in place while the lowest and third bytes change places: 0x80123456
    // becomes 0x80563412. Applying it twice gives the input back, so one function serves both
    // directions.
    EXPECT_EQ(swapRedBlue(0xff0000ffu), 0xffff0000u);
    EXPECT_EQ(swapRedBlue(0x80123456u), 0x80563412u);
    EXPECT_EQ(swapRedBlue(swapRedBlue(0x11223344u)), 0x11223344u);
}
