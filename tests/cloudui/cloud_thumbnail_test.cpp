// Thumbnails decode into tightly packed RGBA whatever the picture's format, and refuse what is
// not a picture or is too large.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cloud/ui/cloud_thumbnail.h"
#include "log_capture.h"

namespace {

// Decodes small pictures from disk and from memory without any GL, and compares single pixels with
// known values. The refusal tests then feed headers and junk, and look at the log as well as the
// result, since a false return alone does not tell why a load failed.
const std::string kData = KVQ_SOURCE_DIR "/tests/cloudui/data/";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string,
// which the first test checks for before decoding.
std::string bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Red is the lowest byte and alpha the highest: 0xFF0080FF below is red FF, green 80, blue 00,
// fully opaque.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000;

TEST(CloudThumbnail, PaletteGreyAndSixteenBitPicturesGiveTheirPixels) {
    struct Probe {
        int x, y;
        uint32_t rgba;
    };
    struct Case {
        const char* file;
        std::vector<Probe> probes;
    } cases[] = {
        {"palette.png", {{0, 0, kRed}, {1, 0, kBlue}, {4, 2, kGreen}, {3, 1, kRed}}},
        {"grey.png", {{0, 0, 0xFF404040}, {4, 2, 0xFFC0C0C0}, {2, 1, 0xFF404040}}},
        {"rgb16.png", {{0, 0, 0xFF0080FF}, {2, 1, 0xFFFF8000}, {4, 2, 0xFF0080FF}}},
    };
    for (const auto& c : cases) {
        for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
            CloudThumbnail t;
            const std::string bytes = bytesOf(kData + c.file);
            ASSERT_FALSE(bytes.empty()) << c.file;
            ASSERT_TRUE(fromMemory ? t.loadFromMemory(bytes.data(), bytes.size()) : t.loadFromFile(kData + c.file))
                << c.file;
            EXPECT_FALSE(t.isEmpty());
            EXPECT_EQ(t.width(), 5);
            EXPECT_EQ(t.height(), 3);
            for (const auto& p : c.probes) EXPECT_EQ(t.pixel(p.x, p.y), p.rgba) << c.file << " " << p.x << "," << p.y;
            // Column 5 is one past the last of five. It must give 0 and not run on into the first
            // pixel of the next row.
            EXPECT_EQ(t.pixel(5, 0), 0u);
        }
    }
}

TEST(CloudThumbnail, AHugeHeaderIsRefusedBeforeDecoding) {
    // Headers of 5000 x 5000 pixels and nothing more: PNG, JPEG (a comment segment before the
    // frame), GIF and BMP.
    auto be = [](uint32_t v, int bytes) {
        // Highest byte first, as PNG and JPEG store sizes: 5000 is 0x1388, so two bytes give 13
        // 88. The other helper gives 88 13 for GIF and BMP.
        std::string s;
        for (int k = bytes - 1; k >= 0; --k) s += char((v >> (8 * k)) & 0xFF);
        return s;
    };
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int k = 0; k < bytes; ++k) s += char((v >> (8 * k)) & 0xFF);
        return s;
    };
    // Literals with zero bytes are given a length, as the string would otherwise end at the first
    // zero. The segment lengths must add up for a reader to reach the size: the JPEG comment's 6
    // is two length bytes plus "note", and the BMP's 54 is a 14-byte file header plus 40.
    const std::string headers[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be(5000, 4) + be(5000, 4) + std::string("\x08\x06\0\0\0", 5) +
            std::string(4, '\0'),
        std::string("\xFF\xD8\xFF\xFE", 4) + be(6, 2) + "note" + std::string("\xFF\xC0", 2) + be(17, 2) + '\x08' +
            be(5000, 2) + be(5000, 2) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10),
        "GIF89a" + le(5000, 2) + le(5000, 2) + std::string("\xF7\0\0", 3),
        "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(5000, 4) + le(5000, 4) + le(1, 2) + le(32, 2) +
            std::string(24, '\0'),
    };
    for (const std::string& picture : headers) {
        LogCapture log;
        CloudThumbnail t;
        EXPECT_FALSE(t.loadFromMemory(picture.data(), picture.size())) << picture.substr(0, 4);
        EXPECT_TRUE(t.isEmpty());
        // These bytes would fail in a decoder too, as no pixels follow. The message proves that
        // the size check stopped them, and a new log for each picture keeps an earlier message
        // from counting.
        EXPECT_TRUE(log.contains("5000 x 5000 pixels refused before decoding")) << picture.substr(0, 4);
    }
}

TEST(CloudThumbnail, BytesThatAreNoPictureLeaveItEmpty) {
    LogCapture log;
    CloudThumbnail t;
    const std::string good = bytesOf(kData + "grey.png");
    // A good picture is loaded first, so the failed load has something to clear: the thumbnail
    // must end up empty, not keep its old pixels.
    ASSERT_TRUE(t.loadFromMemory(good.data(), good.size()));
    const std::string junk = "not a picture at all";
    EXPECT_FALSE(t.loadFromMemory(junk.data(), junk.size()));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.loadFromMemory(nullptr, 0));
    EXPECT_FALSE(t.loadFromFile(kData + "missing.png"));
    EXPECT_FALSE(log.errors().empty());
}

}  // namespace
