/*
 * Moves designs and their thumbnails between the cloud service, the store and the local cache. A
 * run that finishes a download leaves a result and returns 0; one that needs a second step queues
 * a follow-up and returns TaskHandedOver. A user's own file arrives as base64 inside the info
 * reply, while for a store design that reply leads to a separate download. Thumbnails are tried on
 * disk first, then at a known address, then through the info request. Uploads go out whole in one
 * request or as numbered chunks that are repeated until the service marks them taken.
 */
#include "cloud/sync/cloud_tasks.h"

#include <rapidjson/document.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/file_system.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/encodings.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/thumbnail.h"
#include "formats/common/file_signature.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// A null library gives a null service, which performRequest answers with CloudUnexpectedReply.
CloudService* serviceOf(CloudLibrary* library) { return library ? &library->service() : nullptr; }

// The data object has a success flag of its own, besides the outer one performRequest has checked.
// code is written on failure alone, so the caller's 0 stands when this returns true. data must be
// an object, as it is after performRequest returns 0.
bool dataSuccess(const CloudJsonValue* data, int32_t& code) {
    auto s = data->FindMember("success");
    if (s == data->MemberEnd()) {
        code = CloudUnexpectedReply;
        return false;
    }
    if (!(s->value.IsBool() && s->value.GetBool())) {
        code = CloudServiceFailure;
        return false;
    }
    return true;
}

// An urgent design gets 20 and another 40, so the thumbnail numbers, 31 to 33, lie between the
// two.
int32_t designPriority(const CloudEntryPtr& e) {
    return e && e->hasFlag(CloudEntryFlags::DownloadUrgent) ? 20 : 40;
}

// onScreen is the number for a visible entry: disk loads pass 31 and downloads 32. Entries off
// screen get 33 either way.
int32_t thumbPriority(const CloudEntryPtr& e, int32_t onScreen) {
    return e && e->hasFlag(CloudEntryFlags::OnScreen) ? onScreen : 33;
}

}  // namespace

int32_t writeDownloadedFile(const path& target, const std::string& bytes) {
    // Without this test an empty target would turn into a file named just ".part".
    if (target.empty()) return CloudLocalIoError;
    const std::string to = target.toString();
    const std::string part = to + ".part";
    if (!writeBytes(part, bytes.data(), static_cast<uint32_t>(bytes.size())) || !moveFileReplace(part, to)) {
        // errno is saved first because unlink and the logging may overwrite it, and both the
        // message and the returned code depend on the original cause.
        const int why = errno;
        ::unlink(part.c_str());
        logError("Cannot write file %s: %s", to.c_str(), std::strerror(why));
        return localWriteFailureCode(why);
    }
    return 0;
}

bool designBytesMatch(const std::string& fileSize, const std::string& fileHash, std::string_view kind,
                      std::string_view bytes) {
    if (bytes.empty()) return false;
    // Sizes are compared as decimal text: an entry saying "5000" rejects 4999 bytes, and "05000"
    // would not match 5000 bytes either. An empty string or "0" skips the test.
    if (!fileSize.empty() && fileSize != "0" && fileSize != std::to_string(bytes.size())) return false;
    // Without a hash only the marks of the kind it claims tell a design from an error page.
    if (fileHash.empty()) return formats::checkFileKind(kind, bytes) == formats::KindCheck::kMatches;
    // With one, the bytes it names are the design, whatever marks they carry: they are what was
    // uploaded (a file the program opens need not be one its kind's marks describe).
    std::string want = fileHash;
    // Folds the hex digits to lower case before the comparison, so "3FA9" is compared as "3fa9".
    for (char& c : want)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return want == sha1HexOfBytes(bytes.data(), bytes.size());
}

// The store's type wins over the name. For a name ending in ".abc" the result is "abc"; the empty
// case is returned early because substr(1) throws on an empty string.
std::string claimedKindOf(const CloudEntry& entry) {
    if (!entry.storeFileType.empty()) return entry.storeFileType;
    const std::string ext = fileExtensionOf(entry.displayName);
    return ext.empty() ? ext : ext.substr(1);
}

// Reads size, hash and kind from the entry at the time of the call. The downloads use the other
// overload, with the values their constructors copied.
bool designBytesMatch(const CloudEntry& entry, std::string_view bytes) {
    return designBytesMatch(entry.property("file_size"), entry.property("file_hash"), claimedKindOf(entry), bytes);
}

// ---- design info --------------------------------------------------------------------------

DownloadDesignInfoCloudTask::DownloadDesignInfoCloudTask(CloudLibrary* library, const CloudEntryPtr& e,
                                                         bool forThumbnail, bool keepData)
    : CloudTask(library, serviceOf(library), forThumbnail ? TaskThumbnail : (keepData ? TaskDesignData : TaskDesignToDisk)) {
    // e must not be null; library may be, and then target_ stays empty.
    entry = e;
    id_ = e->id;
    fileHash_ = e->property("file_hash");
    fileSize_ = e->property("file_size");
    kind_ = claimedKindOf(*e);
    userFile_ = e->kind == UserFile;
    // A file of the user's own comes inside this reply; a store design's comes in a follow-up.
    transfersFile = userFile_ && !forThumbnail;
    if (library) target_ = library->entryPath(*e, forThumbnail);
    // Has to follow the setting of entry, whose flags computePriority reads. From a constructor
    // the call runs this class's own version, not that of a derived class.
    priority = computePriority();
}

int32_t DownloadDesignInfoCloudTask::computePriority() {
    return kind == TaskThumbnail ? thumbPriority(entry, 32) : designPriority(entry);
}

// One request serves three uses, told apart by kind. For a user file the reply holds the bytes
// themselves; for a store design it holds an image address or a file type, and a follow-up task
// does the transfer.
int32_t DownloadDesignInfoCloudTask::run() {
    CloudRequest request(userFile_ ? "download_cloud_user_created_file" : "get_design_data");
    if (userFile_) {
        // The thumbnail of a user file is stored under the file's hash plus ".thumb", the same
        // name UploadUserFileCloudTask sends it under.
        request.addParam("hash", kind == TaskThumbnail ? fileHash_ + ".thumb" : fileHash_);
    } else {
        request.addParam("design_id", id_);
        request.addParam("image_size", std::string("lg"));
    }
    int32_t code = performRequest(request);
    if (code != 0) return code;
    if (userFile_) {
        if (!dataSuccess(data_, code)) return code;
        auto fd = data_->FindMember("file_data");
        if (fd == data_->MemberEnd() || !fd->value.IsString()) return CloudUnexpectedReply;
        std::string bytes;
        if (!base64DecodeString(std::string(fd->value.GetString(), fd->value.GetStringLength()), bytes))
            return CloudUnexpectedReply;
        if (kind == TaskThumbnail) {
            Thumbnail* t = service()->createThumbnail();
            // The image is decoded before the bytes are written, so data that is no image does not
            // get into the cache. Until the result takes t over, each way out has to delete it.
            if (!t || !t->loadFromMemory(bytes.data(), bytes.size())) {
                delete t;
                return TaskBadImage;
            }
            if (const int32_t written = writeDownloadedFile(target_, bytes)) {
                delete t;
                return written;
            }
            auto r = std::make_unique<CloudDownloadThumbnailTaskResult>(library, kind);
            r->thumbnail = t;
            result = std::move(r);
            return 0;
        }
        // Only the very bytes the entry names are the design: nothing else reaches the cache.
        if (!designBytesMatch(fileSize_, fileHash_, kind_, bytes)) {
            logError("The download of %s does not match its entry (%zu bytes)", id_.c_str(), bytes.size());
            return TaskDamagedDownload;
        }
        if (const int32_t written = writeDownloadedFile(target_, bytes)) return written;
        auto r = std::make_unique<CloudDownloadDesignTaskResult>(library, kind);
        // The bytes are moved out after the file is written, since writing still needs them. A
        // to-disk task leaves data empty.
        if (kind == TaskDesignData) r->data = std::move(bytes);
        result = std::move(r);
        return 0;
    }
    if (kind == TaskThumbnail) {
        auto url = data_->FindMember("image_url");
        if (url == data_->MemberEnd() || !url->value.IsString()) return CloudUnexpectedReply;
        // The address is stored on the entry before the follow-up is queued, because that task
        // reads it from there when it runs.
        entry->setThumbnailUrl(url->value.GetString());
        queueFollowUp(std::make_unique<DownloadDesignThumbnailCloudTask>(library, entry));
        return TaskHandedOver;
    }
    auto type = data_->FindMember("file_type");
    if (type == data_->MemberEnd() || !type->value.IsString()) return CloudUnexpectedReply;
    const std::string fileType = type->value.GetString();
    // Tested before queueing, so a design of a type the service object does not handle is not
    // downloaded at all.
    if (!service()->handlesFileKind(*entry, fileType)) return TaskUnhandledType;
    // The follow-up gets the type from the reply and the same keepData choice, so its kind equals
    // this task's: TaskDesignData or TaskDesignToDisk.
    queueFollowUp(std::make_unique<DownloadDesignCloudTask>(library, entry, fileType, kind == TaskDesignData));
    return TaskHandedOver;
}

// ---- store download -----------------------------------------------------------------------

DownloadDesignCloudTask::DownloadDesignCloudTask(CloudLibrary* library, const CloudEntryPtr& e, std::string type,
                                                 bool keepData)
    : CloudTask(library, serviceOf(library), keepData ? TaskDesignData : TaskDesignToDisk),
      fileRequested(std::move(type)) {
    transfersFile = true;
    entry = e;
    id_ = e->id;
    // The login and target path are copied here, so run() works with the values of the moment the
    // task was made.
    if (library) {
        email_ = library->email;
        password_ = library->password;
        target_ = library->service().cachePathOf(*e);
    }
    fileSize_ = e->property("file_size");
    fileHash_ = e->property("file_hash");
    // The store names the design's kind; a design it sends without one claims its name's.
    kind_ = fileRequested.empty() ? claimedKindOf(*e) : fileRequested;
    priority = computePriority();
}

int32_t DownloadDesignCloudTask::computePriority() { return designPriority(entry); }

// Posts a form to the store's own address instead of a JSON request, and the answer's body is the
// design itself. That is why the HTTP status is tested here and performRequest is not used.
int32_t DownloadDesignCloudTask::run() {
    const CloudConfig config = cloudConfig();
    const std::string token = randomDigits(30);
    // The digest covers id, email, secret and token joined in this order without separators. It
    // takes the raw values, while the form carries id and email URL-encoded; the token must be the
    // same string in both places.
    const std::string override_ = sha1Hex(id_ + email_ + config.storeSecret + token);
    const std::string body = "designId=" + formUrlEncode(id_) + "&override=" + override_ +
                             "&fileRequested=" + formUrlEncode(fileRequested) + "&email=" + formUrlEncode(email_) +
                             "&password=" + formUrlEncode(password_) + "&token=" + token;
    if (config.storeUrl.empty() || !service()) return CloudTransportFailure;
    platform::HttpResponse r = service()->postTaskForm(config.storeUrl + "/webservice/download", body, *this);
    // Tested before the error check, so that a cancelled transfer is reported as cancelled and not
    // as a transport failure.
    if (r.aborted) return CloudCancelled;
    // Only a complete answer is a design: an error page or an empty body is not.
    if (r.hasError() || r.status != 200 || r.body.empty()) return CloudTransportFailure;
    if (!designBytesMatch(fileSize_, fileHash_, kind_, r.body)) {
        logError("The download of %s does not match its entry (%zu bytes)", id_.c_str(), r.body.size());
        return TaskDamagedDownload;
    }
    if (const int32_t written = writeDownloadedFile(target_, r.body)) return written;
    auto res = std::make_unique<CloudDownloadDesignTaskResult>(library, kind);
    // The size is read before the body is moved into the result below; afterwards the body's
    // length could not be relied on.
    res->size = static_cast<int32_t>(r.body.size());
    res->fileType = fileRequested;
    if (kind != TaskDesignToDisk) res->data = std::move(r.body);
    result = std::move(res);
    return 0;
}

// ---- thumbnails ---------------------------------------------------------------------------

DownloadDesignThumbnailCloudTask::DownloadDesignThumbnailCloudTask(CloudLibrary* library, const CloudEntryPtr& e)
    : CloudTask(library, serviceOf(library), TaskThumbnail) {
    entry = e;
    if (library) target_ = library->service().thumbPathOf(*e);
    priority = computePriority();
}

int32_t DownloadDesignThumbnailCloudTask::computePriority() { return thumbPriority(entry, 32); }

int32_t DownloadDesignThumbnailCloudTask::run() {
    // The address is read when the task runs, not when it is made. It may have come from an info
    // request, from the list request or from earlier.
    const std::optional<std::string> url = entry->thumbnailUrl();
    if (!url) return TaskNoImageAddress;
    platform::HttpResponse r = service()->fetchTaskUrl(*url, *this);
    if (r.aborted) return CloudCancelled;
    if (r.hasError() || r.status != 200) return CloudTransportFailure;
    Thumbnail* t = service()->createThumbnail();
    // Same order as for a user file's thumbnail: decode first, then write, and delete t on each
    // failure, since the result does not own it yet.
    if (!t || !t->loadFromMemory(r.body.data(), r.body.size())) {
        delete t;
        return TaskBadImage;
    }
    if (const int32_t written = writeDownloadedFile(target_, r.body)) {
        delete t;
        return written;
    }
    auto res = std::make_unique<CloudDownloadThumbnailTaskResult>(library, kind);
    res->thumbnail = t;
    result = std::move(res);
    return 0;
}

DownloadThumbnailsTask::DownloadThumbnailsTask(CloudLibrary* library)
    : CloudTask(library, serviceOf(library), TaskThumbnailList) {
    // Equals what computePriority returns, so updatePriority reports no change for this task.
    priority = 30;
}

// Asks for the image addresses of all entries in one request, then queues one download per entry.
// The reply's "image_urls" is an object keyed by design id, so the order of its members does not
// matter.
int32_t DownloadThumbnailsTask::run() {
    SerializableIdsParam ids;
    ids.entries = entries;
    CloudRequest request("get_design_image_list");
    // The request is given a pointer to ids, which therefore has to live until performRequest has
    // built the JSON text.
    request.addParam("design_ids", &ids);
    request.addParam("image_size", std::string("lg"));
    int32_t code = performRequest(request);
    if (code != 0) return code;
    auto urls = data_->FindMember("image_urls");
    if (urls == data_->MemberEnd() || !urls->value.IsObject()) return CloudUnexpectedReply;
    for (const auto& e : entries) {
        auto m = urls->value.FindMember(e->id.c_str());
        if (m == urls->value.MemberEnd() || !m->value.IsString()) return TaskBadImage;
        e->setThumbnailUrl(m->value.GetString());
        queueFollowUp(std::make_unique<DownloadDesignThumbnailCloudTask>(library, e));
    }
    return TaskHandedOver;
}

LoadThumbnailFromDiskCloudTask::LoadThumbnailFromDiskCloudTask(CloudLibrary* library, const CloudEntryPtr& e)
    : CloudTask(library, serviceOf(library), TaskThumbnail) {
    entry = e;
    if (library) source_ = library->entryPath(*e, true);
    priority = computePriority();
}

int32_t LoadThumbnailFromDiskCloudTask::computePriority() { return thumbPriority(entry, 31); }

// A thumbnail that cannot be loaded from disk is not a failure here: the task hands over to a
// download, whose writing step then puts a new file in the cache.
int32_t LoadThumbnailFromDiskCloudTask::run() {
    Thumbnail* t = service()->createThumbnail();
    if (t && !source_.empty() && t->loadFromFile(source_.toString())) {
        auto res = std::make_unique<CloudDownloadThumbnailTaskResult>(library, kind);
        res->thumbnail = t;
        result = std::move(res);
        return 0;
    }
    // Covers a thumbnail that was not created, as deleting null does nothing, and one whose file
    // was absent or unreadable.
    delete t;
    // With a known address the image is fetched directly. Otherwise the info task either finds the
    // address, for a store design, or brings the image itself, for a user file.
    if (entry->thumbnailUrl())
        queueFollowUp(std::make_unique<DownloadDesignThumbnailCloudTask>(library, entry));
    else
        queueFollowUp(std::make_unique<DownloadDesignInfoCloudTask>(library, entry, true));
    return TaskHandedOver;
}

// ---- uploads ------------------------------------------------------------------------------

UploadUserFileCloudTask::UploadUserFileCloudTask(CloudLibrary* library, const CloudEntryPtr& e, bool thumbnail,
                                                 const void* bytes, int32_t size)
    : CloudTask(library, serviceOf(library), thumbnail ? TaskThumbnailUpload : TaskFileUpload) {
    entry = e;
    hash_ = e->property("file_hash") + (thumbnail ? ".thumb" : "");
    // With null bytes or a size of 0 data stays empty, and prepare() then ends the run with
    // TaskNothingToUpload.
    if (bytes && size > 0) data = base64EncodeString(bytes, static_cast<size_t>(size));
    if (library) localPath_ = thumbnail ? library->localThumbPath(*e) : library->localCachePath(*e);
    priority = 10;
}

// The step a derived class replaces to fill data on the worker thread. A code other than 0 stops
// run() before anything is sent.
int32_t UploadUserFileCloudTask::prepare() { return data.empty() ? TaskNothingToUpload : 0; }

int32_t UploadUserFileCloudTask::run() {
    int32_t code = prepare();
    if (code != 0) return code;
    CloudRequest request("upload_cloud_user_created_file");
    request.addParam("file_data", data);
    request.addParam("hash", hash_);
    code = performRequest(request);
    if (code != 0) return code;
    // The return value is not needed: code is still 0 from performRequest and changes only if the
    // inner flag is missing or not true.
    dataSuccess(data_, code);
    return code;
}

// Passing true for thumbnail selects the ".thumb" hash and the local thumbnail path; the null
// bytes leave data empty until prepare() reads the file.
UploadUserFileCloudTaskFromDisk::UploadUserFileCloudTaskFromDisk(CloudLibrary* library, const CloudEntryPtr& e)
    : UploadUserFileCloudTask(library, e, true, nullptr, 0) {}

int32_t UploadUserFileCloudTaskFromDisk::prepare() {
    std::vector<uint8_t> bytes;
    const std::string p = localPath_.toString();
    if (localPath_.empty() || !readWholeFile(p, bytes)) {
        logError("Cannot open file %s (%s): %d", p.c_str(), "rb", errno);
        return TaskMissingFile;
    }
    data = base64EncodeString(bytes.data(), bytes.size());
    // An existing file of no bytes is told apart from one that cannot be read, which returned
    // TaskMissingFile above.
    return data.empty() ? TaskNothingToUpload : 0;
}

UploadUserFileChunksCloudTask::UploadUserFileChunksCloudTask(CloudLibrary* library, const CloudEntryPtr& e,
                                                             const void* bytes, int32_t byteCount)
    : CloudTask(library, serviceOf(library), TaskFileUpload) {
    init(library, e);
    // Sets size and chunkCount, which the loop below depends on. A negative byteCount counts as 0,
    // so no chunk is cut and bytes is not touched.
    setFileSize(static_cast<uint64_t>(byteCount > 0 ? byteCount : 0));
    const char* p = static_cast<const char*>(bytes);
    for (int32_t i = 0; i < chunkCount; ++i) {
        const uint64_t off = static_cast<uint64_t>(i) * kChunkBytes;
        // Shortens the last chunk: 25000 bytes give chunks of 10000, 10000 and min(10000, 25000 -
        // 20000) = 5000.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, size - off));
        chunks[i] = base64EncodeString(p + off, n);
    }
}

UploadUserFileChunksCloudTask::UploadUserFileChunksCloudTask(CloudLibrary* library, const CloudEntryPtr& e)
    : CloudTask(library, serviceOf(library), TaskFileUpload) {
    init(library, e);
    const path p = library ? library->localCachePath(*e) : path();
    const std::string name = p.toString();
    file = p.empty() ? nullptr : std::fopen(name.c_str(), "rbe");
    if (!file) {
        logError("Cannot open file %s (%s): %d", name.c_str(), "rb", errno);
        // A constructor cannot return a code, so the failure is kept in result, and run() returns
        // it before doing anything else.
        result = std::make_unique<CloudTaskResult>(library, kind);
        result->code = TaskMissingFile;
        return;
    }
    std::fseek(file, 0, SEEK_END);
    // ftell gives -1 on failure, which becomes size 0 and later TaskNothingToUpload. The file
    // position left at the end does no harm, because run() and loadChunks seek before they read.
    long end = std::ftell(file);
    setFileSize(end > 0 ? static_cast<uint64_t>(end) : 0);
}

void UploadUserFileChunksCloudTask::init(CloudLibrary*, const CloudEntryPtr& e) {
    entry = e;
    hash_ = e->property("file_hash");
    priority = 10;
}

UploadUserFileChunksCloudTask::~UploadUserFileChunksCloudTask() {
    // The task owns the handle, and tasks cannot be copied, so it is closed once. It is null for
    // an in-memory upload or a failed open.
    if (file) std::fclose(file);
}

void UploadUserFileChunksCloudTask::setFileSize(uint64_t s) {
    size = s;
    // Rounds up: 25000 bytes give 34999 / 10000 = 3 chunks, 30000 give 39999 / 10000 = 3, and 0
    // gives 0. It must change together with size, since the last chunk's length is worked out from
    // both.
    chunkCount = static_cast<int32_t>((s + kChunkBytes - 1) / kChunkBytes);
}

// Reads up to count chunks starting at first and stores them encoded in the map. On a failed read
// it returns false, and the chunks stored before that stay there.
bool UploadUserFileChunksCloudTask::loadChunks(int32_t first, int32_t count) {
    if (!file || first < 0 || first >= chunkCount) return false;
    // The count is cut to what is left before it is added: with 450 chunks, first 300 and count
    // 300, last is 450.
    const int32_t last = first + std::min(count, chunkCount - first);
    // One seek is enough, as the chunks are consecutive and each read leaves the position at the
    // next one.
    if (std::fseek(file, static_cast<long>(first) * kChunkBytes, SEEK_SET) != 0) return false;
    std::string buf(kChunkBytes, '\0');
    for (int32_t i = first; i < last; ++i) {
        // The last chunk takes the remainder: for 25000 bytes in 3 chunks, 25000 - 20000 = 5000.
        // For 30000 it is a full 10000, so it does not come out as 0.
        const size_t n = i == chunkCount - 1 ? static_cast<size_t>(size - static_cast<uint64_t>(chunkCount - 1) * kChunkBytes)
                                              : static_cast<size_t>(kChunkBytes);
        if (std::fread(buf.data(), 1, n, file) != n) return false;
        chunks[i] = base64EncodeString(buf.data(), n);
    }
    return true;
}

// Sends a batch, reads which chunks of the whole file the service has, and builds the next batch
// from those it lacks, until none is left. Any other way out returns a code other than 0.
int32_t UploadUserFileChunksCloudTask::run() {
    if (result) return result->code;
    // A document of no bytes is nothing the service could give back: never reported as sent.
    if (chunkCount == 0) return TaskNothingToUpload;
    if (file) {
        // The service keeps what is sent under the entry's hash: bytes that changed on the disk
        // since the save would be refused at every download, so they are never sent.
        std::string whole(static_cast<size_t>(size), '\0');
        if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(whole.data(), 1, whole.size(), file) != whole.size())
            return TaskMissingFile;
        if (!designBytesMatch(*entry, whole)) {
            logError("The file of %s no longer matches its entry: not uploaded", entry->id.c_str());
            return TaskDamagedDownload;
        }
    }
    std::vector<int32_t> pending;
    if (file) {
        if (chunkCount != 0) {
            // A file upload opens with its last chunk alone. The status in the reply covers the
            // whole file, so chunks the service already has need not be read or sent again.
            if (!loadChunks(chunkCount - 1, 1)) return TaskMissingFile;
            pending.push_back(chunkCount - 1);
        }
    } else {
        for (int32_t i = 0; i < std::min(chunkCount, kChunksPerRequest); ++i) pending.push_back(i);
    }
    // Built once from the addresses of chunks and pending, so both must outlive it; the loop
    // changes them in place between requests.
    SerializableDataChunksParam chunkParam(&chunks, &pending);
    int resends = 0;
    while (!pending.empty()) {
        CloudRequest request("upload_cloud_user_created_file_chunks");
        request.addParam("hash", hash_);
        request.addParam("filesize", std::to_string(size));
        request.addParam("chunks", &chunkParam);
        int32_t code = performRequest(request);
        if (code != 0) return code;
        if (!dataSuccess(data_, code)) return code;
        auto st = data_->FindMember("chunk_status");
        // The status needs a character per chunk of the whole file, not of this batch: 450 chunks
        // need at least 450. The length test also keeps the indexing of status below within the
        // string.
        if (st == data_->MemberEnd() || !st->value.IsString() ||
            st->value.GetStringLength() < static_cast<rapidjson::SizeType>(chunkCount)) {
            // Resend the same chunks a few times, backing off, then leave it to the retry.
            if (resends >= kMaxResends) return CloudUnexpectedReply;
            // The wait doubles with each resend: 1000, 2000, then 4000 ms. A fourth fruitless
            // reply in a row ends the run.
            platform::clock().sleepMs(static_cast<uint32_t>(kFirstBackOffMs << resends));
            ++resends;
            // Looked at after the wait, so that a cancel arriving during it stops the next
            // request.
            if (cancelled) return CloudCancelled;
            continue;
        }
        // Points into the reply's document, so it is good only until the next performRequest.
        const char* status = st->value.GetString();
        size_t confirmed = 0;
        // Drops the text of the chunks just confirmed, which frees their memory, and counts them:
        // erase returns 1 for a chunk that was held.
        for (int32_t i : pending)
            if (status[i] == '1') confirmed += chunks.erase(i);
        if (confirmed == 0) {
            // The service took none of the chunks sent: the same back-off, then the retry.
            if (resends >= kMaxResends) return CloudUnexpectedReply;
            platform::clock().sleepMs(static_cast<uint32_t>(kFirstBackOffMs << resends));
            ++resends;
            if (cancelled) return CloudCancelled;
        } else {
            // Progress clears the count, so the limit applies to fruitless replies in a row and
            // not to the upload as a whole.
            resends = 0;
        }
        pending.clear();
        // Every chunk not marked taken goes again, whatever its mark: the upload is sent only when
        // the service confirms all of them (an unknown mark counts against the resends above).
        for (int32_t p = 0; p < chunkCount && static_cast<int32_t>(pending.size()) < kChunksPerRequest; ++p) {
            if (status[p] == '1') continue;
            pending.push_back(p);
            // Loading runs ahead: a missing chunk brings in up to 300 from p on, so the ones after
            // it are usually in the map when the scan reaches them. An in-memory upload has no
            // file and skips this.
            if (file && chunks.find(p) == chunks.end() && !loadChunks(p, kChunksPerRequest)) return TaskMissingFile;
        }
    }
    return 0;
}
