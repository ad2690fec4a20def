// The print preview with the real printer manager, jobs and G-code preview widget over a print
// panel double: beds, one job per bed, bed pictures, the slicing bar or the too-big message, the
// widgets of both views, and the windows the print panels open.
#include "kvq_build_paths.h"
#include <algorithm>

#include "design_screen_fixture.h"
#include "formats/document/kvq_png.h"
#include "model/primitives.h"
#include "ovu/screen_stack.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_label.h"
#include "printing/gcode_preview.h"
#include "printing/manual_printer_controls.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel.h"
#include "printing/print_profiles.h"
#include "printing/print_settings.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "screens/design_screen_preview.h"
#include "view/scene_editor.h"

namespace {

using printing::PrintJob;

// The print panel as the print preview sees it: its profile choice and the calls it gets.
class PanelDouble : public printing::PrintPanel {
public:
    float bedClearance() override { return 0.f; }
    void addProfileItem(const char*, const char*) override {}
    void removeProfileItem(const char*) override {}
    void selectProfile(const char*, bool) override {}
    void showPrintView() override {}
    void showCanvasOrPreview() override {}
    // Counted so that a test can check how often entering the print preview calls the current
    // panel.
    void noOperation() override { ++noOps; }
    // The pointer leads into the profile string, so it holds only until that string is next
    // changed; tests set another profile before they open the preview.
    const char* selectedProfileName() override { return profile.c_str(); }
    void refresh() override {}
    std::string profile = "Draft (PLA)";
    int noOps = 0;
};

// Builds the real design screen, swaps in print settings of its own and makes a PanelDouble the
// current print panel. Tests then call the screen's view methods and read the result back through
// the helpers below.
class PreviewGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it is
        // checked here before anything touches a screen that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        // The profiles folder lies under the test's own data home, and slicerText reads the same
        // settings object, so expected and actual slicing texts come from one set of profiles.
        screen_->advancedPrintSettings =
            std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/profiles");
        panel_ = std::make_shared<PanelDouble>();
        screen_->addToMainScreen(panel_);
        // The manager is handed a raw pointer while panel_ and the screen hold the shared ones, so
        // TearDown has to clear it again.
        printing::PrintPanelsManager::instance()->setCurrentPanel(panel_.get());
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
        editor_ = screen_->canvas->currentEditor();
        ASSERT_NE(editor_, nullptr);
    }
    void TearDown() override {
        // Cleared before the base class takes the screen down, so that the singleton never points
        // to a panel that is gone.
        printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
        DesignScreenGl::TearDown();
    }

    // A cube of edge 2 x half standing on the bed at x.
    void addCube(float half, float x) {
        // The centre is lifted by half, which puts the underside at y = 0: half 10 at x = -60
        // spans x -70 to -50 and y 0 to 20.
        editor_->addMeshModel(createCuboidMesh({x, half, 0}, {half, half, half}, 1, 0xff3399ffu, false));
    }
    // Adds a printer with a 200 by 180 bed, 150 high, and selects it. The record comes back from
    // the manager by key, so later comparisons use what was stored and not the local draft.
    printing::PrinterRecord addPrinter(float originX, float originY) {
        printing::PrinterRecord r;
        r.myPrinterName = "Custom";
        r.mySerialCode = "P1";
        r.bedX = 200;
        r.bedY = 180;
        r.bedZ = 150;
        r.bedShape = 0;
        r.originX = originX;
        r.originY = originY;
        const std::string key = manager().addPrinter(r);
        manager().setSelectedPrinterName(key);
        return *manager().getPrinter(key);
    }
    printing::PrinterManager& manager() { return screen_->printerManager(); }
    // Copies the list under its mutex. The shared pointers keep the jobs alive, but the copy is a
    // snapshot: after another showPrintPreview it has to be fetched again.
    std::vector<std::shared_ptr<PrintJob>> jobs() {
        std::lock_guard<std::mutex> lock(manager().jobsMutex);
        return manager().jobs;
    }
    // The settings text a job should carry for this profile and printer. An unknown profile gives
    // a readable sentence instead of a crash, so the comparison fails with the profile's name in
    // its message.
    std::string slicerText(const std::string& profile, const printing::PrinterRecord& printer) {
        auto* profiles = screen_->advancedPrintSettings->profilesManager.get();
        const printing::PrintProfile* p = profiles->profileByName(profile);
        return p ? profiles->settingsJsonForSlicing(*p, printer) : std::string("no profile ") + profile;
    }
    SlicingBarDialog* bar() { return dynamic_cast<SlicingBarDialog*>(screen_->slicingBarDialog.get()); }
    // Counts the screens on the stack. The slicing bar is not among them: the first test finds the
    // bar shown while this is 0, whereas the too-big message makes it 1.
    size_t overlays() { return ovu::UIManager::instance()->screenStack().size(); }
    // Looks up with find, so a missing name gives null and adds no empty entry to the screen's
    // map.
    ovu::Widget* named(const std::string& id) {
        auto it = screen_->namedWidgets.find(id);
        return it == screen_->namedWidgets.end() ? nullptr : it->second.get();
    }
    // Compares addresses, so it tells whether this very screen is registered, not one of the same
    // kind.
    static bool registered(const ovu::Screen* w) {
        for (const auto& [id, screen] : ovu::UIManager::instance()->windowScreens())
            if (screen.get() == w) return true;
        return false;
    }
    ovu::Container* pages() { return dynamic_cast<ovu::Container*>(screen_->printBedLayoutPages); }
    // The bed panels among the pages' children (the toolpath preview is the other one).
    std::vector<ovu::Widget*> bedPanels() {
        // The pointers are borrowed from the pages, so they must not be used after showDesignView
        // has emptied them.
        std::vector<ovu::Widget*> out;
        for (const auto& c : pages()->children())
            if (dynamic_cast<printing::PrintBedLayoutPanel*>(c.get())) out.push_back(c.get());
        return out;
    }

    std::shared_ptr<PanelDouble> panel_;
    SceneEditor* editor_ = nullptr;
};

// The first cube is 20 wide and fits the 200 by 180 bed; the second is 800 wide and cannot. One
// printable bed is enough for the slicing bar to show in place of the too-big message.
TEST_F(PreviewGl, TwoBedsOneTooBigMakeTwoJobsWithPicturesAndTheSlicingBar) {
    const printing::PrinterRecord printer = addPrinter(12.5f, -7.f);
    addCube(10.f, -60.f);
    addCube(400.f, 60.f);
    screen_->showPrintPreview();

    auto all = jobs();
    ASSERT_EQ(all.size(), 2u);
    // Only the error state is ruled out for the bed that fits; how far its slicing has come is
    // left open.
    EXPECT_NE(all[0]->state.load(), printing::kJobError);
    EXPECT_EQ(all[1]->state.load(), printing::kJobError);
    EXPECT_EQ(all[1]->errorText, "pleaseResize");
    // Both jobs must carry the same settings and origin offsets, so even the bed that is too big
    // is filled in completely before it is refused.
    const std::string expected = slicerText("Draft (PLA)", printer);
    for (const auto& job : all) {
        EXPECT_EQ(job->settingsJson, expected);
        EXPECT_EQ(job->profileName, "Draft (PLA)");
        EXPECT_FLOAT_EQ(job->offsetX, 12.5f);
        EXPECT_FLOAT_EQ(job->offsetY, -7.f);
        EXPECT_FALSE(job->triangles.empty());
        auto* picture = dynamic_cast<PngBedPicture*>(job->thumbnail.get());
        ASSERT_NE(picture, nullptr);
        kvq::KvqImage image;
        // Decoding the bytes proves that the picture is a real PNG, which a check for a non-empty
        // buffer would not.
        ASSERT_TRUE(kvq::decodePng(std::string(picture->png().begin(), picture->png().end()), image));
        EXPECT_EQ(image.width, 256);
        EXPECT_EQ(image.height, 256);
        EXPECT_NE(picture->texture(), nullptr);
    }
    // Each picture shows its own bed.
    auto* first = dynamic_cast<PngBedPicture*>(all[0]->thumbnail.get());
    auto* second = dynamic_cast<PngBedPicture*>(all[1]->thumbnail.get());
    // Both casts are checked before the pictures are compared, since a null here would crash the
    // next line.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->png(), second->png());
    // One bed's triangles, not the scene's: the small cube's bed holds 12 triangles' worth.
    EXPECT_LT(all[0]->triangles.size(), editor_->scene.models.size() * 10000u);
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(bar()->shown);
    ASSERT_NE(bar()->displayText, nullptr);
    EXPECT_EQ(bar()->displayText->textKey(), "slicingModel");
    EXPECT_EQ(overlays(), 0u);
    EXPECT_EQ(panel_->noOps, 1);
    EXPECT_TRUE(manager().currentJobUuid.empty());
}

// The only cube is 800 wide, so the single job fails and nothing is left to slice: the message
// goes on the screen stack and the bar stays hidden.
TEST_F(PreviewGl, NoBedFitsShowsTheTooBigMessageAndNoBar) {
    addPrinter(0, 0);
    addCube(400.f, 0.f);
    screen_->showPrintPreview();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->state.load(), printing::kJobError);
    EXPECT_EQ(overlays(), 1u);
    ASSERT_NE(screen_->printTooBigCaption, nullptr);
    EXPECT_EQ(screen_->printTooBigCaption->textKey(), "printTooBigCaption");
    EXPECT_FALSE(bar()->shown);
}

// No cube means no job at all, which is not the same as jobs that failed, so the too-big message
// must stay away. The preview still adds its one bed panel.
TEST_F(PreviewGl, AnEmptySceneShowsNeitherBarNorMessage) {
    screen_->showPrintPreview();
    EXPECT_TRUE(jobs().empty());
    EXPECT_EQ(overlays(), 0u);
    EXPECT_FALSE(bar()->shown);
    EXPECT_EQ(bedPanels().size(), 1u);
}

TEST_F(PreviewGl, EachViewGivesTheWidgetsTheirVisibility) {
    using ovu::Collapsed;
    using ovu::Overlapping;
    using ovu::Visible;
    // The design view should bring the library explorer back only when this setting is on;
    // ACollapsedLibraryExplorerStaysCollapsed covers the other case.
    settings_->libraryPanelExpanded = true;
    ovu::Widget* preview = screen_->gcodePreviewWidget;
    ovu::Widget* edit = screen_->printPreviewEditModelButton.get();
    ovu::Widget* canvas = screen_->canvas;
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(edit, nullptr);
    // "Unchanged" in the print preview: whatever they were stays.
    preview->visibility = Overlapping;
    // Together with the lines around it this gives the unchanged rows known values that differ
    // from Collapsed, so a view that wrongly folds them is noticed.
    edit->visibility = Visible;
    canvas->visibility = Overlapping;
    struct Row {
        ovu::Widget* widget;
        const char* what;
        int preview, design;  // -1: unchanged
    };
    const std::vector<Row> rows = {
        {screen_->printBedLayoutPages, "pages", Overlapping, Collapsed},
        {screen_->mainScreen.get(), "mainScreen", Visible, Visible},
        {panel_.get(), "print panel", Visible, Collapsed},
        {named("printerInfoList"), "printerInfoList", -1, -1},
        {preview, "GCODEpreviewWidget", -1, Collapsed},
        {edit, "printPreviewEditModelButton", -1, Collapsed},
        {named("dynamicToolbar"), "dynamicToolbar", Collapsed, Visible},
        {canvas, "canvas", -1, Visible},
        {named("orientationCube"), "orientationCube", Collapsed, Overlapping},
        {named("expandLibraryExplorerButton"), "expandLibraryExplorerButton", Collapsed, Overlapping},
        {named("libraryExplorer"), "libraryExplorer", Collapsed, Visible},
        {named("objectTabBarContainer"), "objectTabBarContainer", Collapsed, Visible},
        {named("leftToolbar"), "leftToolbar", Collapsed, Overlapping},
        {named("mouseControlsHelpMenu"), "mouseControlsHelpMenu", Collapsed, Overlapping},
    };
    // Taken after the values above are set and before the first switch; both loops below compare
    // against it.
    std::vector<int> before;
    for (const Row& r : rows) {
        ASSERT_NE(r.widget, nullptr) << r.what;
        before.push_back(r.widget->visibility);
    }
    screen_->showPrintPreview();
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].widget->visibility, rows[i].preview < 0 ? before[i] : rows[i].preview)
            << "print preview: " << rows[i].what;
    screen_->showDesignView();
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row with -1 has no expectation in the design view, so it is passed over here, while
        // the print preview loop compares such a row with its earlier value.
        if (rows[i].design < 0) continue;
        // Shown as the layout shows it: a widget laid over the others stays overlapping.
        const bool overlapping = before[i] == Overlapping;
        // The canvas was Overlapping and its row says Visible, so Overlapping is expected. The
        // pages' row says Collapsed, which is expected whatever they were before.
        const int expected = rows[i].design == Visible && overlapping ? Overlapping : rows[i].design;
        EXPECT_EQ(rows[i].widget->visibility, expected) << "design: " << rows[i].what;
    }
    EXPECT_TRUE(pages()->children().empty());
}

TEST_F(PreviewGl, ThePrinterListFollowsTheViewsWhenTheManagerHasOne) {
    auto* list = dynamic_cast<printing::PrinterInfoList*>(named("printerInfoList"));
    ASSERT_NE(list, nullptr);
    auto panels = printing::PrintPanelsManager::instance();
    // The panels manager is a singleton, so its list is kept here and put back at the end. The
    // checks in between are EXPECTs, which do not return early, so the restore is reached.
    printing::PrinterInfoList* old = panels->printerInfoList;
    panels->printerInfoList = list;
    screen_->showPrintPreview();
    EXPECT_EQ(list->visibility, ovu::Visible);
    screen_->showDesignView();
    EXPECT_EQ(list->visibility, ovu::Collapsed);
    panels->printerInfoList = old;
}

TEST_F(PreviewGl, TheViewMenuOffersTheOtherView) {
    ovu::PopupMenu* view = screen_->viewMenu;
    ASSERT_NE(view, nullptr);
    screen_->showPrintPreview();
    EXPECT_TRUE(view->isItemEnabled("ShowDesignArea"));
    EXPECT_FALSE(view->isItemEnabled("Show3DPrintPreview"));
    screen_->showDesignView();
    EXPECT_FALSE(view->isItemEnabled("ShowDesignArea"));
    EXPECT_TRUE(view->isItemEnabled("Show3DPrintPreview"));
}

// The second entry replaces the first entry's waiting job, leaving one. Once that job is marked as
// printing, the third entry keeps it in front and adds a new one for the same cube, which makes
// two.
TEST_F(PreviewGl, PrintingJobsSurviveANewEntryAndTheOthersGo) {
    addPrinter(0, 0);
    addCube(10.f, 0.f);
    screen_->showPrintPreview();
    screen_->showPrintPreview();
    ASSERT_EQ(jobs().size(), 1u);
    auto printingJob = jobs()[0];
    // Set by hand, as nothing is really printed here; the state alone decides that the job is
    // kept.
    printingJob->state = printing::kJobPrinting;
    screen_->showPrintPreview();
    auto all = jobs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], printingJob);
    EXPECT_NE(all[1], printingJob);
}

// Two entries without the design view in between leave two panels, so the preview does not clear
// the pages itself; showDesignView does.
TEST_F(PreviewGl, EachEntryAddsABedPanelUntilTheDesignViewEmptiesThem) {
    screen_->showPrintPreview();
    screen_->showPrintPreview();
    ASSERT_EQ(bedPanels().size(), 2u);
    for (ovu::Widget* c : bedPanels()) {
        EXPECT_EQ(c->name, "printBedLayoutPanel");
        EXPECT_NE(c, screen_->printBedLayoutPanel);  // copies, not the template
    }
    screen_->showDesignView();
    EXPECT_TRUE(pages()->children().empty());
}

TEST_F(PreviewGl, NoSelectedPrinterUsesTheDefaultRecord) {
    manager().setSelectedPrinterName("");
    addCube(10.f, 0.f);
    screen_->showPrintPreview();
    ASSERT_EQ(jobs().size(), 1u);
    // With no printer selected, the expected text is built from a default-constructed record, and
    // the offset must be that record's as well.
    EXPECT_EQ(jobs()[0]->settingsJson, slicerText("Draft (PLA)", printing::PrinterRecord()));
    EXPECT_EQ(jobs()[0]->offsetX, 0.f);
}

// The fallback has to show in the job's profile name as well as its settings, so the job names the
// profile it is really sliced with.
TEST_F(PreviewGl, AnUnknownProfileTakesStandardPla) {
    const printing::PrinterRecord printer = addPrinter(1, 2);
    panel_->profile = "No such profile";
    addCube(10.f, 0.f);
    screen_->showPrintPreview();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->settingsJson, slicerText("Standard (PLA)", printer));
    EXPECT_EQ(jobs()[0]->profileName, "Standard (PLA)");
    EXPECT_NE(jobs()[0]->state.load(), printing::kJobError);
}

TEST_F(PreviewGl, WithoutAnyProfileTheBedFailsAsSlicingFailed) {
    addPrinter(0, 0);
    // Swapped before the preview opens, with folders this test never fills, so neither the chosen
    // profile nor the standard one can be found. The cube itself would fit, hence slicingFailed
    // and not pleaseResize.
    screen_->advancedPrintSettings =
        std::make_shared<printing::AdvancedPrintSettings>(xdg_->root() + "/nowhere", xdg_->dataHome() + "/none");
    addCube(10.f, 0.f);
    screen_->showPrintPreview();
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0]->state.load(), printing::kJobError);
    EXPECT_EQ(jobs()[0]->errorText, "slicingFailed");
    EXPECT_EQ(overlays(), 1u);  // no printable bed
}

TEST_F(PreviewGl, ACollapsedLibraryExplorerStaysCollapsed) {
    settings_->libraryPanelExpanded = false;
    ovu::Widget* explorer = named("libraryExplorer");
    ASSERT_NE(explorer, nullptr);
    // The widget is folded to match the setting, so the round trip through both views must leave
    // it as it was.
    explorer->visibility = ovu::Collapsed;
    screen_->showPrintPreview();
    screen_->showDesignView();
    EXPECT_EQ(explorer->visibility, ovu::Collapsed);
}

// Goes straight from the print preview to the object view, so that view has to fold the print
// parts itself and cannot rely on showDesignView having done so.
TEST_F(PreviewGl, TheObjectViewFoldsThePrintPartsAndShowsTheTabs) {
    screen_->showPrintPreview();
    screen_->showObjectView();
    EXPECT_EQ(panel_->visibility, ovu::Collapsed);
    EXPECT_EQ(screen_->printBedLayoutPages->visibility, ovu::Collapsed);
    EXPECT_EQ(screen_->gcodePreviewWidget->visibility, ovu::Collapsed);
    EXPECT_NE(named("objectTabBarContainer")->visibility, ovu::Collapsed);
    EXPECT_EQ(named("leftToolbar")->visibility, ovu::Overlapping);
}

TEST_F(PreviewGl, ThePrinterPreferencesAndTheSettingsWindowOpenRegisteredOverTheDesignScreen) {
    screen_->showPrinterPreferences();
    EXPECT_EQ(screen_->preferencesDialog->parentScreen(), screen_.get());
    // Closed before the next window opens, so the two do not lie over each other.
    screen_->preferencesDialog->closeWindow();
    screen_->showAdvancedPrintSettings();
    EXPECT_TRUE(registered(screen_->advancedPrintSettings.get()));
    EXPECT_EQ(screen_->advancedPrintSettings->parentScreen(), screen_.get());
    screen_->advancedPrintSettings->closeWindow();
}

// A null owner falls back to the design screen. The second call is made without closing the first
// window, so the parent must be set again on each call.
TEST_F(PreviewGl, TheManualControlsOpenOverTheOwnerGivenOrTheDesignScreen) {
    screen_->showManualPrinterControls("Kelm-Disconnected", nullptr);
    EXPECT_EQ(screen_->manualPrinterControls->parentScreen(), screen_.get());
    screen_->showManualPrinterControls("Kelm-Disconnected", screen_->advancedPrintSettings.get());
    EXPECT_EQ(screen_->manualPrinterControls->parentScreen(), screen_->advancedPrintSettings.get());
}

}  // namespace

// Stands outside the unnamed namespace but uses its fixture, so it has to stay in the same source
// file.
TEST_F(PreviewGl, TheToolpathPreviewFillsTheViewAboveTheBedTilesAndToastsLieOverIt) {
    ovu::Widget* preview = screen_->gcodePreviewWidget;
    ASSERT_NE(preview, nullptr);
    for (int entry = 0; entry < 2; ++entry) {  // again after the design view emptied the pages
        screen_->showPrintPreview();
        // One panel on the second pass too, because the design view at the end of the first
        // emptied the pages; the toolpath preview must then be put back among them.
        ASSERT_EQ(bedPanels().size(), 1u);
        ASSERT_EQ(preview->getParent(), pages());
        preview->visibility = ovu::Visible;  // as the print panel shows it once a bed is sliced
        auto toast = std::make_shared<ovu::Container>();
        // Both the requested and the current size are set, so the toast measures 40 by 40 from the
        // start.
        toast->widthValue = toast->heightValue = 40;
        toast->width = toast->height = 40;
        screen_->leftMainScreen()->addChild(toast);
        for (int i = 0; i < 2; ++i) {
            // The checks below read laid out and drawn positions, so the screen has to be laid out
            // and rendered after the toast is added.
            screen_->relayoutScreen();
            ovu::UIManager::instance()->render(true);
        }
        const ovu::Widget* bed = bedPanels().front();
        EXPECT_GT(preview->width, 0.f);
        EXPECT_GT(preview->height, 100.f);
        EXPECT_FLOAT_EQ(preview->drawnY, pages()->drawnY);
        // The preview and the tiles share the height of the pages: if those were 600 high from 0
        // and the tiles 150, the preview would end at 450 and the tiles at 600.
        EXPECT_FLOAT_EQ(preview->layoutY + preview->height, bed->layoutY) << "the preview ends where the tiles begin";
        EXPECT_FLOAT_EQ(bed->layoutY + bed->height, pages()->layoutY + pages()->height);
        // A toast (in the flow of the view's column) shows at its top, not below the pages.
        EXPECT_FLOAT_EQ(toast->drawnY, screen_->leftMainScreen()->drawnY);
        // Taken out before the next pass adds its own toast, which would otherwise lie below this
        // one and miss the top of the column.
        screen_->leftMainScreen()->removeChild(toast.get());
        screen_->showDesignView();
        // The test itself made the preview visible, so this shows that the design view folds it
        // again.
        EXPECT_EQ(preview->visibility, ovu::Collapsed);
    }
}
