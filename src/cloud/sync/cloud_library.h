#pragma once
// The cloud library of one user: credentials and session, the current and the synced index,
// the local folders of files not yet uploaded, the sync state machine and the notification
// socket. Every operation runs on the UI thread; replies are handled there too.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "cloud/index/cloud_index.h"
#include "cloud/request_thread.h"
#include "cloud/sync/cloud_socket.h"

class CloudService;
class CloudLibrary;
struct CloudTaskResult;

// Why CloudLibrary::addFile kept nothing.
enum class CloudAddRefusal : int {
    None,
    NoFolder,          // the library or the folder to save into is not there
    BadName,           // a name the library cannot keep
    FolderNamed,       // a folder there has the name
    NameTaken,         // a file there has the name, and it was not to be replaced
    EmptyDocument,     // no bytes
    NotWritten,        // this computer's disk refused it (localWriteCode says how)
    IndexRefused,      // the index did not take the new entry
};

// The message key of a refusal ("%1" the file's name): one wording for the program and the tools.
const char* cloudAddRefusalKey(CloudAddRefusal refusal, int32_t localWriteCode);

enum class CloudLibraryState : int {
    Login,
    Disconnected,
    Syncing,
    FirstSyncing,
    Synced,
    SyncFailed,
    FlushingUserData,
    DeactivatingDevice,
};

const char* cloudStateName(CloudLibraryState s);

// A reply handed from the request thread to the UI thread: the response and its parsed body.
struct CloudReplySlot {
    platform::HttpResponse response;
    CloudReply reply;
    bool parsed = false;
};

class CloudStateMachine : public _StateMachine {
public:
    CloudStateMachine(CloudService* service, CloudLibrary* library);
    ~CloudStateMachine() override;

    void onReply(const platform::HttpResponse& response) override;
    // Takes the reply waiting in the slot, if any.
    std::unique_ptr<CloudReplySlot> takeReply();
    void dropReply() { takeReply(); }
    // Discards the requests still queued (sign-out).
    void dropQueued() { requestThread.dropQueued(); }
    void postHandOverBarrier();
    using _StateMachine::postRequest;

    bool hasCurrent = false;
    CloudLibraryState current = CloudLibraryState::Disconnected;
    bool hasPending = false;
    CloudLibraryState pending = CloudLibraryState::Disconnected;
    std::atomic<int32_t> handOverGate{0};

private:
    CloudLibrary* library_;
    std::atomic<CloudReplySlot*> slot_{nullptr};
};

class CloudLibrary {
public:
    CloudLibrary(CloudService& service, const std::string& email, bool rememberSignIn);
    ~CloudLibrary();
    CloudLibrary(const CloudLibrary&) = delete;
    CloudLibrary& operator=(const CloudLibrary&) = delete;

    // Ends the request and socket threads; the service calls it before it goes.
    void shutDown();

    // Storage.
    bool loadIndexes();
    bool saveIndexes(bool indexOnly);
    void resetIndexes(bool alsoIndex);
    // Puts back every design never uploaded that the service's changes named or took along.
    void keepLocalOnlyEntries(const std::vector<CloudEntryPtr>& localOnly);
    void countLocalOnlyEntries();
    // Entries a folder's deletion took along that the service's changes did not delete.
    std::vector<CloudEntryPtr> keepEntriesNotDeleted(const CloudIndex& before);
    // Moves every entry whose folder is gone to the library folder; returns how many the service knows.
    size_t keepEntriesOfGoneFolders();
    // The synced index takes the service's lines that name designs never uploaded here.
    void learnServiceLinesOf(const std::vector<CloudEntryPtr>& localOnly);

    // Session.
    void requestLogin();
    void requestSync(bool saveFirst);
    void signOut(bool releaseDevice);
    void setPassword(const std::string& text);
    void setRememberSignIn(bool value);
    void scheduleRetry();
    bool isLoggedIn() const;
    CloudLibraryState state() const { return machine_.current; }
    bool hasState() const { return machine_.hasCurrent; }
    // Enters a state directly (tests of states no request leads to).
    void forceState(CloudLibraryState s) { changeState(s); }

    // Files and thumbnails.
    path entryPath(const CloudEntry& entry, bool thumbnail) const;
    path localCachePath(const CloudEntry& entry) const;
    path localThumbPath(const CloudEntry& entry) const;
    path localFileForEntry(const CloudEntryPtr& entry, bool highPriority);
    void requestDownload(const CloudEntryPtr& entry, bool highPriority);
    void requestThumbnailInfo(const CloudEntryPtr& entry);
    void loadThumbnails(const std::vector<CloudEntryPtr>& entries);
    bool addFile(const CloudEntryPtr& folder, const std::string& name, const void* data, int32_t dataSize,
                 const path& dataPath, const void* thumb, int32_t thumbSize, const path& thumbPath,
                 CloudEntryPtr* entryInOut, bool overwrite);
    void uploadFile(const CloudEntryPtr& entry, const void* data, int32_t size);
    void uploadThumbnail(const CloudEntryPtr& entry, const void* data, int32_t size);

    // Per frame and results.
    void update();
    void scheduleUploadRetry();
    void retryUploads();
    void onUploadResult(CloudTaskResult& result);
    void onDownloadResult(CloudTaskResult& result);

    CloudService& service() const { return *service_; }
    CloudSocket& socket() { return socket_; }
    CloudStateMachine& machine() { return machine_; }

    std::string folderName;
    std::string email;
    std::string password;
    std::string userId;
    std::string token;
    bool hasSynced = false;
    CloudIndex index;
    CloudDiff incomingDiff;
    CloudDiff outgoingDiff;
    int32_t errorCode = 1;
    // The cause of the last local write that failed: a local write failure code (cloud_request.h).
    int32_t localWriteCode = 0;
    // Why the last addFile kept nothing (None when it kept the file).
    CloudAddRefusal addRefusal = CloudAddRefusal::None;
    // The last reply's status: its "status_code", or the HTTP status when it carried none.
    int32_t lastStatusCode = 0;
    bool hasOutgoingChanges = false;
    bool hasIncomingChanges = false;
    CloudIndex syncedIndex;
    std::string indexHash;
    uint64_t totalSpaceAllowed = 0;
    uint64_t totalSpaceUsed = 0;
    int64_t lastSyncTime = 0;
    int32_t localOnlyCount = 0;
    bool syncRetryArmed = false;
    bool uploadRetryArmed = false;
    uint64_t retryDeadline = 0;  // the injectable clock's milliseconds
    bool credentialsValid = false;
    int32_t serverErrorRetries = 0;
    path libraryFolder;
    path thumbsFolder;
    path cacheFolder;
    bool rememberSignIn = false;
    // The e-mail could name a folder; a library without one does nothing.
    bool valid = false;
    // Another program holds this library's folder: nothing here is read or written.
    bool inUseElsewhere = false;
    // An older state file's scrambled password that the secret store would not take.
    std::string unstoredPassword;

    static constexpr uint64_t kSyncRetryMs = 30000;
    static constexpr uint64_t kUploadRetryMs = 60000;

    // The reply handling of state s: the field updates and the next state (false: none).
    bool handleReply(CloudLibraryState s, CloudReplySlot& slot, CloudLibraryState& next);

private:
    void changeState(CloudLibraryState next);
    void enterState(CloudLibraryState s);
    // False when the sync's indexes could not be saved: the sync has then failed, and the
    // indexes are those of before it.
    bool exitState(CloudLibraryState s);
    void postSignedRequest(CloudRequest& request);
    // The credentials, the device's name and the synced index's hash of both sync requests.
    void addSyncParameters(CloudRequest& request);
    bool writeLibraryFile(const char* name, const std::string& text);

    CloudService* service_;
    CloudSocket socket_;
    CloudStateMachine machine_;
};

// The longest e-mail address mail carries.
constexpr size_t kMaxCloudEmailBytes = 254;

// The e-mail's folder name: ASCII letters lower-cased. Empty when the e-mail cannot be an account:
// not one "@" between two parts, longer than kMaxCloudEmailBytes, not UTF-8, holding control
// characters or blanks, or not one plain path component. Every sign-in and kept account goes
// through this one rule.
std::string cloudFolderNameFor(const std::string& email);
