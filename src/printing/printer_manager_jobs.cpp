// The printer manager's print-job operations.
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "platform/clock.h"
#include "platform/log.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"

namespace printing {
namespace {

// A job identifier: five groups of decimal numbers 0..255, the third led by "4".
bool isJobUuid(const std::string& s) {
    int groups = 1;
    bool digit = false;
    for (char c : s) {
        if (c == '-') {
            if (!digit) return false;
            ++groups;
            digit = false;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (groups != 5 || !digit) return false;
    size_t third = s.find('-', s.find('-') + 1) + 1;
    return s[third] == '4';
}

}  // namespace

std::string PrinterManager::makeJobUuid() {
    auto number = [] {
        std::random_device device;
        std::mt19937 gen(device());
        return std::to_string(std::uniform_int_distribution<int>(0, 255)(gen));
    };
    auto group = [&](int count) {
        std::string g;
        for (int i = 0; i < count; ++i) g += number();
        return g;
    };
    return group(4) + "-" + group(2) + "-4" + group(1) + "-" + group(2) + "-" + group(6);
}

std::string PrinterManager::jobFolder() const { return dataRoot + "/temp gcode files"; }

void PrinterManager::removeOldJobFiles(int64_t maxAgeSeconds) {
    const int64_t now = platform::clock().wallSeconds();
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(jobFolder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::string stem;
        for (const char* suffix : {".stl.gcode", ".stl.json", ".stl"}) {
            std::string sfx(suffix);
            if (name.size() > sfx.size() && name.compare(name.size() - sfx.size(), sfx.size(), sfx) == 0) {
                stem = name.substr(0, name.size() - sfx.size());
                break;
            }
        }
        if (stem.empty() || !isJobUuid(stem)) continue;
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - static_cast<int64_t>(st.st_mtime) <= maxAgeSeconds) continue;
        std::error_code rm;
        std::filesystem::remove(it->path(), rm);
    }
}

int PrinterManager::createJob(const std::string& settingsJson) {
    QTRLinkesponce start;
    start.reply = "{}";
    auto job = std::make_shared<PrintJob>(jobFolder(), settingsJson, makeJobUuid());
    job->tools = slicingTools_;
    QTRLinkCommand next = job->step(start);
    job->pendingRequest = linkQueue.push(next);
    std::lock_guard<std::mutex> lock(jobsMutex);
    jobs.push_back(std::move(job));
    return static_cast<int>(jobs.size()) - 1;
}

void PrinterManager::advanceNextJob() {
    std::unique_lock<std::mutex> lock(jobsMutex, std::try_to_lock);
    // Past the last job the turn goes to the first in this same call: a pass that only rewound
    // would leave every job a main-loop pass behind.
    if (lock.owns_lock() && nextJobIndex >= static_cast<int>(jobs.size())) nextJobIndex = 0;
    if (lock.owns_lock() && jobs.empty()) return;
    if (lock.owns_lock()) {
        std::shared_ptr<PrintJob> job = jobs[static_cast<size_t>(nextJobIndex)];
        if (job->state.load() != kJobError) {
            // Slot 0 is the status poll's: a job that never sent anything must not take its reply.
            QTRLinkesponce reply;
            reply.reply = "{}";
            if (job->pendingRequest != 0) reply = linkQueue.take(job->pendingRequest);
            QTRLinkCommand next = job->step(reply);
            if (!next.command.empty()) job->pendingRequest = linkQueue.push(next);
        }
    }
    ++nextJobIndex;
}

bool PrinterManager::sliceJob(const std::shared_ptr<PrintJob>& job) {
    if (!job) return false;
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        if (job->started || job->printPhase >= 0) {
            logError("Job %s was sent to a printer: it is not sliced again", job->uuid.c_str());
            return false;
        }
    }
    ++slicesStarted;
    job->stopSlicer();  // a superseded run is stopped; its result is never read
    job->state = kJobNew;
    job->subStep = 0;
    // Nothing of the last run stays: its reasons, G-code and estimates are not the new settings'.
    job->slicerMessage.clear();
    job->errorText.clear();
    job->gcodePath.clear();
    job->printTime = 0;
    job->filamentVolume = 0;
    ++job->sliceRuns;
    QTRLinkesponce start;
    start.reply = "{}";
    QTRLinkCommand next = job->step(start);
    QTRLinkesponce none = linkQueue.link().exchangeSync(next);
    next = job->step(none);
    job->pendingRequest = linkQueue.push(next);
    job->toolpathModel.reset();
    return true;
}

std::shared_ptr<PrintJob> PrinterManager::bedJobOf(const std::string& uuid) {
    std::shared_ptr<PrintJob> job = findJob(uuid);
    if (job && job->started) job = job->bedUuid.empty() ? nullptr : findJob(job->bedUuid);
    return job && !job->started ? job : nullptr;
}

std::string PrinterManager::duplicateJob(const std::string& uuid, const PrinterRecord& target, std::string* why) {
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (const auto& j : jobs) {
        if (j->uuid != uuid) continue;
        // Only a sliced job with its G-code can be printed.
        if (j->state.load() != kJobSliced) return std::string();
        // G-code made for another bed, origin or start script would print off the bed or crash.
        if (j->slicedFor && !slicesAlike(*j->slicedFor, target)) {
            if (why)
                *why = "This bed was sliced for " + j->slicedFor->myPrinterName +
                       ", whose bed, origin or start script differs from " + target.myPrinterName +
                       "'s. Select " + target.myPrinterName + " to slice the bed for it, then print again.";
            return std::string();
        }
        auto copy = std::make_shared<PrintJob>(*j);
        if (!copy->copyFiles(makeJobUuid(), why)) return std::string();
        copy->bedUuid = j->bedUuid.empty() ? j->uuid : j->bedUuid;
        jobs.push_back(copy);
        return copy->uuid;
    }
    return std::string();
}

std::shared_ptr<PrintJob> PrinterManager::findJob(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (const auto& j : jobs)
        if (j->uuid == uuid) return j;
    return nullptr;
}

void PrinterManager::letGo(std::shared_ptr<PrintJob> job) {
    // The printer may still name a lost print: its end must still reach the printer's toast.
    if (job->printPhase == static_cast<int>(PrintPhase::Lost)) closedPrints_.push_back(std::move(job));
}

namespace {
// A job put into the printing state by hand (not through startJob) prints.
bool printOpen(const PrintJob& job) {
    return job.printPhase < 0 ? job.state.load() == kJobPrinting : job.printPhase <= static_cast<int>(PrintPhase::Lost);
}
}  // namespace

bool PrinterManager::followsPrint() {
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (const auto& job : followedPrints())
        if (printOpen(*job)) return true;
    return false;
}

std::vector<std::string> PrinterManager::heldJobFiles() {
    std::vector<std::pair<std::string, std::string>> held;  // folder, job
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        for (const auto& job : followedPrints())
            if (printOpen(*job)) held.emplace_back(job->folder, job->uuid);
    }
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        for (const auto& [key, printer] : printers_)
            if (isJobUuid(printer.jobUuid)) held.emplace_back(jobFolder(), printer.jobUuid);
    }
    std::vector<std::string> files;
    for (const auto& [folder, uuid] : held)
        for (const char* suffix : {".stl.gcode", ".stl.json", ".stl"}) files.push_back(folder + "/" + uuid + suffix);
    return files;
}

std::vector<std::shared_ptr<PrintJob>> PrinterManager::followedPrints() const {
    std::vector<std::shared_ptr<PrintJob>> prints = jobs;
    prints.insert(prints.end(), closedPrints_.begin(), closedPrints_.end());
    return prints;
}

void PrinterManager::settleClosedPrints() {
    for (auto it = closedPrints_.begin(); it != closedPrints_.end();) {
        const int phase = (*it)->printPhase;
        if (phase == static_cast<int>(PrintPhase::Lost)) {
            ++it;
            continue;
        }
        // Running again, it gets its tile back; otherwise it has ended for good.
        if ((*it)->state.load() == kJobPrinting) jobs.push_back(*it);
        it = closedPrints_.erase(it);
    }
}

void PrinterManager::clearJobs() {
    std::lock_guard<std::mutex> lock(jobsMutex);
    std::vector<std::shared_ptr<PrintJob>> kept;
    for (auto& j : jobs) {
        if (j->state.load() == kJobPrinting) kept.push_back(std::move(j));
        else letGo(std::move(j));
    }
    jobs.swap(kept);
}

bool PrinterManager::removeJob(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if ((*it)->uuid != uuid) continue;
        // A running print stays: its end is still to be told.
        if ((*it)->state.load() == kJobPrinting) return false;
        letGo(std::move(*it));
        jobs.erase(it);
        return true;
    }
    return true;
}

bool PrinterManager::printNotBegun(const std::string& printerKey) {
    std::lock_guard<std::mutex> lock(jobsMutex);
    for (const auto& j : jobs)
        if (j->started && j->printerKey == printerKey &&
            (j->printPhase == static_cast<int>(PrintPhase::Starting) || j->printPhase == static_cast<int>(PrintPhase::Accepted)))
            return true;
    return false;
}

int PrinterManager::startJob(const PrinterRecord& printer, const std::shared_ptr<PrintJob>& job) {
    // A print lost on this printer will not come back once another one starts there.
    applyJobEvent(printer.key(), PrintEvent::NewPrintStarted, "");
    // The job starts together with the command's record: a status reply asked for before the
    // command cannot end it, and the command's answer finds it.
    return sendPrinterCommand(printer, "kelmstart", job->uuid, job->folder, "printing", [&] {
        std::lock_guard<std::mutex> lock(jobsMutex);
        job->printerKey = printer.key();
        job->started = true;
        job->printPhase = static_cast<int>(PrintPhase::Starting);
        job->notBegunPolls = 0;
        job->state = kJobPrinting;
    });
}

int PrinterManager::startAfterClear(const PrinterRecord& printer, const std::string& uuid) {
    std::string status;
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        status = printers_[printer.key()].status;
    }
    if (status == "finished") {
        linkQueue.push(QTRLinkCommand{"kelmclear", "", "", printer.mySerialCode});
        return 0;
    }
    int slot = sendPrinterCommand(printer, "kelmstart", "", "", "printing");
    if (auto job = findJob(uuid)) job->state = kJobPrinting;
    return slot;
}

}  // namespace printing
