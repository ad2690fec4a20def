// Every scenetool command that reads a picture, run as a real process on broken pictures: it says
// why on stderr and exits non-zero, and never waits on a message box nobody can answer.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl_display.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
namespace fs = std::filesystem;

const std::string kSceneTool = std::string(KVQ_BINARY_DIR) + "/tools/scenetool";

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(ToolPictures, BrokenPictureEndsTheToolWithAMessage) {
    KVQ_REQUIRE_DISPLAY();
    const fs::path litho = fs::path(KVQ_SOURCE_DIR) / "tests/import2d/litho";
    const std::string png = bytesOf(litho / "gradient.png"), jpg = bytesOf(litho / "rgb.jpg");
    ASSERT_GT(png.size(), 150u);
    // Cut inside its image data; a checksum that fails.
    std::string badCrc = png;
    badCrc[29] ^= 0x55;  // inside the header chunk, so its checksum fails
    const std::vector<std::pair<std::string, std::string>> pictures = {
        {"text.png", "not an image"},      {"cut.png", png.substr(0, 150)}, {"crc.png", badCrc},
        {"cut.jpg", jpg.substr(0, 120)},   {"empty.png", ""},               {"text.jpg", "not a photo at all"},
    };
    TempDir dir;
    for (const auto& [name, bytes] : pictures) {
        const std::string file = dir.file(name);
        std::ofstream(file, std::ios::binary) << bytes;
        const std::string out = dir.file(name + ".stl");
        const std::vector<std::vector<std::string>> commands = {
            {kSceneTool, "litho", file, "--form", "1", "--out", out},
            {kSceneTool, "lithophane", file, "--out", out},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(name + " " + command[1]);
            // A box waiting for a click would hold the tool until the time-out.
            const ProcessResult r = runProcess(command, 90000);
            ASSERT_FALSE(r.timedOut) << "the tool blocked";
            EXPECT_GT(r.exitStatus, 0);
            EXPECT_LT(r.exitStatus, 128) << "ended by a signal";
            EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
        }
    }
}
