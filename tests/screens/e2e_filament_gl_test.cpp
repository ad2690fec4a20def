// The real program and the simulated printer service program (printer "A1", launched by the
// program on this test's port): the filament wizard is opened through the design screen from
// Kelm-A1's printer widget and driven with xdotool while the test moves the service's simulated
// time; the unload, the loading steps and the load run through, and the service's log holds the
// two scripts and a final "M104 S0".
#include "e2e_program_fixture.h"
#include "printing/change_filament_slide_show.h"
#include "printing/printer_window_parts.h"

using namespace printing;

namespace {

class ProgramFilamentEndToEnd : public ProgramWithService {};

}  // namespace

TEST_F(ProgramFilamentEndToEnd, UnloadAndLoadRunThroughFromThePrinterWidget) {
    // Where the top bar's Print switch is, where the print view shows Kelm-A1's filament button,
    // and the wizard's buttons on its pages.
    DesignScreen& oracle = buildOracle();
    const Target printMode = printModeSwitch(oracle);
    PrinterWidget* widget = showReadyKelmA1(oracle);
    ASSERT_NE(widget, nullptr);
    const std::string key = "Kelm-A1";
    const Target filament = target(widget->changeFilamentButton.get());

    auto wizard = oracle.changeFilamentSlideShow;
    ASSERT_TRUE(wizard);
    wizard->open(key);
    ASSERT_TRUE(wizard->hasNativeWindow());
    oracleWindows_.push_back(wizard);
    auto at = [&](const std::shared_ptr<ovu::Widget>& page, const std::shared_ptr<ovu::Widget>& button) {
        wizard->showPage(page);
        wizard->updateButtons();
        drawOracle();
        return target(button.get());
    };
    const Target removeFilament = at(wizard->navigationPage, wizard->unloadFilamentButton);
    const Target unload = at(wizard->removeFilamentPage, wizard->unloadButton);
    // The window takes each page's height, so Next sits lower or higher from page to page.
    std::vector<Target> next;
    for (const auto& page : {wizard->placeSpoolPage, wizard->threadFilamentPage, wizard->insertTubePage})
        next.push_back(at(page, wizard->nextButton));
    const Target load = at(wizard->loadFilamentPage, wizard->loadButton);
    ASSERT_FALSE(HasFailure());
    const std::string unloadScript = *readGcodeScript("UnloadFilament.gcode");
    const std::string loadScript = *readGcodeScript("LoadFilament.gcode");

    startProgram({}, {}, serviceArgs());
    // The program launched the service; the printer boots and is reported as ready.
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "3"); })) << "the service did not start";
    // The print view through the top bar's switch: the click log confirms the click (a key walk
    // through the File menu is not confirmed by anything).
    clickUntilHit(main_, printMode);
    clickUntilHit(main_, filament);
    const std::string win = program_.waitForWindow("^Change filament$");
    ASSERT_FALSE(win.empty()) << "the filament button opened no wizard";

    clickUntilHit(win, removeFilament);  // the wizard has just appeared
    clickExpecting(win, unload);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return countCommand("sendgcodebymultiline " + unloadScript) == 1; }))
        << "the unload script did not reach the service";
    ASSERT_TRUE(control("sim.advance", "900"));  // the script runs to its end
    for (const Target& t : next) clickUntilHit(win, t);  // place spool, thread, insert the tube
    clickExpecting(win, load);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return countCommand("sendgcodebymultiline " + loadScript) == 1; }))
        << "the load script did not reach the service";
    ASSERT_TRUE(control("sim.advance", "900"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return countCommand("sendgcodebymultiline M104 S0") == 1; }, 20000))
        << "no M104 S0 after the load";
    EXPECT_TRUE(program_.screenshot(win, shotPath("filament-done")));

    std::vector<std::string> gcode;
    for (const auto& c : commands())
        if (c.rfind("sendgcodebymultiline ", 0) == 0) gcode.push_back(c);
    EXPECT_EQ(gcode, (std::vector<std::string>{"sendgcodebymultiline " + unloadScript,
                                               "sendgcodebymultiline " + loadScript, "sendgcodebymultiline M104 S0"}));
}
