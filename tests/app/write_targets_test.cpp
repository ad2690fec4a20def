// Every file writer against every kind of name it may be given: only a regular file is replaced.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "write_targets.h"

namespace {

// The programs run are the built ones under the build folder, so they must be built before this
// test starts them.
const std::string kTools = std::string(KVQ_BINARY_DIR) + "/tools/";

// More than a pipe holds, so that a writer into a FIFO must wait for its reader.
std::string patternBytes() {
    std::string bytes(200000, '\0');
    // The low byte of i * 131 repeats after 256 bytes; the added i >> 9 shifts the pattern by one
    // after each 512. Byte 0 is 0 while byte 512 is 1, so a 512-byte block written twice or left
    // out changes the content.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    return bytes;
}

TEST(WriteTargets, TheReplacingWriterReplacesOnlyRegularFiles) {
    const std::string bytes = patternBytes();
    std::string skipped;
    for (const TargetCase& c : kTargetCases) {
        SCOPED_TRACE(c.name);
        WriteTarget t(c.kind, "out.bin");
        // A kind that cannot be set up here is noted with its reason, and the loop goes on to the
        // others.
        if (!t.skipWhy.empty()) {
            skipped += std::string(c.name) + ": " + t.skipWhy + "; ";
            continue;
        }
        std::string why;
        ReplaceOptions options;
        // The writer reports its reason through this pointer, so why must outlive the call. It is
        // made anew for each case, so no reason is carried over from the one before.
        options.failure = &why;
        const bool written = writeFileReplacing(t.path, bytes, options);
        EXPECT_EQ(checkWriteTarget(t, written, bytes, why), "");
    }
    // GTEST_SKIP leaves the test at once, so it stands after the loop: the cases that can run have
    // been checked by then.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(WriteTargets, ToolsReplaceOnlyRegularFiles) {
    TempDir inputs;
    const std::string cube = inputs.file("cube.stl"), sphere = inputs.file("sphere.stl");
    // The two inputs are written first, because stretch, booltool and meshtool below read them.
    // The assertion ends the test here if one is missing, rather than letting those tools fail for
    // another reason.
    for (const auto& [name, file] : {std::pair{"cube", cube}, std::pair{"sphere", sphere}})
        ASSERT_EQ(runProcess({kTools + "scenetool", "primitive", name, "--out", file}).exitStatus, 0) << name;
    const std::string svg = std::string(KVQ_SOURCE_DIR) + "/tests/import2d/svg/circle.svg";
    const struct {
        const char* name;
        const char* leaf;
        std::vector<std::string> argv;  // "OUT" stands for the file written
    } tools[] = {
        {"scenetool primitive", "out.stl", {kTools + "scenetool", "primitive", "cube", "--out", "OUT"}},
        {"scenetool stretch", "out.stl",
         {kTools + "scenetool", "stretch", cube, "--plane", "0,0,1,0,0,5", "--amount", "5", "--out", "OUT"}},
        {"scenetool export", "out.stl", {kTools + "scenetool", "export", "--primitive", "cube", "--stl", "OUT"}},
        {"booltool", "out.stl", {kTools + "booltool", "--op", "union", cube, sphere, "-o", "OUT"}},
        {"import2dtool svg", "out.svg", {kTools + "import2dtool", "svg", svg, "OUT"}},
        {"meshtool convert", "out.obj", {kTools + "meshtool", "convert", cube, "OUT"}},
    };
    std::string skipped;
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        checkCommandOnEveryTarget(tool.argv, tool.leaf, skipped);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
