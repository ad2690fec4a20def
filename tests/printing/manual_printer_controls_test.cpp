// The manual printer controls against the simulated printer service: what each control sends,
// when it sends nothing, the heater display, the read-out and the window's opening and closing.
#include <gtest/gtest.h>

#include <limits>

#include "ovu/widgets/text_label.h"
#include "printer_windows_fixture.h"

using namespace printing;

namespace {

class ManualControlsTest : public pwtest::PrinterWindowsTest {
protected:
    // The base SetUp comes first, because host_, to which the controls are attached, belongs to
    // the base fixture.
    void SetUp() override {
        PrinterWindowsTest::SetUp();
        w = std::make_shared<ManualPrinterControls>();
        w->attach(&host_);
    }
    void open(ovu::Screen* parent = nullptr) { w->open(kPrinter, parent); }
    // Gives "?" when the label was not found, so a comparison fails with a readable value instead
    // of crashing on null.
    std::string text() const { return w->temperatureText ? w->temperatureText->getText() : "?"; }
    std::shared_ptr<ManualPrinterControls> w;
};

TEST_F(ManualControlsTest, EveryElementIsFoundAndTheReadOutStartsAtZero) {
    // Only the heater, jog and filament elements held by shared pointer go through this loop; the
    // raw pointers below it are checked one by one.
    for (auto* p : {&w->heaterOnButton, &w->heaterOffButton, &w->temperatureBar, &w->heaterIndicator,
                    &w->homeButton, &w->jogLeftButton, &w->jogRightButton, &w->jogForwardButton, &w->jogBackButton,
                    &w->jogUpButton, &w->jogDownButton, &w->retractSlowButton, &w->extrudeSlowButton,
                    &w->retractFastButton, &w->extrudeFastButton, &w->backButton})
        EXPECT_TRUE(*p);
    ASSERT_NE(w->temperatureText, nullptr);
    ASSERT_NE(w->statusText, nullptr);
    ASSERT_NE(w->temperatureTrack, nullptr);
    ASSERT_NE(w->temperaturePanel, nullptr);
    EXPECT_EQ(text(), "0 °C  (32 °F)");
    EXPECT_FALSE(w->active);
    // Guards against the slow and fast rows resolving to the same element, which the checks for
    // presence above would not notice.
    EXPECT_NE(w->retractSlowButton, w->retractFastButton);
}

TEST_F(ManualControlsTest, JogAndFilamentButtonsSendRelativeMovesEndingInAbsolute) {
    connect();
    open();
    ASSERT_TRUE(w->active);
    // 200 degrees is above the 190 limit, without which the four filament buttons in the table
    // would send nothing.
    setPrinter(R"({"temperature": 200})");
    // Moves the mark past whatever connecting, opening and the temperature report sent, so that
    // the first click is measured alone.
    baseline_ = sent().size();
    // Pointers to members let one loop drive all the buttons. Slow and fast filament moves share
    // the distance of 10 and differ only in the feed rate, 170 against 1400. Home is a bare G28,
    // without the G91 and G90 around it and without a closing newline.
    const struct {
        std::shared_ptr<ovu::Widget> ManualPrinterControls::*button;
        const char* gcode;
    } cases[] = {
        {&ManualPrinterControls::jogLeftButton, "G91\nG1 X-10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::jogRightButton, "G91\nG1 X10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::jogForwardButton, "G91\nG1 Y10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::jogBackButton, "G91\nG1 Y-10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::jogUpButton, "G91\nG1 Z10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::jogDownButton, "G91\nG1 Z-10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::retractSlowButton, "G91\nG1 E-10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::extrudeSlowButton, "G91\nG1 E10.000000 F170.000000\nG90\n"},
        {&ManualPrinterControls::retractFastButton, "G91\nG1 E-10.000000 F1400.000000\nG90\n"},
        {&ManualPrinterControls::extrudeFastButton, "G91\nG1 E10.000000 F1400.000000\nG90\n"},
        {&ManualPrinterControls::homeButton, "G28"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gcode);
        // The object is dereferenced first because shared_ptr has no ->* operator.
        click((*w).*c.button);
        EXPECT_EQ(sentSince(), std::vector<std::string>{std::string("sendgcodebymultiline ") + c.gcode});
    }
    // A release after a press elsewhere is no click.
    ui_->pressed = w->jogLeftButton;
    // The press is recorded on the left jog button but the release goes to the right one. A click
    // needs both on the same widget, so neither button may send its move.
    ovu::TouchEvent e(ovu::code::Release);
    e.origin = w->jogRightButton.get();
    w->jogRightButton->dispatchEvent(&e, 1);
    ui_->pressed.reset();
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(ManualControlsTest, JogTextNamesOnlyMovingAxes) {
    // A move of zero on every axis still yields a G1 line, with the feed rate alone.
    EXPECT_EQ(ManualPrinterControls::jogText({0, 0, 0}, 170), "G91\nG1 F170.000000\nG90\n");
    EXPECT_EQ(ManualPrinterControls::jogText({1.5f, 0, -0.25f}, 3000), "G91\nG1 X1.500000 Z-0.250000 F3000.000000\nG90\n");
    // The last vector has a negative zero in x. It compares equal to 0, so the axis must be left
    // out rather than written as X-0.000000. Searching for single letters works because the rest
    // of the text, G91, G1, F and G90, contains none of X, Y, Z or E.
    for (const Vec3 d : {Vec3{10, 0, 0}, Vec3{0, -10, 0}, Vec3{0, 0, 10}, Vec3{-0.f, 0, 5}}) {
        const std::string t = ManualPrinterControls::jogText(d, 170);
        EXPECT_EQ(t.find('E'), std::string::npos) << t;
        EXPECT_EQ((t.find('X') != std::string::npos), d.x != 0) << t;
        EXPECT_EQ((t.find('Y') != std::string::npos), d.y != 0) << t;
        EXPECT_EQ((t.find('Z') != std::string::npos), d.z != 0) << t;
    }
}

// The limit is exclusive: 190.0 keeps the filament buttons disabled and 190.5 enables them. The
// enabled flags are read after refreshStatus(), which carries the newly reported temperature over
// to the buttons.
TEST_F(ManualControlsTest, FilamentNeedsANozzleAbove190) {
    connect();
    open();
    setPrinter(R"({"temperature": 190.0})");
    w->refreshStatus();
    EXPECT_FALSE(w->extrudeSlowButton->enabled);
    EXPECT_FALSE(w->retractFastButton->enabled);
    sentSince();  // the heater re-check of a fresh manager
    // The disabled state must also stop the command itself, so the clicks are made all the same
    // and nothing may go out.
    click(w->extrudeSlowButton);
    click(w->retractFastButton);
    EXPECT_TRUE(sentSince().empty());

    setPrinter(R"({"temperature": 190.5})");
    w->refreshStatus();
    for (auto* b : {&w->retractSlowButton, &w->extrudeSlowButton, &w->retractFastButton, &w->extrudeFastButton})
        EXPECT_TRUE((*b)->enabled);
    sentSince();  // the heater re-check of a fresh manager
    click(w->extrudeFastButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline G91\nG1 E10.000000 F1400.000000\nG90\n"});
}

TEST_F(ManualControlsTest, HeaterOnAndOffSwapTheButtons) {
    connect();
    open();
    click(w->heaterOnButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline M104 S210"});
    EXPECT_EQ(w->heaterOnButton->visibility, ovu::Collapsed);
    EXPECT_EQ(w->heaterOffButton->visibility, ovu::Visible);
    EXPECT_EQ(w->heaterIndicator->visibility, ovu::Visible);
    // The flag follows the last heater button used: clear after On, set after Off.
    // HeaterOffIsRepeatedWhenTheNozzleWarmsAgain shows the repeated off command that follows an
    // Off.
    EXPECT_FALSE(manager_->heaterOffRequested);

    refresh();
    click(w->heaterOffButton);
    auto s = sentSince();
    // Off sends two commands, and either may arrive first, so they are sorted before the
    // comparison.
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<std::string>{"kelmstop", "sendgcodebymultiline M104 S0"}));
    EXPECT_EQ(w->heaterOnButton->visibility, ovu::Visible);
    EXPECT_EQ(w->heaterOffButton->visibility, ovu::Collapsed);
    EXPECT_EQ(w->heaterIndicator->visibility, ovu::Hidden);
    EXPECT_TRUE(manager_->heaterOffRequested);
}

TEST_F(ManualControlsTest, DisconnectedPrinterGetsOnlyStopsAndKeepsTheDisplay) {
    connect();
    open();
    click(w->heaterOnButton);
    sentSince();
    // A report carrying lasterror is what takes linkState to 0; the printer stays known to the
    // manager, so getPrinter() still finds it.
    setPrinter(R"({"lasterror": "cable"})");
    ASSERT_EQ(manager_->getPrinter(kPrinter)->linkState, 0);
    baseline_ = sent().size();
    // Off without a connection still sends the stop but no M104 S0. As the heater was not told to
    // switch off, the Off button and the indicator must stay as they were.
    click(w->heaterOffButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmstop"});
    EXPECT_EQ(w->heaterOffButton->visibility, ovu::Visible);
    EXPECT_EQ(w->heaterIndicator->visibility, ovu::Visible);
    for (auto* b : {&w->heaterOnButton, &w->jogLeftButton, &w->homeButton, &w->extrudeFastButton}) click(*b);
    EXPECT_TRUE(sentSince().empty());
    w->refreshStatus();
    EXPECT_EQ(w->statusText->getText(), "Printer not connected");
    EXPECT_EQ(w->statusText->colour, ManualPrinterControls::kHotColour);
}

TEST_F(ManualControlsTest, CloseRequestTurnsTheHeaterOffEvenWhenNeverOn) {
    connect();
    open();
    ASSERT_TRUE(w->hasNativeWindow());
    ASSERT_TRUE(w->closeButton);
    click(w->closeButton);
    // The close button sends only the heater command, with no stop or clear; those belong to the
    // Back button.
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline M104 S0"});
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_FALSE(w->active);
    EXPECT_EQ(w->heaterIndicator->visibility, ovu::Hidden);
}

TEST_F(ManualControlsTest, BackStopsClearsClosesAndShowsOnlyWithAParent) {
    connect();
    open();
    EXPECT_EQ(w->backButton->visibility, ovu::Collapsed);
    // The window acts as a modal one: the window it was opened over is disabled while it is up,
    // here the owner's, and further down the wizard's.
    EXPECT_FALSE(static_cast<ovutest::FakeWindow*>(owner_->window())->enabled);
    // Closing this way must send nothing: an M104 S0 from here would turn up in the list compared
    // after the Back click.
    w->closeWindow();

    auto wizard = std::make_shared<OWindow>();
    wizard->createWindow();
    ui_->addWindowScreen(wizard);
    auto* wizardWindow = static_cast<ovutest::FakeWindow*>(wizard->window());
    open(wizard.get());
    EXPECT_EQ(w->backButton->visibility, ovu::Visible);
    EXPECT_EQ(w->getParent(), wizard.get());
    EXPECT_FALSE(wizardWindow->enabled);
    click(w->backButton);
    auto s = sentSince();
    std::sort(s.begin(), s.end());
    EXPECT_EQ(s, (std::vector<std::string>{"kelmclear", "kelmstop"}));
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_FALSE(w->active);
    // Closing must enable the parent again, or the wizard would be left unable to take input.
    EXPECT_TRUE(wizardWindow->enabled);
}

TEST_F(ManualControlsTest, AnUnconnectedOrUnknownPrinterLeavesTheWindowClosed) {
    w->open(kPrinter, nullptr);  // no printer reported yet
    EXPECT_FALSE(w->hasNativeWindow());
    EXPECT_FALSE(w->active);
    connect();
    // A connected service is not enough: the key has to name a printer the manager knows,
    // otherwise the window stays closed.
    w->open("Kelm-Gone", nullptr);
    EXPECT_FALSE(w->hasNativeWindow());
    w->refreshStatus();  // inactive: nothing changes
    EXPECT_EQ(text(), "0 °C  (32 °F)");
    EXPECT_EQ(w->statusText->getText(), "Printer not connected");
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(ManualControlsTest, ReadOutBarAndColoursFollowTheTemperature) {
    // The bar is the temperature over 250, held between 0 and 1: 125 gives 0.5, 300 gives 1 and -5
    // gives 0. Warm starts at 30 and hot at 55, judged on the unrounded value, so 29.9 reads "30"
    // yet stays cool. Halves round away from zero. Fahrenheit also comes from the unrounded value:
    // 0.5 °C is 32.9 and shows "33", where the rounded 1 °C would give 33.8 and show "34".
    const struct {
        float t;
        const char *c, *f;
        float fraction;
        uint32_t colour;
    } cases[] = {
        {0.f, "0", "32", 0.f, ManualPrinterControls::kCoolColour},
        {100.f, "100", "212", 0.4f, ManualPrinterControls::kHotColour},
        {-5.f, "-5", "23", 0.f, ManualPrinterControls::kCoolColour},
        {125.f, "125", "257", 0.5f, ManualPrinterControls::kHotColour},
        {250.f, "250", "482", 1.f, ManualPrinterControls::kHotColour},
        {300.f, "300", "572", 1.f, ManualPrinterControls::kHotColour},
        {29.9f, "30", "86", 29.9f / 250.f, ManualPrinterControls::kCoolColour},
        {30.f, "30", "86", 0.12f, ManualPrinterControls::kWarmColour},
        {54.9f, "55", "131", 54.9f / 250.f, ManualPrinterControls::kWarmColour},
        {55.f, "55", "131", 0.22f, ManualPrinterControls::kHotColour},
        {-0.5f, "-1", "31", 0.f, ManualPrinterControls::kCoolColour},
        {0.5f, "1", "33", 0.002f, ManualPrinterControls::kCoolColour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        auto r = ManualPrinterControls::readingFor(c.t);
        EXPECT_EQ(r.celsius, c.c);
        EXPECT_EQ(r.fahrenheit, c.f);
        EXPECT_FLOAT_EQ(r.barFraction, c.fraction);
        EXPECT_EQ(r.colour, c.colour);
    }
    // An unknown temperature reads "--", as the printer's card shows it, never as a cold reading.
    for (float unknown : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(unknown);
        auto r = ManualPrinterControls::readingFor(unknown);
        EXPECT_EQ(r.celsius, "--");
        EXPECT_EQ(r.fahrenheit, "--");
        // Infinity has to be caught before the clamp to 0..1, which would otherwise turn it into a
        // full bar.
        EXPECT_EQ(r.barFraction, 0.f);
    }
}

TEST_F(ManualControlsTest, RefreshShowsTheLiveReadingOnTheWidgets) {
    connect();
    open();
    const float track = w->temperatureTrack->widthValue;
    // With a track of zero width each expected bar width below would be zero too, and the
    // comparison would prove nothing.
    ASSERT_GT(track, 0.f);
    for (const auto& [json, shown, bar, colour] :
         std::vector<std::tuple<const char*, const char*, float, uint32_t>>{
             {R"({"temperature": 125})", "125 °C  (257 °F)", 0.5f, ManualPrinterControls::kHotColour},
             {R"({"temperature": 300})", "300 °C  (572 °F)", 1.f, ManualPrinterControls::kHotColour},
             {R"({"temperature": -5})", "-5 °C  (23 °F)", 0.f, ManualPrinterControls::kCoolColour}}) {
        setPrinter(json);
        w->refreshStatus();
        EXPECT_EQ(text(), shown);
        // The bar's width is a share of the track, so 125 °C fills half of it and 300 °C fills it
        // without running past its end.
        EXPECT_FLOAT_EQ(w->temperatureBar->widthValue, track * bar);
        EXPECT_EQ(w->temperatureBar->backgroundColour, colour);
        EXPECT_EQ(w->temperatureText->colour, colour);
        EXPECT_EQ(w->statusText->getText(), "Printer connected");
    }
}

TEST_F(ManualControlsTest, HeaterOffIsRepeatedWhenTheNozzleWarmsAgain) {
    connect();
    open();
    setPrinter(R"({"temperature": 100})");
    click(w->heaterOffButton);  // hidden in the layout, but a click still turns it off
    // Drops the commands of the Off click itself, so that only a repeated one can show up below.
    sentSince();
    setPrinter(R"({"temperature": 90})");
    w->refreshStatus();
    EXPECT_TRUE(sentSince().empty());
    // 95 is below the 100 at which Off was clicked but above the last reading of 90, so the rise
    // is measured from the latest reading, not from the click.
    setPrinter(R"({"temperature": 95})");
    w->refreshStatus();
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline M104 S0"});
    // The same reading again is no rise, so one warming brings one repeated command and not one
    // for each refresh.
    w->refreshStatus();
    EXPECT_TRUE(sentSince().empty());
}

}  // namespace
