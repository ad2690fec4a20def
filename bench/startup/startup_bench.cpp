// Wall time from exec of Korvanelle 3D, as a returning user (no first-run questions), to its splash
// window, to its main window's map and to the main window's first picture, median and spread over
// several runs, beside a bare SDL and GLEW program (the floor). The windows are watched over Xlib:
// the display reports each top-level map at once, so nothing polls the window list.
//
// A returning user also has the GL driver's shader cache of earlier runs: the first run starts with
// an empty one and is reported on its own; later runs get a copy of the cache the first run left.
#include "kvq_build_paths.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "returning_user.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kSplashMinimumMs = 2000;
constexpr const char* kTitle = "Korvanelle 3D";
constexpr const char* kShaderCache = "mesa_shader_cache";

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void summary(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-40s not reached\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-40s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs)\n", what, v[v.size() / 2], v.front(),
                v.back(), v.size());
}

bool isProductWindow(Display* d, Window w) {
    char* name = nullptr;
    if (!XFetchName(d, w, &name) || !name) return false;
    const bool ours = std::strncmp(name, kTitle, std::strlen(kTitle)) == 0;
    XFree(name);
    return ours;
}

// One row across the middle of the window: the first picture changes it from what the map showed.
std::vector<unsigned long> middleRow(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return {};
    XImage* img = XGetImage(d, w, 0, a.height / 2, static_cast<unsigned>(a.width), 1, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<unsigned long> row(static_cast<size_t>(a.width));
    for (int x = 0; x < a.width; ++x) row[static_cast<size_t>(x)] = XGetPixel(img, x, 0);
    XDestroyImage(img);
    return row;
}

constexpr double kUnchangedAfterMapMs = 3000;

struct Run {
    std::optional<double> splash, mainMap, mainPicture;
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is looked at

Run measureOnce(Display* d) {
    Run run;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);  // maps of earlier runs are not this run's
    const auto t0 = Clock::now();
    auto app = platform::ChildProcess::start({std::string(KVQ_BINARY_DIR) + "/Korvanelle3D"}, platform::SpawnOptions());
    if (!app) return run;
    Window splash = 0, main = 0;
    std::vector<unsigned long> atMap;
    while (msSince(t0) < 30000 && !run.mainPicture) {
        if (XPending(d) == 0) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            ::poll(&p, 1, main ? 5 : 50);
        }
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify || !isProductWindow(d, e.xmap.window)) continue;
            if (!splash) {
                splash = e.xmap.window;
                run.splash = msSince(t0);
            } else if (!main && e.xmap.window != splash) {
                main = e.xmap.window;
                run.mainMap = msSince(t0);
                atMap = middleRow(d, main);
            }
        }
        if (main && !atMap.empty()) {
            const std::vector<unsigned long> now = middleRow(d, main);
            if (!now.empty() && now != atMap) run.mainPicture = msSince(t0);
            // The window is drawn before it is shown: on a busy machine its first picture can be
            // there before this process reads the row at the map. A row that stays as it was
            // mapped was that picture.
            else if (msSince(t0) - *run.mainMap > kUnchangedAfterMapMs) run.mainPicture = run.mainMap;
        }
    }
    XSelectInput(d, DefaultRootWindow(d), NoEventMask);
    app->terminate(2000);
    return run;
}

void copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!std::getenv("DISPLAY")) {
        std::printf("no display: nothing measured\n");
        return 0;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::printf("cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(&ignoreXErrors);
    const int runs = quick ? 2 : 12;
    TempDir cacheCopy;  // the shader cache the first run leaves, as a returning user has it
    Run cold;
    std::vector<double> splash, mainMap, mainPicture, afterSplash, floor;
    for (int i = 0; i < runs; ++i) {
        TempXdg xdg;
        if (!seedReturningUser(xdg)) return 1;
        if (i > 0) copyTree(cacheCopy.path(), fs::path(xdg.cacheHome()) / kShaderCache);
        const Run r = measureOnce(d);
        if (i == 0) {
            cold = r;
            copyTree(fs::path(xdg.cacheHome()) / kShaderCache, cacheCopy.path());
        } else {
            if (r.splash) splash.push_back(*r.splash);
            if (r.mainMap) mainMap.push_back(*r.mainMap);
            if (r.mainPicture) mainPicture.push_back(*r.mainPicture);
            if (r.splash && r.mainPicture) afterSplash.push_back(*r.mainPicture - *r.splash - kSplashMinimumMs);
        }
        const auto f0 = Clock::now();
        ProcessResult f = runProcess({KVQ_FLOOR_EXE}, 10000);
        if (f.exitStatus == 0) floor.push_back(msSince(f0));
    }
    XCloseDisplay(d);
    auto one = [](const char* what, const std::optional<double>& v) {
        if (v)
            std::printf("%-40s %7.1f ms\n", what, *v);
        else
            std::printf("%-40s not reached\n", what);
    };
    std::printf("first run, empty GL shader cache:\n");
    one("  exec to splash window", cold.splash);
    one("  exec to main window's first picture", cold.mainPicture);
    std::printf("returning user:\n");
    summary("  exec to splash window", splash);
    summary("  exec to main window mapped", mainMap);
    summary("  exec to main window's first picture", mainPicture);
    summary("  first picture beyond splash + 2,000 ms", afterSplash);
    summary("floor: SDL+GLEW window+swap (exec to exit)", floor);
    std::printf("(the main window follows the splash's 2,000 ms minimum; goal: at most 300 ms beyond it)\n");
    // The main figure must be there: a run that never reached the main window is a failure.
    return mainPicture.empty() || !cold.mainPicture ? 1 : 0;
}
