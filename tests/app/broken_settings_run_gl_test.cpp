// The real program started over a settings file it cannot use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_settings.h"
#include "gl_display.h"
#include "platform/clock.h"
#include "program_run.h"
#include "run_process.h"
#include "temp_xdg.h"

TEST(BrokenSettingsRun, DeeplyNestedSettingsAreSetAsideAndTheProgramStarts) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    // A returning user (no start-up questions) whose own settings file is nested 100,000 deep.
    const std::string common = xdg.stateHome() + "/com.dravenholt.kvq";
    const std::string local = xdg.dataHome() + "/Dravenholt/Korvanelle 3D";
    std::filesystem::create_directories(common);
    std::filesystem::create_directories(local);
    AppSettings seeded{path(common), path(xdg.dataHome())};
    seeded.pip = 1;
    seeded.lastVersionCheck = platform::clock().wallSeconds();
    ASSERT_TRUE(seeded.saveCommonSettings());
    for (const char* marker : {"/ViewEULA.txt", "/ViewStartupSlideShow.txt"}) std::ofstream(local + marker).flush();
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    writeFileOrDie(seeded.userSettingsPath, deep);

    ProgramRun program;
    ASSERT_TRUE(program.start());
    EXPECT_FALSE(program.waitForMainWindow().empty()) << program.logText();
    EXPECT_NE(program.logText().find("is broken"), std::string::npos) << program.logText();
    EXPECT_EQ(program.close(), 0);

    // The broken file is kept under a time-stamped name; the program wrote a good one in its place.
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(local))
        if (e.path().filename().string().rfind("settings.json.broken-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFileOrEmpty(aside[0]), deep);
    const ProcessResult check = runProcess(
        {testPython(), "-c", "import json,sys; assert isinstance(json.load(open(sys.argv[1])), dict)", seeded.userSettingsPath});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
}
