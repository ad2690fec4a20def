// The bed strip of the print view: tiles per job, close icons on finished jobs, the first sliced
// bed selected while the slicing bar shows, estimates, the G-code statistics event, errors on
// the slicing bar and the held scroll buttons.
#include <algorithm>
#include <filesystem>

#include "log_capture.h"
#include "print_panels_fixture.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/overlay.h"
#include "printing/gcode_model.h"

using namespace printing;

namespace {

class BedLayoutTest : public pptest::PrintViewTest {
protected:
    std::vector<std::string> tileNames() const {
        std::vector<std::string> out;
        for (const auto& c : bed_->bedSelectionList->children()) out.push_back(c->name);
        return out;
    }
    std::string label(const std::string& uuid) const {
        PrintBedButton* t = bed_->tileFor(uuid);
        return t && t->printTimeText ? t->printTimeText->textKey() : "(none)";
    }
    void select(const std::string& uuid) {
        ASSERT_TRUE(bed_->bedSelectionList->selectItem(uuid, false));
        bed_->onBedSelected();
    }
    // The next update, 50 ms on.
    void nextUpdate() {
        clock_->advance(PrintBedLayoutPanel::kUpdateMs);
        bed_->update();
    }
};

TEST_F(BedLayoutTest, OneTilePerJobInJobOrderWithinFiftyMilliseconds) {
    setupPanels();
    auto a = slicedJob();
    auto b = slicedJob();
    b->state = kJobSlicing;
    b->printerKey = "Kelm-A1";
    showBeds();
    EXPECT_EQ(tileNames(), (std::vector<std::string>{a->uuid, b->uuid}));
    EXPECT_EQ(label(a->uuid), "mSliced");
    EXPECT_EQ(label(b->uuid), "mSlicing");
    EXPECT_EQ(bed_->tileFor(b->uuid)->printerID->getText(), "Kelm-A1");
    auto c = slicedJob();
    b->state = kJobError;
    clock_->advance(PrintBedLayoutPanel::kUpdateMs - 1);
    bed_->update();
    EXPECT_EQ(tileNames().size(), 2u);
    EXPECT_EQ(label(b->uuid), "mSlicing");
    clock_->advance(1);
    bed_->update();
    EXPECT_EQ(tileNames(), (std::vector<std::string>{a->uuid, b->uuid, c->uuid}));
    EXPECT_EQ(label(b->uuid), "mError");
    EXPECT_EQ(bed_->tileFor(b->uuid)->printTimeText->getText(), ui_->translations().translate("mError"));
}

TEST_F(BedLayoutTest, AFinishedJobGetsOneCloseIconThatRemovesItsBed) {
    setupPanels();
    auto a = slicedJob();
    auto b = slicedJob();
    showBeds();
    b->state = kJobFinishedState;
    nextUpdate();
    nextUpdate();
    const std::string icon = b->uuid + "-c";
    EXPECT_EQ(tileNames(), (std::vector<std::string>{a->uuid, b->uuid, icon}));
    auto closer = bed_->bedSelectionList->getChild(icon);
    ASSERT_TRUE(closer);
    auto* overlay = dynamic_cast<ovu::Overlay*>(closer.get());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->anchor(), bed_->tileFor(b->uuid));
    ovu::TouchEvent press(ovu::code::Press);
    press.buttons = 1;
    press.origin = closer.get();
    closer->dispatchEvent(&press, 1);
    EXPECT_TRUE(press.endPress);
    EXPECT_EQ(tileNames(), std::vector<std::string>{a->uuid});
    EXPECT_EQ(manager_->findJob(b->uuid), nullptr);
    EXPECT_NE(manager_->findJob(a->uuid), nullptr);
    EXPECT_TRUE(std::filesystem::exists(b->gcodePath));
    nextUpdate();
    EXPECT_EQ(tileNames(), std::vector<std::string>{a->uuid});
}

// A print guessed lost may come back: while it runs again it has no close icon, and a running
// print is never removed (its end must still reach the printer's toast).
TEST_F(BedLayoutTest, APrintRunningAgainLosesItsCloseIconAndCannotBeRemoved) {
    setupPanels();
    auto a = slicedJob();
    showBeds();
    a->started = true;
    a->state = kJobError;
    nextUpdate();
    const std::string icon = a->uuid + "-c";
    ASSERT_TRUE(bed_->bedSelectionList->getChild(icon));
    a->state = kJobPrinting;
    nextUpdate();
    EXPECT_EQ(tileNames(), std::vector<std::string>{a->uuid});
    manager_->removeJob(a->uuid);
    EXPECT_EQ(manager_->findJob(a->uuid), a);
    a->state = kJobFinishedState;
    nextUpdate();
    EXPECT_EQ(tileNames(), (std::vector<std::string>{a->uuid, icon}));
}

TEST_F(BedLayoutTest, TheFirstBedSlicedWhileTheBarShowsIsSelected) {
    setupPanels();
    auto a = slicedJob();
    auto b = slicedJob();
    a->state = kJobSlicing;
    b->state = kJobSlicing;
    host_.bar->open();
    showBeds();
    b->state = kJobSliced;
    a->state = kJobSliced;  // both are sliced by the next update
    nextUpdate();
    ASSERT_TRUE(bed_->bedSelectionList->selectedRow);
    EXPECT_EQ(bed_->bedSelectionList->selectedRow->name, a->uuid);
    EXPECT_EQ(manager_->currentJobUuid, a->uuid);
    EXPECT_FALSE(host_.bar->shown);
    EXPECT_EQ(preview_->visibility, ovu::Visible);
    ASSERT_TRUE(preview_->model);
    EXPECT_EQ(a->toolpathModel.lock(), preview_->model);
    EXPECT_EQ(panel_->requiredPrintTimeText->getText(), "1:30:00");
    EXPECT_EQ(panel_->filamentRequiredText->getText(), "1.89m");
}

// A new strip (another document's beds) shows no estimate until its bed has G-code of its own:
// the panel's figures may be those of the document previewed before.
TEST_F(BedLayoutTest, ANewStripShowsNoEarlierEstimatesWhileItsBedSlices) {
    setupPanels();
    panel_->requiredPrintTimeText->setText("1:24:38");
    panel_->filamentRequiredText->setText("4.94m");
    auto a = slicedJob();
    a->state = kJobSlicing;
    host_.bar->open();
    showBeds();
    nextUpdate();
    EXPECT_EQ(panel_->requiredPrintTimeText->getText(), "");
    EXPECT_EQ(panel_->filamentRequiredText->getText(), "");
    a->state = kJobSliced;
    nextUpdate();
    EXPECT_EQ(panel_->requiredPrintTimeText->getText(), "1:30:00");
    EXPECT_EQ(panel_->filamentRequiredText->getText(), "1.89m");
}

TEST_F(BedLayoutTest, APrintingBedLocksTheProfileAndASlicedOneFreesIt) {
    setupPanels();
    auto printing = slicedJob();
    printing->state = kJobPrinting;
    auto sliced = slicedJob();
    showBeds();
    select(printing->uuid);
    EXPECT_FALSE(panel_->profileDropDown->isEnabled());
    select(sliced->uuid);
    EXPECT_TRUE(panel_->profileDropDown->isEnabled());
    EXPECT_EQ(manager_->currentJobUuid, sliced->uuid);
}

TEST_F(BedLayoutTest, EstimatesTexts) {
    EXPECT_EQ(formatPrintTime(90000), "25:00:00");
    EXPECT_EQ(formatPrintTime(5400.7), "1:30:00");
    EXPECT_EQ(formatPrintTime(59.999), "0:00:59");
    EXPECT_EQ(formatPrintTime(-3), "0:00:00");
    EXPECT_EQ(formatFilamentLength(4554.f, 1.75), "1.89m");
    EXPECT_EQ(formatFilamentLength(4554.f, 0), "1.89m");  // no diameter: 1.75
    EXPECT_EQ(formatFilamentLength(0.f, 2.85), "0.00m");
    EXPECT_DOUBLE_EQ(materialDiameter("{\"settings\":{\"material_diameter\":2.85}}"), 2.85);
    EXPECT_DOUBLE_EQ(materialDiameter("{\"a\":{\"material_diameter\":{\"default_value\":\"2.85\"}}}"), 2.85);
    EXPECT_DOUBLE_EQ(materialDiameter("{}"), 1.75);
    EXPECT_DOUBLE_EQ(materialDiameter("not json"), 1.75);
    EXPECT_DOUBLE_EQ(materialDiameter("{\"material_diameter\":-1}"), 1.75);
}

TEST_F(BedLayoutTest, EachLoadOfABedsGCodeIsRecorded) {
    setupPanels();
    auto a = slicedJob("G1 X1 Y1 E1\nG1 X2 Y2 E2\nG1 X3 Y3 E3\n");
    auto b = slicedJob("G1 X1 Y1 E1\n");
    showBeds();
    select(a->uuid);
    ASSERT_TRUE(preview_->model);
    const uint32_t lines = preview_->model->lineCount;
    EXPECT_GE(lines, 3u);
    EXPECT_EQ(host_.events, std::vector<std::string>{"{\"gcode_size\":" + std::to_string(lines) + "}"});
    EXPECT_EQ(a->gcodeSize, static_cast<int>(lines));
    select(a->uuid);  // the model is still shown: nothing is read again
    EXPECT_EQ(host_.events.size(), 1u);
    select(b->uuid);
    EXPECT_EQ(host_.events.size(), 2u);
    EXPECT_TRUE(a->toolpathModel.expired());
    select(a->uuid);
    ASSERT_EQ(host_.events.size(), 3u);
    EXPECT_EQ(host_.events[2], host_.events[0]);
    EXPECT_EQ(GCodeDataLog{35000}.write(), "{\"gcode_size\":35000}");
}

TEST_F(BedLayoutTest, ASlicingErrorShowsOnTheBarWithItsOkButton) {
    setupPanels();
    auto a = slicedJob();
    a->state = kJobError;
    a->errorText = "slicingFailed";
    showBeds();
    select(a->uuid);
    EXPECT_TRUE(host_.bar->shown);
    EXPECT_EQ(host_.bar->displayText->getText(), ui_->translations().translate("slicingFailed"));
    EXPECT_EQ(host_.bar->okButton->visibility, ovu::Visible);
    EXPECT_EQ(host_.bar->cancelButton->visibility, ovu::Collapsed);
    EXPECT_EQ(host_.events.size(), 0u);
}

// The bar that shows a failed slice is shown again at every update while it waits for its OK: the
// failure is logged once while it stays up, and once more for another failure.
TEST_F(BedLayoutTest, AFailureStillOnTheBarIsLoggedOnce) {
    setupPanels();
    auto a = slicedJob();
    a->state = kJobError;
    a->errorText = "slicingFailed";
    a->slicerMessage = "The slicer stopped unexpectedly (signal 9).";
    showBeds();
    LogCapture log;
    auto logged = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("Slicing bar shows the failure of bed") != std::string::npos;
        });
    };
    host_.bar->open();
    for (int i = 0; i < 20; ++i) nextUpdate();
    EXPECT_TRUE(host_.bar->shown);
    EXPECT_EQ(host_.bar->okButton->visibility, ovu::Visible);
    EXPECT_NE(host_.bar->displayText->getText().find("(signal 9)"), std::string::npos);
    EXPECT_EQ(logged(), 1);
    a->slicerMessage = "The slicer stopped unexpectedly (signal 15).";
    for (int i = 0; i < 5; ++i) nextUpdate();
    EXPECT_NE(host_.bar->displayText->getText().find("(signal 15)"), std::string::npos);
    EXPECT_EQ(logged(), 2);
}

TEST_F(BedLayoutTest, AHeldScrollButtonStepsSixteenPixelsEveryTenMilliseconds) {
    setupPanels();
    std::vector<std::shared_ptr<PrintJob>> jobs;
    for (int i = 0; i < 24; ++i) jobs.push_back(slicedJob());
    showBeds();
    host_.leftMain->addChild(pages_);
    pages_->widthUnit = pages_->heightUnit = ovu::UnitPercent;
    pages_->widthValue = pages_->heightValue = 1.f;
    layout();
    ovu::SelectionList* list = bed_->bedSelectionList;
    ASSERT_LT(list->minScrollX, list->maxScrollX);
    list->setScrollX(list->minScrollX);
    const float start = list->scrollX;
    auto left = sharedOf(findDescendant(bed_.get(), "scrollLeftButton"));
    ASSERT_TRUE(left);
    ui_->pressed = left;
    pressPart(left.get());
    EXPECT_EQ(bed_->heldScrollButton, left.get());
    jobs[0]->state = kJobPrinting;  // not re-labelled while the button is held
    int steps = 0;
    float last = list->scrollX;
    for (int frame = 0; frame < 4000 && list->scrollX < list->maxScrollX; ++frame) {
        bed_->update();
        if (list->scrollX != last) {
            ++steps;
            EXPECT_LE(list->scrollX - last, PrintBedLayoutPanel::kScrollStep);
            last = list->scrollX;
        }
        clock_->advance(4);  // frames 4 ms apart: a step every third frame
    }
    EXPECT_EQ(list->scrollX, list->maxScrollX);
    const int expected = static_cast<int>(std::ceil((list->maxScrollX - start) / PrintBedLayoutPanel::kScrollStep));
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(label(jobs[0]->uuid), "mSliced");
    // Released: the tiles are brought up to date again.
    ui_->pressed.reset();
    nextUpdate();
    EXPECT_EQ(label(jobs[0]->uuid), "mPrinting");
    // The right button moves the other way.
    auto right = sharedOf(findDescendant(bed_.get(), "scrollRightButton"));
    ui_->pressed = right;
    pressPart(right.get());
    clock_->advance(10);
    bed_->update();
    EXPECT_EQ(list->scrollX, list->maxScrollX - PrintBedLayoutPanel::kScrollStep);
}

// The pointer over a tile's picture gives that tile the hover look and taking it away the plain
// one again, for a tile never selected as for one selected before; the selected tile keeps its
// frame under the pointer.
TEST_F(BedLayoutTest, TilesTakeTheHoverLookUnderThePointer) {
    setupPanels();
    auto a = slicedJob();
    auto b = slicedJob();
    auto c = slicedJob();
    showBeds();
    select(b->uuid);
    select(a->uuid);  // b was selected before, c never
    const auto& list = bed_->bedSelectionList;
    ASSERT_TRUE(list->itemTemplate && list->itemTemplate->templateSet() && list->itemTemplate->templateSet()->over);
    const uint32_t plain = list->itemTemplate->backgroundColour;
    const uint32_t hover = list->itemTemplate->templateSet()->over->backgroundColour;
    const uint32_t selected = list->selectedItemTemplate->borderColour;
    ASSERT_NE(plain, hover);
    // As the pointer's move does: the hover goes from the widget under it before to the new one.
    auto pointAt = [&](ovu::Widget* w) {
        int depth = 0;
        for (const ovu::Widget* p = w; p && p->getParent(); p = p->getParent()) ++depth;
        const std::shared_ptr<ovu::Widget> hit = w ? sharedOf(w) : nullptr;
        ui_->updateHover(hit, depth);
        ui_->setHovered(hit, depth);
    };
    for (const auto& job : {c, b}) {
        SCOPED_TRACE(job == c ? "never selected" : "selected before");
        PrintBedButton* tile = bed_->tileFor(job->uuid);
        ASSERT_TRUE(tile && tile->icon);
        EXPECT_EQ(tile->backgroundColour, plain);
        pointAt(tile->icon);
        EXPECT_EQ(tile->backgroundColour, hover);
        pointAt(nullptr);
        EXPECT_EQ(tile->backgroundColour, plain);
    }
    PrintBedButton* chosen = bed_->tileFor(a->uuid);
    pointAt(chosen->icon);
    EXPECT_EQ(chosen->backgroundColour, hover);
    EXPECT_EQ(chosen->borderColour, selected) << "the selected tile lost its frame under the pointer";
    pointAt(nullptr);
    EXPECT_EQ(chosen->borderColour, selected);
}

}  // namespace
