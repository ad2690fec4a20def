#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

int kvqFuzzFontPack(const uint8_t* data, size_t size);

namespace {

// Every seed goes through the fuzz body, which traps on a file or link outside the pack folder.
TEST(FontPackCorpus, SeedsReplayCleanly) {
    size_t seeds = 0;
    for (const auto& e : std::filesystem::directory_iterator(KVQ_FONT_PACK_CORPUS)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kvqFuzzFontPack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e.path();
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

}  // namespace
