#pragma once
// The bed calibration wizard: a modal window that runs the calibration scripts on one printer,
// asks how the paper moved under the nozzle at three points, tells which way to turn each screw
// and tests single points again until all three are right. A 3000 ms status poll learns when a
// script run is over.
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"
#include "printing/printer_window_parts.h"

namespace ovu {
class PagesContainer;
class SelectionList;
class TextLabel;
}  // namespace ovu

namespace printing {

class GCodePreviewHost;
class PrinterManager;

class CalibrationSlideShow : public OWindow {
public:
    CalibrationSlideShow() = default;
    ~CalibrationSlideShow() override;

    // One adjusting page: its answer list, turn text, Allen-key hint and two buttons.
    struct AdjustPage {
        std::shared_ptr<ovu::Widget> page;
        ovu::SelectionList* answers = nullptr;
        ovu::TextLabel* turnText = nullptr;
        ovu::TextLabel* allenKeyText = nullptr;
        std::shared_ptr<ovu::Widget> testAgainButton, nextButton;
    };

    void attach(GCodePreviewHost* host);
    void showForPrinter(const std::string& name);
    // The design screen's opener: showForPrinter, then a modal window over the owner screen.
    void open(const std::string& name);

    // Handler bodies.
    void onStartCalibration(ovu::Event* e);
    void onTestAgain(ovu::Event* e) { onStartCalibration(e); }
    void onRetest();
    void onFrontLeftTestAgain() { testPoint(frontLeft, "CalibFrontLeft.gcode"); }
    void onFrontRightTestAgain() { testPoint(frontRight, "CalibFrontRight.gcode"); }
    void onBackTestAgain() { testPoint(back, "CalibBackPoint.gcode"); }
    void onTroubleshootNext(ovu::Event* e);
    void onFrontLeftNext(ovu::Event* e);
    void onFrontRightNext(ovu::Event* e);
    void onAnswer(ovu::SelectionList* list);
    void onFinish();
    void onCloseRequest();
    void onConnectNext(ovu::Event* e);
    void onTroubleshootBack(ovu::Event* e);
    void onTroubleshootFinish(ovu::Event* e);
    void onBackNext(ovu::Event* e);
    void onNoticeOk(ovu::Event* e);
    void pollPrinter();
    void showPage(const std::shared_ptr<ovu::Widget>& page);

    void updateFrontLeftPage() { applyAnswer(frontLeft, leftAnswers, true); }
    void updateFrontRightPage() { applyAnswer(frontRight, rightAnswers, true); }
    void updateBackPage() { applyAnswer(back, backAnswers, true); }

    StatusPoll poll;
    GCodePreviewHost* designScreen = nullptr;
    std::string printerName;
    std::shared_ptr<ovu::Widget> connectPage, connectNextButton;
    std::shared_ptr<ovu::Widget> startPage, startButton;
    std::shared_ptr<ovu::Widget> troubleshootPage, troubleshootButtons, troubleshootBackButton,
        troubleshootTestAgainButton, troubleshootNextButton, troubleshootFinishButton;
    ovu::SelectionList* leftAnswers = nullptr;
    ovu::SelectionList* rightAnswers = nullptr;
    ovu::SelectionList* backAnswers = nullptr;
    AdjustPage frontLeft, frontRight, back;
    std::shared_ptr<ovu::Widget> completePage, completeRetestButton, completeNextButton;
    std::shared_ptr<ovu::Widget> selectNotice, selectNoticeOk;
    std::shared_ptr<ovu::Widget> disconnectedNotice, disconnectedNoticeOk;
    ovu::PagesContainer* pages = nullptr;
    std::shared_ptr<ovu::Widget> returnPage;
    // The id of the running poll (0 when none).
    uint32_t pollTimer() const { return poll.id(); }

private:
    PrinterManager* manager() const;
    // The record when connected; otherwise shows the connect page (returning to the current
    // page) and gives nothing.
    std::optional<PrinterRecord> connectedOrAsk();
    void testPoint(AdjustPage& page, const char* script);
    void startPoll();
    void closeNotice();
    // Applies an answer to a page; the whole row when full, else only its two buttons.
    void applyAnswer(AdjustPage& page, ovu::SelectionList* answers, bool full);
    void layoutAgain();
    std::shared_ptr<ovu::Widget> currentPage() const;
    bool noticeShown_ = false;
};

}  // namespace printing
