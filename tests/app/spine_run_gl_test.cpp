#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/app_settings.h"
#include "gl_display.h"
#include "platform/clock.h"
#include "platform/child_process.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
// Visible windows named like the product, newest last.
std::vector<std::string> productWindows() {
    ProcessResult r = runProcess({"xdotool", "search", "--onlyvisible", "--name", "^Korvanelle 3D"}, 5000);
    std::vector<std::string> ids;
    size_t p = 0;
    while (p < r.out.size()) {
        size_t e = r.out.find('\n', p);
        if (e == std::string::npos) e = r.out.size();
        if (e > p) ids.push_back(r.out.substr(p, e - p));
        p = e + 1;
    }
    return ids;
}
}  // namespace

TEST(SpineRun, SplashThenMainWindowThenCloseRequest) {
    KVQ_REQUIRE_DISPLAY();
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    platform::SpawnOptions o;
    auto app = platform::ChildProcess::start({std::string(KVQ_BINARY_DIR) + "/Korvanelle3D", "-l"}, o);
    ASSERT_TRUE(app);
    // The splash appears first, then the main window replaces it.
    std::string wid;
    for (int i = 0; i < 300 && wid.empty(); ++i) {
        auto ids = productWindows();
        if (!ids.empty()) wid = ids.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(wid.empty()) << "no window appeared";
    const std::string logPath = xdg.stateHome() + "/com.dravenholt.kvq/log.txt";
    // The main window is up once start-up logged its last step and the splash time passed.
    for (int i = 0; i < 400; ++i) {
        if (readFileOrEmpty(logPath).find("Initialising Matrix Logging ...") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    auto ids = productWindows();
    ASSERT_FALSE(ids.empty());
    ProcessResult close = runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", ids.back()}, 5000);
    EXPECT_EQ(close.exitStatus, 0) << close.err;
    auto status = app->wait(15000);
    if (!status) app->terminate(500);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its close request";
    EXPECT_EQ(*status, 0);
    const std::string log = readFileOrEmpty(logPath);
    const size_t a = log.find("Loading settings..."), b = log.find("Setting GUI language and font..."),
                 c = log.find("Initialising Matrix Logging ...");
    ASSERT_NE(a, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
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
    const std::string exe = std::string(KVQ_BINARY_DIR) + "/Korvanelle3D";
    auto first = platform::ChildProcess::start({exe}, platform::SpawnOptions());
    ASSERT_TRUE(first);
    // The splash comes first; the receiver answers once the main window has replaced it.
    std::string splash;
    for (int i = 0; i < 1500 && splash.empty(); ++i) {
        auto ids = productWindows();
        if (!ids.empty()) splash = ids.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(splash.empty());
    bool mainUp = false;
    for (int i = 0; i < 1500 && !mainUp; ++i) {
        for (const auto& id : productWindows())
            if (id != splash) mainUp = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(mainUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A native document handed over with a conversion name opens as itself (the name only concerns
    // 2D files).
    const std::string cube = xdg.dataHome() + "/full.kvq";
    std::filesystem::copy_file(KVQ_SOURCE_DIR "/fuzz/kvq_reader/corpus/full.kvq", cube);
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult second = runProcess({exe, "-i", "cookiecutter", cube}, 10000);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The first copy opens the document as a tab and records it among the recent files at once.
    const std::string settingsPath = xdg.dataHome() + "/Dravenholt/Korvanelle 3D/settings.json";
    const std::string wanted = "\"recentFiles\":[\"" + cube + "\"]";
    std::string settings;
    for (int i = 0; i < 500; ++i) {
        settings = readFileOrEmpty(settingsPath);
        if (settings.find(wanted) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(settings.find(wanted), std::string::npos) << settings;
    // An unchanged document closes without a question.
    auto ids = productWindows();
    ASSERT_FALSE(ids.empty());
    runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", ids.back()}, 5000);
    auto status = first->wait(15000);
    if (!status) first->terminate(500);
    ASSERT_TRUE(status.has_value()) << "the first copy did not end after its close request";
}
