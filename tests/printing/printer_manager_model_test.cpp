// Model-based test of the printer manager's print endings: random sequences of status replies
// (printing, paused, finished, error, ready, a printer absent, the service restarting or silent,
// another job named), prints started and stopped, checked after every step against a model of
// what the printers last said. KVQ_MANAGER_MODEL_SEQUENCES and KVQ_MANAGER_MODEL_SEED set a
// longer run; CI runs the fixed sample.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "printing/printer_manager.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

const char* const kPrinterIds[] = {"A1", "B2"};

struct ModelJob {
    std::string uuid, printer;
    bool ended = false;
    JobEnd::Outcome outcome = JobEnd::Finished;
    int notices = 0;
};

struct ModelPrinter {
    int absent = 0;
    bool known = false;      // named by a reply at least once
    std::string status;      // what the record must show
    int runningJob = -1;     // index into jobs
    std::string lastJob;     // the job the printer last named
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return end && *end == 0 ? n : fallback;
}

class ManagerModel {
public:
    ManagerModel(PrinterManager& manager, uint64_t seed) : m_(manager), rng_(seed) {}

    // Runs one sequence; returns "" or the first broken invariant with the steps that led to it.
    std::string run(int steps) {
        for (int i = 0; i < steps; ++i) {
            step();
            std::string broken = check();
            if (!broken.empty()) return broken + "\nafter:\n" + trace_.str();
        }
        return std::string();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    std::string newUuid() {
        std::ostringstream s;
        s << "5a5a5a5a-" << 1000 + serial_ << "-4000-8000-" << 100000000000 + serial_;
        ++serial_;
        return s.str();
    }

    void step() {
        const int action = pick(10);
        if (action < 2) start();
        else if (action == 2) stop();
        else if (action == 3) failedPoll();
        else if (action == 4) restartedService();
        else reply();
    }

    void start() {
        const std::string id = kPrinterIds[pick(2)];
        ModelPrinter& p = printers_[id];
        auto record = m_.getPrinter("Kelm-" + id);
        // The print button shows only on a printer that is there and not busy with a print.
        if (!record || p.runningJob >= 0 || p.status == "disconnected") return;
        auto job = std::make_shared<PrintJob>();
        job->uuid = newUuid();
        job->state = kJobSliced;
        {
            std::lock_guard<std::mutex> lock(m_.jobsMutex);
            m_.jobs.push_back(job);
        }
        m_.startJob(*record, job);
        p.runningJob = static_cast<int>(jobs_.size());
        p.status = "printing";
        jobs_.push_back(ModelJob{job->uuid, "Kelm-" + id});
        trace_ << "  start " << job->uuid << " on " << id << "\n";
    }

    void stop() {
        const std::string id = kPrinterIds[pick(2)];
        ModelPrinter& p = printers_[id];
        auto record = m_.getPrinter("Kelm-" + id);
        if (!record || p.runningJob < 0) return;
        m_.stopPrint(*record);
        p.status = "stopping";
        trace_ << "  stop " << id << "\n";
    }

    void failedPoll() {
        m_.applyFailedPoll();
        trace_ << "  no reply\n";
        for (const char* id : kPrinterIds) absent(id);
    }

    // A restarted service knows no job: its printers boot and name none.
    void restartedService() {
        static const char* const words[] = {"disconnected", "connecting", "ready"};
        std::map<std::string, std::pair<std::string, std::string>> said;
        for (const char* id : kPrinterIds) said[id] = {words[pick(3)], kNoJobUuid};
        send(said, "");
    }

    void reply() {
        static const char* const words[] = {"printing", "printing", "paused", "finished", "error", "ready",
                                            "connecting"};
        std::map<std::string, std::pair<std::string, std::string>> said;
        for (const char* id : kPrinterIds) {
            if (pick(4) == 0) continue;  // absent from this reply
            const ModelPrinter& p = printers_[id];
            std::string job;
            const int which = pick(10);
            if (which < 6 && p.runningJob >= 0) job = jobs_[static_cast<size_t>(p.runningJob)].uuid;
            else if (which < 7) job = p.lastJob.empty() ? kNoJobUuid : p.lastJob;
            else if (which < 8) job = kNoJobUuid;
            else if (which < 9) job = newUuid();  // a job started elsewhere
            else job = "";                        // a reply without the member
            said[id] = {words[pick(7)], job};
        }
        send(said, pick(3) == 0 ? "nozzle thermistor open" : "");
    }

    void send(const std::map<std::string, std::pair<std::string, std::string>>& said, const std::string& error) {
        std::string text = R"({"response":{"status":"ok","data":{)";
        bool first = true;
        for (const auto& [id, what] : said) {
            if (!first) text += ",";
            first = false;
            text += "\"" + id + "\":{\"printerstatus\":\"" + what.first + "\",\"extruder0temp\":47.0";
            if (!what.second.empty()) text += ",\"jobuuid\":\"" + what.second + "\"";
            if (what.first == "error") text += ",\"lasterror\":\"" + error + "\"";
            text += "}";
        }
        text += "}}}";
        trace_ << "  reply " << text << "\n";
        m_.applyStatusReply(text);
        for (const char* id : kPrinterIds) {
            auto it = said.find(id);
            if (it == said.end()) {
                absent(id);
                continue;
            }
            ModelPrinter& p = printers_[id];
            p.known = true;
            p.absent = 0;
            const std::string& s = it->second.first;
            const std::string& j = it->second.second;
            p.status = p.status == "stopping" && s == "printing" ? "stopping" : s;
            if (!j.empty()) p.lastJob = j;
            if (p.runningJob < 0) continue;
            const std::string& running = jobs_[static_cast<size_t>(p.runningJob)].uuid;
            if (!j.empty() && j != running) end(p, JobEnd::Failed);
            else if (s == "finished") end(p, JobEnd::Finished);
            else if (s == "error" || s == "disconnected" || s == "connecting") end(p, JobEnd::Failed);
            else if (s == "ready") end(p, JobEnd::Cancelled);
        }
    }

    void absent(const std::string& id) {
        ModelPrinter& p = printers_[id];
        if (!p.known) return;  // never reported: the manager has no record of it
        if (++p.absent < kAbsentPollsToDisconnect) return;
        p.status = "disconnected";
        if (p.runningJob >= 0) end(p, JobEnd::Failed);
    }

    void end(ModelPrinter& p, JobEnd::Outcome outcome) {
        ModelJob& j = jobs_[static_cast<size_t>(p.runningJob)];
        j.ended = true;
        j.outcome = outcome;
        p.runningJob = -1;
    }

    std::string check() {
        for (const JobEnd& e : m_.takeJobEnds()) {
            ModelJob* j = nullptr;
            for (auto& candidate : jobs_)
                if (candidate.uuid == e.jobUuid) j = &candidate;
            if (!j) return "an end was reported for a job never started: " + e.jobUuid;
            if (e.printerKey != j->printer) return "job " + j->uuid + " ended on another printer: " + e.printerKey;
            ++j->notices;
            if (j->ended && e.outcome != j->outcome)
                return "job " + j->uuid + " ended " + std::to_string(e.outcome) + ", the printer's word says " +
                       std::to_string(j->outcome);
        }
        std::vector<std::shared_ptr<PrintJob>> live;
        {
            std::lock_guard<std::mutex> lock(m_.jobsMutex);
            live = m_.jobs;
        }
        for (const ModelJob& j : jobs_) {
            int state = 0;
            for (const auto& job : live)
                if (job->uuid == j.uuid) state = job->state.load();
            if (j.ended && state == kJobPrinting)
                return "job " + j.uuid + " still printing after its printer's last word ended it";
            if (!j.ended && state != kJobPrinting)
                return "job " + j.uuid + " ended (state " + std::to_string(state) + ") while its printer prints it";
            if (j.ended && j.outcome == JobEnd::Failed && state != kJobError)
                return "failed job " + j.uuid + " is in state " + std::to_string(state);
            if (j.ended && j.outcome != JobEnd::Failed && state != kJobFinished)
                return "ended job " + j.uuid + " is in state " + std::to_string(state);
            if (j.notices != (j.ended ? 1 : 0))
                return "job " + j.uuid + " raised " + std::to_string(j.notices) + " ends";
        }
        for (const char* id : kPrinterIds) {
            const ModelPrinter& p = printers_[id];
            if (!p.known) continue;
            auto record = m_.getPrinter(std::string("Kelm-") + id);
            if (!record) return std::string("printer ") + id + " is gone";
            if (record->status != p.status)
                return std::string("printer ") + id + " shows \"" + record->status + "\", expected \"" + p.status +
                       "\" (absent for " + std::to_string(p.absent) + " polls)";
        }
        return std::string();
    }

    PrinterManager& m_;
    std::mt19937_64 rng_;
    std::map<std::string, ModelPrinter> printers_;
    std::vector<ModelJob> jobs_;
    std::ostringstream trace_;
    int serial_ = 0;
};

TEST(PrinterManagerModel, EveryStartedPrintEndsOnceByItsPrintersLastWord) {
    const uint64_t sequences = envNumber("KVQ_MANAGER_MODEL_SEQUENCES", 1000);
    const uint64_t seed = envNumber("KVQ_MANAGER_MODEL_SEED", 20261214);
    FakeClock clock;
    TempDir dir;
    // Each manager writes its printer list (synced) as it goes: in memory where the system allows.
    std::string data = dir.file("data");
    char shm[] = "/dev/shm/kvq-manager-model-XXXXXX";
    const bool inMemory = ::mkdtemp(shm) != nullptr;
    if (inMemory) data = shm;
    PrinterManagerOptions o;
    o.port = printing_test::freePort();
    o.connectTimeoutMs = 200;
    o.dataRoot = data;
    o.resourceDir = dir.path();
    o.linkServicePath = dir.file("no-service");
    o.startPollTimer = false;
    o.removeOldJobFiles = false;
    uint64_t steps = 0, run = 0, broken = 0;
    for (uint64_t n = 0; n < sequences; ++n) {
        ++run;
        PrinterManager manager(o);
        ManagerModel model(manager, seed + n);
        const int length = 10 + static_cast<int>((seed + n) % 40);
        const std::string first = model.run(length);
        steps += static_cast<uint64_t>(length);
        EXPECT_EQ(first, "") << "seed " << seed + n;
        if (!first.empty()) {
            ++broken;
            break;
        }
    }
    if (inMemory) std::filesystem::remove_all(data);
    std::printf("%llu sequences, %llu steps from seed %llu: %llu broken\n", static_cast<unsigned long long>(run),
                static_cast<unsigned long long>(steps), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(broken));
}

}  // namespace
