// The real program asked on its command line for a cookie cutter of a drawing too small to make
// one: it tells the user so in a message box, with the drawing's size and the size it needs, and
// goes on to its main window.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "temp_xdg.h"

TEST(ArtworkImportRun, ADrawingThatMakesNothingIsToldWithTheSizeItNeeds) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    // Two bars 14 px long and 0.3 px thin, as a symbolic icon draws them at its own size: too
    // thin for the cutter's walls.
    const std::string svg = xdg.dataHome() + "/bars.svg";
    writeFileOrDie(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                        "<rect x=\"1\" y=\"2\" width=\"14\" height=\"0.3\"/>"
                        "<rect x=\"1\" y=\"8\" width=\"14\" height=\"0.3\"/></svg>");
    ProgramRun program;
    ASSERT_TRUE(program.start({"-i", "cookiecutter", svg}, {{"KVQ_NATIVE_MESSAGE_BOX", "0"}}));
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] { return program.logText().find("Message box shown") != std::string::npos; }, 90000))
        << program.logText();
    const std::string log = program.logText();
    EXPECT_NE(log.find("Nothing was made: the drawing is 14 mm across, too small for this kind of object. "
                       "Scale it to at least"),
              std::string::npos)
        << log;
    const std::string box = program.waitForWindow(".", 15000);
    ASSERT_FALSE(box.empty()) << log;
    if (const char* shots = std::getenv("KVQ_SHOTS_DIR")) program.screenshot(box, std::string(shots) + "/too-small.png");
    ASSERT_TRUE(program.key(box, "Return"));
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);
}
