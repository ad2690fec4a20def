// The preferences window on the main window: general settings (what acts at once, what waits for
// Apply, the order and bytes of the saved files) and the printers tab with the printer manager.
#include "kvq_build_paths.h"
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "design_screen_fixture.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "printing/add_custom_printer.h"
#include "printing/printer_manager.h"
#include "screens/preferences_dialog.h"

namespace {

// Reads the file as raw bytes, so comparisons see exactly what was written. A file that cannot be
// opened yields an empty string, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the times a file in a folder is saved: every save renames a finished copy into place
// (the copy is closed after its rename, so its close is not a second save).
class WriteCounter {
public:
    // The watch starts here, so the counter must exist before the action whose saves it is to
    // count; a rename that happened earlier is not seen.
    WriteCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
        // Non-blocking mode makes read() fail once the queue is empty, which ends the loop in
        // count(). With a blocking descriptor, count() would hang when nothing was saved.
        fd_ = inotify_init1(IN_NONBLOCK);
        // The folder is watched, not the file: a rename replaces the directory entry, and a watch
        // on the old file would stay with the replaced inode. IN_MOVED_TO reports the name that a
        // rename puts in place.
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~WriteCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // Drains the events queued so far and adds the matches to a running total, so a second call
    // returns the saves since construction, not since the first call.
    int count() {
        // The events are read in place through a cast pointer, so the buffer needs the alignment
        // of inotify_event.
        alignas(inotify_event) char buf[8192];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Other files in the folder raise events too, so the name is compared. The kernel
                // pads names with null bytes, and comparing as a C string stops at the first one.
                // A len of 0 means the event carries no name.
                if (ev->len && name_ == ev->name) ++count_;
                // Events vary in size: len covers the name with its padding, so header plus len
                // leads to the next event.
                p += sizeof(inotify_event) + ev->len;
            }
        return count_;
    }

private:
    // Stays -1 or negative when inotify cannot be set up; the destructor then closes nothing and
    // count() returns 0.
    int fd_ = -1;
    int count_ = 0;
    std::string name_;
};

// Selects the row, then dispatches the list's action as a separate step so that its handlers run.
// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
void userChooses(ovu::SelectionList* list, const std::string& row) {
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->selectItem(row, false)) << row;
    ovu::dispatchAction(list);
}
// The popup is built first because the action is dispatched on popupList, the list inside it, and
// not on the drop-down itself.
void userChooses(ovu::DropDown* d, const std::string& row) {
    ASSERT_NE(d, nullptr);
    d->buildPopup();
    ASSERT_TRUE(d->selectItem(row)) << row;
    ovu::dispatchAction(d->popupList);
}
// Sets the state outright and does not toggle it, so a test names the state it wants whatever the
// button showed before.
void userSets(ovu::MultiStateButton* b, int state) {
    ASSERT_NE(b, nullptr);
    b->setState(state);
    ovu::dispatchAction(b);
}
// Dispatches the action straight to the widget, with no pointer position and no check here that it
// is enabled; tests that care about that ask isEnabled() themselves.
void press(const std::shared_ptr<ovu::Widget>& w) {
    ASSERT_NE(w, nullptr);
    ovu::dispatchAction(w.get());
}
// A missing drop-down or an empty selection gives an empty string, so a comparison with a row name
// fails instead of crashing.
std::string selected(ovu::DropDown* d) {
    auto row = d ? d->getSelectedItem() : nullptr;
    return row ? row->name : std::string();
}

// Builds the main screen and drives its preferences dialog. A test changes settings_ or the
// printers first, calls open(), then acts through the helpers above and checks the settings, the
// saved files or the widgets.
class PreferencesGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked again here before build() relies on its work. d then stays null, which TearDown
        // allows for.
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        d = screen_->preferencesDialog.get();
        ASSERT_NE(d, nullptr);
        // The restart message after a consent change is left out during the start-up sequence, so
        // tests begin with that sequence over.
        screen_->inStartupSequence = false;
        // Consent given and saved: Apply changes it only where a test says so.
        settings_->pip = 1;
        settings_->savedPip = 1;
    }
    void TearDown() override {
        // The window is closed while the screen that d was taken from still exists; the base
        // TearDown comes after.
        if (d && d->hasNativeWindow()) d->closeWindow();
        DesignScreenGl::TearDown();
    }
    // Creates the native window, registers the dialog with the UI manager, chooses the tab and
    // then lays it out, so a test finds the widgets placed and filled. Passing true opens the
    // printers tab. The pointers that the tests use unchecked are asserted first.
    void open(bool printers = false) {
        ASSERT_TRUE(d->advancedPreferences && d->printerList && d->printerChoiceList && d->formAddButton &&
                    d->choiceAddButton && d->shapeSelect && d->widthTextInput && d->printerNameTextInput);
        d->createWindow();
        ovu::UIManager::instance()->addWindowScreen(screen_->preferencesDialog);
        d->openOnTab(printers);
        d->relayoutScreen();
    }
    // Unknown ids give null, which press() reports as a failure and the grid snap test takes as
    // "no such box".
    std::shared_ptr<ovu::Widget> named(const std::string& id) {
        auto it = screen_->namedWidgets.find(id);
        return it == screen_->namedWidgets.end() ? nullptr : it->second;
    }
    printing::PrinterManager& printers() { return screen_->printerManager(); }
    // Adds a rectangular custom printer of 100 in each dimension. The tests find it under its name
    // with "-?" appended: "Desk" is looked up as "Desk-?".
    std::string addCustom(const std::string& name) {
        printing::PrinterRecord r = printing::fromFormValues("", name, false, {100, 100, 100}, false, 0, "", "", false);
        return printers().addPrinter(r);
    }
    // Row names in the order the list holds them, so they can be compared directly with
    // printerNames().
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (const auto& c : d->printerList->children()) out.push_back(c->name);
        return out;
    }

    PreferencesDialog* d = nullptr;
};

TEST_F(PreferencesGl, EveryWindowCreationDisablesApplyAndShowsTheCurrentSettings) {
    // Stored values against what the window shows: pip 2 leaves the box off, while 0 and 1 turn it
    // on. "purple" is no known theme, and "light" is shown in its place.
    const struct {
        const char* units;
        const char* theme;
        int pip;
        const char* shownTheme;
        int box;
    } cases[] = {
        {"inch", "dark", 2, "dark", 0},
        {"mm", "light", 0, "light", 1},  // never asked: on
        {"mm", "purple", 1, "light", 1},
    };
    for (const auto& c : cases) {
        settings_->units = c.units;
        settings_->theme = c.theme;
        settings_->pip = c.pip;
        open();
        EXPECT_FALSE(d->applyButton->isEnabled());
        EXPECT_EQ(selected(d->languageDropDown), "en");
        EXPECT_EQ(selected(d->unitDropDown), c.units);
        EXPECT_EQ(selected(d->themeDropDown), c.shownTheme);
        EXPECT_EQ(d->pipCheckButton->getState(), c.box) << c.pip;
        // Leaves Apply enabled, so the next pass proves that a new window disables it again. In
        // the first case "dark" is already selected, and choosing it once more still enables
        // Apply.
        userChooses(d->themeDropDown, "dark");
        EXPECT_TRUE(d->applyButton->isEnabled());
        d->closeWindow();
    }
}

TEST_F(PreferencesGl, AGridSizeTypedWhileInchIsChosenIsStoredInMillimetres) {
    open();
    ASSERT_NE(d->gridSizeField, nullptr);
    userChooses(d->unitDropDown, "inch");
    // 5 mm / 25.4 is about 0.197 in; the tolerance of 0.01 would also accept a field rounded to
    // 0.2.
    EXPECT_NEAR(d->gridSizeField->value, 5.0f / 25.4f, 0.01f);  // shown in the chosen unit at once
    EXPECT_EQ(d->gridSizeField->unitLabel ? dynamic_cast<ovu::TextLabel*>(d->gridSizeField->unitLabel)->getText() : "",
              "in");
    d->gridSizeField->setValue(2.0f);
    ovu::dispatchAction(d->gridSizeField);
    // 2 in * 25.4 = 50.8 mm. The setting and both grid spacings take the value at once, without
    // Apply.
    EXPECT_NEAR(settings_->gridSize, 50.8, 1e-4);
    EXPECT_NEAR(screen_->canvas->bedGrid.smallSpacing.x, 50.8f, 1e-4f);
    EXPECT_NEAR(screen_->canvas->bedGrid.smallSpacing.y, 50.8f, 1e-4f);
    EXPECT_EQ(settings_->units, "mm");  // the unit itself waits for Apply
    // No clamping: a large grid stands as typed.
    d->gridSizeField->setValue(40.0f);
    ovu::dispatchAction(d->gridSizeField);
    // 40 in * 25.4 = 1016 mm.
    EXPECT_NEAR(settings_->gridSize, 1016.0, 1e-3);
}

TEST_F(PreferencesGl, CancelKeepsGridSizeAndSnappingButNotTheOtherChanges) {
    // Saves first, inside the comma expression, so the file exists and matches the settings in
    // memory. A later difference in its bytes could then only come from the dialog.
    const std::string userBefore = (settings_->saveUserSettings(), fileText(settings_->userSettingsPath));
    open();
    // The unit is still millimetres here, so 12.5 is stored unconverted; it is exact in binary,
    // which lets the check below use EXPECT_DOUBLE_EQ.
    d->gridSizeField->setValue(12.5f);
    ovu::dispatchAction(d->gridSizeField);
    userSets(d->snapCheckButton, 1);
    userChooses(d->themeDropDown, "dark");
    press(named("prefCancelButton"));
    EXPECT_FALSE(d->hasNativeWindow());
    EXPECT_DOUBLE_EQ(settings_->gridSize, 12.5);
    EXPECT_TRUE(settings_->gridSnap);
    EXPECT_TRUE(screen_->canvas->bedGrid.snap);
    EXPECT_EQ(settings_->theme, "light");
    EXPECT_EQ(fileText(settings_->userSettingsPath), userBefore);  // reaches the file with its next save
}

TEST_F(PreferencesGl, ApplyWritesBothFilesInItsOrder) {
    // Both files are brought up to date before their bytes are taken as the baseline; otherwise
    // the first Apply could add differences unrelated to the interval.
    ASSERT_TRUE(settings_->saveUserSettings());
    ASSERT_TRUE(settings_->saveCommonSettings());
    const std::string userBefore = fileText(settings_->userSettingsPath);
    const std::string commonBefore = fileText(settings_->commonSettingsPath);
    // Split at the last slash, because the watch takes a folder and its events carry the bare file
    // name.
    const std::string commonFolder = settings_->commonSettingsPath.substr(0, settings_->commonSettingsPath.rfind('/'));
    const std::string commonName = settings_->commonSettingsPath.substr(settings_->commonSettingsPath.rfind('/') + 1);

    // Only the interval changes: the common file is saved once, the user file too.
    open();
    {
        // Lives in its own block, so it counts the saves of this one Apply and not those made
        // while setting up.
        WriteCounter writes(commonFolder, commonName);
        userChooses(d->updateIntervalDropDown, "30");
        press(d->applyButton);
        EXPECT_EQ(writes.count(), 1);
    }
    EXPECT_EQ(settings_->updateCheckInterval, 30);
    const std::string commonAfter = fileText(settings_->commonSettingsPath);
    EXPECT_NE(commonAfter, commonBefore);
    EXPECT_NE(commonAfter.find("30"), std::string::npos) << commonAfter;
    EXPECT_EQ(fileText(settings_->userSettingsPath), userBefore);  // nothing of it changed

    // The user settings: large models, units, tool hints and theme all reach the file.
    userChooses(d->largeModelActionList, "doNotResize");
    userChooses(d->unitDropDown, "inch");
    userSets(d->toolInfoCheckButton, 0);
    userChooses(d->themeDropDown, "dark");
    {
        WriteCounter writes(commonFolder, commonName);
        press(d->applyButton);
        EXPECT_EQ(writes.count(), 0);  // nothing of the common file changed
    }
    EXPECT_EQ(settings_->largeModelAction, 2);
    EXPECT_EQ(settings_->units, "inch");
    EXPECT_FALSE(settings_->showToolInfo);
    EXPECT_EQ(settings_->theme, "dark");
    const std::string userAfter = fileText(settings_->userSettingsPath);
    // The file must equal the text the settings produce now, so a value changed in memory after
    // the save would show up here.
    EXPECT_EQ(userAfter, settings_->userSettingsText());
    for (const char* part : {"inch", "dark"}) EXPECT_NE(userAfter.find(part), std::string::npos) << userAfter;
    EXPECT_EQ(fileText(settings_->commonSettingsPath), commonAfter);
}

TEST_F(PreferencesGl, ALanguageAppliesThroughTheMainWindowAndRussianShowsEnglish) {
    open();
    userChooses(d->languageDropDown, "ru");
    press(d->applyButton);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    // The language code becomes "ru" although the texts looked up next come back in English, so
    // the two are checked separately.
    EXPECT_EQ(ui.translations().languageCode(), "ru");
    EXPECT_EQ(ui.translations().translate("tPreferences"), "Preferences");
    EXPECT_EQ(ui.translations().translate("prefApply"), "Apply");
    // A new window shows that the choice was kept and is not just left over in the drop-down.
    d->closeWindow();
    open();
    EXPECT_EQ(selected(d->languageDropDown), "ru");
}

TEST_F(PreferencesGl, ANewThemeReloadsTheStyles) {
    const uint32_t lightBackground = screen_->backgroundColour;
    open();
    userChooses(d->themeDropDown, "dark");
    press(d->applyButton);
    EXPECT_EQ(settings_->theme, "dark");
    EXPECT_NE(screen_->backgroundColour, lightBackground);
}

TEST_F(PreferencesGl, AConsentChangeSavesTheCommonFileAndAsksForARestartAfterStartUp) {
    settings_->pip = 1;
    // Puts pip 1 in the file first, so the 2 read back below must have been written by Apply.
    ASSERT_TRUE(settings_->saveCommonSettings());
    open();
    userSets(d->pipCheckButton, 0);
    // The expected box is scripted before the press, since the message comes up while Apply is
    // being handled.
    ScriptedMessageBoxes boxes;
    boxes.expectBox(0);
    press(d->applyButton);
    EXPECT_EQ(settings_->pip, 2);
    // A second settings object pointed at the same common file reads the value from disk;
    // settings_ alone would only prove the change in memory.
    AppSettings reread(path(xdg_->stateHome()), path(xdg_->dataHome()));
    reread.commonSettingsPath = settings_->commonSettingsPath;
    reread.loadCommonSettings();
    EXPECT_EQ(reread.pip, 2);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].message.find("Restart Korvanelle 3D"), std::string::npos) << boxes.shown()[0].message;

    // During the start-up sequence the change is saved without the message.
    screen_->inStartupSequence = true;
    userSets(d->pipCheckButton, 1);
    press(d->applyButton);
    EXPECT_EQ(settings_->pip, 1);
    // The same recorder is still in place, so a count of 1 means the second Apply brought up no
    // further box.
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(PreferencesGl, GridSnapFromTheToolbarReachesSettingsGridAndBothBoxes) {
    // On first, then off, so the second pass shows that the boxes are cleared as well as set. No
    // window is opened: the dialog's own box follows without one.
    for (bool on : {true, false}) {
        d->setGridSnap(on);
        EXPECT_EQ(settings_->gridSnap, on);
        EXPECT_EQ(screen_->canvas->bedGrid.snap, on);
        EXPECT_EQ(d->snapCheckButton->getState(), on ? 1 : 0);
        if (auto box = std::dynamic_pointer_cast<ovu::MultiStateButton>(named("gridsnapCheckBox"))) {
            EXPECT_EQ(box->getState(), on ? 1 : 0);
        }
    }
}

// ---------------------------------------------------------------- printers tab

TEST_F(PreferencesGl, ServicePrintersCanNeitherBeEditedNorRemovedCustomOnesCan) {
    // The status reply itself brings the printer into the manager, which sets it apart from those
    // added through addCustom().
    printers().applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"ready"}}}})");
    ASSERT_TRUE(printers().hasPrinter("Kelm-A1"));
    addCustom("Desk");
    open(true);
    ASSERT_TRUE(d->tabs && d->tabsContainer && d->printerList && d->printerRemoveButton && d->printerEditButton);
    ASSERT_NE(d->tabsContainer->getCurrentPage(), nullptr);
    EXPECT_EQ(d->tabs->getSelectedName(), "printers");
    EXPECT_EQ(d->tabsContainer->getCurrentPage()->name, "printerManagerDialog");
    EXPECT_FALSE(d->printerRemoveButton->isEnabled());
    userChooses(d->printerList, "Kelm-A1");
    EXPECT_FALSE(d->printerRemoveButton->isEnabled());
    EXPECT_FALSE(d->printerEditButton->isEnabled());
    // Called directly, past the disabled button, so the method itself has to refuse to remove a
    // service printer.
    d->removeSelectedPrinter();
    EXPECT_TRUE(printers().hasPrinter("Kelm-A1"));
    userChooses(d->printerList, "Desk-?");
    EXPECT_TRUE(d->printerRemoveButton->isEnabled());
    EXPECT_TRUE(d->printerEditButton->isEnabled());
}

TEST_F(PreferencesGl, EditingWithANewNameAddsASecondPrinterAndKeepsTheFirst) {
    addCustom("Desk");
    open(true);
    userChooses(d->printerList, "Desk-?");
    d->editSelectedPrinter();
    EXPECT_EQ(d->advancedPreferences->getCurrentPage()->name, "addcustomprinterdialog");
    EXPECT_EQ(dynamic_cast<ovu::TextLabel*>(d->formAddButton.get())->getText(), "OK");
    EXPECT_EQ(d->widthTextInput->getText(), "100.00");
    d->printerNameTextInput->setText("Bench");
    d->widthTextInput->setText("120");
    // Printers are kept by name, so saving the edited form as "Bench" adds a record and leaves
    // "Desk-?" as it was.
    press(d->formAddButton);
    EXPECT_EQ(d->advancedPreferences->getCurrentPage()->name, "settings");
    EXPECT_TRUE(printers().hasPrinter("Desk-?"));
    ASSERT_TRUE(printers().hasPrinter("Bench-?"));
    EXPECT_FLOAT_EQ(printers().getPrinter("Bench-?")->bedX, 120.f);
    // The layout runs before the rows are read, so that the list can take up the new name.
    d->relayoutScreen();
    const auto r = rows();
    EXPECT_NE(std::find(r.begin(), r.end(), "Bench-?"), r.end());
}

TEST_F(PreferencesGl, ARoundPredefinedPrinterFillsTheFormRoundAndSavesARoundBed) {
    ASSERT_FALSE(printers().predefinedPrinterNames.empty());
    std::string round;
    // No break: with several round printers in the list, the last one is used.
    for (const auto& n : printers().predefinedPrinterNames)
        if (auto r = printers().readPrinterProfile(n); r && r->bedShape == 1) round = n;
    ASSERT_FALSE(round.empty()) << "the shipped list has a round printer";
    open(true);
    d->showAddPrinterPage();
    EXPECT_EQ(d->advancedPreferences->getCurrentPage()->name, "addprinter");
    ASSERT_NE(d->printerChoiceList->getChild("mAddCustom"), nullptr);
    EXPECT_NE(d->printerChoiceList->getChild("mPredefinedPrinters"), nullptr);
    userChooses(d->printerChoiceList, round);
    press(d->choiceAddButton);
    EXPECT_EQ(d->advancedPreferences->getCurrentPage()->name, "addcustomprinterdialog");
    EXPECT_EQ(d->shapeSelect->getSelectedName(), "circleButton");
    EXPECT_EQ(d->bedShapeChoice, 1);
    d->printerNameTextInput->setText("Round copy");
    press(d->formAddButton);
    ASSERT_TRUE(printers().hasPrinter("Round copy-?"));
    EXPECT_EQ(printers().getPrinter("Round copy-?")->bedShape, 1);
    // Looks for the bytes as stored, so it depends on the file having no space after the colon.
    EXPECT_NE(fileText(printers().printerStorePath).find("\"bedShape\":1"), std::string::npos);

    // A blank custom printer starts rectangular with zero sizes.
    d->showAddPrinterPage();
    // The same form widgets were just filled from a round printer, so this also shows that the old
    // shape, size and name are cleared.
    userChooses(d->printerChoiceList, "mAddCustom");
    press(d->choiceAddButton);
    EXPECT_EQ(d->shapeSelect->getSelectedName(), "squareButton");
    EXPECT_EQ(d->bedShapeChoice, 0);
    EXPECT_EQ(d->widthTextInput->getText(), "0");
    EXPECT_EQ(d->printerNameTextInput->getText(), "");
}

TEST_F(PreferencesGl, TheListFollowsThePrinterNamesNotTheirCount) {
    for (const char* n : {"A", "B", "C", "D", "E"}) addCustom(n);
    open(true);
    const size_t five = rows().size();
    // At least five, because the manager may hold printers besides the custom ones added here.
    ASSERT_GE(five, 5u);
    userChooses(d->printerList, "C-?");
    d->removeSelectedPrinter();
    EXPECT_EQ(rows().size(), five - 1);
    EXPECT_FALSE(printers().hasPrinter("C-?"));

    // One gone and another added: same count, new names.
    printers().removePrinter("D-?");
    addCustom("F");
    // The custom printers went from A, B, D, E to A, B, E, F: still four, so a list that compared
    // counts would keep showing D.
    d->relayoutScreen();
    const auto r = rows();
    EXPECT_EQ(std::find(r.begin(), r.end(), "D-?"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "F-?"), r.end());
    EXPECT_EQ(r, printers().printerNames());
}

TEST_F(PreferencesGl, TheFormRefusesWhatCannotBeAPrinter) {
    const struct {
        const char* name;
        const char* size;
        const char* message;
    } cases[] = {
        {"", "200", "InvalidPrinterName"},  {"Desk", "0", "InvalidPrinterSize"},
        {"Desk", "abc", "InvalidPrinterSize"}, {"Desk", "1e50", "InvalidPrinterSize"},
    };
    open(true);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    const size_t before = printers().printerNames().size();
    for (const auto& c : cases) {
        d->showAddPrinterPage();
        userChooses(d->printerChoiceList, "mAddCustom");
        press(d->choiceAddButton);
        d->printerNameTextInput->setText(c.name);
        d->widthTextInput->setText("200");
        // The case's size goes into the height alone, with the other two at a valid 200, so one
        // bad dimension must be enough to refuse. "1e50" is a number but lies beyond the range of
        // a float, about 3.4e38.
        d->heightTextInput->setText(c.size);
        d->depthTextInput->setText("200");
        // Created anew for each case, so the count of one box below belongs to this case alone.
        ScriptedMessageBoxes boxes;
        boxes.expectBox(0);
        EXPECT_FALSE(d->saveCustomPrinter());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message, ui.translations().format1(c.message, "")) << c.size;
        EXPECT_EQ(d->advancedPreferences->getCurrentPage()->name, "addcustomprinterdialog");
    }
    EXPECT_EQ(printers().printerNames().size(), before);
}

}  // namespace

namespace {

// The main window's stand-alone custom-printer window works on its own copy of the form the
// preferences hold, so both store their own printer.
TEST_F(PreferencesGl, TheStandAloneWindowAndThePreferencesEachHaveTheirForm) {
    auto& window = *screen_->addCustomPrinter;
    ASSERT_TRUE(window.form && d->customPrinterForm);
    EXPECT_NE(window.form, d->customPrinterForm);
    EXPECT_EQ(d->customPrinterForm->getParent(), d->advancedPreferences);
    open(true);
    d->showAddPrinterPage();
    userChooses(d->printerChoiceList, "mAddCustom");
    press(d->choiceAddButton);
    d->printerNameTextInput->setText("Shelf");
    for (auto* f : {d->widthTextInput, d->heightTextInput, d->depthTextInput}) f->setText("120");
    // Typed after the preferences form was filled: if the two shared their fields, "Shelf" would
    // now read "Desk".
    window.printerNameTextInput->setText("Desk");
    for (auto* f : {window.widthTextInput, window.heightTextInput, window.depthTextInput}) f->setText("200");
    // Only the window's form is made round, so the bed shapes saved below, 0 for "Shelf-?" and 1
    // for "Desk-?", show that the choice did not cross over.
    window.chooseRoundBed();
    EXPECT_EQ(d->printerNameTextInput->getText(), "Shelf");
    EXPECT_TRUE(d->saveCustomPrinter());
    EXPECT_TRUE(window.onOk());
    ASSERT_TRUE(printers().hasPrinter("Shelf-?"));
    ASSERT_TRUE(printers().hasPrinter("Desk-?"));
    EXPECT_EQ(printers().getPrinter("Shelf-?")->bedShape, 0);
    EXPECT_EQ(printers().getPrinter("Desk-?")->bedShape, 1);
    EXPECT_FLOAT_EQ(printers().getPrinter("Desk-?")->bedX, 200.f);
}

}  // namespace
