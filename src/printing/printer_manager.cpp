#include "printing/printer_manager.h"

#include <SDL.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/core/file_system.h"
#include "platform/json_parse.h"
#include "platform/clock.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "printing/print_files.h"
#include "printing/service_process.h"

namespace printing {
namespace {

const char* const kPlaceholder = "Kelm-Disconnected";

int64_t nowSeconds() { return platform::clock().wallSeconds(); }

// Each command's answers read accepted, refused, unanswered in PrintEvent.
static_assert(static_cast<int>(PrintEvent::StartUnanswered) == static_cast<int>(PrintEvent::StartAccepted) + 2 &&
              static_cast<int>(PrintEvent::StopUnanswered) == static_cast<int>(PrintEvent::StopAccepted) + 2 &&
              static_cast<int>(PrintEvent::PauseUnanswered) == static_cast<int>(PrintEvent::PauseAccepted) + 2 &&
              static_cast<int>(PrintEvent::ResumeUnanswered) == static_cast<int>(PrintEvent::ResumeAccepted) + 2);

// The word a printer keeps saying while a command that shows the given status is not carried
// out yet (nullptr for a status no command holds).
// lastWord: the printer's own word when the command was sent. A Stop of a paused print is held
// while the printer stays paused, like one of a printing print while it prints on.
const char* wordBefore(const std::string& shown, const std::string& lastWord) {
    if (shown == "stopping") return lastWord == "paused" ? "paused" : "printing";
    if (shown == "pausing") return "printing";
    if (shown == "resuming") return "paused";
    return nullptr;
}

// Whether a request that failed with this link error got to the service: a connection that could
// not be made, or a frame not sent whole, never did; a failure while waiting for the answer may have.
bool reachedService(const std::string& error) {
    for (const char* notSent : {"SDLNet_TCP_Open: ", "SDLNet_TCP_Send: ", "E:timeout: connect", "E:timeout: send"})
        if (error.rfind(notSent, 0) == 0) return false;
    return true;
}

std::string textMember(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    if (it == v.MemberEnd() || !it->value.IsString()) return std::string();
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The link port: "KVQ_LINK_PORT" when it holds a port number (a test's own simulated service,
// started with the same port through GQTR_ARGS), otherwise the service's fixed port. With a port of
// its own the program keeps only the service it started: another copy of the service executable
// (another run's, on another port) would otherwise be taken for it and this port never served.
PrinterManagerOptions defaultOptions() {
    PrinterManagerOptions o;
    if (const char* env = std::getenv("KVQ_LINK_PORT")) {
        unsigned port = 0;
        const char* end = env + std::strlen(env);
        auto r = std::from_chars(env, end, port);
        if (r.ec == std::errc() && r.ptr == end && port > 0 && port <= 65535) {
            o.port = static_cast<uint16_t>(port);
            o.adoptRunningService = false;
        }
    }
    return o;
}

}  // namespace

PrinterManager::PrinterManager() : PrinterManager(defaultOptions()) {}

PrinterManager::PrinterManager(const PrinterManagerOptions& options)
    : linkQueue(QTRLink(options.port, options.connectTimeoutMs, options.replyTimeoutMs)), options_(options) {
    processes_ = options.processes ? options.processes : &systemServiceProcesses();
    dataRoot = options.dataRoot.empty() ? localDataRoot() : options.dataRoot;
    resourceDir = options.resourceDir.empty() ? programFolder() : options.resourceDir;
    printerStorePath = (std::filesystem::path(dataRoot) / "printerStore").string();
    predefinedPrintersPath = (std::filesystem::path(resourceDir) / "PreDefinedPrinters").string();

    readPrinterStore();
    loadPredefinedPrinterNames();

    if (!options.linkServicePath.empty()) {
        linkServicePath = options.linkServicePath;
        configuredServicePath_ = true;
    } else {
        findLinkServiceExe(false, true);
    }

    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        printers_[kPlaceholder] = printing::defaultKelmPrinter("Kelm", "Disconnected");
        placeholderShown_ = true;
        selectedPrinterName_ = kPlaceholder;
        lastLinkPrinterKey_ = kPlaceholder;
    }

    if (options.startPollTimer) {
        if (SDL_InitSubSystem(SDL_INIT_TIMER) == 0) {
            sdlTimerInit_ = true;
            pollTimer_ = SDL_AddTimer(500, &PrinterManager::pollTimerCallback, this);
        }
        if (pollTimer_ == 0) logError("Printer status poll timer: %s", SDL_GetError());
    }
    slicingTools_ = std::make_shared<SlicingTools>();
    slicingTools_->slicerPath = options.slicerPath.empty() ? slicerPathIn(resourceDir) : options.slicerPath;
    if (options.exportStl) slicingTools_->exportStl = options.exportStl;
    if (options.removeOldJobFiles) removeOldJobFiles(7 * 24 * 3600);
    nextServiceCheck = nowSeconds();
}

PrinterManager::~PrinterManager() {
    stopPollTimer();
    savePrinters();
}

void PrinterManager::stopPollTimer() {
    {
        std::unique_lock<std::mutex> lock(pollRunMutex_);
        pollStopping_ = true;
    }
    if (pollTimer_ != 0) SDL_RemoveTimer(pollTimer_);
    pollTimer_ = 0;
    // SDL_RemoveTimer does not wait for a callback already running.
    std::unique_lock<std::mutex> lock(pollRunMutex_);
    pollRunCv_.wait(lock, [this] { return !pollRunning_; });
    lock.unlock();
    if (sdlTimerInit_) SDL_QuitSubSystem(SDL_INIT_TIMER);
    sdlTimerInit_ = false;
}

uint32_t PrinterManager::pollTimerCallback(uint32_t interval, void* param) {
    auto* self = static_cast<PrinterManager*>(param);
    {
        std::lock_guard<std::mutex> lock(self->pollRunMutex_);
        if (self->pollStopping_) return 0;
        self->pollRunning_ = true;
    }
    self->pollStatus();
    // Notified under the lock: once it is let go the manager may be gone (the program holds
    // SDL's timer, so stopping it joins no thread), and this tick touches nothing of it after.
    std::lock_guard<std::mutex> lock(self->pollRunMutex_);
    self->pollRunning_ = false;
    self->pollRunCv_.notify_all();
    return interval;
}

void PrinterManager::markStatusChanged() {
    statusChangeTime = nowSeconds();
    ++statusChangeCount;
}

void PrinterManager::markPrintersChanged() {
    printersChangeTime = nowSeconds();
    ++printersChangeCount;
}

// ---- printer list ----

std::string PrinterManager::addPrinterWithState(PrinterRecord record, int linkState) {
    record.linkState = linkState;
    std::string key = record.key();
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        printers_[key] = std::move(record);
        if (key == kPlaceholder) placeholderShown_ = false;
        savePrintersLocked();
    }
    markPrintersChanged();
    return key;
}

std::string PrinterManager::addPrinter(PrinterRecord record) { return addPrinterWithState(std::move(record), 2); }

std::string PrinterManager::addConnectedPrinter(PrinterRecord record) {
    return addPrinterWithState(std::move(record), 1);
}

void PrinterManager::removePrinter(const std::string& key) {
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        if (printers_.size() <= 1) return;
        printers_.erase(key);
        if (key == kPlaceholder) placeholderShown_ = false;
        absentPolls_.erase(key);
        silentPolls_.erase(key);
        lastWord_.erase(key);
        heldReplies_.erase(key);
        wordAtCommand_.erase(key);
        // Nothing reports on its print until the service names the printer again (it is then
        // listed again): the print counts as lost and is still followed.
        applyJobEvent(key, PrintEvent::PrinterRemoved, "");
        if (selectedPrinterName_ == key) {
            if (printers_.count(lastLinkPrinterKey_))
                selectedPrinterName_ = lastLinkPrinterKey_;
            else
                selectedPrinterName_ = printers_.begin()->first;
        }
        savePrintersLocked();
    }
    markPrintersChanged();
}

size_t PrinterManager::eraseByKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(printersMutex_);
    absentPolls_.erase(key);
    silentPolls_.erase(key);
    if (key == kPlaceholder) placeholderShown_ = false;
    return printers_.erase(key);
}

size_t PrinterManager::countPrinters(const std::string& key) {
    std::lock_guard<std::mutex> lock(printersMutex_);
    return printers_.count(key);
}

bool PrinterManager::hasPrinter(const std::string& key) { return countPrinters(key) != 0; }

std::optional<PrinterRecord> PrinterManager::getPrinter(const std::string& key) {
    std::lock_guard<std::mutex> lock(printersMutex_);
    auto it = printers_.find(key);
    if (it == printers_.end()) return std::nullopt;
    return it->second;
}

std::optional<PrinterRecord> PrinterManager::selectedPrinter() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    auto it = printers_.find(selectedPrinterName_);
    if (it == printers_.end()) return std::nullopt;
    return it->second;
}

std::string PrinterManager::selectedPrinterName() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    return selectedPrinterName_;
}

void PrinterManager::setSelectedPrinterName(const std::string& key) {
    std::lock_guard<std::mutex> lock(printersMutex_);
    selectedPrinterName_ = key;
}

std::pair<std::optional<PrinterRecord>, std::optional<PrinterRecord>> PrinterManager::swapSelectedPrinter(
    const std::string& key) {
    std::lock_guard<std::mutex> lock(printersMutex_);
    std::pair<std::optional<PrinterRecord>, std::optional<PrinterRecord>> out;
    if (auto it = printers_.find(selectedPrinterName_); it != printers_.end()) out.first = it->second;
    selectedPrinterName_ = key;
    if (auto it = printers_.find(key); it != printers_.end()) out.second = it->second;
    return out;
}

std::string PrinterManager::lastLinkPrinterKey() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    return lastLinkPrinterKey_;
}

std::vector<std::string> PrinterManager::printerNames() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    std::vector<std::string> names;
    names.reserve(printers_.size());
    for (const auto& p : printers_) names.push_back(p.first);
    return names;
}

std::optional<PrinterRecord> PrinterManager::readPrinterProfile(const std::string& name) const {
    for (const auto& p : predefinedPrinters_)
        if (p.second.myPrinterName == name) return p.second;
    return std::nullopt;
}

PrinterRecord PrinterManager::defaultKelmPrinter(const std::string& model, const std::string& serial) const {
    return printing::defaultKelmPrinter(model, serial);
}

bool PrinterManager::loadPrinters(const std::string& text) {
    std::vector<std::pair<std::string, PrinterRecord>> list;
    if (!parsePrinterList(text, list)) return false;
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        for (auto& [stored, rec] : list) {
            rec.linkState = 2;
            // Earlier lists keyed a custom printer by its name and serial code alone: it loads
            // under its key of today, apart from the printers the service reports.
            std::string key = stored;
            if (key == rec.myPrinterName + "-" + rec.mySerialCode) key = rec.key();
            else if (key.rfind(PrinterRecord::kLinkKeyPrefix, 0) == 0) key.insert(0, PrinterRecord::kCustomKeyMark);
            if (key == kPlaceholder) placeholderShown_ = false;
            printers_[key] = std::move(rec);
        }
    }
    markPrintersChanged();
    return true;
}

void PrinterManager::reloadPrinters() { readPrinterStore(); }

void PrinterManager::readPrinterStore() {
    std::string text;
    if (!readWholeFile(printerStorePath, text)) {
        // Something is there that does not open (a folder, a link to nowhere, a file we may not
        // read): it may hold every printer the user made, so it is never saved over.
        std::error_code ec;
        if (std::filesystem::symlink_status(printerStorePath, ec).type() == std::filesystem::file_type::not_found) return;
        logError("Printer list %s cannot be read: it will not be saved over", printerStorePath.c_str());
        std::lock_guard<std::mutex> lock(printersMutex_);
        storeUnreadable_ = true;
        return;
    }
    if (loadPrinters(text)) return;
    // Saving over a list that does not read would lose every printer in it: it goes aside, and
    // when it cannot, the list is not saved at all.
    if (const std::string aside = setFileAside(printerStorePath); !aside.empty()) {
        logError("Printer list %s does not read: moved to %s; its printers are not loaded", printerStorePath.c_str(),
                 aside.c_str());
    } else {
        logError("Printer list %s does not read and could not be moved aside: it will not be saved over",
                 printerStorePath.c_str());
        std::lock_guard<std::mutex> lock(printersMutex_);
        storeUnreadable_ = true;
    }
}

void PrinterManager::loadPredefinedPrinterNames() {
    std::string text;
    if (!readWholeFile(predefinedPrintersPath, text)) return;
    predefinedPrinters_.clear();
    parsePrinterList(text, predefinedPrinters_);
    for (const auto& p : predefinedPrinters_) predefinedPrinterNames.push_back(p.second.myPrinterName);
}

std::string PrinterManager::printersToJsonLocked(bool& ok) {
    std::vector<std::pair<std::string, const PrinterRecord*>> custom;
    for (const auto& p : printers_)
        if (p.second.linkState == 2) custom.emplace_back(p.first, &p.second);
    std::string out;
    ok = writePrinterList(custom, out);
    return out;
}

std::string PrinterManager::printersToJson() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    bool ok = false;
    return printersToJsonLocked(ok);
}

bool PrinterManager::savePrintersLocked() {
    if (storeUnreadable_) return false;
    bool ok = false;
    std::string text = printersToJsonLocked(ok);
    if (!ok) {
        logError("Printer list not saved: it could not be serialised");
        return false;
    }
    makeFolders(dataRoot);
    std::string error;
    if (!writeFileAtomic(printerStorePath, text, &error)) {
        logError("Printer list not saved to %s: %s", printerStorePath.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool PrinterManager::savePrinters() {
    std::lock_guard<std::mutex> lock(printersMutex_);
    return savePrintersLocked();
}

std::vector<std::string> PrinterManager::jobUuids() {
    std::lock_guard<std::mutex> lock(jobsMutex);
    std::vector<std::string> out;
    for (const auto& j : jobs) out.push_back(j->uuid);
    return out;
}

// ---- commands ----

int PrinterManager::sendPrinterCommand(const PrinterRecord& record, const std::string& command,
                                       const std::string& jobuuid, const std::string& data,
                                       const std::string& status, const std::function<void()>& onRecord) {
    QTRLinkCommand cmd{command, jobuuid, data, record.mySerialCode};
    const std::string key = record.key();
    uint64_t number = 0;
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        // A printer the manager no longer knows gets no empty record.
        if (auto it = printers_.find(key); it != printers_.end()) it->second.setStatus(status);
        // Print commands only: G-code lines (heater, wizards, manual moves) come often, and
        // holding the status for each would keep the poll from ever showing the printer's own.
        if (command != "sendgcodebymultiline") {
            number = ++commandNumber_;
            lastCommand_[key] = SentCommand{number, -1};
        }
        if (onRecord) onRecord();
    }
    markStatusChanged();
    const int slot = linkQueue.push(cmd);
    if (number == 0) return slot;
    std::lock_guard<std::mutex> lock(printersMutex_);
    if (auto it = lastCommand_.find(key); it != lastCommand_.end() && it->second.number == number) it->second.slot = slot;
    // The answers of the print commands go through the print table.
    if (command == "kelmstart" || command == "kelmstop" || command == "kelmpause" || command == "kelmunpause")
        awaited_.push_back(AwaitedAnswer{key, slot});
    return slot;
}

int PrinterManager::clearPrinter(const PrinterRecord& record) {
    return linkQueue.push(QTRLinkCommand{"kelmclear", "", "", record.mySerialCode});
}

void PrinterManager::quitLinkServiceWhenDone() { linkQueue.push(QTRLinkCommand{"quitwhendone", "", "", ""}); }

// Pause, Resume and Stop show as asked until the printer's word confirms them.
int PrinterManager::sendHeldCommand(const PrinterRecord& record, const char* command, PrintEvent sent,
                                    const char* shown) {
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        heldReplies_.erase(record.key());
        auto word = lastWord_.find(record.key());
        wordAtCommand_[record.key()] = word == lastWord_.end() ? std::string() : word->second;
    }
    applyJobEvent(record.key(), sent, "");
    return sendPrinterCommand(record, command, "", "", shown);
}

int PrinterManager::pausePrint(const PrinterRecord& record) {
    return sendHeldCommand(record, "kelmpause", PrintEvent::PauseSent, "pausing");
}

int PrinterManager::resumePrint(const PrinterRecord& record) {
    return sendHeldCommand(record, "kelmunpause", PrintEvent::ResumeSent, "resuming");
}

int PrinterManager::stopPrint(const PrinterRecord& record) {
    return sendHeldCommand(record, "kelmstop", PrintEvent::StopSent, "stopping");
}

int PrinterManager::sendGcode(const PrinterRecord& record, const std::string& gcode) {
    return sendPrinterCommand(record, "sendgcodebymultiline", "", gcode, "printing");
}

int PrinterManager::heaterOff(const PrinterRecord& record) {
    sendGcode(record, "M104 S0");
    heaterOffRequested = true;
    lastNozzleTemperature = static_cast<int>(record.temperature);
    return 0;
}

int PrinterManager::setTemperature(const PrinterRecord& record, int degrees) {
    sendGcode(record, "M104 S" + std::to_string(degrees));
    heaterOffRequested = false;
    return 0;
}

int PrinterManager::homeAxes(const PrinterRecord& record) {
    if (record.linkState != 1) return 0;
    return sendGcode(record, "G28");
}

bool PrinterManager::heaterOffForWidget(const PrinterRecord& record) {
    int truncated = std::isfinite(record.temperature) ? static_cast<int>(record.temperature) : 0;
    // Whole degrees against whole degrees: a nozzle idling at 22.3 has not risen above 22. The
    // re-sent line is the watchdog's own: the printer shows its own word, not "printing".
    if (heaterOffRequested && truncated > lastNozzleTemperature.load()) {
        linkQueue.push(QTRLinkCommand{"sendgcodebymultiline", "", "M104 S0", record.mySerialCode});
        lastNozzleTemperature = truncated;
        return true;
    }
    lastNozzleTemperature = truncated;
    return false;
}

// ---- status poll ----

void PrinterManager::pollStatus() {
    collectCommandAnswers();
    if (!pollPending) {
        {
            // What the service may not have taken yet when it answers this request.
            std::lock_guard<std::mutex> lock(printersMutex_);
            pollAskedAfter_ = commandNumber_;
            pollAskedDuring_.clear();
            for (const auto& [key, sent] : lastCommand_)
                if (sent.slot < 0 || (linkQueue.holds(sent.slot) && !linkQueue.isReady(sent.slot)))
                    pollAskedDuring_.insert(key);
        }
        linkQueue.replace(QTRLinkCommand{"kelmprops", "", "", ""}, 0);
        pollPending = true;
        return;
    }
    // A request still running is left alone: the tick never waits for the service.
    if (linkQueue.holds(0) && !linkQueue.isReady(0)) return;
    QTRLinkesponce r = linkQueue.take(0);
    if (r.command == "kelmprops" && r.error.empty()) {
        lastPollReplyTime = nowSeconds();
        // Called with printersMutex_ held.
        applyReply(r.reply, [this](const std::string& key) {
            auto it = lastCommand_.find(key);
            return (it != lastCommand_.end() && it->second.number > pollAskedAfter_) || pollAskedDuring_.count(key) != 0;
        });
    } else if (r.command == "kelmprops") {
        applyFailedPoll();
    } else if (r.command.empty()) {
        pollPending = false;
    }
}

void PrinterManager::applyStatusReply(const std::string& replyText) {
    applyReply(replyText, [](const std::string&) { return false; });
}

void PrinterManager::applyFailedPoll() {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        changed = countAbsentPrinters({});
    }
    if (changed) markStatusChanged();
}

void PrinterManager::applyCommandAnswer(const std::string& key, const QTRLinkesponce& answer) {
    // An answer to no print command (or one taken by someone else) tells nothing.
    struct Answered {
        const char* command;
        const char* shown;  // the status shown until the printer confirms it
        PrintEvent accepted;
    };
    static const Answered kCommands[] = {{"kelmstart", "", PrintEvent::StartAccepted},
                                         {"kelmstop", "stopping", PrintEvent::StopAccepted},
                                         {"kelmpause", "pausing", PrintEvent::PauseAccepted},
                                         {"kelmunpause", "resuming", PrintEvent::ResumeAccepted}};
    const Answered* which = nullptr;
    for (const Answered& a : kCommands)
        if (answer.command == a.command) which = &a;
    if (!which) return;
    const bool start = which->accepted == PrintEvent::StartAccepted;
    int kind = 0;  // 0 accepted, 1 refused, 2 no answer
    std::string message;
    if (!answer.error.empty() && start && !reachedService(answer.error)) {
        // Nothing reached the service: the print was never started, and it ends so now.
        logError("Printer %s: the print %s could not be sent: %s", key.c_str(), answer.jobuuid.c_str(),
                 answer.error.c_str());
        {
            std::lock_guard<std::mutex> lock(printersMutex_);
            // The Start's "printing" goes: the printer shows its own word again, and Print with it.
            if (auto it = printers_.find(key); it != printers_.end() && it->second.status == "printing") {
                auto word = lastWord_.find(key);
                it->second.status = word == lastWord_.end() ? "disconnected" : word->second;
            }
        }
        if (!answer.jobuuid.empty()) applyJobEvent(key, PrintEvent::StartNotSent, "", answer.jobuuid);
        markStatusChanged();
        return;
    } else if (!answer.error.empty()) {
        kind = 2;
    } else {
        rapidjson::Document doc;
        if (platform::parseJson(doc, answer.reply) && doc.IsObject())
            if (auto resp = doc.FindMember("response"); resp != doc.MemberEnd() && resp->value.IsObject())
                if (textMember(resp->value, "status") == "error") {
                    kind = 1;
                    // The printer's reason: services put it in "message", some in "data" or "error".
                    for (const char* member : {"message", "data", "error"})
                        if (message.empty()) message = textMember(resp->value, member);
                }
    }
    // Accepted, refused and unanswered follow each other in PrintEvent.
    const PrintEvent event = static_cast<PrintEvent>(static_cast<int>(which->accepted) + kind);
    if (start) {
        if (kind == 1) logError("Printer %s refused the print %s: %s", key.c_str(), answer.jobuuid.c_str(), message.c_str());
        if (!answer.jobuuid.empty()) applyJobEvent(key, event, message, answer.jobuuid);
        return;
    }
    if (kind != 0) {
        logError("Printer %s did not take %s: %s", key.c_str(), which->command,
                 kind == 1 ? message.c_str() : answer.error.c_str());
        // The printer goes on as it was: it shows its own word again, and its buttons with it.
        std::lock_guard<std::mutex> lock(printersMutex_);
        if (auto it = printers_.find(key); it != printers_.end() && it->second.status == which->shown) {
            auto word = lastWord_.find(key);
            it->second.status = word == lastWord_.end() ? "disconnected" : word->second;
            heldReplies_.erase(key);
        }
    }
    applyJobEvent(key, event, message);
    markStatusChanged();
}

void PrinterManager::collectCommandAnswers() {
    std::vector<AwaitedAnswer> ready;
    {
        std::lock_guard<std::mutex> lock(printersMutex_);
        for (auto it = awaited_.begin(); it != awaited_.end();) {
            // A slot taken elsewhere has nothing left to read.
            if (!linkQueue.holds(it->slot)) {
                it = awaited_.erase(it);
            } else if (linkQueue.isReady(it->slot)) {
                ready.push_back(*it);
                it = awaited_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const AwaitedAnswer& a : ready) applyCommandAnswer(a.key, linkQueue.take(a.slot));
}

std::vector<JobEnd> PrinterManager::takeJobEnds() {
    std::lock_guard<std::mutex> lock(jobsMutex);
    std::vector<JobEnd> out;
    out.swap(jobEnds_);
    return out;
}

void PrinterManager::applyJobEvent(const std::string& key, PrintEvent event, const std::string& printerMessage,
                                   const std::string& onlyJob) {
    static const JobEnd::Outcome outcomes[] = {JobEnd::Finished, JobEnd::Finished, JobEnd::Failed,
                                               JobEnd::Cancelled, JobEnd::Resumed, JobEnd::NotCarriedOut};
    std::lock_guard<std::mutex> lock(jobsMutex);
    // The closed prints too: a lost print's later end is told whether or not its tile is up.
    for (const auto& job : followedPrints()) {
        if (job->printerKey != key || (!onlyJob.empty() && job->uuid != onlyJob)) continue;
        // A job put into the printing state by hand (not through startJob) prints.
        PrintPhase phase = static_cast<PrintPhase>(job->printPhase);
        if (job->printPhase < 0) {
            if (job->state.load() != kJobPrinting) continue;
            phase = PrintPhase::Printing;
        }
        const PrintStep step = printStep(phase, event);
        job->printPhase = static_cast<int>(step.next);
        job->state = jobStateOf(step.next);
        if (step.notice == PrintNotice::Failed) job->errorText = step.reason;
        if (step.next == PrintPhase::Printing) job->errorText.clear();
        if (step.notice == PrintNotice::None) continue;
        const JobEnd::Outcome outcome = outcomes[static_cast<int>(step.notice)];
        jobEnds_.push_back(JobEnd{job->uuid, key, outcome, step.reason, printerMessage});
        logInfo("Print job %s on %s: %s at %s -> %s%s%s", job->uuid.c_str(), key.c_str(), phaseName(phase),
                eventName(event), phaseName(step.next), *step.reason ? ", " : "", step.reason);
    }
    settleClosedPrints();
}

void PrinterManager::settleJobs(const std::string& key, const std::string& s, const std::string& reportedJob,
                                const std::string& printerMessage) {
    std::vector<std::pair<std::string, PrintEvent>> events;
    {
        std::lock_guard<std::mutex> lock(jobsMutex);
        for (const auto& job : followedPrints()) {
            if (job->printerKey != key || (job->printPhase < 0 && job->state.load() != kJobPrinting)) continue;
            PrintEvent e;
            if (replyEvent(s, reportedJob, job->uuid, e)) events.emplace_back(job->uuid, e);
        }
    }
    for (const auto& [uuid, e] : events) {
        applyJobEvent(key, e, printerMessage, uuid);
        if (!settledReply(e)) continue;
        // A settled printer that has not begun a taken print after a bounded while has lost it.
        bool overdue = false;
        {
            std::lock_guard<std::mutex> lock(jobsMutex);
            for (const auto& job : jobs)
                if (job->uuid == uuid && job->printerKey == key &&
                    job->printPhase == static_cast<int>(PrintPhase::Accepted))
                    overdue = ++job->notBegunPolls == kPollsToBeginPrint;
        }
        if (overdue) applyJobEvent(key, PrintEvent::BeginOverdue, printerMessage, uuid);
    }
}

bool PrinterManager::countAbsentPrinters(const std::set<std::string>& named) {
    bool changed = false;
    for (auto& [key, r] : printers_) {
        // Custom printers and the placeholder are not the service's: its replies never name them.
        if ((placeholderShown_ && key == kPlaceholder) || r.linkState == 2 || named.count(key) != 0) {
            absentPolls_.erase(key);
            if (named.count(key) == 0) silentPolls_.erase(key);
            continue;
        }
        const int polls = ++absentPolls_[key];
        countSilence(key, false);
        if (polls < kAbsentPollsToDisconnect || r.status == "disconnected") continue;
        logError("Printer %s: no word from the printer link for %d polls; disconnected", key.c_str(),
                 kAbsentPollsToDisconnect);
        r.status = "disconnected";
        r.linkState = 0;
        r.PrintTime.clear();
        r.RunTime.clear();
        r.temperature = std::nanf("");
        changed = true;
    }
    return changed;
}

void PrinterManager::countSilence(const std::string& key, bool settled) {
    if (settled) {
        silentPolls_.erase(key);
        return;
    }
    // Its print may go on meanwhile: only a long silence loses it (and it may still come back).
    // Every poll past the allowance counts, so a print the printer took meanwhile is lost too.
    if (++silentPolls_[key] >= kSilentPollsToLoseJob) applyJobEvent(key, PrintEvent::PrinterSilent, "");
}

void PrinterManager::applyReply(const std::string& replyText, const std::function<bool(const std::string&)>& held) {
    bool changed = false;
    rapidjson::Document doc;
    const bool parsed = static_cast<bool>(platform::parseJson(doc, replyText));
    const rapidjson::Value* data = nullptr;
    if (parsed && doc.IsObject()) {
        auto resp = doc.FindMember("response");
        if (resp != doc.MemberEnd() && resp->value.IsObject() && textMember(resp->value, "status") != "error") {
            auto d = resp->value.FindMember("data");
            if (d != resp->value.MemberEnd() && d->value.IsObject()) data = &d->value;
        }
    }
    // A reply that tells nothing of any printer (unreadable, refused, without printers) is a
    // failed poll: the service may keep answering so while a print is lost.
    if (!data) {
        logError("Printer status reply not understood: %.200s", replyText.c_str());
        std::lock_guard<std::mutex> lock(printersMutex_);
        changed = countAbsentPrinters({});
    }
    std::set<std::string> named;
    if (data) {
        for (auto m = data->MemberBegin(); m != data->MemberEnd(); ++m) {
            const rapidjson::Value& v = m->value;
            std::string id(m->name.GetString(), m->name.GetStringLength());
            // A record without the printer's status tells nothing of it: it counts as absent.
            if (!v.IsObject()) continue;
            std::string s = textMember(v, "printerstatus");
            if (s.empty()) continue;
            const std::string key = PrinterRecord::kLinkKeyPrefix + id;
            named.insert(key);
            std::string printTime = textMember(v, "PrintTime");
            std::string runTime = textMember(v, "RunTime");
            int line = 0;
            if (auto it = v.FindMember("currentgcodeline"); it != v.MemberEnd() && it->value.IsInt())
                line = it->value.GetInt();
            float temp = 0;
            if (auto it = v.FindMember("extruder0temp"); it != v.MemberEnd() && it->value.IsNumber())
                temp = static_cast<float>(it->value.GetDouble());
            std::string j = textMember(v, "jobuuid");
            std::string e = textMember(v, "lasterror");

            std::lock_guard<std::mutex> lock(printersMutex_);
            // The placeholder goes when the first printer is reported, even one of its key.
            bool setChanged = placeholderShown_;
            if (placeholderShown_) {
                printers_.erase(kPlaceholder);
                placeholderShown_ = false;
                if (selectedPrinterName_ == kPlaceholder) selectedPrinterName_ = key;
            }
            auto it = printers_.find(key);
            if (it == printers_.end()) {
                lastLinkPrinterKey_ = key;
                it = printers_.emplace(key, printing::defaultKelmPrinter("Kelm", id)).first;
                setChanged = true;
            }
            if (setChanged) markPrintersChanged();
            PrinterRecord& r = it->second;
            // A reply the service gave before it took the printer's last command keeps the
            // status and job that command set; the next reply brings them.
            const bool stale = held(key);
            if (!stale) lastWord_[key] = s;
            // The printer's own word goes through the print table, whether or not its status
            // changed: a first reply may already be the last ("finished" of a short print).
            if (!stale) {
                settleJobs(key, s, j, e);
                // A word outside the table is still an answer: only a booting printer (or none) is silent.
                PrintEvent event;
                countSilence(key, !replyEvent(s, j, "", event) || settledReply(event));
            }
            // A Stop, Pause or Resume that is out shows until the printer says something else than
            // before it, the command is refused, or the printer has said the same for
            // kRepliesToCarryOut replies.
            const char* before = wordBefore(r.status, wordAtCommand_[key]);
            if (!stale && before && s == before) {
                if (++heldReplies_[key] < kRepliesToCarryOut) {
                    s = r.status;
                } else {
                    logError("Printer %s still says %s %d replies after the command", key.c_str(), before,
                             kRepliesToCarryOut);
                    heldReplies_.erase(key);
                    applyJobEvent(key,
                                  r.status == "stopping"  ? PrintEvent::StopOverdue
                                  : r.status == "pausing" ? PrintEvent::PauseOverdue
                                                          : PrintEvent::ResumeOverdue,
                                  "");
                }
            } else if (!stale) {
                heldReplies_.erase(key);
            }
            if (!stale && s != r.status) r.status = s, changed = true;
            if (r.PrintTime != printTime) r.PrintTime = printTime, changed = true;
            if (r.RunTime != runTime) r.RunTime = runTime, changed = true;
            if (r.currentGcodeLine != line) r.currentGcodeLine = line, changed = true;
            if (!(r.temperature == temp) && !(std::isnan(r.temperature) && std::isnan(temp)))
                r.temperature = temp, changed = true;
            if (!stale && r.jobUuid != j) r.jobUuid = j, changed = true;
            if (r.lastError != e) r.lastError = e, changed = true;
            r.linkState = e.empty() ? 1 : 0;
        }
        std::lock_guard<std::mutex> lock(printersMutex_);
        if (countAbsentPrinters(named)) changed = true;
    }
    if (changed || statusChangeTime.load() < nowSeconds() - 30) markStatusChanged();
}

// ---- keeper ----

bool PrinterManager::findLinkServiceExe(bool useCurrentDirectory, bool mustExist) {
    // The service is only ever started from the program folder (or a configured path):
    // a file of that name in the current directory is never used.
    if (useCurrentDirectory) return false;
    std::filesystem::path candidate = std::filesystem::path(resourceDir) / "GQTR" / "GQTR";
    std::error_code ec;
    if (mustExist && !std::filesystem::is_regular_file(candidate, ec)) return false;
    linkServicePath = candidate.string();
    return true;
}

int PrinterManager::launchLinkService() {
    std::error_code ec;
    if (linkServicePath.empty() || !std::filesystem::is_regular_file(linkServicePath, ec)) {
        if (!serviceMissingLogged_)
            logError("Printer link service not found: %s", linkServicePath.c_str());
        serviceMissingLogged_ = true;
        return ENOENT;
    }
    serviceMissingLogged_ = false;
    pid_t pid = 0;
    int e = processes_->spawnDetached(linkServicePath, pid);
    if (e != 0) {
        logError("Printer link service %s did not start: %s", linkServicePath.c_str(), std::strerror(e));
        return e;
    }
    linkServiceProcess = pid;
    return 0;
}

bool PrinterManager::isLinkServiceRunning() {
    if (linkServicePath.empty()) return false;
    pid_t found = processes_->findByExecutable(linkServicePath);
    if (found > 0) linkServiceProcess = found;
    return found > 0;
}

void PrinterManager::tick() {
    if (!enabled) return;
    advanceNextJob();
    int64_t now = nowSeconds();
    if (now < nextServiceCheck) return;
    nextServiceCheck = now + 1;
    if (linkServicePath.empty() && !configuredServicePath_) findLinkServiceExe(false, true);
    if (linkServiceProcess > 0 && processes_->isRunning(linkServiceProcess, linkServicePath)) return;
    linkServiceProcess = 0;
    if (options_.adoptRunningService && isLinkServiceRunning()) return;
    launchLinkService();
}

}  // namespace printing
