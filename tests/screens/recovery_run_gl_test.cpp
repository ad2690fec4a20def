// The real program and what it keeps for a crash: the autosave of an idle program comes at its
// interval.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl_display.h"
#include "program_run.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

std::string localDataFolder(const TempXdg& xdg) { return xdg.dataHome() + "/Dravenholt/Korvanelle 3D"; }

// The autosaves written so far.
std::vector<std::string> autosaves(const TempXdg& xdg) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(localDataFolder(xdg) + "/autosaves", ec))
        out.push_back(f.path().string());
    return out;
}

// libfaketime, which makes a program's clocks run faster (installed with the faketime package).
std::string fasterClockLibrary() {
    std::error_code ec;
    for (const auto& d : std::filesystem::directory_iterator("/usr/lib", ec)) {
        const std::string lib = d.path().string() + "/faketime/libfaketimeMT.so.1";
        if (std::filesystem::exists(lib, ec)) return lib;
    }
    return std::string();
}

}  // namespace

TEST(ProgramRecovery, AnIdleProgramWithAChangedDesignAutosavesAtFiveMinutes) {
    KVQ_REQUIRE_DISPLAY();
    const std::string faster = fasterClockLibrary();
    ASSERT_FALSE(faster.empty()) << "libfaketime is missing (scripts/install-deps.sh installs faketime)";
    TempXdg xdg;
    ASSERT_TRUE(seedReturningUser(xdg));
    // The program's clocks run 20 times as fast as the test's: five of its minutes are 15 s here.
    constexpr int kSpeed = 20;
    ProgramRun program;
    ASSERT_TRUE(program.start({KVQ_SOURCE_DIR "/tests/screens/fixtures/cube20.stl"},
                              {{"LD_PRELOAD", faster}, {"FAKETIME", "+0 x" + std::to_string(kSpeed)}}));
    ASSERT_FALSE(program.waitForMainWindow(90000).empty()) << program.logText();
    EXPECT_TRUE(autosaves(xdg).empty()) << "an autosave before its interval";
    // Nothing touches it. Its timer started before the main window showed, so within 6.5 of its
    // minutes from here the imported (changed) design is autosaved. Before, an animation that
    // never ends kept the program "busy" and the first autosave came after about ten minutes.
    const bool saved = ProgramRun::waitUntil([&] { return !autosaves(xdg).empty(); }, 390 * 1000 / kSpeed);
    ASSERT_TRUE(saved) << program.logText();
    // The autosave is a native document.
    const std::vector<std::string> files = autosaves(xdg);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readFileOrEmpty(files[0]).substr(0, 4), "KVQ1");
    program.endProcesses();
}
