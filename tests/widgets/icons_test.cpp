#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace fs = std::filesystem;

namespace {
// Width and height from a PNG's header (pngcheck has vouched for the file); 0 0 when unreadable.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& p) {
    unsigned char h[24] = {};
    std::ifstream(p, std::ios::binary).read(reinterpret_cast<char*>(h), sizeof h);
    auto be = [&](int at) { return uint32_t(h[at]) << 24 | uint32_t(h[at + 1]) << 16 | uint32_t(h[at + 2]) << 8 | h[at + 3]; };
    return {be(16), be(20)};
}
}  // namespace

// Every icon source is rasterised into the resource folder at 24 and 48 px as valid PNGs.
TEST(IconPipeline, EverySourceHasBothSizes) {
    const fs::path sources = KVQ_SOURCE_DIR "/resources-src/icons";
    const fs::path images = KVQ_RESOURCE_DIR "/images";
    std::vector<std::string> check{"pngcheck", "-q"};
    for (const auto& e : fs::directory_iterator(sources)) {
        if (e.path().extension() != ".svg") continue;
        const std::string stem = e.path().stem().string();
        for (const auto& [file, px] : {std::pair{stem + ".png", 24u}, std::pair{stem + "@2x.png", 48u}}) {
            const fs::path p = images / file;
            ASSERT_TRUE(fs::exists(p)) << p;
            EXPECT_EQ(pngSize(p), std::make_pair(px, px)) << p;
            check.push_back(p.string());
        }
    }
    ASSERT_GT(check.size(), 2u) << "no icon sources";
    // One run over every file: it names each file it finds broken.
    const ProcessResult r = runProcess(check, 60000);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
}
