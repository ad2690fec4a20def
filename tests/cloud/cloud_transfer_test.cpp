/*
 * Drives uploads, downloads, thumbnail fetches and syncs of a signed-in library against a
 * scriptable server double. It checks both ends: the requests the double recorded, and the files,
 * flags and index entries left on this side. Work starts either through a library call or by
 * queueing a task directly on the service, and the test then pumps until the listener has reported
 * enough results. A result reads "files", a number for the kind of transfer, and a code that is 0
 * on success. The listener's trace and the double's record keep growing, so a count covers
 * everything since the last clear or reset.
 */
#include <algorithm>

#include "cloud/encodings.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud_sync_support.h"
#include "fake_clock.h"

namespace {

// The first and last chunk number of each chunk upload request, in order.
std::vector<std::pair<int, int>> chunkRanges(const std::string& rec) {
    std::vector<std::pair<int, int>> out;
    const std::string needle = "\"chunkKeys\": [";
    for (size_t p = rec.find(needle); p != std::string::npos; p = rec.find(needle, p + 1)) {
        // The list ends at the first closing bracket, which is enough because the chunk numbers
        // are a flat list.
        size_t end = rec.find(']', p);
        std::string list = rec.substr(p + needle.size(), end - p - needle.size());
        // The start values lie outside the chunk numbers used here, so the first number read
        // replaces both. An empty list would leave them and give the pair 1073741824 and -1, which
        // matches no expected range.
        int lo = 1 << 30, hi = -1;
        size_t q = 0;
        while (q < list.size()) {
            // atoi skips the blank after a comma and stops at the next comma, so "300, 301" is
            // read in place as 300 and then 301.
            int v = std::atoi(list.c_str() + q);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            q = list.find(',', q);
            if (q == std::string::npos) break;
            ++q;
        }
        out.emplace_back(lo, hi);
    }
    return out;
}
}  // namespace

class CloudTransferTest : public CloudSyncTest {
protected:
    // Waits for at least n results, counting those already in the trace, and not for exactly n. A
    // test that must rule out other results compares the whole list afterwards.
    bool waitFiles(size_t n) { return pump([&] { return listener.files().size() >= n; }, 15000); }
};

TEST_F(CloudTransferTest, AddFileUploadsAndMovesToSharedCache) {
    auto lib = syncedLibrary();
    const std::string doc = patternBytes(5000, 'a');
    CloudEntryPtr entry;
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "box.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(),
                             kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
    ASSERT_TRUE(entry);
    // Nothing has been pumped since addFile returned, so the call itself must have put the bytes
    // on disk.
    EXPECT_EQ(readFileOrEmpty(lib->entryPath(*entry, false).toString()), doc);
    EXPECT_TRUE(entry->thumbnail());
    ASSERT_TRUE(waitFiles(2));
    auto results = listener.files();
    // The document (3) and the thumbnail (4) are separate uploads that may finish in either order.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"files:3:0", "files:4:0"}));
    // The index is asked again because it can hold a different object for the same entry by now;
    // the pointer from addFile may be out of date.
    CloudEntryPtr now = lib->index.find(entry);
    ASSERT_TRUE(now);
    // "_loc" marks an entry whose file still waits in the local cache. A later test sets it back
    // to "1" to make retryUploads pick the entry up again.
    EXPECT_FALSE(now->hasProperty("_loc"));
    EXPECT_EQ(lib->entryPath(*now, false).toString(), service->cachePathOf(*now).toString());
    EXPECT_EQ(readFileOrEmpty(service->cachePathOf(*now).toString()), doc);
    // One request carries the document and one the thumbnail; the latter goes under the document's
    // hash with ".thumb" added.
    EXPECT_EQ(countRequests("upload_cloud_user_created_file"), 2);
    const std::string thumbHash = now->property("file_hash").append(".thumb");
    EXPECT_NE(double_->requests().find(thumbHash), std::string::npos);
    // The finished upload asked for a sync, which tells the server.
    ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::Synced && !lib->machine().hasPending; }));
    std::string rec = double_->requests();
    // Signing in has already sent merges of its own, so the search for the new id starts at the
    // last one.
    size_t merge = rec.rfind("library_compare_index_and_merge");
    ASSERT_NE(merge, std::string::npos);
    EXPECT_NE(rec.find(now->id, merge), std::string::npos) << "the uploaded file reaches the server's index";

    // The same name again: refused without overwrite, and a folder name is refused too.
    EXPECT_FALSE(lib->addFile(libraryFolder(*lib), "box.kvq", doc.data(), 3, path(), kTestPng.data(), 8, path(), nullptr,
                              false));
    // Overwriting is allowed in this call, unlike the one before, so the refusal can only come
    // from the name belonging to a folder.
    EXPECT_FALSE(lib->addFile(lib->index.root(), "CLOUD_ID_LIBRARY", doc.data(), 3, path(), kTestPng.data(), 8, path(),
                              nullptr, true));
}

// The expected ranges follow from chunks of 10,000 bytes with at most 300 chunks in a request.
// 4,500,000 bytes still go in one piece. One byte more makes 451 chunks, numbered 0 to 450, the
// last holding a single byte, so they are split into 0-299 and 300-450. 6,500,000 bytes make 650
// chunks and three requests.
TEST_F(CloudTransferTest, SingleOrChunkedBySize) {
    auto lib = syncedLibrary();
    struct Row {
        size_t size;
        bool viaAddFile;
        // Single requests include the thumbnail's: 2 when the document also goes in one piece, 1
        // when only the thumbnail does, and 0 when the chunk task runs alone. Chunk requests have
        // a longer method name and are not part of this count.
        int singles;
        std::vector<std::pair<int, int>> chunks;
    } rows[] = {
        {4500000, true, 2, {}},
        {4500001, true, 1, {{0, 299}, {300, 450}}},
        {6500000, true, 1, {{0, 299}, {300, 599}, {600, 649}}},
        {10001, false, 0, {{0, 1}}},
        {30000, false, 0, {{0, 2}}},
    };
    char seed = 'a';
    for (const auto& r : rows) {
        // The counts below are per row, so the requests of the row before must be gone from the
        // record.
        ASSERT_TRUE(double_->control("{\"reset\":true}"));
        const std::string doc = patternBytes(r.size, seed++);
        CloudEntryPtr entry;
        listener.trace.clear();
        if (r.viaAddFile) {
            ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "doc" + std::to_string(r.size) + ".kvq", doc.data(),
                                     static_cast<int32_t>(doc.size()), path(), kTestPng.data(),
                                     static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
            ASSERT_TRUE(waitFiles(2)) << r.size;  // the document and its thumbnail
        } else {
            // addFile would send sizes this small in one request, so these rows build an entry by
            // hand and queue the chunk task themselves. No thumbnail is involved, hence one result
            // to wait for instead of two.
            entry = libraryFolder(*lib)->isFolder()
                        ? dynamic_cast<CloudFolderEntry&>(*libraryFolder(*lib)).newUserFile("c.kvq", 0, "", sha1Hex(doc), nullptr)
                        : nullptr;
            service->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry, doc.data(),
                                                                               static_cast<int32_t>(doc.size())));
            ASSERT_TRUE(waitFiles(1)) << r.size;
        }
        EXPECT_EQ(countRequests("upload_cloud_user_created_file"), r.singles) << r.size;
        EXPECT_EQ(chunkRanges(double_->requests()), r.chunks) << r.size;
        EXPECT_NE(double_->state().find(entry->property("file_hash")), std::string::npos) << r.size;
    }
}

// Without a data pointer the task reads the file at the entry's local cache path. 25,000 bytes
// make chunks 0, 1 and 2, the last with 5,000 bytes. Chunk 2 goes first on its own and the other
// two follow, whereas data from memory is sent from chunk 0 upward.
TEST_F(CloudTransferTest, ChunksFromDiskStartWithTheLast) {
    auto lib = syncedLibrary();
    const std::string doc = patternBytes(25000, 'z');
    CloudEntryPtr entry = dynamic_cast<CloudFolderEntry&>(*libraryFolder(*lib)).newUserFile("d.kvq", 25000, "", sha1Hex(doc), nullptr);
    lib->index.add(entry);
    writeFileOrDie(lib->localCachePath(*entry).toString(), doc);
    service->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry));
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:3:0");
    EXPECT_EQ(chunkRanges(double_->requests()), (std::vector<std::pair<int, int>>{{2, 2}, {0, 1}}));

    // The server already holds everything: one request ends the task.
    ASSERT_TRUE(double_->control(
        "{\"reset\":true,\"script\":{\"upload_cloud_user_created_file_chunks\":[{\"reply\":{\"success\":true,"
        "\"data\":{\"success\":true,\"chunk_status\":\"111\"}}}]}}"));
    listener.trace.clear();
    // Written again so that the second task finds its file at the local path, whatever the first
    // upload did with it.
    writeFileOrDie(lib->localCachePath(*entry).toString(), doc);
    service->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry));
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:3:0");
    // The status "111" has one mark for each of the three chunks, so after the opening request for
    // chunk 2 there is nothing left to send.
    EXPECT_EQ(chunkRanges(double_->requests()), (std::vector<std::pair<int, int>>{{2, 2}}));
}

TEST_F(CloudTransferTest, ChunkStatusProblemsAndMissingFiles) {
    useFakeClock();
    auto lib = syncedLibrary();
    const std::string doc = patternBytes(25000, 'q');
    // One mark for three chunks leaves two of them without an answer, and the task must not take
    // that for success.
    ASSERT_TRUE(double_->control(
        "{\"script\":{\"upload_cloud_user_created_file_chunks\":[{\"reply\":{\"success\":true,\"data\":{\"success\":true,"
        "\"chunk_status\":\"1\"}}}]}}"));
    CloudEntryPtr entry;
    listener.trace.clear();
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "big.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(),
                             kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
    // The chunked task was not queued (25,000 bytes go in one request): drive the chunk task directly.
    auto task = std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry, doc.data(), 25000);
    service->queueTask(std::move(task));
    // The document and thumbnail uploads started by addFile report into the same trace, so the
    // wait looks for the chunk task's own failure and not for a number of results.
    ASSERT_TRUE(pump([&] {
        for (const auto& f : listener.files())
            if (f == "files:3:-3") return true;
        return false;
    }, 20000));
    EXPECT_EQ(countRequests("upload_cloud_user_created_file_chunks"), 4);  // the first and 3 resends
    // Giving up on the resends does not give up on the file: a later retry is armed.
    EXPECT_TRUE(lib->uploadRetryArmed);

    // A missing local file: -9, the entry is dropped.
    ASSERT_TRUE(double_->control("{\"reset\":true}"));
    CloudEntryPtr gone;
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "gone.kvq", doc.data(), 100, path(), kTestPng.data(),
                             static_cast<int32_t>(kTestPng.size()), path(), &gone, true));
    // The trace still holds the results from above, so the wait is for two more, the document and
    // its thumbnail.
    ASSERT_TRUE(waitFiles(listener.files().size() + 2));
    ::unlink(lib->localCachePath(*gone).toString().c_str());
    CloudEntryPtr local = lib->index.find(gone);
    // The upload has succeeded by now. Setting "_loc" again makes the entry look unsent while its
    // local file is gone, which is the state retryUploads has to cope with.
    local->setProperty("_loc", "1");
    lib->index.replace(local);
    listener.trace.clear();
    lib->retryUploads();
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:3:-9");
    EXPECT_FALSE(lib->index.find(gone));
}

TEST_F(CloudTransferTest, UserFileAndStoreDownloads) {
    auto lib = syncedLibrary();
    // A user file stored on the server.
    const std::string doc = kvqBytes(3000, 'u');
    CloudEntryPtr entry;
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "mine.kvq", doc.data(), 3000, path(), kTestPng.data(),
                             static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
    ASSERT_TRUE(waitFiles(2));
    CloudEntryPtr held = lib->index.find(entry);
    ::unlink(service->cachePathOf(*held).toString().c_str());
    listener.trace.clear();
    // With the cached file removed there is no path to hand out, so the call returns an empty one
    // at once and the file arrives later as a download, kind 1.
    EXPECT_TRUE(lib->localFileForEntry(held, true).empty());
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:1:0");
    EXPECT_EQ(readFileOrEmpty(service->cachePathOf(*held).toString()), doc);
    EXPECT_TRUE(held->hasFlag(CloudEntryFlags::Downloaded));

    // Store designs through the store form.
    const std::string design77 = kvqBytes(77, '7');
    // Base64 lets the design's raw bytes travel inside the JSON control message. Design 78 is
    // given a file type other than kvq, to be turned down with -8.
    ASSERT_TRUE(double_->control("{\"designs\":{\"77\":{\"file_type\":\"kvq\",\"contentB64\":\"" +
                                 base64EncodeString(design77.data(), design77.size()) + "\"},"
                                 "\"78\":{\"file_type\":\"xyz\",\"content\":\"x\"}}}"));
    // Makes an entry known by its design number, places it in the library folder and adds it to
    // the index. No download starts until requestDownload is called.
    auto design = [&](const char* id) {
        CloudEntryPtr e = createCloudEntry(id, false);
        e->setLocation(*libraryFolder(*lib), std::string("d") + id + ".kvq");
        lib->index.add(e);
        return e;
    };
    CloudEntryPtr d77 = design("77"), d78 = design("78"), d79 = design("79");
    listener.trace.clear();
    lib->requestDownload(d77, false);
    lib->requestDownload(d78, false);
    ASSERT_TRUE(waitFiles(2));
    auto f = listener.files();
    std::sort(f.begin(), f.end());
    EXPECT_EQ(f, (std::vector<std::string>{"files:1:-8", "files:1:0"}));
    EXPECT_EQ(readFileOrEmpty(service->cachePathOf(*d77).toString()), design77);
    EXPECT_FALSE(service->cachePathOf(*d78).exists());
    std::string rec = double_->requests();
    // The store form carries the account's email and password as fields, so both must show up in
    // the record.
    EXPECT_NE(rec.find("\"email\": \"me@example.com\""), std::string::npos);
    EXPECT_NE(rec.find("\"password\": \"pw\""), std::string::npos);

    // Error pages and empty bodies are not designs.
    for (const char* step : {"{\"fault\":\"html500\"}", "{\"raw\":\"\"}"}) {
        ASSERT_TRUE(double_->control(std::string("{\"script\":{\"/webservice/download\":[") + step + "]}}"));
        listener.trace.clear();
        // Cleared so that the second pass starts from an entry with no download marked as
        // requested.
        d79->clearFlag(CloudEntryFlags::DownloadRequested);
        // Design 79 exists with an accepted type, so the -4 can only come from the scripted reply.
        ASSERT_TRUE(double_->control("{\"designs\":{\"79\":{\"file_type\":\"kvq\",\"content\":\"c\"}}}"));
        lib->requestDownload(d79, false);
        ASSERT_TRUE(waitFiles(1));
        EXPECT_EQ(listener.files().front(), "files:1:-4") << step;
        EXPECT_FALSE(service->cachePathOf(*d79).exists()) << step;
    }
}

TEST_F(CloudTransferTest, ThumbnailsInBatches) {
    auto lib = syncedLibrary();
    ASSERT_TRUE(double_->control("{\"designs\":{\"101\":{},\"102\":{\"noImage\":true},\"103\":{}}}"));
    std::vector<CloudEntryPtr> es;
    for (const char* id : {"101", "102", "103"}) {
        CloudEntryPtr e = createCloudEntry(id, false);
        e->setLocation(*libraryFolder(*lib), std::string("t") + id);
        lib->index.add(e);
        es.push_back(e);
    }
    listener.trace.clear();
    lib->loadThumbnails(es);
    ASSERT_TRUE(waitFiles(2));
    auto f = listener.files();
    std::sort(f.begin(), f.end());
    // Three entries give two results: 0 for the picture that was loaded and -7 for design 102,
    // which has no image.
    EXPECT_EQ(f, (std::vector<std::string>{"files:0:0", "files:5:-7"}));
    EXPECT_TRUE(es[0]->thumbnailUrl().has_value());
    // Design 103 comes after 102 in the batch and is expected to end without a URL, although the
    // double knows it.
    EXPECT_FALSE(es[2]->thumbnailUrl().has_value());
    EXPECT_TRUE(service->thumbPathOf(*es[0]).exists());
}

TEST_F(CloudTransferTest, CancelledDownloadLeavesNoFileAndPrioritiesFollowFlags) {
    auto lib = syncedLibrary();
    CloudConfig c = double_->config();
    // The reply stalls for longer than the test waits. With no stall limit in force, the download
    // has to end through the cancel with -15 and not through a timeout with -4.
    c.stallTimeoutSec = 0;
    setCloudConfig(c);
    ASSERT_TRUE(double_->control("{\"designs\":{\"88\":{\"file_type\":\"kvq\",\"content\":\"x\"}},"
                                 "\"script\":{\"/webservice/download\":[{\"fault\":\"stall\",\"seconds\":30}]}}"));
    CloudEntryPtr e = createCloudEntry("88", false);
    e->setLocation(*libraryFolder(*lib), "d88");
    lib->index.add(e);
    auto task = std::make_unique<DownloadDesignCloudTask>(lib.get(), e, "kvq", false);
    // queueTask takes ownership, so this pointer is good only while the service still holds the
    // task. The stalled reply keeps the task running until it is cancelled below.
    DownloadDesignCloudTask* raw = task.get();
    listener.trace.clear();
    service->queueTask(std::move(task));
    // Cancelling before the store request is out would test a task that never began its transfer.
    ASSERT_TRUE(pump([&] { return double_->requests().find("\"store\"") != std::string::npos; }));
    raw->cancelled = true;
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:1:-15");
    EXPECT_FALSE(service->cachePathOf(*e).exists());
    // Data on its way is kept under the cache path with ".part" added, and that file has to go
    // too.
    EXPECT_FALSE(path(service->cachePathOf(*e).toString() + ".part").exists());

    // A download asked again at high priority: 40, then 20 after the recomputation.
    CloudEntryPtr f = createCloudEntry("89", false);
    f->setLocation(*libraryFolder(*lib), "d89");
    // This task is never queued; only its priority is looked at. updatePriority returns true just
    // when the value changed, so the second call, with the same flags, returns false.
    DownloadDesignInfoCloudTask info(lib.get(), f, false);
    EXPECT_EQ(info.priority, 40);
    f->setFlag(CloudEntryFlags::DownloadUrgent);
    EXPECT_TRUE(info.updatePriority());
    EXPECT_EQ(info.priority, 20);
    EXPECT_FALSE(info.updatePriority());
}

// A sync whose reply breaks off must leave the stored index and state files as they were, byte for
// byte. Both files are read before the first fault and compared after each one.
TEST_F(CloudSyncTest, ResetOrTimeOutMidReplyWritesNothing) {
    auto lib = signIn();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    const std::string index = file(*lib, "index"), state = file(*lib, "state");
    CloudConfig c = double_->config();
    // One second is well below the 20 seconds of the stall, so the limit ends that request, with
    // the same -4 as a reset connection.
    c.stallTimeoutSec = 1;
    setCloudConfig(c);
    for (const char* fault : {"reset", "stall"}) {
        ASSERT_TRUE(double_->control(std::string("{\"script\":{\"library_compare_index_and_merge\":[{\"fault\":\"") +
                                     fault + "\",\"seconds\":20}]}}"));
        lib->requestSync(false);
        ASSERT_TRUE(pump([&] { return listener.states().back() == "state:Syncing>SyncFailed:-4"; }, 15000)) << fault;
        ASSERT_TRUE(pump([&] { return !lib->machine().hasPending; }));
        // The wait above looks at the last state in the trace. Without this marker the second pass
        // would find the failure of the first pass there and go on before its own sync had ended.
        listener.trace.push_back("state:mark");
        EXPECT_EQ(file(*lib, "index"), index) << fault;
        EXPECT_EQ(file(*lib, "state"), state) << fault;
    }
}

TEST_F(CloudTransferTest, ChunksTheServiceNeverTakesEndAfterTheResends) {
    useFakeClock();
    auto lib = syncedLibrary();
    // This status has the right length, one mark per chunk, but confirms none. It must end like
    // the status that is too short: one request, three resends, then -3.
    ASSERT_TRUE(double_->control(
        "{\"script\":{\"upload_cloud_user_created_file_chunks\":[{\"reply\":{\"success\":true,\"data\":{\"success\":true,"
        "\"chunk_status\":\"000\"}}}]}}"));
    const std::string doc = patternBytes(25000, 'n');
    CloudEntryPtr entry = dynamic_cast<CloudFolderEntry&>(*libraryFolder(*lib)).newUserFile("n.kvq", 25000, "", sha1Hex(doc), nullptr);
    lib->index.add(entry);
    listener.trace.clear();
    service->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry, doc.data(), 25000));
    ASSERT_TRUE(waitFiles(1));
    EXPECT_EQ(listener.files().front(), "files:3:-3");
    EXPECT_EQ(countRequests("upload_cloud_user_created_file_chunks"), 4);
}

// An upload ends as sent only when the service marks every chunk taken ('1'). A chunk marked with
// anything else is sent again a bounded number of times, then the upload fails and is retried later.
TEST_F(CloudTransferTest, AnUploadEndsAsSentOnlyWhenEveryChunkIsConfirmed) {
    useFakeClock();
    auto lib = syncedLibrary();
    const std::string doc = patternBytes(25000, 'm');
    // Some of these contain a '1', so a task that was content with a partly confirmed reply would
    // be caught as well.
    for (const char* marks : {"222", "1?1", "2 1", ""}) {
        SCOPED_TRACE(std::string("chunk_status \"") + marks + "\"");
        ASSERT_TRUE(double_->control(
            std::string("{\"script\":{\"upload_cloud_user_created_file_chunks\":[{\"reply\":{\"success\":true,\"data\":"
                        "{\"success\":true,\"chunk_status\":\"") + marks + "\"}}}]}}"));
        // Every pass uses the same name, bytes and hash, and the double is not reset in between,
        // so the test looks at results and not at request counts.
        CloudEntryPtr entry =
            dynamic_cast<CloudFolderEntry&>(*libraryFolder(*lib)).newUserFile("m.kvq", 25000, "", sha1Hex(doc), nullptr);
        lib->index.add(entry);
        listener.trace.clear();
        service->queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), entry, doc.data(), 25000));
        ASSERT_TRUE(waitFiles(1));
        EXPECT_EQ(listener.files().front(), "files:3:" + std::to_string(CloudUnexpectedReply));
        EXPECT_TRUE(lib->uploadRetryArmed);
        // Takes the failed entry out so that the next pass can add its own under the same name.
        lib->index.remove(lib->index.find(entry));
    }
}
