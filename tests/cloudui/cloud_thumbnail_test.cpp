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

const std::string kData = KVQ_SOURCE_DIR "/tests/cloudui/data/";

std::string bytesOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
            EXPECT_EQ(t.pixel(5, 0), 0u);
        }
    }
}

TEST(CloudThumbnail, AHugeHeaderIsRefusedBeforeDecoding) {
    // A PNG signature and an IHDR of 20000 x 20000 pixels: nothing more is read.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : {20000u, 20000u})
        for (int s = 24; s >= 0; s -= 8) png += char((v >> s) & 0xFF);
    png += std::string("\x08\x06\0\0\0", 5);
    png += std::string(4, '\0');
    LogCapture log;
    CloudThumbnail t;
    EXPECT_FALSE(t.loadFromMemory(png.data(), png.size()));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(log.contains("20000 x 20000"));
}

TEST(CloudThumbnail, BytesThatAreNoPictureLeaveItEmpty) {
    LogCapture log;
    CloudThumbnail t;
    const std::string good = bytesOf(kData + "grey.png");
    ASSERT_TRUE(t.loadFromMemory(good.data(), good.size()));
    const std::string junk = "not a picture at all";
    EXPECT_FALSE(t.loadFromMemory(junk.data(), junk.size()));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_FALSE(t.loadFromMemory(nullptr, 0));
    EXPECT_FALSE(t.loadFromFile(kData + "missing.png"));
    EXPECT_FALSE(log.errors().empty());
}

}  // namespace
