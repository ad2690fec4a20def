/*
 * Feeds each corpus seed, then an empty null input, to the fuzz entry point and expects 0 back,
 * and fails if the folder yields fewer than four seeds.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_xdg.h"

int kvqFuzzGCodeLoader(const uint8_t* data, size_t size);

namespace {

TEST(FuzzReplay, GCodeLoaderSeeds) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(KVQ_FUZZ_DIR "/gcode_loader/corpus")) {
        SCOPED_TRACE(e.path().string());
        const std::string bytes = readFileOrEmpty(e.path().string());
        EXPECT_EQ(kvqFuzzGCodeLoader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++n;
    }
    EXPECT_GE(n, 4);
    EXPECT_EQ(kvqFuzzGCodeLoader(nullptr, 0), 0);
}

}  // namespace
