#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fake_clock.h"
#include "log_capture.h"
#include "printing/printer_manager.h"
#include "printing/service_process.h"
#include "printing_test_util.h"
#include "run_process.h"
#include "temp_xdg.h"

extern char** environ;

using namespace printing;
using printing_test::waitUntil;

namespace {

// The real process stand-ins, counting starts.
class CountingProcesses : public ServiceProcesses {
public:
    int spawnDetached(const std::string& path, pid_t& pid) override {
        ++spawns;
        int e = ServiceProcesses::spawnDetached(path, pid);
        if (e == 0) started.push_back(pid);
        return e;
    }
    std::atomic<int> spawns{0};
    std::vector<pid_t> started;
};

bool hasZombieChildren() {
    auto r = runProcess({"ps", "-o", "stat=", "--ppid", std::to_string(getpid())});
    return r.out.find('Z') != std::string::npos;
}

// The service the keeper starts: under the test's control of its time, or on its own clock.
class KeeperBase : public ::testing::Test {
protected:
    explicit KeeperBase(std::string serviceArgs = "--control") : serviceArgs_(std::move(serviceArgs)) {}
    void SetUp() override {
        port = printing_test::freePort();
        std::string args = "--port " + std::to_string(port) + " " + serviceArgs_;
        ::setenv("GQTR_ARGS", args.c_str(), 1);
        std::filesystem::create_directories(dir.file("prog/GQTR"));
        std::filesystem::copy_file(KVQ_GQTR_BINARY, dir.file("prog/GQTR/GQTR"));
    }
    void TearDown() override {
        for (pid_t p : extra) killAndReap(p);
        for (pid_t p : procs.started) killAndReap(p);
        ::unsetenv("GQTR_ARGS");
    }
    static void killAndReap(pid_t p) {
        if (p <= 0) return;
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
    }
    std::unique_ptr<PrinterManager> make(const std::string& resourceDir) {
        PrinterManagerOptions o;
        o.port = port;
        o.replyTimeoutMs = 3000;
        o.dataRoot = dir.file("data");
        o.resourceDir = resourceDir;
        o.startPollTimer = false;
        o.processes = &procs;
        return std::make_unique<PrinterManager>(o);
    }
    QTRLinkesponce send(const std::string& command, const std::string& data = "", const std::string& kelmid = "",
                        const std::string& jobuuid = "") {
        return QTRLink(port, 2000, 3000).exchange(QTRLinkCommand{command, jobuuid, data, kelmid});
    }
    bool serviceAnswers() {
        return waitUntil([&] { return send("kelmprops").error.empty(); });
    }
    // Starts a copy of the service with explicit arguments (not through the keeper).
    pid_t startDirect(const std::string& path, uint16_t p) {
        std::string ps = std::to_string(p);
        const char* argv[] = {path.c_str(), "--port", ps.c_str(), "--control", nullptr};
        ::unsetenv("GQTR_ARGS");
        pid_t pid = 0;
        posix_spawn(&pid, path.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ);
        std::string args = "--port " + std::to_string(port) + " --control";
        ::setenv("GQTR_ARGS", args.c_str(), 1);
        extra.push_back(pid);
        return pid;
    }
    static void pollTick(PrinterManager& m) {
        ASSERT_TRUE(waitUntil([&] { return !m.linkQueue.holds(0) || m.pollSlotReady(); }));
        m.pollStatus();
    }
    // Any four ticks in a row send a request and apply its reply; six leave room.
    static void pollFresh(PrinterManager& m) {
        for (int i = 0; i < 6; ++i) pollTick(m);
    }

    TempDir dir;
    CountingProcesses procs;
    uint16_t port = 0;
    std::vector<pid_t> extra;
    std::string serviceArgs_;
};

class KeeperTest : public KeeperBase {
protected:
    FakeClock clock;
};

TEST_F(KeeperTest, StartsOnceAndChecksOncePerSecond) {
    auto m = make(dir.file("prog"));
    EXPECT_EQ(m->linkServicePath, dir.file("prog/GQTR/GQTR"));
    for (int i = 0; i < 50; ++i) m->tick();
    EXPECT_EQ(procs.spawns.load(), 1);
    ASSERT_TRUE(serviceAnswers());
    for (int s = 0; s < 5; ++s) {
        clock.advance(1000);
        for (int i = 0; i < 10; ++i) m->tick();
    }
    EXPECT_EQ(procs.spawns.load(), 1);
    EXPECT_TRUE(m->isLinkServiceRunning());
    EXPECT_GT(m->linkServiceProcess.load(), 0);
}

TEST_F(KeeperTest, AdoptsOnlyAnInstanceOfTheSameFile) {
    std::filesystem::create_directories(dir.file("other/GQTR"));
    std::filesystem::copy_file(KVQ_GQTR_BINARY, dir.file("other/GQTR/GQTR"));
    pid_t foreign = startDirect(dir.file("other/GQTR/GQTR"), printing_test::freePort());
    ASSERT_TRUE(waitUntil([&] { return !processExecutable(foreign).empty(); }));
    auto m = make(dir.file("prog"));
    m->tick();
    EXPECT_EQ(procs.spawns.load(), 1);  // the other path's instance is not ours

    auto m2 = make(dir.file("other"));
    m2->tick();
    EXPECT_EQ(procs.spawns.load(), 1);  // same file: adopted, nothing started
    EXPECT_EQ(m2->linkServiceProcess.load(), foreign);
}

TEST_F(KeeperTest, WithAPortOfItsOwnAnotherRunningCopyIsNotTakenForTheService) {
    // A copy of the same file serving another port (another program's run).
    pid_t foreign = startDirect(dir.file("prog/GQTR/GQTR"), printing_test::freePort());
    ASSERT_TRUE(waitUntil([&] { return !processExecutable(foreign).empty(); }));
    PrinterManagerOptions o;
    o.port = port;
    o.dataRoot = dir.file("data");
    o.resourceDir = dir.file("prog");
    o.startPollTimer = false;
    o.processes = &procs;
    o.adoptRunningService = false;
    PrinterManager m(o);
    m.tick();
    ASSERT_EQ(procs.spawns.load(), 1);  // its own, for its port
    EXPECT_NE(m.linkServiceProcess.load(), foreign);
    EXPECT_TRUE(serviceAnswers());
    // Its own stays the one it keeps: nothing more is started while it runs.
    clock.advance(1000);
    m.tick();
    EXPECT_EQ(procs.spawns.load(), 1);
}

TEST_F(KeeperTest, MissingServiceStartsNothingFromTheCurrentDirectory) {
    LogCapture log;
    std::filesystem::create_directories(dir.file("cwd/GQTR"));
    const std::string marker = dir.file("ran");
    writeFileOrDie(dir.file("cwd/GQTR/GQTR"), "#!/bin/sh\ntouch '" + marker + "'\n");
    ::chmod(dir.file("cwd/GQTR/GQTR").c_str(), 0755);
    std::filesystem::create_directories(dir.file("empty"));
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.file("cwd"));
    auto m = make(dir.file("empty"));
    for (int s = 0; s < 3; ++s) {
        m->tick();
        clock.advance(1000);
    }
    std::filesystem::current_path(cwd);
    EXPECT_EQ(procs.spawns.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(m->launchLinkService(), ENOENT);
    EXPECT_TRUE(log.contains("Printer link service not found"));
}

TEST_F(KeeperTest, KilledMidPrintIsRestartedAndPrintsAgain) {
    LogCapture log;
    auto m = make(dir.file("prog"));
    m->tick();
    ASSERT_TRUE(serviceAnswers());
    const std::string folder = dir.file("jobs");
    std::filesystem::create_directories(folder);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(send("sim.advance", "3").error, "");  // boot to "ready"
        char uuid[64];
        std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-000000000000", round + 1);
        writeFileOrDie(folder + "/" + uuid + ".stl.gcode", "M104 S200\nG1 X10 F600\nG1 X20 F600\nG1 X30 F600\n");
        auto job = std::make_shared<PrintJob>();
        job->uuid = uuid;
        job->folder = folder;
        job->state = kJobSliced;
        {
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            m->jobs.push_back(job);
        }
        ASSERT_EQ(m->linkQueue.take(m->startJob(defaultKelmPrinter("Kelm", "A1"), job)).error, "");
        ASSERT_EQ(send("sim.advance", "1.5").error, "");
        pollFresh(*m);
        auto r = m->getPrinter("Kelm-A1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "printing");
        EXPECT_EQ(r->jobUuid, uuid);
        EXPECT_GT(r->currentGcodeLine, 0);
        EXPECT_GT(r->temperature, 20.0f);

        pid_t pid = m->linkServiceProcess;
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return !send("kelmprops").error.empty(); }));
        // Outage: commands fail at once, the poll keeps cycling.
        int id = m->pausePrint(*r);
        EXPECT_NE(m->linkQueue.take(id).error, "");
        for (int i = 0; i < 6; ++i) pollTick(*m);
        EXPECT_EQ(job->state.load(), kJobPrinting);  // unknown while the service is away

        clock.advance(1000);
        m->tick();  // reaps the old one, starts a new one
        ASSERT_TRUE(serviceAnswers());
        pollFresh(*m);
        // Its printer boots: no word of the print yet. Ready without it, it was lost.
        EXPECT_EQ(job->state.load(), kJobPrinting);
        ASSERT_EQ(send("sim.advance", "3").error, "");
        pollFresh(*m);
        EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "ready");
        EXPECT_EQ(job->state.load(), kJobError);  // the restarted service lost it
    }
    EXPECT_FALSE(hasZombieChildren());
    const std::string last = folder + "/ffffffff-0000-4000-8000-000000000000.stl.gcode";
    writeFileOrDie(last, "G1 X10 F600\n");
    EXPECT_EQ(send("kelmstart", folder, "A1", "ffffffff-0000-4000-8000-000000000000").error, "");
    pollFresh(*m);
    EXPECT_EQ(m->getPrinter("Kelm-A1")->status, "printing");
}

// Real time throughout: the service runs its printers on its own clock (four times as fast), the
// poll runs on its timer and the keeper restarts the service the test kills mid-print.
class KeeperRealTimeTest : public KeeperBase {
protected:
    KeeperRealTimeTest() : KeeperBase("--speed 4") {}
    // Ticks as the main loop does until cond holds (bounded).
    static bool tickUntil(PrinterManager& m, const std::function<bool()>& cond, int boundMs = 30000) {
        return waitUntil([&] {
            m.tick();
            return cond();
        }, boundMs);
    }
};

TEST_F(KeeperRealTimeTest, AJobTheRestartedServiceLostEndsAsFailed) {
    PrinterManagerOptions o;
    o.port = port;
    o.replyTimeoutMs = 3000;
    o.dataRoot = dir.file("data");
    o.resourceDir = dir.file("prog");
    o.processes = &procs;
    PrinterManager m(o);
    auto status = [&] {
        auto r = m.getPrinter("Kelm-A1");
        return r ? r->status : std::string();
    };
    ASSERT_TRUE(tickUntil(m, [&] { return status() == "ready"; })) << status();

    // A long print (minutes of service time) started through the manager.
    const std::string folder = dir.file("jobs");
    std::filesystem::create_directories(folder);
    auto job = std::make_shared<PrintJob>();
    job->uuid = "12-34-456-78-9";
    job->folder = folder;
    job->state = kJobSliced;
    writeFileOrDie(folder + "/" + job->uuid + ".stl.gcode", "G1 X200 F60\nG1 X0 F60\nG1 X200 F60\n");
    {
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        m.jobs.push_back(job);
    }
    m.startJob(*m.getPrinter("Kelm-A1"), job);
    ASSERT_TRUE(tickUntil(m, [&] { return status() == "printing" && m.getPrinter("Kelm-A1")->jobUuid == job->uuid; }))
        << status() << " " << m.getPrinter("Kelm-A1")->jobUuid << " " << job->state.load();
    EXPECT_EQ(job->state.load(), kJobPrinting);

    const pid_t killed = m.linkServiceProcess;
    ASSERT_GT(killed, 0);
    ::kill(killed, SIGKILL);
    // The keeper starts it again; the printer boots without the job, which ends as failed.
    EXPECT_TRUE(tickUntil(m, [&] { return job->state.load() != kJobPrinting; }));
    EXPECT_EQ(procs.spawns.load(), 2);
    EXPECT_NE(m.linkServiceProcess.load(), killed);
    EXPECT_EQ(job->state.load(), kJobError);
    EXPECT_EQ(job->errorText, "printJobLost");
    EXPECT_EQ(job->stateName(), "mPrintFailed");
    // No phantom print survives a view switch, and the printer takes the next print.
    m.clearJobs();
    EXPECT_TRUE(m.jobUuids().empty());
    ASSERT_TRUE(tickUntil(m, [&] { return status() == "ready"; })) << status();
    auto next = std::make_shared<PrintJob>(*job);
    next->uuid = "98-76-454-32-1";
    next->state = kJobSliced;
    std::filesystem::copy_file(folder + "/" + job->uuid + ".stl.gcode", folder + "/" + next->uuid + ".stl.gcode");
    {
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        m.jobs.push_back(next);
    }
    m.startJob(*m.getPrinter("Kelm-A1"), next);
    EXPECT_TRUE(tickUntil(m, [&] { return m.getPrinter("Kelm-A1")->jobUuid == next->uuid; }));
    EXPECT_EQ(next->state.load(), kJobPrinting);
}

}  // namespace
