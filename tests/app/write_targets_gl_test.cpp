// The writers of pictures (they need a display) against every kind of name they may be given:
// only a regular file is replaced. One test a writer: each starts its program ten times.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "write_targets.h"

namespace {

struct PictureWriter {
    const char* name;
    const char* leaf;
    std::vector<std::string> argv;  // "OUT" stands for the file written
};

const std::string kPictureTools = std::string(KVQ_BINARY_DIR) + "/tools/";

const PictureWriter kPictureWriters[] = {
    {"ScenetoolThumbnail", "out.png",
     {kPictureTools + "scenetool", "thumbnail", "--primitive", "cube", "--size", "48", "--out", "OUT"}},
    {"ScenetoolArtwork", "out.stl",
     {kPictureTools + "scenetool", "artwork", std::string(KVQ_SOURCE_DIR) + "/tests/import2d/svg/circle.svg", "--as",
      "extrusion", "--out", "OUT"}},
    {"SavedScreenCapture", "out.png", {kPictureTools + "ovu-text-demo", "OUT"}},
};

// The test names tell the writer; the parameter's bytes would say nothing.
void PrintTo(const PictureWriter& writer, std::ostream* os) { *os << writer.name; }

class WriteTargetsRun : public testing::TestWithParam<PictureWriter> {};

TEST_P(WriteTargetsRun, ReplacesOnlyRegularFiles) {
    std::string skipped;
    checkCommandOnEveryTarget(GetParam().argv, GetParam().leaf, skipped);
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

INSTANTIATE_TEST_SUITE_P(PictureWriters, WriteTargetsRun, testing::ValuesIn(kPictureWriters),
                         [](const testing::TestParamInfo<PictureWriter>& info) { return std::string(info.param.name); });

}  // namespace
