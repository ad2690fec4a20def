#include "cloud/sync/cloud_library.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "app/core/file_system.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/encodings.h"
#include "cloud/icloud_man.h"
#include "cloud/secrets.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud/sync/task_scheduler.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/secret_store.h"

namespace {

bool isSignedOut(CloudLibraryState s) {
    return s == CloudLibraryState::Disconnected || s == CloudLibraryState::DeactivatingDevice;
}

bool isIdle(CloudLibraryState s) {
    return s == CloudLibraryState::Disconnected || s == CloudLibraryState::Synced ||
           s == CloudLibraryState::SyncFailed;
}

void makeLibraryFolder(const path& p) {
    if (p.empty() || !p.isAbsolute()) return;
    p.parent().mkdirp();
    const std::string s = p.toString();
    if (!makePrivateFolder(s)) logError("Cannot use %s as a private folder: %s", s.c_str(), std::strerror(errno));
    else removeStaleTemporaryFiles(s);
}

bool isRegularFile(const path& p) {
    struct stat st{};
    return !p.empty() && ::stat(p.toString().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Moves a file into place, copying when the two lie on different file systems.
// Moves a file into another folder, copying it through "<to>.part" where it cannot be renamed
// there (another file system): a copy that fails leaves nothing at to and from as it was.
bool moveInto(const std::string& from, const std::string& to) {
    if (moveFileReplace(from, to)) return true;
    const std::string part = to + ".part";
    if (!copyFile(from, part) || !moveFileReplace(part, to)) {
        const int why = errno;
        ::unlink(part.c_str());
        errno = why;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// True when the folder an entry's path names as its parent is in the index, at that place.
bool hasParentIn(const CloudIndex& index, const CloudEntry& e) {
    CloudEntryPtr parent = index.findById(e.parentFolderId());
    return parent && parent->isFolder() && e.isChildOf(*parent);
}

// One program at a time holds a library's folder: two would each save an index without the
// other's changes. The objects of one program share its lock.
struct FolderLock {
    int fd = -1;
    int users = 0;
};
std::mutex folderLocksMutex;
std::map<std::string, FolderLock> folderLocks;

bool lockLibraryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(folderLocksMutex);
    FolderLock& l = folderLocks[folder];
    if (l.users == 0) {
        const std::string file = folder + "/lock";
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);  // a read-only folder
        // Only a lock another program holds refuses the folder; one that cannot be made at all
        // (no lock file in a read-only folder) leaves it to the writes to fail.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            fd = -1;
            if (held) {
                folderLocks.erase(folder);
                return false;
            }
        }
        l.fd = fd;
    }
    ++l.users;
    return true;
}

void unlockLibraryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(folderLocksMutex);
    auto it = folderLocks.find(folder);
    if (it == folderLocks.end() || --it->second.users > 0) return;
    if (it->second.fd >= 0) ::close(it->second.fd);  // ends the lock
    folderLocks.erase(it);
}

std::vector<CloudEntryPtr> localOnlyEntries(const CloudIndex& index) {
    std::vector<CloudEntryPtr> out;
    for (const auto& e : index.entriesById())
        if (e->isLocalOnly()) out.push_back(e);
    return out;
}

}  // namespace

const char* cloudStateName(CloudLibraryState s) {
    switch (s) {
        case CloudLibraryState::Login: return "Login";
        case CloudLibraryState::Disconnected: return "Disconnected";
        case CloudLibraryState::Syncing: return "Syncing";
        case CloudLibraryState::FirstSyncing: return "FirstSyncing";
        case CloudLibraryState::Synced: return "Synced";
        case CloudLibraryState::SyncFailed: return "SyncFailed";
        case CloudLibraryState::FlushingUserData: return "FlushingUserData";
        case CloudLibraryState::DeactivatingDevice: return "DeactivatingDevice";
    }
    return "?";
}

std::string cloudFolderNameFor(const std::string& email) {
    // An address as mail carries it: one "@" between two parts, text the service reads as UTF-8,
    // and no longer than the longest address (a longer one, past a folder name's length, signed
    // in and then failed every write of its library).
    const size_t at = email.find('@');
    if (email.size() > kMaxCloudEmailBytes || at == 0 || at == std::string::npos || at + 1 == email.size() ||
        email.find('@', at + 1) != std::string::npos || !isValidUtf8(email))
        return std::string();
    std::string f = email;
    for (char& c : f) {
        // Control characters and blanks would break the identity file's lines (and the folder's name).
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return std::string();
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The data folder's own entries sit beside the libraries' folders.
    for (const char* own : {"ident", "thumbs", "cache", "up.kvq", "up.png"})
        if (f == own) return std::string();
    return isSafePathComponent(f) ? f : std::string();
}

const char* cloudAddRefusalKey(CloudAddRefusal refusal, int32_t localWriteCode) {
    switch (refusal) {
        case CloudAddRefusal::NoFolder: return "msgCloudSaveNoFolder";
        case CloudAddRefusal::BadName: return "msgCloudSaveBadName";
        case CloudAddRefusal::FolderNamed: return "msgCloudSaveFolderNamed";
        case CloudAddRefusal::NameTaken: return "msgCloudSaveNameTaken";
        case CloudAddRefusal::EmptyDocument: return "msgCloudSaveEmpty";
        case CloudAddRefusal::IndexRefused: return "msgCloudSaveIndexRefused";
        case CloudAddRefusal::None:
        case CloudAddRefusal::NotWritten: break;
    }
    return localWriteCode == CloudLocalWriteFailure ? "msgCloudSaveNoSpace"
           : localWriteCode == CloudLocalReadOnly   ? "msgCloudSaveReadOnly"
                                                    : "msgCloudSaveDiskError";
}

// ---- state machine ------------------------------------------------------------------------

CloudStateMachine::CloudStateMachine(CloudService* service, CloudLibrary* library)
    : _StateMachine(service), library_(library) {}

CloudStateMachine::~CloudStateMachine() {
    stopRequestThread();
    delete slot_.exchange(nullptr);
}

void CloudStateMachine::onReply(const platform::HttpResponse& response) {
    auto slot = std::make_unique<CloudReplySlot>();
    slot->response = response;
    if (!response.hasError()) slot->parsed = parseCloudJson(response.body, *slot->reply.document);
    delete slot_.exchange(slot.release());
}

std::unique_ptr<CloudReplySlot> CloudStateMachine::takeReply() {
    return std::unique_ptr<CloudReplySlot>(slot_.exchange(nullptr));
}

void CloudStateMachine::postHandOverBarrier() {
    postBarrier([this] {
        handOverGate = 2;
        abortTransfers = false;
    });
}

// ---- construction and storage -------------------------------------------------------------

CloudLibrary::CloudLibrary(CloudService& service, const std::string& mail, bool remember)
    : email(mail), rememberSignIn(remember), service_(&service), socket_(&service), machine_(&service, this) {
    folderName = cloudFolderNameFor(email);
    valid = !folderName.empty();
    if (valid) {
        libraryFolder = service.cloudFolder() / path(folderName);
        thumbsFolder = libraryFolder / "thumbs";
        cacheFolder = libraryFolder / "cache";
        makeLibraryFolder(libraryFolder);
        if (lockLibraryFolder(libraryFolder.toString())) {
            makeLibraryFolder(thumbsFolder);
            makeLibraryFolder(cacheFolder);
        } else {
            logError("The cloud library of %s is in use by another program", email.c_str());
            inUseElsewhere = true;
            valid = false;
        }
    } else {
        logError("Refusing a cloud library whose e-mail cannot name a folder");
    }
    indexHash = sha1Hex(syncedIndex.text());
}

CloudLibrary::~CloudLibrary() {
    shutDown();
    if (valid) unlockLibraryFolder(libraryFolder.toString());
}

void CloudLibrary::shutDown() {
    machine_.abortTransfers = true;
    socket_.stop();
}

void CloudLibrary::resetIndexes(bool alsoIndex) {
    if (alsoIndex) {
        index = CloudIndex();
        index.addFixedFolders();
        localOnlyCount = 0;
    }
    syncedIndex = CloudIndex();
    indexHash = sha1Hex(syncedIndex.text());
    hasSynced = false;
    totalSpaceAllowed = totalSpaceUsed = 0;
    lastSyncTime = 0;
}

void CloudLibrary::countLocalOnlyEntries() {
    int32_t n = 0;
    for (const auto& e : index.entriesById())
        if (e->isLocalOnly()) ++n;
    localOnlyCount = n;
}

bool CloudLibrary::loadIndexes() {
    if (!valid) return false;
    auto fail = [this]() {
        // Keep what could not be read, so local-only documents can still be found.
        for (const char* name : {"index", "index_at_sync"}) {
            const std::string p = (libraryFolder / name).toString();
            if (path(p).exists()) moveFileReplace(p, p + ".bad");
        }
        // Designs never uploaded are this computer's only copies: whatever of the index could be
        // read keeps them, so they are listed and uploaded after the next sync.
        const std::vector<CloudEntryPtr> localOnly = localOnlyEntries(index);
        resetIndexes(true);
        for (const auto& e : localOnly) {
            logError("Local-only document kept in the cache: %s (%s)", e->id.c_str(), e->displayName.c_str());
            index.add(e);
        }
        countLocalOnlyEntries();
        if (localOnlyCount != 0) {
            saveIndexes(false);  // the next start finds them too
            scheduleUploadRetry();
        }
        return false;
    };
    {
        std::ifstream in((libraryFolder / "index").toString(), std::ios::binary);
        if (!in) return fail();
        if (!index.read(in, true)) {
            logError("Cannot load index %s", email.c_str());
            return fail();
        }
    }
    {
        std::ifstream in((libraryFolder / "index_at_sync").toString(), std::ios::binary);
        if (!in) return fail();
        if (!syncedIndex.read(in, false)) {
            logError("Cannot load index %s", email.c_str());
            return fail();
        }
    }
    const std::string statePath = (libraryFolder / "state").toString();
    std::vector<std::string> lines;
    {
        std::ifstream in(statePath, std::ios::binary);
        if (!in) {
            logError("Cannot open file %s", statePath.c_str());
            return fail();
        }
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    if (lines.size() < 4 || lines[1] != sha1Hex(index.write(false)) || lines[2] != sha1Hex(syncedIndex.text())) {
        logError("Cannot load indexes");
        return false;
    }
    bool rewrite = false;
    if (!lines[0].empty()) {
        // An older file kept the password scrambled here: move it to the secret store.
        std::string pw = unscrambleText(lines[0]);
        if (password.empty()) password = pw;
        // The file keeps it until the store has it: never erase the only copy there is.
        if (pw.empty() || platform::secretStore().store(folderName, pw))
            rewrite = true;
        else
            unstoredPassword = lines[0];
    }
    if (password.empty()) {
        if (auto stored = platform::secretStore().lookup(folderName)) password = *stored;
    }
    hasSynced = lines[3] != "0";
    indexHash = lines[2];
    auto u64 = [&lines](size_t i) -> uint64_t {
        if (i >= lines.size()) return 0;
        uint64_t v = 0;
        std::istringstream ss(lines[i]);
        ss.imbue(std::locale::classic());
        return (ss >> v) ? v : 0;
    };
    totalSpaceAllowed = u64(4);
    totalSpaceUsed = u64(5);
    lastSyncTime = static_cast<int64_t>(u64(6));
    credentialsValid = true;
    countLocalOnlyEntries();
    if (localOnlyCount != 0) scheduleUploadRetry();
    if (rewrite) saveIndexes(true);
    return true;
}

bool CloudLibrary::writeLibraryFile(const char* name, const std::string& text) {
    const std::string p = (libraryFolder / name).toString();
    ReplaceOptions privateFile;
    privateFile.mode = 0600;
    if (!writeFileReplacing(p, text, privateFile)) {
        const int why = errno;
        logError("Cannot open file %s (%s): %d", p.c_str(), "wb", why);
        localWriteCode = localWriteFailureCode(why);
        return false;
    }
    return true;
}

bool CloudLibrary::saveIndexes(bool indexOnly) {
    if (!valid) {
        localWriteCode = CloudLocalIoError;  // no folder to write to: never a sync that went well
        return false;
    }
    makeLibraryFolder(libraryFolder);
    const std::string indexText = index.write(false);
    std::string state;
    // The password lives in the secret store; an older file's scrambled one stays here only
    // while the store refuses it.
    state += unstoredPassword + "\n";
    state += sha1Hex(indexText) + "\n";
    state += indexHash + "\n";
    state += hasSynced ? "1\n" : "0\n";
    state += std::to_string(totalSpaceAllowed) + "\n";
    state += std::to_string(totalSpaceUsed) + "\n";
    state += std::to_string(static_cast<uint64_t>(lastSyncTime)) + "\n";
    std::vector<std::pair<std::string, const std::string*>> files = {{"index", &indexText}};
    if (!indexOnly) files.emplace_back("index_at_sync", &syncedIndex.text());
    files.emplace_back("state", &state);
    // "state" holds the hashes of both indexes: the files are written beside their places first
    // and put in place only when every one was written, so a failure leaves the files of before,
    // which agree with each other.
    auto dropStaged = [&] {
        for (const auto& f : files) ::unlink((libraryFolder / (f.first + ".new")).toString().c_str());
    };
    for (const auto& f : files) {
        if (!writeLibraryFile((f.first + ".new").c_str(), *f.second)) {
            dropStaged();
            return false;
        }
    }
    for (const auto& f : files) {
        const std::string staged = (libraryFolder / (f.first + ".new")).toString();
        if (!moveFileReplace(staged, (libraryFolder / f.first).toString())) {
            const int why = errno;
            logError("Cannot replace %s: %s", f.first.c_str(), std::strerror(why));
            localWriteCode = localWriteFailureCode(why);
            dropStaged();
            return false;
        }
    }
    return true;
}

// ---- session ------------------------------------------------------------------------------

void CloudLibrary::requestLogin() {
    if (machine_.hasPending && machine_.pending == CloudLibraryState::Login) {
        machine_.handOverGate = 0;
        machine_.abortTransfers = false;
    } else {
        machine_.hasPending = true;
        machine_.pending = CloudLibraryState::Login;
    }
}

void CloudLibrary::requestSync(bool saveFirst) {
    if (!credentialsValid) return;
    if (saveFirst) saveIndexes(true);
    if (!machine_.hasCurrent || machine_.current == CloudLibraryState::Disconnected) {
        requestLogin();
        return;
    }
    if (machine_.hasPending && isSignedOut(machine_.pending)) return;
    machine_.hasPending = true;
    machine_.pending = CloudLibraryState::Syncing;
}

void CloudLibrary::signOut(bool releaseDevice) {
    machine_.dropQueued();
    if (releaseDevice) {
        if (!(machine_.hasPending && isSignedOut(machine_.pending))) {
            machine_.hasPending = true;
            machine_.pending = CloudLibraryState::DeactivatingDevice;
        }
    } else if (machine_.hasPending && machine_.pending == CloudLibraryState::Disconnected) {
        machine_.handOverGate = 0;
        machine_.abortTransfers = false;
    } else {
        machine_.hasPending = true;
        machine_.pending = CloudLibraryState::Disconnected;
    }
    rememberSignIn = false;
    service_->markIdentityDirty();
    syncRetryArmed = false;
}

void CloudLibrary::setPassword(const std::string& text) { password = text; }

void CloudLibrary::setRememberSignIn(bool value) {
    rememberSignIn = value;
    service_->markIdentityDirty();
}

void CloudLibrary::scheduleRetry() {
    syncRetryArmed = true;
    retryDeadline = platform::clock().now() + kSyncRetryMs;
}

bool CloudLibrary::isLoggedIn() const { return machine_.hasCurrent && !isSignedOut(machine_.current); }

// ---- the change driver --------------------------------------------------------------------

void CloudLibrary::update() {
    const uint64_t now = platform::clock().now();
    if (machine_.hasCurrent && !isSignedOut(machine_.current)) {
        const bool syncNotice = socket_.takeSyncRequest();
        const bool connectFailed = socket_.takeConnectFailure();
        if ((syncNotice || connectFailed) && credentialsValid) requestSync(false);
        if (uploadRetryArmed && now >= retryDeadline) {
            uploadRetryArmed = false;
            retryUploads();
        }
    } else if (syncRetryArmed && now >= retryDeadline) {
        syncRetryArmed = false;
        if (credentialsValid) requestSync(false);
    }

    if (machine_.hasPending) {
        const bool may = !machine_.hasCurrent || isIdle(machine_.current) || isSignedOut(machine_.pending);
        if (may) {
            if (machine_.handOverGate == 1) return;
            if (machine_.handOverGate == 0 && machine_.hasCurrent && !isIdle(machine_.current)) {
                machine_.handOverGate = 1;
                machine_.abortTransfers = true;
                machine_.postHandOverBarrier();
                return;
            }
            machine_.dropReply();
            const CloudLibraryState next = machine_.pending;
            machine_.hasPending = false;
            machine_.handOverGate = 0;
            changeState(next);
            return;
        }
    }
    std::unique_ptr<CloudReplySlot> slot = machine_.takeReply();
    if (slot && machine_.hasCurrent) {
        CloudLibraryState next;
        if (handleReply(machine_.current, *slot, next)) changeState(next);
    }
}

void CloudLibrary::changeState(CloudLibraryState next) {
    const bool had = machine_.hasCurrent;
    const CloudLibraryState old = machine_.current;
    std::printf("Changing state from %s to %s\n", had ? cloudStateName(old) : "Nothing", cloudStateName(next));
    std::fflush(stdout);
    if (had && !exitState(old) && !isSignedOut(next)) next = CloudLibraryState::SyncFailed;
    machine_.current = next;
    machine_.hasCurrent = true;
    if (ICloudMan* l = service_->listener()) l->onStateChanged(*this, had ? old : CloudLibraryState::Disconnected);
    enterState(next);
}

void CloudLibrary::postSignedRequest(CloudRequest& request) { machine_.postRequest(request); }

void CloudLibrary::addSyncParameters(CloudRequest& r) {
    r.addParam("email", email);
    r.addParam("password", password);
    r.addParam("device_hash", service_->deviceHash());
    r.addParam("device_name", service_->deviceName());
    r.addParam("index_hash", indexHash);
}

void CloudLibrary::enterState(CloudLibraryState s) {
    switch (s) {
        case CloudLibraryState::Disconnected:
            userId.clear();
            socket_.stop();
            errorCode = 1;
            break;
        case CloudLibraryState::Login: {
            // Its folder belongs to another program, or no password is known: nothing is sent
            // and the user is told why (never that the password is wrong).
            const int32_t refused = inUseElsewhere ? CloudLibraryInUse : password.empty() ? CloudPasswordNotKept : 0;
            if (refused != 0) {
                errorCode = refused;
                changeState(CloudLibraryState::Disconnected);
                errorCode = refused;
                return;
            }
            CloudRequest r("authenticate_user");
            r.addParam("email", email);
            r.addParam("password", password);
            postSignedRequest(r);
            break;
        }
        case CloudLibraryState::FirstSyncing: {
            outgoingDiff.clear();
            CloudRequest r("library_compare_index");
            addSyncParameters(r);
            hasOutgoingChanges = !outgoingDiff.isEmpty();
            postSignedRequest(r);
            break;
        }
        case CloudLibraryState::Syncing: {
            // Every change the service has not confirmed, once: the index saved at the last good
            // sync is what it confirmed, so a change goes until a sync succeeds and never after
            // (sending it later would undo what other devices did since).
            outgoingDiff = CloudIndex::diff(syncedIndex, index);
            CloudRequest r("library_compare_index_and_merge");
            addSyncParameters(r);
            r.addParam("diff", &outgoingDiff);
            r.addParam("new_index_hash", sha1Hex(index.write(true)));
            hasOutgoingChanges = !outgoingDiff.isEmpty();
            postSignedRequest(r);
            break;
        }
        case CloudLibraryState::Synced:
            syncRetryArmed = false;
            break;
        case CloudLibraryState::SyncFailed:
            break;
        case CloudLibraryState::FlushingUserData:
        case CloudLibraryState::DeactivatingDevice: {
            CloudRequest r("flush_user_library_data");
            r.addParam("email", email);
            r.addParam("device_hash", service_->deviceHash());
            if (s == CloudLibraryState::FlushingUserData) r.addParam("permanent_delete", std::string("true"));
            postSignedRequest(r);
            break;
        }
    }
}

bool CloudLibrary::exitState(CloudLibraryState s) {
    if (s != CloudLibraryState::FirstSyncing && s != CloudLibraryState::Syncing) return true;
    if (errorCode != 0) return true;
    const CloudIndex indexBefore = index, syncedBefore = syncedIndex;
    const std::string hashBefore = indexHash;
    const std::vector<CloudEntryPtr> localOnly = localOnlyEntries(index);
    index.apply(incomingDiff);
    keepLocalOnlyEntries(localOnly);
    const std::vector<CloudEntryPtr> kept = keepEntriesNotDeleted(indexBefore);
    if (s == CloudLibraryState::FirstSyncing) {
        if (!hasIncomingChanges && !hasOutgoingChanges) syncedIndex.copyForSync(index);
    } else {
        syncedIndex.apply(outgoingDiff);
        // The service holds the lines of the entries kept above as they were sent: the synced
        // index holds them too, so moving them is sent as a move.
        std::vector<CloudEntryPtr> sent;
        for (const auto& e : kept)
            if (CloudEntryPtr line = syncedIndex.find(e)) sent.push_back(line);
        syncedIndex.apply(incomingDiff);
        for (const auto& line : sent)
            if (!syncedIndex.find(line)) syncedIndex.add(line);
        learnServiceLinesOf(localOnly);
    }
    if (keepEntriesOfGoneFolders() != 0) requestSync(false);
    outgoingDiff.clear();
    indexHash = sha1Hex(syncedIndex.text());
    if (saveIndexes(false)) return true;
    // The disk still holds the indexes of before this sync, and so does memory again: the next
    // sync sends the old hash and the server's changes come once more.
    index = indexBefore;
    syncedIndex = syncedBefore;
    indexHash = hashBefore;
    incomingDiff.clear();
    hasIncomingChanges = false;
    errorCode = localWriteCode;
    logError("The cloud library's indexes could not be saved: the sync failed");
    return false;
}

void CloudLibrary::keepLocalOnlyEntries(const std::vector<CloudEntryPtr>& localOnly) {
    CloudEntryPtr library = index.findById(CloudIds::Library);
    if (!library) return;
    // A line of the service naming a design never uploaded (an addition or a move of its id) is
    // no copy of it: this one is the only copy there is and stays as it was saved.
    for (const auto& e : localOnly) {
        const CloudEntryPtr held = index.find(e);
        if (!held) {
            index.add(e);
        } else if (held != e) {
            index.replace(e);
            logError("The service's changes named %s, never uploaded from here: the design is kept as saved",
                     e->id.c_str());
        }
    }
    // A folder moved or renamed on another device carries what this one put in it meanwhile.
    index.followFolders();
    countLocalOnlyEntries();
}

std::vector<CloudEntryPtr> CloudLibrary::keepEntriesNotDeleted(const CloudIndex& before) {
    // A folder's deletion takes what the index holds inside it; an entry the service's changes do
    // not delete themselves (moved in here while another device deleted the folder) is kept.
    std::set<std::string> deleted;
    for (const auto& e : incomingDiff.deletions) deleted.insert(e->id);
    std::vector<CloudEntryPtr> kept;
    for (const auto& e : before.entriesById()) {
        if (e->kind == FixedFolder || deleted.count(e->id) || index.find(e)) continue;
        if (index.add(e)) kept.push_back(e);
    }
    return kept;
}

size_t CloudLibrary::keepEntriesOfGoneFolders() {
    CloudEntryPtr library = index.findById(CloudIds::Library);
    if (!library) return 0;
    // An entry whose folder is gone (deleted while it was moved in, or moved into a folder deleted
    // for good) is listed nowhere: it moves to the library folder, where every device finds it.
    // Shallow entries first: what is inside a moved folder follows it.
    std::vector<CloudEntryPtr> order(index.entriesById().begin(), index.entriesById().end());
    std::stable_sort(order.begin(), order.end(),
                     [](const CloudEntryPtr& a, const CloudEntryPtr& b) { return a->depth() < b->depth(); });
    size_t moved = 0;
    for (const auto& e : order) {
        CloudEntryPtr held = index.find(e);
        if (!held || held->kind == FixedFolder || held->parentFolderId().empty() || hasParentIn(index, *held))
            continue;
        CloudEntryPtr copy = held->movedCopy(*library, nullptr);
        copy->flags = held->flags.load();
        if (!copy->replacedId().empty() && !index.findById(copy->replacedId())) copy->removeProperty("_rep");
        index.replace(copy);
        index.followFolders();
        logError("The folder of %s (%s) is gone: it is kept in the library folder", held->id.c_str(),
                 held->displayName.c_str());
        if (!held->isLocalOnly()) ++moved;
    }
    countLocalOnlyEntries();
    return moved;
}

void CloudLibrary::learnServiceLinesOf(const std::vector<CloudEntryPtr>& localOnly) {
    // The service holds what its changes say under the id of a design never uploaded here. The
    // synced index must hold that line too, or no sync would ever correct it: the next one sends
    // its deletion while the design waits, and a move to the design's own line once it is up.
    std::set<std::string> waiting;
    for (const auto& e : localOnly) waiting.insert(e->id);
    std::map<std::string, CloudEntryPtr> held;
    for (const auto* lines : {&incomingDiff.additions, &incomingDiff.moves})
        for (const auto& e : *lines)
            if (waiting.count(e->id)) held[e->id] = e;
    for (const auto& e : incomingDiff.deletions) held.erase(e->id);
    for (const auto& [id, e] : held)
        if (!syncedIndex.replace(e)) syncedIndex.add(e);
}

bool CloudLibrary::handleReply(CloudLibraryState s, CloudReplySlot& slot, CloudLibraryState& next) {
    auto check = [&](bool signIn) {
        const int32_t r = checkCloudReply(slot.response, signIn, true, slot.reply, true, slot.parsed);
        lastStatusCode = slot.reply.statusCode != 0 ? slot.reply.statusCode : static_cast<int32_t>(slot.response.status);
        return r;
    };
    const CloudJsonValue* data = nullptr;
    switch (s) {
        case CloudLibraryState::Login: {
            errorCode = check(true);
            if (errorCode != 0) {
                next = CloudLibraryState::Disconnected;
                return true;
            }
            data = slot.reply.data;
            auto uid = data->FindMember("user_id");
            if (uid == data->MemberEnd() || !(uid->value.IsInt64() || uid->value.IsUint64())) {
                errorCode = CloudUnexpectedReply;
                next = CloudLibraryState::Disconnected;
                return true;
            }
            userId = uid->value.IsInt64() ? std::to_string(uid->value.GetInt64()) : std::to_string(uid->value.GetUint64());
            auto tok = data->FindMember("token");
            if (tok != data->MemberEnd() && tok->value.IsString()) token = tok->value.GetString();
            credentialsValid = true;
            setRememberSignIn(true);
            platform::secretStore().store(folderName, password);
            service_->makeCurrent(this);
            // A first sign-in's library has no files yet: written now, and "ident" on the next pass:
            // a crash before the first sync ends still finds the account and signs it in again.
            if (!hasSynced && !path((libraryFolder / "state").toString()).exists()) saveIndexes(false);
            socket_.start(userId, email);
            next = hasSynced ? CloudLibraryState::Syncing : CloudLibraryState::FirstSyncing;
            return true;
        }
        case CloudLibraryState::FirstSyncing:
        case CloudLibraryState::Syncing: {
            errorCode = check(false);
            hasIncomingChanges = false;
            incomingDiff.clear();
            if (errorCode == CloudUnreachable) {
                next = CloudLibraryState::Disconnected;
                return true;
            }
            if (errorCode == 0) {
                data = slot.reply.data;
                if (s == CloudLibraryState::Syncing) {
                    auto a = data->FindMember("total_space_allowed_bytes");
                    if (a != data->MemberEnd() && a->value.IsNumber())
                        totalSpaceAllowed = a->value.IsUint64() ? a->value.GetUint64() : static_cast<uint64_t>(a->value.GetDouble());
                    auto u = data->FindMember("total_space_used_bytes");
                    if (u != data->MemberEnd() && u->value.IsNumber())
                        totalSpaceUsed = u->value.IsUint64() ? u->value.GetUint64() : static_cast<uint64_t>(u->value.GetDouble());
                    auto diff = data->FindMember("diff");
                    if (diff == data->MemberEnd() || !diff->value.IsObject() || !incomingDiff.read(diff->value)) {
                        incomingDiff.clear();
                        errorCode = CloudUnexpectedReply;
                        next = CloudLibraryState::SyncFailed;
                        return true;
                    }
                    hasIncomingChanges = !incomingDiff.isEmpty();
                } else {
                    auto mt = data->FindMember("merge_type");
                    if (mt == data->MemberEnd() || !mt->value.IsInt()) {
                        errorCode = CloudUnexpectedReply;
                        next = CloudLibraryState::SyncFailed;
                        return true;
                    }
                    hasSynced = true;
                    if (!saveIndexes(false)) {
                        hasSynced = false;
                        errorCode = localWriteCode;
                        next = CloudLibraryState::SyncFailed;
                        return true;
                    }
                    const int mergeType = mt->value.GetInt();
                    if (mergeType != 0) {
                        hasIncomingChanges = mergeType != 2;
                        hasOutgoingChanges = mergeType != 1;
                        next = CloudLibraryState::Syncing;
                        return true;
                    }
                }
                serverErrorRetries = 0;
                lastSyncTime = platform::clock().wallSeconds();
                next = CloudLibraryState::Synced;
                return true;
            }
            const int32_t status = slot.reply.statusCode;
            if (status == 550 || status == 551) {
                errorCode = status == 550 ? CloudTooManyActiveDevices : CloudTooManyDevices;
                setRememberSignIn(false);
                next = CloudLibraryState::Disconnected;
            } else if (status == 553) {
                errorCode = CloudInsufficientStorage;
                next = CloudLibraryState::SyncFailed;
            } else {
                // A 5xx is counted but never flushes the user's server data.
                if (status >= 500 && status <= 599) ++serverErrorRetries;
                next = CloudLibraryState::SyncFailed;
            }
            return true;
        }
        case CloudLibraryState::FlushingUserData:
            errorCode = check(false);
            if (errorCode != 0) {
                next = CloudLibraryState::SyncFailed;
                return true;
            }
            resetIndexes(false);
            if (!saveIndexes(false)) {
                errorCode = localWriteCode;
                next = CloudLibraryState::SyncFailed;
                return true;
            }
            next = CloudLibraryState::FirstSyncing;
            return true;
        case CloudLibraryState::DeactivatingDevice:
            errorCode = check(false);
            next = CloudLibraryState::Disconnected;
            return true;
        default:
            return false;
    }
}

// ---- files and thumbnails -----------------------------------------------------------------

path CloudLibrary::localCachePath(const CloudEntry& entry) const {
    auto p = cacheFolder.child(entry.id);
    return p ? *p : path();
}

path CloudLibrary::localThumbPath(const CloudEntry& entry) const {
    auto p = thumbsFolder.child(entry.id);
    return p ? *p : path();
}

path CloudLibrary::entryPath(const CloudEntry& entry, bool thumbnail) const {
    const path own = thumbnail ? localThumbPath(entry) : localCachePath(entry);
    if (entry.hasLocalBit(thumbnail)) return own;
    const path shared = thumbnail ? service_->thumbPathOf(entry) : service_->cachePathOf(entry);
    // An uploaded file the shared cache could not take (a read-only folder) stays in this
    // library's own cache: that is the copy there is.
    if (!isRegularFile(shared) && !own.empty() && isRegularFile(own)) return own;
    return shared;
}

path CloudLibrary::localFileForEntry(const CloudEntryPtr& entry, bool highPriority) {
    if (!entry) return path();
    path p = entryPath(*entry, false);
    if (isRegularFile(p)) {
        if (entry->hasLocalBit(false)) return p;  // this computer's own bytes: the only copy there is
        // A cached copy counts only when it is the design its entry names; another one (a
        // download cut short before the cache was checked) goes and is fetched again.
        std::string bytes;
        if (readFileToString(p.toString(), bytes) && designBytesMatch(*entry, bytes)) return p;
        logError("The cached copy of %s does not match its entry: fetched again", entry->id.c_str());
        ::unlink(p.toString().c_str());
    }
    requestDownload(entry, highPriority);
    return path();
}

void CloudLibrary::requestDownload(const CloudEntryPtr& entry, bool highPriority) {
    if (!entry) return;
    if (entry->hasFlag(CloudEntryFlags::DownloadRequested)) {
        if (highPriority && !entry->hasFlag(CloudEntryFlags::DownloadUrgent)) {
            entry->setFlag(CloudEntryFlags::DownloadUrgent);
            service_->scheduler().updatePriorities();
        }
        return;
    }
    entry->setFlag(CloudEntryFlags::DownloadRequested);
    if (highPriority) entry->setFlag(CloudEntryFlags::DownloadUrgent);
    service_->queueTask(std::make_unique<DownloadDesignInfoCloudTask>(this, entry, false));
}

void CloudLibrary::requestThumbnailInfo(const CloudEntryPtr& entry) {
    if (!entry) return;
    entry->setFlag(CloudEntryFlags::ThumbnailRequested);
    service_->queueTask(std::make_unique<DownloadDesignInfoCloudTask>(this, entry, true));
}

void CloudLibrary::loadThumbnails(const std::vector<CloudEntryPtr>& entries) {
    std::unique_ptr<DownloadThumbnailsTask> batch;
    for (const auto& e : entries) {
        if (!e || e->isFolder() || e->thumbnail() || e->hasFlag(CloudEntryFlags::ThumbnailRequested)) continue;
        e->setFlag(CloudEntryFlags::ThumbnailRequested);
        if (isRegularFile(service_->thumbPathOf(*e))) {
            service_->queueTask(std::make_unique<LoadThumbnailFromDiskCloudTask>(this, e));
        } else if (e->kind == UserFile) {
            service_->queueTask(std::make_unique<DownloadDesignInfoCloudTask>(this, e, true));
        } else if (e->thumbnailUrl()) {
            service_->queueTask(std::make_unique<DownloadDesignThumbnailCloudTask>(this, e));
        } else {
            if (!batch) batch = std::make_unique<DownloadThumbnailsTask>(this);
            batch->addEntry(e);
        }
    }
    if (batch) service_->queueTask(std::move(batch));
}

void CloudLibrary::uploadFile(const CloudEntryPtr& entry, const void* data, int32_t size) {
    if (!entry || entry->hasFlag(CloudEntryFlags::FileUploadQueued)) return;
    entry->setFlag(CloudEntryFlags::FileUploadQueued);
    if (!data) {
        service_->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(this, entry));
    } else if (size <= kSingleUploadLimit) {
        service_->queueTask(std::make_unique<UploadUserFileCloudTask>(this, entry, false, data, size));
    } else {
        service_->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(this, entry, data, size));
    }
}

void CloudLibrary::uploadThumbnail(const CloudEntryPtr& entry, const void* data, int32_t size) {
    if (!entry || entry->hasFlag(CloudEntryFlags::ThumbnailUploadQueued)) return;
    entry->setFlag(CloudEntryFlags::ThumbnailUploadQueued);
    if (data)
        service_->queueTask(std::make_unique<UploadUserFileCloudTask>(this, entry, true, data, size));
    else
        service_->queueTask(std::make_unique<UploadUserFileCloudTaskFromDisk>(this, entry));
}

bool CloudLibrary::addFile(const CloudEntryPtr& folder, const std::string& name, const void* data, int32_t dataSize,
                           const path& dataPath, const void* thumb, int32_t thumbSize, const path& thumbPath,
                           CloudEntryPtr* entryInOut, bool overwrite) {
    localWriteCode = 0;
    auto refuse = [this](CloudAddRefusal why) {
        addRefusal = why;
        return false;
    };
    if (!valid || !folder || !folder->isFolder()) return refuse(CloudAddRefusal::NoFolder);
    if (!isValidCloudName(name)) return refuse(CloudAddRefusal::BadName);
    const bool given = entryInOut && *entryInOut;
    CloudEntryPtr existing = given ? index.find(*entryInOut) : index.findChildByName(*folder, name);
    if (existing && existing->isFolder()) return refuse(CloudAddRefusal::FolderNamed);
    if (!given && existing && !overwrite) return refuse(CloudAddRefusal::NameTaken);
    addRefusal = CloudAddRefusal::None;

    // The new bytes go to temporary files first: a failure changes nothing.
    makeLibraryFolder(cacheFolder);
    makeLibraryFolder(thumbsFolder);
    const std::string tag = randomHexString(8);
    const std::string tmpThumb = (thumbsFolder / path(tag + ".part")).toString();
    const std::string tmpData = (cacheFolder / path(tag + ".part")).toString();
    auto place = [](const void* bytes, int32_t size, const path& from, const std::string& to) {
        if (!from.empty()) return moveInto(from.toString(), to);
        return writeBytes(to, bytes ? bytes : "", static_cast<uint32_t>(size > 0 ? size : 0));
    };
    if (!place(thumb, thumbSize, thumbPath, tmpThumb) || !place(data, dataSize, dataPath, tmpData)) {
        localWriteCode = localWriteFailureCode(errno);
        logError("Cannot write the document %s into the cloud library's cache: %s", name.c_str(), std::strerror(errno));
        ::unlink(tmpThumb.c_str());
        ::unlink(tmpData.c_str());
        return refuse(CloudAddRefusal::NotWritten);
    }
    std::vector<uint8_t> hashBytes;
    std::string fileHash;
    if (data || dataPath.empty()) {
        fileHash = sha1HexOfBytes(data ? data : "", static_cast<size_t>(dataSize > 0 ? dataSize : 0));
    } else if (readWholeFile(tmpData, hashBytes)) {
        fileHash = sha1HexOfBytes(hashBytes.data(), hashBytes.size());
        dataSize = static_cast<int32_t>(hashBytes.size());
    }
    if (dataSize <= 0) {
        // No design has no bytes: an empty one is a failed save, and the service would keep
        // only its thumbnail.
        logError("Refused an empty document for the cloud library: %s", name.c_str());
        ::unlink(tmpThumb.c_str());
        ::unlink(tmpData.c_str());
        return refuse(CloudAddRefusal::EmptyDocument);
    }

    // The index as it was: when the new one cannot be saved it comes back, so nothing is reported
    // saved that a restart would not find.
    const CloudIndex indexBefore = index;
    path oldFile, oldThumb;
    bool replaceInPlace = false;
    std::string replacedId;
    if (existing) {
        oldFile = entryPath(*existing, false);
        oldThumb = entryPath(*existing, true);
        if (existing->isLocalOnly()) {
            CloudEntryPtr local = existing;
            if (!given) index.remove(local);
            CloudEntryPtr target = local->hasProperty("_rep") ? index.find(makeIdKey(local->replacedId())) : nullptr;
            if (target) {
                if (given) index.remove(local);
                existing = target;
                replaceInPlace = true;
            }
        } else {
            if (!given) index.hide(existing);
            replaceInPlace = true;
        }
        replacedId = existing->id;
    }

    CloudEntryPtr entry;
    if (given && existing) {
        entry = index.addLocalCopy(existing, *folder, &name, dataSize, fileHash, replaceInPlace);
    }
    bool made = false;
    if (!entry) {
        auto* parent = dynamic_cast<CloudFolderEntry*>(folder.get());
        CloudFolderEntry fallback;
        const CloudFolderEntry& where = parent ? *parent : fallback;
        entry = where.newUserFile(name, dataSize, service_->deviceName(), fileHash,
                                  existing && !given ? &replacedId : nullptr);
        made = true;
    }
    // The picture shows at once, from the bytes given or the file just placed.
    if (Thumbnail* t = service_->createThumbnail()) {
        const bool loaded = thumb && thumbSize > 0 ? t->loadFromMemory(thumb, static_cast<size_t>(thumbSize))
                                                   : t->loadFromFile(tmpThumb);
        if (!loaded) {
            delete t;
            t = nullptr;
        }
        entry->setThumbnail(t);
    }
    entry->setDate(0);
    if (made && !index.add(entry)) {
        ::unlink(tmpThumb.c_str());
        ::unlink(tmpData.c_str());
        index = indexBefore;
        return refuse(CloudAddRefusal::IndexRefused);
    }
    const path finalThumb = localThumbPath(*entry);
    const path finalData = localCachePath(*entry);
    bool thumbPlaced = false;
    if (!(thumbPlaced = moveFileReplace(tmpThumb, finalThumb.toString())) ||
        !moveFileReplace(tmpData, finalData.toString()) || !saveIndexes(true)) {
        if (localWriteCode == 0) localWriteCode = localWriteFailureCode(errno);
        logError("The document %s could not be kept in the cloud library: nothing was saved", name.c_str());
        ::unlink(tmpThumb.c_str());
        ::unlink(tmpData.c_str());
        if (thumbPlaced) ::unlink(finalThumb.toString().c_str());
        ::unlink(finalData.toString().c_str());
        index = indexBefore;
        return refuse(CloudAddRefusal::NotWritten);
    }
    // Only now that the index names the new files may the old ones go.
    if (!oldFile.empty() && oldFile.toString() != finalData.toString()) ::unlink(oldFile.toString().c_str());
    if (!oldThumb.empty() && oldThumb.toString() != finalThumb.toString()) ::unlink(oldThumb.toString().c_str());

    uploadFile(entry, data, dataSize);
    uploadThumbnail(entry, thumb, thumbSize);
    // Counted, not stepped: a local-only design it replaced is no longer one.
    countLocalOnlyEntries();
    if (entryInOut) *entryInOut = entry;
    return true;
}

// ---- retries and results ------------------------------------------------------------------

void CloudLibrary::scheduleUploadRetry() {
    uploadRetryArmed = true;
    const uint64_t deadline = platform::clock().now() + kUploadRetryMs;
    if (!syncRetryArmed || deadline < retryDeadline) retryDeadline = deadline;
}

void CloudLibrary::retryUploads() {
    for (const auto& e : index.entriesById()) {
        if (e->hasLocalBit(false) && !e->hasFlag(CloudEntryFlags::FileUploadQueued)) {
            e->setFlag(CloudEntryFlags::FileUploadQueued);
            logInfo("Retrying upload for: %s", e->lineText().c_str());
            service_->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(this, e));
        }
        if (e->hasLocalBit(true) && !e->hasFlag(CloudEntryFlags::ThumbnailUploadQueued)) {
            e->setFlag(CloudEntryFlags::ThumbnailUploadQueued);
            logInfo("Retrying icon upload for: %s", e->lineText().c_str());
            service_->queueTask(std::make_unique<UploadUserFileCloudTaskFromDisk>(this, e));
        }
    }
}

void CloudLibrary::onUploadResult(CloudTaskResult& result) {
    const bool isThumb = result.kind == TaskThumbnailUpload;
    CloudEntryPtr entry = result.entry ? index.find(result.entry) : nullptr;
    if (!entry || entry->isFolder()) {
        // The design went from the index while its upload ran: only this library's own copy of
        // that id goes, never a shared cache file another entry may name.
        if (result.entry && !entry) {
            const path own = isThumb ? localThumbPath(*result.entry) : localCachePath(*result.entry);
            if (!own.empty()) ::unlink(own.toString().c_str());
        }
        countLocalOnlyEntries();
        return;
    }
    entry->clearFlag(isThumb ? CloudEntryFlags::ThumbnailUploadQueued : CloudEntryFlags::FileUploadQueued);
    // A picture that cannot be sent from here (its file gone or empty) is only a missing picture:
    // the design stays, and waits for its own file alone.
    const bool thumbUnsendable = isThumb && (result.code == TaskMissingFile || result.code == TaskNothingToUpload);
    if (result.code != 0 && !thumbUnsendable) {
        if (result.code == TaskMissingFile) {
            const std::string rep = entry->replacedId();
            index.remove(entry);
            countLocalOnlyEntries();
            if (!rep.empty())
                if (CloudEntryPtr target = index.findById(rep)) target->clearFlag(CloudEntryFlags::Hidden);
        } else {
            scheduleUploadRetry();
        }
        return;
    }
    const path from = isThumb ? localThumbPath(*entry) : localCachePath(*entry);
    const std::string rep = entry->replacedId();
    // The upload counts once the index that says so is saved: until then the local copy stays
    // where the index on the disk looks for it, and the upload is made again later.
    const CloudIndex indexBefore = index;
    const auto propertiesBefore = entry->properties;
    const bool bitsRemain = entry->clearLocalBit(isThumb);
    // The entry's line changed: it is a new value in the index.
    index.replace(entry);
    if (!bitsRemain && !rep.empty())
        if (CloudEntryPtr old = index.findById(rep)) index.remove(old);
    if (!saveIndexes(true)) {
        entry->properties = propertiesBefore;
        entry->clearCachedLine();
        index = indexBefore;
        index.replace(entry);
        logError("The upload of %s is not recorded: the cloud library's index could not be saved", entry->id.c_str());
        scheduleUploadRetry();
        return;
    }
    countLocalOnlyEntries();
    if (!bitsRemain) requestSync(false);
    if (thumbUnsendable) {
        logError("The picture of %s could not be sent: the design goes without it", entry->id.c_str());
        if (!from.empty()) ::unlink(from.toString().c_str());
        return;
    }
    const path to = isThumb ? service_->thumbPathOf(*entry) : service_->cachePathOf(*entry);
    if (!from.empty() && !to.empty() && !moveInto(from.toString(), to.toString()))
        logError("Cannot move %s into the shared cache: %s", from.toString().c_str(), std::strerror(errno));
}

void CloudLibrary::onDownloadResult(CloudTaskResult& result) {
    if (result.code != 0 || !result.entry) return;
    result.entry->setDate(0);
    // A store design's name need not say its kind: the type the store sent it as does, and its
    // cached copy is checked against that kind when it is opened again.
    auto* design = dynamic_cast<CloudDownloadDesignTaskResult*>(&result);
    if (!design || design->fileType.empty()) return;
    result.entry->storeFileType = design->fileType;
    if (auto held = index.findById(result.entry->id)) held->storeFileType = design->fileType;
}
