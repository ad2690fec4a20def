#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <regex>
#include <set>

#include "fake_clock.h"
#include "app/core/text.h"
#include "app/core/write_fault.h"
#include "log_capture.h"
#include "printing/printer_manager.h"
#include "printing/slicer_run.h"
#include "slicer_double.h"
#include "slicing_fixture.h"

using namespace printing;
using printing_test::stepUntil;

namespace {

class JobTest : public ::testing::Test {
protected:
    std::unique_ptr<PrinterManager> make(StlExporter exporter = {}) {
        PrinterManagerOptions o;
        o.port = printing_test::freePort();
        o.dataRoot = dir.file("data");
        o.resourceDir = slicer.resourceDir();
        o.linkServicePath = dir.file("none");
        o.startPollTimer = false;
        o.exportStl = std::move(exporter);
        return std::make_unique<PrinterManager>(o);
    }
    std::shared_ptr<PrintJob> create(PrinterManager& m, const std::string& settings = "{\"settings\":{}}") {
        int index = m.createJob(settings);
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        auto job = m.jobs.at(static_cast<size_t>(index));
        job->triangles = printing_test::cubeTriangles();
        return job;
    }
    // Opening for writing waits until the double opens its end, so the line is never lost.
    static void release(const std::string& gate) {
        int fd = ::open(gate.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }

    TempDir dir;
    printing_test::SlicerDouble slicer;
};

TEST_F(JobTest, CreationAndRotation) {
    EXPECT_EQ(PrintJob("f", "{}", "u").state.load(), kJobNew);
    EXPECT_EQ(PrintJob("f", "{}", "u").stateName(), "mStarting");
    auto m = make();
    auto a = create(*m);
    EXPECT_EQ(a->state.load(), kJobPreparing);
    EXPECT_EQ(a->subStep, 4);
    EXPECT_EQ(a->stateName(), "mPreping");
    EXPECT_EQ(a->stlPath, m->jobFolder() + "/" + a->uuid + ".stl");
    EXPECT_EQ(m->jobFolder(), dir.file("data/temp gcode files"));

    auto b = create(*m);
    auto c = create(*m);
    for (auto& j : {a, b, c}) ASSERT_TRUE(m->linkQueue.holds(j->pendingRequest));
    m->advanceNextJob();
    EXPECT_FALSE(m->linkQueue.holds(a->pendingRequest));
    EXPECT_TRUE(m->linkQueue.holds(b->pendingRequest));
    m->advanceNextJob();
    m->advanceNextJob();
    EXPECT_FALSE(m->linkQueue.holds(c->pendingRequest));
    EXPECT_EQ(m->nextJobIndex, 3);
    m->advanceNextJob();  // past the last job: the first one's turn comes in the same call
    EXPECT_EQ(m->nextJobIndex, 1);
    EXPECT_EQ(a->subStep, 2);
    {
        std::lock_guard<std::mutex> held(m->jobsMutex);
        m->advanceNextJob();  // cannot lock: the turn is skipped, the index moves on
    }
    EXPECT_EQ(m->nextJobIndex, 2);
    EXPECT_EQ(b->subStep, 4);
    a->waitForTask();
}

// Each turn that finds a job's work done moves it as far as it can go without waiting: from
// creation to sliced, one job needs four passes of the main loop beside the export and the
// slicer (it needed eleven when every pass moved one step and a pass past the last job only
// rewound).
TEST_F(JobTest, SlicedInFourMainLoopPasses) {
    slicer.output("Print time (s): 42\n");
    auto m = make();
    auto job = create(*m);
    int passes = 0;
    while (job->state.load() != kJobSliced && job->state.load() != kJobError && passes < 50) {
        m->advanceNextJob();  // the job machine's share of PrinterManager::tick
        ++passes;
        job->waitForTask();  // the worker's time is the export's and the slicer's, not a pass's
    }
    ASSERT_EQ(job->state.load(), kJobSliced) << job->errorText;
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(job->printTime, 42);
    EXPECT_EQ(job->gcodePath, job->stlPath + ".gcode");
}

TEST_F(JobTest, IdentifiersAndClearing) {
    std::regex form("^[0-9]{4,12}-[0-9]{2,6}-4[0-9]{1,3}-[0-9]{2,6}-[0-9]{6,18}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string id = PrinterManager::makeJobUuid();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);

    auto m = make();
    const int states[] = {1, 2, 4, 5, 6, 7, 5};
    for (int s : states) create(*m)->state = s;
    m->clearJobs();
    ASSERT_EQ(m->jobs.size(), 2u);
    for (const auto& j : m->jobs) EXPECT_EQ(j->state.load(), kJobPrinting);
    std::string id = m->jobs[0]->uuid;
    // A running print stays until it has ended.
    EXPECT_FALSE(m->removeJob(id));
    EXPECT_NE(m->findJob(id), nullptr);
    m->jobs[0]->state = kJobFinishedState;
    EXPECT_TRUE(m->removeJob(id));
    EXPECT_EQ(m->findJob(id), nullptr);
    EXPECT_EQ(m->jobs.size(), 1u);
}

TEST_F(JobTest, SlicesWithTheDoubleAndDuplicates) {
    slicer.output("Print time (s): 42\nFilament (mm^3): 7.5\n");
    auto m = make();
    auto job = create(*m);
    EXPECT_EQ(m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");  // not sliced yet
    ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobSliced || job->state.load() == kJobError; }));
    ASSERT_EQ(job->state.load(), kJobSliced) << job->errorText;
    EXPECT_EQ(job->printTime, 42);
    EXPECT_EQ(job->filamentVolume, 7.5f);
    EXPECT_EQ(job->gcodePath, job->stlPath + ".gcode");
    EXPECT_EQ(readFileOrEmpty(job->stlPath + ".json"), "{\"settings\":{}}");
    EXPECT_EQ(std::filesystem::file_size(job->stlPath), 84u + 12 * 50);

    std::string copyId = m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1"));
    ASSERT_NE(copyId, "");
    auto copy = m->findJob(copyId);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->stlPath, job->stlPath);
    EXPECT_EQ(copy->gcodePath, m->jobFolder() + "/" + copyId + ".stl.gcode");
    EXPECT_EQ(readFileOrEmpty(copy->gcodePath), readFileOrEmpty(job->gcodePath));
    EXPECT_EQ(readFileOrEmpty(m->jobFolder() + "/" + copyId + ".stl.json"), "{\"settings\":{}}");
    EXPECT_FALSE(copy->slicingTask || copy->stlExportTask);

    // A job whose G-code is gone cannot be duplicated, and nothing is written.
    std::filesystem::remove(job->gcodePath);
    auto before = std::distance(std::filesystem::directory_iterator(m->jobFolder()), {});
    EXPECT_EQ(m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m->jobFolder()), {}), before);
}

TEST_F(JobTest, FailuresEndInTheErrorState) {
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool failingExport;
    } cases[] = {
        {"slicer exits 2 with an empty G-code",
         [&] {
             slicer.set("KVQ_DOUBLE_EXIT", "2");
             slicer.set("KVQ_DOUBLE_GCODE", "empty");
         },
         false},
        {"slicer exits 0 with an empty G-code", [&] { slicer.set("KVQ_DOUBLE_GCODE", "empty"); }, false},
        // The slicer refuses a setting, says so and still exits 0 with a G-code of its scripts.
        {"slicer logs an error and exits 0",
         [&] {
             slicer.set("KVQ_DOUBLE_GCODE", "scripts");
             slicer.output("[2026-12-14 01:02:03.456] [ERROR] Layer height -100 is disallowed.\n");
         },
         false},
        {"slicer logs an error but writes layers",
         [&] { slicer.output("[ERROR] Layer height -100 is disallowed.\r\n"); }, false},
        {"slicer exits 0 with a G-code of no layer", [&] { slicer.set("KVQ_DOUBLE_GCODE", "scripts"); }, false},
        {"slicer exits 0 with a G-code of only a skirt", [&] { slicer.set("KVQ_DOUBLE_GCODE", "skirt"); }, false},
        {"slicer missing", [&] { std::filesystem::remove(slicer.path()); }, false},
        {"a file where the folder belongs",
         [&] {
             std::filesystem::create_directories(dir.file("data"));
             writeFileOrDie(dir.file("data/temp gcode files"), "a file where the folder belongs");
         },
         false},
        {"settings file on a full disk",
         [] {
             setFileWriteFault([](const std::string& p) { return endsWith(p, ".stl.json") ? ENOSPC : 0; });
         },
         false},
        {"STL export fails", [] {}, true},
    };
    // Failures before the slicer ran say their own cause, not the model's or the settings': the
    // general words, then what failed (the file or folder named, and the system's reason).
    auto beforeSlicer = [&](const std::string& name, const PrintJob& job) -> std::vector<std::string> {
        if (name == "slicer missing") return {"The slicer cannot be started: "};
        if (name == "a file where the folder belongs") return {"is not a folder", job.folder};
        if (name == "settings file on a full disk") return {job.stlPath + ".json cannot be written", std::strerror(ENOSPC)};
        if (name == "STL export fails") return {job.stlPath + " for the slicer cannot be written"};
        return {};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printing_test::SlicerDouble fresh;
        removeTree(dir.file("data"));
        c.arrange();
        auto m = make(c.failingExport ? [](const std::string&, const std::vector<float>&, float, float) { return false; }
                                      : StlExporter());
        auto job = create(*m);
        ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobError || job->state.load() == kJobSliced; }));
        setFileWriteFault(nullptr);
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_TRUE(job->sliceFailed());
        const std::string name = c.name;
        const std::vector<std::string> cause = beforeSlicer(name, *job);
        EXPECT_EQ(job->errorText, cause.empty() ? "slicingFailed" : kSliceNotRun);
        for (const std::string& words : cause) EXPECT_NE(job->slicerMessage.find(words), std::string::npos) << job->slicerMessage;
        // A slicer that exits with an error is heard by its last line (the double's: its last argument).
        if (cause.empty())
            EXPECT_EQ(job->slicerMessage, name.find("logs an error") != std::string::npos ? "Layer height -100 is disallowed."
                                          : name.find("no layer") != std::string::npos      ? kNoLayerReason
                                          : name.find("only a skirt") != std::string::npos  ? kNoModelReason
                                          : name.find("exits 2") != std::string::npos       ? "arg:" + job->stlPath
                                                                                            : "");
        EXPECT_EQ(m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
        // Nothing is left that could be sent to a printer.
        std::error_code ec;
        const uintmax_t left = std::filesystem::file_size(job->stlPath + ".gcode", ec);
        EXPECT_TRUE(ec || left == 0) << left << " bytes of G-code left";
        slicer.set("KVQ_DOUBLE_EXIT", "0");
        slicer.set("KVQ_DOUBLE_GCODE", "write");
        slicer.set("KVQ_DOUBLE_OUTPUT", "");
    }
}

// A slicer that exits with an error gives its reason in its own words: its last error line (the
// text after the tag, the last of several, one run on after a warning), else its last line with
// anything on it; one line, no control characters, cut at a character within the bound.
TEST_F(JobTest, ASlicerThatExitsWithAnErrorGivesItsOwnLastWords) {
    const std::string longWord(300, 'x');
    const std::string longUtf8 = std::string(197, 'a') + "\xC3\xA9\xC3\xA9";  // a two-byte letter across the cut
    struct Case {
        const char* name;
        std::string output;
        std::string said;
    } cases[] = {
        {"error lines", "[INFO] Loading\n[ERROR] Error parsing JSON (offset 14): Invalid value.\n[ERROR] Failed to load JSON file: a.json\n",
         "Failed to load JSON file: a.json"},
        {"error after a warning on its line",
         "[WARNING] Unable to recognize the extension of the file.[ERROR] Failed to load model: m.stl. (error number 0)\n\n",
         "Failed to load model: m.stl. (error number 0)"},
        {"error in lower case with a time stamp", "[2026-12-14 01:02:03] [error]   Out of memory \r\n", "Out of memory"},
        {"no tag: the last line", "starting\nSegmentation fault\n  \n\t\n", "Segmentation fault"},
        {"control characters", "[ERROR] bad\x1b[31m value\x07\n", "bad[31m value"},
        {"long", "[ERROR] " + longWord + "\n", std::string(kSlicerReasonBytes - 3, 'x') + "\xE2\x80\xA6"},
        {"long with a letter at the cut", "[ERROR] " + longUtf8 + "\n", std::string(197, 'a') + "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printing_test::SlicerDouble fresh;
        removeTree(dir.file("data"));
        slicer.set("KVQ_DOUBLE_EXIT", "1");
        slicer.set("KVQ_DOUBLE_GCODE", "empty");
        slicer.output(c.output);
        auto m = make();
        auto job = create(*m);
        ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobError || job->state.load() == kJobSliced; }));
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_EQ(job->errorText, "slicingFailed");
        EXPECT_EQ(job->slicerMessage, c.said);
        EXPECT_LE(job->slicerMessage.size(), kSlicerReasonBytes);
        EXPECT_EQ(m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    }
    slicer.set("KVQ_DOUBLE_EXIT", "0");
    slicer.set("KVQ_DOUBLE_GCODE", "write");
    slicer.set("KVQ_DOUBLE_OUTPUT", "");
}

// A slicer ended by a signal (killed, or stopped from outside) is told as such: its last progress
// line is no reason. One that exits by itself with a code above 128 still gives its own words.
TEST_F(JobTest, ASlicerEndedByASignalIsToldAsSuch) {
    const struct {
        const char* name;
        const char* signal;
        const char* exit;
        std::string said;
    } cases[] = {
        {"killed", "KILL", "0", "The slicer stopped unexpectedly (signal 9)."},
        {"terminated", "TERM", "0", "The slicer stopped unexpectedly (signal 15)."},
        {"hung up", "HUP", "0", "The slicer stopped unexpectedly (signal 1)."},
        {"exit code 137 by itself", "", "137", "Starting inset+skin..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(dir.file("data"));
        slicer.set("KVQ_DOUBLE_SIGNAL", c.signal);
        slicer.set("KVQ_DOUBLE_EXIT", c.exit);
        slicer.output("Progress:inset+skin:0.1\nStarting inset+skin...\n");
        auto m = make();
        auto job = create(*m);
        ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobError || job->state.load() == kJobSliced; }));
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_EQ(job->slicerMessage, c.said);
        EXPECT_EQ(m->duplicateJob(job->uuid, defaultKelmPrinter("Kelm", "A1")), "");
    }
    slicer.set("KVQ_DOUBLE_SIGNAL", "");
    slicer.set("KVQ_DOUBLE_EXIT", "0");
    slicer.set("KVQ_DOUBLE_OUTPUT", "");
}

// The export runs on its worker over the job's own triangles (no copy of a large bed).
TEST_F(JobTest, GatedExportDoesNotBlockAStep) {
    std::mutex mx;
    std::condition_variable cv;
    bool open = false, entered = false;
    const std::vector<float>* exported = nullptr;
    auto m = make([&](const std::string& path, const std::vector<float>& t, float x, float y) {
        std::unique_lock<std::mutex> lock(mx);
        exported = &t;
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        return exportBinaryStlForSlicing(path, t, x, y);
    });
    auto job = create(*m);
    ASSERT_TRUE(stepUntil(*m, [&] { return job->subStep == 2; }));
    {
        std::unique_lock<std::mutex> lock(mx);
        cv.wait(lock, [&] { return entered; });
    }
    for (int i = 0; i < 6; ++i) m->advanceNextJob();  // returns while the export is held
    EXPECT_EQ(job->subStep, 2);
    EXPECT_EQ(job->state.load(), kJobPreparing);
    {
        std::lock_guard<std::mutex> lock(mx);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobSliced; }));
    EXPECT_EQ(exported, &job->triangles);
}

TEST_F(JobTest, ReslicingStopsTheRunningSlicer) {
    writeFileOrDie(dir.file("first"), "Print time (s): 11\n");
    writeFileOrDie(dir.file("second"), "Print time (s): 77\n");
    slicer.set("KVQ_DOUBLE_OUTPUT", dir.file("first"));
    std::string gate = slicer.gate();
    auto m = make();
    auto job = create(*m);
    ASSERT_TRUE(stepUntil(*m, [&] { return job->slicingTask && job->slicingTask->pid.load() > 0; }));
    slicer.set("KVQ_DOUBLE_GATE", "");
    slicer.set("KVQ_DOUBLE_OUTPUT", dir.file("second"));
    m->sliceJob(job);
    EXPECT_EQ(job->state.load(), kJobPreparing);
    ASSERT_TRUE(stepUntil(*m, [&] { return job->state.load() == kJobSliced || job->state.load() == kJobError; }));
    EXPECT_EQ(job->state.load(), kJobSliced);
    EXPECT_EQ(job->printTime, 77);
}

TEST_F(JobTest, DroppingARunningJobDoesNotBlock) {
    std::string gate = slicer.gate();
    auto m = make();
    std::weak_ptr<PrintJob> weak;
    {
        auto job = create(*m);
        weak = job;
        ASSERT_TRUE(stepUntil(*m, [&] { return job->slicingTask && job->slicingTask->pid.load() > 0; }));
    }
    m->clearJobs();
    EXPECT_TRUE(m->jobs.empty());
    EXPECT_FALSE(weak.expired());  // its slicer still runs
    release(gate);
    EXPECT_TRUE(printing_test::waitUntil([&] { return weak.expired(); }));
}

TEST_F(JobTest, OldJobFilesAreRemovedAtStart) {
    FakeClock clock(1000, 2000000000);
    const std::string folder = dir.file("data/temp gcode files");
    std::filesystem::create_directories(folder);
    const std::string old = "12345-67-489-10-111213141516";
    for (const char* f : {".stl", ".stl.json", ".stl.gcode"}) writeFileOrDie(folder + "/" + old + f, "x");
    writeFileOrDie(folder + "/notes.txt", "x");
    writeFileOrDie(folder + "/12-3-5-6-7.stl", "x");  // third group does not start with 4
    auto m = make();  // the files are from the real present, long before the fake clock's time
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + old + ".stl"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + old + ".stl.gcode"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/12-3-5-6-7.stl"));
}

}  // namespace
