// The filament wizard under real X input (xdotool) against the simulated printer service: the
// unload, the loading steps and the load run through, clicked where the buttons are drawn, while
// the test moves the printer's simulated time and the wizard's clock. The service's request log
// then holds both scripts and a final "M104 S0".
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "run_process.h"
#include "printer_windows_gl_fixture.h"

using namespace printing;

namespace {

class FilamentWizardInput : public pwtest::PrinterWindowsOnScreen {
protected:
    void SetUp() override {
        PrinterWindowsOnScreen::SetUp();
        if (!ready_) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) {
            ready_ = false;
            GTEST_SKIP() << "no xdotool";
        }
        ui_->hooks().pumpEvents = [this] {
            SDL_Event e;
            while (SDL_PollEvent(&e)) ui_->handleSdlEvent(&e);
        };
        wizard_ = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(named("changeFilamentDialog"));
        ASSERT_TRUE(wizard_);
        wizard_->attach(&host_);
        windows_.push_back(wizard_);
        wizard_->open(kPrinter);
        ASSERT_TRUE(wizard_->hasNativeWindow());
        pumpFor(300);  // let the window map
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(wizard_->window()->nativeHandle()));
        ASSERT_EQ(xdo({"windowmove", "--sync", xid_, "40", "40"}), 0);
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui_->setFocusedWindow(wizard_->window()->id());
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    // Runs the toolkit's passes (input, timers, drawing) for a while of real time; the wizard's
    // clock moves only as its frame pacing sleeps.
    bool pumpUntil(const std::function<bool()>& done, int ms = 4000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            ui_->render(false);
            if (done()) return true;
        }
        return done();
    }
    void pumpFor(int ms) { pumpUntil([] { return false; }, ms); }
    // A click in the middle of a widget where it was drawn.
    void clickOn(const std::shared_ptr<ovu::Widget>& w) {
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isDrawn());
        const int x = static_cast<int>(w->drawnX + w->width / 2), y = static_cast<int>(w->drawnY + w->height / 2);
        ASSERT_EQ(xdo({"mousemove", "--window", xid_, std::to_string(x), std::to_string(y), "click", "1"}), 0);
        pumpFor(150);
    }
    // The printer's script runs to its end; the wizard's next poll sees it.
    void runPrinterAndPoll(const std::shared_ptr<ovu::Widget>& expectedPage) {
        settle();
        svc_.server->advance(900);
        refresh();
        clock_->advance(StatusPoll::kIntervalMs);
        ASSERT_TRUE(pumpUntil([&] { return wizard_->currentPage() == expectedPage; }));
    }

    std::shared_ptr<ChangeFilamentSlideShow> wizard_;
    std::string xid_;
};

TEST_F(FilamentWizardInput, UnloadThenLoadRunThrough) {
    if (!ready_) return;
    ASSERT_EQ(wizard_->currentPage(), wizard_->navigationPage);
    clickOn(wizard_->unloadFilamentButton);
    ASSERT_EQ(wizard_->currentPage(), wizard_->removeFilamentPage);
    clickOn(wizard_->unloadButton);
    ASSERT_EQ(wizard_->currentPage(), wizard_->removingFilamentPage);
    runPrinterAndPoll(wizard_->placeSpoolPage);
    for (const auto& page : {wizard_->threadFilamentPage, wizard_->insertTubePage, wizard_->loadFilamentPage}) {
        clickOn(wizard_->nextButton);
        ASSERT_EQ(wizard_->currentPage(), page);
    }
    clickOn(wizard_->loadButton);
    ASSERT_EQ(wizard_->currentPage(), wizard_->loadingFilamentPage);
    runPrinterAndPoll(wizard_->navigationPage);
    EXPECT_EQ(sentSince(), (std::vector<std::string>{"sendgcodebymultiline " + *readGcodeScript("UnloadFilament.gcode"),
                                                     "sendgcodebymultiline " + *readGcodeScript("LoadFilament.gcode"),
                                                     "sendgcodebymultiline M104 S0"}));
    EXPECT_EQ(wizard_->pollTimer(), 0u);
}

}  // namespace
