#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app_settings.h"
#include "gl_display.h"
#include "platform/clock.h"
#include "program_run.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
// A user who answered the start-up questions before (usage statistics, agreement, slide show,
// update check just done), so the program starts straight into its main window.
void seedReturningUser(const TempXdg& xdg) {
    const std::string common = xdg.stateHome() + "/com.dravenholt.kvq";
    std::filesystem::create_directories(common);
    AppSettings program{path(common), path(xdg.dataHome())};
    program.pip = 1;
    program.lastVersionCheck = platform::clock().wallSeconds();
    ASSERT_TRUE(program.saveCommonSettings());
    const std::string local = xdg.dataHome() + "/Dravenholt/Korvanelle 3D";
    std::filesystem::create_directories(local);
    for (const char* marker : {"/ViewEULA.txt", "/ViewStartupSlideShow.txt"}) std::ofstream(local + marker).flush();
}
}  // namespace

TEST(SpineRun, SplashThenMainWindowThenCloseRequest) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    seedReturningUser(xdg);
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
    EXPECT_FALSE(readFileOrEmpty(xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json").empty());
}

TEST(SpineRun, SecondCopyHandsItsDocumentOver) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    seedReturningUser(xdg);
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
