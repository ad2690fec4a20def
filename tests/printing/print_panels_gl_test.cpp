// The print view drawn under Xvfb, light and dark, against golden pictures (KVQ_UPDATE_GOLDEN=1
// writes them anew): three bed tiles in different states with the estimates beside the printer
// list ("Kelm-A1" printing, "Kelm-B2" ready), and the print toast at the end of a print.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "golden_image.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_label.h"
#include "print_panels_gl_fixture.h"

using namespace printing;

namespace {

class PrintPanelsPictures : public pptest::PrintViewOnScreen, public ::testing::WithParamInterface<const char*> {
protected:
    std::string theme() const override { return GetParam(); }

    // A bed picture: the plate with one square model on it.
    static std::shared_ptr<BedThumbnail> picture(uint32_t model) {
        const int n = 64;
        std::vector<uint8_t> px(static_cast<size_t>(n * n * 4));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool inside = x >= 20 && x < 44 && y >= 20 && y < 44;
                const uint32_t c = inside ? model : 0xFFE0E0E0u;
                uint8_t* p = &px[static_cast<size_t>((y * n + x) * 4)];
                p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF, p[3] = 0xFF;
            }
        return std::make_shared<BedThumbnail>(n, n, std::move(px));
    }

    // The print view: three beds (sliced and selected, printing on A1, failed), A1 printing, B2 ready.
    void printView() {
        connect();
        setupPanels();
        auto sliced = slicedJob();
        sliced->thumbnail = picture(0xFF8C7C1Cu);
        auto printing = slicedJob();
        printing->thumbnail = picture(0xFF3A6BD0u);
        printing->state = kJobPrinting;
        printing->printerKey = "Kelm-A1";
        auto failed = slicedJob();
        failed->thumbnail = picture(0xFF2828C6u);
        failed->state = kJobError;
        showBeds();
        host_.leftMain->layoutKind = ovu::Vertical;
        host_.leftMain->addChild(pages_);
        pages_->widthUnit = pages_->heightUnit = ovu::UnitPercent;
        pages_->widthValue = pages_->heightValue = 1.f;
        bed_->gravity = ovu::End;
        bed_->bedSelectionList->selectItem(sliced->uuid, false);
        bed_->onBedSelected();
        manager_->applyStatusReply(pptest::statusReply("A1", "printing", 205.f, printing->uuid));
        manager_->applyStatusReply(pptest::statusReply("B2", "ready", 24.f));
        widget("Kelm-A1")->setJob(*printing);
        clock_->advance(3 * 60 * 1000 + 30 * 1000);
        panel_->periodicUpdate(true);
        for (int i = 0; i < 3; ++i) list_->updateStatuses();
        job_ = printing;
    }

    void expectPicture(const std::string& name) {
        int w = 0, h = 0;
        draw(w, h);  // a first frame places what the bed update added
        const auto px = draw(w, h);
        ASSERT_FALSE(px.empty());
        const std::string file = "printing/print-" + name + "-" + theme() + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), w, h));
            return;
        }
        const std::string out = ::testing::TempDir() + "/print-" + name + "-" + theme() + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), w, h));
        const GoldenResult r = compareWithGolden(out, file);
        EXPECT_TRUE(r.ok) << r.message;
    }

    std::shared_ptr<PrintJob> job_;
};

TEST_P(PrintPanelsPictures, PrintViewWithBedsEstimatesAndPrinters) {
    if (!ready_) return;
    printView();
    ASSERT_NE(widget("Kelm-A1"), nullptr);
    EXPECT_EQ(panel_->requiredPrintTimeText->getText(), "1:30:00");
    PrintBedButton* tile = bed_->tileFor(job_->uuid);
    ASSERT_TRUE(tile && tile->thumbnail);
    expectPicture("view");
}

TEST_P(PrintPanelsPictures, PrintToastAtTheEndOfAPrint) {
    if (!ready_) return;
    printView();
    PrinterWidget* a1 = widget("Kelm-A1");
    ASSERT_EQ(a1->jobPhase, 2);
    int w = 0, h = 0;
    draw(w, h);  // the widget shows the job's picture, which the toast takes
    manager_->applyStatusReply(pptest::statusReply("A1", "finished", 120.f, job_->uuid));
    list_->updateStatuses();
    ASSERT_NE(settledToast(), nullptr);
    expectPicture("toast");
}

// The printer reports an error: the toast shows the printer's name, the failure in red on a line of
// its own and the printer's own words below, each whole and apart.
TEST_P(PrintPanelsPictures, FailedPrintToastShowsTitleStatusAndThePrintersWords) {
    if (!ready_) return;
    printView();
    int w = 0, h = 0;
    draw(w, h);
    manager_->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"error","jobuuid":")" + job_->uuid +
                               R"(","lasterror":"Thermal runaway on the nozzle heater: the temperature fell while heating"}}}})");
    list_->updateStatuses();
    KVQPrintNotification* toast = settledToast();
    ASSERT_NE(toast, nullptr);
    draw(w, h);
    const ovu::Widget* parts[] = {toast->title, toast->temperature, toast->firstMessage};
    for (const ovu::Widget* p : parts) {
        ASSERT_NE(p, nullptr);
        EXPECT_GT(p->height, 0.f) << p->name;
        EXPECT_GE(p->drawnY, toast->drawnY) << p->name;
        EXPECT_LE(p->drawnY + p->height, toast->drawnY + toast->height) << p->name << " runs out of the toast";
    }
    // One under the other: no text lies on another.
    EXPECT_LE(toast->title->drawnY + toast->title->height, toast->temperature->drawnY);
    EXPECT_LE(toast->temperature->drawnY + toast->temperature->height, toast->firstMessage->drawnY);
    expectPicture("toast-failed");
}

// A sliced bed whose G-code is gone, printed on B2: the "Cannot print this bed here" box over the
// view, its title, the reason in the file system's words wrapped inside the box, and OK at its
// right edge.
TEST_P(PrintPanelsPictures, CannotPrintThisBedHereSaysWhy) {
    if (!ready_) return;
    printView();
    auto job = manager_->findJob(manager_->currentJobUuid);
    ASSERT_TRUE(job);
    std::filesystem::remove(job->gcodePath);
    // Print pressed before the bed strip's next update finds the file gone (and slices it again).
    bed_->nextUpdateTick = std::numeric_limits<uint64_t>::max();
    PrinterWidget* b2 = widget("Kelm-B2");
    ASSERT_NE(b2, nullptr);
    ASSERT_TRUE(ui_->makeScreenCurrent(host_.owner.get()));  // the box goes over the print view
    PrinterWidgetEvent e(printer_event::Print);
    e.record = &b2->record;
    e.widget = b2;
    panel_->onPrinterEvent(e);
    auto* box = dynamic_cast<ovu::Container*>(shownDialog());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box, panel_->cannotPrintDialog.get());
    int w = 0, h = 0;
    draw(w, h);
    auto* caption = box->findChildRaw<ovu::TextLabel>("caption");
    auto* message = box->findChildRaw<ovu::TextLabel>("message");
    ASSERT_TRUE(caption && message && panel_->cannotPrintDialogOKButton);
    EXPECT_NE(message->getText().find("No such file or directory"), std::string::npos) << message->getText();
    const ovu::Widget* ok = panel_->cannotPrintDialogOKButton.get();
    for (const ovu::Widget* p : {static_cast<const ovu::Widget*>(caption), static_cast<const ovu::Widget*>(message), ok}) {
        EXPECT_GT(p->height, 0.f) << p->name;
        EXPECT_GE(p->drawnX, box->drawnX + 16 - 0.5f) << p->name << " is not inside the box's 16 px padding";
        EXPECT_LE(p->drawnX + p->width, box->drawnX + box->width - 16 + 0.5f) << p->name << " runs out of the box";
        EXPECT_LE(p->drawnY + p->height, box->drawnY + box->height - 16 + 0.5f) << p->name << " runs out of the box";
    }
    EXPECT_GT(message->height, caption->height) << "the reason is not wrapped onto lines of its own";
    EXPECT_LE(caption->drawnY + caption->height, message->drawnY);
    EXPECT_LE(message->drawnY + message->height, ok->drawnY);
    EXPECT_NEAR(ok->drawnX + ok->width, box->drawnX + box->width - 16, 1.f) << "OK is not at the box's right edge";
    expectPicture("cannot-print");
}

// Fifteen more printers than fit: the list scrolls with a scroll bar beside the cards, and the
// printer chosen last (at the list's end) is in view.
TEST_P(PrintPanelsPictures, ALongPrinterListScrollsToTheChosenPrinter) {
    if (!ready_) return;
    printView();
    for (int i = 0; i < 15; ++i) manager_->addPrinter(customPrinter("P" + std::to_string(100 + i), 200, 200, 0, ""));
    panel_->periodicUpdate(true);
    int w = 0, h = 0;
    draw(w, h);
    ASSERT_TRUE(list_->selectPrinter("Bench-P114", true));
    draw(w, h);
    const ovu::Container* viewport = list_->printersViewport;
    ASSERT_NE(viewport, nullptr);
    const ovu::Widget* bar = findDescendant(list_, "printersScrollBar");
    ASSERT_TRUE(bar && bar->isShownWithArea()) << "no scroll bar beside a list that does not fit";
    const ovu::Widget* chosen = widget("Bench-P114");
    ASSERT_NE(chosen, nullptr);
    EXPECT_GE(chosen->drawnY, viewport->drawnY);
    EXPECT_LE(chosen->drawnY + chosen->height, viewport->drawnY + viewport->height) << "the chosen printer is out of view";
    EXPECT_LE(viewport->drawnY + viewport->height, static_cast<float>(h)) << "the list runs out of the window";
    expectPicture("printers-long");
}

INSTANTIATE_TEST_SUITE_P(Themes, PrintPanelsPictures, ::testing::Values("light", "dark"));

}  // namespace
