// From a scene to a finished print through the print panels under Xvfb: the committed 20 mm cube
// is sliced by the real CuraEngine, previewed with its estimates, printed on the simulated
// service program ("A1" on a free loopback port) and followed to the print toast. Screenshots of
// the three moments are saved beside the test and checked with pngcheck.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "print_panels_gl_fixture.h"
#include "printing/print_profiles.h"
#include "printing/slicer_run.h"
#include "run_process.h"
#include "slicing_fixture.h"

extern char** environ;

using namespace printing;

namespace {

class PrintEndToEnd : public pptest::PrintViewOnScreen {
protected:
    void beforeRuntime() override { startService(); }
    bool showOwner() const override { return xdotool_; }
    void TearDown() override {
        PrintViewOnScreen::TearDown();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    uint16_t servicePort() const override { return port_; }
    std::string slicerPath() const override { return slicerPathIn(KVQ_RESOURCE_DIR); }

    void startService() {
        port_ = printing_test::freePort();
        log_ = dir_.file("service.log");
        const std::string exe = KVQ_RESOURCE_DIR "/GQTR/GQTR";
        std::vector<std::string> args{exe, "--port", std::to_string(port_), "--control", "--printers", "A1", "--log", log_};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(printing_test::waitUntil([&] { return control("sim.advance", "0"); }));
    }
    // A test control request to the service program; true when it answered "ok".
    bool control(const std::string& command, const std::string& data, const std::string& printer = "") {
        QTRLink link(port_, 500, 2000);
        QTRLinkesponce r = link.exchange(QTRLinkCommand{command, "", data, printer});
        return r.error.empty() && r.reply.find("\"ok\"") != std::string::npos;
    }
    // Runs the main loop's share of work (job steps, bed update, panel timer) until cond holds.
    bool runUntil(const std::function<bool()>& cond, int boundMs = 60000) {
        return printing_test::waitUntil(
            [&] {
                manager_->advanceNextJob();
                clock_->advance(10);
                bed_->update();
                ui_->processEvents();
                return cond();
            },
            boundMs);
    }
    void poll() {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(printing_test::waitUntil([&] { return !manager_->linkQueue.holds(0) || manager_->pollSlotReady(); }));
            manager_->pollStatus();
        }
    }
    // Polls the service and updates the widgets until cond holds. One poll() may apply the answer
    // to a request the panel's own timer sent before the simulated time moved on.
    bool pollUntil(const std::function<bool()>& cond) {
        return printing_test::waitUntil([&] {
            if (!manager_->linkQueue.holds(0) || manager_->pollSlotReady()) manager_->pollStatus();
            list_->updateStatuses();
            return cond();
        });
    }
    void shoot(const std::string& name) {
        int w = 0, h = 0;
        draw(w, h);  // a first frame places what the bed update added
        const std::vector<uint8_t> px = draw(w, h);
        ASSERT_FALSE(px.empty());
        const std::string out = std::string(KVQ_RESOURCE_DIR) + "/print-end-to-end-" + name + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const ProcessResult r = runProcess({"pngcheck", "-q", out});
        EXPECT_EQ(r.exitStatus, 0) << out << ": " << r.out << r.err;
    }
    std::vector<std::string> startsLogged() {
        std::ifstream in(log_);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            if (d.HasParseError() || !d.IsObject() || !d.HasMember("command")) continue;
            if (std::string(d["command"].GetString()) != "kelmstart") continue;
            out.push_back(std::string(d["jobuuid"].GetString()) + "|" + d["data"].GetString());
        }
        return out;
    }

    // Real X input: SDL's events are pumped into the runtime; the window is moved and focused.
    void prepareInput() {
        ui_->hooks().pumpEvents = [this] {
            SDL_Event e;
            while (SDL_PollEvent(&e)) ui_->handleSdlEvent(&e);
        };
        int w = 0, h = 0;
        draw(w, h);
        pump(300);  // let the window map
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(host_.owner->window()->nativeHandle()));
        ASSERT_EQ(xdo({"windowmove", "--sync", xid_, "40", "40"}), 0);
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui_->setFocusedWindow(host_.owner->window()->id());
    }
    void pump(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) ui_->processEvents();
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    // xdotool clicks the middle of a widget where it was last drawn.
    void clickOn(const ovu::Widget* w) {
        ASSERT_NE(w, nullptr);
        const int x = static_cast<int>(w->drawnX + w->width / 2), y = static_cast<int>(w->drawnY + w->height / 2);
        ASSERT_EQ(xdo({"mousemove", "--window", xid_, std::to_string(x), std::to_string(y), "click", "1"}), 0);
        pump(200);
    }

    bool xdotool_ = runProcess({"xdotool", "version"}).exitStatus == 0;
    std::string xid_;
    pid_t pid_ = 0;
    uint16_t port_ = 0;
    std::string log_;
};

TEST_F(PrintEndToEnd, CubeSlicedPreviewedPrintedAndFinished) {
    if (!ready_) return;
    // The printer boots and is reported.
    ASSERT_TRUE(control("sim.advance", "3"));
    poll();
    poll();
    ASSERT_TRUE(manager_->hasPrinter("Kelm-A1"));
    ASSERT_EQ(manager_->getPrinter("Kelm-A1")->status, "ready");
    setupPanels();
    host_.leftMain->layoutKind = ovu::Vertical;
    preview_->attach(&host_);
    preview_->heightUnit = ovu::UnitFill;
    preview_->heightValue = 1.f;
    preview_->widthUnit = ovu::UnitPercent;
    preview_->widthValue = 1.f;
    preview_->visibility = ovu::Collapsed;
    host_.leftMain->addChild(preview_);
    pages_->widthUnit = ovu::UnitPercent;
    pages_->widthValue = 1.f;
    pages_->heightUnit = ovu::UnitContent;
    host_.leftMain->addChild(pages_);
    list_->selectPrinter("Kelm-A1", false);
    panel_->applySelectedPrinter();

    // The print preview: one job for the bed with the chosen profile and printer, the slicing bar.
    const PrinterRecord printer = *manager_->selectedPrinter();
    const PrintProfile* profile = host_.settings->profilesManager->profileByName(panel_->selectedProfileName());
    ASSERT_NE(profile, nullptr);
    const int index = manager_->createJob(host_.settings->profilesManager->settingsJsonForSlicing(*profile, printer));
    auto job = manager_->jobs[static_cast<size_t>(index)];
    job->triangles = printing_test::cubeOnBedTriangles();
    ASSERT_FALSE(job->triangles.empty());
    job->offsetX = printer.originX, job->offsetY = printer.originY;
    job->profileName = panel_->selectedProfileName();
    showBeds();
    host_.bar->open();
    ASSERT_TRUE(runUntil([&] { return bed_->hasSelectedBed() && !host_.bar->shown; }));
    ASSERT_EQ(job->state.load(), kJobSliced);
    ASSERT_TRUE(preview_->model);
    EXPECT_GT(preview_->model->lineCount, 100u);
    EXPECT_EQ(preview_->visibility, ovu::Visible);
    EXPECT_NE(panel_->requiredPrintTimeText->getText(), ui_->translations().translate("estimateNone"));
    EXPECT_NE(panel_->filamentRequiredText->getText().find('m'), std::string::npos);
    shoot("sliced");

    // Print on Kelm-A1: the service gets a copy of the bed with its G-code.
    panel_->periodicUpdate(true);
    PrinterWidget* a1 = widget("Kelm-A1");
    ASSERT_NE(a1, nullptr);
    a1->showStatus(bed_.get(), nullptr);
    ASSERT_TRUE(a1->printButton->isEnabled());
    if (xdotool_) {
        prepareInput();
        int w = 0, h = 0;
        draw(w, h);  // places the print button where the click lands
        clickOn(a1->printButton.get());
    } else {
        clickPart(a1, a1->printButton);
    }
    settle();
    const auto starts = startsLogged();
    ASSERT_EQ(starts.size(), 1u);
    const std::string uuid = starts[0].substr(0, starts[0].find('|'));
    const std::string folder = starts[0].substr(starts[0].find('|') + 1);
    EXPECT_NE(uuid, job->uuid);
    EXPECT_EQ(a1->startedJobUuid, uuid);
    EXPECT_GT(std::filesystem::file_size(folder + "/" + uuid + ".stl.gcode"), 0u);

    // Printing: the remaining time falls while time passes on both sides.
    ASSERT_TRUE(control("sim.advance", "5"));
    // The manager says "printing" as it sends the job; the toast at the end needs the service's own
    // report of this job.
    EXPECT_TRUE(pollUntil([&] {
        return a1->record.status == "printing" && a1->record.jobUuid == uuid && !a1->remainingTime().empty();
    })) << a1->record.status << " " << a1->record.jobUuid;
    list_->updateStatuses();  // the live controls come in with the updates after the state
    list_->updateStatuses();
    const std::string first = a1->remainingTime();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(a1->printerInfoLiveControls->visibility, ovu::Visible);
    EXPECT_EQ(a1->pausePrintButton->visibility, ovu::Overlapping);
    clock_->advance(60 * 1000);
    ASSERT_TRUE(control("sim.advance", "60"));
    EXPECT_TRUE(pollUntil([&] { return a1->remainingTime() < first; })) << a1->remainingTime() << " after " << first;
    EXPECT_NE(a1->printerStatusText->getText().find(a1->remainingTime()), std::string::npos);
    shoot("printing");

    // Finished: the widget says so and the print toast appears.
    ASSERT_TRUE(control("sim.advance", "100000"));
    EXPECT_TRUE(pollUntil([&] { return a1->record.status == "finished"; })) << a1->record.status;
    EXPECT_EQ(a1->printerStatusText->textKey(), "finished");
    EXPECT_TRUE(a1->toastActive);
    ASSERT_NE(settledToast(), nullptr);
    shoot("finished");
}

}  // namespace
