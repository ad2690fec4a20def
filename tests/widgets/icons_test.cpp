#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// Layouts re-colour icons by multiplying them with a theme colour ("color"), so every icon is drawn
// white: a darker one stays dark on a dark theme. The app's own mark keeps its brand colour and is
// never tinted. ImageMagick reads the drawn PNGs: fully transparent pixels count as white, the
// darkest channel of the rest must be white.
TEST(IconPipeline, EveryTintedIconIsDrawnWhite) {
    const fs::path sources = KVQ_SOURCE_DIR "/resources-src/icons";
    const fs::path images = KVQ_RESOURCE_DIR "/images";
    std::vector<std::string> args{"convert"};
    for (const auto& e : fs::directory_iterator(sources))
        if (e.path().extension() == ".svg" && e.path().stem() != "appIcon")
            args.push_back((images / (e.path().stem().string() + ".png")).string());
    ASSERT_GT(args.size(), 1u) << "no icon sources";
    const size_t icons = args.size() - 1;
    for (const char* a : {"-background", "white", "-alpha", "background", "-alpha", "off", "-format",
                          "%f %[fx:minima]\n", "info:"})
        args.push_back(a);
    const ProcessResult r = runProcess(args, 60000);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream lines(r.out);
    std::string file;
    double darkest = 0;
    size_t read = 0;
    for (; lines >> file >> darkest; ++read) EXPECT_GT(darkest, 0.98) << file << " draws colour " << darkest << " (white is 1)";
    EXPECT_EQ(read, icons) << r.out;
}
