#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "log_capture.h"

int kvqFuzzKvqReader(const uint8_t* data, size_t size);

namespace {

size_t replay(const std::string& dir, int (*entry)(const uint8_t*, size_t)) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KVQ_FUZZ_DIR) + "/" + dir + "/corpus")) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e.path();
        ++n;
    }
    return n;
}

}  // namespace

TEST(FuzzCorpus, KvqReaderReplaysItsSeeds) {
    LogCapture log;
    EXPECT_GT(replay("kvq_reader", kvqFuzzKvqReader), 0u);
}
