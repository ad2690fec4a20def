// The print panel: setup, the profile drop-down and re-slicing, printer choice and the preview
// bed, printer-widget requests reaching the printer service, printing copies of the sliced bed,
// and the update timer's pacing.
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "ovu/widgets/form_item.h"
#include "app/core/write_fault.h"
#include "ovu/widgets/image.h"
#include "print_panels_fixture.h"
#include "printing/gcode_preview.h"
#include "scripted_message_box.h"
#include "view/bed_grid.h"

using namespace printing;

namespace {

using PrintPanelTest = pptest::PrintViewTest;

TEST_F(PrintPanelTest, SetupPutsThePanelOnTheMainScreenAndMakesItCurrent) {
    MultiPrintPanel& p = setupPanels();
    EXPECT_EQ(PrintPanelsManager::instance()->currentPanel(), &p);
    EXPECT_EQ(p.getParent(), host_.mainScreen.get());
    EXPECT_EQ(PrintPanelsManager::instance()->printerInfoList, list_);
    EXPECT_EQ(p.visibility, ovu::Visible);
    EXPECT_EQ(p.printersPreferencesButton->visibility, ovu::Visible);
    ASSERT_NE(p.requiredPrintTimeText, nullptr);
    ASSERT_NE(p.filamentRequiredText, nullptr);
    EXPECT_EQ(p.gcodePreview, preview_.get());
    EXPECT_NE(widget("Kelm-Disconnected"), nullptr);
    EXPECT_EQ(p.bedClearance(), 0.f);
}

TEST_F(PrintPanelTest, TheDropDownHoldsHeadersBuiltInsAndCustomsWithStandardSelected) {
    PrintProfile mine(*host_.settings->profilesManager->profileByName("Standard (PLA)"));
    ASSERT_TRUE(host_.settings->profilesManager->storeProfile("Mine", mine.toJsonText(), true));
    setupPanels();
    std::vector<std::string> expected{"printProfileDropDown_KorvanelleProfiles"};
    for (const auto& n : host_.settings->profilesManager->profileNames())
        if (!host_.settings->profilesManager->profileByName(n)->custom) expected.push_back(n);
    expected.push_back("printProfileDropDown_UserDefinedProfiles");
    expected.push_back("Mine");
    EXPECT_EQ(rows(), expected);
    EXPECT_STREQ(panel_->selectedProfileName(), "Standard (PLA)");
    EXPECT_EQ(panel_->selectedProfile, "Standard (PLA)");
    // Removing the last custom row collapses its header; adding one shows it again.
    panel_->removeProfileItem("Mine");
    EXPECT_EQ(panel_->userProfilesHeader->visibility, ovu::Collapsed);
    panel_->addProfileItem("Mine", "Mine");
    EXPECT_EQ(panel_->userProfilesHeader->visibility, ovu::Visible);
}

TEST_F(PrintPanelTest, PickingAProfileSelectsItInTheSettingsWindowAndSlicesOnce) {
    setupPanels();
    auto job = currentSlicedBed();
    const uint64_t before = slices();
    choose("Draft (PLA)");
    EXPECT_EQ(slices(), before + 1);
    EXPECT_EQ(host_.settings->profileDropDown->getSelectedItem()->name, "Draft (PLA)");
    EXPECT_EQ(job->profileName, "Draft (PLA)");
    EXPECT_NE(job->settingsJson.find("layer_height"), std::string::npos);
    EXPECT_EQ(manager_->currentJobUuid, job->uuid);
    EXPECT_TRUE(host_.bar->shown);
}

TEST_F(PrintPanelTest, ADocumentRowNeverSlices) {
    setupPanels();
    currentSlicedBed();
    host_.settings->addProfileItem("From document", "From document");
    auto row = panel_->profileDropDown->popupList->getChild("From document");
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->isEnabled());
    const uint64_t before = slices();
    choose("From document");
    panel_->selectProfile("From document", true);
    EXPECT_EQ(slices(), before);
    // Without a selected row the name is empty, and nothing slices either.
    panel_->profileDropDown->popupList->selectItem("", false);
    panel_->profileDropDown->selectedItemIndex = -1;
    panel_->sliceModel();
    EXPECT_EQ(slices(), before);
}

TEST_F(PrintPanelTest, OnlyAPrinterWithAnotherBedOrScriptSlicesAgain) {
    manager_->addPrinter(customPrinter("A", 200, 150, 0, "M84"));
    manager_->addPrinter(customPrinter("B", 200, 150, 0, "M84"));
    manager_->addPrinter(customPrinter("C", 200, 150, 0, "M84 ; cool down"));
    setupPanels();
    currentSlicedBed();
    selectPrinter("Bench-A");
    EXPECT_EQ(manager_->selectedPrinterName(), "Bench-A");
    const uint64_t before = slices();
    selectPrinter("Bench-B");
    EXPECT_EQ(slices(), before);
    selectPrinter("Bench-C");
    EXPECT_EQ(slices(), before + 1);
}

// A print that has begun is never sliced again: choosing a printer that slices otherwise while its
// tile is shown slices the bed it was copied from, and the files the printer reads stay as sent.
TEST_F(PrintPanelTest, ChoosingAPrinterWhileAPrintIsShownSlicesItsBedNotThePrint) {
    manager_->addPrinter(customPrinter("C", 200, 150, 0, "M84 ; cool down"));
    connect();
    setupPanels();
    auto bedJob = currentSlicedBed();
    list_->updateStatuses();
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->printButton->isEnabled());
    clickPart(w, w->printButton);
    settle();
    auto print = manager_->findJob(w->startedJobUuid);
    ASSERT_TRUE(print);
    ASSERT_TRUE(print->started);
    bed_->nextUpdateTick = 0;
    bed_->update();
    bed_->selectJob(print->uuid);
    ASSERT_TRUE(bed_->bedSelectionList->selectedRow);
    ASSERT_EQ(bed_->bedSelectionList->selectedRow->name, print->uuid);
    const std::string gcodePath = print->gcodePath, settingsPath = manager_->jobFolder() + "/" + print->uuid + ".stl.json";
    const std::string gcode = readFileOrEmpty(gcodePath), settings = readFileOrEmpty(settingsPath);
    ASSERT_FALSE(gcode.empty());
    const int state = print->state.load();
    const std::string slicedFor = print->slicedFor ? print->slicedFor->key() : "";
    const uint64_t before = slices();
    selectPrinter("Bench-C");
    EXPECT_EQ(print->gcodePath, gcodePath);
    EXPECT_EQ(readFileOrEmpty(gcodePath), gcode);
    EXPECT_EQ(readFileOrEmpty(settingsPath), settings);
    EXPECT_EQ(print->state.load(), state);
    EXPECT_EQ(print->slicedFor ? print->slicedFor->key() : "", slicedFor);
    // The bed itself is sliced for the printer chosen, and shown.
    EXPECT_EQ(slices(), before + 1);
    ASSERT_TRUE(bedJob->slicedFor);
    EXPECT_EQ(bedJob->slicedFor->key(), "Bench-C");
    EXPECT_EQ(manager_->currentJobUuid, bedJob->uuid);
    // Nor does the manager restart a print asked directly.
    EXPECT_FALSE(manager_->sliceJob(print));
    EXPECT_EQ(readFileOrEmpty(gcodePath), gcode);
    EXPECT_EQ(slices(), before + 1);
}

TEST_F(PrintPanelTest, ThePreviewBedAndTheCanvasGridFollowThePrinter) {
    manager_->addPrinter(customPrinter("R", 200, 160, 1, ""));
    manager_->addPrinter(customPrinter("Q", 200, 160, 0, ""));
    setupPanels();
    selectPrinter("Bench-R");
    ASSERT_TRUE(preview_->grid);
    EXPECT_EQ(preview_->grid->kind, 0);
    EXPECT_EQ(preview_->grid->origin.x, 0.f);
    EXPECT_EQ(preview_->grid->origin.y, 0.f);
    EXPECT_EQ(preview_->grid->size.x, 100.f);
    EXPECT_EQ(preview_->grid->size.y, 80.f);
    EXPECT_TRUE(host_.gridRound);
    EXPECT_EQ(host_.gridSize.x, 100.f);
    selectPrinter("Bench-Q");
    EXPECT_EQ(preview_->grid->kind, 1);
    EXPECT_EQ(preview_->grid->origin.x, 10.f);
    EXPECT_EQ(preview_->grid->origin.y, 20.f);
    EXPECT_EQ(preview_->grid->size.x, 200.f);
    EXPECT_FALSE(host_.gridRound);
    EXPECT_EQ(host_.gridOrigin.y, 20.f);
    EXPECT_EQ(host_.gridSize.y, 160.f);
}

TEST_F(PrintPanelTest, CalibrationWaitsForACoolNozzle) {
    setupPanels();
    ScriptedMessageBoxes boxes;
    manager_->applyStatusReply(pptest::statusReply("A1", "ready", 50.0f));
    panel_->periodicUpdate(true);
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    clickPart(w, w->printerMaintenanceIcon);
    EXPECT_EQ(host_.calls, std::vector<std::string>{"calibration Kelm-A1"});
    manager_->applyStatusReply(pptest::statusReply("A1", "ready", 50.1f));
    list_->updateStatuses();
    boxes.expectBox(0);
    clickPart(w, w->printerMaintenanceIcon);
    EXPECT_EQ(host_.calls.size(), 1u);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].message, ui_->translations().translate("calibTempError"));
    EXPECT_EQ(boxes.shown()[0].icon, platform::MessageBoxIcon::Warning);
}

TEST_F(PrintPanelTest, TheSameBedPrintsOnTwoPrintersAsTwoCopies) {
    connect();
    setupPanels();
    auto job = currentSlicedBed();
    list_->updateStatuses();
    for (const char* key : {"Kelm-A1", "Kelm-B2"}) {
        PrinterWidget* w = widget(key);
        ASSERT_NE(w, nullptr) << key;
        ASSERT_TRUE(w->printButton->isEnabled()) << key;
        clickPart(w, w->printButton);
        EXPECT_EQ(w->jobPhase, 1);
        EXPECT_EQ(w->pausePrintButton->visibility, ovu::Collapsed);
    }
    const auto out = sentSince();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rfind("kelmstart ", 0), 0u);
    EXPECT_EQ(out[1].rfind("kelmstart ", 0), 0u);
    EXPECT_NE(out[0], out[1]);
    EXPECT_EQ(out[0].find(job->uuid), std::string::npos);  // copies, not the sliced bed itself
    // The link sends on worker threads: the order of the two may differ.
    const std::set<std::string> started{widget("Kelm-A1")->startedJobUuid, widget("Kelm-B2")->startedJobUuid};
    EXPECT_EQ(started, (std::set<std::string>{out[0].substr(10), out[1].substr(10)}));
    EXPECT_EQ(job->state.load(), kJobSliced);
    EXPECT_EQ(manager_->jobs.size(), 3u);
}

// Print is lit only while the selected bed is sliced, and follows the bed at the panel's next tick
// (its once-a-second refresh and the printer's news are not awaited): a slice started, failed or
// done on the selected bed, another bed chosen, none chosen. The clock stands still throughout.
TEST_F(PrintPanelTest, PrintFollowsTheSelectedBedAtThePanelsNextTick) {
    connect();
    setupPanels();
    auto job = currentSlicedBed();
    auto failed = slicedJob();
    failed->state = kJobError;
    bed_->nextUpdateTick = 0;
    bed_->update();
    panel_->periodicUpdate(true);
    panel_->periodicUpdate(false);
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->printButton->isEnabled()) << "a sliced selected bed leaves Print dark";
    const uint64_t news = manager_->statusChangeCount.load();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool lit;
    };
    auto select = [&](const std::string& uuid) {
        bed_->bedSelectionList->selectItem(uuid, false);
        manager_->currentJobUuid = uuid;
    };
    const std::vector<Step> steps{
        {"slicing again", [&] { job->state = kJobNew; }, false},
        {"sliced", [&] { job->state = kJobSliced; }, true},
        {"slice failed", [&] { job->state = kJobError; }, false},
        {"sliced again", [&] { job->state = kJobSliced; }, true},
        {"a failed bed chosen", [&] { select(failed->uuid); }, false},
        {"the sliced bed chosen", [&] { select(job->uuid); }, true},
        {"no bed chosen", [&] { select(""); }, false},
        {"the sliced bed chosen again", [&] { select(job->uuid); }, true},
    };
    for (const Step& step : steps) {
        step.act();
        panel_->periodicUpdate(false);
        EXPECT_EQ(w->printButton->isEnabled(), step.lit) << step.what;
    }
    EXPECT_EQ(manager_->statusChangeCount.load(), news) << "the printer had news: the steps proved nothing";
}

// A Start sent and not answered yet leaves the print unknown: the printer's card offers no Print,
// though the printer still says "ready"; nor once the Start timed out, until the printer names it.
TEST_F(PrintPanelTest, APrinterWhoseStartIsUnansweredOffersNoPrint) {
    connect();
    setupPanels();
    currentSlicedBed();
    list_->updateStatuses();
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->printButton->isEnabled());
    ASSERT_EQ(svc_.send("sim.fault", R"({"kind":"hang","count":1})").error, "");
    clickPart(w, w->printButton);
    report("A1", "ready");
    panel_->periodicUpdate(false);
    EXPECT_EQ(manager_->getPrinter("Kelm-A1")->status, "ready");
    EXPECT_FALSE(w->printButton->isEnabled() && w->printButton->visibility == ovu::Visible)
        << "Print offered while the Start is out";
    svc_.server->releaseHung();
    settle();
    manager_->pollStatus();
    report("A1", "ready");
    panel_->periodicUpdate(false);
    EXPECT_FALSE(w->printButton->isEnabled() && w->printButton->visibility == ovu::Visible)
        << "Print offered after the Start went unanswered";
}

TEST_F(PrintPanelTest, PrintingWithoutASlicedBedSendsNothing) {
    connect();
    setupPanels();
    showBeds();
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    w->showStatus(nullptr, nullptr);
    PrinterWidgetEvent e(printer_event::Print);
    e.record = &w->record;
    e.widget = w;
    panel_->onPrinterEvent(e);
    EXPECT_TRUE(e.defaultPrevented);
    EXPECT_TRUE(sentSince().empty());
    EXPECT_EQ(shownDialog(), panel_->modelNotSlicedDialog.get());
    EXPECT_EQ(w->jobPhase, 0);
    // Its OK closes it again, and so do Return, keypad Enter and Escape (the button has the focus).
    ASSERT_TRUE(panel_->modelNotSlicedDialogOKButton);
    ui_->pressed = panel_->modelNotSlicedDialogOKButton;  // the press was taken on it
    ovu::TouchEvent release(ovu::code::Release);
    panel_->modelNotSlicedDialogOKButton->dispatchEvent(&release, 1);
    EXPECT_EQ(shownDialog(), nullptr);
    for (int32_t key : {13, 0x40000058, 27}) {
        panel_->showDialog(panel_->modelNotSlicedDialog);
        ASSERT_EQ(shownDialog(), panel_->modelNotSlicedDialog.get());
        EXPECT_EQ(ui_->focusedWidgetSlot(), panel_->modelNotSlicedDialogOKButton);
        ovu::KeyboardEvent k(ovu::code::KeyDown);
        k.key = key;
        panel_->modelNotSlicedDialogOKButton->dispatchEvent(&k, 1);
        EXPECT_EQ(shownDialog(), nullptr) << key;
    }
}

TEST_F(PrintPanelTest, EachPrinterRequestReachesTheService) {
    connect();
    setupPanels();
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    const struct {
        std::shared_ptr<ovu::Widget> PrinterWidget::*button;
        const char* sent;
    } cases[] = {
        {&PrinterWidget::printerHomeIcon, "sendgcodebymultiline G28"},
        {&PrinterWidget::pausePrintButton, "kelmpause"},
        {&PrinterWidget::startPrintButton, "kelmunpause"},
        {&PrinterWidget::stopPrintButton, "kelmstop"},
        {&PrinterWidget::stopPrinterTextButton, "kelmstop"},
        {&PrinterWidget::doneButton, "kelmclear"},
    };
    for (const auto& c : cases) {
        w->buttonClicked((w->*c.button).get());
        EXPECT_EQ(sentSince(), std::vector<std::string>{c.sent});
    }
    w->buttonClicked(w->printerManualIcon.get());
    w->buttonClicked(w->changeFilamentButton.get());
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"manual Kelm-A1", "filament Kelm-A1"}));
    // Remove drops the printer and the list follows the manager's selection.
    manager_->addPrinter(customPrinter("Z", 200, 200, 0, ""));
    panel_->periodicUpdate(true);
    ASSERT_NE(widget("Bench-Z"), nullptr);
    selectPrinter("Bench-Z");
    widget("Bench-Z")->buttonClicked(widget("Bench-Z")->removeIcon);
    EXPECT_FALSE(manager_->hasPrinter("Bench-Z"));
    EXPECT_EQ(list_->selectedPrinterName(), manager_->selectedPrinterName());
    EXPECT_TRUE(sentSince().empty());
}

TEST_F(PrintPanelTest, TheTimerRunsWhileShownOrBusy) {
    setupPanels();
    int ticks = 0;
    panel_->handlers().add(
        ovu::code::Timer, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &ticks);
    EXPECT_EQ(ui_->pendingTimers(), 1u);
    clock_->advance(249);
    ui_->processEvents();
    EXPECT_EQ(ticks, 0);
    clock_->advance(1);
    ui_->processEvents();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(ui_->pendingTimers(), 1u);  // shown: armed again for 250 ms
    // Hidden and idle: the next tick leaves no timer.
    panel_->visibility = ovu::Collapsed;
    clock_->advance(250);
    ui_->processEvents();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(ui_->pendingTimers(), 0u);
    layout();
    EXPECT_EQ(ui_->pendingTimers(), 0u);
    // Hidden with a busy printer: every 1000 ms.
    PrintJob job;
    job.uuid = "1-2-43-4-5";
    widget("Kelm-Disconnected")->setJob(job);
    list_->updateStatuses();
    ASSERT_TRUE(list_->busy);
    panel_->onTimer();
    clock_->advance(999);
    ui_->processEvents();
    EXPECT_EQ(ticks, 2);
    clock_->advance(1);
    ui_->processEvents();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(ui_->pendingTimers(), 1u);
    // Shown again, the first layout starts the 250 ms timer anew.
    panel_->visibility = ovu::Visible;
    clock_->advance(1000);
    ui_->processEvents();
    EXPECT_EQ(ticks, 4);
    clock_->advance(250);
    ui_->processEvents();
    EXPECT_EQ(ticks, 5);
}

TEST_F(PrintPanelTest, WithoutAChangeTheStatusIsShownEveryOtherSecond) {
    setupPanels();
    clock_->setWallSeconds(100);
    panel_->periodicUpdate(false);
    panel_->periodicUpdate(false);
    EXPECT_EQ(panel_->lastStatusRefresh, 100);
    clock_->advance(999);
    panel_->periodicUpdate(false);
    clock_->advance(1);  // second 101
    panel_->periodicUpdate(false);
    EXPECT_EQ(panel_->lastStatusRefresh, 100);
    clock_->advance(1000);  // second 102
    panel_->periodicUpdate(false);
    EXPECT_EQ(panel_->lastStatusRefresh, 102);
    // A recorded change is shown at the next tick, whatever the second.
    manager_->applyStatusReply(pptest::statusReply("A1", "ready"));
    panel_->periodicUpdate(false);  // the printer set changed: the list is rebuilt
    manager_->applyStatusReply(pptest::statusReply("A1", "printing"));
    clock_->advance(100);
    panel_->periodicUpdate(false);
    EXPECT_EQ(widget("Kelm-A1")->printerStatusText->textKey(), "printing");
}

TEST_F(PrintPanelTest, TwoPrinterSetChangesWithinOneSecondBothReachTheList) {
    setupPanels();
    clock_->setWallSeconds(500);
    manager_->applyStatusReply(pptest::statusReply("A1", "ready"));
    panel_->periodicUpdate(false);
    ASSERT_NE(widget("Kelm-A1"), nullptr);
    manager_->addPrinter(customPrinter("S", 200, 200, 0, ""));  // the same second
    panel_->periodicUpdate(false);
    ASSERT_NE(widget("Bench-S"), nullptr);
    EXPECT_EQ(widget("Bench-S")->visibility, ovu::Visible);
    EXPECT_EQ(widget("Kelm-Disconnected")->visibility, ovu::Collapsed);
}

}  // namespace

namespace {

TEST_F(PrintPanelTest, PrintViewAndCanvasSwitchTheHostsWidgets) {
    std::map<std::string, std::shared_ptr<ovu::Widget>> parts;
    for (const char* id : {"canvas", "orientationCube", "dynamicToolbar", "printPreviewEditModelButton"}) {
        parts[id] = std::make_shared<ovu::Widget>();
        host_.widgets[id] = parts[id];
    }
    auto controls = makeStandInPreviewControls();
    preview_->controls = controls.get();
    controls->setPaused(false);
    controls->setProgress(0.3f);
    setupPanels();
    panel_->showCanvasOrPreview();  // no jobs: the canvas
    EXPECT_EQ(parts["canvas"]->visibility, ovu::Visible);
    EXPECT_EQ(preview_->visibility, ovu::Collapsed);
    slicedJob();
    panel_->showCanvasOrPreview();
    EXPECT_EQ(parts["canvas"]->visibility, ovu::Collapsed);
    EXPECT_EQ(preview_->visibility, ovu::Visible);
    preview_->visibility = ovu::Collapsed;
    panel_->showPrintView();
    for (const char* id : {"canvas", "orientationCube", "dynamicToolbar", "printPreviewEditModelButton"})
        EXPECT_EQ(parts[id]->visibility, ovu::Collapsed) << id;
    EXPECT_EQ(preview_->visibility, ovu::Visible);
    EXPECT_TRUE(controls->paused);
    EXPECT_FLOAT_EQ(controls->getProgress(), 1.0f);
}

TEST_F(PrintPanelTest, PanelButtonsAndDialogsReachTheHost) {
    setupPanels();
    auto job = currentSlicedBed();
    clickPart(nullptr, panel_->advancedPrintSettingsIcon);
    clickPart(nullptr, panel_->printersPreferencesButton);
    widget("Kelm-Disconnected")->buttonClicked(widget("Kelm-Disconnected")->exportGcodeButton.get());
    panel_->showDialog(panel_->slicingFailedDialog);
    ui_->pressed = panel_->slicingFailedDialogOKButton;  // the press was taken on it
    ovu::TouchEvent release(ovu::code::Release);
    panel_->slicingFailedDialogOKButton->dispatchEvent(&release, 1);
    EXPECT_EQ(release.status, ovu::kConsumed);
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"advanced settings", "printer preferences",
                                                     "export " + job->gcodePath, "design view"}));
}

TEST_F(PrintPanelTest, AJobPreviewShowsThePrintersBed) {
    setupPanels();
    auto other = currentSlicedBed();
    auto printing = slicedJob();
    printing->state = kJobPrinting;
    bed_->nextUpdateTick = 0;
    bed_->update();
    manager_->applyStatusReply(pptest::statusReply("A1", "printing", 200.f, printing->uuid));
    panel_->periodicUpdate(true);
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    w->showStatus(nullptr, nullptr);
    clickPart(w, sharedOf(w->printerJobPreview));  // the picture inside the preview container
    EXPECT_EQ(bed_->bedSelectionList->getSelectedName(), printing->uuid);
    EXPECT_EQ(manager_->currentJobUuid, printing->uuid);
    EXPECT_FALSE(panel_->profileDropDown->isEnabled());
    EXPECT_EQ(w->previewStyle, 1);
    // A printer that reports no known job changes nothing.
    manager_->applyStatusReply(pptest::statusReply("A1", "printing", 200.f, "9-9-49-9-9"));
    list_->updateStatuses();
    clickPart(w, w->printerJobPreviewContainer);
    EXPECT_EQ(manager_->currentJobUuid, printing->uuid);
    (void)other;
}

}  // namespace

namespace {

// The message of the dialog shown over the panel ("" when it has none).
std::string dialogMessage(ovu::Widget* dialog) {
    auto* box = dynamic_cast<ovu::Container*>(dialog);
    auto* label = box ? box->findChildRaw<ovu::TextLabel>("message") : nullptr;
    return label ? label->getText() : std::string();
}

// G-code sliced for one kind of printer is never started on a printer that slices otherwise
// (another bed, origin or start script): Print there says so and sends nothing. A printer of the
// same kind prints the copy as before.
TEST_F(PrintPanelTest, ABedSlicedForAnotherKindOfPrinterIsNotStartedThere) {
    connect();
    manager_->addPrinter(customPrinter("T", 220, 220, 0, "M84"));
    setupPanels();
    auto job = currentSlicedBed();
    auto markSliced = [&] {
        job->waitForTask();
        job->state = kJobSliced;
        job->gcodePath = job->stlPath + ".gcode";  // as a slice that ends names it
        writeFileOrDie(job->gcodePath, "G1 X10 Y10 E1\n;End of Gcode\n");
        bed_->nextUpdateTick = 0;
        bed_->update();
        list_->updateStatuses();
        panel_->periodicUpdate(false);
    };
    selectPrinter("Bench-T");  // the bed is sliced for the rectangular printer
    ASSERT_TRUE(job->slicedFor.has_value());
    EXPECT_EQ(job->slicedFor->key(), "Bench-T");
    markSliced();
    PrinterWidget* a1 = widget("Kelm-A1");
    ASSERT_NE(a1, nullptr);
    PrinterWidgetEvent e(printer_event::Print);
    e.record = &a1->record;
    e.widget = a1;
    panel_->onPrinterEvent(e);
    EXPECT_TRUE(e.defaultPrevented);
    EXPECT_TRUE(sentSince().empty()) << "G-code made for another bed went to the printer";
    EXPECT_EQ(shownDialog(), panel_->cannotPrintDialog.get());
    EXPECT_NE(dialogMessage(shownDialog()).find("sliced for Bench"), std::string::npos) << dialogMessage(shownDialog());
    EXPECT_EQ(a1->jobPhase, 0);
    ui_->pressed = panel_->cannotPrintDialogOKButton;  // the press was taken on it
    ovu::TouchEvent release(ovu::code::Release);
    panel_->cannotPrintDialogOKButton->dispatchEvent(&release, 1);
    EXPECT_EQ(shownDialog(), nullptr);

    // Sliced again for a Kelm printer, the bed prints on another Kelm printer.
    selectPrinter("Kelm-A1");
    EXPECT_EQ(job->slicedFor->key(), "Kelm-A1");
    markSliced();
    PrinterWidget* b2 = widget("Kelm-B2");
    ASSERT_NE(b2, nullptr);
    PrinterWidgetEvent again(printer_event::Print);
    again.record = &b2->record;
    again.widget = b2;
    panel_->onPrinterEvent(again);
    EXPECT_FALSE(again.defaultPrevented);
    const auto out = sentSince();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("kelmstart ", 0), 0u);
}

// A sliced bed that cannot be copied for printing says why, in the file system's words, never
// "not sliced yet": its G-code gone, or no room for the copy (the write fails as a full disk
// does). Nothing is sent and no copy is left behind.
TEST_F(PrintPanelTest, ASlicedBedThatCannotBeCopiedSaysWhy) {
    connect();
    setupPanels();
    const struct {
        const char* what;
        std::function<void(const PrintJob&)> act;
        const char* said;
    } cases[] = {
        {"G-code gone", [](const PrintJob& j) { std::filesystem::remove(j.gcodePath); },
         "missing or empty; slice it again: No such file or directory."},
        {"no room for the G-code",
         [](const PrintJob&) {
             setFileWriteFault([](const std::string& p) { return p.size() > 6 && p.substr(p.size() - 6) == ".gcode" ? ENOSPC : 0; });
         },
         "could not be copied for printing: No space left on device."},
        {"no room for the settings",
         [](const PrintJob&) {
             setFileWriteFault([](const std::string& p) { return p.size() > 5 && p.substr(p.size() - 5) == ".json" ? ENOSPC : 0; });
         },
         "settings could not be copied for printing: No space left on device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = currentSlicedBed();
        job->slicedFor = defaultKelmPrinter("Kelm", "A1");
        c.act(*job);
        const size_t jobs = manager_->jobs.size();
        const auto filesBefore = std::distance(std::filesystem::directory_iterator(manager_->jobFolder()), {});
        PrinterWidget* w = widget("Kelm-A1");
        ASSERT_NE(w, nullptr);
        PrinterWidgetEvent e(printer_event::Print);
        e.record = &w->record;
        e.widget = w;
        panel_->onPrinterEvent(e);
        setFileWriteFault(nullptr);
        EXPECT_TRUE(e.defaultPrevented);
        EXPECT_TRUE(sentSince().empty());
        EXPECT_EQ(shownDialog(), panel_->cannotPrintDialog.get());
        EXPECT_NE(dialogMessage(shownDialog()).find(c.said), std::string::npos) << dialogMessage(shownDialog());
        EXPECT_EQ(manager_->jobs.size(), jobs);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(manager_->jobFolder()), {}), filesBefore);
        ui_->pressed = panel_->cannotPrintDialogOKButton;  // the press was taken on it
        ovu::TouchEvent release(ovu::code::Release);
        panel_->cannotPrintDialogOKButton->dispatchEvent(&release, 1);
        EXPECT_EQ(shownDialog(), nullptr);
        // The bed goes: one without its G-code would be sliced again at the strip's next update.
        EXPECT_TRUE(manager_->removeJob(job->uuid));
    }
}

}  // namespace

namespace {

// Every printer button is drawn enabled only when a press on it does something: whatever restyles
// the cards (the list rebuilt, another printer selected, the theme followed) leaves a disabled
// button its disabled look, and a press on a Print drawn disabled sends nothing.
TEST_F(PrintPanelTest, EveryPrinterButtonLooksEnabledOnlyWhenItsPressActs) {
    connect();
    setupPanels();
    auto job = currentSlicedBed();
    job->slicedFor = defaultKelmPrinter("Kelm", "A1");
    list_->selectPrinter("Kelm-A1", false);
    const struct {
        const char* what;
        std::function<void()> restyle;
    } restyles[] = {
        {"the list rebuilt", [&] { list_->refresh(); }},
        {"another printer selected, then this one", [&] {
             ASSERT_TRUE(list_->selectPrinter("Kelm-B2", true));
             ASSERT_TRUE(list_->selectPrinter("Kelm-A1", true));
         }},
        {"the theme followed", [&] { list_->followTheme(); }},
    };
    // The bed's G-code file as the slicer left it, deleted or emptied behind the program's back
    // (Print sends a copy of that file).
    enum class File { Kept, Deleted, Emptied };
    std::string gcode;
    {
        std::ifstream in(job->gcodePath, std::ios::binary);
        gcode.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(gcode.empty());
    const struct {
        const char* what;
        int state;
        File file;
        bool printable;
    } beds[] = {{"sliced bed", kJobSliced, File::Kept, true},
                {"failed bed", kJobError, File::Kept, false},
                {"slicing bed", kJobSlicing, File::Kept, false},
                {"sliced bed, G-code deleted", kJobSliced, File::Deleted, false},
                {"sliced bed, G-code emptied", kJobSliced, File::Emptied, false}};
    for (const auto& bed : beds)
        for (const auto& r : restyles) {
            SCOPED_TRACE(std::string(bed.what) + ", " + r.what);
            // Lit first, so that the bed's change (not a card that was dark before) must darken it.
            std::ofstream(job->gcodePath, std::ios::binary | std::ios::trunc) << gcode;
            job->state = kJobSliced;
            job->errorText.clear();
            panel_->periodicUpdate(false);
            if (bed.file == File::Deleted) std::filesystem::remove(job->gcodePath);
            if (bed.file == File::Emptied) std::ofstream(job->gcodePath, std::ios::binary | std::ios::trunc).flush();
            job->state = bed.state;
            job->errorText = bed.state == kJobError ? "slicingFailed" : "";
            panel_->periodicUpdate(false);
            r.restyle();
            ASSERT_FALSE(HasFatalFailure());
            for (const char* key : {"Kelm-A1", "Kelm-B2"}) {
                PrinterWidget* w = widget(key);
                ASSERT_NE(w, nullptr) << key;
                for (const auto* b : {&w->printButton, &w->pausePrintButton, &w->stopPrintButton, &w->startPrintButton,
                                      &w->printerManualIcon, &w->printerMaintenanceIcon, &w->changeFilamentButton}) {
                    const ovu::Widget* button = b->get();
                    if (!button || button->visibility == ovu::Collapsed) continue;
                    const ovu::TemplateSet* t = button->templateSet();
                    ASSERT_TRUE(t && t->disabled) << key << " " << button->name << " has no disabled look";
                    const bool looksDisabled = button->backgroundColour == t->disabled->backgroundColour &&
                                               button->colour == t->disabled->colour;
                    EXPECT_EQ(looksDisabled, !button->isEnabled())
                        << key << " " << button->name << (button->isEnabled() ? " is drawn disabled" : " is drawn enabled");
                }
                EXPECT_EQ(w->printButton->isEnabled(), bed.printable) << key;
                // A press on a Print drawn disabled sends nothing (one drawn enabled starts a
                // print: TheSameBedPrintsOnTwoPrintersAsTwoCopies).
                if (!bed.printable) {
                    sentSince();
                    clickPart(w, w->printButton);
                    EXPECT_TRUE(sentSince().empty()) << key;
                }
            }
        }
}

}  // namespace

namespace {

// The printer list with 11 to 17 printers in a 1024 x 600 window: what does not fit scrolls, with a
// scroll bar beside it; the chosen printer's card is brought into view whole; Home, End, Page Up
// and Page Down move the list once a card was pressed (the list then has the keyboard).
TEST_F(PrintPanelTest, AListOfManyPrintersScrollsAndKeepsTheChosenOneInView) {
    host_.owner->window()->resize(1024, 600);
    setupPanels();
    for (int count : {11, 14, 17}) {
        SCOPED_TRACE(std::to_string(count) + " printers");
        for (int i = 0; i < count; ++i) manager_->addPrinter(customPrinter("P" + std::to_string(100 + i), 200, 200, 0, ""));
        panel_->periodicUpdate(true);
        layout();
        ovu::Container* viewport = list_->printersViewport;
        ASSERT_NE(viewport, nullptr);
        auto* bar = dynamic_cast<ovu::Widget*>(findDescendant(list_, "printersScrollBar"));
        ASSERT_NE(bar, nullptr);
        // Inside the viewport's box, with its scroll offset.
        auto inView = [&](const ovu::Widget* card) {
            const float top = card->layoutY + viewport->scrollY;
            return top >= viewport->layoutY - 0.5f && top + card->height <= viewport->layoutY + viewport->height + 0.5f;
        };
        const bool overflows = list_->printersContainer->height > viewport->height;
        EXPECT_TRUE(overflows) << "the cards fit: nothing to scroll";
        EXPECT_EQ(bar->visibility != ovu::Collapsed && bar->width > 0, overflows) << "the scroll bar";
        // The last printer chosen: its card is scrolled into view.
        const std::string last = "Bench-P" + std::to_string(100 + count - 1);
        PrinterWidget* lastCard = widget(last);
        ASSERT_NE(lastCard, nullptr);
        EXPECT_FALSE(inView(lastCard)) << "the last card was in view already: the case shows nothing";
        pressPart(lastCard->header);
        EXPECT_EQ(list_->selectedPrinterName(), last);
        layout();
        EXPECT_TRUE(inView(lastCard)) << "the chosen printer is out of view";
        EXPECT_EQ(ui_->focusedWidgetSlot().get(), viewport) << "the list did not take the keyboard";
        // Keys: Home to the first card, End to the last, a page at a time between.
        PrinterWidget* firstCard = widget("Bench-P100");
        ASSERT_NE(firstCard, nullptr);
        auto key = [&](int32_t k) {
            ovu::KeyboardEvent e(ovu::code::KeyDown);
            e.key = k;
            viewport->dispatchEvent(&e, 1);
            EXPECT_EQ(e.status, ovu::kConsumed) << k;
            layout();
        };
        key(0x4000004A);  // Home
        EXPECT_TRUE(inView(firstCard));
        const float top = viewport->scrollY;
        key(0x4000004E);  // Page Down
        EXPECT_LT(viewport->scrollY, top);
        EXPECT_TRUE(top - viewport->scrollY >= viewport->height / 2 || viewport->scrollY == viewport->minScrollY)
            << "less than half a page, and not at the end";
        key(0x4000004B);  // Page Up
        EXPECT_EQ(viewport->scrollY, top);
        key(0x4000004D);  // End
        EXPECT_TRUE(inView(lastCard));
        for (int i = 0; i < count; ++i) manager_->removePrinter("Bench-P" + std::to_string(100 + i));
        panel_->periodicUpdate(true);
    }
}

}  // namespace
