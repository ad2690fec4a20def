#pragma once
// Usage statistics: session and installation ids, the cached JSON entries in the "pipc" cache
// folder, the state file that tells the next run how this one ended, print events, crash
// reports of the previous run, and the upload of cached entries on a worker thread.
// What the logger needs from higher layers (settings, translations, displays, the web service)
// comes through the small interfaces below.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/crash_handler.h"
#include "platform/https_client.h"

// The settings, translations and displays as the logger sees them.
class UsageLoggerHost {
public:
    virtual ~UsageLoggerHost() = default;
    // Consent ("pip"): 0 not asked, 1 allowed, 2 declined. Read at every operation.
    virtual int pip() const = 0;
    virtual std::string languageCode() const = 0;
    // The "monitor_resolution" text (see Logger::displayInfo).
    virtual std::string monitorResolution() const = 0;
};

// The web service: builds a request body from a method and string parameters in order, and
// posts it. The cancel flag aborts a transfer in progress.
class UsageRequestService {
public:
    virtual ~UsageRequestService() = default;
    virtual std::string buildRequest(const std::string& method,
                                     const std::vector<std::pair<std::string, std::string>>& params) = 0;
    virtual platform::HttpResponse postRequest(const std::string& body, const std::atomic<bool>* cancel) = 0;
};

// A cached record. Every member value is a JSON string.
struct LogEntry {
    virtual ~LogEntry() = default;
    virtual const char* tag() const = 0;
    virtual std::vector<std::pair<std::string, std::string>> members() const = 0;
    std::string timestamp;        // "%Y-%m-%d %H-%M-%S" local time
    std::string sessionId;        // empty: the current session
    std::string softwareVersion;  // empty: the current version
};

struct LogDataEntry : LogEntry {
    const char* tag() const override { return key == "session.exit" ? "e" : ""; }
    std::vector<std::pair<std::string, std::string>> members() const override;
    std::string key;
    std::string dataText;  // JSON text; "data_text" and "data_int" only when not empty
};

struct LogErrorEntry : LogEntry {
    const char* tag() const override { return "error"; }
    std::vector<std::pair<std::string, std::string>> members() const override;
    std::string exceptionMsg, exceptionName, log, stack, dump;
};

class Logger {
public:
    static constexpr const char* kSoftwareVersion = "1.2.287";

    static std::shared_ptr<Logger> instance();
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Start-up processing: installation id, cache folder, the previous run's exit (and crash)
    // entries, this run's state file and launch entry, then the upload. Always true.
    bool init(const std::string& dataFolder, UsageLoggerHost* host, UsageRequestService* service);
    void checkpoint(const char* name);
    void normalExit() { checkpoint("normalExit"); }
    // Appends one JSON value (a complete JSON text) to the events file.
    void logEvent(const std::string& jsonValue);
    void appendToFile(const std::string& path, const std::string& jsonValue);
    // Writes a cached entry file; a name already taken gets "_2", "_3", ... before the tag.
    bool writeEntry(const LogEntry& entry);
    std::string cacheFileName(const LogEntry& entry) const;

    std::string dumpPath() const;
    // What installCrashHandler needs: the dump path and, unless consent was declined, crash.json.
    platform::CrashHandlerSetup crashHandlerSetup() const;
    // Records a crash outside a signal handler (the handler writes crash.json itself).
    void reportCrash(const char* name, const char* detail);

    void startUpload();
    void stopUpload();
    // Waits for a running upload to end by itself (tests).
    void joinUpload();
    bool checkReply(const platform::HttpResponse& response, const std::string& uploadPath);
    // The request of one cached entry file: false when the text is not a JSON object (the
    // entry is then deleted unsent). String members whose value does not begin with "_" become
    // the parameters, in file order.
    static bool requestFromCachedEntry(const std::string& fileName, const std::string& text, std::string& method,
                                       std::vector<std::pair<std::string, std::string>>& params);

    static std::string osInfo();
    // "monitor_resolution": "WxH" per display joined by ", "; failures as the texts below.
    static std::string displayInfo(int count, const std::function<bool(int index, int* w, int* h)>& mode);

    const std::string& sessionId() const { return sessionId_; }
    uint64_t softwareUserId() const { return softwareUserId_; }
    const std::string& cacheFolder() const { return cacheFolder_; }

private:
    int pip() const;
    void reportPreviousRun(const std::string& stateText);
    void removeOtherSessionsDumps();
    void uploadLoop();

    std::string sessionId_;
    uint64_t softwareUserId_ = 0;
    std::string softwareVersion_;
    std::string cacheFolder_, eventsPath_, jobsPath_, statePath_;
    std::mutex logMutex_;
    std::vector<std::string> uploadFiles_;
    int uploadIndex_ = 0;
    std::thread uploadThread_;
    std::atomic<UsageRequestService*> service_{nullptr};
    std::atomic<bool> stopRequested_{false};
    UsageLoggerHost* host_ = nullptr;
    bool uploadStarted_ = false;
};
