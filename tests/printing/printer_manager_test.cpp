#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <tuple>
#include <thread>

#include <unistd.h>

#include "fake_clock.h"
#include "log_capture.h"
#include "printing/print_files.h"
#include "printing/printer_manager.h"
#include "printer_commands.h"
#include "printing_test_util.h"
#include "run_process.h"
#include "temp_xdg.h"

using namespace printing;
using printing_test::Service;
using printing_test::waitUntil;

namespace {

std::string readyReply() {
    return R"({"response":{"status":"ok","data":{"A1":{"printerstatus":"ready","jobuuid":"00000000-0000-0000-0000-000000000000"}}}})";
}

class ManagerTest : public ::testing::Test {
protected:
    // A manager that keeps its printers in dataRoot, starts no link service and polls only when told.
    PrinterManagerOptions options(int port, const std::string& dataRoot) {
        PrinterManagerOptions o;
        o.port = port;
        o.dataRoot = dataRoot;
        o.resourceDir = dir.path();
        o.linkServicePath = dir.file("no-service");
        o.startPollTimer = false;
        return o;
    }
    std::unique_ptr<PrinterManager> make(const Service& svc, int replyTimeoutMs = 5000) {
        PrinterManagerOptions o = options(svc.port(), dir.file("data"));
        o.replyTimeoutMs = replyTimeoutMs;
        return std::make_unique<PrinterManager>(o);
    }
    // One poll tick, once the request in flight (if any) has ended.
    static void tick(PrinterManager& m) {
        ASSERT_TRUE(waitUntil([&] { return !m.linkQueue.holds(0) || m.pollSlotReady(); }));
        m.pollStatus();
    }
    // From the state after an applied reply: send, take and apply a fresh one.
    static void refresh(PrinterManager& m) {
        for (int i = 0; i < 3; ++i) tick(m);
    }
    static int countRequests(Service& svc, const std::string& needle) {
        int n = 0;
        for (const auto& r : svc.server->requests()) n += r.find(needle) != std::string::npos;
        return n;
    }
    void writeGcode(const std::string& uuid, const std::string& text) {
        writeFileOrDie(dir.file(uuid + ".stl.gcode"), text);
    }
    // A sliced job with its G-code, started on printer A1 (or key).
    std::shared_ptr<PrintJob> startOnA1(PrinterManager& m, const std::string& uuid, const std::string& gcode,
                                        const std::string& key = "Kelm-A1") {
        writeGcode(uuid, gcode);
        auto job = std::make_shared<PrintJob>();
        job->uuid = uuid;
        job->folder = dir.path();
        job->state = kJobSliced;
        {
            std::lock_guard<std::mutex> lock(m.jobsMutex);
            m.jobs.push_back(job);
        }
        m.startJob(*m.getPrinter(key), job);
        return job;
    }
    // A print started on the service's printer A1 (or key) and printing a slow toolpath.
    void startPrintingOnA1(Service& svc, std::unique_ptr<PrinterManager>& m, std::shared_ptr<PrintJob>& job,
                           const std::string& key = "Kelm-A1") {
        svc.boot();
        m = make(svc);
        tick(*m);
        refresh(*m);
        ASSERT_TRUE(m->getPrinter(key));
        ASSERT_EQ(m->getPrinter(key)->status, "ready");
        const std::string uuid = "0a0b0c0d-2222-4222-8333-444455556666";
        job = startOnA1(*m, uuid, "G1 X200 F60\nG1 X0 F60\nG1 X200 F60\n", key);
        ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
        refresh(*m);
        ASSERT_EQ(m->getPrinter(key)->status, "printing");
        ASSERT_EQ(m->getPrinter(key)->jobUuid, uuid);
        EXPECT_TRUE(m->takeJobEnds().empty());
    }

    TempDir dir;
    FakeClock clock;
};

TEST_F(ManagerTest, FirstStartThenTwoReportedPrinters) {
    Service svc({"A1", "B2"});
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    EXPECT_EQ(m->printerNames(), std::vector<std::string>{"Kelm-Disconnected"});
    EXPECT_EQ(m->selectedPrinterName(), "Kelm-Disconnected");
    auto placeholder = m->selectedPrinter();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->myPrinterName, "Kelm");
    EXPECT_EQ(placeholder->mySerialCode, "Disconnected");
    EXPECT_EQ(placeholder->status, "disconnected");

    svc.boot();
    uint64_t count = m->printersChangeCount;
    tick(*m);  // takes the constructor's request (sent before boot)
    refresh(*m);
    EXPECT_EQ(m->printerNames(), (std::vector<std::string>{"Kelm-A1", "Kelm-B2"}));
    EXPECT_EQ(m->selectedPrinterName(), "Kelm-A1");
    EXPECT_EQ(m->lastLinkPrinterKey(), "Kelm-B2");
    EXPECT_GT(m->printersChangeCount, count);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    EXPECT_EQ(m->getPrinter("Kelm-A1")->linkState, 1);
    EXPECT_FALSE(m->getPrinter("Kelm-Disconnected").has_value());
}

TEST_F(ManagerTest, LastErrorDisconnectsAndHomeSendsNothing) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    auto m = make(svc);
    tick(*m);
    ASSERT_EQ(svc.send("sim.set", R"({"lasterror":"thermistor"})", "A1").error, "");
    refresh(*m);
    auto r = m->getPrinter("Kelm-A1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->linkState, 0);
    EXPECT_EQ(r->lastError, "thermistor");
    EXPECT_EQ(m->homeAxes(*r), 0);
    ASSERT_EQ(svc.send("sim.set", R"({"lasterror":""})", "A1").error, "");
    EXPECT_EQ(countRequests(svc, "G28"), 0);
    refresh(*m);
    r = m->getPrinter("Kelm-A1");
    EXPECT_EQ(r->linkState, 1);
    int id = m->homeAxes(*r);
    EXPECT_GT(id, 0);
    EXPECT_EQ(m->linkQueue.take(id).error, "");
    EXPECT_EQ(countRequests(svc, "\"G28\""), 1);
}

TEST_F(ManagerTest, StopEndsTheJobOnReadyWithNeighbours) {
    const std::vector<std::vector<std::string>> layouts = {{"A1"}, {"A0", "A1"}, {"A1", "B2"}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.size() == 1 ? "alone" : layout[0] == "A0" ? "neighbour before" : "neighbour after");
        Service svc(layout);
        ASSERT_TRUE(svc.ok);
        svc.boot();
        auto m = make(svc);
        tick(*m);
        const std::string uuid = "0f0e0d0c-1111-4222-8333-444455556666";
        writeGcode(uuid, "G90\nG1 X100 F600\nG1 X0 F600\n");
        auto job = std::make_shared<PrintJob>();
        job->uuid = uuid;
        job->state = kJobPrinting;
        job->printerKey = "Kelm-A1";
        {
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            m->jobs.push_back(job);
        }
        ASSERT_EQ(svc.send("kelmstart", dir.path(), "A1", uuid).error, "");
        refresh(*m);
        ASSERT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
        ASSERT_EQ(m->getPrinter("Kelm-A1")->jobUuid, uuid);

        int id = m->stopPrint(*m->getPrinter("Kelm-A1"));
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "stopping");
        EXPECT_EQ(m->linkQueue.take(id).error, "");
        for (int i = 0; i < 2; ++i) {
            refresh(*m);  // the service still says "printing"
            EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "stopping");
            EXPECT_EQ(job->state.load(), kJobPrinting);
        }
        refresh(*m);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
        EXPECT_EQ(job->state.load(), kJobStopped);
    }
}

TEST_F(ManagerTest, FinishedWithoutJobEndsNothingAndGcodeShowsPrinting) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    auto m = make(svc);
    tick(*m);
    auto bystander = std::make_shared<PrintJob>();
    bystander->uuid = kNoJobUuid;
    bystander->state = 4;
    {
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            m->jobs.push_back(bystander);
        }

    int id = m->setTemperature(*m->getPrinter("Kelm-A1"), -5);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");  // at once, before any reply
    ASSERT_TRUE(waitUntil([&] { return countRequests(svc, "\"M104 S-5\"") == 1; }));
    // Its answer is in (the command has the first slot after the poll's): the next status counts.
    ASSERT_TRUE(waitUntil([&] { return m->linkQueue.isReady(1); }));
    svc.server->advance(1.0);
    refresh(*m);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "finished");
    EXPECT_EQ(m->getPrinter("Kelm-A1")->jobUuid, kNoJobUuid);
    EXPECT_EQ(bystander->state.load(), 4);
}

TEST_F(ManagerTest, APrintEndsFinishedOnlyWhenThePrinterSaysSoAndFailedWhenItLostTheJob) {
    // After "printing" of the job: what the printer reports next, and how the job ends.
    struct Case {
        const char* status;
        bool sameJob;  // false: the all-zero uuid (a restarted service that lost it)
        int state;
        const char* error;
    } cases[] = {
        {"finished", true, kJobFinished, ""},
        {"finished", false, kJobFinished, ""},  // a printer that clears the job as it ends it
        {"error", true, kJobError, "printerErrorEndedJob"},
        // A booting printer says nothing of the print yet, whichever job it names.
        {"disconnected", false, kJobPrinting, ""},
        {"connecting", false, kJobPrinting, ""},
        {"connecting", true, kJobPrinting, ""},
        {"ready", false, kJobError, "printJobLost"},
        {"paused", true, kJobPrinting, ""},
    };
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    auto reply = [](const std::string& status, const std::string& uuid) {
        return R"({"response":{"data":{"A1":{"printerstatus":")" + status + R"(","jobuuid":")" + uuid + R"("}}}})";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto job = std::make_shared<PrintJob>();
        job->uuid = "aaaaaaaa-1111-4222-8333-44445555666" + std::to_string(&c - cases);
        job->state = kJobPrinting;
        job->printerKey = "Kelm-A1";
        {
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            m->jobs.push_back(job);
        }
        m->applyStatusReply(reply("printing", job->uuid));
        EXPECT_EQ(job->state.load(), kJobPrinting);
        m->applyStatusReply(reply(c.status, c.sameJob ? job->uuid : kNoJobUuid));
        EXPECT_EQ(job->state.load(), c.state);
        EXPECT_EQ(job->errorText, c.error);
        m->applyStatusReply(reply("ready", kNoJobUuid));  // cleared for the next case
        EXPECT_EQ(job->state.load(), c.state == kJobPrinting ? kJobError : c.state);
    }
    // Only printing jobs are kept across a view switch: none is left.
    m->clearJobs();
    EXPECT_TRUE(m->jobUuids().empty());
}

// Over the real link: a printer that takes a Start but shows the print before it for a while
// ("finished" naming that one), then a short connection blip ("connecting" naming the print),
// neither ends the print; it ends by the printer's own "finished".
TEST_F(ManagerTest, APrinterSlowToBeginOrBrieflyConnectingIsNotAFailedPrint) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    auto m = make(svc);
    tick(*m);
    refresh(*m);
    const std::string before = "0a0b0c0d-1111-4222-8333-444455556666";
    auto first = startOnA1(*m, before, "G1 X10 F600\n");
    ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
    svc.server->advance(2.0);
    refresh(*m);
    ASSERT_EQ(first->state.load(), kJobFinished);
    m->takeJobEnds();

    ASSERT_EQ(svc.send("sim.set", R"({"beginAfter":6})", "A1").error, "");
    auto job = startOnA1(*m, "0a0b0c0d-2222-4222-8333-444455556666", "G1 X100 F600\nG1 X0 F600\n");
    ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        refresh(*m);
        EXPECT_EQ(job->state.load(), kJobPrinting);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->jobUuid, i < 4 ? before : job->uuid);
        svc.server->advance(1.5);
    }
    for (const char* word : {"connecting", "disconnected", "printing"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(svc.send("sim.set", std::string(R"({"status":")") + word + "\"}", "A1").error, "");
        refresh(*m);
        EXPECT_EQ(job->state.load(), kJobPrinting);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->jobUuid, job->uuid);
    }
    EXPECT_TRUE(m->takeJobEnds().empty());
    svc.server->advance(30.0);
    refresh(*m);
    EXPECT_EQ(job->state.load(), kJobFinished);
    const std::vector<JobEnd> told = m->takeJobEnds();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, JobEnd::Finished);
}

TEST_F(ManagerTest, AStatusReplyAskedForBeforeACommandKeepsTheStatusTheCommandSet) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    auto m = make(svc);
    tick(*m);
    refresh(*m);
    ASSERT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    const std::string uuid = "0a0b0c0d-1111-4222-8333-444455556666";
    writeGcode(uuid, "G1 X100 F600\nG1 X0 F600\n");
    auto job = std::make_shared<PrintJob>();
    job->uuid = uuid;
    job->folder = dir.path();
    job->state = kJobSliced;
    {
        std::lock_guard<std::mutex> lock(m->jobsMutex);
        m->jobs.push_back(job);
    }
    // A G-code line (the manual controls, the wizards, the heater) holds nothing: its "printing"
    // lasts until the next answer, whenever it was asked for.
    tick(*m);  // the emptied slot
    tick(*m);  // a status request goes out, and the service answers "ready"
    ASSERT_TRUE(waitUntil([&] { return m->pollSlotReady(); }));
    EXPECT_EQ(m->linkQueue.take(m->sendGcode(*m->getPrinter("Kelm-A1"), "G28")).error, "");
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
    tick(*m);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    svc.server->advance(1.0);  // the homing ends; the printer takes a print again

    tick(*m);  // the emptied slot
    tick(*m);  // a status request goes out, and the service answers "finished"
    ASSERT_TRUE(waitUntil([&] { return m->pollSlotReady(); }));
    const int start = m->startJob(*m->getPrinter("Kelm-A1"), job);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
    tick(*m);  // that answer arrives after the start
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
    EXPECT_EQ(job->state.load(), kJobPrinting);
    // Once the service has taken the start, the next answer counts.
    EXPECT_EQ(m->linkQueue.take(start).error, "");
    refresh(*m);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
    EXPECT_EQ(m->getPrinter("Kelm-A1")->jobUuid, uuid);
}

// The answers of Start and Stop are read by the poll: a Stop the service drops or refuses
// leaves the printer printing with its buttons and a notice, and the print still ends by its word.
TEST_F(ManagerTest, AStopTheServiceDoesNotTakeLeavesThePrintPrintingAndSaysSo) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    std::unique_ptr<PrinterManager> m;
    std::shared_ptr<PrintJob> job;
    startPrintingOnA1(svc, m, job);
    ASSERT_FALSE(HasFatalFailure());

    auto stopAndRefresh = [&] {
        m->stopPrint(*m->getPrinter("Kelm-A1"));
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "stopping");
        EXPECT_TRUE(printing_test::linkQueueSettles(m.get()));
        refresh(*m);
    };
    struct Case {
        const char* what;
        bool dropped;    // the service closes the connection without an answer
        bool twice;      // a second Stop while the first is being carried out: refused
        const char* message;
    } cases[] = {{"no answer", true, false, ""}, {"refused", false, true, "printer is not printing"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dropped) {
            ASSERT_EQ(svc.send("sim.fault", R"({"kind":"close","count":1})").error, "");
        }
        if (c.twice) {
            m->stopPrint(*m->getPrinter("Kelm-A1"));  // taken: the printer stops in a few replies
            ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
        }
        stopAndRefresh();
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
        EXPECT_EQ(job->state.load(), kJobPrinting);
        const std::vector<JobEnd> told = m->takeJobEnds();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].outcome, JobEnd::NotCarriedOut);
        EXPECT_EQ(told[0].reason, "stopPrintingFailed");
        EXPECT_EQ(told[0].printerMessage, c.message);
    }
    // The Stop that was taken ends the print, cancelled, once the printer is idle with it.
    for (int i = 0; i < 6 && job->state.load() == kJobPrinting; ++i) {
        svc.server->advance(2.0);
        refresh(*m);
    }
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    EXPECT_EQ(job->state.load(), kJobStopped);
    const std::vector<JobEnd> told = m->takeJobEnds();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, JobEnd::Cancelled);
}

// Pause and Resume show as asked ("pausing", "resuming", no buttons) until the printer's word
// confirms them; one the service drops or refuses brings back the printer's own word with a
// notice saying why, and the print goes on.
TEST_F(ManagerTest, PauseAndResumeWaitForThePrinterAndARefusalOrSilenceSaysWhy) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    std::unique_ptr<PrinterManager> m;
    std::shared_ptr<PrintJob> job;
    startPrintingOnA1(svc, m, job);
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char* what;
        bool pause;
        bool dropped;        // the service closes the connection without an answer
        const char* asked;   // shown until the printer confirms
        const char* after;   // the printer's word once the answer is read
        const char* reason;  // the notice's reason ("" for none)
        const char* message;
    } cases[] = {
        {"resume while printing: refused", false, false, "resuming", "printing", "resumePrintFailed", "printer is not paused"},
        {"pause unanswered", true, true, "pausing", "printing", "pausePrintFailed", ""},
        {"pause taken", true, false, "pausing", "paused", "", ""},
        {"pause while paused: refused", true, false, "pausing", "paused", "pausePrintFailed", "printer is not printing"},
        {"resume unanswered", false, true, "resuming", "paused", "resumePrintFailed", ""},
        {"resume taken", false, false, "resuming", "printing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dropped) {
            ASSERT_EQ(svc.send("sim.fault", R"({"kind":"close","count":1})").error, "");
        }
        const auto record = *m->getPrinter("Kelm-A1");
        if (c.pause) m->pausePrint(record);
        else m->resumePrint(record);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, c.asked);
        ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
        refresh(*m);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, c.after);
        EXPECT_EQ(job->state.load(), kJobPrinting);
        const std::vector<JobEnd> told = m->takeJobEnds();
        if (!*c.reason) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].outcome, JobEnd::NotCarriedOut);
        EXPECT_EQ(told[0].reason, c.reason);
        EXPECT_EQ(told[0].printerMessage, c.message);
    }
}

// A Start that never reached the link service (it stopped) is no print: it ends at once as not
// started, with its reason, and the printer shows its own word again, not "printing".
// A status reply that tells nothing usable of a printer is a failed poll of it, and a reported
// printer is followed whatever its id, the placeholder's own included: the print ends as lost
// after as many polls as when the service closes every connection.
TEST_F(ManagerTest, APollTellingNothingOfThePrinterLosesItsPrintAsAClosedConnectionDoes) {
    struct Case {
        const char* id;
        const char* reply;  // null: the service closes the connection
    };
    const Case cases[] = {
        {"A1", nullptr},
        {"A1", R"({"response":{"status":"error","message":"service busy"}})"},
        {"A1", R"({"response":{"status":"error","data":{"A1":{"printerstatus":"printing"}}}})"},
        {"A1", R"({"response":{"status":"ok"}})"},
        {"A1", R"({"response":{"status":"ok","data":["A1"]}})"},
        {"A1", R"({"response":{"status":"ok","data":{"A1":"offline"}}})"},
        {"A1", R"({"response":{"status":"ok","data":{"A1":{"extruder0temp":200.0}}}})"},
        {"A1", R"({"response":{"status":"ok","data":{"A1":{"printerstatus":5}}}})"},
        {"A1", R"({"response":{"status":"ok","data":{"A1":{"printerstatus":""}}}})"},
        {"A1", R"({"response":{"status":"ok","data":{"B2":{"printerstatus":"ready"}}}})"},
        {"Disconnected", nullptr},
        {"Disconnected", R"({"response":{"status":"ok","data":{"Disconnected":"offline"}}})"},
        {"disconnected", nullptr},
        {"Kelm-Disconnected", nullptr},
    };
    int closedTicks = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.reply ? c.reply : "closed"));
        Service svc({c.id});
        ASSERT_TRUE(svc.ok);
        std::unique_ptr<PrinterManager> m;
        std::shared_ptr<PrintJob> job;
        const std::string key = std::string("Kelm-") + c.id;
        startPrintingOnA1(svc, m, job, key);
        if (HasFatalFailure()) return;
        EXPECT_EQ(m->printerNames(), std::vector<std::string>{key});
        if (c.reply) svc.server->addReplyFault(c.reply, 1000);
        else svc.server->addFault(gqtr::Fault::CloseAfterAccept, 1000);
        std::vector<JobEnd> told;
        int ticks = 0;
        while (told.empty() && ticks < 3 * (kSilentPollsToLoseJob + 2)) {
            tick(*m);
            ++ticks;
            told = m->takeJobEnds();
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].outcome, JobEnd::Failed);
        EXPECT_EQ(job->state.load(), kJobError);
        EXPECT_EQ(m->getPrinter(key)->status, "disconnected");
        if (closedTicks < 0) closedTicks = ticks;
        EXPECT_EQ(ticks, closedTicks);
    }
}

TEST_F(ManagerTest, AStartThatNeverReachedTheServiceEndsAtOnceAsNotStarted) {
    auto svc = std::make_unique<Service>();
    ASSERT_TRUE(svc->ok);
    svc->boot();
    auto m = make(*svc);
    tick(*m);
    refresh(*m);
    ASSERT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    svc.reset();  // the service is gone: its port refuses connections
    auto job = std::make_shared<PrintJob>();
    job->uuid = "0a0b0c0d-2222-4222-8333-444455557777";
    job->folder = dir.path();
    job->state = kJobSliced;
    writeGcode(job->uuid, "G1 X10 F600\n");
    {
        std::lock_guard<std::mutex> lock(m->jobsMutex);
        m->jobs.push_back(job);
    }
    m->startJob(*m->getPrinter("Kelm-A1"), job);
    ASSERT_TRUE(printing_test::linkQueueSettles(m.get()));
    m->pollStatus();  // reads the Start's answer
    EXPECT_EQ(job->state.load(), kJobError);
    EXPECT_NE(m->getPrinter("Kelm-A1")->status, "printing");
    const std::vector<JobEnd> told = m->takeJobEnds();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].jobUuid, job->uuid);
    EXPECT_EQ(told[0].outcome, JobEnd::Failed);
    EXPECT_EQ(told[0].reason, "printStartNotSent");
    // Polls that fail afterwards tell nothing more of it.
    for (int i = 0; i < kSilentPollsToLoseJob + 2; ++i) tick(*m);
    EXPECT_TRUE(m->takeJobEnds().empty());
    EXPECT_EQ(job->state.load(), kJobError);
}

// A refused Start or Stop carries the printer's reason to its notice, whichever text member of
// the refusal holds it.
TEST_F(ManagerTest, ARefusalsReasonReachesItsNoticeWhicheverMemberHoldsIt) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    const struct {
        const char* reply;
        const char* reason;
    } refusals[] = {
        {R"({"response":{"status":"error","message":"printer is busy"}})", "printer is busy"},
        {R"({"response":{"status":"error","data":"printer is busy"}})", "printer is busy"},
        {R"({"response":{"status":"error","error":"door open"}})", "door open"},
        {R"({"response":{"status":"error","data":{"code":7},"message":"door open"}})", "door open"},
        {R"({"response":{"status":"error"}})", ""},
    };
    int n = 0;
    for (const auto& r : refusals) {
        for (const char* command : {"kelmstart", "kelmstop"}) {
            SCOPED_TRACE(std::string(command) + " " + r.reply);
            m->applyStatusReply(readyReply());
            auto job = std::make_shared<PrintJob>();
            job->uuid = "0a0b0c0d-2222-4222-8333-44445555" + std::to_string(1000 + n++);
            job->state = kJobSliced;
            {
                std::lock_guard<std::mutex> lock(m->jobsMutex);
                m->jobs.push_back(job);
            }
            m->startJob(*m->getPrinter("Kelm-A1"), job);
            if (std::string(command) == "kelmstop") m->stopPrint(*m->getPrinter("Kelm-A1"));
            QTRLinkesponce answer;
            answer.command = command;
            if (std::string(command) == "kelmstart") answer.jobuuid = job->uuid;
            answer.reply = r.reply;
            m->applyCommandAnswer("Kelm-A1", answer);
            const std::vector<JobEnd> told = m->takeJobEnds();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].outcome, std::string(command) == "kelmstart" ? JobEnd::Failed : JobEnd::NotCarriedOut);
            EXPECT_EQ(told[0].printerMessage, r.reason);
            m->clearJobs();
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            m->jobs.clear();
        }
    }
}

TEST_F(ManagerTest, HeaterWatchdogFollowsTheTruncatedTemperature) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    m->applyStatusReply(readyReply());
    PrinterRecord r = *m->getPrinter("Kelm-A1");
    r.temperature = 200.7f;
    m->heaterOff(r);
    EXPECT_EQ(m->lastNozzleTemperature.load(), 200);
    m->applyStatusReply(readyReply());
    // Sent again only when the nozzle rose by a whole degree (an idle nozzle at 199.8 after 199.5
    // is no rise), and without showing the printer as printing.
    struct Step {
        float seen;
        bool resent;
        int stored;
    } steps[] = {{199.5f, false, 199}, {199.8f, false, 199}, {200.1f, true, 200}, {199.0f, false, 199},
                 {150.2f, false, 150}, {151.0f, true, 151}, {151.9f, false, 151}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.seen);
        r.temperature = s.seen;
        EXPECT_EQ(m->heaterOffForWidget(r), s.resent);
        EXPECT_EQ(m->lastNozzleTemperature.load(), s.stored);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
    }
    m->setTemperature(r, 215);
    r.temperature = 250;
    EXPECT_FALSE(m->heaterOffForWidget(r));
    ASSERT_TRUE(waitUntil([&] { return countRequests(svc, "\"M104 S215\"") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return countRequests(svc, "\"M104 S0\"") == 3; }));
}

TEST_F(ManagerTest, QuitSendsTheCommandAlone) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    m->quitLinkServiceWhenDone();
    ASSERT_TRUE(waitUntil([&] { return countRequests(svc, "quitwhendone") == 1; }));
    for (const auto& r : svc.server->requests())
        if (r.find("quitwhendone") != std::string::npos) {
            EXPECT_EQ(r, R"({"command":"quitwhendone"})");
        }
}

TEST_F(ManagerTest, HeartbeatAndCountersWithinOneSecond) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    const std::string empty = R"({"response":{"data":{}}})";
    m->applyStatusReply(empty);
    int64_t t0 = m->statusChangeTime;
    EXPECT_EQ(t0, clock.wallSeconds());
    clock.advance(10000);
    m->applyStatusReply(empty);
    EXPECT_EQ(m->statusChangeTime.load(), t0);
    clock.advance(21000);
    m->applyStatusReply(empty);
    EXPECT_EQ(m->statusChangeTime.load(), t0 + 31);

    // Two printer-set changes within one clock second both move the counter.
    uint64_t c0 = m->printersChangeCount;
    m->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"ready"}}}})");
    uint64_t c1 = m->printersChangeCount;
    m->addPrinter(fromFormValues("", "Box", false, {100, 100, 100}, false, 0, "", "", false));
    EXPECT_GT(c1, c0);
    EXPECT_GT(m->printersChangeCount.load(), c1);
    uint64_t s0 = m->statusChangeCount;
    m->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"printing"}}}})");
    m->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"paused"}}}})");
    EXPECT_EQ(m->statusChangeCount.load(), s0 + 2);
}

// The printer list file: a number no double holds (or NaN, Infinity) costs that number alone, and
// a text that does not read (cut short, not an object) is set aside whole, never saved over. Read
// by the manager and by the developer command line, each saving the list as it ends.
TEST_F(ManagerTest, AnUnreadablePrinterListIsSetAsideAndAnUnusableNumberCostsOnlyThatNumber) {
    const PrinterRecord box = fromFormValues("", "Box", false, {100, 120, 130}, true, 0, "G28", "M84", false);
    const PrinterRecord tall = fromFormValues("", "Tall", true, {200, 210, 400}, false, 1, "", "", true);
    std::string good;
    ASSERT_TRUE(writePrinterList({{"Box-", &box}, {"Tall-", &tall}}, good));
    const std::string bedY = "\"bedY\":210.0";
    ASSERT_NE(good.find(bedY), std::string::npos) << good;
    struct Case {
        std::string text;
        bool readable;  // false: set aside whole
    } cases[] = {
        {good, true},
        {good.substr(0, good.find(bedY)) + "\"bedY\":1e999" + good.substr(good.find(bedY) + bedY.size()), true},
        {good.substr(0, good.find(bedY)) + "\"bedY\":-2.5E+400" + good.substr(good.find(bedY) + bedY.size()), true},
        {good.substr(0, good.find(bedY)) + "\"bedY\":NaN" + good.substr(good.find(bedY) + bedY.size()), true},
        {good.substr(0, good.find(bedY)) + "\"bedY\":-Infinity" + good.substr(good.find(bedY) + bedY.size()), true},
        {good.substr(0, good.size() / 2), false},
        {"[" + good + "]", false},
    };
    auto check = [&](const std::string& folder, const Case& c) {
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("printerStore.broken-", 0) == 0) aside.push_back(e.path());
        std::vector<std::pair<std::string, PrinterRecord>> saved;
        ASSERT_TRUE(parsePrinterList(readFileOrEmpty(folder + "/printerStore"), saved));
        if (!c.readable) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(readFileOrEmpty(aside[0]), c.text);
            EXPECT_TRUE(saved.empty());
            return;
        }
        EXPECT_TRUE(aside.empty());
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(saved[0].first, "Box-");
        EXPECT_EQ(saved[0].second.bedY, 120.f);
        EXPECT_EQ(saved[0].second.myStartGcode, "G28");
        EXPECT_EQ(saved[1].first, "Tall-");
        EXPECT_EQ(saved[1].second.bedX, 200.f);
        EXPECT_EQ(saved[1].second.bedZ, 400.f);
        EXPECT_EQ(saved[1].second.bedY, c.text == good ? 210.f : 0.f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            TempDir data;
            writeFileOrDie(data.file("printerStore"), c.text);
            {
                PrinterManager m(options(printing_test::freePort(), data.path()));
                EXPECT_EQ(m.getPrinter("Tall-").has_value(), c.readable);
                EXPECT_EQ(m.getPrinter("Box-").has_value(), c.readable);
            }
            check(data.path(), c);
        }
        TempXdg xdg;
        const std::string folder = localDataRoot();
        std::filesystem::create_directories(folder);
        writeFileOrDie(folder + "/printerStore", c.text);
        const ProcessResult run = runProcess(
            {KVQ_BINARY_DIR "/tools/kvqprint", "printers", "--port", std::to_string(printing_test::freePort()), "--polls", "0"});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("\"Tall-\"") != std::string::npos, c.readable) << run.out;
        check(folder, c);
    }
}

// A printer list that is there but cannot be read at all (a folder, a link that leads nowhere or
// round in a loop, a file this user may not read) is never saved over, whatever changes: it may
// hold every printer the user made. Through the manager and the developer command line.
TEST_F(ManagerTest, APrinterListThatCannotBeReadIsNeverSavedOver) {
    const PrinterRecord box = fromFormValues("", "Box", false, {100, 120, 130}, true, 0, "G28", "M84", false);
    std::string good;
    ASSERT_TRUE(writePrinterList({{"Box-", &box}}, good));
    struct Kind {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    std::vector<Kind> kinds = {
        {"folder",
         [&](const std::string& f) {
             std::filesystem::create_directory(f);
             writeFileOrDie(f + "/inside", good);
         }},
        {"link in a loop", [](const std::string& f) { std::filesystem::create_symlink("printerStore", f); }},
        {"link to a missing drive",
         [](const std::string& f) { std::filesystem::create_symlink("/nonexistent-drive/printerStore", f); }},
    };
    // File permissions do not stop root.
    if (::geteuid() != 0)
        kinds.push_back({"file not readable", [&](const std::string& f) {
                             writeFileOrDie(f, good);
                             std::filesystem::permissions(f, std::filesystem::perms::none);
                         }});
    // What stands at the path, as the test made it: its kind, where a link leads, what a folder holds.
    auto snapshot = [](const std::string& f) {
        const auto st = std::filesystem::symlink_status(f);
        std::string out = std::to_string(static_cast<int>(st.type()));
        if (st.type() == std::filesystem::file_type::symlink) out += std::filesystem::read_symlink(f).string();
        if (st.type() == std::filesystem::file_type::directory) out += readFileOrEmpty(f + "/inside");
        if (st.type() == std::filesystem::file_type::regular) out += std::to_string(std::filesystem::file_size(f));
        return out;
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        {
            TempDir data;
            const std::string store = data.file("printerStore");
            k.make(store);
            const std::string before = snapshot(store);
            {
                PrinterManager m(options(printing_test::freePort(), data.path()));
                ASSERT_FALSE(m.addPrinter(fromFormValues("", "New", false, {50, 50, 50}, true, 0, "", "", false)).empty());
                EXPECT_FALSE(m.savePrinters());
            }
            EXPECT_EQ(snapshot(store), before);
            for (const auto& e : std::filesystem::directory_iterator(data.path()))
                EXPECT_EQ(e.path().filename(), "printerStore") << "a file was left beside the list";
        }
        TempXdg xdg;
        const std::string folder = localDataRoot();
        std::filesystem::create_directories(folder);
        k.make(folder + "/printerStore");
        const std::string before = snapshot(folder + "/printerStore");
        const ProcessResult run = runProcess(
            {KVQ_BINARY_DIR "/tools/kvqprint", "printers", "--port", std::to_string(printing_test::freePort()), "--polls", "0"});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(snapshot(folder + "/printerStore"), before);
    }
}

// Custom printers whose name and serial code spell the key of a printer the service reports
// ("Kelm-" + its id, the placeholder's among them), in a list an earlier version saved under those
// keys: each loads as itself, the reported printers come beside them, and the saved list keeps
// every custom printer whole; a key without a clash keeps its text.
TEST_F(ManagerTest, AReportedPrinterNeverTakesACustomPrintersRecord) {
    struct Case {
        std::string name, serial, reportedId;
        float bedX;
    } cases[] = {
        {"Kelm", "?", "?", 200},
        {"Kelm", "A1", "A1", 210},
        {"Kelm-X", "Y", "X-Y", 220},
        {"Kelm", "Disconnected", "Disconnected", 230},
        {"Custom Kelm", "?", "", 240},  // plain key: the mark of a custom "Kelm-?"
        {"Box", "?", "", 250},
    };
    std::vector<PrinterRecord> records;
    for (const Case& c : cases)
        records.push_back(fromFormValues(c.serial, c.name, false, {c.bedX, 180, 150}, true, 0, "G28", "M84", false));
    std::vector<std::pair<std::string, const PrinterRecord*>> stored;
    for (const PrinterRecord& r : records) stored.emplace_back(r.myPrinterName + "-" + r.mySerialCode, &r);
    std::string list;
    ASSERT_TRUE(writePrinterList(stored, list));
    TempDir data;
    writeFileOrDie(data.file("printerStore"), list);
    std::string reply = R"({"response":{"status":"ok","data":{)";
    for (const Case& c : cases)
        if (!c.reportedId.empty()) reply += "\"" + c.reportedId + R"(":{"printerstatus":"ready"},)";
    reply.back() = '}';
    reply += "}}";
    // The custom printers as (name, serial code, bed width), and the link printers' keys.
    auto customs = [](PrinterManager& m) {
        std::set<std::tuple<std::string, std::string, float>> out;
        for (const std::string& key : m.printerNames()) {
            const std::optional<PrinterRecord> r = m.getPrinter(key);
            if (r && r->linkState == 2) {
                EXPECT_EQ(r->key(), key) << "a custom printer is not found under its own key";
                out.insert({r->myPrinterName, r->mySerialCode, r->bedX});
            }
        }
        return out;
    };
    std::set<std::tuple<std::string, std::string, float>> expected;
    for (const Case& c : cases) expected.insert({c.name, c.serial, c.bedX});
    {
        PrinterManager m(options(printing_test::freePort(), data.path()));
        EXPECT_EQ(customs(m), expected) << "as loaded";
        EXPECT_TRUE(m.getPrinter("Box-?").has_value());
        for (int i = 0; i < 2; ++i) m.applyStatusReply(reply);
        EXPECT_EQ(customs(m), expected) << "with the reported printers";
        for (const Case& c : cases) {
            if (c.reportedId.empty()) continue;
            const std::optional<PrinterRecord> link = m.getPrinter("Kelm-" + c.reportedId);
            ASSERT_TRUE(link.has_value()) << c.reportedId;
            EXPECT_EQ(link->linkState, 1) << c.reportedId;
            EXPECT_EQ(link->mySerialCode, c.reportedId);
            EXPECT_EQ(link->status, "ready") << c.reportedId;
        }
        EXPECT_EQ(m.printerNames().size(), 2 * std::size(cases) - 2);
    }
    std::vector<std::pair<std::string, PrinterRecord>> saved;
    ASSERT_TRUE(parsePrinterList(readFileOrEmpty(data.file("printerStore")), saved));
    std::set<std::tuple<std::string, std::string, float>> savedCustoms;
    for (const auto& [key, r] : saved) savedCustoms.insert({r.myPrinterName, r.mySerialCode, r.bedX});
    EXPECT_EQ(savedCustoms, expected) << readFileOrEmpty(data.file("printerStore"));
    // Read back by a later start, the same printers again.
    PrinterManager again(options(printing_test::freePort(), data.path()));
    EXPECT_EQ(customs(again), expected) << "read back";
}

TEST_F(ManagerTest, RemovePrinterRules) {
    Service svc({"A1", "B2"});
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    m->removePrinter("Kelm-Disconnected");  // the only printer stays, nothing is saved
    EXPECT_EQ(m->printerNames().size(), 1u);
    EXPECT_EQ(readFileOrEmpty(dir.file("data/printerStore")), "");

    m->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"ready"},"B2":{"printerstatus":"ready"}}}})");
    std::string box = m->addPrinter(fromFormValues("", "Box", false, {100, 100, 100}, false, 0, "", "", false));
    m->setSelectedPrinterName("Kelm-A1");
    m->removePrinter("Kelm-A1");
    EXPECT_EQ(m->selectedPrinterName(), "Kelm-B2");  // the last reported printer
    EXPECT_FALSE(m->getPrinter("Kelm-A1").has_value());
    // A command for a printer gone from the manager brings no empty record back.
    PrinterRecord gone;
    gone.myPrinterName = "Kelm";
    gone.mySerialCode = "A1";
    const size_t names = m->printerNames().size();
    m->pausePrint(gone);
    EXPECT_EQ(m->printerNames().size(), names);
    EXPECT_FALSE(m->hasPrinter(gone.key()));
    m->removePrinter("Kelm-B2");
    EXPECT_EQ(m->selectedPrinterName(), box);  // the smallest key left
    EXPECT_NE(readFileOrEmpty(dir.file("data/printerStore")).find("Box-?"), std::string::npos);

    uint64_t c = m->printersChangeCount;
    m->applyStatusReply(R"({"response":{"data":{"A1":{"printerstatus":"ready"}}}})");
    EXPECT_TRUE(m->hasPrinter("Kelm-A1"));
    EXPECT_EQ(m->lastLinkPrinterKey(), "Kelm-A1");
    EXPECT_GT(m->printersChangeCount.load(), c);
}

// Each reply below tells nothing of the printer's record; it only counts as one failed poll (see
// APollTellingNothingOfThePrinterLosesItsPrintAsAClosedConnectionDoes), and a good reply after
// it resets that count.
TEST_F(ManagerTest, RepliesOfWrongTypesChangeNothing) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    const char* good = R"({"response":{"data":{"A1":{"printerstatus":"ready","currentgcodeline":7,"extruder0temp":21.5}}}})";
    m->applyStatusReply(good);
    const PrinterRecord before = *m->getPrinter("Kelm-A1");
    const char* replies[] = {
        "", "[]", "\"x\"", "{\"response\":5}", "{\"response\":{\"data\":[1,2]}}",
        "{\"response\":{\"data\":{\"A1\":5}}}", "{\"response\":{\"data\":{\"A1\":[]}}}",
        "{\"response\":{\"data\":{\"A1\":null}}}", "{\"response\":{\"data\":\"A1\"}}", "{\"response\":{}}",
        "{\"response\":{\"data\":{\"A1\":{\"printerstatus\":\"ready\",\"currentgcodeline\":7,\"extruder0temp\":21.5,"
        "\"jobuuid\":\"\",\"lasterror\":\"\",\"PrintTime\":\"\",\"RunTime\":\"\"}}}}",
    };
    for (const char* text : replies) {
        SCOPED_TRACE(text);
        uint64_t c = m->printersChangeCount;
        m->applyStatusReply(text);
        auto r = m->getPrinter("Kelm-A1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, before.status);
        EXPECT_EQ(r->currentGcodeLine, before.currentGcodeLine);
        EXPECT_EQ(r->temperature, before.temperature);
        EXPECT_EQ(m->printersChangeCount.load(), c);
        m->applyStatusReply(good);
    }
    // Wrong-typed members of a printer read as empty texts and zero numbers.
    m->applyStatusReply(
        R"({"response":{"data":{"A1":{"printerstatus":"printing","currentgcodeline":"x","extruder0temp":"hot","jobuuid":true,"lasterror":{},"PrintTime":1.5,"RunTime":[]}}}})");
    auto r = m->getPrinter("Kelm-A1");
    EXPECT_EQ(r->status, "printing");
    EXPECT_EQ(r->currentGcodeLine, 0);
    EXPECT_EQ(r->temperature, 0.0f);
    EXPECT_EQ(r->lastError, "");
    EXPECT_EQ(r->linkState, 1);
    // Huge and fractional line numbers are not integers of 32 bits: they read as 0.
    for (const char* huge : {"1e300", "4294967296"}) {
        SCOPED_TRACE(huge);
        m->applyStatusReply(good);
        ASSERT_EQ(m->getPrinter("Kelm-A1")->currentGcodeLine, 7);
        m->applyStatusReply(std::string(R"({"response":{"data":{"A1":{"printerstatus":"printing","currentgcodeline":)") +
                            huge + "}}}}");
        EXPECT_EQ(m->getPrinter("Kelm-A1")->currentGcodeLine, 0);
    }
}

TEST_F(ManagerTest, RequestEveryThirdTick) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    auto m = make(svc);
    tick(*m);  // the constructor's request, taken
    int before = countRequests(svc, "kelmprops");
    for (int i = 0; i < 9; ++i) tick(*m);
    EXPECT_EQ(countRequests(svc, "kelmprops") - before, 3);
}

TEST_F(ManagerTest, HungServiceBlocksNeitherPollNorCommands) {
    Service svc;
    ASSERT_TRUE(svc.ok);
    svc.boot();
    auto m = make(svc, 30000);
    tick(*m);
    tick(*m);  // slot empty: the next tick sends
    svc.server->addFault(gqtr::Fault::Hang, 2);
    m->pollStatus();  // request goes out and hangs
    ASSERT_TRUE(waitUntil([&] { return svc.server->requests().size() >= 2; }));
    m->pollStatus();  // still running: returns without waiting
    m->pollStatus();
    EXPECT_FALSE(m->pollSlotReady());
    std::atomic<bool> sent{false};
    std::thread other([&] {
        m->sendGcode(*m->getPrinter("Kelm-A1"), "G28");
        sent = true;
    });
    other.join();
    EXPECT_TRUE(sent.load());
    EXPECT_FALSE(m->pollSlotReady());
    ASSERT_TRUE(waitUntil([&] { return svc.server->requests().size() >= 3; }));
    svc.server->releaseHung();
}

}  // namespace

namespace {

// Both ways the manager's SDL timer runs: alone, when its end stops SDL's timer thread, and
// beside the program's own hold on SDL's timer (main starts it), when nothing joins that thread
// and the last tick must be done with the manager before the manager goes.
TEST(ManagerTimer, TheSdlTimerDrivesThePollAndStopsCleanly) {
    for (const bool programHoldsTimer : {false, true}) {
        SCOPED_TRACE(programHoldsTimer ? "SDL's timer held by the program" : "the manager's own SDL timer");
        struct Held {
            bool on;
            ~Held() {
                if (on) SDL_QuitSubSystem(SDL_INIT_TIMER);
            }
        } held{programHoldsTimer && SDL_InitSubSystem(SDL_INIT_TIMER) == 0};
        ASSERT_EQ(held.on, programHoldsTimer) << SDL_GetError();
        TempDir dir;
        Service svc({"A1", "B2"});
        ASSERT_TRUE(svc.ok);
        svc.boot();
        PrinterManagerOptions o;
        o.port = svc.port();
        o.dataRoot = dir.file("data");
        o.resourceDir = dir.path();
        o.linkServicePath = dir.file("none");
        auto m = std::make_unique<PrinterManager>(o);
        EXPECT_TRUE(waitUntil([&] { return m->hasPrinter("Kelm-B2"); }));
        EXPECT_EQ(m->selectedPrinterName(), "Kelm-A1");
        m.reset();  // waits for a poll that may be running
        EXPECT_TRUE(std::filesystem::exists(dir.file("data/printerStore")));
    }
}

}  // namespace
