// The bed calibration wizard against the simulated printer service: opening, the script buttons,
// the poll on the manual clock, the answers on both lists, the notices and closing.
#include <gtest/gtest.h>

#include <algorithm>

#include "ovu/widgets/form_item.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "printer_windows_fixture.h"
#include "printing/calibration_slide_show.h"

using namespace printing;

namespace {

// Drives the calibration wizard through its buttons and answer lists and checks the page it lands
// on, the buttons it shows and the commands it sends. Time moves by hand: the service's clock runs
// a script to its end, refresh brings the new status to the manager, and a poll tick lets the
// wizard act on it, so the tests keep to that order. sentSince returns the commands since its
// previous call, which is why a bare call discards what the setup sent.
class CalibrationTest : public pwtest::PrinterWindowsTest {
protected:
    void SetUp() override {
        PrinterWindowsTest::SetUp();
        w = std::make_shared<CalibrationSlideShow>();
        w->attach(&host_);
    }
    // Null until attach has found the pages, so a failed attach shows up as a mismatch and not as
    // a crash.
    std::shared_ptr<ovu::Widget> page() const { return w->pages ? w->pages->getCurrentPage() : nullptr; }
    // A user's pick of a row.
    static void pick(ovu::SelectionList* list, const std::string& row) {
        // A fatal assertion leaves only this helper; the calling test carries on and fails at its
        // own checks.
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->selectItem(row, true));
        // The action comes after the selection, so that its handler finds the new row already
        // chosen.
        ovu::dispatchAction(list);
    }
    // Start from the start page of a connected printer with the run's buttons back.
    void startAndFinishRun() {
        // Leaves the wizard on the troubleshoot page with its buttons visible and the printer
        // connected.
        connect();
        w->open(kPrinter);
        click(w->startButton);
        settle();  // the script reaches the printer before its time runs
        svc_.server->advance(600);
        // The tick acts on the status the manager holds, so the refresh has to come before it;
        // otherwise the run would still look unfinished.
        refresh();
        advancePoll();
        // Drops the script and the clear commands, so that a test sees only what it causes itself.
        sentSince();
    }
    // A script that cannot be read becomes a marker text, so the comparison with the sent command
    // fails instead of an empty result being dereferenced.
    static std::string script(const char* name) {
        auto t = readGcodeScript(name);
        return t ? *t : std::string("<missing>");
    }
    std::shared_ptr<CalibrationSlideShow> w;
};

TEST_F(CalibrationTest, AttachFindsEveryElementAndStacksTheSevenPages) {
    ASSERT_NE(w->pages, nullptr);
    const auto& children = w->pages->children();
    // Fatal, because the loop below uses the child's position as an index into the seven entries
    // of order.
    ASSERT_EQ(children.size(), 7u);
    const std::vector<std::shared_ptr<ovu::Widget>> order{w->connectPage,     w->startPage,       w->troubleshootPage,
                                                          w->frontLeft.page,  w->frontRight.page, w->back.page,
                                                          w->completePage};
    size_t i = 0;
    for (auto it = children.begin(); it != children.end(); ++it, ++i) EXPECT_EQ(*it, order[i]) << i;
    // The three lists of the troubleshoot page and the one on each adjust page must have the same
    // row names, since an answer is carried between them by name.
    for (auto* l : {w->leftAnswers, w->rightAnswers, w->backAnswers, w->frontLeft.answers, w->frontRight.answers,
                    w->back.answers}) {
        ASSERT_NE(l, nullptr);
        for (const char* row : {"easy", "normal", "hard"}) EXPECT_TRUE(l->getChild(row)) << row;
    }
    for (auto* p : {&w->frontLeft, &w->frontRight, &w->back}) {
        EXPECT_NE(p->turnText, nullptr);
        EXPECT_NE(p->allenKeyText, nullptr);
        EXPECT_TRUE(p->testAgainButton && p->nextButton);
    }
    EXPECT_TRUE(w->selectNotice && w->selectNoticeOk && w->disconnectedNotice && w->disconnectedNoticeOk);
    EXPECT_TRUE(w->troubleshootButtons && w->troubleshootFinishButton && w->completeRetestButton);
}

// Opening with a connected printer sends one clear at once, before any tick, and starts the poll.
TEST_F(CalibrationTest, OpeningClearsTheConnectedPrinterAndPolls) {
    connect();
    w->open(kPrinter);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmclear"});
    EXPECT_EQ(page(), w->startPage);
    EXPECT_NE(w->pollTimer(), 0u);
    EXPECT_TRUE(w->hasNativeWindow());
    EXPECT_EQ(w->titleKey(), "calibration");
    // A ready printer is cleared at every tick.
    refresh();
    advancePoll();
    EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmclear"});
    // A second tick in a row sends the clear again, so it is tied to the printer being ready and
    // not to a change of status.
    advancePoll();
    EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmclear"});
}

TEST_F(CalibrationTest, ADisconnectedPrinterShowsTheConnectPageAndNoPoll) {
    w->open(kPrinter);
    EXPECT_EQ(page(), w->connectPage);
    EXPECT_EQ(w->pollTimer(), 0u);
    advancePoll();
    EXPECT_TRUE(sentSince().empty());
    // The printer is still not connected here: Next leaves the connect page all the same, and goes
    // to the start page because no other page asked for the connection.
    click(w->connectNextButton);
    EXPECT_EQ(page(), w->startPage);
}

TEST_F(CalibrationTest, StartRunsTheFastScriptAndTheTickBringsTheButtonsBack) {
    connect();
    w->open(kPrinter);
    // Discards the clear sent on opening, so that the next check sees the script alone.
    sentSince();
    click(w->startButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline " + script("calibrationFast.gcode")});
    EXPECT_EQ(page(), w->troubleshootPage);
    EXPECT_EQ(w->troubleshootButtons->visibility, ovu::Hidden);
    refresh();
    ASSERT_EQ(manager_->getPrinter(kPrinter)->status, "printing");
    advancePoll();
    EXPECT_EQ(w->troubleshootButtons->visibility, ovu::Hidden);
    // No clear goes out while the printer is printing, although the poll has ticked.
    EXPECT_TRUE(sentSince().empty());
    // Either status ends the run. The status is set directly here, without the service's clock.
    for (const char* status : {"finished", "ready"}) {
        SCOPED_TRACE(status);
        // Both are put away again in each pass, so the second status has to bring the buttons back
        // itself and cannot pass on the result of the first.
        w->troubleshootButtons->visibility = ovu::Hidden;
        w->frontLeft.testAgainButton->visibility = ovu::Collapsed;
        setPrinter(std::string(R"({"status": ")") + status + "\"}");
        advancePoll();
        EXPECT_EQ(w->troubleshootButtons->visibility, ovu::Visible);
        EXPECT_EQ(w->frontLeft.testAgainButton->visibility, ovu::Visible);
        EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmclear"});
    }
}

// The left and right answers alone keep the wizard on the troubleshoot page under the notice; the
// back answer, given after it is closed, lets Next through.
TEST_F(CalibrationTest, NextNeedsThreeAnswersAndOkClosesTheNotice) {
    startAndFinishRun();
    pick(w->leftAnswers, "normal");
    pick(w->rightAnswers, "easy");
    click(w->troubleshootNextButton);
    EXPECT_EQ(page(), w->troubleshootPage);
    ASSERT_TRUE(w->overlay());
    ASSERT_TRUE(w->selectNotice->getParent());
    click(w->selectNoticeOk);
    EXPECT_FALSE(w->overlay());
    // Closing the notice must also leave nothing on the screen stack.
    EXPECT_EQ(ui_->screenStack().size(), 0u);

    pick(w->backAnswers, "hard");
    click(w->troubleshootNextButton);
    EXPECT_EQ(page(), w->frontLeft.page);
    // The left answer was "normal", so its page offers Next and no further test; the right answer
    // was "easy", so its page below has Next collapsed.
    EXPECT_EQ(w->frontLeft.nextButton->visibility, ovu::Visible);
    EXPECT_EQ(w->frontLeft.testAgainButton->visibility, ovu::Collapsed);
    click(w->frontLeft.nextButton);
    EXPECT_EQ(page(), w->frontRight.page);
    EXPECT_EQ(w->frontRight.nextButton->visibility, ovu::Collapsed);
    w->frontRight.nextButton->visibility = ovu::Visible;  // as if the point were right now
    click(w->frontRight.nextButton);
    EXPECT_EQ(page(), w->back.page);
    EXPECT_EQ(w->back.testAgainButton->visibility, ovu::Visible);
    click(w->back.nextButton);
    EXPECT_EQ(page(), w->completePage);
    // Walking through the adjust pages sends nothing; only the test and start buttons do.
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(CalibrationTest, AnswersMirrorBetweenListsAndSetThePage) {
    // Pointers to members let one body run on two pairs of list and page: the back point and the
    // front left one.
    for (auto [troubleshoot, adjust] :
         {std::pair{&CalibrationSlideShow::backAnswers, &CalibrationSlideShow::back},
          std::pair{&CalibrationSlideShow::leftAnswers, &CalibrationSlideShow::frontLeft}}) {
        ovu::SelectionList* a = (*w).*troubleshoot;
        CalibrationSlideShow::AdjustPage& p = (*w).*adjust;
        // The first pass picks on the troubleshoot page and the second on the adjust page, so the
        // mirroring is checked in both directions.
        for (bool fromAdjustPage : {false, true}) {
            SCOPED_TRACE(fromAdjustPage);
            ovu::SelectionList* first = fromAdjustPage ? p.answers : a;
            ovu::SelectionList* other = fromAdjustPage ? a : p.answers;
            // "hard" asks for a clockwise turn, "normal" for none and "easy" for an anticlockwise
            // one. Only "normal" offers Next in place of another test.
            pick(first, "hard");
            EXPECT_EQ(other->getSelectedName(), "hard");
            EXPECT_EQ(p.turnText->textKey(), "turnClockwiseThirty");
            EXPECT_EQ(p.allenKeyText->visibility, ovu::Visible);
            EXPECT_EQ(p.testAgainButton->visibility, ovu::Visible);
            EXPECT_EQ(p.nextButton->visibility, ovu::Collapsed);
            pick(first, "normal");
            EXPECT_EQ(other->getSelectedName(), "normal");
            EXPECT_EQ(p.turnText->textKey(), "perfectNoAdjustmentNeeded");
            EXPECT_EQ(p.allenKeyText->visibility, ovu::Hidden);
            EXPECT_EQ(p.nextButton->visibility, ovu::Visible);
            EXPECT_EQ(p.testAgainButton->visibility, ovu::Collapsed);
            pick(first, "easy");
            EXPECT_EQ(p.turnText->textKey(), "turnAntiClockwiseThirty");
            // A row of another name changes nothing.
            first->addItem("wobbly", "wobbly", false, 0);
            // The page must still show the outcome of "easy", the last known answer.
            pick(first, "wobbly");
            EXPECT_EQ(p.turnText->textKey(), "turnAntiClockwiseThirty");
            EXPECT_EQ(p.testAgainButton->visibility, ovu::Visible);
            EXPECT_EQ(p.allenKeyText->visibility, ovu::Visible);
            // The same list serves again in the next pass, so the extra row must not stay behind.
            first->removeChild(first->getChild("wobbly").get());
        }
    }
    // The right list was never picked from, so an answer for one point has not leaked into
    // another.
    EXPECT_TRUE(w->rightAnswers->getSelectedName().empty());
}

TEST_F(CalibrationTest, TestAPointWhileDisconnectedAsksForTheConnectionAndComesBack) {
    startAndFinishRun();
    w->showPage(w->frontLeft.page);
    // A last error is enough to make the printer count as disconnected; the status field is not
    // touched.
    setPrinter(R"({"lasterror": "unplugged"})");
    click(w->frontLeft.testAgainButton);
    EXPECT_EQ(page(), w->connectPage);
    // Nothing was sent, so the button stays available for another try after the connection is
    // back.
    EXPECT_EQ(w->frontLeft.testAgainButton->visibility, ovu::Visible);
    setPrinter(R"({"lasterror": ""})");
    // Next returns to the page whose test asked for the connection, not to the start page.
    click(w->connectNextButton);
    EXPECT_EQ(page(), w->frontLeft.page);
    sentSince();
    click(w->frontLeft.testAgainButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline " + script("CalibFrontLeft.gcode")});
    // The button is hidden while its script runs, until a poll tick finds the printer done.
    EXPECT_EQ(w->frontLeft.testAgainButton->visibility, ovu::Hidden);
    for (auto [button, name] : {std::pair{&w->frontRight.testAgainButton, "CalibFrontRight.gcode"},
                                std::pair{&w->back.testAgainButton, "CalibBackPoint.gcode"}}) {
        // Lets the preceding point's script end first. No poll tick follows, so the sent list
        // holds the next script without a clear command.
        svc_.server->advance(600);
        refresh();
        click(*button);
        EXPECT_EQ(sentSince(), std::vector<std::string>{std::string("sendgcodebymultiline ") + script(name)});
    }
}

TEST_F(CalibrationTest, CompleteNextAndCloseStopThePoll) {
    startAndFinishRun();
    w->showPage(w->completePage);
    click(w->completeNextButton);
    EXPECT_EQ(w->pollTimer(), 0u);
    EXPECT_FALSE(w->hasNativeWindow());
    // Several ticks, so that a timer left running after the close would show itself by sending a
    // clear.
    for (int i = 0; i < 3; ++i) advancePoll();
    EXPECT_TRUE(sentSince().empty());

    w->open(kPrinter);
    ASSERT_NE(w->pollTimer(), 0u);
    EXPECT_TRUE(w->hasNativeWindow());  // a closed window opens anew
    // Reopening sends its own clear, which must not be counted against the close button.
    sentSince();
    click(w->closeButton);
    EXPECT_EQ(w->pollTimer(), 0u);
    EXPECT_FALSE(w->hasNativeWindow());
    for (int i = 0; i < 3; ++i) advancePoll();
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(CalibrationTest, RetestRunsTheWholeBedAgain) {
    startAndFinishRun();
    w->showPage(w->completePage);
    click(w->completeRetestButton);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"sendgcodebymultiline " + script("calibrationFast.gcode")});
    EXPECT_EQ(page(), w->troubleshootPage);
    EXPECT_EQ(w->troubleshootButtons->visibility, ovu::Hidden);
    // Finish reaches the complete page with no answers given, whereas Next asks for all three.
    click(w->troubleshootFinishButton);
    EXPECT_EQ(page(), w->completePage);
    w->showPage(w->troubleshootPage);
    click(w->troubleshootBackButton);
    EXPECT_EQ(page(), w->startPage);
}

TEST_F(CalibrationTest, AMissingScriptWarnsAndSendsNothing) {
    startAndFinishRun();
    TempDir empty;
    // Redirected only after the helper's run, which needs the real script.
    ui_->setResourceFolder(empty.path());
    ScriptedMessageBoxes boxes;
    // One expected box is queued before each click that fails to find its script.
    boxes.expectBox(0);
    w->showPage(w->startPage);
    click(w->startButton);
    EXPECT_EQ(page(), w->startPage);
    EXPECT_EQ(w->troubleshootButtons->visibility, ovu::Visible);
    // Fatal, because the next lines read the first box.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].message.find("calibrationFast.gcode"), std::string::npos);
    EXPECT_EQ(boxes.shown()[0].icon, platform::MessageBoxIcon::Warning);
    boxes.expectBox(0);
    w->showPage(w->back.page);
    click(w->back.testAgainButton);
    EXPECT_EQ(w->back.testAgainButton->visibility, ovu::Visible);
    EXPECT_TRUE(sentSince().empty());
}

// A printer that connects after the wizard was opened has no poll yet, so sending a test script
// must start one; otherwise the test button would stay hidden after the run.
TEST_F(CalibrationTest, ATestThatSendsWithoutAPollStartsOne) {
    w->open(kPrinter);  // not connected yet: no poll
    ASSERT_EQ(w->pollTimer(), 0u);
    connect();
    click(w->connectNextButton);
    w->showPage(w->frontRight.page);
    click(w->frontRight.testAgainButton);
    // The script is the only command: connecting, Next and the page change sent none.
    EXPECT_EQ(sentSince().size(), 1u);
    EXPECT_NE(w->pollTimer(), 0u);
    svc_.server->advance(600);
    refresh();
    advancePoll();
    EXPECT_EQ(w->frontRight.testAgainButton->visibility, ovu::Visible);
    EXPECT_EQ(sentSince(), std::vector<std::string>{"kelmclear"});
}

}  // namespace
