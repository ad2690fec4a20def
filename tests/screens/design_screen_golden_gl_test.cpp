// Pictures of the main window and its dialogs against the golden images, one test per picture.
#include "kvq_build_paths.h"
#include <fstream>
#include <sstream>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Compares pictures of the program's screens with stored golden images, one parameterised test for
// each usable row of a text list. The rows are read when the suite is instantiated, before any
// test runs. A test has a separate program draw the picture, checks that the file is a well-formed
// PNG and then compares it with the golden image of the same name.
struct GoldenCase {
    std::string state, theme, lang, golden;
};

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> out;
    std::ifstream in(KVQ_SOURCE_DIR "/tests/screens/golden_cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        GoldenCase c;
        // A row needs four words: one with three is dropped without a message, and words after the
        // fourth are ignored.
        if (words >> c.state >> c.theme >> c.lang >> c.golden) out.push_back(c);
    }
    return out;
}

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.golden; }

class DesignScreenGoldens : public ::testing::TestWithParam<GoldenCase> {};

}  // namespace

TEST_P(DesignScreenGoldens, PictureMatches) {
    KVQ_REQUIRE_DISPLAY();
    const GoldenCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.file(c.golden);
    const ProcessResult run =
        runProcess({KVQ_DESIGN_SHOTS, "--state", c.state, "--theme", c.theme, "--lang", c.lang, "--out", out}, 60000);
    ASSERT_EQ(run.exitStatus, 0) << c.golden << ": " << run.err;
    EXPECT_EQ(runProcess({"pngcheck", "-q", out}).exitStatus, 0) << c.golden;
    const GoldenResult g = compareWithGolden(out, "screens/" + c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

INSTANTIATE_TEST_SUITE_P(Pictures, DesignScreenGoldens, ::testing::ValuesIn(goldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string n = info.param.golden.substr(0, info.param.golden.find('.'));
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "main-dark.png" becomes "main_dark". Names that differ just in
                             // punctuation or after the first dot would clash.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Without the list the parameterised pictures above would silently not exist.
TEST(DesignScreenGoldenCases, TheCaseListIsRead) { EXPECT_FALSE(goldenCases().empty()); }
