#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

TEST(SpineRun, SplashThenMainWindowThenCloseRequest) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    ProgramRun program;
    ASSERT_TRUE(program.start());
    // The splash comes first; the main window (wider) replaces it once start-up is done.
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_EQ(program.close(), 0);
    const std::string log = program.logText();
    const size_t a = log.find("Loading settings..."), b = log.find("Setting GUI language and font..."),
                 c = log.find("Initialising Matrix Logging ...");
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(c, std::string::npos) << log;
    // Every line carries the seconds since the start, never going back.
    std::istringstream lines(log);
    std::string line;
    double last = 0;
    int stamped = 0;
    while (std::getline(lines, line)) {
        double seconds = -1;
        char close = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[%lf%c", &seconds, &close), 2) << line;
        EXPECT_EQ(close, ']') << line;
        EXPECT_GE(seconds, last) << line;
        last = seconds;
        ++stamped;
    }
    EXPECT_GT(stamped, 3);
    EXPECT_GT(last, 0.0);
    EXPECT_FALSE(readFileOrEmpty(xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json").empty());
}

TEST(SpineRun, SecondCopyHandsItsDocumentOver) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    ProgramRun first;
    ASSERT_TRUE(first.start());
    // The receiver answers once the main window has replaced the splash.
    ASSERT_FALSE(first.waitForMainWindow(90000).empty()) << first.logText();
    // A native document handed over with a conversion name opens as itself (the name only concerns
    // 2D files).
    const std::string cube = xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);
    // A copy that opened its own window would still run when the time-out kills it.
    ProcessResult second = runProcess({ProgramRun::binary(), "-i", "cookiecutter", cube}, 30000);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // The first copy opens the document as a tab and records it among the recent files at once.
    const std::string settingsPath = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
    const std::string wanted = "\"recentFiles\":[\"" + cube + "\"]";
    std::string settings;
    ProgramRun::waitUntil(
        [&] {
            settings = readFileOrEmpty(settingsPath);
            return settings.find(wanted) != std::string::npos;
        },
        30000);
    EXPECT_NE(settings.find(wanted), std::string::npos) << settings;
    // An unchanged document closes without a question.
    EXPECT_EQ(first.close(), 0);
}
