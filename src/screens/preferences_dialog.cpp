/*
 * Runs the preferences window on widgets that a layout has already built. attach must come first:
 * it looks the widgets up by name, fills the lists, binds the handlers and builds the window's
 * content. An outer page container switches between the settings, the add-printer choice and the
 * custom-printer form, and an inner one between the general and printers tabs. Grid size and
 * snapping act on the canvas at once, while the other general choices stay in their widgets until
 * apply reads and saves them. Printer changes go to the printer manager, from whose names the list
 * is rebuilt.
 */
#include "screens/preferences_dialog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "app/app_settings.h"
#include "cloud/cloud_config.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"
#include "printing/add_custom_printer.h"
#include "printing/printer_manager.h"
#include "printing/printer_window_parts.h"
#include "screens/design_screen.h"
#include "view/canvas.h"

namespace {

constexpr const char* kPreferencesWindow = "preferences";

// The cast holds because addHandler, which makes the bindings here, accepts only a
// PreferencesDialog as user data.
PreferencesDialog* preferencesOf(ovu::Event* e) { return static_cast<PreferencesDialog*>(e->userData); }

// Turns a member function without arguments into a plain handler. The member is a template
// argument, which leaves the user data free to carry the dialog.
template <void (PreferencesDialog::*M)()>
void call(ovu::Event* e) {
    (preferencesOf(e)->*M)();
}
// The same adapter for Release bindings, where a release that does not count as a click must do
// nothing.
template <void (PreferencesDialog::*M)()>
void callOnClick(ovu::Event* e) {
    if (ovu::isClickRelease(e)) (preferencesOf(e)->*M)();
}

// Any selection other than "printers" leads to the general tab.
void onTabChosen(ovu::Event* e) {
    PreferencesDialog* d = preferencesOf(e);
    d->showTab(d->tabs && d->tabs->getSelectedName() == "printers");
    d->setNeedsLayout();
}
// Only greys the button out. The choices are applied by the separate Activate binding on the same
// button, and onSettingChanged enables it again.
void onApplyReleased(ovu::Event* e) {
    if (ovu::isClickRelease(e)) preferencesOf(e)->applyButton->setEnabled(false);
}
void onCancel(ovu::Event* e) { preferencesOf(e)->closeWindow(); }
void onOk(ovu::Event* e) {
    preferencesOf(e)->apply();
    preferencesOf(e)->closeWindow();
}
void onPipInfo(ovu::Event*) { openConfiguredAddress("siteUrl", cloudConfig().siteUrl); }
// The bed shape is kept as a number, 0 for square and 1 for round, because saveCustomPrinter reads
// bedShapeChoice and not the selected row.
void onSquare(ovu::Event* e) {
    if (ovu::isClickRelease(e)) preferencesOf(e)->bedShapeChoice = 0;
}
void onCircle(ovu::Event* e) {
    if (ovu::isClickRelease(e)) preferencesOf(e)->bedShapeChoice = 1;
}

// (Not "bind": std::bind, found through the widgets' base class, would take the calls.)
void addHandler(ovu::Widget* w, int32_t code, ovu::HandlerFn fn, PreferencesDialog* d) {
    // A widget that the layout lacks is skipped, so attach can go on binding the others.
    if (w) w->handlers().add(code, fn, d);
}
ovu::SelectionList* listOf(ovu::DropDown* d) {
    if (!d) return nullptr;
    // The popup is built before its list is read, so that attach can fill and bind the rows before
    // the user has opened the drop-down.
    d->buildPopup();
    return d->popupList;
}
// Returns an empty string when the drop-down is missing or has no selection. apply takes that as
// "leave this setting as it is".
std::string selectedName(ovu::DropDown* d) {
    auto row = d ? d->getSelectedItem() : nullptr;
    return row ? row->name : std::string();
}
std::string uiText(const std::string& key) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? ui->translations().translate(key) : key;
}
// Rounds to two decimals: 220 becomes "220.00" and 0.126 becomes "0.13". The buffer has room for
// the largest float, which needs 39 digits before the point.
std::string fixed2(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return buf;
}
void setLabelKey(const std::shared_ptr<ovu::Widget>& w, const char* key) {
    if (auto* l = dynamic_cast<ovu::TextLabel*>(w.get())) l->setTextKey(key);
}

}  // namespace

// Each code is both the name of a row, which apply passes to setLanguage, and the end of its
// translation key, as in "language.de". The order here is the order in which attach adds the rows.
const std::vector<std::string>& preferenceLanguages() {
    static const std::vector<std::string> codes{"en", "pt", "es", "fr", "de", "ko", "ru", "jp"};
    return codes;
}

// The settings may be null: each use below tests for it, and apply then does nothing.
PreferencesDialog::PreferencesDialog(AppSettings* s) : settings(s) {}

PreferencesDialog::~PreferencesDialog() = default;

// With a null owner the dialog only stores the pointer and stays without widgets. Otherwise the
// order is lookup, filling, binding, start values, build, since the later steps use the pointers
// found by the first.
void PreferencesDialog::attach(DesignScreen* owner) {
    screen = owner;
    if (!owner) return;
    parent = owner;
    setWindowTitle("tPreferences");
    const ovu::NamedWidgets& named = owner->namedWidgets;
    // An element that is missing or has another type than the cast expects leaves its member null,
    // which is why the methods below test their widgets before use.
    auto find = [&](const char* id) { return printing::findElement(named, kPreferencesWindow, id); };
    auto content = find("advancedPreferences");
    advancedPreferences = dynamic_cast<ovu::PagesContainer*>(content.get());
    auto settingsShared = find("settings");
    // A plain pointer taken with get() keeps nothing alive, here and in the lookups below: it
    // relies on the layout's widgets lasting as long as the dialog uses them.
    settingsPage = settingsShared.get();
    tabsContainer = dynamic_cast<ovu::PagesContainer*>(find("tabsContainer").get());
    generalPage = find("preferencesDialog").get();
    printersPage = find("printerManagerDialog").get();
    addPrinterPage = find("addprinter").get();
    applyButton = find("prefApplyButton");
    updateIntervalDropDown = dynamic_cast<ovu::DropDown*>(find("prefCheckForUpdatesDropDown").get());
    languageDropDown = dynamic_cast<ovu::DropDown*>(find("prefLanguageDropDown").get());
    unitDropDown = dynamic_cast<ovu::DropDown*>(find("prefUnitDropDown").get());
    themeDropDown = dynamic_cast<ovu::DropDown*>(find("prefThemeDropDown").get());
    largeModelActionList = dynamic_cast<ovu::SelectionList*>(find("prefLargeModelActionSelectionList").get());
    pipCheckButton = dynamic_cast<ovu::MultiStateButton*>(find("prefEnablePIPCheckButton").get());
    gridSizeField = dynamic_cast<ovu::NumberField*>(find("gridSize").get());
    snapCheckButton = dynamic_cast<ovu::MultiStateButton*>(find("enableSnapping").get());
    toolInfoCheckButton = dynamic_cast<ovu::MultiStateButton*>(find("showToolInfo").get());
    printerList = dynamic_cast<ovu::SelectionList*>(
        printing::findPath(find("printerManagerDialog"), kPreferencesWindow, {"printerListFrame", "printerList"})
            .get());
    auto addPrinterShared = find("addprinter");
    printerChoiceList = dynamic_cast<ovu::SelectionList*>(
        printing::findPath(addPrinterShared, kPreferencesWindow, {"CustomPrinterDropDown", "preDefList"}).get());
    settingsButtons = printing::findPath(settingsShared, kPreferencesWindow, {"buttons"}).get();
    printerAddButton = find("printerAdd");
    printerRemoveButton = find("printerRemove");
    printerEditButton = find("printerEdit");
    choiceAddButton = printing::findPath(addPrinterShared, kPreferencesWindow, {"buttons", "addButton"});
    choiceCancelButton = printing::findPath(addPrinterShared, kPreferencesWindow, {"buttons", "cancelButton"});
    tabs = dynamic_cast<ovu::SelectionList*>(printing::findPath(settingsShared, kPreferencesWindow, {"tabs"}).get());

    // The custom-printer form is the third page; the stand-alone window works on a copy of it.
    customPrinterForm = find("addcustomprinterdialog");
    // The form joins the pages only while it has no parent, so it is not added twice. It needs its
    // name because showPageByName asks for the page by that name.
    if (customPrinterForm && advancedPreferences && !customPrinterForm->getParent()) {
        if (customPrinterForm->name.empty()) customPrinterForm->name = "addcustomprinterdialog";
        advancedPreferences->addChild(customPrinterForm);
    }
    auto form = [&](std::initializer_list<const char*> path) {
        return printing::findPath(customPrinterForm, kPreferencesWindow, path);
    };
    leftSide = form({"leftSide"}).get();
    printerNameTextInput = dynamic_cast<ovu::TextField*>(form({"leftSide", "printerNameTextInput"}).get());
    shapeSelect = dynamic_cast<ovu::SelectionList*>(form({"leftSide", "shapeSelect"}).get());
    squareButton = form({"leftSide", "shapeSelect", "squareButton"}).get();
    circleButton = form({"leftSide", "shapeSelect", "circleButton"}).get();
    heatBed = dynamic_cast<ovu::MultiStateButton*>(form({"leftSide", "checkBoxes", "heatBed"}).get());
    centerOrigin = dynamic_cast<ovu::MultiStateButton*>(form({"leftSide", "checkBoxes", "centerOrigin"}).get());
    addWipe = dynamic_cast<ovu::MultiStateButton*>(form({"leftSide", "addonsBoxes", "addWipe"}).get());
    widthTextInput = dynamic_cast<ovu::TextField*>(form({"leftSide", "Width", "widthTextInput"}).get());
    heightTextInput = dynamic_cast<ovu::TextField*>(form({"leftSide", "Height", "heightTextInput"}).get());
    depthTextInput = dynamic_cast<ovu::TextField*>(form({"leftSide", "Depth", "depthTextInput"}).get());
    rightSide = form({"rightSide"}).get();
    startGcodeTextInput = dynamic_cast<ovu::TextField*>(
        form({"rightSide", "startGcodeTextInput", "scrollContainer", "GcodeTextInput"}).get());
    endGcodeTextInput = dynamic_cast<ovu::TextField*>(
        form({"rightSide", "endGcodeTextInput", "scrollContainer", "GcodeTextInput"}).get());
    formAddButton = form({"leftSide", "buttons", "addButton"});
    formCancelButton = form({"leftSide", "buttons", "cancelButton"});
    // This window uses the left column's pair; the right one belongs to the stand-alone window.
    printing::setVisibility(form({"rightSide", "buttons"}), ovu::Collapsed);

    // The rows already exist and only get their text here: a row named "7" gets the key
    // "prefUpdateInterval7". The label is either the row itself or, in a container row, its child
    // called "label".
    if (auto* list = listOf(updateIntervalDropDown))
        for (const auto& row : list->children())
            if (auto* label = dynamic_cast<ovu::Container*>(row.get()) ? dynamic_cast<ovu::Container*>(row.get())
                                                                            ->findChildRaw<ovu::TextLabel>("label")
                                                                      : dynamic_cast<ovu::TextLabel*>(row.get()))
                label->setTextKey(("prefUpdateInterval" + row->name).c_str());
    if (settings) {
        // Rows are named by their number of days, so an interval of 7 selects the row "7". A value
        // without a row is logged and the setting keeps it.
        if (!updateIntervalDropDown || !updateIntervalDropDown->selectItem(std::to_string(settings->updateCheckInterval)))
            logInfo("No update interval row for %d days", settings->updateCheckInterval);
    }
    if (auto* list = listOf(languageDropDown))
        for (const std::string& code : preferenceLanguages()) list->addItem(code, "language." + code, true, 0);
    // selectedName returns these row names and setUnits compares against "inch", so a renamed row
    // needs the same change there.
    if (auto* list = listOf(unitDropDown)) {
        list->addItem("inch", "prefInches", true, 0);
        list->addItem("mm", "prefMillimetres", true, 0);
    }
    if (auto* list = listOf(themeDropDown)) {
        list->addItem("light", "prefTheme_light", true, 0);
        list->addItem("dark", "prefTheme_dark", true, 0);
    }
    if (largeModelActionList) {
        // 1 selects "resize", 2 selects "doNotResize" and any other value selects "ask". apply
        // maps the names back to the same numbers, so the two places must agree.
        const int32_t action = settings ? settings->largeModelAction : 0;
        largeModelActionList->selectItem(action == 1 ? "resize" : action == 2 ? "doNotResize" : "ask", false);
    }

    addHandler(tabs, ovu::code::Activate, onTabChosen, this);
    addHandler(printerList, ovu::code::Activate, call<&PreferencesDialog::onPrinterSelected>, this);
    // Choices are reported by the list inside each popup, so the handler is bound to that list and
    // not to the drop-down.
    for (ovu::DropDown* d : {languageDropDown, unitDropDown, updateIntervalDropDown, themeDropDown})
        addHandler(listOf(d), ovu::code::Activate, call<&PreferencesDialog::onSettingChanged>, this);
    for (ovu::Widget* w : std::initializer_list<ovu::Widget*>{largeModelActionList, pipCheckButton, toolInfoCheckButton})
        addHandler(w, ovu::code::Activate, call<&PreferencesDialog::onSettingChanged>, this);
    // Grid size and snapping have handlers of their own because they take effect without apply;
    // changing them does not enable the apply button.
    addHandler(gridSizeField, ovu::code::Activate, call<&PreferencesDialog::onGridSizeChanged>, this);
    addHandler(snapCheckButton, ovu::code::Activate, call<&PreferencesDialog::onGridSnapChanged>, this);
    addHandler(printerAddButton.get(), ovu::code::Release, callOnClick<&PreferencesDialog::showAddPrinterPage>, this);
    addHandler(printerRemoveButton.get(), ovu::code::Release, callOnClick<&PreferencesDialog::removeSelectedPrinter>, this);
    addHandler(printerEditButton.get(), ovu::code::Release, callOnClick<&PreferencesDialog::editSelectedPrinter>, this);
    addHandler(find("prefPIPInfoLink").get(), ovu::code::Activate, onPipInfo, this);
    addHandler(applyButton.get(), ovu::code::Release, onApplyReleased, this);
    addHandler(applyButton.get(), ovu::code::Activate, call<&PreferencesDialog::apply>, this);
    addHandler(find("prefCancelButton").get(), ovu::code::Activate, onCancel, this);
    addHandler(find("prefOkButton").get(), ovu::code::Activate, onOk, this);
    addHandler(choiceAddButton.get(), ovu::code::Activate, call<&PreferencesDialog::fillFormFromChoice>, this);
    addHandler(choiceCancelButton.get(), ovu::code::Activate, call<&PreferencesDialog::backToPrinterList>, this);
    addHandler(squareButton, ovu::code::Release, onSquare, this);
    addHandler(circleButton, ovu::code::Release, onCircle, this);
    // A lambda is needed because saveCustomPrinter returns a bool and call<> accepts only void
    // members. The result is not used here.
    addHandler(
        formAddButton.get(), ovu::code::Activate, [](ovu::Event* e) { preferencesOf(e)->saveCustomPrinter(); }, this);
    addHandler(formCancelButton.get(), ovu::code::Activate, call<&PreferencesDialog::showSettingsPage>, this);
    if (tabs) {
        tabs->selectItem("general", false);
        printersTabRow = tabs->getChild("printers");
    }

    if (settings) {
        // The spacing must reach the canvas before setUnits runs, because setUnits reads it back
        // from there to fill the size field. In the other order the field would show the canvas's
        // earlier spacing.
        if (owner->canvas) owner->canvas->bedGrid.smallSpacing = {static_cast<float>(settings->gridSize),
                                                                   static_cast<float>(settings->gridSize)};
        setUnits(settings->units);
        if (owner->canvas) owner->canvas->bedGrid.snap = settings->gridSnap;
        if (snapCheckButton) snapCheckButton->setState(settings->gridSnap ? 1 : 0);
        if (toolInfoCheckButton) toolInfoCheckButton->setState(settings->showToolInfo ? 1 : 0);
    }
    if (gridSizeField) {
        // The sizes a settings file may hold.
        gridSizeField->setMinValue(static_cast<float>(AppSettings::kMinGridSize));
        gridSizeField->setMaxValue(static_cast<float>(AppSettings::kMaxGridSize));
    }
    build(named, content);
}

void PreferencesDialog::createWindow() {
    if (window() && !hasNativeWindow()) setWindow(nullptr);  // a closed window's object stays behind
    OWindow::createWindow();
    // A new window has no pending changes, so apply starts disabled.
    if (applyButton) applyButton->setEnabled(false);
    ovu::UIManager* ui = ovu::UIManager::instance();
    // The widgets outlive the window and may still show choices from an earlier, cancelled visit,
    // so they are set again from the values in force. The language comes from the loaded
    // translations, not from the settings.
    if (languageDropDown && ui) languageDropDown->selectItem(ui->translations().languageCode());
    if (settings) {
        if (unitDropDown) unitDropDown->selectItem(settings->units);
        // A stored theme name without a row falls back to "light" in the drop-down; the setting
        // itself stays as it is until apply.
        if (themeDropDown && !themeDropDown->selectItem(settings->theme)) themeDropDown->selectItem("light");
        // Every stored value except 2 shows as checked, 0 included.
        if (pipCheckButton) pipCheckButton->setState(settings->pip != 2 ? 1 : 0);
    }
}

void PreferencesDialog::openOnTab(bool printers) {
    showWindow();
    setNeedsLayout();
    // Both buttons stay off until a printer is chosen; only onPrinterSelected can turn them on.
    if (printerRemoveButton) printerRemoveButton->setEnabled(false);
    if (printerEditButton) printerEditButton->setEnabled(false);
    showTab(printers);
    if (tabs) tabs->selectItem(printers ? "printers" : "general", false);
}

// Changes the display only. The spacing stays in millimetres, is divided by kInch for the field
// when inches are chosen, and is multiplied by it again in onGridSizeChanged.
void PreferencesDialog::setUnits(const std::string& u) {
    units = u;
    if (!gridSizeField) return;
    // The canvas holds the spacing in use, so it comes before the settings; with neither, the
    // field shows 0.
    float mm = screen && screen->canvas ? screen->canvas->bedGrid.smallSpacing.x
                                        : (settings ? static_cast<float>(settings->gridSize) : 0.f);
    gridSizeField->setValue(u == "inch" ? mm / kInch : mm);
    if (auto* label = dynamic_cast<ovu::TextLabel*>(gridSizeField->unitLabel))
        label->setText(uiText("units." + u).c_str());
}

// Shared by all the settings that wait for apply. The chosen unit is previewed in the grid field
// at once, and calling setUnits when another setting changed does not shift the number, since it
// is computed from the spacing and not from the field's text.
void PreferencesDialog::onSettingChanged() {
    if (applyButton) applyButton->setEnabled(true);
    setUnits(selectedName(unitDropDown));
}

void PreferencesDialog::onGridSizeChanged() {
    if (!gridSizeField) return;
    float value = gridSizeField->value;
    // Tests the unit that the field shows now, not settings->units, because the drop-down may
    // already have moved to another unit that has not been applied.
    if (units == "inch") value *= kInch;
    if (screen && screen->canvas) screen->canvas->bedGrid.smallSpacing = {value, value};
    if (settings) settings->gridSize = value;
}

void PreferencesDialog::onGridSnapChanged() { setGridSnap(snapCheckButton && snapCheckButton->getState() != 0); }

// Keeps four places in step: the setting, the canvas, this dialog's check button and the design
// screen's "gridsnapCheckBox". Each is updated if it exists, so a new control for snapping should
// be set here too.
void PreferencesDialog::setGridSnap(bool on) {
    if (settings) settings->gridSnap = on;
    if (screen && screen->canvas) screen->canvas->bedGrid.snap = on;
    if (snapCheckButton) snapCheckButton->setState(on ? 1 : 0);
    if (!screen) return;
    auto it = screen->namedWidgets.find("gridsnapCheckBox");
    if (it != screen->namedWidgets.end())
        if (auto* box = dynamic_cast<ovu::MultiStateButton*>(it->second.get())) box->setState(on ? 1 : 0);
}

// Reads every choice from the widgets as they stand, changed or not, and needs both the screen and
// the settings. Saving comes last so that the files receive what the earlier steps stored.
void PreferencesDialog::apply() {
    if (!screen || !settings) return;
    // 1 language
    const std::string language = selectedName(languageDropDown);
    if (!language.empty()) screen->setLanguage(language);
    // The unit rows show translated texts, so they are renewed after the language has been set.
    if (unitDropDown) unitDropDown->retranslate();
    // 2 large models
    const std::string action = largeModelActionList ? largeModelActionList->getSelectedName() : std::string();
    // Unlike the drop-downs, a missing list or selection is not skipped here: it stores 0, the
    // "ask" choice.
    settings->largeModelAction = action == "resize" ? 1 : action == "doNotResize" ? 2 : 0;
    // 3 units
    const std::string unit = selectedName(unitDropDown);
    if (!unit.empty()) screen->setUnits(unit);
    // 4 tool hints
    if (toolInfoCheckButton) settings->showToolInfo = toolInfoCheckButton->getState() == 1;
    // 5 theme
    const std::string theme = selectedName(themeDropDown);
    // The theme is reloaded only when it differs, and the new name is stored first so that a
    // reload reading the setting finds it.
    if (!theme.empty() && theme != settings->theme) {
        settings->theme = theme;
        screen->reloadTheme();
    }
    // 6 update interval
    bool intervalChanged = false;
    const std::string interval = selectedName(updateIntervalDropDown);
    int32_t days = 0;
    if (!interval.empty()) {
        // The whole row name must be a number: "14" gives 14, while "14d" stops before its end and
        // "never" does not parse, so both leave the interval alone.
        auto [end, ec] = std::from_chars(interval.data(), interval.data() + interval.size(), days);
        if (ec == std::errc() && end == interval.data() + interval.size() && days != settings->updateCheckInterval) {
            settings->updateCheckInterval = days;
            intervalChanged = true;
        }
    }
    // 7 usage statistics, 8 the common file when only the interval changed, 9 the user file
    const bool savedCommon = pipCheckButton && screen->applyUsageStatisticsChoice(*pipCheckButton);
    if (!savedCommon && intervalChanged) settings->saveCommonSettings();
    settings->saveUserSettings();
}

// Sets the tab row, the inner page and the outer page together. Because it ends on the settings
// page, it also leaves the add-printer choice or the custom-printer form if one of them was
// showing.
void PreferencesDialog::showTab(bool printers) {
    if (printers) {
        refreshPrinterList();
        if (tabs) tabs->selectItem("printers", false);
    } else if (tabs) {
        tabs->selectItem("general", false);
    }
    if (tabsContainer) tabsContainer->showPageByName(printers ? "printerManagerDialog" : "preferencesDialog");
    showSettingsPage();
}

// Changes only the outer page, so the tab that was open before the form is the one that shows
// again.
void PreferencesDialog::showSettingsPage() {
    if (advancedPreferences) advancedPreferences->showPageByName("settings");
    setNeedsLayout();
}

// Picks the printers page in the inner container before the outer one returns to the settings, so
// cancelling the choice leads to the printer list whatever tab was set.
void PreferencesDialog::backToPrinterList() {
    if (tabsContainer) tabsContainer->showPageByName("printerManagerDialog");
    showSettingsPage();
}

// Runs at every layout, so it must end early when the names are unchanged; a rebuild each time
// would replace the rows under the user.
void PreferencesDialog::refreshPrinterList() {
    if (!screen || !printerList) return;
    std::vector<std::string> names = screen->printerManager().printerNames();
    // Compared by name, not count: a printer removed and another added must show.
    if (names == printerListNames) return;
    // The name is remembered because the rebuild discards the rows. If that printer is gone,
    // nothing is selected afterwards and the remove and edit buttons go off.
    const std::string selected = printerList->getSelectedName();
    printerList->removeAllChildren();
    // Cleared by hand so that it does not go on referring to a row that has just been removed.
    printerList->selectedRow = nullptr;
    for (const std::string& n : names) printerList->addItem(n, n, false, 0);
    if (!selected.empty()) printerList->selectItem(selected, false);
    printerListNames = std::move(names);
    if (printerList->getSelectedName().empty()) {
        if (printerRemoveButton) printerRemoveButton->setEnabled(false);
        if (printerEditButton) printerEditButton->setEnabled(false);
    }
}

void PreferencesDialog::onPrinterSelected() {
    if (!screen || !printerList) return;
    auto record = screen->printerManager().getPrinter(printerList->getSelectedName());
    if (!record) {
        // Gone from the manager: the list shows what is there now.
        refreshPrinterList();
        // Repeated here because refreshPrinterList returns early when the names are unchanged and
        // then does not touch the buttons.
        if (printerRemoveButton) printerRemoveButton->setEnabled(false);
        if (printerEditButton) printerEditButton->setEnabled(false);
        return;
    }
    // State 1 allows neither action, state 2 allows both, and any other state allows removing but
    // not editing.
    if (printerRemoveButton) printerRemoveButton->setEnabled(record->linkState != 1);
    if (printerEditButton) printerEditButton->setEnabled(record->linkState == 2);
}

void PreferencesDialog::removeSelectedPrinter() {
    if (!screen || !printerList) return;
    const std::string name = printerList->getSelectedName();
    if (name.empty()) return;
    // Checked again although the button is off for state 1, because the button reflects the state
    // at the last selection and the record may have changed since.
    auto record = screen->printerManager().getPrinter(name);
    if (record && record->linkState == 1) return;  // the link service's printers stay
    screen->printerManager().removePrinter(name);
    refreshPrinterList();
    // The selection moves to the printer that the manager now has selected, and onPrinterSelected
    // is called directly so that the buttons match that row.
    printerList->selectItem(screen->printerManager().selectedPrinterName(), false);
    onPrinterSelected();
    setNeedsLayout();
}

// Rebuilds the choices on each visit, so printers added or removed since the last one are right.
// The row names matter: fillFormFromChoice uses the selected one to find the record.
void PreferencesDialog::showAddPrinterPage() {
    if (advancedPreferences) advancedPreferences->showPageByName("addprinter");
    if (printerChoiceList && screen) {
        printerChoiceList->removeAllChildren();
        printerChoiceList->selectedRow = nullptr;
        printerChoiceList->addItem("mAddCustom", "mAddCustom", true, 0);
        // editSelectedPrinter puts "ok" on this same button, so the text has to be set back for
        // adding.
        setLabelKey(formAddButton, "mAdd");
        auto header = [&](const char* key) {
            auto it = screen->namedWidgets.find("dropDownHeader");
            if (it == screen->namedWidgets.end() || !it->second) return;
            // Each heading is its own clone, because it gets its own name and text key and the
            // named template has to stay reusable. It is disabled as it stands for no printer.
            // Without the template the headings are left out and the printers are still listed.
            auto h = it->second->cloneFromTemplate();
            h->name = key;
            if (auto* l = dynamic_cast<ovu::TextLabel*>(h.get())) l->setTextKey(key);
            h->setEnabled(false);
            printerChoiceList->addChild(h);
        };
        header("mknownPrinters");
        printing::PrinterManager& manager = screen->printerManager();
        for (const std::string& n : manager.printerNames()) printerChoiceList->addItem(n, n, false, 0);
        header("mPredefinedPrinters");
        for (const std::string& n : manager.predefinedPrinterNames) printerChoiceList->addItem(n, n, false, 0);
        printerChoiceList->selectItem("mAddCustom", false);
    }
    setNeedsLayout();
}

void PreferencesDialog::fillFormFromChoice() {
    if (advancedPreferences) advancedPreferences->showPageByName("addcustomprinterdialog");
    setNeedsLayout();
    const std::string chosen = printerChoiceList ? printerChoiceList->getSelectedName() : std::string();
    std::optional<printing::PrinterRecord> record;
    if (screen && !chosen.empty() && chosen != "mAddCustom") {
        printing::PrinterManager& manager = screen->printerManager();
        // A printer known to the manager wins over a predefined profile of the same name, so the
        // form starts from the user's own values.
        record = manager.hasPrinter(chosen) ? manager.getPrinter(chosen) : manager.readPrinterProfile(chosen);
    }
    if (record) {
        fillForm(*record);
        return;
    }
    // A new custom printer (also when nothing usable was chosen).
    if (printerNameTextInput) printerNameTextInput->setText("");
    // The number and the selected row must be set together: the row is what the user sees, the
    // number is what gets saved.
    bedShapeChoice = 0;
    if (shapeSelect) shapeSelect->selectItem("squareButton", false);
    for (ovu::MultiStateButton* b : {heatBed, centerOrigin, addWipe})
        if (b) b->setState(0);
    for (ovu::TextField* f : {widthTextInput, heightTextInput, depthTextInput})
        if (f) f->setText("0");
    for (ovu::TextField* f : {startGcodeTextInput, endGcodeTextInput})
        if (f) f->setText("");
}

// Opens the form directly, without the choice page. Nothing marks the form as an edit:
// saveCustomPrinter hands the record to addPrinter just as it does for a new printer.
void PreferencesDialog::editSelectedPrinter() {
    if (!screen || !printerList || printerList->getSelectedName().empty()) return;
    auto record = screen->printerManager().getPrinter(printerList->getSelectedName());
    if (!record) {
        refreshPrinterList();
        return;
    }
    if (advancedPreferences) advancedPreferences->showPageByName("addcustomprinterdialog");
    setLabelKey(formAddButton, "ok");
    setNeedsLayout();
    fillForm(*record);
}

// Any bedShape other than 0 counts as round. The height field holds bedY and the depth field bedZ,
// and sizes are shown with two decimals, so 210.456 appears as "210.46".
void PreferencesDialog::fillForm(const printing::PrinterRecord& r) {
    if (printerNameTextInput) printerNameTextInput->setText(r.myPrinterName.c_str());
    bedShapeChoice = r.bedShape != 0 ? 1 : 0;
    if (shapeSelect) shapeSelect->selectItem(bedShapeChoice ? "circleButton" : "squareButton", false);
    if (heatBed) heatBed->setState(r.bed ? 1 : 0);
    if (centerOrigin) centerOrigin->setState(r.centerOrigin ? 1 : 0);
    if (addWipe) addWipe->setState(r.wipe ? 1 : 0);
    if (widthTextInput) widthTextInput->setText(fixed2(r.bedX).c_str());
    if (heightTextInput) heightTextInput->setText(fixed2(r.bedY).c_str());
    if (depthTextInput) depthTextInput->setText(fixed2(r.bedZ).c_str());
    if (startGcodeTextInput) startGcodeTextInput->setText(r.myStartGcode.c_str());
    if (endGcodeTextInput) endGcodeTextInput->setText(r.myEndGcode.c_str());
}

bool PreferencesDialog::saveCustomPrinter() {
    const printing::CustomPrinterEntries entries = printing::readCustomPrinterForm(
        {printerNameTextInput, widthTextInput, heightTextInput, depthTextInput, startGcodeTextInput, endGcodeTextInput,
         heatBed, centerOrigin, addWipe},
        bedShapeChoice);
    printing::CustomPrinterCheck check = printing::checkCustomPrinter(entries);
    ovu::UIManager* ui = ovu::UIManager::instance();
    // Without a record the check supplies the key of a message to show. The form stays open with
    // its entries, so the user can correct them and try again.
    if (!check.record) {
        if (ui) ui->showMessageBox(0x20, ui->translations().format1(check.messageKey, ""));
        return false;
    }
    if (!screen) return false;
    screen->printerManager().addPrinter(std::move(*check.record));
    refreshPrinterList();
    showSettingsPage();
    return true;
}

bool PreferencesDialog::resolveSize(int flags) {
    const bool r = OWindow::resolveSize(flags);
    // The first pass of a new window settles on the settings page unless a page was already
    // chosen (openOnTab(true) runs before it and must keep the printers tab).
    if (flags & kMeasuringPass) {
        // Only a container without a current page is touched, so later measuring passes do not
        // move the user away from an open page.
        if (tabsContainer && !tabsContainer->getCurrentPage()) tabsContainer->showPageByName("preferencesDialog");
        if (advancedPreferences && !advancedPreferences->getCurrentPage())
            advancedPreferences->showPageByName("settings");
    }
    return r;
}

// The list is refreshed before the base class lays out, so that rows changed by the manager get
// their place in this same pass.
void PreferencesDialog::layout() {
    refreshPrinterList();
    OWindow::layout();
}

// New texts can change the height of a page, so the containers are fitted after the base class has
// translated. The tabs come first because they sit inside the settings page that the outer
// container measures.
void PreferencesDialog::retranslate() {
    OWindow::retranslate();
    if (tabsContainer) tabsContainer->fitHeightToTallestPage();
    if (advancedPreferences) advancedPreferences->fitHeightToTallestPage();
}
