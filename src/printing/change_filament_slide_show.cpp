/*
 * Guides the user through unloading and loading filament on one printer: pages are walked with
 * Back and Next, and two of them send a script and then poll until the printer is done. A finished
 * unload leads straight into the load sequence, a finished load back to the navigation page.
 * sequenceStart and sequenceEnd mark the part of the page order being walked, and updateButtons
 * derives every button from them and the current page. It therefore has to run after each page
 * change, since showPage does not call it.
 */
#include "printing/change_filament_slide_show.h"

#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"

namespace printing {

namespace {

constexpr const char* kChangeFilamentWindow = "changeFilamentDialog";

// Unchecked, so handlers must be registered with this window as their user data, as attach does.
ChangeFilamentSlideShow* changeFilamentOf(ovu::Event* e) { return static_cast<ChangeFilamentSlideShow*>(e->userData); }

template <void (ChangeFilamentSlideShow::*M)()>
constexpr ovu::HandlerFn onChangeFilamentClick = callOnClick<ChangeFilamentSlideShow, M>;
void onNextClick(ovu::Event* e) { changeFilamentOf(e)->onNext(e); }
void onBackClick(ovu::Event* e) { changeFilamentOf(e)->onBack(e); }
void onChangeFilamentTimer(ovu::Event* e) { changeFilamentOf(e)->onTick(e); }
void onChangeFilamentClose(ovu::Event* e) { changeFilamentOf(e)->onCloseRequest(); }

}  // namespace

// In the constructor's body the object already has its final type, so the dynamic_cast in
// copyPropertiesTo succeeds and the fields below are copied.
ChangeFilamentSlideShow::ChangeFilamentSlideShow(const ChangeFilamentSlideShow& o) : OWindow(o) {
    o.copyPropertiesTo(this);
}

// The poll is armed with this window as its target and must not outlive it.
ChangeFilamentSlideShow::~ChangeFilamentSlideShow() { poll.stop(); }

std::shared_ptr<ovu::Widget> ChangeFilamentSlideShow::clone() const {
    auto c = std::make_shared<ChangeFilamentSlideShow>(*this);
    cloneChildrenInto(*c);
    return c;
}

void ChangeFilamentSlideShow::copyPropertiesTo(ovu::Widget* target) const {
    OWindow::copyPropertiesTo(target);
    auto* w = dynamic_cast<ChangeFilamentSlideShow*>(target);
    // A target of another type gets only the window properties copied above; copying onto itself
    // stops here as well.
    if (!w || w == this) return;
    // The running poll stays with its window: a copy starts without one.
    w->designScreen = designScreen;
    w->printerName = printerName;
    // The pointers are copied as they are, so these members name the same widgets in the copy as
    // in the source.
    w->navigationPage = navigationPage, w->unloadFilamentButton = unloadFilamentButton;
    w->loadFilamentButton = loadFilamentButton, w->manualControlsButton = manualControlsButton;
    w->removeFilamentPage = removeFilamentPage, w->unloadButton = unloadButton;
    w->removingFilamentPage = removingFilamentPage, w->placeSpoolPage = placeSpoolPage;
    w->threadFilamentPage = threadFilamentPage, w->insertTubePage = insertTubePage;
    w->loadFilamentPage = loadFilamentPage, w->loadButton = loadButton;
    w->loadingFilamentPage = loadingFilamentPage, w->connectPage = connectPage;
    w->pages = pages;
    w->returnPage = returnPage, w->sequenceStart = sequenceStart, w->sequenceEnd = sequenceEnd;
    w->backButton = backButton, w->nextButton = nextButton;
}

PrinterManager* ChangeFilamentSlideShow::manager() const {
    return designScreen ? designScreen->printerManager() : nullptr;
}

void ChangeFilamentSlideShow::attach(GCodePreviewHost* host) {
    designScreen = host;
    if (!host) return;
    setParent(host->ownerScreen());
    bindCaptionBar();
    if (caption && !titleKey().empty()) caption->setTextKey(titleKey().c_str());
    const ovu::NamedWidgets& named = host->namedWidgets();
    auto find = [&](const char* id) { return findElement(named, kChangeFilamentWindow, id); };
    auto pagesWidget = find("changeFilamentPages");
    pages = dynamic_cast<ovu::PagesContainer*>(pagesWidget.get());
    if (pagesWidget && !pages) ovu::logMissingPart(kChangeFilamentWindow, "changeFilamentPages as a pages container");
    backButton = find("changeFilamentBackButton");
    nextButton = find("changeFilamentNextButton");
    navigationPage = find("changeFilamentNavigationDialog");
    unloadFilamentButton = find("changeFilamentNavigationDialogUnloadFilamentButton");
    loadFilamentButton = find("changeFilamentNavigationDialogLoadFilamentButton");
    manualControlsButton = find("changeFilamentNavigationDialogManualPrinterControlsButton");
    removeFilamentPage = find("changeFilamentRemoveFilamentDialog");
    unloadButton = find("changeFilamentRemoveFilamentDialogUnloadButton");
    removingFilamentPage = find("changeFilamentRemovingFilamentDialog");
    placeSpoolPage = find("changeFilamentPlaceSpoolDialog");
    threadFilamentPage = find("changeFilamentThreadFilamentDialog");
    insertTubePage = find("changeFilamentInsertTubeDialog");
    loadFilamentPage = find("changeFilamentLoadFilamentDialog");
    loadButton = find("changeFilamentLoadFilamentDialogLoadButton");
    loadingFilamentPage = find("changeFilamentLoadingFilamentDialog");
    connectPage = find("changeFilamentConnectKorvanelleKELMDialog");

    if (backButton) backButton->handlers().add(ovu::code::Click, onBackClick, this);
    if (nextButton) nextButton->handlers().add(ovu::code::Click, onNextClick, this);
    auto bind = [this](const std::shared_ptr<ovu::Widget>& w, ovu::HandlerFn fn) {
        if (w) w->handlers().add(ovu::code::Release, fn, this);
    };
    bind(unloadFilamentButton, onChangeFilamentClick<&ChangeFilamentSlideShow::startUnloadSequence>);
    bind(loadFilamentButton, onChangeFilamentClick<&ChangeFilamentSlideShow::startLoadSequence>);
    bind(manualControlsButton, onChangeFilamentClick<&ChangeFilamentSlideShow::onManualControls>);
    bind(unloadButton, onChangeFilamentClick<&ChangeFilamentSlideShow::onUnload>);
    bind(loadButton, onChangeFilamentClick<&ChangeFilamentSlideShow::onLoad>);
    handlers().add(ovu::code::CloseRequest, onChangeFilamentClose, this);
    handlers().add(ovu::code::Timer, onChangeFilamentTimer, this);

    // The order of this list is the order onNext and onBack walk when the pages are added here;
    // pages already in the container keep the place they have. The load sequence relies on place
    // spool, thread, insert tube and load following one another.
    if (pages)
        for (const auto& p : {navigationPage, connectPage, removeFilamentPage, removingFilamentPage, placeSpoolPage,
                              threadFilamentPage, insertTubePage, loadFilamentPage, loadingFilamentPage})
            if (p && p->getParent() != pages) pages->addChild(p);
}

void ChangeFilamentSlideShow::showForPrinter(const std::string& name) {
    // The window is created before the page is chosen, because updateButtons fits it to the page
    // shown.
    measureContent();
    createWindowAnew(*this);
    showWindow();
    printerName = name;
    // Set before the choice of page, so that Back on the connect page leads to the navigation
    // page.
    returnPage = navigationPage;
    showPage(isConnected(fetchPrinter(manager(), name)) ? navigationPage : connectPage);
    updateButtons();
}

void ChangeFilamentSlideShow::open(const std::string& name) {
    showForPrinter(name);
    registerModalWindow(*this);
}

// ---- pages ----

std::shared_ptr<ovu::Widget> ChangeFilamentSlideShow::currentPage() const {
    return pages ? pages->getCurrentPage() : nullptr;
}

void ChangeFilamentSlideShow::showPage(const std::shared_ptr<ovu::Widget>& page) {
    if (pages && page) pages->showPage(page);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
    setNeedsLayout();
}

void ChangeFilamentSlideShow::updateButtons() {
    // The current page is tested for null before each comparison; otherwise no current page would
    // equal a page that was not found, as both are null.
    const std::shared_ptr<ovu::Widget> p = currentPage();
    // While a script runs neither Back nor Next is offered, so the user leaves the page only when
    // the poll ends or the window closes.
    const bool running = p && (p == removingFilamentPage || p == loadingFilamentPage);
    const bool first = p && p == navigationPage;
    setVisibility(backButton, first || running ? ovu::Hidden : ovu::Visible);
    // The last page of a sequence carries its own Load or Unload button. On the load page, for
    // example, Back and Load show while Next is collapsed, since Next would reach the running page
    // without sending the script.
    setVisibility(nextButton,
                  first || running || (p && (p == connectPage || p == sequenceEnd)) ? ovu::Collapsed : ovu::Visible);
    setVisibility(manualControlsButton, first ? ovu::Visible : ovu::Collapsed);
    setVisibility(loadButton, p && p == loadFilamentPage ? ovu::Visible : ovu::Collapsed);
    setVisibility(unloadButton, p && p == removeFilamentPage ? ovu::Visible : ovu::Collapsed);
    // The first page leads on by its own buttons: the row of Back and Next goes with them.
    ovu::Widget* row = backButton ? backButton->getParent() : nullptr;
    setVisibility(row, first ? ovu::Collapsed : ovu::Visible);
    fitWindowToShownPage(*this, pages, row);
    setNeedsLayout();
}

void ChangeFilamentSlideShow::onNext(ovu::Event* e) {
    e->status = ovu::kConsumed;
    // Without a next page the current one simply stays.
    if (pages)
        if (auto next = pages->nextChild(currentPage().get())) showPage(next);
    updateButtons();
}

void ChangeFilamentSlideShow::onBack(ovu::Event* e) {
    e->status = ovu::kConsumed;
    const auto p = currentPage();
    // Tested before the walk backwards: in the order attach adds them, the page before place spool
    // is the removing page, which belongs to the other sequence.
    if (p && p == sequenceStart) showPage(navigationPage);
    else if (p && p == connectPage) showPage(returnPage);
    else if (pages)
        if (auto previous = pages->previousChild(p.get())) showPage(previous);
    updateButtons();
}

void ChangeFilamentSlideShow::startUnloadSequence() {
    // Start and end are the same page, so Back leads to the navigation page and Next is not
    // offered.
    sequenceStart = sequenceEnd = removeFilamentPage;
    showPage(removeFilamentPage);
    updateButtons();
}

// Reached from the navigation page's button and also from pollUnload, so a finished unload goes on
// with the new spool.
void ChangeFilamentSlideShow::startLoadSequence() {
    sequenceStart = placeSpoolPage;
    sequenceEnd = loadFilamentPage;
    showPage(placeSpoolPage);
    updateButtons();
}

void ChangeFilamentSlideShow::onManualControls() {
    if (designScreen) designScreen->showManualPrinterControls(printerName, this);
}

// ---- scripts and the poll ----

void ChangeFilamentSlideShow::runScript(bool load) {
    // The record is fetched anew for each script, as the printer may have gone since the window
    // opened. When it has, nothing is sent, and Back on the connect page returns to the page that
    // asked.
    auto r = fetchPrinter(manager(), printerName);
    if (!isConnected(r)) {
        returnPage = currentPage();
        showPage(connectPage);
        updateButtons();
        return;
    }
    auto script = gcodeScriptOrWarn(load ? "LoadFilament.gcode" : "UnloadFilament.gcode");
    // Nothing has changed so far, so the user stays on the page and can try again.
    if (!script) return;
    manager()->sendGcode(*r, *script);
    showPage(load ? loadingFilamentPage : removingFilamentPage);
    // Set before the poll is armed, because onTick reads it to tell which run it is waiting for.
    pollIsLoad_ = load;
    poll.arm(this);
    updateButtons();
}

void ChangeFilamentSlideShow::onTick(ovu::Event* e) {
    if (!poll.isTick(e)) return;  // a tick of a poll that was stopped
    // Told first, since either poll function may arm the next tick.
    poll.fired();
    if (pollIsLoad_) pollLoad();
    else pollUnload();
}

void ChangeFilamentSlideShow::pollUnload() {
    auto r = fetchPrinter(manager(), printerName);
    if (r && (r->status == "finished" || r->status == "ready")) {
        // The poll is not armed again, so it rests until the load script is sent.
        startLoadSequence();
        return;
    }
    poll.arm(this);
}

void ChangeFilamentSlideShow::pollLoad() {
    auto r = fetchPrinter(manager(), printerName);
    // A missing record counts as still running, so the poll goes on until the printer answers with
    // an end state.
    if (!r || (r->status != "finished" && r->status != "ready")) {
        poll.arm(this);
        return;
    }
    // If the link is down by now, the connect page shows instead, and Back there leads to the
    // navigation page rather than to the finished run.
    returnPage = navigationPage;
    showPage(r->linkState == 1 ? navigationPage : connectPage);
    updateButtons();
    // M104 sets the nozzle's target temperature without waiting; S0 turns its heater off after
    // loading.
    manager()->sendGcode(*r, "M104 S0");
}

// The page is reset so that the window is not left on a running page. Only the polling ends here;
// nothing is sent to the printer.
void ChangeFilamentSlideShow::onCloseRequest() {
    showPage(navigationPage);
    poll.stop();
    updateButtons();
}

}  // namespace printing
