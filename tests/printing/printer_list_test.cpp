// The printer list and its printer widgets: status looks, temperature, names, the live
// controls' delay after a finished print, remaining time, selection, placement, highlights and
// the print toast.
#include <cmath>

#include "app/core/text.h"
#include "ovu/widgets/image.h"
#include "print_panels_fixture.h"
#include "printing/print_job.h"

using namespace printing;

namespace {

class PrinterListTest : public pptest::PrintPanelsTest {};
// With the print view's bed strip.
class PrinterListViewTest : public pptest::PrintViewTest {};

constexpr int32_t V = ovu::Visible, H = ovu::Hidden, C = ovu::Collapsed, O = ovu::Overlapping;

// A print toast's news: its message's first line (the printer's own words may follow).
std::string newsOf(const KVQPrintNotification& t) {
    if (!t.firstMessage) return "(no message)";
    const std::string text = t.firstMessage->getText();
    return text.substr(0, text.find('\n'));
}

struct StatusRow {
    const char* status;
    uint32_t colour;
    int32_t remove, idle, live, pause, resume, stop, tools, print;
};

// Pause and stop of "printing" are those of a fresh widget (its refresh count starts above 1).
const StatusRow kRows[] = {
    {"error", 0xFF1D1DFFu, V, V, C, C, C, C, C, C},
    {"disconnected", 0xFF8C8A88u, V, V, C, C, C, C, C, C},
    {"connecting", 0xFF538F05u, H, V, C, C, C, C, C, C},
    {"connected", 0xFF538F05u, H, V, C, C, C, C, C, C},
    {"stopping", 0xFF1D1DFFu, H, V, C, C, C, C, C, C},
    {"ready", 0xFF538F05u, H, V, C, C, C, C, V, V},
    {"finished", 0xFF538F05u, H, V, C, C, C, C, V, V},
    {"printing", 0xFF538F05u, H, C, V, O, C, O, C, C},
    {"paused", 0xFF538F05u, H, C, V, C, O, O, C, C},
    // A Pause or Resume out: only Stop.
    {"pausing", 0xFF538F05u, H, C, V, C, C, O, C, C},
    {"resuming", 0xFF538F05u, H, C, V, C, C, O, C, C},
};

TEST_F(PrinterListTest, EachStatusWordShowsItsPartsAndColour) {
    attachList();
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.status);
        // A fresh widget for each row: "printing" depends on the refreshes seen before.
        manager_->eraseByKey("Kelm-A1");
        if (PrinterWidget* old = widget("Kelm-A1")) list_->printersContainer->removeChild(old);
        report("A1", row.status);
        PrinterWidget* w = widget("Kelm-A1");
        ASSERT_NE(w, nullptr);
        w->showStatus(nullptr, nullptr);
        EXPECT_EQ(w->printerStatusText->getColor(), row.colour);
        EXPECT_EQ(w->printerStatusText->textKey(), row.status);
        EXPECT_EQ(w->removeIcon->visibility, row.remove);
        EXPECT_EQ(w->printerInfoControls->visibility, row.idle);
        EXPECT_EQ(w->printerInfoLiveControls->visibility, row.live);
        EXPECT_EQ(w->printerJobPreviewContainer->visibility, row.live);
        EXPECT_EQ(w->pausePrintButton->visibility, row.pause);
        EXPECT_EQ(w->startPrintButton->visibility, row.resume);
        EXPECT_EQ(w->stopPrintButton->visibility, row.stop);
        for (auto* tool : {&w->printerManualIcon, &w->printerMaintenanceIcon, &w->changeFilamentButton}) {
            EXPECT_EQ((*tool)->visibility, row.tools);
            EXPECT_EQ((*tool)->isEnabled(), row.tools != C);
        }
        EXPECT_EQ(w->printButton->visibility, row.print);
        EXPECT_FALSE(w->printButton->isEnabled());  // no bed is selected
        for (auto* kept : {&w->printerHomeIcon, &w->exportGcodeButton, &w->doneButton, &w->stopPrinterTextButton})
            EXPECT_EQ((*kept)->visibility, C);
        EXPECT_FALSE(w->printerNameText->isEnabled());
    }
}

TEST_F(PrinterListTest, AnUnknownStatusWordChangesNothingButTheTemperature) {
    attachList();
    report("A1", "ready");
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    w->showStatus(nullptr, nullptr);
    const std::string key = w->printerStatusText->textKey();
    const uint32_t colour = w->printerStatusText->getColor();
    const int32_t controls = w->printerInfoControls->visibility, print = w->printButton->visibility;
    report("A1", "warming-up", 70.f);
    w->showStatus(nullptr, nullptr);
    EXPECT_EQ(w->printerStatusText->textKey(), key);
    EXPECT_EQ(w->printerStatusText->getColor(), colour);
    EXPECT_EQ(w->printerInfoControls->visibility, controls);
    EXPECT_EQ(w->printButton->visibility, print);
    EXPECT_EQ(w->printerTemperatureText->getColor(), PrinterWidget::kHotColour);
}

TEST_F(PrinterListTest, TemperatureTextAndColour) {
    attachList();
    report("A1", "ready");
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    const struct {
        float t;
        uint32_t colour;
    } cases[] = {{29.9f, PrinterWidget::kCoolColour},
                 {30.0f, PrinterWidget::kWarmColour},
                 {54.9f, PrinterWidget::kWarmColour},
                 {55.0f, PrinterWidget::kHotColour},
                 {std::nanf(""), PrinterWidget::kHotColour}};
    for (const auto& c : cases) {
        w->setTemperature(c.t);
        EXPECT_EQ(w->printerTemperatureText->getColor(), c.colour) << c.t;
    }
    w->setTemperature(25.0f);
    const std::string expected =
        ui_->translations().format2("celsiusFarenheitDegrees", "25", "77");
    EXPECT_EQ(w->printerTemperatureText->getText(), expected);
    EXPECT_NE(expected.find("25"), std::string::npos);
    long c = 0, f = 0;
    wholeDegrees(-0.5f, c, f);  // halves away from zero
    EXPECT_EQ(c, -1);
    EXPECT_EQ(f, 31);
}

TEST_F(PrinterListTest, NameShowsTheSerialUnlessItIsNone) {
    attachList();
    manager_->addPrinter(fromFormValues("ZX-9", "Bench", false, {200, 200, 180}, true, 0, "", "", false));
    manager_->addPrinter(fromFormValues("?", "Custom", false, {200, 200, 180}, true, 0, "", "", false));
    list_->refresh();
    ASSERT_NE(widget("Bench-ZX-9"), nullptr);
    ASSERT_NE(widget("Custom-?"), nullptr);
    ASSERT_NE(widget("Kelm-Disconnected"), nullptr);
    EXPECT_EQ(widget("Bench-ZX-9")->printerNameText->getText(), "Bench (ZX-9)");
    EXPECT_EQ(widget("Custom-?")->printerNameText->getText(), "Custom");
    EXPECT_EQ(widget("Kelm-Disconnected")->printerNameText->getText(), "Kelm");
}

TEST_F(PrinterListTest, PauseAndStopShowFromTheThirdPrintingRefreshAfterAFinish) {
    attachList();
    report("A1", "finished");
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    w->showStatus(nullptr, nullptr);
    manager_->applyStatusReply(pptest::statusReply("A1", "printing"));
    for (int i = 1; i <= 3; ++i) {
        w->showStatus(nullptr, nullptr);
        const int32_t expected = i < 3 ? C : O;
        EXPECT_EQ(w->pausePrintButton->visibility, expected) << i;
        EXPECT_EQ(w->stopPrintButton->visibility, expected) << i;
    }
    // A widget made while the printer prints shows them at once.
    manager_->applyStatusReply(pptest::statusReply("B2", "printing"));
    list_->refresh();
    ASSERT_NE(widget("Kelm-B2"), nullptr);
    widget("Kelm-B2")->showStatus(nullptr, nullptr);
    EXPECT_EQ(widget("Kelm-B2")->pausePrintButton->visibility, O);
    EXPECT_EQ(widget("Kelm-B2")->stopPrintButton->visibility, O);
}

TEST_F(PrinterListTest, RemainingTimeCountsDownAndEndsEmpty) {
    attachList();
    report("A1", "printing");
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    PrintJob job;
    job.uuid = "11-22-433-44-55";
    job.printTime = 86400 + 3600 + 60 + 1;
    w->setJob(job);
    clock_->advance(500);
    EXPECT_EQ(w->remainingTime(), "25:01:00");
    w->showStatus(nullptr, nullptr);
    EXPECT_NE(w->printerStatusText->getText().find("25:01:00"), std::string::npos);
    EXPECT_TRUE(w->printerStatusText->textKey().empty());
    clock_->advance(90061 * 1000 - 1000);  // 0.5 s left
    EXPECT_EQ(w->remainingTime(), "");
    clock_->advance(3600 * 1000);  // past the estimate: nothing wraps
    EXPECT_EQ(w->remainingTime(), "");
    w->showStatus(nullptr, nullptr);
    EXPECT_EQ(w->printerStatusText->textKey(), "printing");
    EXPECT_EQ(formatRemaining(26 * 3600 * 1000), "26:00:00");
}

// A countdown belongs to the print started here: a refused (or otherwise ended) one leaves none
// behind, and another print the printer names never shows it.
TEST_F(PrinterListTest, TheCountdownIsOnlyTheStartedPrints) {
    attachList();
    report("A1", "ready");
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    PrintJob job;
    job.uuid = "11-22-433-44-55";
    job.printTime = 3600;
    w->setJob(job);
    clock_->advance(500);
    report("A1", "printing", 25.f, "77777777-7777-4777-8777-777777777777");
    w->showStatus(nullptr, nullptr);
    EXPECT_EQ(w->remainingTime(), "");
    EXPECT_EQ(w->printerStatusText->textKey(), "printing");
    report("A1", "printing", 25.f, job.uuid);
    EXPECT_EQ(w->remainingTime(), "0:59:59");
    w->showJobEnd(JobEnd{job.uuid, "Kelm-A1", JobEnd::Failed, "printStartRefused", "printer is busy"}, nullptr);
    for (const char* named : {"77777777-7777-4777-8777-777777777777", "00000000-0000-0000-0000-000000000000"}) {
        report("A1", "printing", 25.f, named);
        w->showStatus(nullptr, nullptr);
        EXPECT_EQ(w->remainingTime(), "") << named;
        EXPECT_EQ(w->printerStatusText->textKey(), "printing") << named;
    }
}

TEST_F(PrinterListTest, APressSelectsExceptOnTheArrowAndTheButtons) {
    attachList();
    report("A1", "ready");
    report("B2", "ready");
    std::vector<std::string> raised;
    list_->handlers().add(
        printer_event::Selected, [](ovu::Event* e) {
            static_cast<std::vector<std::string>*>(e->userData)->push_back(
                static_cast<PrinterWidgetEvent*>(e)->printerName);
        },
        &raised);
    PrinterWidget* b = widget("Kelm-B2");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(list_->selectedPrinterName(), "Kelm-B2");
    pressPart(findDescendant(b, "arrow"));
    EXPECT_NE(list_->selectedPrinterName(), "Kelm-B2");
    pressPart(b->printerManualIcon.get());
    EXPECT_NE(list_->selectedPrinterName(), "Kelm-B2");
    EXPECT_TRUE(raised.empty());
    pressPart(b->printerStatusText);
    EXPECT_EQ(list_->selectedPrinterName(), "Kelm-B2");
    EXPECT_EQ(raised, std::vector<std::string>{"Kelm-B2"});
    pressPart(b->printerStatusText);  // already selected: nothing more
    EXPECT_EQ(raised.size(), 1u);
}

TEST_F(PrinterListTest, ANewKelmPrinterJoinsRightAfterThePlaceholder) {
    attachList();
    manager_->addPrinter(fromFormValues("X", "Zeta", false, {200, 200, 180}, true, 0, "", "", false));
    list_->refresh();
    ASSERT_NE(widget("Kelm-Disconnected"), nullptr);
    // The first reply drops the placeholder and brings two printers.
    manager_->applyStatusReply(
        "{\"response\":{\"data\":{\"B2\":{\"printerstatus\":\"ready\"},\"A1\":{\"printerstatus\":\"ready\"}}}}");
    list_->refresh();
    std::vector<std::string> order;
    for (const auto& c : list_->printersContainer->children()) order.push_back(c->name);
    EXPECT_EQ(order, (std::vector<std::string>{"Kelm-Disconnected", "Kelm-A1", "Kelm-B2", "Zeta-X"}));
    EXPECT_EQ(widget("Kelm-Disconnected")->visibility, C);
    EXPECT_EQ(widget("Kelm-A1")->visibility, V);
    EXPECT_EQ(widget("Kelm-B2")->visibility, V);
}

TEST_F(PrinterListTest, APrinterTheManagerDroppedIsCollapsedAtTheNextUpdate) {
    attachList();
    report("A1", "ready");
    report("B2", "printing");
    ASSERT_EQ(widget("Kelm-B2")->visibility, V);
    manager_->eraseByKey("Kelm-B2");
    list_->updateStatuses();
    EXPECT_EQ(widget("Kelm-B2")->visibility, C);
    EXPECT_EQ(widget("Kelm-A1")->visibility, V);
}

TEST_F(PrinterListTest, AJobPreviewHighlightsEveryWidgetPrintingThatJob) {
    attachList();
    const std::string job = "10-20-430-40-50", other = "11-21-431-41-51";
    report("A1", "printing", 200.f, job);
    report("B2", "printing", 200.f, job);
    report("C3", "printing", 200.f, other);
    list_->highlightJob(job);
    EXPECT_EQ(widget("Kelm-A1")->previewStyle, 1);
    EXPECT_EQ(widget("Kelm-B2")->previewStyle, 1);
    EXPECT_EQ(widget("Kelm-C3")->previewStyle, 0);
    EXPECT_EQ(widget("Kelm-A1")->printerJobPreviewContainer->backgroundColour,
              widget("Kelm-A1")->previewStyles[1]->backgroundColour);
    EXPECT_NE(widget("Kelm-A1")->previewStyles[0]->backgroundColour,
              widget("Kelm-A1")->previewStyles[1]->backgroundColour);
    list_->highlightJob("");
    EXPECT_EQ(widget("Kelm-A1")->previewStyle, 0);
    list_->highlightJob(other);
    list_->clearJobHighlight();
    EXPECT_EQ(widget("Kelm-C3")->previewStyle, 0);
}

TEST_F(PrinterListTest, APrintToastTellsOfTheEndOfAPrintStartedHereWhateverThePrinterSaysNext) {
    attachList();
    auto job = slicedJob();
    PrinterWidget* w = printingOnA1(job);
    ASSERT_NE(w, nullptr);
    NotificationManager* toasts = host_.notifications.get();
    EXPECT_TRUE(host_.leftMain->children().empty());
    EXPECT_EQ(w->jobPhase, 2);
    report("A1", "finished", 180.f, job->uuid);
    list_->updateStatuses();
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->name, "Kelm-A1");
    EXPECT_TRUE(w->toastActive);
    EXPECT_EQ(w->jobPhase, 0);
    ASSERT_NE(toast->temperature, nullptr);
    const std::string finished = ui_->translations().translate("finished");
    EXPECT_EQ(newsOf(*toast), finished);
    auto statusShown = [&] {
        EXPECT_EQ(toast->temperature->getText(), w->printerStatusText->shownText());
        EXPECT_EQ(toast->temperature->colour, w->printerStatusText->colour);
    };
    statusShown();
    // While it is up its status line follows the card's status label, text and colour; the
    // printer's next words are not its news, and no second toast appears.
    for (const char* word : {"ready", "printing", "error", "disconnected", "paused", "finished"}) {
        SCOPED_TRACE(word);
        report("A1", word, 60.f);
        list_->updateStatuses();
        statusShown();
        EXPECT_EQ(toast->temperature->getText(), ui_->translations().translate(word));
        EXPECT_EQ(newsOf(*toast), finished);
        EXPECT_EQ(host_.leftMain->children().size(), 1u);
    }
    // A word outside the table leaves the card's label, and so the toast, as they were.
    report("A1", "calibrating", 60.f);
    list_->updateStatuses();
    statusShown();
    EXPECT_EQ(toast->temperature->getText(), ui_->translations().translate("finished"));
    // Closed: the widget lets it go.
    host_.leftMain->removeAllChildren();
    w->showStatus(nullptr, toasts);
    EXPECT_FALSE(w->toastActive);
}

// One toast per printer: a print whose first word is already its last (a short print) ends with
// its toast; the next print's end replaces it, and the printer's status never rewrites either.
TEST_F(PrinterListTest, OneToastPerPrinterItsLatestNewsReplacingTheEarlier) {
    attachList();
    report("A1", "ready");
    report("B2", "ready");
    list_->refresh();
    PrinterWidget* w = widget("Kelm-A1");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(widget("Kelm-B2"), nullptr);
    auto first = slicedJob(), second = slicedJob(), beside = slicedJob();
    manager_->startJob(*manager_->getPrinter("Kelm-A1"), first);
    w->setJob(*first);
    manager_->startJob(*manager_->getPrinter("Kelm-B2"), beside);
    widget("Kelm-B2")->setJob(*beside);
    manager_->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"finished","jobuuid":")" + first->uuid +
                               R"("},"B2":{"printerstatus":"error","jobuuid":")" + beside->uuid + R"("}}}})");
    list_->updateStatuses();
    EXPECT_EQ(first->state.load(), kJobFinished);
    auto toastOf = [&](const std::string& key) -> KVQPrintNotification* {
        KVQPrintNotification* found = nullptr;
        for (const auto& c : host_.leftMain->children())
            if (auto* t = dynamic_cast<KVQPrintNotification*>(c.get()); t && t->name == key) {
                EXPECT_EQ(found, nullptr) << "two toasts for " << key;
                found = t;
            }
        return found;
    };
    ASSERT_EQ(host_.leftMain->children().size(), 2u);
    ASSERT_NE(toastOf("Kelm-A1"), nullptr);
    EXPECT_EQ(newsOf(*toastOf("Kelm-A1")), ui_->translations().translate("finished"));
    const std::string failed = ui_->translations().translate("printerErrorEndedJob");
    ASSERT_NE(toastOf("Kelm-B2"), nullptr);
    EXPECT_EQ(newsOf(*toastOf("Kelm-B2")), failed);

    manager_->startJob(*manager_->getPrinter("Kelm-A1"), second);
    w->setJob(*second);
    report("A1", "printing", 200.f, second->uuid);
    list_->updateStatuses();
    EXPECT_EQ(newsOf(*toastOf("Kelm-A1")), ui_->translations().translate("finished"))
        << "the first print's toast took the second's status";
    // Its status line still follows the card while the next print runs.
    ASSERT_NE(toastOf("Kelm-A1")->temperature, nullptr);
    EXPECT_NE(w->printerStatusText->shownText().find(ui_->translations().translate("printing")), std::string::npos);
    EXPECT_EQ(toastOf("Kelm-A1")->temperature->getText(), w->printerStatusText->shownText());
    manager_->stopPrint(*manager_->getPrinter("Kelm-A1"));
    report("A1", "ready", 25.f);
    list_->updateStatuses();
    list_->updateStatuses();
    EXPECT_EQ(host_.leftMain->children().size(), 2u);
    ASSERT_NE(toastOf("Kelm-A1"), nullptr);
    EXPECT_EQ(newsOf(*toastOf("Kelm-A1")), ui_->translations().translate("stoppedPrintingByUser"));
    EXPECT_EQ(newsOf(*toastOf("Kelm-B2")), failed) << "another printer's toast was touched";
}

TEST_F(PrinterListViewTest, APrintThePrinterLostEndsWithAnErrorToastAndAFailedTile) {
    attachList();
    showBeds();
    auto job = slicedJob();
    ASSERT_NE(printingOnA1(job), nullptr);
    // The service comes back without the job.
    for (const char* s : {"connecting", "ready"}) {
        report("A1", s);
        list_->updateStatuses();
    }
    EXPECT_EQ(job->state.load(), kJobError);
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(toast, nullptr);
    ASSERT_NE(toast->temperature, nullptr);
    const std::string failed = ui_->translations().translate("printJobLost");
    EXPECT_NE(failed, "printJobLost");
    EXPECT_EQ(newsOf(*toast), failed);
    EXPECT_EQ(toast->firstMessage->colour, PrinterWidget::kFailedColour);
    // Later statuses leave the toast's reason, and no "finished" toast follows.
    report("A1", "finished");
    list_->updateStatuses();
    EXPECT_EQ(newsOf(*toast), failed);
    EXPECT_EQ(host_.leftMain->children().size(), 1u);
    // The job's tile says so and can be closed.
    for (int i = 0; i < 2; ++i) {  // the tile, then its close icon
        bed_->nextUpdateTick = 0;
        bed_->update();
    }
    PrintBedButton* tile = bed_->tileFor(job->uuid);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->printTimeText, nullptr);
    EXPECT_EQ(tile->printTimeText->textKey(), std::string("mPrintFailed"));
    EXPECT_NE(bed_->bedSelectionList->getChild(job->uuid + "-c"), nullptr);
}

// A print guessed lost whose tile the user closed (by its close icon, or by opening the print view
// again) is still the printer's: whatever end the printer reports later reaches its toast, and one
// that runs again comes back to the strip (without a close icon) before it ends.
TEST_F(PrinterListViewTest, ALostPrintsLaterEndReachesItsToastAfterItsTileWasClosed) {
    attachList();
    showBeds();
    struct End {
        std::vector<const char*> words;  // what the printer then reports, naming the print
        const char* toast;               // the toast's words (a translation key)
    };
    const End ends[] = {{{"finished"}, "finished"},
                        {{"error"}, "printerErrorEndedJob"},
                        {{"ready"}, "stoppedPrinting"},
                        {{"printing", "finished"}, "finished"}};
    auto toastText = [&]() -> std::string {
        for (const auto& c : host_.leftMain->children())
            if (auto* t = dynamic_cast<KVQPrintNotification*>(c.get()); t && t->name == "Kelm-A1")
                return newsOf(*t);
        return "(no toast)";
    };
    auto updateBeds = [&] {
        for (int i = 0; i < 2; ++i) {  // the tile, then its close icon
            bed_->nextUpdateTick = 0;
            bed_->update();
        }
    };
    for (bool byIcon : {true, false})
        for (const End& end : ends) {
            SCOPED_TRACE(std::string(byIcon ? "closed by its icon, then " : "print view opened again, then ") + end.words.back());
            auto job = slicedJob();
            ASSERT_NE(printingOnA1(job), nullptr);
            report("A1", "ready", 25.f, "77777777-7777-4777-8777-777777777777");  // settled on another job
            list_->updateStatuses();
            ASSERT_EQ(toastText(), ui_->translations().translate("printJobLost"));
            updateBeds();
            auto icon = bed_->bedSelectionList->getChild(job->uuid + "-c");
            ASSERT_TRUE(icon);
            if (byIcon) {
                ovu::TouchEvent press(ovu::code::Press);
                press.buttons = 1;
                press.origin = icon.get();
                icon->dispatchEvent(&press, 1);
                EXPECT_EQ(bed_->tileFor(job->uuid), nullptr);
            } else {
                manager_->clearJobs();
            }
            EXPECT_EQ(manager_->findJob(job->uuid), nullptr) << "the closed print is still listed";
            for (const char* word : end.words) {
                report("A1", word, 25.f, job->uuid);
                list_->updateStatuses();
                if (std::string(word) != "printing") continue;
                EXPECT_EQ(manager_->findJob(job->uuid), job) << "a print running again is not listed";
                updateBeds();
                EXPECT_NE(bed_->tileFor(job->uuid), nullptr);
                EXPECT_EQ(bed_->bedSelectionList->getChild(job->uuid + "-c"), nullptr);
                EXPECT_EQ(toastText(), ui_->translations().translate("printing"));
            }
            EXPECT_EQ(toastText(), ui_->translations().translate(end.toast));
            report("A1", "ready");
            list_->updateStatuses();
        }
}

// Every way a print ends shows its own tile text and toast; one the printer stopped, with or
// without the user's Stop, never reads as finished, and the printer's next "ready" leaves it so.
TEST_F(PrinterListViewTest, EachEndOfAPrintShowsItsOwnTileAndToast) {
    const std::string stopped = ui_->translations().translate("stoppedPrinting");
    ASSERT_NE(stopped, "stoppedPrinting");
    // The user's own Stop is told in other words than a printer that stopped on its own.
    const std::string userStopped = ui_->translations().translate("stoppedPrintingByUser");
    ASSERT_NE(userStopped, "stoppedPrintingByUser");
    struct Ending {
        const char* what;
        bool stop;          // the user pressed Stop first
        const char* word;   // then the printer said this
        bool ownJob;        // naming the print (else no job)
        int state;
        const char* tile;
        const char* toast;  // "" for the printer's status text
        uint32_t colour;
    } endings[] = {
        {"finished", false, "finished", true, kJobFinished, "mFinished", "", 0},
        {"stopped, idle without a job", true, "ready", false, kJobStopped, "stoppedPrintingTitle", userStopped.c_str(),
         PrinterWidget::kStoppedColour},
        {"stopped, idle with its job", true, "ready", true, kJobStopped, "stoppedPrintingTitle", userStopped.c_str(),
         PrinterWidget::kStoppedColour},
        {"idle with its job long before its time", false, "ready", true, kJobStopped, "stoppedPrintingTitle",
         stopped.c_str(), PrinterWidget::kStoppedColour},
    };
    attachList();
    showBeds();
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        host_.leftMain->removeAllChildren();
        host_.notifications->toasts.clear();
        auto job = slicedJob();
        ASSERT_NE(printingOnA1(job), nullptr);
        if (e.stop) manager_->stopPrint(*manager_->getPrinter("Kelm-A1"));
        report("A1", e.word, 25.f, e.ownJob ? job->uuid : std::string(kNoJobUuid));
        list_->updateStatuses();
        EXPECT_EQ(job->state.load(), e.state);
        ASSERT_EQ(host_.leftMain->children().size(), 1u);
        auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
        ASSERT_NE(toast, nullptr);
        ASSERT_NE(toast->temperature, nullptr);
        const std::string toastText = *e.toast ? std::string(e.toast) : widget("Kelm-A1")->printerStatusText->shownText();
        EXPECT_EQ(newsOf(*toast), toastText);
        // Titled with the name the printer's card shows.
        ASSERT_NE(toast->title, nullptr);
        EXPECT_EQ(toast->title->getText(), widget("Kelm-A1")->printerNameText->getText());
        EXPECT_EQ(toast->title->getText(), "Kelm (A1)");
        if (*e.toast) EXPECT_EQ(toast->firstMessage->colour, e.colour);
        EXPECT_NE(*e.toast ? std::string() : toastText, stopped);
        // The printer's next idle word changes neither the toast nor the tile.
        report("A1", "ready");
        list_->updateStatuses();
        if (*e.toast) EXPECT_EQ(newsOf(*toast), toastText);
        for (int i = 0; i < 2; ++i) {
            bed_->nextUpdateTick = 0;
            bed_->update();
        }
        PrintBedButton* tile = bed_->tileFor(job->uuid);
        ASSERT_NE(tile, nullptr);
        ASSERT_NE(tile->printTimeText, nullptr);
        EXPECT_EQ(tile->printTimeText->textKey(), std::string(e.tile));
        EXPECT_NE(bed_->bedSelectionList->getChild(job->uuid + "-c"), nullptr) << "an ended print can be closed";
    }
}

// A print lost to silence that the printer names again prints on: the printer's one toast says
// so, then tells of its end (and only that, whatever the printer says next), and its tile closes
// as finished.
TEST_F(PrinterListViewTest, ALostPrintThatComesBackEndsWithItsOwnFinishedToast) {
    attachList();
    showBeds();
    auto job = slicedJob();
    ASSERT_NE(printingOnA1(job), nullptr);
    // A short silence only shows the printer disconnected; a long one loses the print.
    for (int i = 0; i < kAbsentPollsToDisconnect; ++i) manager_->applyFailedPoll();
    list_->updateStatuses();
    EXPECT_EQ(manager_->getPrinter("Kelm-A1")->status, "disconnected");
    EXPECT_EQ(job->state.load(), kJobPrinting);
    EXPECT_TRUE(host_.leftMain->children().empty());
    for (int i = kAbsentPollsToDisconnect; i < kSilentPollsToLoseJob; ++i) manager_->applyFailedPoll();
    list_->updateStatuses();
    EXPECT_EQ(job->state.load(), kJobError);
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* lost = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(newsOf(*lost), ui_->translations().translate("printerSilentEndedJob"));

    report("A1", "printing", 200.f, job->uuid);
    list_->updateStatuses();
    EXPECT_EQ(job->state.load(), kJobPrinting);
    EXPECT_EQ(job->errorText, "");
    // The printer's toast says the print goes on, in place of the loss.
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* back = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(newsOf(*back), ui_->translations().translate("printing"));

    report("A1", "finished", 30.f, job->uuid);
    list_->updateStatuses();
    report("A1", "ready", 30.f);
    list_->updateStatuses();
    EXPECT_EQ(job->state.load(), kJobFinished);
    ASSERT_EQ(host_.leftMain->children().size(), 1u) << "one print, one toast";
    auto* last = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children().back().get());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(newsOf(*last), ui_->translations().translate("finished"));
    for (int i = 0; i < 2; ++i) {
        bed_->nextUpdateTick = 0;
        bed_->update();
    }
    PrintBedButton* tile = bed_->tileFor(job->uuid);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->printTimeText->textKey(), std::string("mFinished"));
}

// A printer's error ends its print: the toast says so in red and shows the printer's own words.
TEST_F(PrinterListTest, AnErrorToastShowsThePrintersOwnMessage) {
    attachList();
    auto job = slicedJob();
    ASSERT_NE(printingOnA1(job), nullptr);
    manager_->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"error","jobuuid":")" + job->uuid +
                               R"(","lasterror":"Nozzle thermistor open"}}}})");
    list_->updateStatuses();
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(toast, nullptr);
    ASSERT_NE(toast->temperature, nullptr);
    ASSERT_NE(toast->firstMessage, nullptr);
    EXPECT_EQ(newsOf(*toast), ui_->translations().translate("printerErrorEndedJob"));
    EXPECT_EQ(toast->firstMessage->colour, PrinterWidget::kFailedColour);
    EXPECT_EQ(toast->firstMessage->getText(),
              ui_->translations().translate("printerErrorEndedJob") + "\nNozzle thermistor open");
    EXPECT_NE(toast->firstMessage->visibility, ovu::Collapsed);
}

// The printer's own words go into the toast on one bounded line, whatever it sends: the toast
// stays inside the window.
TEST_F(PrinterListTest, APrintersErrorTextIsShownOnOneShortLine) {
    std::string longText;  // Arabic, CJK, an emoji, a tab and a line feed, 3000 bytes and more
    while (longText.size() < 3000) longText += "\xd8\xae\xd8\xb7\xd8\xa3 \xe6\x95\x85\xe9\x9a\x9c \xf0\x9f\x94\xa5\\t\\n";
    struct Case {
        const char* name;
        std::string lasterror;  // as JSON text
        std::string shown;      // "" when only the properties are checked
    } cases[] = {
        {"plain", "Nozzle thermistor open", "Nozzle thermistor open"},
        {"tab, line feed, carriage return", "  Heater\\tfault\\r\\non T0\\u0007 ", "Heater fault  on T0"},
        {"3000 bytes of mixed scripts", longText, ""},
    };
    attachList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.leftMain->removeAllChildren();
        auto job = slicedJob();
        ASSERT_NE(printingOnA1(job), nullptr);
        manager_->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"error","jobuuid":")" + job->uuid +
                                   R"(","lasterror":")" + c.lasterror + R"("}}}})");
        list_->updateStatuses();
        ASSERT_EQ(host_.leftMain->children().size(), 1u);
        auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
        ASSERT_NE(toast, nullptr);
        ASSERT_NE(toast->firstMessage, nullptr);
        const std::string text = toast->firstMessage->getText();
        const std::string news = ui_->translations().translate("printerErrorEndedJob") + "\n";
        ASSERT_EQ(text.rfind(news, 0), 0u) << text;
        const std::string said = text.substr(news.size());
        if (!c.shown.empty()) EXPECT_EQ(said, c.shown);
        EXPECT_LE(said.size(), 200u);
        EXPECT_TRUE(isValidUtf8(said));
        for (unsigned char b : said) EXPECT_GE(b, 0x20) << "a control character in the toast";
        if (c.shown.empty()) {
            EXPECT_EQ(said.substr(said.size() - 3), "\xE2\x80\xA6") << said;
            EXPECT_EQ(said.rfind("\xd8\xae\xd8\xb7\xd8\xa3 \xe6\x95\x85", 0), 0u) << said;
        }
    }
}

// A print guessed lost may still come back: the updates go on after its toast and its tile are
// closed, so its later end is told while the print view is hidden; they stop once it has ended.
TEST_F(PrinterListTest, ALostPrintKeepsTheUpdatesComing) {
    attachList();
    auto job = slicedJob();
    ASSERT_NE(printingOnA1(job), nullptr);
    for (int i = 0; i < kSilentPollsToLoseJob; ++i) manager_->applyFailedPoll();
    list_->updateStatuses();
    ASSERT_EQ(job->state.load(), kJobError);
    for (bool tileClosed : {false, true}) {
        SCOPED_TRACE(tileClosed ? "tile closed" : "toast closed");
        if (tileClosed) manager_->clearJobs();
        host_.leftMain->removeAllChildren();
        list_->updateStatuses();
        EXPECT_TRUE(list_->busy);
    }
    report("A1", "finished", 30.f, job->uuid);
    list_->updateStatuses();
    ASSERT_EQ(host_.leftMain->children().size(), 1u);
    auto* toast = dynamic_cast<KVQPrintNotification*>(host_.leftMain->children()[0].get());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(newsOf(*toast), ui_->translations().translate("finished"));
    host_.leftMain->removeAllChildren();
    list_->updateStatuses();
    EXPECT_FALSE(list_->busy);
}

TEST_F(PrinterListTest, TheBusyFlagFollowsJobsAndToasts) {
    attachList();
    report("A1", "ready");
    list_->updateStatuses();
    EXPECT_FALSE(list_->busy);
    PrintJob job;
    job.uuid = "1-2-43-4-5";
    widget("Kelm-A1")->setJob(job);
    list_->updateStatuses();
    EXPECT_TRUE(list_->busy);
}

}  // namespace

namespace {

TEST_F(PrinterListTest, TheDrawerOpensForConnectedPrintersAndItsArrowToggles) {
    attachList();
    manager_->addPrinter(fromFormValues("Q", "Bench", false, {200, 200, 180}, true, 0, "", "", false));
    report("A1", "ready");
    PrinterWidget* kelm = widget("Kelm-A1");
    PrinterWidget* custom = widget("Bench-Q");
    ASSERT_TRUE(kelm && custom);
    EXPECT_EQ(kelm->content->visibility, ovu::Visible);  // connected: open
    EXPECT_EQ(custom->content->visibility, ovu::Collapsed);
    auto* bar = dynamic_cast<PrinterDrawerBar*>(custom->header);
    ASSERT_NE(bar, nullptr);
    std::vector<ovu::Widget*> arrows;
    for (const auto& c : bar->children())
        if (c->name == "arrow") arrows.push_back(c.get());
    ASSERT_EQ(arrows.size(), 2u);
    EXPECT_EQ(arrows[0]->visibility, ovu::Visible);  // closed glyph
    EXPECT_EQ(arrows[1]->visibility, ovu::Collapsed);
    pressPart(arrows[0]);
    EXPECT_TRUE(bar->expanded);
    EXPECT_EQ(custom->content->visibility, ovu::Visible);
    EXPECT_EQ(arrows[0]->visibility, ovu::Collapsed);
    EXPECT_EQ(arrows[1]->visibility, ovu::Visible);
    EXPECT_NE(list_->selectedPrinterName(), "Bench-Q");  // the arrow does not select
    pressPart(arrows[1]);
    EXPECT_FALSE(bar->expanded);
    EXPECT_EQ(custom->content->visibility, ovu::Collapsed);
}

}  // namespace
