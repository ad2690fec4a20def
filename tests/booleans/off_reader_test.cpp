/*
 * Checks the OFF text reader on a face split into triangles, on malformed texts that must give an
 * error, and on the stored fuzz corpus, where each file's bytes must make the fuzz entry point
 * return 0.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "off_reader.h"

int kvqFuzzOffReader(const uint8_t* data, size_t size);

namespace {

TEST(OffReader, ReadsAndFansPolygons) {
    OffMesh m;
    std::string error;
    ASSERT_TRUE(readOffData("OFF\n# comment\n5 1 0\n0 0 0\n2 0 0\n3 1 0\n1 2 0\n-1 1 0\n5 0 1 2 3 4 0.5 0.5 0.5\n", m, error))
        << error;
    EXPECT_EQ(m.vertices.size(), 15u);
    // The face fans out from its first corner, so 5 corners give 3 triangles; the trailing 0.5
    // values add no indices.
    EXPECT_EQ(m.triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(m.vertices[3], 2.f);
}

TEST(OffReader, RefusesBadInputWithoutPartialMesh) {
    // The later texts break the face line: index 3 with only corners 0 to 2, two corners, a count
    // of 4 with three indices, a negative index.
    const char* cases[] = {
        "",
        "PLY\n",
        "OFF\n",
        "OFF\n3 x 0\n",
        "OFF\n999999999 1 0\n0 0 0\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 z\n3 0 1 2\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n2 0 1\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
        "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 -2\n",
    };
    for (const char* text : cases) {
        OffMesh m;
        // A mark that shows whether a failed read wrote to the target.
        m.vertices = {9.f};
        std::string error;
        EXPECT_FALSE(readOffData(text, m, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(m.vertices, std::vector<float>{9.f}) << "the target is left as it was";
    }
}

TEST(OffReader, FuzzCorpusReplays) {
    const std::filesystem::path dir = std::filesystem::path(KVQ_SOURCE_DIR) / "fuzz/booltool_off/corpus";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        EXPECT_EQ(kvqFuzzOffReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    // Without this, an empty folder would pass with nothing replayed.
    EXPECT_GT(files, 0);
}

}  // namespace
