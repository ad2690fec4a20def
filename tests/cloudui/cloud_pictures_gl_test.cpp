// The cloud panels and dialogs under Xvfb, drawn by cloud-shots from the shipped layout with a
// made-up library: every page and dialog, light and dark, against golden pictures.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

using ShotCase = GoldenToolCase;

std::vector<ShotCase> shotCases() { return readGoldenToolCases(KVQ_CLOUDUI_TEST_DIR "/cloud_shot_cases.txt"); }

class CloudPicture : public ::testing::TestWithParam<ShotCase> {};

TEST_P(CloudPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const ShotCase& c = GetParam();
    TempDir dir;
    TempXdg xdg;
    const std::string out = dir.file(c.golden);
    std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/cloud-shots"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--data", dir.file("data"), "--shot", out});
    const ProcessResult run = runProcess(argv, 60000);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const GoldenResult g = compareWithGolden(out, c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

std::string caseName(const ::testing::TestParamInfo<ShotCase>& info) { return goldenCaseName(info.param.golden); }

INSTANTIATE_TEST_SUITE_P(Cases, CloudPicture, ::testing::ValuesIn(shotCases()), caseName);

}  // namespace

namespace {

struct Box {
    int w = 0, h = 0, x = 0, y = 0;
};

// The smallest box around every pixel that differs between two pictures (ImageMagick's trim box of
// their difference); empty when they are equal.
Box changedBox(const std::string& a, const std::string& b) {
    const ProcessResult r = runProcess({"convert", a, b, "-alpha", "off", "-compose", "Difference", "-composite",
                                        "-colorspace", "gray", "-threshold", "1%", "-format", "%@", "info:"},
                                       60000);
    Box box;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    if (std::sscanf(r.out.c_str(), "%dx%d+%d+%d", &box.w, &box.h, &box.x, &box.y) != 4) ADD_FAILURE() << r.out;
    return box;
}

struct EditorCase {
    std::string page, edit, before, theme;  // before: what the picture without the editor does first
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.page << " " << c.edit << " " << c.theme; }

class CloudInPlaceEditor : public ::testing::TestWithParam<EditorCase> {};

TEST_P(CloudInPlaceEditor, LiesOverTheTextItEditsAndNowhereElse) {
    // A rename of the fourth design in the grid and the list, an existing keyword and a new one: the
    // picture with the editor differs from the one without only where the edited text was (the
    // text hidden, the editor drawn over it), so the changes make one box one text line high.
    // Before, the editor lay at the top-left corner of its panel (over the first item or keyword
    // row) while the edited text was hidden elsewhere.
    KVQ_REQUIRE_DISPLAY();
    const EditorCase& r = GetParam();
    TempDir dir;
    TempXdg xdg;
    auto shoot = [&](const std::string& name, const std::string& edit) {
        std::vector<std::string> argv{KVQ_BINARY_DIR "/tools/cloud-shots", "--theme", r.theme, "--page", r.page,
                                      "--data", dir.file(name + "-data"), "--shot", dir.file(name)};
        if (!edit.empty()) argv.insert(argv.end(), {"--edit", edit});
        const ProcessResult run = runProcess(argv, 60000);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return dir.file(name);
    };
    const std::string before = shoot("before.png", r.before), editing = shoot("editing.png", r.edit);
    const Box changed = changedBox(before, editing);
    EXPECT_GT(changed.w, 0) << "no editor drawn";
    EXPECT_GT(changed.h, 0);
    // One line of text (the editor's field, 24 and 28 pixels high), with its border.
    EXPECT_LE(changed.h, 40) << changed.w << "x" << changed.h << "+" << changed.x << "+" << changed.y;
}

std::vector<EditorCase> editorCases() {
    std::vector<EditorCase> out;
    for (const char* theme : {"light", "dark"})
        for (EditorCase c : {EditorCase{"grid", "rename", "select", ""}, EditorCase{"list", "rename", "select", ""},
                             EditorCase{"properties", "keyword", "", ""}, EditorCase{"properties", "new-keyword", "", ""}}) {
            c.theme = theme;
            out.push_back(c);
        }
    return out;
}

std::string editorCaseName(const ::testing::TestParamInfo<EditorCase>& info) {
    std::string name = info.param.page + "_" + info.param.edit + "_" + info.param.theme;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudInPlaceEditor, ::testing::ValuesIn(editorCases()), editorCaseName);

}  // namespace
