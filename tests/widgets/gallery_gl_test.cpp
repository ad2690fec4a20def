/*
 * Runs the gallery tool as a separate process and checks the pictures it writes against golden
 * images. galleryCases reads a text table into test parameters; MatchesGolden turns each into a
 * command line, lets the tool write into a temporary folder and compares the result. A second test
 * passes wrong arguments and a wrong script, and checks exit status and error text.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

const std::string kGallery = KVQ_BINARY_DIR "/tools/ovu-gallery";
const std::string kFixtures = KVQ_SOURCE_DIR "/tests/fixtures/ui/";

struct GalleryCase {
    std::string fixture, id, theme, size, golden, events;  // events: optional script in the fixtures
};

// GoogleTest finds this by argument-dependent lookup, so failures show the golden's name instead
// of a dump of the struct.
void PrintTo(const GalleryCase& c, std::ostream* os) { *os << c.golden; }

std::vector<GalleryCase> galleryCases() {
    std::ifstream in(KVQ_SOURCE_DIR "/tests/widgets/gallery_cases.txt");
    std::vector<GalleryCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        GalleryCase c;
        // Words are split at white space, so no field can hold a space. Fewer than five words drop
        // the line; a missing sixth leaves events empty.
        if (!(words >> c.fixture >> c.id >> c.theme >> c.size >> c.golden)) continue;
        words >> c.events;
        cases.push_back(c);
    }
    return cases;
}

// One test per picture: each runs the tool on its own, in parallel with the others.
class GalleryPicture : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(GalleryPicture, MatchesGolden) {
    KVQ_REQUIRE_DISPLAY();
    const GalleryCase& c = GetParam();
    TempDir dir;
    const std::string out = dir.file(c.golden);
    std::vector<std::string> argv{kGallery, kFixtures + c.fixture, c.id, "--theme", c.theme,
                                  "--size",  c.size,                "--out", out};
    if (c.id.rfind("menu:", 0) == 0) {
        // For the id menu:edit the arguments become tool, fixture, --menu, edit, --theme and so
        // on. The name is replaced first, while it still sits at index 2.
        argv[2] = c.id.substr(5);
        argv.insert(argv.begin() + 2, "--menu");
        argv.insert(argv.end(), {"--at", "40,30"});
    }
    if (!c.events.empty()) argv.insert(argv.end(), {"--events", kFixtures + c.events});
    const ProcessResult run = runProcess(argv, 60000);
    // A failed run leaves no picture worth checking, so the test stops here.
    ASSERT_EQ(run.exitStatus, 0) << c.golden << ": " << run.err;
    EXPECT_EQ(runProcess({"pngcheck", "-q", out}).exitStatus, 0) << c.golden;
    const GoldenResult g = compareWithGolden(out, c.golden);
    EXPECT_TRUE(g.ok) << g.message;
}

INSTANTIATE_TEST_SUITE_P(Gallery, GalleryPicture, ::testing::ValuesIn(galleryCases()),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                             std::string name = info.param.golden.substr(0, info.param.golden.rfind('.'));
                             // GoogleTest takes only letters, digits and underscores, and each
                             // name once: a-b.png and a_b.png would clash as a_b.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(Gallery, RefusesBadArgumentsAndScripts) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string script = dir.file("bad.events");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the tool reads it.
    std::ofstream(script) << "press 10 10\nwiggle 3\n";
    const std::string module = kFixtures + "gallery_labels.json";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{module, "labelsGallery"}, 2, "usage"},
        {{module, "labelsGallery", "--out", dir.file("a.png"), "--size", "12xq"}, 2, "usage"},
        {{module, "labelsGallery", "--out", dir.file("a.png"), "--events", script}, 2, "line 2: unknown step"},
        {{module, "noSuchWidget", "--out", dir.file("a.png")}, 1, "no widget \"noSuchWidget\""},
        {{module, "--menu", "noSuchMenu", "--out", dir.file("a.png")}, 1, "no menu \"noSuchMenu\""},
        {{module, "labelsGallery", "--menu", "x", "--out", dir.file("a.png")}, 2, "usage"},
        {{module, "--menu", "x", "--at", "3", "--out", dir.file("a.png")}, 2, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{kGallery};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = runProcess(argv, 60000);
        EXPECT_EQ(r.exitStatus, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
