/*
 * Shows a list of printer cards and keeps each one in step with its printer's record: status word,
 * temperature, remaining time, job preview and the toast raised when a print ends. The list's
 * refresh() clones a card from a template for a new printer key and binds it with attach();
 * refresh() and updateStatuses() then feed it through showStatus(), which reads the record again
 * from the PrinterManager. A click travels from the code stored on a part, through
 * buttonClicked(), to the handlers on the list. A card's jobPhase and startedJobUuid, first set by
 * setJob(), decide whether a time estimate is shown and whether updates go on.
 */
#include "printing/printer_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/text_label.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "printing/print_bed_layout.h"
#include "printing/print_job.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings_find.h"
#include "printing/printer_manager.h"
#include "printing/slicer_run.h"

namespace printing {
namespace {

// refresh() puts other keys that begin with "Kelm" right after the card of this key, so this value
// has to keep that prefix.
constexpr const char* kPlaceholderKey = "Kelm-Disconnected";

// Wall time in milliseconds. setJob() stores it as the start and remainingTime() subtracts a later
// reading, so both must come from here.
int64_t wallMs() {
    platform::Clock& c = platform::clock();
    return c.wallSeconds() * 1000 + c.wallMillis();
}

// Visibility and colour of the widget's parts for one status word.
struct StatusLook {
    // Compared whole and case-sensitively with record.status, and also used as the text key of the
    // status label.
    const char* word;
    uint32_t colour;
    // One visibility for each group of parts, in the order the rows below use: remove icon, idle
    // controls, live controls together with the preview, the pause, resume and stop buttons, the
    // three tool icons, and the Print button. A tools value other than C also enables those icons.
    int32_t remove, idle, live, pause, resume, stop, tools, print;
};
constexpr int32_t V = ovu::Visible, H = ovu::Hidden, C = ovu::Collapsed, O = ovu::Overlapping;
// "printing" shows pause and stop only from its third refresh (P: decided at run time).
constexpr int32_t P = -1;
// The two P entries are replaced by showStatus() before they reach show(). That happens only for
// the word "printing" and only for pause and stop, so a P anywhere else would be passed on as if
// it were a visibility.
const StatusLook kLooks[] = {
    {"error", 0xFF1D1DFFu, V, V, C, C, C, C, C, C},
    {"disconnected", 0xFF8C8A88u, V, V, C, C, C, C, C, C},
    {"connecting", 0xFF538F05u, H, V, C, C, C, C, C, C},
    {"connected", 0xFF538F05u, H, V, C, C, C, C, C, C},
    {"stopping", 0xFF1D1DFFu, H, V, C, C, C, C, C, C},
    // A Pause or Resume may wait a minute for the printer: Stop stays offered meanwhile.
    {"pausing", 0xFF538F05u, H, C, V, C, C, O, C, C},
    {"resuming", 0xFF538F05u, H, C, V, C, C, O, C, C},
    {"ready", 0xFF538F05u, H, V, C, C, C, C, V, V},
    {"finished", 0xFF538F05u, H, V, C, C, C, C, V, V},
    {"printing", 0xFF538F05u, H, C, V, P, C, P, C, C},
    {"paused", 0xFF538F05u, H, C, V, C, O, O, C, C},
};

// Gives nullptr for a word outside the table; showStatus() then leaves the card's parts as they
// were.
const StatusLook* lookFor(const std::string& word) {
    for (const auto& l : kLooks)
        if (word == l.word) return &l;
    return nullptr;
}

// Ignores a null part, so a layout that lacks some of the named parts can still be driven by the
// same code.
void show(const std::shared_ptr<ovu::Widget>& w, int32_t v) {
    if (w) w->visibility = v;
}
void show(ovu::Widget* w, int32_t v) {
    if (w) w->visibility = v;
}
// Calls setEnabled() only when the state changes, since showStatus() comes through here at each
// refresh.
void enable(const std::shared_ptr<ovu::Widget>& w, bool on) {
    if (w && w->isEnabled() != on) w->setEnabled(on);
}

// Null while there is no UIManager. Callers then fall back to the bare key or to plain numbers.
ovu::Translations* translations() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? &ui->translations() : nullptr;
}

// True when w is `part` or lies inside it.
bool within(const ovu::Widget* w, const ovu::Widget* part) {
    // A null part ends the loop at once, so a part the card does not have contains nothing.
    for (; w && part; w = w->getParent())
        if (w == part) return true;
    return false;
}

// The widget that handles a pointer event on a printer widget: the origin, or this widget.
const ovu::Widget* originOf(const ovu::Event* e) { return e->origin ? e->origin : e->current; }

// Climbs from the widget that was hit up to the card; the first widget on the way with a code in
// its userData is the button clicked. The event's userData is the card, as registered in attach().
void onWidgetClick(ovu::Event* e) {
    auto* w = static_cast<PrinterWidget*>(e->userData);
    if (!w) return;
    for (ovu::Widget* at = const_cast<ovu::Widget*>(originOf(e)); at && at != w; at = at->getParent()) {
        // A part without a code passes the click to its parent, so a hit on a picture inside a
        // button still counts as that button.
        if (at->userData == 0) continue;
        // A disabled button ends the search: otherwise a coded widget further up would take a
        // click meant for the button.
        if (!at->isEnabled()) return;
        w->buttonClicked(at);
        e->status = ovu::kConsumed;
        return;
    }
}

// Selects the pressed card and tells the list's handlers. Here userData is the list and e->current
// the card, as registered in addPrinterWidget().
void onWidgetPress(ovu::Event* e) {
    auto* list = static_cast<PrinterInfoList*>(e->userData);
    auto* w = dynamic_cast<PrinterWidget*>(e->current);
    if (!list || !w) return;
    const ovu::Widget* origin = originOf(e);
    // Presses on the button groups and the remove icon stay there.
    if (within(origin, w->printerInfoControls.get()) || within(origin, w->printerInfoLiveControls.get()) ||
        within(origin, w->removeIcon)) {
        e->status = ovu::kConsumed;
        return;
    }
    // A press that something else has already handled does nothing here, and neither does one on
    // the selected card, so Selected is raised only for a change.
    if (e->status != 0 || list->selectedWidget.get() == w) return;
    // The arrow belongs to onDrawerBarPress(): it opens or closes the card without selecting it.
    if (origin && origin->name == "arrow") return;
    // Comes before the event, so that handlers asking the list for its selection already get the
    // new card.
    list->selectPrinter(w->name, true);
    // The list takes the keyboard: its keys scroll it.
    if (ovu::UIManager* ui = ovu::UIManager::instance(); ui && list->printersViewport)
        ui->setFocus(sharedOf(list->printersViewport));
    // The event lives on the stack and its record points into the card, so a handler that needs
    // either later has to copy it.
    PrinterWidgetEvent ev(printer_event::Selected);
    ev.printerName = w->name;
    ev.record = &w->record;
    ev.widget = w;
    ev.origin = list;
    list->dispatchEvent(&ev, 1);
}

// Only a key that scrollByKey() knows is consumed; for others the event's status is left as it
// was.
void onListKey(ovu::Event* e) {
    auto* list = static_cast<PrinterInfoList*>(e->userData);
    if (list && list->scrollByKey(static_cast<ovu::KeyboardEvent*>(e)->key)) e->status = ovu::kConsumed;
}

// Takes the bar from e->current, because the constructor registers this handler with a null
// userData. Presses outside an "arrow" glyph are ignored.
void onDrawerBarPress(ovu::Event* e) {
    auto* bar = dynamic_cast<PrinterDrawerBar*>(e->current);
    const ovu::Widget* origin = originOf(e);
    if (!bar || !origin || origin->name != "arrow") return;
    bar->setExpanded(!bar->expanded);
    // Opening or closing the body changes the space the card needs, so the list has to be laid out
    // again.
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

}  // namespace

// Both values are rounded from the unrounded Celsius reading, not one from the other: 21.5 gives
// 22 and, from 70.7, 71, whereas converting the rounded 22 would give 72. The input must be
// finite; setTemperature() checks that first.
void wholeDegrees(float celsius, long& c, long& f) {
    c = std::lround(celsius);
    f = std::lround(celsius * 1.8f + 32.0f);
}

// Returns an empty string for less than a second, negative times included, which callers read as
// nothing to show. Hours are not wrapped into days: 3725000 ms gives 1 hour, 2 minutes and 5
// seconds, written "1:02:05".
std::string formatRemaining(int64_t remainingMs) {
    if (remainingMs < 1000) return std::string();
    const int64_t h = remainingMs / 3600000, m = remainingMs % 3600000 / 60000, s = remainingMs % 60000 / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
    return buf;
}

// ---------------------------------------------------------------- drawer header stand-in

PrinterDrawerBar::PrinterDrawerBar() { handlers().add(ovu::code::Press, onDrawerBarPress, nullptr); }

std::shared_ptr<ovu::Widget> PrinterDrawerBar::clone() const {
    auto c = std::make_shared<PrinterDrawerBar>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Keeps three things in step: the bar's own flag, the nearest DrawerWidget above it, and which of
// the two arrows is visible. The search stops at the first drawer, so an outer one is not
// affected.
void PrinterDrawerBar::setExpanded(bool on) {
    expanded = on;
    for (ovu::Widget* p = getParent(); p; p = p->getParent())
        if (auto* drawer = dynamic_cast<DrawerWidget*>(p)) {
            drawer->setExpanded(on, false);
            break;
        }
    // Two "arrow" glyphs: the closed one first, the open one second; a press on either toggles.
    int index = 0;
    std::shared_ptr<ovu::Widget> hidden, shown;
    for (const auto& c : children_)
        if (c->name == "arrow") {
            // With on false the first glyph gives true != false and is visible, the second false
            // != false and is collapsed; with on true the two results swap.
            c->visibility = (index++ == 0) != on ? ovu::Visible : ovu::Collapsed;
            (c->visibility == ovu::Visible ? shown : hidden) = c;
        }
    // The arrow toggled by a key hides: the one shown in its place takes the focus and its ring.
    ovu::UIManager* ui = ovu::UIManager::instance();
    // Focus moves only if the arrow being hidden held it; a focus elsewhere is left alone.
    if (ui && hidden && shown && ui->focusedWidgetSlot() == hidden) {
        if (ui->focusRingShown()) ui->setKeyboardFocus(shown);
        else ui->setFocus(shown);
    }
}

// ---------------------------------------------------------------- printer widget

PrinterWidget::PrinterWidget(const PrinterWidget& o)
    : DrawerWidget(o),
      printerManager(o.printerManager),
      printerName(o.printerName),
      printerInfoControls(o.printerInfoControls),
      printerInfoLiveControls(o.printerInfoLiveControls),
      printerNameText(o.printerNameText),
      printerTemperatureText(o.printerTemperatureText),
      printerStatusText(o.printerStatusText),
      printerHomeIcon(o.printerHomeIcon),
      printerManualIcon(o.printerManualIcon),
      printerMaintenanceIcon(o.printerMaintenanceIcon),
      changeFilamentButton(o.changeFilamentButton),
      printButton(o.printButton),
      doneButton(o.doneButton),
      stopPrinterTextButton(o.stopPrinterTextButton),
      exportGcodeButton(o.exportGcodeButton),
      stopPrintButton(o.stopPrintButton),
      startPrintButton(o.startPrintButton),
      pausePrintButton(o.pausePrintButton),
      printerJobPreviewContainer(o.printerJobPreviewContainer),
      printerJobPreview(o.printerJobPreview),
      previewStyles{o.previewStyles[0], o.previewStyles[1]},
      removeIcon(o.removeIcon),
      header(o.header),
      toastActive(o.toastActive),
      toastText(o.toastText),
      toastColour(o.toastColour),
      record(o.record),
      jobPhase(o.jobPhase),
      startedJobUuid(o.startedJobUuid),
      jobStartMs(o.jobStartMs),
      jobPrintSeconds(o.jobPrintSeconds),
      printingRefreshes(o.printingRefreshes),
      previewStyle(o.previewStyle),
      statusColour(o.statusColour),
      temperatureColour(o.temperatureColour),
      jobThumbnail(o.jobThumbnail) {}

PrinterWidget::~PrinterWidget() = default;

// Hands over the printer's data and the job state but no pointers to parts, since those refer to
// children of this card and not of the target.
void PrinterWidget::copyPropertiesTo(ovu::Widget* target) const {
    DrawerWidget::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<PrinterWidget*>(target)) {
        t->printerManager = printerManager;
        t->printerName = printerName;
        t->toastActive = toastActive;
        t->toastText = toastText;
        t->toastColour = toastColour;
        t->record = record;
        t->jobPhase = jobPhase;
        t->startedJobUuid = startedJobUuid;
        t->jobStartMs = jobStartMs;
        t->jobPrintSeconds = jobPrintSeconds;
        t->printingRefreshes = printingRefreshes;
        t->previewStyles[0] = previewStyles[0];
        t->previewStyles[1] = previewStyles[1];
        t->jobThumbnail = jobThumbnail;
    }
}

// The copy constructor brings over this card's part pointers along with the data. They are cleared
// after the children are cloned, or the copy would go on changing the source's labels and buttons.
// Until attach() runs on the copy, null checks make the updates of those parts do nothing.
std::shared_ptr<ovu::Widget> PrinterWidget::clone() const {
    auto c = std::make_shared<PrinterWidget>(*this);
    cloneChildrenInto(*c);
    // The copy finds its own children again when it is attached.
    c->content = nullptr;
    c->printerInfoControls.reset(), c->printerInfoLiveControls.reset();
    c->printerNameText = c->printerTemperatureText = c->printerStatusText = nullptr;
    for (auto* p : {&c->printerHomeIcon, &c->printerManualIcon, &c->printerMaintenanceIcon, &c->changeFilamentButton,
                    &c->printButton, &c->doneButton, &c->stopPrinterTextButton, &c->exportGcodeButton,
                    &c->stopPrintButton, &c->startPrintButton, &c->pausePrintButton, &c->printerJobPreviewContainer})
        p->reset();
    c->printerJobPreview = nullptr;
    c->removeIcon = c->header = nullptr;
    return c;
}

// Binds a freshly cloned card to one printer key: finds the parts by name below this card, gives
// the buttons their codes and sets the starting look. A part that is not found stays null.
void PrinterWidget::attach(PrinterManager* manager, const std::string& key) {
    auto part = [this](const char* n) { return findDescendant(this, n); };
    content = part("printerInfoBody");
    jobPhase = 0;
    printerName = key;
    printerManager = manager;
    printerInfoControls = sharedOf(part("printerInfoControls"));
    printerInfoLiveControls = sharedOf(part("printerInfoLiveControls"));
    printerNameText = dynamic_cast<ovu::TextLabel*>(part("printerNameText"));
    printerTemperatureText = dynamic_cast<ovu::TextLabel*>(part("printerTemperatureText"));
    printerStatusText = dynamic_cast<ovu::TextLabel*>(part("printerStatusText"));
    header = part("header");
    removeIcon = part("printerInfoRemovePrinter");
    // Has to come before the title and the expanded state are set, as both are read from the
    // record. For a key the manager does not know, the record copied from the template stays.
    if (manager)
        if (auto r = manager->getPrinter(key)) record = *r;

    if (printerNameText) printerNameText->setText(cardTitle().c_str());

    printerJobPreview = dynamic_cast<ovu::Image*>(part("printerJobPreview"));
    struct Coded {
        std::shared_ptr<ovu::Widget>* slot;
        const char* name;
        int32_t code;
    };
    // The link between a part's name and the event its click raises. Two buttons share Stop, so a
    // handler sees the same code from either.
    const Coded coded[] = {
        {&printerHomeIcon, "printerHomeIcon", printer_event::Home},
        {&printerManualIcon, "printerManualIcon", printer_event::ManualControls},
        {&printerMaintenanceIcon, "printerMaintenanceIcon", printer_event::Calibrate},
        {&changeFilamentButton, "changeFilamentButton", printer_event::ChangeFilament},
        {&printButton, "printButton", printer_event::Print},
        {&doneButton, "doneButton", printer_event::Clear},
        {&stopPrinterTextButton, "stopPrinterTextButton", printer_event::Stop},
        {&exportGcodeButton, "exportGcodeButton", printer_event::ExportGcode},
        {&stopPrintButton, "stopPrintButton", printer_event::Stop},
        {&startPrintButton, "startPrintButton", printer_event::Resume},
        {&pausePrintButton, "pausePrintButton", printer_event::Pause},
        {&printerJobPreviewContainer, "printerJobPreviewContainer", printer_event::JobPreview},
    };
    for (const auto& c : coded) {
        *c.slot = sharedOf(part(c.name));
        // onWidgetClick() takes a userData of 0 as "no button", so the codes in the table must not
        // be 0. buttonClicked() reverses this cast.
        if (*c.slot) (*c.slot)->userData = static_cast<uint32_t>(c.code);
    }
    if (removeIcon) removeIcon->userData = static_cast<uint32_t>(printer_event::Remove);
    handlers().add(ovu::code::Click, onWidgetClick, this);
    // Both styles are saved before any highlight, because setPreviewStyle() overwrites the
    // container's normal template: entry 0 is the plain look, entry 1 the highlighted one.
    if (printerJobPreviewContainer && printerJobPreviewContainer->templateSet()) {
        previewStyles[0] = printerJobPreviewContainer->templateSet()->normal;
        previewStyles[1] = printerJobPreviewContainer->templateSet()->over;
    }
    if (auto* bar = dynamic_cast<DrawerHeader*>(header)) bar->setExpanded(record.linkState == 1);
    else setExpanded(record.linkState == 1, false);
    // The refresh() that makes a card does not call showStatus() on it, so parts that depend on
    // the status word start collapsed and wait for the next update.
    for (auto* w : {&printButton, &doneButton, &stopPrinterTextButton, &exportGcodeButton, &printerInfoLiveControls})
        show(*w, ovu::Collapsed);
}

// Sends the click as an event to the nearest list above the card, then does the card's own part of
// the work. The order matters for Print, where a handler may prevent that second step.
void PrinterWidget::buttonClicked(ovu::Widget* button) {
    const int32_t code = static_cast<int32_t>(static_cast<uint32_t>(button->userData));
    PrinterWidgetEvent ev(code);
    ev.printerName = printerName;
    ev.record = &record;
    ev.widget = this;
    ev.origin = this;
    std::shared_ptr<ovu::Widget> keep = weakSelf().lock();  // a handler may drop the widget
    PrinterInfoList* list = nullptr;
    // Without a list, or with one that has no handlers, no event goes out but the local steps
    // below still run.
    for (ovu::Widget* p = getParent(); p && !list; p = p->getParent()) list = dynamic_cast<PrinterInfoList*>(p);
    if (list && list->hasHandlers()) {
        ev.current = list;
        ev.phase = 2;
        auto handlers = list->handlerList();
        handlers->dispatch(&ev);
    }
    if (code == printer_event::Home) {
        // With no bed panel given, printEnabled stays false, so under a known status word the
        // Print button is disabled until an update passes the panel again. The toast is not
        // touched either.
        showStatus(nullptr, nullptr);
    } else if (code == printer_event::Clear) {
        show(doneButton, ovu::Collapsed);
    } else if (code == printer_event::Print && !ev.defaultPrevented) {
        // A handler that sets defaultPrevented keeps these buttons as they are. Otherwise they are
        // collapsed until showStatus() places them by the status word.
        show(startPrintButton, ovu::Collapsed);
        show(pausePrintButton, ovu::Collapsed);
        show(stopPrintButton, ovu::Collapsed);
    }
}

// Fetches the record anew, works out whether Print may be enabled, then applies the table row for
// the status word. Either argument may be null: without the panel Print is disabled, without the
// notifications the toast is left alone.
void PrinterWidget::showStatus(PrintBedLayoutPanel* bedPanel, NotificationManager* notifications) {
    // Kept from before the record is replaced, so that the log line further down is written on a
    // change of status and not at each refresh.
    const std::string statusBefore = record.status;
    // If the manager no longer has the printer, the card goes on with the last record it had.
    if (printerManager)
        if (auto r = printerManager->getPrinter(printerName)) record = *r;
    bool printEnabled = false;
    // Print is lit only for a selected bed that can be printed here: sliced (not failed, not
    // slicing) for a printer that slices alike, and within this printer's build volume.
    if (bedPanel && bedPanel->hasSelectedBed() && printerManager)
        if (auto job = printerManager->findJob(printerManager->currentJobUuid))
            printEnabled = job->printableOn(record) && job->fitProblem(record, printBedRim()).empty();
    // A printer whose Start is out (or not yet begun) is no free printer, whatever it says meanwhile.
    if (printEnabled && printerManager->printNotBegun(printerName)) printEnabled = false;
    // For a word that is not in the table the labels and buttons keep their last look; only the
    // temperature and the toast below are still updated.
    if (const StatusLook* look = lookFor(record.status)) {
        const std::string& s = record.status;
        if (printerStatusText) {
            printerStatusText->setTextKey(s.c_str());
            printerStatusText->setColor(look->colour);
        }
        statusColour = look->colour;
        if (printerNameText && printerNameText->isEnabled()) printerNameText->setEnabled(false);
        // Local copies, since the row is const and "printing" decides these two for itself.
        int32_t pause = look->pause, stop = look->stop;
        if (s == "printing") {
            // Only the job started here counts: an earlier job the printer still names does not.
            if (jobPhase == 1 && record.jobUuid == startedJobUuid && printerManager &&
                printerManager->findJob(record.jobUuid))
                jobPhase = 2;
            // The count is read before it is raised: the first two refreshes see 0 and 1 and keep
            // both buttons collapsed, the third sees 2 and shows them. Only "ready" and "finished"
            // reset it, so after a pause the buttons are there at the first "printing" again.
            const int32_t live = printingRefreshes > 1 ? O : C;
            pause = stop = live;
            ++printingRefreshes;
            const std::string left = remainingTime();
            if (!left.empty() && printerStatusText) {
                ovu::Translations* t = translations();
                std::string text = t ? t->format2("printerStatusRemainingTime", t->translate(s), left) : left;
                // Drops the key set above, so that the label holds the composed text with the
                // time. The next refresh sets the key again before it composes a new text.
                printerStatusText->setTextKey(nullptr);
                printerStatusText->setText(text.c_str());
            }
        }
        show(removeIcon, look->remove);
        show(printerInfoControls, look->idle);
        show(printerInfoLiveControls, look->live);
        show(printerJobPreviewContainer, look->live);
        show(pausePrintButton, pause);
        show(startPrintButton, look->resume);
        show(stopPrintButton, stop);
        for (auto* w : {&printerManualIcon, &printerMaintenanceIcon, &changeFilamentButton}) {
            show(*w, look->tools);
            enable(*w, look->tools != C);
        }
        show(printButton, look->print);
        // Visibility follows the status word, enabling follows the selected bed: a "ready" printer
        // shows Print even when there is nothing it could print.
        enable(printButton, printEnabled);
        // No known status word shows these four, so the table has no column for them.
        for (auto* w : {&printerHomeIcon, &exportGcodeButton, &doneButton, &stopPrinterTextButton}) show(*w, C);
        enable(printerHomeIcon, false);
        // Placed after the label is complete, so the log has the text as shown, with any remaining
        // time.
        if (s != statusBefore && printerStatusText)
            logInfo("Printer %s: %s", printerName.c_str(), printerStatusText->shownText().c_str());
        // Ends the time estimate for this print. If the Stop turns out not to have been carried
        // out, showJobEnd() sets the phase back to 2.
        if (s == "stopping") jobPhase = 0;
        if (s == "ready" || s == "finished") printingRefreshes = 0;
    }
    setTemperature(record.temperature);
    updateToast(notifications);
}

// Adds the serial code only when there is a real one: name "Left" with code "A12" gives "Left
// (A12)", while the code "?" or "Disconnected" gives just "Left".
std::string PrinterWidget::cardTitle() const {
    std::string title = record.myPrinterName;
    if (record.mySerialCode != "?" && record.mySerialCode != "Disconnected") title += " (" + record.mySerialCode + ")";
    return title;
}

void PrinterWidget::updateToast(NotificationManager* notifications) {
    if (!notifications || !toastActive) return;
    // While the toast is up its status is the status label's, as the card shows it now.
    const std::string text = printerStatusText ? printerStatusText->shownText() : std::string();
    const uint32_t colour = printerStatusText ? printerStatusText->colour : statusColour;
    // A false result ends the updates: later calls return at the top, and the toast no longer
    // keeps updateStatuses() busy.
    toastActive = notifications->updatePrintNotification(toastName, text, colour);
}

// Settles the job phase, chooses the toast's words and colour by the outcome, then raises the
// toast and hands its status line to updateToast().
void PrinterWidget::showJobEnd(const JobEnd& end, NotificationManager* notifications) {
    // A print that came back or that a Stop did not end goes on: the widget keeps following it.
    const bool goesOn = end.outcome == JobEnd::Resumed || end.outcome == JobEnd::NotCarriedOut;
    // An end that belongs to another job still gets its toast but must not disturb the phase of
    // the print started here.
    if (end.jobUuid == startedJobUuid) jobPhase = goesOn ? 2 : 0;
    ovu::Translations* t = translations();
    auto text = [t](const std::string& key) { return t ? t->translate(key) : key; };
    // The toast's message keeps the words of the event it tells of, whatever the printer says
    // later in its status line (a stopped print's "ready" would read as a success on its own).
    switch (end.outcome) {
        case JobEnd::Failed:
        case JobEnd::NotCarriedOut:
            toastText = text(end.reason);
            toastColour = kFailedColour;
            break;
        case JobEnd::Cancelled:
            // A cancelled print may come without a reason; the general key is translated then, so
            // the toast is not left blank.
            toastText = text(end.reason.empty() ? "stoppedPrinting" : end.reason);
            toastColour = kStoppedColour;
            break;
        case JobEnd::Finished:
        case JobEnd::Resumed: {
            const char* word = end.outcome == JobEnd::Finished ? "finished" : "printing";
            toastText = text(word);
            // Used without a null check, so "finished" and "printing" must both keep a row in
            // kLooks.
            toastColour = lookFor(word)->colour;
            break;
        }
    }
    // Logged before the check for a notification manager, so the end of a print is on record even
    // when no toast can be raised.
    logInfo("Print toast for %s: %s%s%s", printerName.c_str(), toastText.c_str(), end.printerMessage.empty() ? "" : ": ",
            end.printerMessage.c_str());
    if (!notifications) return;
    // The preview has no texture between setJob() and the next drawing, so the job's thumbnail is
    // asked as well. The picture may still be null.
    std::shared_ptr<ovu::Texture> picture = printerJobPreview ? printerJobPreview->texture() : nullptr;
    if (!picture && jobThumbnail) picture = jobThumbnail->texture();
    // One toast per printer: this one replaces what the printer's toast said before.
    KVQPrintNotification* toast = notifications->showPrintNotification(printerName, picture);
    if (!toast) return;
    // updateToast() finds the toast again under this name.
    toastName = printerName;
    // Titled as the card is: the printer's key is the program's name for it, not the user's.
    if (toast->title) {
        toast->title->setTextKey(nullptr);
        toast->title->setText(cardTitle().c_str());
    }
    if (toast->firstMessage) {
        // The printer's own words, bounded and on one line like the slicer's: the toast stays
        // inside the window whatever the printer sends.
        const std::string said = shortMessage(end.printerMessage);
        // The printer's message goes on a second line. With nothing said there is no line break,
        // so no empty line appears.
        const std::string news = said.empty() ? toastText : toastText + "\n" + said;
        toast->firstMessage->setTextKey(nullptr);
        toast->firstMessage->setText(news.c_str());
        toast->firstMessage->colour = toastColour;
        toast->firstMessage->visibility = ovu::Visible;
    }
    if (toast->secondMessage) toast->secondMessage->visibility = ovu::Collapsed;
    // Must be set before updateToast(), which returns at once while it is false.
    toastActive = true;
    updateToast(notifications);
}

// Writes the temperature in both scales and colours it by its warmth.
void PrinterWidget::setTemperature(float t) {
    if (!printerTemperatureText) return;
    std::string text;
    // A NaN or infinite reading has no defined result from lround(), so it shows as dashes
    // instead.
    if (std::isfinite(t)) {
        long c = 0, f = 0;
        wholeDegrees(t, c, f);
        ovu::Translations* tr = translations();
        text = tr ? tr->format2("celsiusFarenheitDegrees", std::to_string(c), std::to_string(f))
                  : std::to_string(c) + " / " + std::to_string(f);
    } else {
        ovu::Translations* tr = translations();
        text = tr ? tr->format2("celsiusFarenheitDegrees", "--", "--") : "--";
    }
    printerTemperatureText->setTextKey(nullptr);
    printerTemperatureText->setText(text.c_str());
    // The unrounded value decides: 29.6 is written as 30 but still gets the cool colour, exactly
    // 30 is warm and exactly 55 is hot.
    temperatureColour = t < 30.0f ? kCoolColour : t < 55.0f ? kWarmColour : kHotColour;
    printerTemperatureText->setColor(temperatureColour);
}

// Meant to follow a copyStyle() on the card, which may replace the colours its status and
// temperature gave the labels. A stored 0 counts as no colour set yet.
void PrinterWidget::restoreColours() {
    if (printerStatusText && statusColour) printerStatusText->setColor(statusColour);
    if (printerTemperatureText && temperatureColour) printerTemperatureText->setColor(temperatureColour);
    if (previewStyle == 1) setPreviewStyle(1);
}

// Time left by the slicer's estimate, or an empty string when none applies. A print of 3600
// seconds started 600000 ms ago has 3600000 - 600000 = 3000000 ms left, shown as "0:50:00"; once
// the estimate is used up the result is negative and formatRemaining() returns nothing.
std::string PrinterWidget::remainingTime() const {
    // The estimate is the started print's: not after it ended, nor for another print the printer names.
    const std::string& named = record.jobUuid;
    if (jobPhase == 0 || !(named.empty() || named == kNoJobUuid || named == startedJobUuid)) return std::string();
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(jobPrintSeconds > 0)) return std::string();
    const double total = jobPrintSeconds * 1000.0;
    // Bounds the value before the cast to int64_t, which is undefined for a double out of range,
    // and leaves room for adding the start time.
    if (!(total < 9.0e15)) return std::string();
    const int64_t left = static_cast<int64_t>(total) + jobStartMs - wallMs();
    return formatRemaining(left);
}

// Takes the thumbnail's texture at drawing time, and tries again at each drawing while there is
// none, so it need not be ready when setJob() is called.
void PrinterWidget::renderChildren(ovu::Point2 origin) {
    if (printerJobPreview && jobThumbnail && !printerJobPreview->texture())
        printerJobPreview->setTexture(jobThumbnail->texture());
    DrawerWidget::renderChildren(origin);
}

// Starts following a print on this card. The estimate counts from the moment of this call.
void PrinterWidget::setJob(const PrintJob& job) {
    jobThumbnail = job.thumbnail;
    // Removes the last job's picture; renderChildren() fills in the new one only while the texture
    // is null.
    if (printerJobPreview) printerJobPreview->setTexture(nullptr);
    // Phase 0 means no print is followed, 1 that one was started here but the printer has not yet
    // reported it, 2 that the printer has named it while printing. showStatus() makes the step
    // from 1 to 2.
    jobPhase = 1;
    // A toast still up from the last print keeps telling of that print, its status line the card's.
    startedJobUuid = job.uuid;
    jobPrintSeconds = job.printTime;
    jobStartMs = wallMs();
}

void PrinterWidget::setPreviewStyle(int index) {
    if (index < 0 || index > 1) return;
    // Stored before the checks below, so the choice is remembered even if there is no style to
    // apply; restoreColours() reads it to put a highlight back.
    previewStyle = index;
    const auto& style = previewStyles[index];
    if (!printerJobPreviewContainer || !style) return;
    auto* w = printerJobPreviewContainer.get();
    if (!w->templates) w->templates = std::make_unique<ovu::TemplateSet>();
    w->templates->normal = style;
    w->copyStyle(style.get());
}

// ---------------------------------------------------------------- printer list

PrinterInfoList::PrinterInfoList(const PrinterInfoList& o)
    : ovu::Container(o),
      screen(o.screen),
      printerManager(o.printerManager),
      printerWidgetTemplate(o.printerWidgetTemplate),
      printersContainer(nullptr),
      placeholderWidget(o.placeholderWidget),
      selectedStyleTemplate(o.selectedStyleTemplate),
      selectedWidget(o.selectedWidget),
      busy(o.busy) {}

PrinterInfoList::~PrinterInfoList() = default;

// Leaves out the container and the viewport: they are parts of this list, and the target finds its
// own in attach().
void PrinterInfoList::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<PrinterInfoList*>(target)) {
        t->screen = screen;
        t->printerManager = printerManager;
        t->printerWidgetTemplate = printerWidgetTemplate;
        t->placeholderWidget = placeholderWidget;
        t->selectedStyleTemplate = selectedStyleTemplate;
        t->selectedWidget = selectedWidget;
        t->busy = busy;
    }
}

// The copy constructor sets printersContainer to null, so the copy shows and updates no cards
// until attach() has found its own container.
std::shared_ptr<ovu::Widget> PrinterInfoList::clone() const {
    auto c = std::make_shared<PrinterInfoList>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Collects the templates and parts, then fills the list. A missing part is logged and left null,
// and the methods that need it return early.
void PrinterInfoList::attach(PrintPanelHost* host) {
    screen = host;
    // Gives the reference below something to refer to when there is no host; each lookup then ends
    // as a missing part.
    static const ovu::NamedWidgets none;
    const ovu::NamedWidgets& named = host ? host->namedWidgets() : none;
    auto take = [&](const char* id) -> std::shared_ptr<ovu::Widget> {
        auto it = named.find(id);
        if (it == named.end() || !it->second) {
            ovu::logMissingPart("printerInfoList", id);
            return nullptr;
        }
        return it->second;
    };
    printerWidgetTemplate = take("printerInfoWidget");
    selectedStyleTemplate = take("selectedPrinterInfoWidgetStyle");
    printersContainer = dynamic_cast<ovu::Container*>(findDescendant(this, "printersContainer"));
    if (!printersContainer) ovu::logMissingPart("printerInfoList", "printersContainer");
    printersViewport = dynamic_cast<ovu::Container*>(findDescendant(this, "printersViewport"));
    if (printersViewport) {
        printersViewport->handlers().add(ovu::code::KeyDown, onListKey, this);
        if (auto* bar = dynamic_cast<ovu::SolidScrollbar*>(findDescendant(this, "printersScrollBar")))
            bar->setTarget(std::static_pointer_cast<ovu::Container>(sharedOf(printersViewport)));
    }
    printerManager = host ? host->printerManager() : nullptr;
    // Last on purpose: it needs the container, the card template and the manager set above.
    refresh();
}

// Looked up afresh for each pass instead of being stored, so no pointer outlives the panel. It is
// null if any step of the path is missing, which leaves Print disabled.
PrintBedLayoutPanel* PrinterInfoList::bedPanel() const {
    if (!screen) return nullptr;
    const auto& named = screen->namedWidgets();
    auto it = named.find("printBedLayoutPanelPagesContainer");
    auto* pages = it == named.end() ? nullptr : dynamic_cast<ovu::Container*>(it->second.get());
    return pages ? pages->findChildRaw<PrintBedLayoutPanel>("printBedLayoutPanel") : nullptr;
}

// Cards are found by their widget name, which addPrinterWidget() sets to the printer key.
PrinterWidget* PrinterInfoList::widgetNamed(const std::string& key) const {
    return printersContainer ? printersContainer->findChildRaw<PrinterWidget>(key) : nullptr;
}

// Clones the template, binds the copy to the key and puts it into the container; a negative index
// appends. Returns null if the template is missing or is not a PrinterWidget.
std::shared_ptr<PrinterWidget> PrinterInfoList::addPrinterWidget(const std::string& key, int index) {
    auto* tmpl = dynamic_cast<PrinterWidget*>(printerWidgetTemplate.get());
    if (!tmpl || !printersContainer) return nullptr;
    auto w = std::dynamic_pointer_cast<PrinterWidget>(tmpl->cloneFromTemplate());
    if (!w) return nullptr;
    w->visibility = ovu::Visible;
    w->attach(printerManager, key);
    w->handlers().add(ovu::code::Press, onWidgetPress, this);
    w->name = key;
    if (index < 0)
        printersContainer->addChild(w);
    else
        printersContainer->insertChild(w, static_cast<size_t>(index));
    return w;
}

// Matches the cards to the manager's printer names. All are collapsed first and those still named
// are shown again, so the card of a printer that has gone stays in the container with its state
// and is reused if the key returns.
void PrinterInfoList::refresh() {
    if (!printersContainer || !printerManager) return;
    for (const auto& c : printersContainer->children()) c->visibility = ovu::Collapsed;
    PrintBedLayoutPanel* bed = bedPanel();
    NotificationManager* notifications = screen ? screen->notificationManager() : nullptr;
    int insertedAfterPlaceholder = 0;
    for (const std::string& key : printerManager->printerNames()) {
        if (PrinterWidget* w = widgetNamed(key)) {
            w->visibility = ovu::Visible;
            w->showStatus(bed, notifications);
            continue;
        }
        // rfind() with position 0 can match only at the start, so this asks whether the key lacks
        // the prefix.
        if (key.rfind("Kelm", 0) != 0) {
            addPrinterWidget(key, -1);
        } else if (key == kPlaceholderKey) {
            placeholderWidget = addPrinterWidget(key, -1);
        } else {
            // A printer the link reports joins right after the placeholder (in key order).
            int position = 0, at = -1;
            // position counts from 1, so for the placeholder it equals the index just behind it.
            // With the placeholder third, at is 3: the first new card goes to index 3 and the next
            // in the same refresh to 4. Without a placeholder card the new one is appended.
            for (const auto& c : printersContainer->children()) {
                ++position;
                if (placeholderWidget && c == placeholderWidget) at = position;
            }
            if (at >= 0) addPrinterWidget(key, at + insertedAfterPlaceholder++);
            else addPrinterWidget(key, -1);
        }
    }
    // Has to wait until the cards exist, because an end whose card is not found raises no toast.
    raiseJobEndToasts(notifications);
    // Also needs the cards in place. With fromClick false the selected style is copied to the card
    // as well.
    selectPrinter(printerManager->selectedPrinterName(), false);
}

void PrinterInfoList::raiseJobEndToasts(NotificationManager* notifications) {
    if (!printerManager) return;
    // Each end of a print raises its one toast, on the printer's widget.
    for (const JobEnd& end : printerManager->takeJobEnds())
        if (PrinterWidget* w = widgetNamed(end.printerKey)) w->showJobEnd(end, notifications);
}

// Updates the visible cards and works out busy, which tells whether the updates must go on. Unlike
// refresh() it makes no cards.
void PrinterInfoList::updateStatuses() {
    busy = false;
    if (!printersContainer) return;
    PrintBedLayoutPanel* bed = bedPanel();
    NotificationManager* notifications = screen ? screen->notificationManager() : nullptr;
    // Before the loop, so that the jobPhase and toastActive set here already count towards busy in
    // this pass.
    raiseJobEndToasts(notifications);
    // Iterates over a copy, so a change to the container's children during an update cannot upset
    // the loop.
    ovu::WidgetList copy = printersContainer->children();
    for (const auto& c : copy) {
        if (c->visibility == ovu::Collapsed) continue;
        auto* w = dynamic_cast<PrinterWidget*>(c.get());
        if (!w) continue;
        if (printerManager && printerManager->hasPrinter(w->printerName)) {
            w->showStatus(bed, notifications);
            if (w->jobPhase == 1 || w->jobPhase == 2 || w->toastActive) busy = true;
        } else {
            w->visibility = ovu::Collapsed;
        }
    }
    // A print still followed keeps the updates coming, a lost one too (it may come back, tile
    // closed or not): its later news has a toast to raise.
    if (printerManager && !busy) busy = printerManager->followsPrint();
}

// Gives the old card its ordinary style back, then marks the new one. An empty key just clears the
// selection and returns true; a key without a card returns false.
bool PrinterInfoList::selectPrinter(const std::string& key, bool fromClick) {
    if (selectedWidget) {
        if (!selectedWidget->templates) selectedWidget->templates = std::make_unique<ovu::TemplateSet>();
        if (selectedWidget->templates->normal != printerWidgetTemplate)
            selectedWidget->templates->normal = printerWidgetTemplate;
        selectedWidget->copyStyle(printerWidgetTemplate.get());
        if (auto* w = dynamic_cast<PrinterWidget*>(selectedWidget.get())) w->restoreColours();
    }
    if (key.empty()) {
        selectedWidget.reset();
        return true;
    }
    PrinterWidget* found = widgetNamed(key);
    if (!found) return false;
    // Asks layout() to scroll the card into view only when the selection changes. refresh()
    // selects the same printer again and again, and that must not undo the user's own scrolling.
    if (!selectedWidget || selectedWidget.get() != found) showSelected_ = true;
    selectedWidget = printersContainer->sharedChild(found);
    if (!selectedStyleTemplate) return true;
    if (!selectedWidget->templates) selectedWidget->templates = std::make_unique<ovu::TemplateSet>();
    if (selectedWidget->templates->normal == printerWidgetTemplate || !selectedWidget->templates->normal) {
        selectedWidget->templates->normal = selectedStyleTemplate;
        // When a click has just switched the normal template, the style is not copied here; other
        // calls go on and apply it at once.
        if (fromClick) return true;
    }
    selectedWidget->copyStyle(selectedStyleTemplate.get());
    found->restoreColours();
    return true;
}

// Copies the template styles onto the cards again, collapsed ones included, so that they are right
// when shown. Each card then puts back its own status, temperature and highlight colours, which
// the copy may have replaced.
void PrinterInfoList::followTheme() {
    if (!printersContainer) return;
    for (const auto& c : printersContainer->children()) {
        auto* w = dynamic_cast<PrinterWidget*>(c.get());
        if (!w) continue;
        const bool selected = c == selectedWidget && selectedStyleTemplate;
        w->copyStyle(selected ? selectedStyleTemplate.get() : printerWidgetTemplate.get());
        w->restoreColours();
    }
}

// The base layout runs first because the scroll needs the card's new position and height. While
// the card has no height yet the request stays pending for a later layout; once met it is cleared,
// so further layouts do not scroll.
void PrinterInfoList::layout() {
    ovu::Container::layout();
    if (!showSelected_ || !printersViewport || !selectedWidget || selectedWidget->height <= 0) return;
    showSelected_ = false;
    // The offset is applied when the list is drawn: no second layout is needed.
    printersViewport->scrollYToShowRange(selectedWidget->layoutY, selectedWidget->height);
}

// Returns false for a key it does not handle, so that onListKey() leaves the event unconsumed.
bool PrinterInfoList::scrollByKey(int32_t key) {
    ovu::Container* v = printersViewport;
    if (!v) return false;
    // A page is the viewport less one line, so a strip of the old view remains in sight, but never
    // less than one line: a height of 300 gives 260, a height of 60 gives 40 and not 20.
    const float line = 40, page = std::max(line, v->height - line);
    float to = v->scrollY;
    switch (key) {
        // scrollY grows towards the top of the list, hence Up adds and Home goes to the maximum.
        case 0x40000052: to += line; break;  // Up
        case 0x40000051: to -= line; break;  // Down
        case 0x4000004B: to += page; break;  // Page Up
        case 0x4000004E: to -= page; break;  // Page Down
        case 0x4000004A: to = v->maxScrollY; break;  // Home
        case 0x4000004D: to = v->minScrollY; break;  // End
        default: return false;
    }
    v->setScrollY(to);
    return true;
}

std::string PrinterInfoList::selectedPrinterName() const { return selectedWidget ? selectedWidget->name : std::string(); }

void PrinterInfoList::highlightJob(const std::string& jobUuid) {
    if (!printersContainer) return;
    for (const auto& c : printersContainer->children()) {
        auto* w = dynamic_cast<PrinterWidget*>(c.get());
        if (!w || c->visibility == ovu::Collapsed) continue;
        // Right after a start the printer's record may still name an earlier job, so in phase 1
        // the job started here is compared instead.
        const std::string& shown = w->jobPhase == 1 ? w->startedJobUuid : w->record.jobUuid;
        // An empty jobUuid matches no card, even one whose own job id is empty, so it takes the
        // highlight off the visible cards.
        w->setPreviewStyle(!jobUuid.empty() && shown == jobUuid ? 1 : 0);
    }
}

void PrinterInfoList::clearJobHighlight() {
    if (!printersContainer) return;
    for (const auto& c : printersContainer->children()) {
        auto* w = dynamic_cast<PrinterWidget*>(c.get());
        if (w && c->visibility != ovu::Collapsed) w->setPreviewStyle(0);
    }
}

// Links each class to the name by which the widget factory knows it, so this has to run before
// widgets are made by these names.
void registerPrinterListWidgets() {
    ovu::registerWidgetFactory<PrinterInfoList>("PrinterInfoList");
    ovu::registerWidgetFactory<PrinterWidget>("PrinterWidget");
    ovu::registerWidgetFactory<PrinterDrawerBar>("PrinterDrawerBar");
}

}  // namespace printing
