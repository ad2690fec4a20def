// Every scenetool command that reads a picture, run as a real process on broken pictures: it says
// why on stderr and exits non-zero, and never waits on a message box nobody can answer.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/one_line_text.h"
#include "gl_display.h"
#include "ovu/file_problem.h"
#include "ovu/translations.h"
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

// A file no command can open (not there, a folder named as a picture or drawing, a pipe) is named
// with the reason, in the words every open of the program uses, by every scenetool command that
// imports a file; nothing is written and no command waits on the pipe. Before, "litho" said
// "cannot import" with the picture reader's guess ("not a PNG or JPEG picture"), "lithophane"
// and "thumbnail" said they could not read it, and a pipe held them until killed.
TEST(ToolPictures, AFileNoImportCanOpenIsNamedWithTheSystemsReason) {
    KVQ_REQUIRE_DISPLAY();
    const ovu::Translations words(KVQ_RESOURCE_DIR "/langfile.txt", "en");
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("folder.png").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("folder.svg").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    const struct {
        std::string file, said;
    } files[] = {
        {dir.file("gone.png"), unreadableFileText(words, dir.file("gone.png"), ENOENT)},
        {dir.file("folder.png"), unreadableFileText(words, dir.file("folder.png"), EISDIR)},
        {dir.file("pipe.png"), words.format1("msgNotAFile", oneLineText(dir.file("pipe.png")))},
        {dir.file("folder.svg"), unreadableFileText(words, dir.file("folder.svg"), EISDIR)},
    };
    const std::string out = dir.file("out.stl"), png = dir.file("out.png");
    // Each command that imports a file, each kind of file met at least once.
    const struct {
        std::vector<std::string> command;
        size_t file;
    } runs[] = {
        {{kSceneTool, "artwork", files[3].file, "--as", "extrusion", "--out", out}, 3},
        {{kSceneTool, "artwork", files[2].file, "--as", "extrusion", "--out", out}, 2},
        {{kSceneTool, "litho", files[1].file, "--form", "1", "--out", out}, 1},
        {{kSceneTool, "litho", files[0].file, "--form", "2", "--out", out}, 0},
        {{kSceneTool, "lithophane", files[2].file, "--out", out}, 2},
        {{kSceneTool, "thumbnail", "--lithophane", files[0].file, "--size", "64", "--out", png}, 0},
    };
    for (const auto& run : runs) {
        const auto& f = files[run.file];
        SCOPED_TRACE(run.command[1] + " " + f.file);
        const ProcessResult r = runProcess(run.command, 30000);
        ASSERT_FALSE(r.timedOut) << "the tool waited on the file";
        EXPECT_GT(r.exitStatus, 0);
        EXPECT_LT(r.exitStatus, 128) << "ended by a signal";
        EXPECT_NE(r.err.find(f.said), std::string::npos) << "said: " << r.err << "\nexpected: " << f.said;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(png));
    }
}
