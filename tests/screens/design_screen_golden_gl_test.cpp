// Pictures of the main window and its dialogs against the golden images.
#include <fstream>
#include <sstream>

#include "gl_display.h"
#include "golden_image.h"
#include "run_process.h"
#include "temp_xdg.h"

TEST(DesignScreenGoldens, PicturesMatch) {
    KVQ_REQUIRE_DISPLAY();
    std::ifstream cases(KVQ_SOURCE_DIR "/tests/screens/golden_cases.txt");
    ASSERT_TRUE(cases);
    TempDir dir;
    int checked = 0;
    for (std::string line; std::getline(cases, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string state, theme, lang, golden;
        ASSERT_TRUE(words >> state >> theme >> lang >> golden) << line;
        const std::string out = dir.file(golden);
        const ProcessResult run = runProcess(
            {KVQ_DESIGN_SHOTS, "--state", state, "--theme", theme, "--lang", lang, "--out", out}, 60000);
        ASSERT_EQ(run.exitStatus, 0) << golden << ": " << run.err;
        EXPECT_EQ(runProcess({"pngcheck", "-q", out}).exitStatus, 0) << golden;
        const GoldenResult g = compareWithGolden(out, "screens/" + golden);
        EXPECT_TRUE(g.ok) << g.message;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
