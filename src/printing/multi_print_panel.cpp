/*
 * Runs the print view's panel, from choosing a profile to slicing the bed and following the
 * printers. attach binds the host's named widgets and registers the free functions below as
 * handlers, with the panel as user data. Choosing a profile goes to sliceModel, and choosing a
 * printer does too when the two printers would slice differently. A print starts from a copy of
 * the current job, made and tracked by the printer manager. The manager's current job uuid and its
 * change counters are the shared state: events alter the former, and a timer re-armed from layout
 * and onTimer polls the latter to refresh the printer list.
 */
#include "printing/multi_print_panel.h"

#include <cmath>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "printing/gcode_preview.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings.h"
#include "printing/print_settings_find.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/printer_window_parts.h"

namespace printing {
namespace {

// The cast is unchecked, so it holds only for handlers registered with a MultiPrintPanel pointer
// as user data, as attach does.
MultiPrintPanel* panelOf(ovu::Event* e) { return static_cast<MultiPrintPanel*>(e->userData); }

void onProfileChosen(ovu::Event* e) { panelOf(e)->onProfileChosen(); }
void onPanelTimer(ovu::Event* e) { panelOf(e)->onTimer(); }
void onAdvancedSettings(ovu::Event* e) {
    if (auto* p = panelOf(e); p && p->screen) p->screen->showAdvancedPrintSettings();
}
void onPrinterPreferences(ovu::Event* e) {
    if (auto* p = panelOf(e); p && p->screen) p->screen->showPrinterPreferences();
}
void onPrinterEvent(ovu::Event* e) {
    // The cast drops an event that carries no printer data, so the panel's method can rely on the
    // printer fields being there.
    if (auto* pe = dynamic_cast<PrinterWidgetEvent*>(e)) panelOf(e)->onPrinterEvent(*pe);
}
// Pops whatever is on top of the stack, without naming a dialog: a caller has to know that its own
// overlay is the topmost one.
void popOverlay() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->screenStack().pop();
}
// Closes a dialog that needs no further step. onDialogKey passes its event through here as well,
// so isClickRelease also decides for keys.
void onDialogOk(ovu::Event* e) {
    if (!ovu::isClickRelease(e)) return;
    popOverlay();
    e->status = ovu::kConsumed;
}
// Return, keypad Enter and Escape on a dialog's only button close it as its release does.
bool isDialogKey(ovu::Event* e) {
    // Unchecked cast: this may only be asked from a KeyDown handler.
    const int32_t key = static_cast<ovu::KeyboardEvent*>(e)->key;
    return key == 13 || key == 27 || key == 0x40000058 /* keypad Enter */;
}
void onDialogKey(ovu::Event* e) {
    if (isDialogKey(e)) onDialogOk(e);
}
void onSlicingFailedKey(ovu::Event* e);
// Closes the dialog like onDialogOk and then returns to the design view. The overlay is popped
// first, so the dialog is no longer on top of the stack when the view changes.
void onSlicingFailedOk(ovu::Event* e) {
    if (!ovu::isClickRelease(e)) return;
    popOverlay();
    e->status = ovu::kConsumed;
    if (auto* p = panelOf(e); p && p->screen) p->screen->showDesignView();
}

void onSlicingFailedKey(ovu::Event* e) {
    if (isDialogKey(e)) onSlicingFailedOk(e);
}

// Gives a borrowed pointer: the host's map stays the owner. A null host or an unknown id gives
// null, so callers can chain a cast or a visibility change without looking first.
ovu::Widget* namedIn(PrintPanelHost* host, const char* id) {
    if (!host) return nullptr;
    const auto& named = host->namedWidgets();
    auto it = named.find(id);
    return it == named.end() ? nullptr : it->second.get();
}

// Compares the printer chosen before with the one chosen now. With neither present there is
// nothing to redo; with just one present the answer is yes; with both, only the differences that
// slicesAlike looks at count.
bool needsReslice(const std::optional<PrinterRecord>& a, const std::optional<PrinterRecord>& b) {
    if (!a || !b) return a.has_value() != b.has_value();
    return !slicesAlike(*a, *b);
}

}  // namespace

// ---------------------------------------------------------------- manager

bool PrintPanelsManager::setup(PrintPanelHost* host) {
    // The host is stored even when the panel turns out to be missing and setup returns false.
    screen = host;
    auto* panel = dynamic_cast<MultiPrintPanel*>(namedIn(host, "multiPrintPanel"));
    multiPrintPanel = panel;
    if (!panel) {
        ovu::logMissingPart("printPanels", "multiPrintPanel");
        return false;
    }
    // at() cannot throw here, since the lookup above has already found this id.
    host->addToMainScreen(host->namedWidgets().at("multiPrintPanel"));
    printerInfoList = dynamic_cast<PrinterInfoList*>(namedIn(host, "printerInfoList"));
    // attach has to come before refresh: it stores the host, and without one commonRefresh returns
    // at once.
    panel->attach(host);
    setCurrentPanel(panel);
    panel->refresh();
    return true;
}

// ---------------------------------------------------------------- panel

MultiPrintPanel::MultiPrintPanel(const MultiPrintPanel& o)
    : PrintPanel(o),
      requiredPrintTimeText(o.requiredPrintTimeText),
      filamentRequiredText(o.filamentRequiredText),
      profileDropDown(o.profileDropDown),
      printerInfoList(o.printerInfoList),
      screen(o.screen),
      bedClearanceValue(o.bedClearanceValue),
      selectedProfile(o.selectedProfile),
      userProfilesHeader(o.userProfilesHeader),
      advancedPrintSettingsIcon(o.advancedPrintSettingsIcon),
      printersPreferencesButton(o.printersPreferencesButton),
      lastStatusChangeTime(o.lastStatusChangeTime),
      lastPrintersChangeTime(o.lastPrintersChangeTime),
      lastStatusRefresh(o.lastStatusRefresh),
      lastStatusChangeCount(o.lastStatusChangeCount),
      lastPrintersChangeCount(o.lastPrintersChangeCount),
      cannotPrintDialog(o.cannotPrintDialog),
      cannotPrintDialogOKButton(o.cannotPrintDialogOKButton),
      slicingFailedDialog(o.slicingFailedDialog),
      slicingFailedDialogOKButton(o.slicingFailedDialogOKButton),
      modelNotSlicedDialog(o.modelNotSlicedDialog),
      modelNotSlicedDialogOKButton(o.modelNotSlicedDialogOKButton),
      stoppedPrintingDialog(o.stoppedPrintingDialog),
      stoppedPrintingDialogOKButton(o.stoppedPrintingDialogOKButton),
      stopPrintingFailedDialog(o.stopPrintingFailedDialog),
      failedStopPrintButton(o.failedStopPrintButton),
      printerDisconnectedDialog(o.printerDisconnectedDialog),
      printerDisconnectedDialogOKButton(o.printerDisconnectedDialogOKButton),
      gcodePreview(o.gcodePreview) {}

// The manager holds plain pointers to the panel. Each is cleared only if it points at this object,
// so destroying a clone leaves the live panel registered.
MultiPrintPanel::~MultiPrintPanel() {
    auto m = PrintPanelsManager::instance();
    if (m->currentPanel() == this) m->setCurrentPanel(nullptr);
    if (m->multiPrintPanel == this) m->multiPrintPanel = nullptr;
}

// Copies the pointers themselves, so both panels then refer to the same widgets and dialogs. A
// target of another class gets only the base properties. The copy constructor lists the same
// fields, so a new field that clones should carry belongs in both places.
void MultiPrintPanel::copyPropertiesTo(ovu::Widget* target) const {
    PrintPanel::copyPropertiesTo(target);
    auto* t = dynamic_cast<MultiPrintPanel*>(target);
    if (!t) return;
    t->requiredPrintTimeText = requiredPrintTimeText;
    t->filamentRequiredText = filamentRequiredText;
    t->profileDropDown = profileDropDown;
    t->printerInfoList = printerInfoList;
    t->screen = screen;
    t->bedClearanceValue = bedClearanceValue;
    t->selectedProfile = selectedProfile;
    t->userProfilesHeader = userProfilesHeader;
    t->advancedPrintSettingsIcon = advancedPrintSettingsIcon;
    t->printersPreferencesButton = printersPreferencesButton;
    t->lastStatusChangeTime = lastStatusChangeTime;
    t->lastPrintersChangeTime = lastPrintersChangeTime;
    t->lastStatusRefresh = lastStatusRefresh;
    t->lastStatusChangeCount = lastStatusChangeCount;
    t->lastPrintersChangeCount = lastPrintersChangeCount;
    t->cannotPrintDialog = cannotPrintDialog;
    t->cannotPrintDialogOKButton = cannotPrintDialogOKButton;
    t->slicingFailedDialog = slicingFailedDialog;
    t->slicingFailedDialogOKButton = slicingFailedDialogOKButton;
    t->modelNotSlicedDialog = modelNotSlicedDialog;
    t->modelNotSlicedDialogOKButton = modelNotSlicedDialogOKButton;
    t->stoppedPrintingDialog = stoppedPrintingDialog;
    t->stoppedPrintingDialogOKButton = stoppedPrintingDialogOKButton;
    t->stopPrintingFailedDialog = stopPrintingFailedDialog;
    t->failedStopPrintButton = failedStopPrintButton;
    t->printerDisconnectedDialog = printerDisconnectedDialog;
    t->printerDisconnectedDialogOKButton = printerDisconnectedDialogOKButton;
    t->gcodePreview = gcodePreview;
}

// The children are cloned, but the member pointers come from the copy constructor and still name
// the source's widgets. Only attach, run on the clone, looks up its own drop-down and labels.
std::shared_ptr<ovu::Widget> MultiPrintPanel::clone() const {
    auto c = std::make_shared<MultiPrintPanel>(*this);
    cloneChildrenInto(*c);
    return c;
}

float MultiPrintPanel::bedClearance() { return bedClearanceValue; }

void MultiPrintPanel::addProfileItem(const char* name, const char* label) {
    if (!profileDropDown || !name) return;
    // The popup is built first because its list is read on the next line.
    profileDropDown->buildPopup();
    if (ovu::SelectionList* list = profileDropDown->popupList) {
        list->addItem(name, label ? label : name, false, 0);
        // A row without a profile behind it (a document's stored profile) cannot be chosen.
        AdvancedPrintSettings* aps = screen ? screen->advancedPrintSettings() : nullptr;
        if (aps && !aps->hasProfile(name))
            if (auto row = list->getChild(name)) row->setEnabled(false);
        // The header for user profiles shows only while a row follows it; removeProfileItem
        // applies the same test the other way round.
        if (userProfilesHeader && list->nextChild(userProfilesHeader.get()))
            userProfilesHeader->visibility = ovu::Visible;
    }
}

void MultiPrintPanel::removeProfileItem(const char* name) {
    ovu::SelectionList* list = profileDropDown ? profileDropDown->popupList : nullptr;
    if (!list || !name) return;
    if (auto row = list->getChild(name)) {
        // The selection is moved off the row before the row goes, so the list is not left with a
        // removed row as its selected one. The local pointer keeps the row alive until the end of
        // the block.
        if (list->selectedRow == row) list->selectItem("", false);
        list->removeChild(row.get());
    }
    if (userProfilesHeader && !list->nextChild(userProfilesHeader.get()))
        userProfilesHeader->visibility = ovu::Collapsed;
}

// With reslice false only the drop-down changes. A null name keeps the current choice, yet a
// requested slice still runs with it.
void MultiPrintPanel::selectProfile(const char* name, bool reslice) {
    if (profileDropDown && name) profileDropDown->selectItem(name);
    if (reslice) {
        sliceModel();
        if (screen) screen->requestRelayout();
    }
}

// Switches to the preview whether or not there are jobs, unlike showCanvasOrPreview, which decides
// by the job list.
void MultiPrintPanel::showPrintView() {
    commonRefresh();
    for (const char* id : {"canvas", "orientationCube", "dynamicToolbar"})
        setVisibility(namedIn(screen, id), ovu::Collapsed);
    if (gcodePreview) {
        if (gcodePreview->controls) {
            // Playback is stopped and put at its end, 1.0, so the view opens on the whole toolpath
            // and not part way through it.
            gcodePreview->controls->setPaused(true);
            gcodePreview->controls->setProgress(1.0f);
        }
        gcodePreview->visibility = ovu::Visible;
    }
    setVisibility(namedIn(screen, "printPreviewEditModelButton"), ovu::Collapsed);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

void MultiPrintPanel::showCanvasOrPreview() {
    // Starts as true so that without a host or a manager the canvas is shown, not an empty
    // preview.
    bool none = true;
    if (PrinterManager* m = screen ? screen->printerManager() : nullptr) {
        // The lock lives only for this block: the job list is released before widgets are touched
        // and a layout is requested.
        std::lock_guard<std::mutex> lock(m->jobsMutex);
        none = m->jobs.empty();
    }
    setVisibility(namedIn(screen, "canvas"), none ? ovu::Visible : ovu::Collapsed);
    if (gcodePreview) gcodePreview->visibility = none ? ovu::Collapsed : ovu::Visible;
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

void MultiPrintPanel::noOperation() {}

// The pointer refers to the member selectedName_ and holds only until the next call, which
// overwrites it. Callers that keep the name copy it into a std::string. With no row selected the
// text is empty, never null.
const char* MultiPrintPanel::selectedProfileName() {
    auto row = profileDropDown ? profileDropDown->getSelectedItem() : nullptr;
    selectedName_ = row ? row->name : std::string();
    return selectedName_.c_str();
}

void MultiPrintPanel::refresh() {
    commonRefresh();
    if (printersPreferencesButton) printersPreferencesButton->visibility = ovu::Visible;
}

// Every part may be missing: a lookup that fails leaves a null member, and the code that uses it
// tests for that. Handlers get this panel as user data, so they belong to this object and not to
// the one it was cloned from.
void MultiPrintPanel::attach(PrintPanelHost* host) {
    screen = host;
    auto* settings = dynamic_cast<ovu::Container*>(findDescendant(this, "printSettingsContainer"));
    auto* selection = dynamic_cast<ovu::Container*>(findDescendant(settings, "printProfileSelectionContainer"));
    profileDropDown = dynamic_cast<ovu::DropDown*>(findDescendant(selection, "profileDropDown"));
    if (!profileDropDown) ovu::logMissingPart("multiPrintPanel", "profileDropDown");
    if (profileDropDown) profileDropDown->buildPopup();
    AdvancedPrintSettings* aps = host ? host->advancedPrintSettings() : nullptr;
    if (aps && profileDropDown) aps->fillProfileDropDown(profileDropDown, userProfilesHeader);
    if (profileDropDown && profileDropDown->popupList) {
        // Added after fillProfileDropDown, so a selection made while the list is being filled does
        // not reach onProfileChosen and start a slice.
        profileDropDown->popupList->handlers().add(ovu::code::Activate, ::printing::onProfileChosen, this);
        // Rows of document profiles (no profile behind them) cannot be chosen here either.
        if (aps)
            profileDropDown->popupList->forEachChild([&](const std::shared_ptr<ovu::Widget>& row) {
                // Rows already disabled, rows without a name, the user profiles header and rows
                // whose name starts with the prefix are left as they are; rfind with position 0 is
                // a starts-with test. Of the rest, those that hasProfile does not know are
                // disabled.
                if (row->isEnabled() && !row->name.empty() && row != userProfilesHeader &&
                    row->name.rfind("printProfileDropDown_", 0) != 0 && !aps->hasProfile(row->name))
                    row->setEnabled(false);
                return true;
            });
    }
    selectedProfile = selectedProfileName();
    advancedPrintSettingsIcon = sharedOf(findDescendant(selection, "advancedPrintSettingsIcon"));
    if (advancedPrintSettingsIcon) advancedPrintSettingsIcon->handlers().add(ovu::code::Click, onAdvancedSettings, this);
    auto* estimates = findDescendant(settings, "printEstimatesContainer");
    requiredPrintTimeText = dynamic_cast<ovu::TextLabel*>(findDescendant(estimates, "requiredPrintTimeText"));
    filamentRequiredText = dynamic_cast<ovu::TextLabel*>(findDescendant(estimates, "filamentRequiredText"));

    // A lasting empty map, so the reference below has something to bind to when host is null; each
    // take then logs its part as missing.
    static const ovu::NamedWidgets none;
    const ovu::NamedWidgets& named = host ? host->namedWidgets() : none;
    auto take = [&](const char* id) -> std::shared_ptr<ovu::Widget> {
        auto it = named.find(id);
        if (it == named.end() || !it->second) {
            ovu::logMissingPart("multiPrintPanel", id);
            return nullptr;
        }
        return it->second;
    };
    printersPreferencesButton = take("printersPreferencesButton");
    if (printersPreferencesButton) printersPreferencesButton->handlers().add(ovu::code::Click, onPrinterPreferences, this);
    auto list = take("printerInfoList");
    printerInfoList = dynamic_cast<PrinterInfoList*>(list.get());
    if (printerInfoList) {
        printerInfoList->attach(host);
        // Walks the codes from Selected to Pause, so the printer_event values must stay
        // consecutive with these two at the ends. A code added outside that range would never
        // reach onPrinterEvent.
        for (int32_t c = printer_event::Selected; c <= printer_event::Pause; c += 1)
            printerInfoList->handlers().add(c, ::printing::onPrinterEvent, this);
    }
    slicingFailedDialog = take("slicingFailedDialog");
    slicingFailedDialogOKButton = take("slicingFailedDialogOKButton");
    modelNotSlicedDialog = take("modelNotSlicedDialog");
    cannotPrintDialog = take("cannotPrintDialog");
    cannotPrintDialogOKButton = take("cannotPrintDialogOKButton");
    modelNotSlicedDialogOKButton = take("modelNotSlicedDialogOKButton");
    stoppedPrintingDialog = take("stoppedPrintingDialog");
    stoppedPrintingDialogOKButton = take("stoppedPrintingDialogOKButton");
    stopPrintingFailedDialog = take("stopPrintingFailedDialog");
    failedStopPrintButton = take("failedStopPrintButton");
    printerDisconnectedDialog = take("printerDisconnectedDialog");
    printerDisconnectedDialogOKButton = take("printerDisconnectedDialogOKButton");
    // Only a plain pointer is kept, so the widget lives as long as the host's map, or another
    // owner, holds it.
    gcodePreview = dynamic_cast<GCODEModelsWidget*>(take("GCODEpreviewWidget").get());
    if (slicingFailedDialogOKButton) {
        // This button has its own handlers because closing its dialog also leaves the print view;
        // the buttons in the loop below only close theirs.
        slicingFailedDialogOKButton->handlers().add(ovu::code::Release, onSlicingFailedOk, this);
        slicingFailedDialogOKButton->handlers().add(ovu::code::KeyDown, onSlicingFailedKey, this);
    }
    for (auto* b : {&modelNotSlicedDialogOKButton, &cannotPrintDialogOKButton, &stoppedPrintingDialogOKButton,
                    &printerDisconnectedDialogOKButton})
        if (*b) {
            (*b)->handlers().add(ovu::code::Release, onDialogOk, this);
            (*b)->handlers().add(ovu::code::KeyDown, onDialogKey, this);
        }

    visibility = ovu::Visible;
    commonRefresh();
    // This only registers the handler. The timer itself is started by layout, once the panel has a
    // size, which the layout request below leads to.
    handlers().add(ovu::code::Timer, onPanelTimer, this);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

// Looked up afresh on each call and not cached, so callers test the result every time. Null when
// the pages container or the panel inside it is missing.
PrintBedLayoutPanel* MultiPrintPanel::bedPanel() const {
    auto* pages = dynamic_cast<ovu::Container*>(namedIn(screen, "printBedLayoutPanelPagesContainer"));
    return pages ? pages->findChildRaw<PrintBedLayoutPanel>("printBedLayoutPanel") : nullptr;
}

void MultiPrintPanel::commonRefresh() {
    if (!screen) return;
    screen->refreshManualControls();
    if (PrinterManager* m = screen->printerManager()) {
        // The stamps are read before the list is refreshed. A change that arrives during the
        // refresh then leaves the manager's counter ahead of the stored one, and the next tick
        // refreshes again; read afterwards, that change would be lost.
        lastPrintersChangeTime = m->printersChangeTime.load();
        lastPrintersChangeCount = m->printersChangeCount.load();
    }
    if (printerInfoList) printerInfoList->refresh();
    screen->requestRelayout();
}

// Copies the choice to the drop-down in the advanced settings, so both show the same profile, and
// then slices with it.
void MultiPrintPanel::onProfileChosen() {
    const std::string name = selectedProfileName();
    if (AdvancedPrintSettings* aps = screen ? screen->advancedPrintSettings() : nullptr) {
        if (aps->profileDropDown) aps->profileDropDown->selectItem(name);
        aps->setNeedsLayout();
    }
    sliceModel();
}

// Finds the bed's job, gives it the chosen profile and the selected printer, checks that it fits
// and only then starts the slice. Each early return leaves the current job uuid unassigned here.
void MultiPrintPanel::sliceModel() {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m || !bedPanel()) return;
    // A print shown is never sliced again: the bed it was copied from is, or nothing.
    auto job = m->bedJobOf(m->currentJobUuid);
    if (!job && m->findJob(m->currentJobUuid)) return;
    // No bed current yet (the first slices are still running or failed): the selected bed's job,
    // or else the first bed's, takes the profile.
    if (!job) {
        PrintBedLayoutPanel* bed = bedPanel();
        // The name of a row in the bed list serves as the job's uuid.
        if (bed->bedSelectionList && bed->bedSelectionList->selectedRow)
            job = m->bedJobOf(bed->bedSelectionList->selectedRow->name);
        if (!job) {
            // The scope ends the lock before the manager is called again further down. The search
            // takes the first job that is neither printing nor started.
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            for (const auto& j : m->jobs)
                if (j->state.load() != kJobPrinting && !j->started) {
                    job = j;
                    break;
                }
        }
    }
    if (!job) return;
    const std::string profileName = selectedProfileName();
    AdvancedPrintSettings* aps = screen->advancedPrintSettings();
    // Null when the settings, their profile manager or the name is missing, as well as when no
    // profile has that name; all these cases end in the test below.
    const PrintProfile* profile =
        aps && aps->profilesManager && !profileName.empty() ? aps->profilesManager->profileByName(profileName) : nullptr;
    if (!profile) {
        // A document's profile row has no profile behind it: the job stays as it is.
        logError("No print profile named %s: the bed is not sliced again", profileName.c_str());
        return;
    }
    // With no printer selected, a default record stands in, so slicing is still tried.
    const PrinterRecord printer = m->selectedPrinter().value_or(PrinterRecord());
    // The job takes over the printer and settings before the fit is tested, so a refused job
    // already carries them and the profile name.
    job->sliceFor(printer, aps->profilesManager->settingsJsonForSlicing(*profile, printer));
    job->profileName = profileName;
    // A false result means the job was refused and its errorText says why. The bed is then
    // selected so that the user sees it, and no slice starts.
    if (!job->refuseUnlessItFits(printer, printBedRim())) {
        // Said where the user waits for the slice, with no toolpath or estimate of another printer.
        logInfo("Bed %s does not fit %s: %s", job->uuid.c_str(), printer.key().c_str(), job->errorText.c_str());
        bedPanel()->selectJob(job->uuid);
        return;
    }
    // If the manager does not accept the job, the current job stays as it was and the progress bar
    // is not opened.
    if (!m->sliceJob(job)) return;
    // Compared before the assignment below, which would make the two uuids equal and the bed would
    // never be selected.
    if (m->currentJobUuid != job->uuid) bedPanel()->selectJob(job->uuid);
    m->currentJobUuid = job->uuid;
    if (SlicingBarDialog* bar = screen->slicingBar()) {
        bar->open();
        bar->setDisplayText("slicingModel");
    }
}

void MultiPrintPanel::applySelectedPrinter() {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m) return;
    const std::string name = printerInfoList ? printerInfoList->selectedPrinterName() : std::string();
    // The swap returns the record before and after in one call, so the test at the end compares
    // the two printers that were really exchanged.
    auto [before, after] = m->swapSelectedPrinter(name);
    const PrinterRecord r = after.value_or(PrinterRecord());
    // Shape 1 is a round bed. It is centred on the origin and its size holds half widths: a bed of
    // 200 by 200 and 180 high gives {100, 100, 180}. Other shapes keep their own origin and full
    // size, {200, 200, 180}.
    const bool round = r.bedShape == 1;
    const Vec3 origin = round ? Vec3{0, 0, 0} : Vec3{r.originX, r.originY, 0};
    const Vec3 size = round ? Vec3{r.bedX / 2, r.bedY / 2, r.bedZ} : Vec3{r.bedX, r.bedY, r.bedZ};
    // The preview takes the shape the other way round from the record: 0 for round, 1 for the
    // rest.
    if (gcodePreview) gcodePreview->setBed(round ? 0 : 1, origin, size);
    screen->createBedGrid(round, origin, size);
    // Last, so the preview and the grid already show the new bed when a slice starts. Printers
    // that slice alike keep the toolpath they have.
    if (needsReslice(before, after)) sliceModel();
}

// Prints a duplicate of the current job made for the event's printer, so the bed's own job stays
// available for another slice or print. A failed duplicate marks the event as prevented and opens
// the dialog that fits the cause.
void MultiPrintPanel::startPrint(PrinterWidgetEvent& e) {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    std::shared_ptr<PrintJob> copy;
    std::string why;
    if (m && e.record) copy = m->findJob(m->duplicateJob(m->currentJobUuid, *e.record, &why));
    if (!copy) {
        e.defaultPrevented = true;
        // A sliced bed that cannot go to this printer says why, never "wait for slicing".
        auto* box = dynamic_cast<ovu::Container*>(cannotPrintDialog.get());
        auto* message = box ? box->findChildRaw<ovu::TextLabel>("message") : nullptr;
        // A reason can only have been written by duplicateJob, which is called only with a record,
        // so e.record is not null inside this branch.
        if (!why.empty() && message) {
            logInfo("No print on %s: %s", e.record->key().c_str(), why.c_str());
            message->setText(why.c_str());
            showDialog(cannotPrintDialog);
            return;
        }
        // A bed whose slice failed will not slice by waiting: it says so, not "wait".
        auto current = m ? m->findJob(m->currentJobUuid) : nullptr;
        const bool failed = current && current->sliceFailed();
        // If the dialog for failed slices is missing, the general one is used in its place.
        showDialog(failed && slicingFailedDialog ? slicingFailedDialog : modelNotSlicedDialog);
        return;
    }
    m->startJob(*e.record, copy);
    // The row gets the job before the refresh below goes through the list.
    if (e.widget) e.widget->setJob(*copy);
    commonRefresh();
}

void MultiPrintPanel::showDialog(const std::shared_ptr<ovu::Widget>& dialog) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!dialog || !ui) return;
    ui->screenStack().pushOverlay(dialog, true);
    // The keyboard goes to the dialog's button, so Return or Escape closes it.
    for (const auto* ok : {&slicingFailedDialogOKButton, &modelNotSlicedDialogOKButton, &cannotPrintDialogOKButton,
                           &stoppedPrintingDialogOKButton,
                           &printerDisconnectedDialogOKButton, &failedStopPrintButton})
        for (ovu::Widget* p = ok->get(); p; p = p->getParent())
            if (p == dialog.get()) {
                ui->setFocus(*ok);
                return;
            }
}

// Carries out what the user chose on a printer's row. Most actions need the printer's record and
// do nothing without it; the windows and slide shows are opened by printer name instead.
void MultiPrintPanel::onPrinterEvent(PrinterWidgetEvent& e) {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m) return;
    switch (e.code) {
        case printer_event::Selected:
            // The selection is applied before the refresh, so the list is redrawn with the new
            // printer already set in the manager.
            applySelectedPrinter();
            commonRefresh();
            break;
        case printer_event::JobPreview: {
            if (!e.record) return;
            auto job = m->findJob(e.record->jobUuid);
            PrintBedLayoutPanel* bed = bedPanel();
            if (!job || !bed) return;
            // The tile is selected first, because the explicit onBedSelected below then acts on
            // that selection. A job without a tile leaves the selection alone.
            if (auto* tile = bed->tileFor(job->uuid))
                if (bed->bedSelectionList) bed->bedSelectionList->selectItem(tile->name, false);
            bed->onBedSelected();
            // The job shown is a print, which sliceModel will not slice again, so choosing a
            // profile would have no effect.
            if (profileDropDown) profileDropDown->setEnabled(false);
            if (e.widget) e.widget->setPreviewStyle(1);
            commonRefresh();
            break;
        }
        case printer_event::Remove:
            m->removePrinter(e.printerName);
            // If the removed printer was the selected one, list and manager can now disagree. The
            // list is refreshed first because applySelectedPrinter reads the name from it and
            // passes that to the manager.
            if (printerInfoList && printerInfoList->selectedPrinterName() != m->selectedPrinterName()) {
                commonRefresh();
                applySelectedPrinter();
            }
            commonRefresh();
            break;
        case printer_event::Home:
            // G28 is the standard G-code command for homing the axes.
            if (e.record) m->sendGcode(*e.record, "G28");
            break;
        case printer_event::ManualControls:
            // Takes the top overlay away before the window opens, so the controls do not come up
            // above it. The null parent places the window over the host's owner screen, without a
            // back button.
            popOverlay();
            e.status = ovu::kConsumed;
            screen->showManualPrinterControls(e.printerName, nullptr);
            break;
        case printer_event::Calibrate:
            // Calibration is refused with a message above 50 degrees: 50.0 still starts it, 50.1
            // does not. Without a record the temperature is unknown and the slide show opens.
            if (e.record && e.record->temperature > 50.0f) {
                if (ovu::UIManager* ui = ovu::UIManager::instance()) {
                    auto current = ui->currentScreen();
                    ui->showMessageBox(0x20, ui->translations().translate("calibTempError"),
                                       current ? current->title().c_str() : nullptr);
                }
            } else {
                screen->showCalibrationSlideShow(e.printerName);
            }
            break;
        case printer_event::ChangeFilament:
            screen->showChangeFilamentSlideShow(e.printerName);
            break;
        case printer_event::Print:
            startPrint(e);
            break;
        case printer_event::Resume:
            if (e.record) m->resumePrint(*e.record);
            commonRefresh();
            break;
        case printer_event::Clear:
            if (e.record) m->clearPrinter(*e.record);
            break;
        case printer_event::ExportGcode:
            // Exports the current job's file, not that of the event's printer; a job without a
            // G-code path yet is passed over.
            if (auto job = m->findJob(m->currentJobUuid); job && !job->gcodePath.empty())
                screen->exportGcodeFile(job->gcodePath);
            break;
        case printer_event::Stop:
            if (e.record) m->stopPrint(*e.record);
            commonRefresh();
            break;
        case printer_event::Pause:
            if (e.record) m->pausePrint(*e.record);
            commonRefresh();
            break;
        default:
            break;
    }
}

// The size counts too: a panel that is visible but not yet laid out has no area and is not taken
// as shown.
bool MultiPrintPanel::isShown() const {
    return (visibility == ovu::Overlapping || visibility == ovu::Visible) && width > 0 && height > 0;
}

void MultiPrintPanel::layout() {
    // The base class goes first because isShown reads the width and height that layout settles. A
    // panel that becomes visible again also restarts its timer here, after onTimer has let it
    // lapse.
    PrintPanel::layout();
    if (isShown())
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->ensureTimer(kShownTimerMs, this, false);
}

void MultiPrintPanel::onTimer() {
    // Updates first and then arms the next tick. While the panel is shown it ticks at the shown
    // rate; hidden, it goes on at the busy rate only as long as the printer list is busy.
    // Otherwise no timer is armed until the next layout.
    periodicUpdate(false);
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return;
    if (isShown())
        ui->ensureTimer(kShownTimerMs, this, false);
    else if (printerInfoList && printerInfoList->busy)
        ui->ensureTimer(kBusyTimerMs, this, false);
}

// Does the least work that keeps the panel current: a change in the set of printers rebuilds the
// list, and anything smaller only updates the statuses. force takes the first path whatever the
// counter says.
void MultiPrintPanel::periodicUpdate(bool force) {
    if (!screen) return;
    screen->refreshManualControls();
    PrinterManager* m = screen->printerManager();
    if (!m) return;
    const uint64_t printersCount = m->printersChangeCount.load();
    // While the panel is collapsed the stored count is left behind, so a change made in that time
    // is still noticed on the first update after it shows again.
    if ((visibility != ovu::Collapsed && printersCount != lastPrintersChangeCount) || force) {
        lastPrintersChangeCount = printersCount;
        lastPrintersChangeTime = m->printersChangeTime.load();
        if (printerInfoList) printerInfoList->refresh();
        screen->requestRelayout();
        return;
    }
    const int64_t now = platform::clock().wallSeconds();
    const uint64_t statusCount = m->statusChangeCount.load();
    // Print is lit by the selected bed's state: a bed that stops being sliced (a slice started,
    // failed or another bed chosen) or whose G-code file is gone darkens it at this tick, not at
    // the next printer news.
    std::string bed;
    if (PrintBedLayoutPanel* beds = bedPanel(); beds && beds->hasSelectedBed())
        if (auto job = m->findJob(m->currentJobUuid))
            bed = job->uuid + ":" + std::to_string(job->state.load()) + (job->gcodeFileThere() ? "" : ":gone");
    const bool bedChanged = bed != lastSelectedBed_;
    lastSelectedBed_ = bed;
    // Without news the statuses are still renewed once more than a second has passed: after a
    // refresh at 100, a tick at 101 returns here and one at 102 goes on.
    if (!bedChanged && statusCount == lastStatusChangeCount && lastStatusRefresh >= now - 1) return;
    lastStatusRefresh = now;
    lastStatusChangeCount = statusCount;
    lastStatusChangeTime = m->statusChangeTime.load();
    if (printerInfoList) printerInfoList->updateStatuses();
    // Statuses are updated even for a collapsed panel, but only one that takes up space needs a
    // new layout.
    if (visibility != ovu::Collapsed) screen->requestRelayout();
}

// Has to run before widgets are created by these names, since setup accepts the panel only if it
// really is a MultiPrintPanel.
void registerPrintPanelWidgets() {
    ovu::registerWidgetFactory<MultiPrintPanel>("MultiPrintPanel");
    registerPrinterListWidgets();
    registerPrintBedWidgets();
}

}  // namespace printing
