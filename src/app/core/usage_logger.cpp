/*
 * Keeps usage records as JSON files in a cache folder and posts them from a background thread.
 * init comes first, because it sets the paths: it turns the files left by the previous run into an
 * exit entry, starts a new state file, writes a launch entry and starts the upload. During the run
 * checkpoint replaces the state file and logEvent appends to the events file, from which the next
 * init reports this run. checkpoint and appendToFile do nothing when pip is negative or 2, and the
 * upload starts only when it is 1.
 */
#include "app/core/usage_logger.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/core/dump_packing.h"
#include "app/core/file_system.h"
#include "app/core/path.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "app/core/usage_ids.h"
#include "platform/display_info.h"
#include "platform/fd_io.h"
#include "platform/json_parse.h"
#include "platform/log.h"
#include "platform/os_description.h"
#include "platform/system_info.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Members = std::vector<std::pair<std::string, std::string>>;

const char kIdFileName[] = "dev.odirizerurevizuvod.ud";

std::string now() { return formatCurrentTime("%Y-%m-%d %H-%M-%S"); }

// The toolkit's resolvePath join: absolute or drive names stand as they are.
std::string joined(const std::string& folder, const std::string& name) {
    // A colon anywhere counts as a drive name, so a file name built from a timestamp lands in the
    // folder only because now() writes the time with hyphens.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)) return name;
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + "/" + name;
}

void key(Writer& w, const std::string& k) { w.Key(k.c_str(), static_cast<rapidjson::SizeType>(k.size())); }
void str(Writer& w, const std::string& v) { w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size())); }
void member(Writer& w, const std::string& k, const std::string& v) {
    key(w, k);
    str(w, v);
}

// A JSON object read from a file: false unless it reads, parses and its root is an object.
bool readJsonObject(const std::string& file, rapidjson::Document& doc) {
    std::string text;
    if (!readFileToString(file, text) || text.empty()) return false;
    return platform::parseJson(doc, text) && doc.IsObject();
}

bool readStringMember(const rapidjson::Value& obj, const char* name, std::string& out) {
    if (!obj.IsObject()) return false;
    if (!obj.HasMember(name) || !obj[name].IsString()) return false;
    out.assign(obj[name].GetString(), obj[name].GetStringLength());
    return true;
}

// An events-style file ("[" and values joined by ","), parsed once "]" is appended.
bool readOpenArray(const std::string& file, rapidjson::Document& doc) {
    std::string text;
    if (!readFileToString(file, text) || text.empty()) return false;
    text += "]";
    return platform::parseJson(doc, text) && doc.IsArray();
}

}  // namespace

Members LogDataEntry::members() const {
    Members m{{"key", key}};
    // An entry without data text carries its key alone; data_int appears only beside data_text.
    if (!dataText.empty()) {
        m.emplace_back("data_text", dataText);
        m.emplace_back("data_int", "1");
    }
    return m;
}

Members LogErrorEntry::members() const {
    // misc_data is JSON text inside a string member. dump is pasted in as it is, so it must hold
    // no character that JSON would need escaped.
    return {{"exception_msg", exceptionMsg.empty() ? "none" : exceptionMsg},
            {"exception_name", exceptionName.empty() ? "?" : exceptionName},
            {"log", log},
            {"stack", stack.empty() ? "?" : stack},
            {"misc_data", "{\"dump\":\"" + dump + "\"}"}};
}

std::shared_ptr<Logger> Logger::instance() {
    static std::shared_ptr<Logger> holder = std::make_shared<Logger>();
    return holder;
}

// The session id exists before init and stays the same for the life of the object, so the state
// file, the dump and crash.json can be matched by it.
Logger::Logger() : sessionId_(generateSessionId()) {}

// The upload thread uses this object, so it has to end before the members are destroyed.
Logger::~Logger() { stopUpload(); }

int Logger::pip() const { return host_ ? host_->pip() : -1; }

// Returns true on every path, including those where nothing is recorded.
bool Logger::init(const std::string& dataFolder, UsageLoggerHost* host, UsageRequestService* service) {
    host_ = host;
    service_ = service;

    const std::string roaming = appDataFolder(false);
    if (!roaming.empty()) {
        // The folder has to exist before the id file can be written into it.
        createDirectoryTree(roaming.c_str());
        softwareUserId_ = readOrCreateInstallationId(joined(roaming, kIdFileName));
    }

    try {
        path(dataFolder).mkdirp();
    } catch (const std::runtime_error&) {
        createDirectoryTree(dataFolder.c_str());
    }
    cacheFolder_ = joined(dataFolder, "pipc");
    if (!claimPrivateFolder(cacheFolder_)) {
        // No folder of ours to keep entries in: nothing is written, read or removed anywhere.
        logError("Usage statistics off: no cache folder at %s", cacheFolder_.c_str());
        // With the path empty and the host gone, pip() gives -1 and dumpPath() gives "", which
        // turns the later calls that would write into no-ops.
        cacheFolder_.clear();
        host_ = nullptr;
        return true;
    }
    removeStaleTemporaryFiles(cacheFolder_);
    if (!roaming.empty()) removeStaleTemporaryFiles(roaming);
    eventsPath_ = joined(cacheFolder_, "sevents.json");
    jobsPath_ = joined(cacheFolder_, "sjobs.json");
    statePath_ = joined(cacheFolder_, "sstate.json");
    softwareVersion_ = kSoftwareVersion;

    if (pip() == 2) {
        // Declined: only the dumps of earlier sessions go, here rather than in the crash handler.
        removeOtherSessionsDumps();
        return true;
    }

    std::string stateText;
    if (readFileToString(statePath_, stateText)) reportPreviousRun(stateText);

    // This overwrites the previous run's state, so the report has to come first; the two files
    // removed next are read by that report as well. Without a name no "_checkpoint" member is
    // written, and the next run takes its absence for a crash.
    checkpoint(nullptr);
    ::unlink(eventsPath_.c_str());
    ::unlink(jobsPath_.c_str());

    LogDataEntry launch;
    launch.key = "session.launch";
    launch.timestamp = now();
    {
        // The details travel as JSON text inside the string member data_text, so they are built
        // with a writer of their own.
        rapidjson::StringBuffer sb;
        Writer w(sb);
        w.StartObject();
        member(w, "language", host_ ? host_->languageCode() : std::string());
        member(w, "monitor_resolution", host_ ? host_->monitorResolution() : std::string());
        member(w, "cpu", platform::cpuBrandString());
        member(w, "os_arch", platform::osArchText());
        member(w, "timestamp", launch.timestamp);
        w.EndObject();
        launch.dataText = sb.GetString();
    }
    writeEntry(launch);
    // Started after the launch entry is written, so that the entry is already in the folder when
    // the upload lists it.
    startUpload();
    return true;
}

// Builds the exit entry of the run that left stateText and, if that run crashed and its dump can
// be packed, an error entry before it. State text that is not a JSON object reports nothing.
void Logger::reportPreviousRun(const std::string& stateText) {
    rapidjson::Document state;
    if (stateText.empty() || !platform::parseJson(state, stateText) || !state.IsObject()) return;

    LogDataEntry exit;
    exit.key = "session.exit";
    // The old run's id and version are set on the entry because writeEntry fills empty ones with
    // those of the current run.
    readStringMember(state, "session_id", exit.sessionId);
    readStringMember(state, "software_version", exit.softwareVersion);
    readStringMember(state, "data_text", exit.dataText);
    if (!readStringMember(state, "_timestamp", exit.timestamp)) exit.timestamp = now();
    std::string checkpointText;
    if (!readStringMember(state, "_checkpoint", checkpointText)) checkpointText = "crash";

    // Only a well-formed session id may name a dump: anything else could reach other files.
    if (checkpointText == "crash" && isValidSessionId(exit.sessionId)) {
        LogErrorEntry err;
        std::string dump = joined(cacheFolder_, exit.sessionId + ".dmp");
        err.dump = packDumpFile(dump);
        if (!err.dump.empty()) {
            rapidjson::Document crash;
            std::string crashSession;
            // crash.json counts only when it names the same session; one left by another run would
            // attach the wrong message. Without a match members() supplies "none" and "?".
            if (readJsonObject(joined(cacheFolder_, "crash.json"), crash) &&
                readStringMember(crash, "session_id", crashSession) && crashSession == exit.sessionId) {
                err.sessionId = crashSession;
                readStringMember(crash, "exception_msg", err.exceptionMsg);
                readStringMember(crash, "exception_name", err.exceptionName);
                readStringMember(crash, "_timestamp", err.timestamp);
                // Both entries end up with one time: the crash time if crash.json has it,
                // otherwise the time taken from the state.
                exit.timestamp = err.timestamp.empty() ? exit.timestamp : err.timestamp;
                if (err.timestamp.empty()) err.timestamp = exit.timestamp;
            } else {
                err.sessionId = exit.sessionId;
                err.timestamp = exit.timestamp;
            }
            err.softwareVersion = exit.softwareVersion;
            // The dump goes only once its packed form is in a written entry; if the write fails it
            // stays on disk.
            if (writeEntry(err)) ::unlink(dump.c_str());
        }
    }

    rapidjson::StringBuffer sb;
    Writer w(sb);
    w.StartObject();
    rapidjson::Document events, jobs;
    // A section is left out when its file is missing, empty or does not parse, and the exit entry
    // is still written.
    if (readOpenArray(eventsPath_, events)) {
        key(w, "events");
        events.Accept(w);
    }
    if (readOpenArray(jobsPath_, jobs)) {
        key(w, "print_job_count");
        w.Uint(jobs.Size());
        key(w, "print_jobs");
        jobs.Accept(w);
    }
    member(w, "checkpoint", checkpointText);
    member(w, "timestamp", exit.timestamp);
    w.EndObject();
    exit.dataText = sb.GetString();
    writeEntry(exit);
}

void Logger::removeOtherSessionsDumps() {
    if (cacheFolder_.empty()) return;
    // A session's dump is "<id>.dmp" exactly (the extension compared case-sensitively).
    std::vector<std::string> names;
    listDirectory(cacheFolder_, "", names, true);
    constexpr size_t kIdLength = 40;
    for (const auto& name : names) {
        // The length is tested first because compare throws when its start lies past the end of a
        // shorter name. A match has 40 + 4 = 44 characters.
        if (name.size() != kIdLength + 4 || name.compare(kIdLength, 4, ".dmp") != 0) continue;
        const std::string stem = name.substr(0, kIdLength);
        // This session's own dump is spared. A valid id has only hexadecimal digits, so joined
        // keeps the name inside the cache folder.
        if (stem != sessionId_ && isValidSessionId(stem)) ::unlink(joined(cacheFolder_, name).c_str());
    }
}

// Each call replaces the state file whole, so it holds just the latest checkpoint and its time.
void Logger::checkpoint(const char* name) {
    const int p = pip();
    if (p < 0 || p == 2) return;
    rapidjson::StringBuffer sb;
    Writer w(sb);
    w.StartObject();
    member(w, "session_id", sessionId_);
    member(w, "software_version", softwareVersion_);
    if (name) member(w, "_checkpoint", name);
    member(w, "_timestamp", now());
    w.EndObject();
    if (!writeFileReplacing(statePath_, std::string_view(sb.GetString(), sb.GetSize())))
        logError("Cannot update log cache");
}

// The value is stored as it stands and must be one complete JSON value, because the next run
// parses the file as a single array.
void Logger::logEvent(const std::string& jsonValue) { appendToFile(eventsPath_, jsonValue); }

void Logger::appendToFile(const std::string& file, const std::string& jsonValue) {
    const int p = pip();
    if (p < 0 || p == 2) return;
    // Held over both the size test and the write: otherwise two threads could each find the file
    // empty and each write "[".
    std::lock_guard<std::mutex> lock(logMutex_);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logError("Cannot update log cache");
        return;
    }
    struct stat st;
    // Logging 1 and then 2 leaves "[1,2" in the file; the closing bracket is added only in memory,
    // when it is read back.
    const bool first = ::fstat(fd, &st) == 0 && st.st_size == 0;
    const std::string chunk = (first ? "[" : ",") + jsonValue;
    if (!platform::writeAll(fd, chunk.data(), chunk.size())) logError("Cannot update log cache");
    ::close(fd);
}

// Gives the first name writeEntry tries, without the number it adds when that name is taken.
std::string Logger::cacheFileName(const LogEntry& entry) const {
    std::string name = entry.timestamp;
    replaceFirst(name, " ", "_");
    return name + entry.tag() + ".json";
}

// Stores one entry as a file of its own and returns true only when it was written and closed
// without error.
bool Logger::writeEntry(const LogEntry& entry) {
    rapidjson::StringBuffer sb;
    Writer w(sb);
    w.StartObject();
    member(w, "client_os_info", osInfo());
    member(w, "session_id", entry.sessionId.empty() ? sessionId_ : entry.sessionId);
    member(w, "software_type", "3D");
    member(w, "software_user_id", std::to_string(softwareUserId_));
    member(w, "software_version", entry.softwareVersion.empty() ? softwareVersion_ : entry.softwareVersion);
    for (const auto& m : entry.members()) member(w, m.first, m.second);
    w.EndObject();
    const std::string text(sb.GetString(), sb.GetSize());

    std::string base = entry.timestamp;
    replaceFirst(base, " ", "_");
    // Timestamps are whole seconds, so names can collide: the second entry with the same time and
    // tag gets "_2" before its tag, the third "_3". After 999 taken names the entry is given up.
    for (int n = 1; n < 1000; ++n) {
        std::string name = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + entry.tag() + ".json";
        const std::string file = joined(cacheFolder_, name);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;  // the name is taken: keep both entries
        if (fd < 0) break;
        bool ok = platform::writeAll(fd, text.data(), text.size());
        // close can report a write error that came late, so it counts as a failure too. The
        // incomplete file is then removed and is not left for the upload to find.
        if (::close(fd) != 0) ok = false;
        if (ok) return true;
        ::unlink(file.c_str());
        break;
    }
    logError("Cannot update log cache");
    return false;
}

std::string Logger::dumpPath() const {
    return cacheFolder_.empty() ? std::string() : joined(cacheFolder_, sessionId_ + ".dmp");
}

platform::CrashHandlerSetup Logger::crashHandlerSetup() const {
    platform::CrashHandlerSetup s;
    s.dumpPath = dumpPath();
    // The dump path is handed over even when pip is 2, but crash.json is not.
    if (pip() != 2 && !cacheFolder_.empty()) s.crashJsonPath = joined(cacheFolder_, "crash.json");
    s.sessionId = sessionId_;
    return s;
}

// Leaves the crash's name and message for the next run, which pairs them with the dump by session
// id. Null or empty texts become "?" and "none".
void Logger::reportCrash(const char* name, const char* detail) {
    const int p = pip();
    if (p >= 0 && p != 2) {
        rapidjson::StringBuffer sb;
        Writer w(sb);
        w.StartObject();
        member(w, "session_id", sessionId_);
        member(w, "exception_msg", detail && *detail ? detail : "none");
        member(w, "exception_name", name && *name ? name : "?");
        member(w, "_timestamp", now());
        w.EndObject();
        if (!writeFileReplacing(joined(cacheFolder_, "crash.json"), std::string_view(sb.GetString(), sb.GetSize())))
            logError("Cannot update log cache");
    } else {
        removeOtherSessionsDumps();
    }
}

void Logger::startUpload() {
    // One upload per object: after a start, a later call does nothing, even if the first found no
    // files.
    if (uploadStarted_ || pip() != 1) return;
    uploadStarted_ = true;
    std::vector<std::string> names;
    listDirectory(cacheFolder_, "", names, false);
    // Entry names start with a timestamp, so the leading digit picks them out and leaves
    // sevents.json, sjobs.json, sstate.json and crash.json alone.
    for (auto& n : names)
        if (endsWithNoCase(n, ".json") && n[0] >= '0' && n[0] <= '9') uploadFiles_.push_back(n);
    if (uploadFiles_.empty()) return;
    // The timestamps run from year to second, so sorting them as text puts the oldest first.
    std::sort(uploadFiles_.begin(), uploadFiles_.end());
    uploadIndex_ = 0;
    // Signed on purpose: with 3 files count - 20 is -17 and nothing is deleted, where an unsigned
    // difference would wrap to a huge number. With 25 files indices 0 to 4 are deleted and the
    // newest 20 stay.
    const int count = static_cast<int>(uploadFiles_.size());
    for (; uploadIndex_ < count - 20; ++uploadIndex_)
        ::unlink(joined(cacheFolder_, uploadFiles_[static_cast<size_t>(uploadIndex_)]).c_str());
    // Steps back by one because uploadLoop increments before it reads: with 25 files the index
    // goes from 5 to 4 and the first upload is number 5.
    --uploadIndex_;
    stopRequested_ = false;
    // From here on the thread alone uses uploadFiles_ and uploadIndex_, which have no lock, so
    // both must be complete before it starts.
    uploadThread_ = std::thread([this] { uploadLoop(); });
}

// Posts the entries one after another, oldest first. An unreadable file is skipped, while a reply
// that checkReply turns down ends the loop and leaves the remaining files for a later run.
void Logger::uploadLoop() {
    platform::prepareThreadForCrashes();
    while (!stopRequested_.load()) {
        if (++uploadIndex_ >= static_cast<int>(uploadFiles_.size())) break;
        const std::string uploadPath = joined(cacheFolder_, uploadFiles_[static_cast<size_t>(uploadIndex_)]);
        std::string text;
        if (!platform::readWholeFd(uploadPath, text, true)) {
            logError("Cannot load log cache");
            continue;
        }
        std::string method;
        Members params;
        // Text that is not a JSON object can never become a request, so its file is deleted rather
        // than tried again at every run.
        if (!requestFromCachedEntry(uploadPath, text, method, params)) {
            ::unlink(uploadPath.c_str());
            continue;
        }
        // Loaded once, so that the null test and the calls below use the same pointer.
        UsageRequestService* service = service_.load();
        if (!service) break;
        platform::HttpResponse reply = service->postRequest(service->buildRequest(method, params), &stopRequested_);
        if (!checkReply(reply, uploadPath)) break;
    }
}

bool Logger::requestFromCachedEntry(const std::string& fileName, const std::string& text, std::string& method,
                                    Members& params) {
    rapidjson::Document doc;
    if (!platform::parseJson(doc, text) || !doc.IsObject()) return false;
    // The file name alone decides the method, so the tag of an error entry has to keep giving
    // names that end in "error.json".
    method = endsWithNoCase(fileName, "error.json") ? "log_software_error" : "log_software_data";
    params.clear();
    for (rapidjson::SizeType i = 0; i < doc.MemberCount(); ++i) {
        const auto& m = *(doc.MemberBegin() + i);
        // writeEntry stores its members as strings, so members of other types are passed over.
        if (!m.value.IsString()) continue;
        if (m.value.GetStringLength() > 0 && m.value.GetString()[0] == '_') continue;
        params.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                            std::string(m.value.GetString(), m.value.GetStringLength()));
    }
    return true;
}

// Returns true when the loop may go on to the next entry and false when it should stop. Status 200
// with JSON deletes the file, and so does status 500 with "success": false; status 500 without
// JSON keeps it and stops.
bool Logger::checkReply(const platform::HttpResponse& response, const std::string& uploadPath) {
    if (response.hasError()) {
        // Out of reach (offline, no service configured) is ordinary: the entry waits for later.
        logMessage(response.unreachable ? LogLevel::Info : LogLevel::Error, response.errorMessage);
        return false;
    }
    rapidjson::Document doc;
    const bool json = static_cast<bool>(platform::parseJson(doc, response.body));
    const bool is2xx = response.status >= 200 && response.status < 300;
    const bool definitiveNo = json && doc.IsObject() && doc.HasMember("success") && doc["success"].IsBool() &&
                              !doc["success"].GetBool();
    // Keep the entry unless the service took it (2xx with JSON) or refused it for good.
    if (!(is2xx && json) && !definitiveNo) {
        logError("Usage upload stopped: HTTP status %ld", response.status);
        return false;
    }
    ::unlink(uploadPath.c_str());
    // The file is gone by now, so what follows affects only the log. A reply of unexpected shape
    // does not stop the upload.
    if (!doc.IsObject() || !doc.HasMember("success") || !doc["success"].IsBool()) {
        logError("JSON response format error");
        return true;
    }
    if (doc["success"].GetBool()) {
        // The outer "success" covers the request and a second one inside "data" is looked at as
        // well; each level is checked for its type before it is read.
        const bool shaped = doc.HasMember("data") && doc["data"].IsObject() && doc["data"].HasMember("success") &&
                            doc["data"]["success"].IsBool();
        if (!shaped) {
            logError("JSON response format error");
        } else if (!doc["data"]["success"].GetBool()) {
            std::string msg;
            if (readStringMember(doc["data"], "msg", msg)) logInfo("%s", msg.c_str());
        }
    } else {
        std::string msg;
        if (readStringMember(doc, "msg", msg))
            logInfo("%s", msg.c_str());
        else
            logError("JSON response format error");
    }
    return true;
}

// Asks the thread to stop, waits for it and only then clears the service. After the return the
// thread no longer uses the service, so its owner may destroy it. A repeated call finds nothing to
// join.
void Logger::stopUpload() {
    stopRequested_ = true;
    if (uploadThread_.joinable()) uploadThread_.join();
    service_ = nullptr;
}

// Waits without asking for a stop, so it can last until the whole list has been handled.
void Logger::joinUpload() {
    if (uploadThread_.joinable()) uploadThread_.join();
}

std::string Logger::osInfo() { return platform::osInfoText(); }

std::string Logger::displayInfo(int count, const std::function<bool(int, int*, int*)>& mode) {
    return platform::displayInfoText(count, mode);
}
