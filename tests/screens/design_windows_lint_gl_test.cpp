// The shipped layouts make every screen and window of the program without one error or warning:
// the main window with its panels, the print view, and each window and overlay it opens, drawn.
#include <algorithm>
#include <cctype>

#include "design_screen_fixture.h"
#include "log_capture.h"
#include "ovu/ui_manager.h"
#include "screens/about_dialog.h"
#include "screens/developer_window.h"
#include "screens/preferences_dialog.h"

namespace {

bool isWarning(const std::string& line) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("warning") != std::string::npos;
}

class DesignWindowsLint : public DesignScreenGl {};

TEST_F(DesignWindowsLint, EveryScreenAndWindowIsMadeWithoutAnErrorOrWarning) {
    ScriptedMessageBoxes boxes;  // a message box here fails the test instead of waiting
    LogCapture log;
    DesignScreen& screen = build();
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(screen_);
    ui.makeScreenCurrent(screen_.get());
    screen.inStartupSequence = false;
    auto draw = [&] {
        for (int i = 0; i < 2; ++i) {
            ui.processEvents();
            ui.render(true);
        }
    };
    draw();
    EXPECT_TRUE(screen.setupPrintPanels());
    screen.showPrintPreview();
    draw();
    screen.showPrintTooBigError();
    draw();
    ui.screenStack().pop();
    screen.showDesignView();
    screen.showNoBooleanError();
    draw();
    ui.screenStack().pop();
    screen.showTextEditDialog("Text");
    draw();
    ui.screenStack().pop();
    screen.aboutDialog->show(screen_.get());
    screen.developerWindow->createWindow();
    ui.addWindowScreen(screen.developerWindow);
    screen.developerWindow->showWindow();
    screen.preferencesDialog->createWindow();
    ui.addWindowScreen(screen.preferencesDialog);
    screen.preferencesDialog->openOnTab(true);
    screen.showAdvancedPrintSettings();
    screen.showEulaDialog(false);
    screen.showStartupSlideShow(false);
    screen.showUsageStatisticsPrompt();
    draw();
    EXPECT_GE(ui.windowScreens().size(), 7u) << "not every window was made";

    std::vector<std::string> bad;
    for (const std::string& l : log.errors())
        // The test program has no printer service beside it (the program has).
        if (l.rfind("Printer link service not found", 0) != 0) bad.push_back(l);
    for (const std::string& l : log.lines())
        if (isWarning(l)) bad.push_back(l);
    for (const std::string& l : bad) ADD_FAILURE() << l;
}

}  // namespace
