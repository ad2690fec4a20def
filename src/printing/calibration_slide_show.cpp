/*
 * Leads the user through calibrating one printer's bed, page by page, with button handlers that
 * send G-code scripts and a timer that watches for the end of each run. A script starts only after
 * the printer is found connected; otherwise the connect page shows and returnPage remembers where
 * to go on. The answers on the troubleshoot page are mirrored to the three adjusting pages, and
 * each of those offers its Next button only for the answer "normal". attach must run before a page
 * is shown, because it finds the widgets and binds the handlers.
 */
#include "printing/calibration_slide_show.h"

#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"

namespace printing {

namespace {

constexpr const char* kCalibrationWindow = "calibrationDialog";

// The cast is unchecked, so a handler that uses it must be registered with a CalibrationSlideShow
// as its user data, as attach does by passing this.
CalibrationSlideShow* calibrationOf(ovu::Event* e) { return static_cast<CalibrationSlideShow*>(e->userData); }

template <void (CalibrationSlideShow::*M)()>
constexpr ovu::HandlerFn onCalibrationClick = callOnClick<CalibrationSlideShow, M>;
template <void (CalibrationSlideShow::*M)(ovu::Event*)>
constexpr ovu::HandlerFn onCalibrationClickWith = callOnClickWith<CalibrationSlideShow, M>;
void onListChanged(ovu::Event* e) {
    if (auto* list = dynamic_cast<ovu::SelectionList*>(e->current)) calibrationOf(e)->onAnswer(list);
}
// The poll is told that its tick fired before pollPrinter runs, because pollPrinter ends by arming
// the next one.
void onTick(ovu::Event* e) {
    auto* w = calibrationOf(e);
    if (!w->poll.isTick(e)) return;  // a tick of a poll that was stopped
    w->poll.fired();
    w->pollPrinter();
}
void onCalibrationClose(ovu::Event* e) { calibrationOf(e)->onCloseRequest(); }

}  // namespace

// The poll is armed with this window as its target, so it must not outlive the window.
CalibrationSlideShow::~CalibrationSlideShow() { poll.stop(); }

// Null until attach was given a host. Callers hand the result to fetchPrinter as it is and
// dereference it only once a record has come back.
PrinterManager* CalibrationSlideShow::manager() const {
    return designScreen ? designScreen->printerManager() : nullptr;
}

// A null host leaves the window without content or handlers. Widgets that are not found stay null,
// and the binding steps below skip them.
void CalibrationSlideShow::attach(GCodePreviewHost* host) {
    designScreen = host;
    if (!host) return;
    setParent(host->ownerScreen());
    const ovu::NamedWidgets& named = host->namedWidgets();
    auto find = [&](const std::string& id) { return findElement(named, kCalibrationWindow, id); };
    auto list = [&](const std::string& id) { return dynamic_cast<ovu::SelectionList*>(find(id).get()); };
    auto label = [&](const std::string& id) { return dynamic_cast<ovu::TextLabel*>(find(id).get()); };
    auto content = find(kCalibrationWindow);
    pages = dynamic_cast<ovu::PagesContainer*>(content.get());
    if (content && !pages) ovu::logMissingPart(kCalibrationWindow, "calibrationDialog as a pages container");
    build(named, content);
    handlers().add(ovu::code::CloseRequest, onCalibrationClose, this);
    handlers().add(ovu::code::Timer, onTick, this);

    connectPage = find("calibrationConnectKorvanelleKELMDialog");
    connectNextButton = find("calibrationConnectKorvanelleKELMDialogNextButton");
    startPage = find("startCalibrationDialog");
    startButton = find("startCalibrationDialogStartCalibrationButton");
    troubleshootPage = find("troubleshootCalibrationDialog");
    troubleshootButtons = find("troubleshootCalibrationDialogButtonsContainer");
    troubleshootBackButton = find("troubleshootCalibrationDialogBackButton");
    troubleshootTestAgainButton = find("troubleshootCalibrationDialogTestAgainButton");
    troubleshootNextButton = find("troubleshootCalibrationDialogNextButton");
    troubleshootFinishButton = find("troubleshootCalibrationDialogFinishButton");
    leftAnswers = list("troubleshootCalibrationDialogLeftSelectionList");
    rightAnswers = list("troubleshootCalibrationDialogRightSelectionList");
    backAnswers = list("troubleshootCalibrationDialogBackSelectionList");
    // The three adjusting pages share one naming scheme, so a prefix is enough to find a whole
    // row: "adjustFrontLeftDialog" plus "TurnText" gives "adjustFrontLeftDialogTurnText". A new
    // page of this kind has to follow the same suffixes.
    for (auto [page, prefix] : {std::pair<AdjustPage*, std::string>{&frontLeft, "adjustFrontLeftDialog"},
                                {&frontRight, "adjustFrontRightDialog"},
                                {&back, "adjustBackDialog"}}) {
        page->page = find(prefix);
        page->answers = list(prefix + "SelectionList");
        page->turnText = label(prefix + "TurnText");
        page->allenKeyText = label(prefix + "UseAllenKeyText");
        page->testAgainButton = find(prefix + "TestAgainButton");
        page->nextButton = find(prefix + "NextButton");
    }
    completePage = find("calibrationCompleteDialog");
    completeRetestButton = find("calibrationCompleteDialogRetestButton");
    completeNextButton = find("calibrationCompleteDialogNextButton");
    selectNotice = find("pleaseSelectFromTheOptionsDialog");
    selectNoticeOk = find("pleaseSelectFromTheOptionsDialogOKButton");
    disconnectedNotice = find("calibrationPrinterDisconnectedDialog");
    disconnectedNoticeOk = find("calibrationPrinterDisconnectedDialogOKButton");

    // showPage can only switch between pages the container holds, so pages that sit elsewhere are
    // moved in; those already inside are left where they are.
    if (pages)
        for (const auto& p : {connectPage, startPage, troubleshootPage, frontLeft.page, frontRight.page, back.page,
                              completePage})
            if (p && p->getParent() != pages) pages->addChild(p);

    auto bind = [this](const std::shared_ptr<ovu::Widget>& w, ovu::HandlerFn fn) {
        if (w) w->handlers().add(ovu::code::Release, fn, this);
    };
    // Handlers bound with the event mark it consumed themselves, and not on every path:
    // onStartCalibration leaves it alone when the printer is not connected or the script is
    // missing, and onTroubleshootNext when an answer is missing.
    bind(connectNextButton, onCalibrationClickWith<&CalibrationSlideShow::onConnectNext>);
    bind(startButton, onCalibrationClickWith<&CalibrationSlideShow::onStartCalibration>);
    bind(troubleshootBackButton, onCalibrationClickWith<&CalibrationSlideShow::onTroubleshootBack>);
    bind(troubleshootTestAgainButton, onCalibrationClickWith<&CalibrationSlideShow::onTestAgain>);
    bind(troubleshootNextButton, onCalibrationClickWith<&CalibrationSlideShow::onTroubleshootNext>);
    bind(troubleshootFinishButton, onCalibrationClickWith<&CalibrationSlideShow::onTroubleshootFinish>);
    bind(frontLeft.testAgainButton, onCalibrationClick<&CalibrationSlideShow::onFrontLeftTestAgain>);
    bind(frontLeft.nextButton, onCalibrationClickWith<&CalibrationSlideShow::onFrontLeftNext>);
    bind(frontRight.testAgainButton, onCalibrationClick<&CalibrationSlideShow::onFrontRightTestAgain>);
    bind(frontRight.nextButton, onCalibrationClickWith<&CalibrationSlideShow::onFrontRightNext>);
    bind(back.testAgainButton, onCalibrationClick<&CalibrationSlideShow::onBackTestAgain>);
    bind(back.nextButton, onCalibrationClickWith<&CalibrationSlideShow::onBackNext>);
    bind(completeRetestButton, onCalibrationClick<&CalibrationSlideShow::onRetest>);
    bind(completeNextButton, onCalibrationClick<&CalibrationSlideShow::onFinish>);
    bind(selectNoticeOk, onCalibrationClickWith<&CalibrationSlideShow::onNoticeOk>);
    bind(disconnectedNoticeOk, onCalibrationClickWith<&CalibrationSlideShow::onNoticeOk>);
    // One handler serves all six lists; onAnswer works out which pair the changed list belongs to.
    for (ovu::SelectionList* l : {leftAnswers, rightAnswers, backAnswers, frontLeft.answers, frontRight.answers,
                                  back.answers})
        if (l) l->handlers().add(ovu::code::Activate, onListChanged, this);
}

// The return page is set first, so that Next on the connect page leads to the start page when the
// printer is not connected. In that case no poll runs yet; the first script that is sent starts
// it.
void CalibrationSlideShow::showForPrinter(const std::string& name) {
    printerName = name;
    returnPage = startPage;
    auto r = fetchPrinter(manager(), name);
    if (isConnected(r)) {
        manager()->clearPrinter(*r);
        showPage(startPage);
        startPoll();
    } else {
        showPage(connectPage);
    }
    setWindowTitle("calibration");
    if (caption) caption->setTextKey("calibration");
    measureContent();
    createWindowAnew(*this);
    // showPage has fitted the window already, but before createWindowAnew ran, so the fit is
    // repeated for the new window.
    fitWindowToShownPage(*this, pages);
}

void CalibrationSlideShow::open(const std::string& name) {
    showForPrinter(name);
    registerModalWindow(*this);
}

// ---- pages ----

std::shared_ptr<ovu::Widget> CalibrationSlideShow::currentPage() const {
    return pages ? pages->getCurrentPage() : nullptr;
}

void CalibrationSlideShow::showPage(const std::shared_ptr<ovu::Widget>& page) {
    if (pages && page) pages->showPage(page);
    fitWindowToShownPage(*this, pages);
    layoutAgain();
}

void CalibrationSlideShow::layoutAgain() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
    setNeedsLayout();
}

// The page is remembered only on failure, so onConnectNext brings the user back to the step that
// needed the printer. That step is not repeated by itself: the user presses its button again, and
// the connection is checked anew.
std::optional<PrinterRecord> CalibrationSlideShow::connectedOrAsk() {
    auto r = fetchPrinter(manager(), printerName);
    if (isConnected(r)) return r;
    returnPage = currentPage();
    showPage(connectPage);
    return std::nullopt;
}

void CalibrationSlideShow::onConnectNext(ovu::Event* e) {
    e->status = ovu::kConsumed;
    showPage(returnPage);
}

void CalibrationSlideShow::onTroubleshootBack(ovu::Event* e) {
    e->status = ovu::kConsumed;
    showPage(startPage);
}

void CalibrationSlideShow::onTroubleshootFinish(ovu::Event* e) {
    e->status = ovu::kConsumed;
    showPage(completePage);
}

void CalibrationSlideShow::onBackNext(ovu::Event* e) {
    e->status = ovu::kConsumed;
    showPage(completePage);
}

// ---- notice ----

void CalibrationSlideShow::onNoticeOk(ovu::Event* e) {
    closeNotice();
    e->status = ovu::kConsumed;
}

// The flag makes this harmless to call from several places. Without it, a call with no notice up
// would pop an overlay that this window did not push.
void CalibrationSlideShow::closeNotice() {
    if (!noticeShown_) return;
    noticeShown_ = false;
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pop();
}

// ---- scripts and the poll ----

void CalibrationSlideShow::startPoll() {
    // A poll that is already running keeps its pending tick; arming is left to pollPrinter from
    // then on.
    if (!poll.running()) poll.arm(this);
}

void CalibrationSlideShow::onStartCalibration(ovu::Event* e) {
    // Connection and script are both checked before anything changes, so a failure of the script
    // leaves the current page and its buttons as they were.
    auto r = connectedOrAsk();
    if (!r) return;
    auto script = gcodeScriptOrWarn("calibrationFast.gcode");
    if (!script) return;
    closeNotice();
    if (e) e->status = ovu::kConsumed;
    // The buttons stay hidden until pollPrinter sees the run end, so the user cannot answer Next
    // while the printer is still moving.
    setVisibility(troubleshootButtons, ovu::Hidden);
    showPage(troubleshootPage);
    manager()->sendGcode(*r, *script);
    startPoll();
}

// The same run as onStartCalibration, for a button whose handler gets no event.
void CalibrationSlideShow::onRetest() {
    auto r = connectedOrAsk();
    if (!r) return;
    auto script = gcodeScriptOrWarn("calibrationFast.gcode");
    if (!script) return;
    setVisibility(troubleshootButtons, ovu::Hidden);
    showPage(troubleshootPage);
    manager()->sendGcode(*r, *script);
    startPoll();
}

// Unlike the full run, this stays on the adjusting page and hides just that page's test button
// until the poll brings it back.
void CalibrationSlideShow::testPoint(AdjustPage& page, const char* name) {
    auto r = connectedOrAsk();
    if (!r) return;
    auto script = gcodeScriptOrWarn(name);
    if (!script) return;
    setVisibility(page.testAgainButton, ovu::Hidden);
    layoutAgain();
    manager()->sendGcode(*r, *script);
    startPoll();
}

// The poll arms itself again whatever the outcome, even when no record is found, so it notices a
// printer that comes back. It ends only through onFinish, onCloseRequest or the destructor.
void CalibrationSlideShow::pollPrinter() {
    auto r = fetchPrinter(manager(), printerName);
    if (r && (r->status == "finished" || r->status == "ready")) {
        setVisibility(troubleshootButtons, ovu::Visible);
        // The poll does not know which page asked for the run, so it shows the test button on all
        // three; applyAnswer sets them by the answer again when a page is entered.
        for (AdjustPage* p : {&frontLeft, &frontRight, &back}) setVisibility(p->testAgainButton, ovu::Visible);
        manager()->clearPrinter(*r);
        layoutAgain();
    }
    poll.arm(this);
}

void CalibrationSlideShow::onFinish() {
    poll.stop();
    closeNotice();
    closeWindow();
}

void CalibrationSlideShow::onCloseRequest() {
    closeNotice();
    poll.stop();
}

// ---- answers ----

void CalibrationSlideShow::onAnswer(ovu::SelectionList* list) {
    // Each point has two lists, one on the troubleshoot page and one on its adjusting page, which
    // must hold the same answer. Choosing "easy" in the left list selects "easy" in the front left
    // page's list too and then updates that page.
    const std::string name = list->getSelectedName();
    const struct {
        ovu::SelectionList* a;
        ovu::SelectionList* b;
        AdjustPage* page;
        ovu::SelectionList* answers;
    } pairs[] = {{leftAnswers, frontLeft.answers, &frontLeft, leftAnswers},
                 {rightAnswers, frontRight.answers, &frontRight, rightAnswers},
                 {backAnswers, back.answers, &back, backAnswers}};
    for (const auto& p : pairs) {
        if (list != p.a && list != p.b) continue;
        ovu::SelectionList* other = list == p.a ? p.b : p.a;
        // Comparing first keeps the two lists from selecting each other in turn should the
        // selection raise another Activate.
        if (other && other->getSelectedName() != name) other->selectItem(name, false);
        // The troubleshoot list is the one read; the changed list stands in when that one was not
        // found.
        applyAnswer(*p.page, p.answers ? p.answers : list, true);
        return;
    }
}

// "easy" and "hard" ask for a turn and another test, so Next is collapsed; "normal" does the
// reverse. An empty or unknown answer returns early and changes nothing, which also means key is
// set whenever the text is written.
void CalibrationSlideShow::applyAnswer(AdjustPage& page, ovu::SelectionList* answers, bool full) {
    const std::string a = answers ? answers->getSelectedName() : std::string();
    const char* key = nullptr;
    if (a == "easy" || a == "hard") {
        setVisibility(page.testAgainButton, ovu::Visible);
        setVisibility(page.nextButton, ovu::Collapsed);
        key = a == "easy" ? "turnAntiClockwiseThirty" : "turnClockwiseThirty";
    } else if (a == "normal") {
        setVisibility(page.testAgainButton, ovu::Collapsed);
        setVisibility(page.nextButton, ovu::Visible);
        key = "perfectNoAdjustmentNeeded";
    } else {
        return;
    }
    if (!full) return;
    if (page.turnText) page.turnText->setTextKey(key);
    setVisibility(page.allenKeyText, a == "normal" ? ovu::Hidden : ovu::Visible);
    layoutAgain();
}

void CalibrationSlideShow::onTroubleshootNext(ovu::Event* e) {
    // The first list without an answer stops the step, and a list that was not found counts as
    // unanswered. The flag keeps repeated presses from stacking the notice.
    for (ovu::SelectionList* l : {leftAnswers, rightAnswers, backAnswers}) {
        if (l && !l->getSelectedName().empty()) continue;
        if (ovu::UIManager* ui = ovu::UIManager::instance(); ui && selectNotice && !noticeShown_) {
            // This window is made the current screen first, so that the notice is pushed over it.
            ui->makeScreenCurrent(this);
            ui->screenStack().pushOverlay(selectNotice, true);
            noticeShown_ = true;
        }
        return;
    }
    closeNotice();
    e->status = ovu::kConsumed;
    // Only the buttons need setting, as onAnswer wrote the texts when the answer was chosen.
    // pollPrinter may since have shown the test button, so the buttons are matched to the answer
    // before the page appears.
    applyAnswer(frontLeft, leftAnswers, false);
    showPage(frontLeft.page);
}

void CalibrationSlideShow::onFrontLeftNext(ovu::Event* e) {
    e->status = ovu::kConsumed;
    // The troubleshoot list can be read here because onAnswer keeps it equal to the list on the
    // page itself.
    applyAnswer(frontRight, rightAnswers, false);
    showPage(frontRight.page);
}

void CalibrationSlideShow::onFrontRightNext(ovu::Event* e) {
    e->status = ovu::kConsumed;
    applyAnswer(back, backAnswers, false);
    showPage(back.page);
}

}  // namespace printing
