/*
 * Runs a fuzz body over its stored seeds in name order, with TMPDIR redirected meanwhile.
 */
#include "fuzz_seeds.h"

#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "temp_xdg.h"

size_t replayFuzzSeeds(const std::string& target, FuzzBody body) {
    const std::filesystem::path corpus = std::filesystem::path(KVQ_FUZZ_DIR) / target / "corpus";
    std::vector<std::filesystem::path> seeds;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception, and the
    // check below reports it.
    for (const auto& e : std::filesystem::directory_iterator(corpus, ec))
        if (e.is_regular_file()) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    EXPECT_FALSE(seeds.empty()) << "no seeds in " << corpus;

    TempDir tmp;
    const char* old = getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    for (const auto& seed : seeds) {
        const std::string bytes = readFileOrEmpty(seed.string());
        EXPECT_EQ(body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << seed;
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    return seeds.size();
}
