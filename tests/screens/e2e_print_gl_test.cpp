// The real program prints a cube: the committed 20 mm cube opened from its command line, the top
// tool bar's print button pressed (the print preview slices the bed with the real CuraEngine and
// shows its toolpath and estimates), Kelm-A1's print button pressed on the simulated service
// program the program launched: the service is asked to start a new job whose folder holds a
// non-empty G-code, and the printer then prints and finishes as the test moves the service's
// time, with the program polling it and raising the print toast at the end.
#include "kvq_build_paths.h"
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "e2e_program_fixture.h"
#include "formats/document/kvq_png.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_label.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/slicer_run.h"

using namespace printing;

namespace {

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

Region regionOf(const ovu::Widget* w) {
    return w ? Region{static_cast<int>(w->drawnX), static_cast<int>(w->drawnY), static_cast<int>(w->width),
                      static_cast<int>(w->height)}
             : Region{};
}

class ProgramPrintEndToEnd : public ProgramWithService {
protected:
    std::string picture(const Region& r) const { return ProgramRun::regionPicture(main_, r.x, r.y, r.w, r.h); }

    // How many pixels of a region have a colour the predicate accepts (red, green, blue).
    size_t pixelsWhere(const Region& r, const std::function<bool(int, int, int)>& accept) const {
        kvq::KvqImage image;
        if (!kvq::decodePng(picture(r), image) || image.bytesPerPixel < 3) return 0;
        size_t n = 0;
        for (size_t i = 0; i + 2 < image.pixels.size(); i += image.bytesPerPixel)
            n += accept(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]);
        return n;
    }
    // The toolpath's fill colours (yellow to yellow-green: red and green strong, blue weak). The
    // design view's model, the bed and the panels have none.
    size_t toolpathPixels(const Region& r) const {
        return pixelsWhere(r, [](int red, int green, int blue) {
            return red > 90 && green > 110 && blue < 70 && green - blue > 80;
        });
    }
    // The design view's teal model (red weak, green and blue alike).
    size_t modelPixels(const Region& r) const {
        return pixelsWhere(r, [](int red, int green, int blue) {
            return red < 70 && green > 80 && blue > 90 && std::abs(green - blue) < 40;
        });
    }
    // The toolpath preview as the print view shows it once a bed is sliced, the bed strip below it
    // holding the sliced bed's tile.
    void showSlicedPreview(DesignScreen& oracle) {
        ASSERT_NE(oracle.gcodePreviewWidget, nullptr);
        oracle.gcodePreviewWidget->visibility = ovu::Visible;
        auto* pages = dynamic_cast<ovu::Container*>(oracle.printBedLayoutPages);
        auto* beds = pages ? pages->findChildRaw<PrintBedLayoutPanel>("printBedLayoutPanel") : nullptr;
        ASSERT_NE(beds, nullptr);
        const int index = oracle.printerManager().createJob("{}");
        oracle.printerManager().jobs.at(static_cast<size_t>(index))->state = kJobSliced;
        beds->nextUpdateTick = 0;
        beds->update();
        drawOracle();
    }
    // The "kelmstart" requests the service logged, as (job identifier, folder).
    std::vector<std::pair<std::string, std::string>> starts() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& c : commands())
            if (c.rfind("kelmstart ", 0) == 0) {
                const size_t bar = c.find('|');
                out.push_back({c.substr(10, bar - 10), c.substr(bar + 1)});
            }
        return out;
    }
    // The printer's state as the service reports it to a status request.
    std::string serviceStatus() {
        QTRLink link(linkPort_, 500, 2000);
        const std::string reply = link.exchange(QTRLinkCommand{"kelmprops", "", "", ""}).reply;
        for (const char* s : {"printing", "finished", "ready", "paused"})
            if (reply.find(std::string("\"") + s + "\"") != std::string::npos) return s;
        return reply;
    }
    size_t pollsLogged() const {
        std::ifstream in(log_.file("service.log"));
        size_t n = 0;
        for (std::string l; std::getline(in, l);) n += l.find("\"kelmprops\"") != std::string::npos;
        return n;
    }
    // Waits until the program has asked the service for its printers' state n more times.
    void waitForPolls(size_t n) {
        const size_t from = pollsLogged();
        EXPECT_TRUE(ProgramRun::waitUntil([&] { return pollsLogged() >= from + n; })) << "the program stopped polling";
    }
    // Whether the widget's last logged status line matches the pattern.
    bool lastStatusLogged(const std::string& pattern) const {
        const std::string text = program_.logText();
        const std::string mark = "Printer Kelm-A1: ";
        const size_t at = text.rfind(mark);
        if (at == std::string::npos) return false;
        const size_t end = text.find('\n', at);
        return std::regex_match(text.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size()),
                                std::regex(pattern));
    }
    // Pixels drawn in the text's near-black (not the teal of the widget's frame).
    size_t darkPixels(const Region& r) const {
        return pixelsWhere(r, [](int red, int green, int blue) { return red + green + blue < 200; });
    }
    // Waits until a region shows the same picture twice, half a second apart (an animation ended).
    bool waitForStill(const Region& r, int ms = 10000) const {
        std::string last = picture(r);
        return ProgramRun::waitUntil(
            [&] {
                const std::string before = last;
                ProgramRun::waitUntil([] { return false; }, 500);
                last = picture(r);
                return !last.empty() && last == before;
            },
            ms);
    }
    // The groups of the last match of a pattern in the program's log, the whole match first
    // (empty when none).
    std::vector<std::string> lastMatch(const std::string& pattern) const {
        const std::string text = program_.logText();
        const std::regex re(pattern);
        std::vector<std::string> last;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
            last.clear();
            for (const auto& group : *it) last.push_back(group.str());
        }
        return last;
    }
    // "h:mm:ss" in seconds.
    static int seconds(const std::string& hms) {
        int h = 0, m = 0, s = 0;
        return std::sscanf(hms.c_str(), "%d:%d:%d", &h, &m, &s) == 3 ? h * 3600 + m * 60 + s : -1;
    }
    bool logged(const std::string& pattern) const {
        return std::regex_search(program_.logText(), std::regex(pattern));
    }
    bool waitForLog(const std::string& pattern, int ms = 20000) const {
        return ProgramRun::waitUntil([&] { return logged(pattern); }, ms);
    }
    // Waits (real time) until the condition holds, then checks it holds for two seconds on.
    static bool becomesAndStays(const std::function<bool()>& holds, int ms = 5000) {
        if (!ProgramRun::waitUntil(holds, ms)) return false;
        return !ProgramRun::waitUntil([&] { return !holds(); }, 2000);
    }
    // The program started on the cube: the print view sliced, Print pressed on Kelm-A1, and the
    // printer printing it.
    void printTheCubeOnA1(const Target& printMode, const Target& printOnA1) {
        startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {}, serviceArgs());
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not start";
        clickExpecting(main_, printMode);
        ASSERT_TRUE(waitForLog("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+[.][0-9]{2}m", 60000))
            << program_.logText();
        clickUntilHit(main_, printOnA1);
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return !starts().empty(); })) << "no kelmstart reached the service";
        ASSERT_TRUE(control("sim.advance", "30"));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return lastStatusLogged("Printing .+"); }, 10000)) << program_.logText();
    }
    // Waits (real time) until a region's picture is not `before` any more.
    bool waitForChange(const Region& r, const std::string& before, int ms = 5000) const {
        return ProgramRun::waitUntil([&] { return picture(r) != before; }, ms);
    }
};

}  // namespace

TEST_F(ProgramPrintEndToEnd, TheCubeIsSlicedPreviewedPrintedAndFinishedOnKelmA1) {
    // Where the program draws what the test presses and looks at, from the same layout here.
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* widget = showReadyKelmA1(oracle);
    ASSERT_NE(widget, nullptr);
    const std::string key = widget->printerName;
    const std::optional<PrinterRecord> a1 = oracle.printerManager().getPrinter(key);
    ASSERT_TRUE(a1.has_value());
    const Target printOnA1 = target(widget->printButton.get());
    // The status line up to the temperature (the remaining time is written after the status).
    ASSERT_NE(widget->printerStatusText, nullptr);
    ASSERT_NE(widget->printerTemperatureText, nullptr);
    Region status = regionOf(widget->printerStatusText);
    status.w = static_cast<int>(widget->printerTemperatureText->drawnX) - status.x;
    // The live controls as a printing widget shows them (pause and stop).
    PrinterRecord printing = *a1;
    printing.status = "printing";
    ASSERT_EQ(oracle.printerManager().addConnectedPrinter(printing), key);
    for (int i = 0; i < 3; ++i) widget->showStatus(nullptr, nullptr);
    drawOracle();
    Region liveControls = regionOf(widget->pausePrintButton.get());
    const Region stop = regionOf(widget->stopPrintButton.get());
    liveControls.w = stop.x + stop.w - liveControls.x;
    ASSERT_GT(liveControls.w, 0);
    // The view above the bed tiles, where the toolpath preview is drawn.
    const Region pages = regionOf(oracle.printBedLayoutPages);
    const Region view{pages.x, pages.y, pages.w, pages.h / 2};
    // The print toast, where it settles.
    auto* toast = oracle.notificationManager->showPrintNotification(key, nullptr);
    ASSERT_NE(toast, nullptr);
    for (int i = 0; i < 4; ++i) drawOracle();
    Region toastArea = regionOf(toast);
    toastArea.y -= static_cast<int>(toast->drawOffsetY);  // where it settles once it slid in
    // The toolpath preview's playback bar, as the print view shows it once a bed is sliced.
    showSlicedPreview(oracle);
    ASSERT_FALSE(HasFatalFailure());
    const Target play = target(findByName(oracle.gcodePreviewWidget, "playIcon"));
    const Target speed = target(findByName(oracle.gcodePreviewWidget, "playBackSpeedContainer"));
    const ovu::Widget* bar = findByName(oracle.gcodePreviewWidget, "progressBar");
    Target halfway = target(findByName(oracle.gcodePreviewWidget, "progressBarContainer"));
    ASSERT_NE(bar, nullptr);
    halfway.x = static_cast<int>(bar->drawnX + bar->width / 2);
    Target pause = play;  // the pause button takes the play button's place while playing
    pause.labels = {"pauseIcon"};
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(view.w, 0);
    ASSERT_GT(view.h, 0);
    ASSERT_GT(status.w, 0);
    ASSERT_GT(toastArea.w, 0);

    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {}, serviceArgs());
    // The program launched the service; the printer boots and is reported as ready.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not start";
    // The design view shows the cube (it is loaded), no toolpath.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return modelPixels(view) > 200; })) << "the cube is not shown";
    EXPECT_LT(toolpathPixels(view), 50u);

    // The top tool bar's print button: the print preview opens with the slicing bar, the real
    // slicer slices the bed, the preview shows its toolpath and the estimates fill in.
    clickExpecting(main_, printMode);
    ASSERT_TRUE(waitForLog("Opening slicing bar")) << "the print preview did not open\n" << program_.logText();
    ASSERT_TRUE(waitForLog("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+[.][0-9]{2}m", 60000))
        << "no sliced bed with its estimates was shown\n"
        << program_.logText();
    EXPECT_TRUE(logged("Closing slicing bar"));
    // The toolpath comes up over a few frames, nearest moves first: it is whole once it stays.
    size_t wholeToolpath = 0;
    EXPECT_TRUE(ProgramRun::waitUntil([&] {
        const size_t before = toolpathPixels(view);
        ProgramRun::waitUntil([] { return false; }, 300);
        wholeToolpath = toolpathPixels(view);
        return wholeToolpath > 2000 && wholeToolpath == before;
    })) << "the preview shows no toolpath (" << toolpathPixels(view) << " toolpath pixels)";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-sliced")));
    EXPECT_LT(darkPixels(liveControls), 5u) << "a ready printer shows live controls";

    // The preview's playback: play from the start at 25x, pause, then move to the middle of the
    // print; the time text follows, and the preview draws only the toolpath printed by then.
    clickExpecting(main_, play);
    ASSERT_TRUE(waitForLog("Toolpath playback playing at 0:00:00 / [0-9]+:[0-9]{2}:[0-9]{2}, 1x")) << program_.logText();
    for (int i = 0; i < 3; ++i) clickExpecting(main_, speed);  // 5x, 10x, 25x
    ProgramRun::waitUntil([] { return false; }, 1500);    // 1.5 s of playing
    clickExpecting(main_, pause);
    ASSERT_TRUE(waitForLog("Toolpath playback paused at")) << program_.logText();
    const std::vector<std::string> paused = lastMatch("Toolpath playback paused at ([0-9:]+) / ([0-9:]+), ([0-9]+)x");
    ASSERT_EQ(paused.size(), 4u) << program_.logText();
    EXPECT_EQ(paused[3], "25");
    const int total = seconds(paused[2]);
    ASSERT_GT(total, 60) << "the cube's print time";
    // One toolpath, one figure: the playback's total is the estimate beside the profile.
    const std::vector<std::string> estimate = lastMatch("Bed [0-9-]+ shown: ([0-9]+:[0-9]{2}:[0-9]{2}),");
    ASSERT_EQ(estimate.size(), 2u) << program_.logText();
    EXPECT_EQ(paused[2], estimate[1]) << "the playback's total differs from the estimate beside the profile";
    EXPECT_GE(seconds(paused[1]), 5) << "the playback did not advance";
    EXPECT_LT(seconds(paused[1]), total / 2);
    clickExpecting(main_, halfway);
    ASSERT_TRUE(waitForLog("Toolpath playback moved at")) << program_.logText();
    const std::vector<std::string> moved = lastMatch("Toolpath playback moved at ([0-9:]+) / ([0-9:]+), ");
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(seconds(moved[2]), total);
    EXPECT_NEAR(seconds(moved[1]), total / 2, total / 20) << moved[0];
    EXPECT_TRUE(ProgramRun::waitUntil([&] {
        const size_t now = toolpathPixels(view);
        return now > 200 && now < wholeToolpath * 9 / 10;
    })) << "half the print draws as much as the whole (" << toolpathPixels(view) << " of " << wholeToolpath << ")";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-playback")));

    // Kelm-A1's print button (enabled once the bed is sliced): the service is asked to start a
    // new job whose folder holds its non-empty G-code beside the bed's own.
    clickUntilHit(main_, printOnA1);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !starts().empty(); })) << "no kelmstart reached the service";
    const auto started = starts();
    ASSERT_EQ(started.size(), 1u);
    const auto& [job, folder] = started.front();
    EXPECT_FALSE(job.empty());
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(folder + "/" + job + ".stl.gcode", ec), 0u) << folder << " " << job;
    size_t others = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
        others += f.path().extension() == ".gcode" && f.path().filename().string().rfind(job, 0) != 0;
    EXPECT_GE(others, 1u) << "the started job has the bed's identifier";

    // The service prints; once the program has polled it the widget shows "printing" with the
    // remaining time, which counts down (the line is drawn anew each second), and the live
    // controls (pause and stop, from the third printing refresh on).
    ASSERT_TRUE(control("sim.advance", "30"));
    EXPECT_EQ(serviceStatus(), "printing");
    waitForPolls(2);
    ASSERT_TRUE(
        ProgramRun::waitUntil([&] { return lastStatusLogged("Printing .+ [0-9]+:[0-9]{2}:[0-9]{2} left"); }, 10000))
        << "the widget does not show the print with its remaining time\n"
        << program_.logText();
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return darkPixels(liveControls) > 20; }))
        << "no pause and stop buttons";
    for (int i = 0; i < 2; ++i) {
        const std::string before = picture(status);
        ASSERT_TRUE(control("sim.advance", "60"));
        EXPECT_TRUE(waitForChange(status, before)) << "the remaining time stands still";
    }
    EXPECT_TRUE(lastStatusLogged("Printing .+ left"));
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-printing")));

    // To the end: "finished" and the print toast over the view.
    const std::string beforeToast = picture(toastArea), printingLine = picture(status);
    ASSERT_TRUE(control("sim.advance", "100000"));
    EXPECT_EQ(serviceStatus(), "finished");
    EXPECT_TRUE(waitForLog("Printer Kelm-A1: Finished")) << program_.logText();
    EXPECT_TRUE(waitForLog("Print toast for Kelm-A1")) << program_.logText();
    EXPECT_TRUE(waitForChange(toastArea, beforeToast)) << "no toast was drawn";
    EXPECT_TRUE(waitForChange(status, printingLine)) << "the status line still shows the print";
    EXPECT_TRUE(waitForStill(toastArea)) << "the toast never came to rest";
    waitForPolls(2);
    const std::string log = program_.logText();
    size_t toasts = 0;
    for (size_t at = log.find("Print toast for Kelm-A1"); at != std::string::npos;
         at = log.find("Print toast for Kelm-A1", at + 1))
        ++toasts;
    EXPECT_EQ(toasts, 1u) << "one print, one toast\n" << log;
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-finished")));
    // The imported cube is an unsaved document: the close answers the program's question with No.
    EXPECT_EQ(program_.close(), 0) << "the program did not end through its close request";
}

// The service dies (SIGKILL) in the middle of a print: the program starts it again, the printer
// boots and comes back ready without the job, and the red toast of the failed print is drawn over
// the view within ten seconds, beside the printer's name.
TEST_F(ProgramPrintEndToEnd, AKilledServiceEndsThePrintWithItsRedToastOnScreen) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* widget = showReadyKelmA1(oracle);
    ASSERT_NE(widget, nullptr);
    const Target printOnA1 = target(widget->printButton.get());
    auto* toast = oracle.notificationManager->showPrintNotification(widget->printerName, nullptr);
    ASSERT_NE(toast, nullptr);
    for (int i = 0; i < 4; ++i) drawOracle();
    Region toastArea = regionOf(toast);
    toastArea.y -= static_cast<int>(toast->drawOffsetY);
    toastArea.h += 40;  // the failure's status line wraps below the title
    ASSERT_GT(toastArea.w, 0);
    // The failed print's status colour (0xFF1D1DFF): strong red, weak green and blue.
    auto redPixels = [&] {
        return pixelsWhere(toastArea, [](int red, int green, int blue) { return red > 180 && green < 90 && blue < 90; });
    };

    printTheCubeOnA1(printMode, printOnA1);
    ASSERT_FALSE(HasFatalFailure());
    // Replies asked for after the Start was taken name the print: it has begun.
    waitForPolls(3);
    EXPECT_LT(redPixels(), 5u) << "a red toast before anything failed";

    pid_t service = -1;
    for (pid_t p : program_.processes()) {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec);
        if (!ec && exe.filename() == "GQTR") service = p;
    }
    ASSERT_GT(service, 0) << "the program's service is not running";
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    // The program starts the service again; booting, its printer says nothing of the print, and
    // ready without it, the print is lost.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not come back";
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return redPixels() > 30; }, 10000))
        << "no red toast within 10 s of the service's death\n"
        << program_.logText();
    EXPECT_TRUE(waitForStill(toastArea)) << "the toast never came to rest";
    EXPECT_GT(redPixels(), 30u);
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-service-killed")));
    EXPECT_TRUE(logged("Print toast for Kelm-A1: Print failed")) << program_.logText();
    EXPECT_EQ(program_.close(), 0) << "the program did not end through its close request";
}

// A 60 mm sphere opened from the command line and sliced by the real slicer: the print view's
// first picture of the bed shows its whole toolpath (the start script's purge arc at the bed's
// edge with it), the top rows of the view and those above the playback controls left to the bed
// and the background.
// The print panel's Add printer button opens the preferences window on its printers, as
// Edit > Preferences opens it.
TEST_F(ProgramPrintEndToEnd, AddPrinterOpensThePreferences) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    ASSERT_NE(showReadyKelmA1(oracle), nullptr);
    const Target add = target(oracle.namedWidgets.at("printersPreferencesButton").get());
    startProgram({}, {}, serviceArgs());
    clickExpecting(main_, printMode);
    clickUntilHit(main_, add);
    const std::string win = program_.waitForWindow("^Preferences$");
    ASSERT_FALSE(win.empty()) << "Add printer opened no window\n" << program_.logText();
    EXPECT_TRUE(program_.screenshot(win, shotPath("add-printer-preferences")));
}

TEST_F(ProgramPrintEndToEnd, ATallModelsToolpathIsSeenWholeInThePrintView) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    ASSERT_NE(showReadyKelmA1(oracle), nullptr);  // the print view as the program lays it out
    // The toolpath preview where the print view shows it, above the bed tiles.
    showSlicedPreview(oracle);
    ASSERT_FALSE(HasFatalFailure());
    const Region preview = regionOf(oracle.gcodePreviewWidget);
    ASSERT_GT(preview.h, 100);
    const Region top{preview.x, preview.y, preview.w, 6};
    // The rows just above the playback controls, which lie over the view's foot.
    const ovu::Widget* controls = findByName(oracle.gcodePreviewWidget, "GCODEpreviewControls");
    ASSERT_NE(controls, nullptr);
    const Region foot{preview.x, static_cast<int>(controls->drawnY) - 6, preview.w, 6};
    ASSERT_GT(foot.y, preview.y + preview.h / 2);
    // Any colour of the toolpath (green to yellow here), not the bed's greys nor the teal bar.
    auto anyToolpath = [&](const Region& r) {
        return pixelsWhere(r, [](int red, int green, int blue) { return green >= red && green > blue + 60; });
    };

    // A UV sphere of radius 30 mm, 24 bands of 48 facets.
    std::vector<float> triangles;
    const double pi = 3.14159265358979;
    auto point = [&](int band, int k) {
        const double polar = pi * band / 24, around = 2 * pi * k / 48;
        return Vec3{static_cast<float>(30 * std::sin(polar) * std::cos(around)),
                    static_cast<float>(30 * std::sin(polar) * std::sin(around)), static_cast<float>(30 + 30 * std::cos(polar))};
    };
    auto facet = [&](Vec3 a, Vec3 b, Vec3 c) {
        const Vec3 n = Vec3::cross(b - a, c - a);
        for (const Vec3& v : {n, a, b, c}) triangles.insert(triangles.end(), {v.x, v.y, v.z});
    };
    for (int band = 0; band < 24; ++band)
        for (int k = 0; k < 48; ++k) {
            const Vec3 a = point(band, k), b = point(band + 1, k), c = point(band + 1, k + 1), d = point(band, k + 1);
            if (band > 0) facet(a, d, c);
            if (band < 23) facet(a, c, b);
        }
    const std::string sphere = log_.file("sphere.stl");
    ASSERT_TRUE(exportBinaryStlForSlicing(sphere, triangles, 0, 0));

    startProgram({sphere}, {}, serviceArgs());
    clickExpecting(main_, printMode);
    ASSERT_TRUE(waitForLog("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+[.][0-9]{2}m", 90000))
        << "no sliced bed was shown\n"
        << program_.logText();
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return toolpathPixels(preview) > 2000; }))
        << "the preview shows no toolpath (" << toolpathPixels(preview) << " toolpath pixels)";
    EXPECT_TRUE(waitForStill(preview)) << "the toolpath never came to rest";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-sphere")));
    EXPECT_GT(toolpathPixels(preview), 2000u);
    EXPECT_EQ(anyToolpath(top), 0u) << "the toolpath's top is cut off";
    EXPECT_EQ(anyToolpath(foot), 0u) << "the toolpath runs under the playback controls";
}

// A profile the job refuses, chosen while the print view is up: the slicing bar shows the general
// words and the refused setting on two lines with an OK (read from the program's pixels), the
// estimates and toolpath of the earlier slice go, and the next profile chosen slices the bed again.
TEST_F(ProgramPrintEndToEnd, ARefusedProfileShowsWhyWithOKAndAnotherProfileSlicesAgain) {
    // The same custom profile for the program and for the layout oracle: the first layer's height
    // below what the slicer takes.
    const std::string badName = "Bad first layer";
    {
        PrintProfilesManager shipped(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/none");
        PrintProfile* draft = shipped.profileByName("Draft (PLA)");
        ASSERT_NE(draft, nullptr);
        PrintProfile bad(*draft);
        ASSERT_TRUE(bad.setNumber({"resolution", "layer_height_0"}, -0.1));
        for (const std::string root : {xdg_->dataHome() + "/Dravenholt/Korvanelle 3D", xdg_->dataHome() + "/oracle-profiles"}) {
            std::filesystem::create_directories(root + "/customProfiles");
            writeFileOrDie(root + "/customProfiles/" + badName + ".json", bad.toJsonText());
        }
    }
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* a1Widget = showReadyKelmA1(oracle);
    ASSERT_NE(a1Widget, nullptr);
    const Region printOnA1 = regionOf(a1Widget->printButton.get());
    auto* panel = PrintPanelsManager::instance()->multiPrintPanel;
    ASSERT_NE(panel, nullptr);
    ovu::DropDown* profiles = panel->profileDropDown;
    ASSERT_NE(profiles, nullptr);
    const std::string shipped = panel->selectedProfileName();
    ASSERT_NE(shipped, badName);
    const Target dropDown = target(profiles);
    // The profile rows where the open drop-down draws them.
    profiles->buildPopup();
    ASSERT_NE(profiles->popupList, nullptr);
    ovu::UIManager::instance()->showPopup(profiles->popup);
    drawOracle();
    const Target badRow = target(profiles->popupList->getChild(badName).get());
    const Target shippedRow = target(profiles->popupList->getChild(shipped).get());
    ovu::UIManager::instance()->closePopup();
    // The bar as it shows the failure: the oracle's own job with the bad profile fails the same way.
    auto* pages = dynamic_cast<ovu::Container*>(oracle.printBedLayoutPages);
    auto* beds = pages ? pages->findChildRaw<PrintBedLayoutPanel>("printBedLayoutPanel") : nullptr;
    auto* bar = dynamic_cast<SlicingBarDialog*>(oracle.slicingBarDialog.get());
    ASSERT_NE(beds, nullptr);
    ASSERT_NE(bar, nullptr);
    PrinterManager& om = oracle.printerManager();
    const PrintProfile* badProfile = oracle.advancedPrintSettings->profilesManager->profileByName(badName);
    ASSERT_NE(badProfile, nullptr);
    const std::optional<PrinterRecord> a1 = om.getPrinter("Kelm-A1");
    ASSERT_TRUE(a1.has_value());
    om.createJob(oracle.advancedPrintSettings->profilesManager->settingsJsonForSlicing(*badProfile, *a1));
    bar->open();
    for (int i = 0; i < 8; ++i) om.advanceNextJob();
    beds->nextUpdateTick = 0;
    beds->update();  // the tile
    beds->nextUpdateTick = 0;
    beds->update();  // the failed slice, shown
    ASSERT_TRUE(bar->shown);
    drawOracle();
    ASSERT_NE(bar->okButton, nullptr);
    ASSERT_EQ(bar->okButton->visibility, ovu::Visible) << "the oracle's bar shows no OK";
    const Target ok = target(bar->okButton.get());
    const Region okArea = regionOf(bar->okButton.get());
    const Region message = regionOf(bar->displayText);
    const Region progress = regionOf(bar->progressBar);
    const ovu::Widget* frame = bar;
    EXPECT_LE(message.x + message.w, static_cast<int>(frame->drawnX + frame->width)) << "the message leaves the bar";
    bar->close();
    // The playback bar's time, where the print view shows it under a sliced bed's toolpath.
    showSlicedPreview(oracle);
    ASSERT_FALSE(HasFatalFailure());
    const Region time = regionOf(findByName(oracle.gcodePreviewWidget, "timeText"));
    ASSERT_GT(time.w, 0);
    ASSERT_GT(progress.w, 0);
    ASSERT_GT(printOnA1.w, 0);
    ASSERT_GT(okArea.w, 0);
    ASSERT_GT(message.h, 0);
    // The OK's fill (the light theme's accent, #1C7C8C) and the message's dark text, each line.
    auto accentPixels = [&](const Region& r) {
        return pixelsWhere(r, [](int red, int green, int blue) {
            return std::abs(red - 0x1C) < 24 && std::abs(green - 0x7C) < 24 && std::abs(blue - 0x8C) < 24;
        });
    };
    auto okPixels = [&] { return accentPixels(okArea); };
    const Region firstLine{message.x, message.y, message.w, message.h / 2};
    const Region secondLine{message.x, message.y + message.h / 2, message.w, message.h - message.h / 2};

    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {}, serviceArgs());
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not start";
    clickExpecting(main_, printMode);
    ASSERT_TRUE(waitForLog("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+[.][0-9]{2}m", 60000))
        << program_.logText();

    // The sliced bed: Print lit (the accent), the playback bar with the toolpath's time.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return accentPixels(printOnA1) > static_cast<size_t>(printOnA1.w * printOnA1.h / 3); }))
        << "Print is not lit for a sliced bed";
    const std::string slicedTime = picture(time);

    // The bad profile: the bar shows why, with an OK, and nothing of the earlier slice stays.
    clickExpecting(main_, dropDown);
    clickUntilHit(main_, badRow);
    const auto chosen = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return okPixels() > static_cast<size_t>(okArea.w * okArea.h / 3); }, 20000))
        << "no OK on the slicing bar\n"
        << program_.logText();
    const auto shownMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen).count();
    std::printf("the refused profile's message and OK were on screen %lld ms after the click\n",
                static_cast<long long>(shownMs));
    EXPECT_TRUE(logged("Slicing bar shows the failure of bed [0-9-]+: .*\n?Initial Layer Height \\(layer_height_0\\) is -0[.]1"))
        << program_.logText();
    EXPECT_GT(darkPixels(firstLine), 20u) << "no general words on the bar";
    EXPECT_GT(darkPixels(secondLine), 20u) << "the refused setting is not on a line of its own";
    EXPECT_TRUE(logged("Bed [0-9-]+ shown: , \n")) << "the earlier estimate stayed beside the refused profile\n"
                                                    << program_.logText();
    // The bar shows how far the slice got (nowhere), not a full bar beside the failure.
    EXPECT_LT(accentPixels(progress), static_cast<size_t>(progress.w * progress.h / 4)) << "the failed slice's bar is drawn full";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-refused-profile")));

    // OK closes the bar; the failed bed keeps no time of the earlier toolpath, and Print is dark.
    clickExpecting(main_, ok);
    ASSERT_TRUE(waitForLog("Closing slicing bar")) << program_.logText();
    // Each must come and stay: a frame drawn while the list or the preview is rebuilt is no answer.
    EXPECT_TRUE(becomesAndStays([&] { return accentPixels(printOnA1) < static_cast<size_t>(printOnA1.w * printOnA1.h / 10); }))
        << "Print stays lit for a bed whose slice failed";
    EXPECT_TRUE(becomesAndStays([&] { return picture(time) != slicedTime; }))
        << "the playback bar keeps the earlier toolpath's time";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-refused-profile-closed")));
    // The shipped profile chosen again slices the bed again.
    clickExpecting(main_, dropDown);
    clickUntilHit(main_, shippedRow);
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] {
            const std::string log = program_.logText();
            const std::regex sliced("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}, [0-9]+[.][0-9]{2}m");
            return std::distance(std::sregex_iterator(log.begin(), log.end(), sliced), std::sregex_iterator()) >= 2;
        },
        60000))
        << "the bed was not sliced again\n"
        << program_.logText();
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-resliced")));
}

// Cancel on the slicing bar stops the work: a sphere of many facets (slow to slice) opened from the
// command line, the print view opened, Cancel pressed while the slicer runs. The slicer process
// ends, no G-code of the bed stays in the program's data, and the bed is never shown sliced.
TEST_F(ProgramPrintEndToEnd, CancelOnTheSlicingBarStopsTheSlicerAndKeepsNoGcode) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    ASSERT_NE(showReadyKelmA1(oracle), nullptr);
    auto* bar = dynamic_cast<SlicingBarDialog*>(oracle.slicingBarDialog.get());
    ASSERT_NE(bar, nullptr);
    bar->open();
    bar->setDisplayText("slicingModel");
    drawOracle();
    ASSERT_NE(bar->cancelButton, nullptr);
    const Target cancel = target(bar->cancelButton.get());
    bar->close();

    // A UV sphere of radius 30 mm, 500 bands of 1000 facets.
    std::vector<float> triangles;
    const double pi = 3.14159265358979;
    const int bands = 500, around = 1000;
    auto point = [&](int band, int k) {
        const double polar = pi * band / bands, a = 2 * pi * k / around;
        return Vec3{static_cast<float>(30 * std::sin(polar) * std::cos(a)),
                    static_cast<float>(30 * std::sin(polar) * std::sin(a)), static_cast<float>(30 + 30 * std::cos(polar))};
    };
    auto facet = [&](Vec3 a, Vec3 b, Vec3 c) {
        const Vec3 n = Vec3::cross(b - a, c - a);
        for (const Vec3& v : {n, a, b, c}) triangles.insert(triangles.end(), {v.x, v.y, v.z});
    };
    for (int band = 0; band < bands; ++band)
        for (int k = 0; k < around; ++k) {
            const Vec3 a = point(band, k), b = point(band + 1, k), c = point(band + 1, k + 1), d = point(band, k + 1);
            if (band > 0) facet(a, d, c);
            if (band < bands - 1) facet(a, c, b);
        }
    const std::string sphere = log_.file("dense-sphere.stl");
    ASSERT_TRUE(exportBinaryStlForSlicing(sphere, triangles, 0, 0));

    startProgram({sphere}, {}, serviceArgs());
    clickExpecting(main_, printMode);
    // The slicer the program started, found among the run's processes.
    auto slicers = [&] {
        std::vector<pid_t> out;
        for (pid_t p : program_.processes()) {
            std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "CuraEngine") out.push_back(p);
        }
        return out;
    };
    std::vector<pid_t> running;
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !(running = slicers()).empty(); }, 120000))
        << "the slicer never started\n"
        << program_.logText();
    // The slicer can be running before the bar is drawn on a busy machine.
    clickUntilHit(main_, cancel);
    ASSERT_TRUE(waitForLog("Closing slicing bar")) << program_.logText();
    // The slicer ends (a live process, not a zombie: `processes` leaves ended ones out).
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return slicers().empty(); }, 30000))
        << "the slicer runs on after Cancel (pid " << running.front() << ")";
    auto gcodeFiles = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(xdg_->root(), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".gcode") out.push_back(it->path().string());
        return out;
    };
    // Whatever the slicer did, the bed keeps none of it, and stays unsliced.
    EXPECT_TRUE(becomesAndStays([&] { return gcodeFiles().empty(); }, 10000))
        << "a G-code stays after Cancel: " << (gcodeFiles().empty() ? "" : gcodeFiles().front());
    EXPECT_TRUE(waitForLog("Slicing of bed [0-9a-f-]+ cancelled")) << program_.logText();
    EXPECT_FALSE(logged("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}")) << "the cancelled bed was shown sliced\n"
                                                                        << program_.logText();
    EXPECT_TRUE(program_.screenshot(main_, shotPath("print-cancelled")));
}

// The program closed while Kelm-A1 prints: the service is told to quit when its prints are done
// and goes on reading the job's files, so the exit leaves that job's G-code and settings whole and
// empties the rest of the job folder (the bed's own slice).
TEST_F(ProgramPrintEndToEnd, ClosingWhileAPrinterPrintsKeepsThatJobsFilesOnly) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* widget = showReadyKelmA1(oracle);
    ASSERT_NE(widget, nullptr);
    printTheCubeOnA1(printMode, target(widget->printButton.get()));
    ASSERT_FALSE(HasFatalFailure());
    const auto [job, folder] = starts().front();
    auto contents = [&folder = folder] {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(folder, ec)) {
            std::ifstream in(f.path(), std::ios::binary);
            out[f.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return out;
    };
    const std::map<std::string, std::string> before = contents();
    std::map<std::string, std::string> held;
    for (const char* suffix : {".stl.gcode", ".stl.json"}) {
        const auto it = before.find(job + suffix);
        ASSERT_NE(it, before.end()) << job << suffix << " is not in " << folder;
        EXPECT_FALSE(it->second.empty()) << it->first;
        held.insert(*it);
    }
    ASSERT_GT(before.size(), held.size()) << "the bed's own slice is not in the job folder";

    EXPECT_EQ(program_.close(), 0) << "the program did not end through its close request";
    EXPECT_EQ(countCommand("quitwhendone"), 1u);
    EXPECT_EQ(contents(), held) << "the exit did not leave exactly the printing job's files";
}

// The print view's pointer controls by keys: Tab reaches the toolpath playback's play button, seek
// bar and speed and the printer card's arrow, each ringed. Return plays and pauses (the ring moving
// to the button shown in its place), Space steps the speed, Home, Right and End move the seek bar,
// Return on the arrow folds the card. Before, Tab passed them all by: the 3D views they lie on
// were one stop each.
TEST_F(ProgramPrintEndToEnd, ThePlaybackAndThePrinterCardAnswerTheKeys) {
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* card = showReadyKelmA1(oracle);
    ASSERT_NE(card, nullptr);
    showSlicedPreview(oracle);
    ASSERT_FALSE(HasFatalFailure());
    auto ring = [&](ovu::Widget* root, const char* name) {
        const ovu::Widget* w = findByName(root, name);
        EXPECT_TRUE(w && w->isShownOnScreen()) << name << " is not drawn";
        return ringPlace(w);
    };
    const RingPlace play = ring(oracle.gcodePreviewWidget, "playIcon");
    const RingPlace seek = ring(oracle.gcodePreviewWidget, "progressBarContainer");
    const RingPlace speed = ring(oracle.gcodePreviewWidget, "playBackSpeedContainer");
    // Of the header's two arrows (closed, open), the one shown.
    const ovu::Widget* shownArrow = nullptr;
    if (auto* header = dynamic_cast<ovu::Container*>(findByName(card, "header")))
        for (const auto& c : header->children())
            if (c->name == "arrow" && c->isShownOnScreen()) shownArrow = c.get();
    ASSERT_NE(shownArrow, nullptr);
    const RingPlace arrow = ringPlace(shownArrow);
    const ovu::Widget* body = findByName(card, "printerInfoBody");
    ASSERT_TRUE(body && body->isShownOnScreen());
    const Region cardBody = regionOf(body);
    ASSERT_FALSE(HasFailure());

    startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {}, serviceArgs());
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not start";
    clickExpecting(main_, printMode);
    ASSERT_TRUE(waitForLog("Bed [0-9-]+ shown: [0-9]+:[0-9]{2}:[0-9]{2}", 90000)) << "no sliced bed\n" << program_.logText();
    ASSERT_TRUE(keys(main_, {"Escape"}));  // the keys back to the window: Tab walks from its start

    auto reach = [&](const RingPlace& r, const char* what) {
        const bool ringed = tabUntilRinged(r);
        if (!ringed) program_.screenshot(main_, shotPath(std::string("print-keys-") + what));
        return ringed;
    };
    ASSERT_TRUE(reach(play, "play")) << "Tab never reached the play button";
    ASSERT_TRUE(keys(main_, {"Return"}));
    ASSERT_TRUE(waitForLog("Toolpath playback playing at")) << program_.logText();
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return ringShown(play); })) << "the pause button has no ring";
    ASSERT_TRUE(keys(main_, {"Return"}));
    ASSERT_TRUE(waitForLog("Toolpath playback paused at")) << "Return did not reach the pause button\n" << program_.logText();

    ASSERT_TRUE(reach(seek, "seek")) << "Tab never reached the seek bar";
    struct Move {
        const char* key;
        const char* at;  // the time the log gives, as a pattern
    };
    for (const Move& m : {Move{"Home", "0:00:00"}, Move{"Right", "0:00:(0[1-9]|[1-5][0-9])|0:0[1-9]:[0-9]{2}"},
                          Move{"End", "([0-9]+:[0-9]{2}:[0-9]{2}) / \\2"}}) {
        SCOPED_TRACE(m.key);
        const size_t before = program_.logText().size();
        ASSERT_TRUE(keys(main_, {m.key}));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return program_.logText().size() > before && logged("moved at"); }));
        EXPECT_TRUE(waitForLog(std::string("Toolpath playback moved at (") + m.at + ")")) << program_.logText().substr(before);
    }

    ASSERT_TRUE(reach(speed, "speed")) << "Tab never reached the speed";
    ASSERT_TRUE(keys(main_, {"space", "space"}));  // 5x, 10x
    ASSERT_TRUE(reach(play, "play-again")) << "Tab never came back to the play button";
    ASSERT_TRUE(keys(main_, {"Return"}));
    EXPECT_TRUE(waitForLog("Toolpath playback playing at [0-9:]+ / [0-9:]+, 10x")) << program_.logText();

    ASSERT_TRUE(reach(arrow, "card-arrow")) << "Tab never reached the printer card's arrow";
    const std::string open = picture(cardBody);
    ASSERT_TRUE(keys(main_, {"Return"}));
    EXPECT_TRUE(waitForChange(cardBody, open, 10000)) << "Return on the arrow left the card as it was";
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return ringShown(arrow); })) << "the arrow lost its ring";
}
