#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_process.h"

namespace fs = std::filesystem;

// Every icon source is rasterised into the resource folder at 24 and 48 px as valid PNGs.
TEST(IconPipeline, EverySourceHasBothSizes) {
    const fs::path sources = KVQ_SOURCE_DIR "/resources-src/icons";
    const fs::path images = KVQ_RESOURCE_DIR "/images";
    bool any = false;
    for (const auto& e : fs::directory_iterator(sources)) {
        if (e.path().extension() != ".svg") continue;
        any = true;
        const std::string stem = e.path().stem().string();
        for (const auto& [file, px] : {std::pair{stem + ".png", "24 24"}, std::pair{stem + "@2x.png", "48 48"}}) {
            const fs::path p = images / file;
            ASSERT_TRUE(fs::exists(p)) << p;
            EXPECT_EQ(runProcess({"pngcheck", "-q", p.string()}).exitStatus, 0) << p;
            EXPECT_EQ(runProcess({"identify", "-format", "%w %h", p.string()}).out, px) << p;
        }
    }
    EXPECT_TRUE(any);
}
