// The printer windows over a layout that lacks some of their elements: each missing element is
// logged at most once, its handler is not bound, and nothing the user or the poll does crashes.
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "ovu/widgets/pages.h"
#include "printer_windows_fixture.h"

using namespace printing;

namespace {

class MissingElementsTest : public pwtest::PrinterWindowsTest {
protected:
    static size_t mentions(const LogCapture& log, const std::string& name) {
        const auto lines = log.errors();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find('"' + name + '"') != std::string::npos;
        }));
    }
};

TEST_F(MissingElementsTest, ManualControlsWithoutTheirContent) {
    connect();
    host_.widgets.erase("manualControlsDialog");
    LogCapture log;
    auto w = std::make_shared<ManualPrinterControls>();
    w->attach(&host_);
    auto again = std::make_shared<ManualPrinterControls>();
    again->attach(&host_);
    EXPECT_LE(mentions(log, "manualControlsDialog"), 1u);
    EXPECT_FALSE(w->jogLeftButton);
    w->open(kPrinter, nullptr);
    EXPECT_TRUE(w->active);
    w->refreshStatus();
    w->jog({10, 0, 0}, 170);  // the builders still work without widgets
    w->onHeaterOn();
    w->onHeaterOff();
    w->onCloseRequest();
    // The move, heater on, the stop and heater off, and the close request's "M104 S0".
    EXPECT_EQ(sentSince().size(), 5u);
}

TEST_F(MissingElementsTest, CalibrationWithoutAListAPageAndItsButtons) {
    connect();
    for (const char* id : {"troubleshootCalibrationDialogLeftSelectionList", "adjustBackDialog",
                           "adjustBackDialogTestAgainButton", "pleaseSelectFromTheOptionsDialog"})
        host_.widgets.erase(id);
    LogCapture log;
    auto w = std::make_shared<CalibrationSlideShow>();
    w->attach(&host_);
    EXPECT_LE(mentions(log, "adjustBackDialog"), 1u);
    EXPECT_EQ(w->leftAnswers, nullptr);
    EXPECT_FALSE(w->back.page);
    w->open(kPrinter);
    click(w->startButton);
    click(w->troubleshootNextButton);  // no left list: counts as unanswered, but there is no notice to show
    EXPECT_EQ(w->pages->getCurrentPage(), w->troubleshootPage);
    w->onBackTestAgain();
    ovu::Event next(ovu::code::Release);
    w->onFrontRightNext(&next);  // to the back page, which is missing
    advancePoll();
    advancePoll();
    w->onFinish();
    EXPECT_EQ(w->pollTimer(), 0u);
}

TEST_F(MissingElementsTest, FilamentWizardWithoutItsPagesContainer) {
    connect();
    auto w = std::dynamic_pointer_cast<ChangeFilamentSlideShow>(named("changeFilamentDialog"));
    ASSERT_TRUE(w);
    host_.widgets.erase("changeFilamentPages");
    host_.widgets.erase("changeFilamentNextButton");
    w->attach(&host_);
    EXPECT_EQ(w->pages, nullptr);
    EXPECT_FALSE(w->nextButton);
    w->open(kPrinter);
    EXPECT_FALSE(w->currentPage());
    click(w->unloadFilamentButton);
    click(w->unloadButton);
    clickEvent(w->backButton);
    advancePoll();
    setPrinter(R"({"status": "ready"})");
    advancePoll();
    w->onCloseRequest();
    EXPECT_EQ(w->pollTimer(), 0u);
}

}  // namespace
