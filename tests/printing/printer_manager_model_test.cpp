// Model-based test of the printer manager's print jobs. A model of its own (plain rules, not the
// manager's table) says what every started print must show after each event: status replies
// (every status word with the job named, unnamed, none or another), the answers to Start, Stop,
// Pause and Resume (accepted, refused, none, never sent: connection refused or timed out), Stop, Pause and Resume sent, the service silent or restarting, a printer absent for a
// while, removed or given a new print. One test walks every pair of print state and event; the
// seeded one runs random sequences (KVQ_MANAGER_MODEL_SEQUENCES and KVQ_MANAGER_MODEL_SEED set a
// longer run; CI runs the fixed sample). Every notice goes to the printer widgets and their toasts
// as the printer list raises them, and each step checks the toasts shown: one per printer that
// has had news, saying the latest news in its own words, whatever the printer said since.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

using namespace printing;

namespace {

const char* const kPrinterIds[] = {"A1", "B2"};
const char* const kOtherJob = "77777777-7777-4777-8777-777777777777";
// How the link service answers a command: taken, refused, sent but unanswered, or never sent
// because no connection could be made (refused, or timed out).
const char* const kAnswers[] = {"accepted", "refused", "unanswered", "not sent: connection refused",
                                "not sent: connection timed out"};
constexpr int kAnswerKinds = 5;

// Where a started print stands, as the model sees it.
// Starting: the Start is out. Accepted: answered, the printer has not yet named the print as printing.
enum class Phase { Starting, Accepted, Printing, Stopping, Lost, Finished, Failed, Cancelled };
const char* phaseName(Phase p) {
    static const char* const names[] = {"starting", "accepted", "printing", "stopping", "lost", "finished", "failed", "cancelled"};
    return names[static_cast<int>(p)];
}
bool live(Phase p) {
    return p == Phase::Starting || p == Phase::Accepted || p == Phase::Printing || p == Phase::Stopping;
}

struct ModelJob {
    std::string uuid, printer;
    Phase phase = Phase::Starting;
    int notBegun = 0;  // replies since the Start was answered without the print begun
    std::vector<JobEnd::Outcome> expected;  // the notices it must have raised, in order
    std::vector<JobEnd::Outcome> seen;
    std::vector<std::string> reasons;  // the reasons of its NotCarriedOut notices, in order
    std::vector<std::string> seenReasons;
    bool closed = false;  // its tile was closed (it is out of the job list until it runs again)
};

struct ModelPrinter {
    int absent = 0;
    int silent = 0;         // polls in a row without a settled word (absent or booting)
    bool known = false;     // named by a reply at least once
    std::string status;     // what the record must show
    std::string lastWord;   // the printer's own last status word
    std::string held;       // "stopping", "pausing" or "resuming" while that command is out ("" otherwise)
    std::string stopBefore; // the word a Stop is held on: "paused" when sent to a paused printer, else "printing"
    int heldReplies = 0;    // replies in a row still saying the word before it
    int job = -1;           // the printer's last started print (index into jobs), live or not
};

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    return end && *end == 0 ? n : fallback;
}

// Where the toasts go: the main screen's left part, with the print toast's parts.
class ToastScreen : public ovu::WindowHost {
public:
    ToastScreen() {
        auto t = std::make_shared<KVQPrintNotification>();
        for (const char* part : {"header", "body"}) {
            auto c = std::make_shared<ovu::Container>();
            c->name = part;
            t->addChild(c);
        }
        auto label = [](ovu::Widget& in, const char* name) {
            auto l = std::make_shared<ovu::TextLabel>();
            l->name = name;
            dynamic_cast<ovu::Container&>(in).addChild(l);
        };
        label(*t->children()[0], "title");
        label(*t->children()[0], "temperature");
        label(*t->children()[1], "firstMessage");
        label(*t->children()[1], "secondMessage");
        printToast = t;
    }
    std::shared_ptr<ovu::Widget> templateNamed(const std::string& name) override {
        return name == "printNotification" ? printToast : nullptr;
    }
    ovu::Container* leftMainScreen() override { return left.get(); }
    std::shared_ptr<ovu::Screen> ownerScreen() override { return nullptr; }
    std::shared_ptr<ovu::Widget> sharedWidget(const ovu::Widget*) override { return nullptr; }
    std::shared_ptr<ovu::Container> left = std::make_shared<ovu::Container>();
    std::shared_ptr<ovu::Widget> printToast;
};

class ManagerModel {
public:
    explicit ManagerModel(PrinterManager& manager) : m_(manager), toasts_(&screen_) {}

    // ---- the events, applied to the manager and the model alike ----

    // A print started on printer id (the Print button: the printer is there and has no live print).
    bool start(const std::string& id) {
        ModelPrinter& p = printers_[id];
        auto record = m_.getPrinter("Kelm-" + id);
        if (!record) return false;
        auto job = std::make_shared<PrintJob>();
        job->uuid = newUuid();
        job->state = kJobSliced;
        {
            std::lock_guard<std::mutex> lock(m_.jobsMutex);
            m_.jobs.push_back(job);
        }
        m_.startJob(*record, job);
        trace_ << "  start " << job->uuid << " on " << id << "\n";
        // A print that was lost on this printer will not come back now: it failed (told already).
        if (p.job >= 0 && jobs_[static_cast<size_t>(p.job)].phase == Phase::Lost)
            jobs_[static_cast<size_t>(p.job)].phase = Phase::Failed;
        p.job = static_cast<int>(jobs_.size());
        p.status = "printing";
        p.held.clear();  // the Start's own status replaces the command's
        jobs_.push_back(ModelJob{job->uuid, "Kelm-" + id});
        return true;
    }

    void stop(const std::string& id) {
        ModelPrinter& p = printers_[id];
        auto record = m_.getPrinter("Kelm-" + id);
        if (!record) return;
        m_.stopPrint(*record);
        trace_ << "  stop " << id << "\n";
        p.status = p.held = "stopping";
        p.stopBefore = p.lastWord == "paused" ? "paused" : "printing";
        p.heldReplies = 0;
        if (ModelJob* j = current(p);
            j && (j->phase == Phase::Starting || j->phase == Phase::Accepted || j->phase == Phase::Printing))
            j->phase = Phase::Stopping;
    }

    // Pause (or Resume): shown as asked until the printer's word says it was done.
    void pause(const std::string& id, bool pausing) {
        ModelPrinter& p = printers_[id];
        auto record = m_.getPrinter("Kelm-" + id);
        if (!record) return;
        if (pausing) m_.pausePrint(*record);
        else m_.resumePrint(*record);
        trace_ << "  " << (pausing ? "pause " : "resume ") << id << "\n";
        p.status = p.held = pausing ? "pausing" : "resuming";
        p.heldReplies = 0;
    }

    // The service's answer to a Pause or Resume (a kind of kAnswers).
    void pauseAnswer(const std::string& id, bool pausing, int kind) {
        ModelPrinter& p = printers_[id];
        answer(pausing ? "kelmpause" : "kelmunpause", id, "", kind);
        if (kind == 0) return;
        const char* shown = pausing ? "pausing" : "resuming";
        if (p.held == shown) {
            p.held.clear();
            p.status = p.lastWord.empty() ? "disconnected" : p.lastWord;
        }
        // Told on a print that goes on; a print being stopped waits for the Stop's news.
        if (ModelJob* j = current(p); j && (j->phase == Phase::Starting || j->phase == Phase::Accepted || j->phase == Phase::Printing)) {
            j->expected.push_back(JobEnd::NotCarriedOut);
            j->reasons.push_back(pausing ? "pausePrintFailed" : "resumePrintFailed");
        }
    }

    // The service's answer to the last Start (a kind of kAnswers) on printer id.
    void startAnswer(const std::string& id, int kind) {
        ModelPrinter& p = printers_[id];
        ModelJob* j = current(p);
        if (!j) return;
        answer("kelmstart", id, j->uuid, kind);
        // Never sent: the print was not started; it ends at once, and the printer shows its own
        // word again (unless a Stop sent since holds it).
        if (kind >= 3) {
            if (p.held.empty() && p.status == "printing") p.status = p.lastWord.empty() ? "disconnected" : p.lastWord;
            if (live(j->phase) || j->phase == Phase::Lost) {
                j->phase = Phase::Failed;
                j->expected.push_back(JobEnd::Failed);
            }
            return;
        }
        // Taken or unanswered, the print has not begun until the printer says so.
        if (kind != 1 && j->phase == Phase::Starting) j->phase = Phase::Accepted;
        // A refused Start fails the print, told again when it was already guessed lost: the
        // printer's refusal is the better reason.
        if (kind == 1 && (live(j->phase) || j->phase == Phase::Lost)) {
            j->phase = Phase::Failed;
            j->expected.push_back(JobEnd::Failed);
        }
    }

    void stopAnswer(const std::string& id, int kind) {
        ModelPrinter& p = printers_[id];
        answer("kelmstop", id, "", kind);
        if (kind == 0) return;
        // Refused or unanswered: the printer shows its own word again, and a print that was
        // being stopped prints on, told.
        if (p.held == "stopping") {
            p.held.clear();
            p.status = p.lastWord.empty() ? "disconnected" : p.lastWord;
        }
        if (ModelJob* j = current(p); j && j->phase == Phase::Stopping) {
            j->phase = Phase::Printing;
            j->expected.push_back(JobEnd::NotCarriedOut);
            j->reasons.push_back("stopPrintingFailed");
        }
    }

    // The user closes the tile of printer id's last print by its close icon: a running print has
    // none, and the manager keeps it whatever it is asked.
    void closeTile(const std::string& id) {
        ModelJob* j = current(printers_[id]);
        if (!j || j->closed) return;
        const bool removed = m_.removeJob(j->uuid);
        trace_ << "  close the tile of " << j->uuid << "\n";
        if (live(j->phase)) {
            if (removed && broken_.empty()) broken_ = "the running print " + j->uuid + " was removed";
            return;
        }
        j->closed = true;
    }

    // The print view opened again: every bed is made anew, running prints kept.
    void reopenPrintView() {
        m_.clearJobs();
        trace_ << "  print view opened again\n";
        for (ModelJob& j : jobs_)
            if (!live(j.phase)) j.closed = true;
    }

    void failedPoll() {
        m_.applyFailedPoll();
        trace_ << "  no reply\n";
        for (const char* id : kPrinterIds) absent(id);
    }

    void removePrinter(const std::string& id) {
        // The manager keeps its last printer; both model printers exist once named.
        if (!m_.getPrinter("Kelm-" + id) || m_.printerNames().size() < 2) return;
        m_.removePrinter("Kelm-" + id);
        trace_ << "  remove " << id << "\n";
        ModelPrinter& p = printers_[id];
        // Its print is lost, not ended: the service may name the printer again with it.
        if (ModelJob* j = current(p); j && live(j->phase)) {
            j->expected.push_back(JobEnd::Failed);
            j->phase = Phase::Lost;
        }
        const int job = p.job;
        p = ModelPrinter{};
        p.job = job;
    }

    // One status reply: per printer its word and the job it names ("" leaves the member out);
    // a printer left out is absent from this reply.
    void reply(const std::map<std::string, std::pair<std::string, std::string>>& said, const std::string& error) {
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
            // Any word but a booting one is an answer, one the manager does not know too.
            const bool settled = s != "connecting" && s != "connected" && s != "disconnected";
            p.lastWord = s;
            // A command is held while the printer says what it said before it ("printing", or
            // "paused" for a Resume); one it took but does not carry out lapses after its time limit.
            const std::string overdue = held(p, s);
            p.status = p.held.empty() ? s : p.held;
            ModelJob* j = current(p);
            if (j) said1(*j, s, it->second.second);
            if (settled) p.silent = 0;
            else silence(p);
            if (overdue == "stopping" && j && j->phase == Phase::Stopping) {
                j->phase = Phase::Printing;
                j->expected.push_back(JobEnd::NotCarriedOut);
                j->reasons.push_back("stopNotCarriedOut");
            }
            if (overdue != "" && overdue != "stopping" && j &&
                (j->phase == Phase::Starting || j->phase == Phase::Accepted || j->phase == Phase::Printing)) {
                j->expected.push_back(JobEnd::NotCarriedOut);
                j->reasons.push_back(overdue == "pausing" ? "pauseNotCarriedOut" : "resumeNotCarriedOut");
            }
        }
    }

    // ---- checks ----

    // "" or the first broken rule.
    std::string check() {
        if (!broken_.empty()) return broken_;
        for (const JobEnd& e : m_.takeJobEnds()) {
            ModelJob* j = nullptr;
            for (auto& candidate : jobs_)
                if (candidate.uuid == e.jobUuid) j = &candidate;
            if (!j) return "a notice for a job never started: " + e.jobUuid;
            if (e.printerKey != j->printer) return "job " + j->uuid + " told of on another printer: " + e.printerKey;
            j->seen.push_back(e.outcome);
            if (e.outcome == JobEnd::NotCarriedOut) j->seenReasons.push_back(e.reason);
            // The printer list raises it on the printer's widget.
            widgetOf(e.printerKey).showJobEnd(e, &toasts_);
            news_[e.printerKey] = newsText(e);
            if (news_[e.printerKey].empty()) return "a " + outcomes({e.outcome}) + " notice without its reason";
        }
        // Each update shows every widget's status again.
        for (auto& [key, w] : widgets_) w->showStatus(nullptr, &toasts_);
        if (std::string broken = checkToasts(); !broken.empty()) return broken;
        std::vector<std::shared_ptr<PrintJob>> kept;
        {
            std::lock_guard<std::mutex> lock(m_.jobsMutex);
            kept = m_.jobs;
        }
        for (const ModelJob& j : jobs_) {
            int state = 0;
            bool listed = false;
            for (const auto& job : kept)
                if (job->uuid == j.uuid) state = job->state.load(), listed = true;
            // A closed tile's print is out of the list; its notices are still checked below.
            if (j.closed && listed) return "job " + j.uuid + " is listed again though its tile was closed";
            // A stopped print is neither finished nor failed, in its state and in the text its tile shows.
            const int want = live(j.phase)                                        ? kJobPrinting
                             : j.phase == Phase::Lost || j.phase == Phase::Failed ? kJobError
                             : j.phase == Phase::Cancelled                        ? kJobStopped
                                                                                  : kJobFinished;
            std::string shown;
            for (const auto& job : kept)
                if (job->uuid == j.uuid) shown = job->stateName();
            const char* wantShown = live(j.phase)                ? "mPrinting"
                                    : j.phase == Phase::Finished  ? "mFinished"
                                    : j.phase == Phase::Cancelled ? "stoppedPrintingTitle"
                                                                  : "mPrintFailed";
            if (!j.closed && (state != want || shown != wantShown))
                return "job " + j.uuid + " is in state " + std::to_string(state) + " shown as \"" + shown +
                       "\", the model says " + phaseName(j.phase);
            if (j.seen != j.expected) return "job " + j.uuid + " raised " + outcomes(j.seen) + ", expected " + outcomes(j.expected);
            if (j.seenReasons != j.reasons)
                return "job " + j.uuid + " told a command not carried out for " + joined(j.seenReasons) + ", expected " +
                       joined(j.reasons);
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

    std::string trace() const { return trace_.str(); }
    const ModelJob* job(const std::string& id) {
        return current(printers_[id]);
    }
    std::string newUuid() {
        std::ostringstream s;
        s << "5a5a5a5a-" << 1000 + serial_ << "-4000-8000-" << 100000000000 + serial_;
        ++serial_;
        return s.str();
    }

private:
    PrinterWidget& widgetOf(const std::string& key) {
        auto& w = widgets_[key];
        if (!w) {
            w = std::make_shared<PrinterWidget>();
            w->attach(&m_, key);
        }
        return *w;
    }
    // The words of a notice, by the model's own reading (no translations here: the keys).
    static std::string newsText(const JobEnd& e) {
        switch (e.outcome) {
            case JobEnd::Finished: return "finished";
            case JobEnd::Cancelled: return e.reason.empty() ? "stoppedPrinting" : e.reason;
            case JobEnd::Resumed: return "printing";
            default: return e.reason;
        }
    }
    // One toast up per printer with news, telling its latest news; none for a printer without.
    std::string checkToasts() {
        std::map<std::string, std::vector<std::string>> shown;
        for (const auto& c : screen_.left->children()) {
            auto* t = dynamic_cast<KVQPrintNotification*>(c.get());
            // The news is the message's first line (the printer's own words may follow).
            if (t && t->visibility != ovu::Collapsed)
                shown[t->name].push_back(t->firstMessage ? t->firstMessage->getText().substr(0, t->firstMessage->getText().find('\n')) : "");
        }
        for (const auto& [key, texts] : shown) {
            auto news = news_.find(key);
            if (news == news_.end()) return "a toast for " + key + " that had no news";
            if (texts.size() != 1) return std::to_string(texts.size()) + " toasts up for " + key;
            if (texts[0] != news->second)
                return "the toast of " + key + " says \"" + texts[0] + "\", its latest news was \"" + news->second + "\"";
        }
        for (const auto& [key, text] : news_)
            if (!shown.count(key)) return "the news \"" + text + "\" of " + key + " has no toast";
        return std::string();
    }

    static std::string joined(const std::vector<std::string>& v) {
        std::string s = "[";
        for (const auto& r : v) s += std::string(s.size() > 1 ? "," : "") + r;
        return s + "]";
    }
    static std::string outcomes(const std::vector<JobEnd::Outcome>& v) {
        static const char* const names[] = {"finished", "failed", "cancelled", "resumed", "not-carried-out"};
        std::string s = "[";
        for (auto o : v) s += std::string(s.size() > 1 ? "," : "") + names[o];
        return s + "]";
    }

    // The reply's word s for the command held on p: the command that lapsed now ("" for none).
    static std::string held(ModelPrinter& p, const std::string& s) {
        const std::string before = p.held == "resuming" ? "paused" : p.held == "stopping" ? p.stopBefore : "printing";
        if (p.held.empty() || s != before) {
            p.held.clear();
            p.heldReplies = 0;
            return std::string();
        }
        if (++p.heldReplies < kRepliesToCarryOut) return std::string();
        std::string lapsed;
        lapsed.swap(p.held);
        p.heldReplies = 0;
        return lapsed;
    }

    ModelJob* current(ModelPrinter& p) { return p.job >= 0 ? &jobs_[static_cast<size_t>(p.job)] : nullptr; }

    void answer(const char* command, const std::string& id, const std::string& jobUuid, int kind) {
        QTRLinkesponce r;
        r.command = command;
        r.jobuuid = jobUuid;
        if (kind == 2) r.error = "E:timeout: recv magic";
        else if (kind == 3) r.error = "SDLNet_TCP_Open: Connection refused";
        else if (kind == 4) r.error = "E:timeout: connect";
        else r.reply = kind == 0 ? R"({"response":{"status":"ok"}})"
                                 : R"({"response":{"status":"error","message":"printer is not printing"}})";
        trace_ << "  " << command << " on " << id << " " << kAnswers[kind] << "\n";
        m_.applyCommandAnswer("Kelm-" + id, r);
    }

    // What one reply of the job's printer means for the job.
    void said1(ModelJob& j, const std::string& s, const std::string& named) {
        const bool ours = named.empty() || named == j.uuid;  // a reply without the member names nobody else
        // ... but its "finished" before the print was seen running is the previous print's end.
        const bool finishedOurs = s == "finished" && named == j.uuid;
        const bool none = named == kNoJobUuid;
        const bool booting = s == "connecting" || s == "connected" || s == "disconnected";
        const bool known = booting || s == "printing" || s == "paused" || s == "finished" || s == "error" || s == "ready";
        if (!known) return;  // a word the manager does not know tells nothing
        if (j.phase == Phase::Lost) {
            if (!ours || booting) return;
            // Running again, it is back in the job list (a running print always has its tile).
            if (s == "printing" || s == "paused")
                j.phase = Phase::Printing, j.closed = false, j.expected.push_back(JobEnd::Resumed);
            else if (s == "finished") j.phase = Phase::Finished, j.expected.push_back(JobEnd::Finished);
            else if (s == "error") j.phase = Phase::Failed, j.expected.push_back(JobEnd::Failed);
            else if (s == "ready") j.phase = Phase::Cancelled, j.expected.push_back(JobEnd::Cancelled);
            return;
        }
        if (!live(j.phase)) return;
        auto end = [&](Phase to, JobEnd::Outcome o) {
            j.phase = to;
            j.expected.push_back(o);
        };
        // While the Start is out, only the printer's word on this print (or an error) ends it.
        if (j.phase == Phase::Starting) {
            if (ours && (s == "printing" || s == "paused")) j.phase = Phase::Printing;
            else if (finishedOurs) end(Phase::Finished, JobEnd::Finished);
            else if ((ours || none) && s == "error") end(Phase::Failed, JobEnd::Failed);
            return;
        }
        // A booting printer says nothing of a print: only a long silence loses it.
        if (booting) return;
        if (j.phase == Phase::Accepted) {
            // Naming the print printing or paused, it has begun; finished or failed, it has ended.
            if (ours && (s == "printing" || s == "paused")) j.phase = Phase::Printing;
            else if (finishedOurs) end(Phase::Finished, JobEnd::Finished);
            else if ((ours || none) && s == "error") end(Phase::Failed, JobEnd::Failed);
            // Otherwise (idle with it, or showing no job or the job before it) not begun yet, for
            // a bounded number of settled replies.
            else if (++j.notBegun == kPollsToBeginPrint) end(Phase::Lost, JobEnd::Failed);
            return;
        }
        if (ours) {
            if (s == "printing" || s == "paused") {
            } else if (s == "finished") end(Phase::Finished, JobEnd::Finished);
            else if (s == "error") end(Phase::Failed, JobEnd::Failed);
            else if (s == "ready") end(Phase::Cancelled, JobEnd::Cancelled);
            return;
        }
        // The printer names no job or another one: idle after a Stop, the Stop was done.
        if (j.phase == Phase::Stopping && (s == "ready" || s == "finished")) end(Phase::Cancelled, JobEnd::Cancelled);
        // Printing it, then finished with no job at all: it finished this print.
        else if (j.phase == Phase::Printing && none && s == "finished") end(Phase::Finished, JobEnd::Finished);
        else if (none && s == "error") end(Phase::Failed, JobEnd::Failed);
        else end(Phase::Lost, JobEnd::Failed);
    }

    void absent(const std::string& id) {
        ModelPrinter& p = printers_[id];
        if (!p.known) return;  // never reported: the manager has no record of it
        ++p.absent;
        if (p.absent >= kAbsentPollsToDisconnect) {
            p.status = "disconnected";
            p.held.clear();
        }
        silence(p);
    }

    // One more poll without a settled word of p: from the allowance on, a print it has is lost.
    void silence(ModelPrinter& p) {
        if (++p.silent < kSilentPollsToLoseJob) return;
        // A Start still out is answered, or times out, before silence may lose its print.
        if (ModelJob* j = current(p); j && live(j->phase) && j->phase != Phase::Starting) {
            j->phase = Phase::Lost;
            j->expected.push_back(JobEnd::Failed);
        }
    }

    PrinterManager& m_;
    ToastScreen screen_;
    NotificationManager toasts_;
    std::map<std::string, std::shared_ptr<PrinterWidget>> widgets_;
    std::map<std::string, std::string> news_;  // per printer key: the words of its latest notice
    std::map<std::string, ModelPrinter> printers_;
    std::vector<ModelJob> jobs_;
    std::ostringstream trace_;
    std::string broken_;  // a rule broken by an action itself (checked at the next check)
    int serial_ = 0;
};

class ModelManager {
public:
    ModelManager() {
        std::string data = dir.file("data");
        inMemory = ::mkdtemp(shm) != nullptr;
        if (inMemory) data = shm;
        o.port = printing_test::freePort();
        o.connectTimeoutMs = 200;
        o.dataRoot = data;
        o.resourceDir = dir.path();
        o.linkServicePath = dir.file("no-service");
        o.startPollTimer = false;
        o.removeOldJobFiles = false;
    }
    ~ModelManager() {
        if (inMemory) std::filesystem::remove_all(shm);
    }
    FakeClock clock;
    TempDir dir;
    // Each manager writes its printer list (synced) as it goes: in memory where the system allows.
    char shm[64] = "/dev/shm/kvq-manager-model-XXXXXX";
    bool inMemory = false;
    PrinterManagerOptions o;
};

// Every event a print can meet, on printer A1 (B2 stands beside it, always ready).
struct Event {
    std::string name;
    std::function<void(ManagerModel&)> apply;
};

std::vector<Event> allEvents() {
    std::vector<Event> out;
    static const char* const words[] = {"printing", "paused", "finished", "error", "ready", "connecting", "connected",
                                        "disconnected", "jammed"};
    for (const char* w : words)
        for (int rel = 0; rel < 4; ++rel) {
            static const char* const rels[] = {"its job", "no member", "no job", "another job"};
            out.push_back({std::string("\"") + w + "\" naming " + rels[rel], [w, rel](ManagerModel& mm) {
                               const ModelJob* j = mm.job("A1");
                               std::string named = rel == 0 ? (j ? j->uuid : kNoJobUuid)
                                                   : rel == 1 ? "" : rel == 2 ? kNoJobUuid : kOtherJob;
                               mm.reply({{"A1", {w, named}}, {"B2", {"ready", kNoJobUuid}}}, "nozzle thermistor open");
                           }});
        }
    for (int kind = 0; kind < kAnswerKinds; ++kind) {
        out.push_back({std::string("Start ") + kAnswers[kind], [kind](ManagerModel& mm) { mm.startAnswer("A1", kind); }});
        out.push_back({std::string("Stop ") + kAnswers[kind], [kind](ManagerModel& mm) { mm.stopAnswer("A1", kind); }});
    }
    out.push_back({"Stop sent", [](ManagerModel& mm) { mm.stop("A1"); }});
    for (bool pausing : {true, false}) {
        const std::string what = pausing ? "Pause" : "Resume";
        out.push_back({what + " sent", [pausing](ManagerModel& mm) { mm.pause("A1", pausing); }});
        for (int kind = 0; kind < kAnswerKinds; ++kind) {
            out.push_back({what + " " + kAnswers[kind], [pausing, kind](ManagerModel& mm) { mm.pauseAnswer("A1", pausing, kind); }});
        }
        // Sent, then the printer says what it said before for the command's time limit.
        out.push_back({what + " sent and not carried out", [pausing](ManagerModel& mm) {
                           mm.pause("A1", pausing);
                           for (int i = 0; i < kRepliesToCarryOut; ++i) {
                               const ModelJob* j = mm.job("A1");
                               mm.reply({{"A1", {pausing ? "printing" : "paused", j ? j->uuid : kNoJobUuid}},
                                         {"B2", {"ready", kNoJobUuid}}},
                                        "");
                           }
                       }});
    }
    out.push_back({"printing on for the Stop's time limit", [](ManagerModel& mm) {
                       for (int i = 0; i < kRepliesToCarryOut; ++i) {
                           const ModelJob* j = mm.job("A1");
                           mm.reply({{"A1", {"printing", j ? j->uuid : kNoJobUuid}}, {"B2", {"ready", kNoJobUuid}}}, "");
                       }
                   }});
    out.push_back({"absent a while", [](ManagerModel& mm) {
                       for (int i = 0; i < kAbsentPollsToDisconnect; ++i)
                           mm.reply({{"B2", {"ready", kNoJobUuid}}}, "");
                   }});
    // Runs of one word: one reply short of an allowance (the print must not end yet) and up to it.
    // A printer still showing the job before ours after a Start, or a short connection blip.
    for (const char* w : words)
        for (int rel = 0; rel < 4; ++rel)
            for (int allowance : {kPollsToBeginPrint, kSilentPollsToLoseJob})
                for (int n : {allowance - 1, allowance}) {
                    static const char* const rels[] = {"its job", "no member", "no job", "another job"};
                    out.push_back({std::to_string(n) + " x \"" + w + "\" naming " + rels[rel], [w, rel, n](ManagerModel& mm) {
                                       for (int i = 0; i < n; ++i) {
                                           const ModelJob* j = mm.job("A1");
                                           std::string named = rel == 0 ? (j ? j->uuid : kNoJobUuid)
                                                               : rel == 1 ? "" : rel == 2 ? kNoJobUuid : kOtherJob;
                                           mm.reply({{"A1", {w, named}}, {"B2", {"ready", kNoJobUuid}}}, "");
                                       }
                                   }});
                }
    out.push_back({"service silent", [](ManagerModel& mm) {
                       for (int i = 0; i < kSilentPollsToLoseJob; ++i) mm.failedPoll();
                   }});
    out.push_back({"printer removed", [](ManagerModel& mm) { mm.removePrinter("A1"); }});
    // The service names a removed printer again, still at its print.
    for (const char* w : {"printing", "finished"})
        out.push_back({std::string("printer removed, back saying \"") + w + "\" of its job", [w](ManagerModel& mm) {
                           mm.removePrinter("A1");
                           const ModelJob* j = mm.job("A1");
                           mm.reply({{"A1", {w, j ? j->uuid : kNoJobUuid}}, {"B2", {"ready", kNoJobUuid}}}, "");
                       }});
    // A Stop sent to a paused printer that stays paused past the Stop's time limit, then idles.
    out.push_back({"paused, Stop sent and not carried out", [](ManagerModel& mm) {
                       auto ours = [&mm](const char* w) {
                           const ModelJob* j = mm.job("A1");
                           mm.reply({{"A1", {w, j ? j->uuid : kNoJobUuid}}, {"B2", {"ready", kNoJobUuid}}}, "");
                       };
                       ours("paused");
                       mm.stop("A1");
                       mm.stopAnswer("A1", 0);
                       for (int i = 0; i < kRepliesToCarryOut; ++i) ours("paused");
                       mm.reply({{"A1", {"ready", kNoJobUuid}}, {"B2", {"ready", kNoJobUuid}}}, "");
                   }});
    out.push_back({"a new print started", [](ManagerModel& mm) { mm.start("A1"); }});
    out.push_back({"its tile closed", [](ManagerModel& mm) { mm.closeTile("A1"); }});
    out.push_back({"the print view opened again", [](ManagerModel& mm) { mm.reopenPrintView(); }});
    return out;
}

// How to bring A1's print into each phase, from a printer that is ready.
std::vector<std::pair<Phase, std::function<void(ManagerModel&)>>> allPhases() {
    auto ours = [](ManagerModel& mm, const char* word) {
        mm.reply({{"A1", {word, mm.job("A1")->uuid}}, {"B2", {"ready", kNoJobUuid}}}, "nozzle thermistor open");
    };
    auto startIt = [](ManagerModel& mm) { mm.start("A1"); };
    // Settled on another job while printing ours: the print is lost (it may still come back).
    auto lose = [](ManagerModel& mm) { mm.reply({{"A1", {"ready", kOtherJob}}, {"B2", {"ready", kNoJobUuid}}}, ""); };
    auto accepted = [=](ManagerModel& mm) {
        startIt(mm);
        mm.startAnswer("A1", 0);
    };
    auto printing = [=](ManagerModel& mm) {
        accepted(mm);
        ours(mm, "printing");
    };
    return {
        {Phase::Starting, startIt},
        {Phase::Accepted, accepted},
        {Phase::Printing, printing},
        {Phase::Stopping, [=](ManagerModel& mm) { printing(mm), mm.stop("A1"), mm.stopAnswer("A1", 0); }},
        {Phase::Lost, [=](ManagerModel& mm) { printing(mm), lose(mm); }},
        {Phase::Finished, [=](ManagerModel& mm) { printing(mm), ours(mm, "finished"); }},
        {Phase::Failed, [=](ManagerModel& mm) { printing(mm), ours(mm, "error"); }},
        {Phase::Cancelled, [=](ManagerModel& mm) { printing(mm), mm.stop("A1"), ours(mm, "ready"); }},
        // Lost, and the user closed its tile (or opened the print view again): still the printer's.
        {Phase::Lost, [=](ManagerModel& mm) { printing(mm), lose(mm), mm.closeTile("A1"); }},
        {Phase::Lost, [=](ManagerModel& mm) { printing(mm), lose(mm), mm.reopenPrintView(); }},
    };
}

TEST(PrinterManagerModel, EveryPrintStateMeetsEveryEvent) {
    ModelManager setup;
    const auto events = allEvents();
    int pairs = 0;
    for (const auto& [phase, reach] : allPhases()) {
        for (const Event& e : events) {
            PrinterManager manager(setup.o);
            ManagerModel model(manager);
            model.reply({{"A1", {"ready", kNoJobUuid}}, {"B2", {"ready", kNoJobUuid}}}, "");
            reach(model);
            std::string broken = model.check();
            ASSERT_EQ(broken, "") << "reaching " << phaseName(phase) << "\n" << model.trace();
            ASSERT_EQ(phaseName(model.job("A1")->phase), std::string(phaseName(phase))) << model.trace();
            e.apply(model);
            broken = model.check();
            EXPECT_EQ(broken, "") << phaseName(phase) << " x " << e.name << "\n" << model.trace();
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, static_cast<int>(allPhases().size() * events.size()));
}

// Random sequences over the same events on two printers.
class RandomRun {
public:
    RandomRun(ManagerModel& model, uint64_t seed) : mm_(model), rng_(seed) {}
    std::string run(int steps) {
        for (int i = 0; i < steps; ++i) {
            step();
            std::string broken = mm_.check();
            if (!broken.empty()) return broken + "\nafter:\n" + mm_.trace();
        }
        return std::string();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    void step() {
        const std::string id = kPrinterIds[pick(2)];
        const int action = pick(18);
        if (action < 2) {
            const ModelJob* j = mm_.job(id);
            if (!j || !live(j->phase)) mm_.start(id);
        } else if (action == 2) {
            if (const ModelJob* j = mm_.job(id); j && live(j->phase)) mm_.stop(id);
        } else if (action == 3) {
            mm_.startAnswer(id, pick(kAnswerKinds));
        } else if (action == 4) {
            mm_.stopAnswer(id, pick(kAnswerKinds));
        } else if (action == 5) {
            // A run of silence, sometimes long enough to lose a print.
            for (int n = 1 + pick(kSilentPollsToLoseJob + 2); n > 0; --n) mm_.failedPoll();
        } else if (action == 6) {
            restartedService();
        } else if (action == 7) {
            // A printer that prints on, sometimes past a Stop's time limit.
            for (int n = 1 + pick(kRepliesToCarryOut + 2); n > 0; --n) {
                const ModelJob* j = mm_.job(id);
                mm_.reply({{id, {"printing", j ? j->uuid : kNoJobUuid}}}, "");
            }
        } else if (action == 8) {
            mm_.pause(id, pick(2) == 0);
        } else if (action == 9) {
            mm_.pauseAnswer(id, pick(2) == 0, pick(kAnswerKinds));
        } else if (action == 10) {
            // A paused printer that stays paused, sometimes past a Resume's time limit.
            for (int n = 1 + pick(kRepliesToCarryOut + 2); n > 0; --n) {
                const ModelJob* j = mm_.job(id);
                mm_.reply({{id, {"paused", j ? j->uuid : kNoJobUuid}}}, "");
            }
        } else if (action == 11) {
            if (pick(4) == 0) mm_.reopenPrintView();
            else mm_.closeTile(id);
        } else {
            reply();
        }
    }
    // A restarted service knows no job: its printers boot and name none.
    void restartedService() {
        static const char* const words[] = {"disconnected", "connecting", "ready"};
        std::map<std::string, std::pair<std::string, std::string>> said;
        for (const char* id : kPrinterIds) said[id] = {words[pick(3)], kNoJobUuid};
        mm_.reply(said, "");
    }
    void reply() {
        static const char* const words[] = {"printing", "printing", "paused", "finished", "error", "ready",
                                            "connecting", "jammed"};
        std::map<std::string, std::pair<std::string, std::string>> said;
        for (const char* id : kPrinterIds) {
            if (pick(4) == 0) continue;  // absent from this reply
            const ModelJob* j = mm_.job(id);
            std::string job;
            const int which = pick(10);
            if (which < 6 && j) job = j->uuid;
            else if (which < 8) job = kNoJobUuid;
            else if (which < 9) job = mm_.newUuid();  // a job started elsewhere
            else job = "";                            // a reply without the member
            said[id] = {words[pick(8)], job};
        }
        mm_.reply(said, pick(3) == 0 ? "nozzle thermistor open" : "");
    }

    ManagerModel& mm_;
    std::mt19937_64 rng_;
};

TEST(PrinterManagerModel, EveryStartedPrintEndsOnceByItsPrintersLastWord) {
    const uint64_t sequences = envNumber("KVQ_MANAGER_MODEL_SEQUENCES", 1000);
    const uint64_t seed = envNumber("KVQ_MANAGER_MODEL_SEED", 20261214);
    ModelManager setup;
    uint64_t steps = 0, run = 0, broken = 0;
    for (uint64_t n = 0; n < sequences; ++n) {
        ++run;
        PrinterManager manager(setup.o);
        ManagerModel model(manager);
        RandomRun random(model, seed + n);
        const int length = 10 + static_cast<int>((seed + n) % 40);
        const std::string first = random.run(length);
        steps += static_cast<uint64_t>(length);
        EXPECT_EQ(first, "") << "seed " << seed + n;
        if (!first.empty()) {
            ++broken;
            break;
        }
    }
    std::printf("%llu sequences, %llu steps from seed %llu: %llu broken\n", static_cast<unsigned long long>(run),
                static_cast<unsigned long long>(steps), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(broken));
}

}  // namespace
