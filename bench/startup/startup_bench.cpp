// Wall time from exec to the first splash window and to the main window of Korvanelle 3D, as a
// returning user (no first-run questions), median and spread over several runs, beside a bare
// SDL and GLEW program (the floor).
#include "kvq_build_paths.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
using Clock = std::chrono::steady_clock;

void summary(const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("%-28s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, v[v.size() / 2], v.front(), v.back(),
                v.size());
}
}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!std::getenv("DISPLAY")) {
        std::printf("no display: nothing measured\n");
        return 0;
    }
    const int runs = quick ? 2 : 20;
    std::vector<double> splash, mainWindow, floor;
    for (int i = 0; i < runs; ++i) {
        TempXdg xdg;
        if (!seedReturningUser(xdg)) return 1;
        auto t0 = Clock::now();
        auto app = platform::ChildProcess::start({std::string(KVQ_BINARY_DIR) + "/Korvanelle3D"}, platform::SpawnOptions());
        if (!app) return 1;
        bool sawSplash = false;
        std::string lastIds;
        while (Clock::now() - t0 < std::chrono::seconds(30)) {
            ProcessResult r = runProcess({"xdotool", "search", "--onlyvisible", "--name", "^Korvanelle 3D"}, 2000);
            if (!sawSplash && !r.out.empty()) {
                splash.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                sawSplash = true;
                lastIds = r.out;
            } else if (sawSplash && !r.out.empty() && r.out != lastIds) {
                mainWindow.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                break;
            }
        }
        app->terminate(1000);
        auto f0 = Clock::now();
        ProcessResult f = runProcess({KVQ_FLOOR_EXE}, 10000);
        if (f.exitStatus == 0) floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
    }
    summary("exec to splash window", splash);
    summary("exec to main window", mainWindow);
    summary("floor: SDL+GLEW window+swap", floor);
    std::printf("(the main window follows the splash's 2,000 ms minimum; window checks poll with xdotool)\n");
    return 0;
}
