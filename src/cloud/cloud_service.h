#pragma once
// The owner of the cloud side: cache folders, the installation's device hash and the
// computer's name, the identity file "ident", and the HTTP sessions of the web-service API.
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "platform/https_client.h"

class CloudEntry;
class CloudLibrary;
class CloudTask;
class CloudTaskGroup;
class CloudTaskScheduler;
class ICloudMan;
class Thumbnail;

// Resolved IPv4 address of the notification server; host 0 means not known yet.
struct CloudServerAddress {
    uint32_t host = 0;  // network byte order
    uint16_t port = 0;
};

class CloudService {
public:
    CloudService(const path& dataFolder, ICloudMan* listener);
    ~CloudService();
    CloudService(const CloudService&) = delete;
    CloudService& operator=(const CloudService&) = delete;

    void setCaBundle(const path& bundle);
    // Reads "ident": the device hash and one library per line. A missing file is written anew (false).
    bool loadIdentity();
    bool saveIdentity();
    // The accounts or the current one changed: "ident" is written on the next pass of the main
    // loop (update), so a crash after a sign-in or sign-out keeps it.
    void markIdentityDirty() { identityDirty_ = true; }
    // The e-mails of kept accounts that loadIdentity left out: no account may have them.
    const std::vector<std::string>& refusedAccounts() const { return refusedAccounts_; }

    // Libraries: the first of the list is the current one.
    std::vector<std::shared_ptr<CloudLibrary>> libraries();
    std::shared_ptr<CloudLibrary> currentLibrary();
    std::shared_ptr<CloudLibrary> findLibrary(const std::string& text);
    bool makeCurrent(const CloudLibrary* library);
    void addLibrary(const std::shared_ptr<CloudLibrary>& library);
    // Once per pass of the main loop: "ident" written when it changed (again after
    // kIdentityRetryMs when that failed), every library's update, then the scheduler's deliveries.
    void update();
    static constexpr uint64_t kIdentityRetryMs = 30000;
    bool identityDirty() const { return identityDirty_; }

    std::string deviceHash();
    const std::string& deviceName() const { return deviceName_; }

    const path& cloudFolder() const { return cloudFolder_; }
    const path& thumbsFolder() const { return thumbsFolder_; }
    const path& cacheFolder() const { return cacheFolder_; }
    const path& kitCacheFolder() const { return kitCacheFolder_; }
    const path& fontCacheFolder() const { return fontCacheFolder_; }
    // Empty when the id or name is not one plain path component.
    path cachePathOf(const CloudEntry& entry) const;
    path thumbPathOf(const CloudEntry& entry) const;
    path cachePath(const std::string& name) const;

    Thumbnail* createThumbnail();
    bool handlesFileKind(const CloudEntry& entry, const std::string& extension);
    bool handlesEntry(const CloudEntry& entry);
    bool isNetworkAvailable() const { return true; }
    ICloudMan* listener() const { return listener_; }

    // HTTP transfers of the API (each a new session, used once).
    platform::HttpOptions makeApiSession(const std::atomic<bool>* abortFlag) const;
    platform::HttpResponse postRequest(const std::string& body, const std::atomic<bool>* abortFlag);
    platform::HttpResponse fetchUrl(const std::string& url);
    // Looks the notification server up once ("get_api_settings"); later calls reuse it.
    bool fetchApiSettings(CloudServerAddress& out);
    // A task's POST, its progress reported to the scheduler (which aborts it when cancelled).
    platform::HttpResponse postTaskRequest(const std::string& body, CloudTask& task);
    // A task's GET of a full address with the same progress reporting.
    platform::HttpResponse fetchTaskUrl(const std::string& url, CloudTask& task);

    // The store's form POST for a task.
    platform::HttpResponse postTaskForm(const std::string& url, const std::string& body, CloudTask& task);
    // Replaces every transfer of the service (fuzzing and tests): (url, body) -> response.
    using Transport = std::function<platform::HttpResponse(const std::string&, const std::string&)>;
    void setTransport(Transport t) { transport_ = std::move(t); }
    // True when requests have somewhere to go: a configured address (or a test's transport).
    bool hasAddress() const;

    // Transfers (the scheduler's four workers).
    void queueTask(std::unique_ptr<CloudTask> task);
    void queueTaskGroup(const std::shared_ptr<CloudTaskGroup>& group);
    CloudTaskScheduler& scheduler() { return *scheduler_; }

private:
    ICloudMan* listener_;
    std::string deviceHash_;
    std::string deviceName_;
    path cloudFolder_, thumbsFolder_, cacheFolder_, kitCacheFolder_, fontCacheFolder_;
    std::string caBundle_;
    std::mutex librariesLock_;
    std::vector<std::shared_ptr<CloudLibrary>> libraries_;
    std::vector<std::string> refusedAccounts_;
    CloudServerAddress socketServer_;
    std::mutex settingsLock_;
    std::atomic<bool> identityDirty_{false};
    uint64_t identityRetryAt_ = 0;  // the injectable clock's milliseconds
    std::atomic<bool> shuttingDown_{false};
    std::unique_ptr<CloudTaskScheduler> scheduler_;
    Transport transport_;
};

// Makes a library, loads its files when its folder exists and appends it to the service's list.
// Nothing when the e-mail cannot name a folder.
std::shared_ptr<CloudLibrary> makeCloudLibrary(CloudService& service, const std::string& email, bool rememberSignIn);

// Reads a "get_api_settings" answer: the notification server's host name and port.
bool parseApiSettings(const std::string& body, std::string& host, unsigned& port);

// The API's "no address configured" reply, produced without any transfer.
platform::HttpResponse unreachableResponse();
