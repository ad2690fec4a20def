// A bed is sliced and offered for printing only when it fits the chosen printer's build volume
// (3 mm kept free inside the bed's edge, the edge itself inside, the height whole): a table of
// printers and boxes standing on the bed's centre, through the print preview and through the
// print panel's re-slice when another printer is chosen, with the real design screen, print
// panel, printer list and slicer.
#include "kvq_build_paths.h"

#include "design_screen_fixture.h"
#include "fake_clock.h"
#include "model/primitives.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_label.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_settings.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/slicer_run.h"
#include "screens/design_screen_preview.h"
#include "view/scene_editor.h"

namespace {

using printing::PrintJob;

struct Printer {
    const char* name;
    int shape;  // 1 round (x is the diameter), 0 rectangular
    float x, y, z;
};

const Printer kRound{"Round", 1, 60, 60, 40};   // usable radius 27
const Printer kBox{"Box", 0, 40, 30, 20};       // usable x -17..17, depth -12..12
const Printer kLarge{"Large", 0, 300, 300, 300};  // every box of the table fits it
const Printer kTiny{"Tiny", 0, 12, 12, 5};        // no box of the table fits it

struct Cell {
    const char* what;
    Printer printer;
    float width, depth, height;  // the box, standing on the bed's centre
    const char* why;             // "" when it fits
};

const Cell kCells[] = {
    {"fits the round bed", kRound, 10, 10, 10, ""},
    {"exactly as tall as the round printer", kRound, 10, 10, 40, ""},
    {"taller than the round printer", kRound, 10, 10, 40.5f, "above_print_area"},
    {"corners just inside the round bed", kRound, 37, 37, 4, ""},            // corners 26.2 from the centre
    {"corners just outside the round bed", kRound, 39, 39, 4, "pleaseResize"},  // 27.6
    {"wider than the round bed", kRound, 56, 4, 4, "pleaseResize"},
    {"fits the box bed", kBox, 10, 10, 10, ""},
    {"exactly at the box bed's edges and height", kBox, 34, 24, 20, ""},
    {"wider than the box bed", kBox, 35, 24, 20, "pleaseResize"},
    {"deeper than the box bed", kBox, 34, 25, 20, "pleaseResize"},
    {"taller than the box printer", kBox, 34, 24, 21, "above_print_area"},
};

class PrintBedFitGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        screen_->advancedPrintSettings =
            std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/profiles");
        ASSERT_TRUE(screen_->setupPrintPanels());
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
        editor_ = screen_->canvas->currentEditor();
        ASSERT_NE(editor_, nullptr);
        manager().stopPollTimer();  // the printers stay as the test made them
        for (const Printer& p : {kRound, kBox, kLarge, kTiny}) {
            printing::PrinterRecord r;
            r.myPrinterName = p.name;
            r.mySerialCode = "1";
            r.bedShape = p.shape;
            r.bedX = p.x, r.bedY = p.y, r.bedZ = p.z;
            r.centerOrigin = true;
            r.status = "ready";
            r.temperature = 25;
            manager().addConnectedPrinter(r);
        }
        list()->refresh();
        panel_ = printing::PrintPanelsManager::instance()->multiPrintPanel;
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override {
        printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
        DesignScreenGl::TearDown();
    }

    printing::PrinterManager& manager() { return screen_->printerManager(); }
    printing::PrinterInfoList* list() { return printing::PrintPanelsManager::instance()->printerInfoList; }
    static std::string keyOf(const Printer& p) { return std::string(p.name) + "-1"; }
    SlicingBarDialog* bar() { return dynamic_cast<SlicingBarDialog*>(screen_->slicingBarDialog.get()); }
    printing::PrintBedLayoutPanel* beds() {
        auto* pages = dynamic_cast<ovu::Container*>(screen_->printBedLayoutPages);
        return pages ? pages->findChildRaw<printing::PrintBedLayoutPanel>("printBedLayoutPanel") : nullptr;
    }

    // The printer chosen in the printer list, as a click on its card does.
    void choose(const Printer& p) {
        ASSERT_TRUE(list()->selectPrinter(keyOf(p), true)) << p.name;
        panel_->applySelectedPrinter();
        ASSERT_EQ(manager().selectedPrinterName(), keyOf(p));
    }
    // A new design of one box standing on the bed's centre, shown in the print preview.
    std::shared_ptr<PrintJob> preview(const Cell& c) {
        screen_->showDesignView();
        editor_->scene.models.clear();
        editor_->addMeshModel(
            createCuboidMesh({0, c.height / 2, 0}, {c.width / 2, c.height / 2, c.depth / 2}, 1, 0xff3399ffu, false));
        screen_->showPrintPreview();
        std::lock_guard<std::mutex> lock(manager().jobsMutex);
        if (manager().jobs.size() != 1) return nullptr;
        // The slicer beside the program (the screen's manager looks beside the test).
        manager().jobs.front()->tools = slicer_;
        return manager().jobs.front();
    }
    // Turns the manager and the bed panel until the job is sliced or has ended without G-code.
    bool settle(const PrintJob& job) {
        for (int i = 0; i < 6000; ++i) {
            manager().tick();
            if (printing::PrintBedLayoutPanel* b = beds()) {
                b->nextUpdateTick = 0;
                b->update();
            }
            const int s = job.state.load();
            if (s == printing::kJobSliced || s == printing::kJobError) return true;
            SDL_Delay(10);
        }
        return false;
    }
    // Whether the printer's card offers Print for the selected bed.
    bool printOffered(const Printer& p) {
        printing::PrinterWidget* w = list()->widgetNamed(keyOf(p));
        if (!w || !w->printButton) return false;
        w->showStatus(beds(), nullptr);
        return w->printButton->visibility != ovu::Collapsed && w->printButton->isEnabled();
    }

    printing::MultiPrintPanel* panel_ = nullptr;
    SceneEditor* editor_ = nullptr;
    const std::shared_ptr<const printing::SlicingTools> slicer_ =
        std::make_shared<printing::SlicingTools>(printing::SlicingTools{printing::slicerPathIn(KVQ_RESOURCE_DIR)});
};

// The preview refuses a bed that does not fit the chosen printer, and says why.
TEST_F(PrintBedFitGl, ThePreviewSlicesOnlyABedThatFitsTheChosenPrinter) {
    for (const Cell& c : kCells) {
        SCOPED_TRACE(c.what);
        choose(c.printer);
        std::shared_ptr<PrintJob> job = preview(c);
        ASSERT_NE(job, nullptr);
        if (*c.why) {
            EXPECT_EQ(job->state.load(), printing::kJobError);
            EXPECT_EQ(job->errorText, c.why);
        } else {
            EXPECT_NE(job->state.load(), printing::kJobError) << job->errorText;
        }
    }
}

// Sliced for a large printer, then another chosen: a bed that does not fit it is never "Ready to
// print": the slicing bar says why with its OK, no toolpath or estimate stays, and no printer
// offers Print; one that fits is sliced again and offered by the printers it fits, not by one it
// does not fit.
TEST_F(PrintBedFitGl, ChoosingAPrinterTheBedDoesNotFitNeverMakesItReady) {
    FakeClock clock;
    for (const Cell& c : kCells) {
        SCOPED_TRACE(c.what);
        choose(kLarge);
        std::shared_ptr<PrintJob> job = preview(c);
        ASSERT_NE(job, nullptr);
        ASSERT_NE(job->state.load(), printing::kJobError) << job->errorText;
        ASSERT_TRUE(settle(*job));
        ASSERT_EQ(job->state.load(), printing::kJobSliced);
        ASSERT_TRUE(printOffered(kLarge));

        choose(c.printer);
        ASSERT_TRUE(settle(*job)) << "the bed was not sliced again";
        printing::PrintBedButton* tile = beds() ? beds()->tileFor(job->uuid) : nullptr;
        ASSERT_NE(tile, nullptr);
        if (*c.why) {
            EXPECT_EQ(job->state.load(), printing::kJobError);
            EXPECT_EQ(job->errorText, c.why);
            ASSERT_NE(tile->printTimeText, nullptr);
            EXPECT_NE(tile->printTimeText->textKey(), "mSliced");
            ASSERT_NE(bar(), nullptr);
            EXPECT_TRUE(bar()->shown);
            ASSERT_NE(bar()->displayText, nullptr);
            EXPECT_EQ(bar()->displayText->getText(), ovu::UIManager::instance()->translations().translate(c.why));
            ASSERT_NE(bar()->okButton, nullptr);
            EXPECT_EQ(bar()->okButton->visibility, ovu::Visible);
            ASSERT_NE(panel_->requiredPrintTimeText, nullptr);
            EXPECT_EQ(panel_->requiredPrintTimeText->shownText(), "");
            auto* toolpath = dynamic_cast<printing::GCODEModelsWidget*>(screen_->gcodePreviewWidget);
            ASSERT_NE(toolpath, nullptr);
            EXPECT_EQ(toolpath->model, nullptr) << "the other printer's toolpath stays";
            EXPECT_FALSE(printOffered(c.printer));
            EXPECT_FALSE(printOffered(kLarge));
        } else {
            EXPECT_EQ(job->state.load(), printing::kJobSliced) << job->errorText;
            ASSERT_NE(tile->printTimeText, nullptr);
            EXPECT_EQ(tile->printTimeText->textKey(), "mSliced");
            EXPECT_TRUE(printOffered(c.printer));
            EXPECT_FALSE(printOffered(kTiny)) << "a printer the bed does not fit offers Print";
        }
        if (bar() && bar()->shown) bar()->close();
    }
}

}  // namespace
