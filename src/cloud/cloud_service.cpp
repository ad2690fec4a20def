/*
 * Keeps the list of account libraries, the "ident" file that restores them and the cloud folders,
 * and carries out the HTTP transfers. loadIdentity turns the account lines of the file into
 * libraries through makeCloudLibrary. Changes worth keeping set identityDirty_, and update writes
 * the file from the main loop before it runs the libraries and delivers the scheduler's results.
 * Transfers take their options from makeApiSession unless a transport was set to replace them.
 * librariesLock_ guards the list, settingsLock_ the looked-up server address.
 */
#include "cloud/cloud_service.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <rapidjson/document.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/core/file_system.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_request.h"
#include "cloud/encodings.h"
#include "cloud/icloud_man.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/task_scheduler.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/system_info.h"

namespace {

void makeCloudFolder(const path& p) {
    const std::string s = p.toString();
    if (!makePrivateFolder(s)) logError("Cannot use %s as a private folder: %s", s.c_str(), std::strerror(errno));
}

std::atomic<bool> g_noAddressLogged{false};

}  // namespace

platform::HttpResponse unreachableResponse() {
    platform::HttpResponse r;
    r.errorCode = 7;  // could not connect
    r.unreachable = true;
    // Logged once per run; the reply check skips empty messages.
    if (!g_noAddressLogged.exchange(true)) r.errorMessage = "No web-service address is configured";
    return r;
}

CloudService::CloudService(const path& dataFolder, ICloudMan* listener)
    : listener_(listener), scheduler_(std::make_unique<CloudTaskScheduler>(4)) {
    cloudFolder_ = dataFolder / "cloud";
    thumbsFolder_ = cloudFolder_ / "thumbs";
    cacheFolder_ = cloudFolder_ / "cache";
    kitCacheFolder_ = cacheFolder_ / "kits";
    fontCacheFolder_ = cacheFolder_ / "fonts";
    // With a relative data folder nothing is created or cleaned up here, so no folders appear
    // under the current directory. In the list below a parent stands before the folders inside it.
    if (dataFolder.isAbsolute()) {
        dataFolder.mkdirp();
        for (const path* p : {&cloudFolder_, &thumbsFolder_, &cacheFolder_, &kitCacheFolder_, &fontCacheFolder_})
            makeCloudFolder(*p);
        removeStaleTemporaryFiles(cloudFolder_.toString());
    }
    deviceName_ = platform::computerName();
}

CloudService::~CloudService() {
    // The order matters. The flag ends the transfers of fetchUrl and fetchApiSettings; the
    // identity is saved while libraries_ is still filled, since saveIdentity takes its lines from
    // that list; then the scheduler stops, and after it the libraries.
    shuttingDown_ = true;
    if (identityDirty_) saveIdentity();
    scheduler_->shutDown();
    // Libraries may outlive the service through the listener: their threads end now.
    std::vector<std::shared_ptr<CloudLibrary>> libs;
    {
        std::lock_guard<std::mutex> lock(librariesLock_);
        // Swapped out so that the libraries shut down without librariesLock_ held: a library
        // thread that asks the service for its list can then finish instead of waiting for the
        // lock.
        libs.swap(libraries_);
    }
    for (auto& l : libs) l->shutDown();
    libs.clear();
    // Wait for a lookup still running; the abort flag ends its transfer.
    std::lock_guard<std::mutex> lock(settingsLock_);
}

void CloudService::setCaBundle(const path& bundle) { caBundle_ = bundle.empty() ? std::string() : bundle.toString(); }

std::shared_ptr<CloudLibrary> makeCloudLibrary(CloudService& service, const std::string& email, bool remember) {
    if (cloudFolderNameFor(email).empty()) {
        logError("Refusing a cloud library whose e-mail cannot name a folder");
        return nullptr;
    }
    auto library = std::make_shared<CloudLibrary>(service, email, remember);
    struct stat st{};
    // The indexes are loaded before the library joins the list, so nobody finds it there half
    // filled. An account without a folder starts with nothing loaded.
    if (::stat(library->libraryFolder.toString().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) library->loadIndexes();
    service.addLibrary(library);
    return library;
}

void CloudService::addLibrary(const std::shared_ptr<CloudLibrary>& library) {
    std::lock_guard<std::mutex> lock(librariesLock_);
    libraries_.push_back(library);
}

std::vector<std::shared_ptr<CloudLibrary>> CloudService::libraries() {
    std::lock_guard<std::mutex> lock(librariesLock_);
    // A copy, taken under the lock: callers walk it without the lock, and the shared pointers keep
    // the libraries alive meanwhile.
    return libraries_;
}

std::shared_ptr<CloudLibrary> CloudService::currentLibrary() {
    std::lock_guard<std::mutex> lock(librariesLock_);
    return libraries_.empty() ? nullptr : libraries_.front();
}

std::shared_ptr<CloudLibrary> CloudService::findLibrary(const std::string& text) {
    // Only A to Z are lowered, whatever the locale; other bytes must match folderName as they are.
    // An unknown text gives null.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::lock_guard<std::mutex> lock(librariesLock_);
    for (const auto& l : libraries_)
        if (l->folderName == lower) return l;
    return nullptr;
}

bool CloudService::makeCurrent(const CloudLibrary* library) {
    if (!library) return false;
    std::lock_guard<std::mutex> lock(librariesLock_);
    // Starts at 1 because a library already in front needs no move; that case returns false, as an
    // unknown one does. Making C current turns A, B, C into C, A, B, so the others keep their
    // order.
    for (size_t i = 1; i < libraries_.size(); ++i) {
        if (libraries_[i]->folderName == library->folderName) {
            auto moved = libraries_[i];
            libraries_.erase(libraries_.begin() + static_cast<long>(i));
            libraries_.insert(libraries_.begin(), moved);
            identityDirty_ = true;
            return true;
        }
    }
    return false;
}

void CloudService::update() {
    // What a sign-in, a sign-out or a switch of account changed (since the last pass) is kept
    // now, not at shut-down: a crash would otherwise forget the account and its designs waiting
    // to be uploaded. First, so the libraries' transfers are not held up by the write.
    if (identityDirty_ && platform::clock().now() >= identityRetryAt_) {
        // Cleared before the write, not after, so a change made by another thread during the save
        // sets it again and is written on a later pass. After a failure at clock 50000 the next
        // try comes at 80000 or later.
        identityDirty_ = false;
        if (!saveIdentity()) {
            identityDirty_ = true;
            identityRetryAt_ = platform::clock().now() + kIdentityRetryMs;
        }
    }
    for (const auto& l : libraries()) l->update();
    if (scheduler_) scheduler_->deliverResults(listener_);
}

std::string CloudService::deviceHash() {
    if (deviceHash_.empty()) {
        // Made on first need and then kept: the dirty flag has it written to "ident", so the next
        // run can read the same hash back.
        deviceHash_ = randomHexString(20);
        identityDirty_ = true;
    }
    return deviceHash_;
}

bool CloudService::loadIdentity() {
    const path file = cloudFolder_ / "ident";
    const std::string name = file.toString();
    if (!file.exists()) {
        saveIdentity();
        return false;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        logError("Cannot open file %s", name.c_str());
        logError("Cannot load indentity");
        return false;
    }
    std::string line;
    if (!std::getline(in, line)) {
        logError("Cannot load indentity");
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    deviceHash_ = line;
    // The first line was the hash; the rest are accounts, such as "1", a tab and an e-mail. Tabs
    // and spaces both separate, and a line without exactly two parts is skipped. A carriage return
    // at the end is dropped first.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> tokens;
        std::string tok;
        for (char c : line) {
            if (c == '\t' || c == ' ') {
                if (!tok.empty()) tokens.push_back(std::move(tok));
                tok.clear();
            } else {
                tok.push_back(c);
            }
        }
        if (!tok.empty()) tokens.push_back(std::move(tok));
        if (tokens.size() != 2) continue;
        if (cloudFolderNameFor(tokens[1]).empty()) {
            // Kept by an older program: an account that cannot work is dropped with the next save
            // and named, so the user learns why it is signed out.
            logError("Skipping an identity line whose e-mail cannot be an account");
            refusedAccounts_.push_back(tokens[1]);
            identityDirty_ = true;
            continue;
        }
        // Bit 0 of the number is the remember flag: 1 or 3 remembers, 0 or 2 does not, and text
        // that is no number counts as 0.
        int32_t n = 0;
        std::istringstream ss(tokens[0]);
        ss.imbue(std::locale::classic());
        if (!(ss >> n)) n = 0;
        makeCloudLibrary(*this, tokens[1], (n & 1) != 0);
    }
    return true;
}

bool CloudService::saveIdentity() {
    const std::string name = (cloudFolder_ / "ident").toString();
    std::string text = deviceHash() + "\n";
    for (const auto& l : libraries()) {
        // Accounts without valid credentials are left out, so the next run does not bring them
        // back. The others are written in list order and loadIdentity appends them in file order,
        // which preserves the current library.
        if (!l->credentialsValid) continue;
        text += l->rememberSignIn ? "1\t" : "0\t";
        text += l->email;
        text += "\n";
    }
    // It names the user's accounts: private, like the libraries' own files.
    ReplaceOptions privateFile;
    privateFile.mode = 0600;
    if (!writeFileReplacing(name, text, privateFile)) {
        logError("Cannot open file %s (%s): %d", name.c_str(), "wt", errno);
        return false;
    }
    return true;
}

path CloudService::cachePathOf(const CloudEntry& entry) const { return cachePath(entry.id); }

path CloudService::thumbPathOf(const CloudEntry& entry) const {
    // child gives nothing for an id that is not one plain path component; the caller must test for
    // the empty path returned then before using it.
    auto p = thumbsFolder_.child(entry.id);
    if (!p) {
        logError("Refusing a cloud file name that is not a plain name");
        return path();
    }
    return *p;
}

path CloudService::cachePath(const std::string& name) const {
    auto p = cacheFolder_.child(name);
    if (!p) {
        logError("Refusing a cloud file name that is not a plain name");
        return path();
    }
    return *p;
}

Thumbnail* CloudService::createThumbnail() { return listener_ ? listener_->createThumbnail() : nullptr; }

bool CloudService::handlesFileKind(const CloudEntry& entry, const std::string& extension) {
    return listener_ && listener_->handlesFileKind(entry, extension);
}

bool CloudService::handlesEntry(const CloudEntry& entry) {
    std::string ext = fileExtensionOf(entry.displayName);
    // Drops the dot. fileExtensionOf returns at least ".", so substr(1) is valid even for a name
    // without an extension and yields an empty string.
    return handlesFileKind(entry, ext.substr(1));
}

platform::HttpOptions CloudService::makeApiSession(const std::atomic<bool>* abortFlag) const {
    const CloudConfig config = cloudConfig();
    platform::HttpOptions o;
    o.caBundle = caBundle_.empty() ? config.caBundle : caBundle_;
    o.connectTimeoutMs = config.connectTimeoutMs;
    o.stallTimeoutSec = config.stallTimeoutSec;
    o.headers = {"Accept: application/json"};
    o.abortFlag = abortFlag;
    return o;
}

bool CloudService::hasAddress() const { return transport_ || !cloudConfig().apiUrl.empty(); }

platform::HttpResponse CloudService::postRequest(const std::string& body, const std::atomic<bool>* abortFlag) {
    const CloudConfig config = cloudConfig();
    // The transport wins even with no address configured. Without it, an empty body, which
    // buildCloudRequestJson returns when it cannot sign, counts as unreachable and is not sent.
    if (transport_) return transport_(config.apiUrl, body);
    if (config.apiUrl.empty() || body.empty()) return unreachableResponse();
    return platform::httpPostJson(config.apiUrl, body, makeApiSession(abortFlag));
}

platform::HttpResponse CloudService::fetchUrl(const std::string& url) {
    if (transport_) return transport_(url, std::string());
    return platform::httpGet(url, makeApiSession(&shuttingDown_));
}

bool parseApiSettings(const std::string& body, std::string& host, unsigned& port) {
    rapidjson::Document doc;
    if (!parseCloudJson(body, doc) || !doc.IsObject()) return false;
    auto data = doc.FindMember("data");
    if (data == doc.MemberEnd() || !data->value.IsObject()) return false;
    auto success = data->value.FindMember("success");
    if (success == data->value.MemberEnd() || !success->value.IsBool() || !success->value.GetBool()) return false;
    auto settings = data->value.FindMember("settings");
    if (settings == data->value.MemberEnd() || !settings->value.IsObject()) return false;
    auto h = settings->value.FindMember("cloud_socket_server_host");
    auto p = settings->value.FindMember("cloud_socket_server_port");
    if (h == settings->value.MemberEnd() || !h->value.IsString()) return false;
    if (p == settings->value.MemberEnd() || !p->value.IsUint()) return false;
    // Both outputs are set only here, after the checks, so a false return leaves them as they
    // were. The port must be a JSON number: "8080" in quotes is refused.
    host.assign(h->value.GetString(), h->value.GetStringLength());
    port = p->value.GetUint();
    return true;
}

bool CloudService::fetchApiSettings(CloudServerAddress& out) {
    // Held through the whole lookup: callers that arrive meanwhile wait and then get the stored
    // address. The destructor takes the same lock to wait for this method.
    std::lock_guard<std::mutex> lock(settingsLock_);
    if (socketServer_.host != 0) {
        out = socketServer_;
        return true;
    }
    if (shuttingDown_) return false;
    CloudRequest request("get_api_settings");
    platform::HttpResponse response = postRequest(buildCloudRequestJson(request), &shuttingDown_);
    if (response.hasError()) return false;
    std::string hostName;
    unsigned portNumber = 0;
    if (!parseApiSettings(response.body, hostName, portNumber)) return false;

    addrinfo hints{};
    // IPv4 only, which is why the first result may be read as a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        socketServer_.host = 0;
        logError("Failed to resolve the server hostname: %s", gai_strerror(rc));
        return false;
    }
    const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The host stays in network byte order, while the port is kept as the plain number of the
    // reply. A failure leaves the host at 0, so a later call asks again.
    socketServer_.host = sin->sin_addr.s_addr;
    socketServer_.port = static_cast<uint16_t>(portNumber & 0xFFFF);
    freeaddrinfo(found);
    out = socketServer_;
    return true;
}

platform::HttpResponse CloudService::postTaskRequest(const std::string& body, CloudTask& task) {
    const CloudConfig config = cloudConfig();
    if (transport_) return transport_(config.apiUrl, body);
    if (config.apiUrl.empty() || body.empty()) return unreachableResponse();
    platform::HttpOptions o = makeApiSession(nullptr);
    CloudTaskScheduler* s = scheduler_.get();
    // The client reports done before total and the scheduler takes total before done, hence the
    // swapped arguments; a nonzero answer stops the transfer. The task is held by reference and
    // must live until the call returns.
    o.progress = [s, &task](int64_t dlNow, int64_t dlTotal, int64_t ulNow, int64_t ulTotal) {
        return s->onTransferProgress(task, dlTotal, dlNow, ulTotal, ulNow) != 0;
    };
    return platform::httpPostJson(config.apiUrl, body, o);
}

platform::HttpResponse CloudService::postTaskForm(const std::string& url, const std::string& body, CloudTask& task) {
    if (transport_) return transport_(url, body);
    platform::HttpOptions o = makeApiSession(nullptr);
    CloudTaskScheduler* s = scheduler_.get();
    o.progress = [s, &task](int64_t dlNow, int64_t dlTotal, int64_t ulNow, int64_t ulTotal) {
        return s->onTransferProgress(task, dlTotal, dlNow, ulTotal, ulNow) != 0;
    };
    return platform::httpPostForm(url, body, o);
}

platform::HttpResponse CloudService::fetchTaskUrl(const std::string& url, CloudTask& task) {
    if (transport_) return transport_(url, std::string());
    // No abort flag: a task is stopped through its own progress callback, so cancelling one leaves
    // the other transfers running.
    platform::HttpOptions o = makeApiSession(nullptr);
    CloudTaskScheduler* s = scheduler_.get();
    o.progress = [s, &task](int64_t dlNow, int64_t dlTotal, int64_t ulNow, int64_t ulTotal) {
        return s->onTransferProgress(task, dlTotal, dlNow, ulTotal, ulNow) != 0;
    };
    return platform::httpGet(url, o);
}

void CloudService::queueTask(std::unique_ptr<CloudTask> task) {
    if (scheduler_) scheduler_->queueTask(std::move(task));
}

void CloudService::queueTaskGroup(const std::shared_ptr<CloudTaskGroup>& group) {
    if (scheduler_) scheduler_->queueTaskGroup(group, nullptr);
}
