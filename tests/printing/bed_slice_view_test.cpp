// What the print view shows of the selected bed, walked over the table of the bed's slice: every
// state (idle, slicing, sliced, failed, cancelled) meets every event (a profile or a printer chosen,
// a profile the settings check refuses, a printer the bed does not fit, the slice ending well or
// failing, Cancel or OK on the slicing bar, the bed chosen again). The real panels, bed strip and
// job machine run against the link service double and a slicer double whose every run reports its
// own print time. After each event the test's own table says which state the bed is in, and:
//   - sliced: the preview shows the job's toolpath with this run's time, the estimates are this
//     run's, and Print is lit on a printer the bed was sliced for;
//   - any other state: no toolpath, no time, no estimates and no Print anywhere, and the bar or
//     the tile says why.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <filesystem>

#include "print_panels_fixture.h"
#include "printing/gcode_model.h"
#include "printing/print_profiles.h"
#include "slicer_double.h"
#include "slicing_fixture.h"

using namespace printing;

namespace bed_slice_view {

enum class Slice { Idle, Slicing, Sliced, Failed, Cancelled };
enum class Event {
    ChooseProfile,
    ChooseRefusedProfile,
    ChooseOtherPrinter,
    ChooseTooSmallPrinter,
    SliceEndsWell,
    SliceFails,
    BarButton,
    ChooseBedAgain,
    GcodeRemoved
};

const char* nameOf(Slice s) {
    static const char* names[] = {"idle", "slicing", "sliced", "failed", "cancelled"};
    return names[static_cast<int>(s)];
}
const char* nameOf(Event e) {
    static const char* names[] = {"profile chosen", "refused profile chosen", "printer of another kind chosen",
                                  "too small printer chosen", "slice ends", "slicer fails", "bar's button pressed",
                                  "bed chosen again", "G-code removed behind the program's back"};
    return names[static_cast<int>(e)];
}

constexpr const char* kRefused = "Bad first layer";

class BedSliceView : public pptest::PrintViewTest {
protected:
    std::string slicerPath() const override { return slicer_.path(); }

    void SetUp() override {
        previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
        PrintViewTest::SetUp();
        const PrintProfile* draft = host_.settings->profilesManager->profileByName("Draft (PLA)");
        ASSERT_NE(draft, nullptr);
        PrintProfile bad(*draft);
        ASSERT_TRUE(bad.setNumber({"resolution", "layer_height_0"}, -0.1));
        ASSERT_TRUE(host_.settings->profilesManager->storeProfile(kRefused, bad.toJsonText(), true));
        // Every slicer run waits at the gate until the test lets a slice end.
        gate_ = slicer_.gate();
        connect();
        manager_->addPrinter(customPrinter("T", 220, 220, 0, "M84"));
        manager_->addPrinter(customPrinter("Tiny", 8, 8, 0, "M84"));
        setupPanels();
        panel_->periodicUpdate(true);
        selectPrinter("Kelm-A1");
        showBeds();
    }

    void TearDown() override {
        PrintViewTest::TearDown();
        ::signal(SIGPIPE, previousPipe_);
    }

    // A new bed as the print preview makes it: its job created and stepping, the bar up.
    void newBed() {
        // A new print preview: the beds before it are gone (their slices stopped), a fresh strip.
        for (const auto& j : manager_->jobs) j->cancelSlice();
        manager_->clearJobs();
        pages_->removeChild(bed_.get());
        showBeds();
        if (tiny_) {
            ASSERT_TRUE(list_->selectPrinter("Kelm-A1", true));
            panel_->applySelectedPrinter();
            tiny_ = false;
        }
        panel_->selectProfile("Standard (PLA)", false);
        refusedProfile_ = false;
        const PrinterRecord printer = *manager_->selectedPrinter();
        const PrintProfile* profile = host_.settings->profilesManager->profileByName(panel_->selectedProfileName());
        ASSERT_NE(profile, nullptr);
        const int index = manager_->createJob(host_.settings->profilesManager->settingsJsonForSlicing(*profile, printer));
        job_ = manager_->jobs[static_cast<size_t>(index)];
        job_->triangles = printing_test::cubeOnBedTriangles();
        ASSERT_FALSE(job_->triangles.empty());
        job_->sliceFor(printer, job_->settingsJson);
        job_->profileName = panel_->selectedProfileName();
        if (host_.bar->shown) host_.bar->close();
        host_.bar->open();
        update();
        ASSERT_TRUE(bed_->bedSelectionList->selectItem(job_->uuid, false));
        bed_->onBedSelected();
        update();
        state_ = Slice::Idle;
    }
    // One pass of the main loop: a job step, the bed strip's update and the panel's timer.
    void update() {
        manager_->advanceNextJob();
        clock_->advance(PrintBedLayoutPanel::kUpdateMs);
        bed_->update();
        panel_->periodicUpdate(false);
    }
    // Steps the job until no slice of it runs; its run reports `seconds` of print time.
    void runSlice(bool fails) {
        if (!sliceRuns()) return;  // nothing to end
        const double seconds = 600 + 60 * ++runs_;
        slicer_.output("Print time (s): " + std::to_string(seconds) + "\nFilament (mm^3): 1000\n" +
                       (fails ? "[error] Cannot slice this\n" : ""));
        slicer_.set("KVQ_DOUBLE_EXIT", fails ? "1" : "0");
        ASSERT_TRUE(printing_test::waitUntil([&] {
            update();
            // The gate opens to a slicer waiting at it (none: the write end cannot be opened; one
            // stopped meanwhile: the write fails, SIGPIPE ignored).
            const int fd = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                (void)!::write(fd, "\n", 1);
                ::close(fd);
            }
            return !sliceRuns();
        })) << "the slice never ended";
        if (!fails) runSeconds_ = seconds;
        update();
    }
    bool sliceRuns() const {
        const int s = job_->state.load();
        return s == kJobNew || s == kJobPreparing || s == kJobSlicing || s == kJobSliced3;
    }
    // Steps the job until it is past the settings check (a superseded slicer ends first).
    void settleRefusal() {
        ASSERT_TRUE(printing_test::waitUntil([&] {
            update();
            return !sliceRuns();
        })) << "the refused profile never failed the slice";
    }
    std::string otherProfile() const {
        const std::string now = panel_->selectedProfileName();
        return now == "Draft (PLA)" ? "Standard (PLA)" : "Draft (PLA)";
    }
    std::string otherPrinter() const {
        return manager_->selectedPrinterName() == "Kelm-A1" ? "Bench-T" : "Kelm-A1";
    }

    void apply(Event e) {
        const bool running = state_ == Slice::Idle || state_ == Slice::Slicing;
        switch (e) {
            case Event::ChooseProfile:
                choose(otherProfile());
                refusedProfile_ = false;
                state_ = tiny_ ? Slice::Failed : Slice::Slicing;
                break;
            case Event::ChooseRefusedProfile:
                choose(kRefused);
                refusedProfile_ = true;
                if (!tiny_) settleRefusal();
                state_ = Slice::Failed;
                break;
            case Event::ChooseOtherPrinter:
                selectPrinter(otherPrinter());
                tiny_ = false;
                // The refused profile still chosen fails the new slice at once.
                if (refusedProfile_) settleRefusal();
                state_ = refusedProfile_ ? Slice::Failed : Slice::Slicing;
                break;
            case Event::ChooseTooSmallPrinter:
                selectPrinter("Bench-Tiny");
                tiny_ = true;
                state_ = Slice::Failed;
                break;
            case Event::SliceEndsWell:
            case Event::SliceFails:
                runSlice(e == Event::SliceFails);
                if (running) state_ = e == Event::SliceFails ? Slice::Failed : Slice::Sliced;
                break;
            case Event::BarButton: {
                // Cancel while a slice runs, OK under a failure: what the bar offers.
                std::shared_ptr<ovu::Widget> button;
                if (host_.bar->shown)
                    for (const auto& b : {host_.bar->cancelButton, host_.bar->okButton})
                        if (b && b->visibility == ovu::Visible) button = b;
                if (button) {
                    ovu::TouchEvent click(ovu::code::Click);
                    click.origin = button.get();
                    button->bubbleEvent(&click);
                }
                if (running) state_ = Slice::Cancelled;
                break;
            }
            case Event::ChooseBedAgain:
                bed_->bedSelectionList->selectItem("", false);
                ASSERT_TRUE(bed_->bedSelectionList->selectItem(job_->uuid, false));
                bed_->onBedSelected();
                break;
            case Event::GcodeRemoved:
                // Every G-code of the job folder: only a sliced bed has one of its own.
                for (const auto& f : std::filesystem::directory_iterator(manager_->jobFolder()))
                    if (f.path().extension() == ".gcode") std::filesystem::remove(f.path());
                // A sliced bed is sliced again; any other has no G-code to lose.
                if (state_ == Slice::Sliced) state_ = Slice::Slicing;
                break;
        }
        update();
    }

    // Brings the bed to state s through the events of the table.
    void reach(Slice s) {
        switch (s) {
            case Slice::Idle:
                newBed();
                return;
            case Slice::Slicing:
                if (tiny_) apply(Event::ChooseOtherPrinter);
                if (state_ != Slice::Slicing) apply(Event::ChooseProfile);
                return;
            case Slice::Sliced:
                reach(Slice::Slicing);
                apply(Event::SliceEndsWell);
                return;
            case Slice::Failed:
                reach(Slice::Slicing);
                apply(Event::SliceFails);
                return;
            case Slice::Cancelled:
                reach(Slice::Slicing);
                apply(Event::BarButton);
                return;
        }
    }

    static bool lit(const PrinterWidget* w) {
        return w && w->printButton && w->printButton->visibility != ovu::Collapsed && w->printButton->isEnabled();
    }

    // What the view shows agrees with the state the table says the bed is in.
    void expectShown(const std::string& where) {
        SCOPED_TRACE(where);
        const int s = job_->state.load();
        const bool sliced = state_ == Slice::Sliced;
        switch (state_) {
            case Slice::Sliced: EXPECT_EQ(s, kJobSliced); break;
            case Slice::Failed: EXPECT_TRUE(job_->endedUnsliced() && !job_->sliceCancelled()) << s << " " << job_->errorText; break;
            case Slice::Cancelled: EXPECT_TRUE(job_->sliceCancelled()) << s << " " << job_->errorText; break;
            default: EXPECT_TRUE(s == kJobNew || s == kJobPreparing || s == kJobSlicing) << s; break;
        }
        EXPECT_EQ(manager_->currentJobUuid, job_->uuid);
        const std::string time = panel_->requiredPrintTimeText->getText();
        const std::string filament = panel_->filamentRequiredText->getText();
        if (sliced) {
            ASSERT_TRUE(preview_->model) << "a sliced bed shows no toolpath";
            EXPECT_EQ(preview_->model, job_->toolpathModel.lock()) << "the toolpath is not the bed's";
            EXPECT_DOUBLE_EQ(preview_->model->printTime, runSeconds_) << "the toolpath's time is an earlier run's";
            EXPECT_EQ(time, formatPrintTime(runSeconds_)) << "the estimate is an earlier run's";
            EXPECT_EQ(filament, formatFilamentLength(1000, materialDiameter(job_->settingsJson)));
            // Print is lit on the printers of the kind the bed was sliced for, and only there.
            const bool forKelm = manager_->selectedPrinterName().rfind("Kelm", 0) == 0;
            for (const char* key : {"Kelm-A1", "Kelm-B2"}) EXPECT_EQ(lit(widget(key)), forKelm) << key;
            EXPECT_FALSE(host_.bar->shown) << "the bar stays over a sliced bed";
        } else {
            EXPECT_FALSE(preview_->model) << "a toolpath is shown for a bed without G-code of its settings";
            EXPECT_EQ(time, "") << "an estimate is shown for a bed without G-code of its settings";
            EXPECT_EQ(filament, "");
            for (const char* key : {"Kelm-A1", "Kelm-B2", "Bench-T", "Bench-Tiny"})
                EXPECT_FALSE(lit(widget(key))) << "Print is lit on " << key;
        }
        // Why there is nothing: the bar, or the tile once the bar was closed.
        const std::string tile = bed_->tileFor(job_->uuid)->printTimeText->textKey();
        switch (state_) {
            case Slice::Failed:
                EXPECT_TRUE((host_.bar->shown && host_.bar->okButton->visibility == ovu::Visible &&
                             !host_.bar->displayText->getText().empty()) ||
                            tile == "mError")
                    << "a failure nobody is told of (tile " << tile << ")";
                break;
            case Slice::Cancelled:
                EXPECT_EQ(tile, kSliceCancelled);
                EXPECT_FALSE(host_.bar->shown);
                break;
            case Slice::Idle:
            case Slice::Slicing:
                EXPECT_TRUE(host_.bar->shown && host_.bar->cancelButton->visibility == ovu::Visible)
                    << "a slice runs with no bar to wait on or cancel";
                break;
            case Slice::Sliced:
                EXPECT_EQ(tile, "mSliced");
                break;
        }
    }

    printing_test::SlicerDouble slicer_;
    std::string gate_;
    sighandler_t previousPipe_ = SIG_DFL;
    std::shared_ptr<PrintJob> job_;
    Slice state_ = Slice::Idle;
    bool tiny_ = false, refusedProfile_ = false;
    int runs_ = 0;
    double runSeconds_ = 0;
};

TEST_F(BedSliceView, EveryStateMeetsEveryEventAndTheViewShowsOnlyTheCurrentSlice) {
    const Slice states[] = {Slice::Idle, Slice::Slicing, Slice::Sliced, Slice::Failed, Slice::Cancelled};
    const Event events[] = {Event::ChooseProfile,  Event::ChooseRefusedProfile, Event::ChooseOtherPrinter,
                            Event::ChooseTooSmallPrinter, Event::SliceEndsWell, Event::SliceFails,
                            Event::BarButton,      Event::ChooseBedAgain,        Event::GcodeRemoved};
    for (Slice from : states)
        for (Event e : events) {
            const std::string pair = std::string(nameOf(from)) + " x " + nameOf(e);
            reach(from);
            ASSERT_FALSE(HasFatalFailure()) << pair;
            expectShown(pair + ": before");
            apply(e);
            ASSERT_FALSE(HasFatalFailure()) << pair;
            expectShown(pair + ": after (" + nameOf(state_) + ")");
            // What follows: a running slice ends, and the view follows it too.
            if (state_ == Slice::Slicing) {
                apply(Event::SliceEndsWell);
                expectShown(pair + ": then sliced");
            }
        }
}

}  // namespace bed_slice_view
