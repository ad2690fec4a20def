#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "log_capture.h"

int kvqFuzzKvqReader(const uint8_t* data, size_t size);
int kvqFuzzObjReader(const uint8_t* data, size_t size);
int kvqFuzzStlReader(const uint8_t* data, size_t size);
int kvqFuzzZipExtract(const uint8_t* data, size_t size);
int kvqFuzzThreeMfModel(const uint8_t* data, size_t size);
int kvqFuzzPlyReader(const uint8_t* data, size_t size);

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

TEST(FuzzCorpus, ReadersReplayTheirSeeds) {
    LogCapture log;
    const struct {
        const char* dir;
        int (*entry)(const uint8_t*, size_t);
    } targets[] = {{"kvq_reader", kvqFuzzKvqReader},
                   {"obj_reader", kvqFuzzObjReader},
                   {"stl_reader", kvqFuzzStlReader},
                   {"zip_extract", kvqFuzzZipExtract},
                   {"threemf_model", kvqFuzzThreeMfModel},
                   {"ply_reader", kvqFuzzPlyReader}};
    for (const auto& t : targets) EXPECT_GT(replay(t.dir, t.entry), 0u) << t.dir;
}
