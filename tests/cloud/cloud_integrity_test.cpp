// Every byte from the service is checked before it is kept, and every local write of the library
// is checked and reported with its cause: a design that arrives wrong, short, empty or cut off
// leaves no cache file and is fetched again; a write that fails (no space, a read-only folder, a
// disk error) ends failed with that cause, nothing is reported saved or synced, and after a
// restart and a good sync every design reported saved is listed and every pending upload sent.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "app/core/file_system.h"
#include "app/core/write_fault.h"
#include "cloud/cloud_request.h"
#include "cloud/encodings.h"
#include "cloud/sync/cloud_task.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud_sync_support.h"
#include "file_size_limit.h"
#include "kvq_build_paths.h"
#include "log_capture.h"

namespace {


std::string b64(const std::string& s) { return base64EncodeString(s.data(), s.size()); }

// Names of the files in a folder, sorted (none when it is missing).
std::vector<std::string> filesIn(const path& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.toString().c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Removes the write fault however the test ends.
struct WriteFault {
    explicit WriteFault(std::function<int(const std::string&)> f) { setFileWriteFault(std::move(f)); }
    ~WriteFault() { setFileWriteFault(nullptr); }
};

bool holds(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

class CloudIntegrityTest : public CloudSyncTest {
protected:
    // The results delivered after the first `from`, as "files:kind:code".
    std::vector<std::string> filesSince(size_t from) {
        auto f = listener.files();
        return std::vector<std::string>(f.begin() + static_cast<long>(std::min(from, f.size())), f.end());
    }
    bool waitFilesSince(size_t from, size_t n = 1) {
        return pump([&] { return listener.files().size() >= from + n; }, 15000);
    }
    // Opens the entry as the library panel does and waits for the download's result.
    std::string openAndWait(CloudLibrary& lib, const CloudEntryPtr& e) {
        const size_t before = listener.files().size();
        if (!lib.localFileForEntry(e, true).empty()) return "cached";
        if (!waitFilesSince(before)) return "no result";
        return filesSince(before).front();
    }
};

TEST_F(CloudIntegrityTest, DownloadsThatDoNotMatchTheirEntryFailLeaveNoFileAndAreFetchedAgain) {
    auto lib = syncedLibrary();
    const std::string doc = kvqBytes(25000, 'u');
    CloudEntryPtr entry;
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "mine.kvq", doc.data(), static_cast<int32_t>(doc.size()), path(),
                             kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
    ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }, 15000));
    CloudEntryPtr mine = lib->index.findById(entry->id);
    ASSERT_TRUE(mine && !mine->isLocalOnly());
    const path mineCache = service->cachePathOf(*mine);

    // A store design whose entry gives its size and hash.
    const std::string storeBytes = kvqBytes(25000, 's');
    ASSERT_TRUE(
        double_->control("{\"designs\":{\"7001\":{\"file_type\":\"kvq\",\"contentB64\":\"" + b64(storeBytes) + "\"}}}"));
    CloudEntryPtr store = createCloudEntry("7001", false);
    store->setLocation(*libraryFolder(*lib), "store.kvq");
    store->setProperty("file_size", std::to_string(storeBytes.size()));
    store->setProperty("file_hash", sha1HexOfBytes(storeBytes.data(), storeBytes.size()));
    ASSERT_TRUE(lib->index.add(store));
    const path storeCache = service->cachePathOf(*store);

    const std::string wrong = patternBytes(25000, 'w'), shortBody = doc.substr(0, 10000);
    struct Case {
        const char* what;
        std::string userStep;   // the reply to the user file's download request
        std::string storeStep;  // the store's answer
        int32_t code;           // for both
        int32_t storeCode;
    } cases[] = {
        {"wrong", "{\"reply\":{\"success\":true,\"data\":{\"success\":true,\"file_data\":\"" + b64(wrong) + "\"}}}",
         "{\"bodyB64\":\"" + b64(wrong) + "\"}", TaskDamagedDownload, TaskDamagedDownload},
        {"short", "{\"reply\":{\"success\":true,\"data\":{\"success\":true,\"file_data\":\"" + b64(shortBody) + "\"}}}",
         "{\"bodyB64\":\"" + b64(storeBytes.substr(0, 10000)) + "\"}", TaskDamagedDownload, TaskDamagedDownload},
        {"empty", "{\"reply\":{\"success\":true,\"data\":{\"success\":true,\"file_data\":\"\"}}}", "{\"bodyB64\":\"\"}",
         TaskDamagedDownload, CloudTransportFailure},
        // Cut off after 10,000 of its bytes, and a body that stalls: transfer failures.
        {"cut", "{\"fault\":\"stall\",\"seconds\":4}", "{\"bodyB64\":\"" + b64(storeBytes) + "\",\"cutAt\":10000}",
         CloudUnexpectedReply, CloudTransportFailure},
        {"slow", "{\"fault\":\"stall\",\"seconds\":4}", "{\"fault\":\"stall\",\"seconds\":4}", CloudUnexpectedReply,
         CloudTransportFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(mineCache.toString().c_str());
        ::unlink(storeCache.toString().c_str());
        ASSERT_TRUE(double_->control("{\"script\":{\"download_cloud_user_created_file\":[" + c.userStep +
                                     "],\"/webservice/download\":[" + c.storeStep + "]}}"));
        EXPECT_EQ(openAndWait(*lib, mine), "files:1:" + std::to_string(c.code));
        EXPECT_EQ(openAndWait(*lib, store), "files:1:" + std::to_string(c.storeCode));
        EXPECT_FALSE(mineCache.exists());
        EXPECT_FALSE(storeCache.exists());
        for (const auto& f : filesIn(mineCache.parent())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;

        // The next open asks the service again and keeps what it sends.
        ASSERT_TRUE(double_->control("{\"reset\":false,\"script\":{\"download_cloud_user_created_file\":[],"
                                     "\"/webservice/download\":[]}}"));
        EXPECT_EQ(openAndWait(*lib, mine), "files:1:0");
        EXPECT_EQ(readFileOrEmpty(mineCache.toString()), doc);
        EXPECT_EQ(openAndWait(*lib, store), "files:1:0");
        EXPECT_EQ(readFileOrEmpty(storeCache.toString()), storeBytes);
        EXPECT_EQ(openAndWait(*lib, mine), "cached");
    }

    // A cached copy that is not the design (left by an older program) is not reused: it goes and
    // the design is fetched again.
    writeFileOrDie(mineCache.toString(), shortBody);
    EXPECT_EQ(openAndWait(*lib, mine), "files:1:0");
    EXPECT_EQ(readFileOrEmpty(mineCache.toString()), doc);
}

// Whatever the way a design comes (the user's own file, a store design whose kind the store
// names, one whose name says it, one whose size the entry knows), a 200 answer that is not the
// design of the kind it claims (an error page, nothing, a design cut short, a file of another
// kind) is refused and nothing is cached; the next open asks again and keeps the real design.
// Every kind the program downloads, in three groups: designs, fonts and font packs, drawings and
// files of no stated kind.
class CloudDownloadKindTest : public CloudIntegrityTest, public testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Groups, CloudDownloadKindTest, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 0 ? "Designs" : i.param == 1 ? "Fonts" : "Drawings");
                         });

TEST_P(CloudDownloadKindTest, ADownloadThatIsNotADesignOfItsKindIsRefusedAndNothingCached) {
    auto lib = syncedLibrary();
    // The program opens or installs these kinds too.
    for (const char* k : {"obj", "", "ttf", "otf", "zip", "plenara", "plenara3", "qzt"}) listener.kinds[k] = true;
    std::string stl(84, '\0');  // a binary STL of two facets
    const uint32_t facets = 2;
    std::memcpy(stl.data() + 80, &facets, 4);
    stl += patternBytes(100, 'f');
    const std::string obj = "# block\nv 0 0 0\nv 10 0 0\nv 0 10 0\nv 0 0 10\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    const std::string src(KVQ_SOURCE_DIR), drawings = src + "/fuzz/plenara_reader/corpus/";
    const struct {
        int group;
        const char* kind;
        std::string bytes;
    } kinds[] = {
        {0, "kvq", kvqBytes(3000, 'k')},
        {0, "stl", stl},
        {0, "obj", obj},
        {1, "ttf", readFileOrEmpty("/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf")},
        {1, "otf", readFileOrEmpty("/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf")},
        {1, "zip", readFileOrEmpty(src + "/fuzz/font_pack/corpus/plain.zip")},  // a font pack
        {2, "plenara", readFileOrEmpty(drawings + "small_v4.plenara")},
        {2, "plenara3", readFileOrEmpty(drawings + "sample_v5.plenara3")},
        {2, "qzt", readFileOrEmpty(drawings + "old.qzt")},
        {2, "", readFileOrEmpty(drawings + "sample_v4.plenara3")},  // no kind named anywhere
    };
    enum Path { Library, StoreTyped, StoreNamed, StoreSized };
    const char* const pathNames[] = {"library", "store, kind from the store", "store, kind from the name",
                                     "store, size known"};
    const std::string page = "<!DOCTYPE html>\n<html><body>Please sign in again</body></html>\n";
    int next = 0;
    for (const auto& k : kinds) {
        if (k.group != GetParam()) continue;
        ASSERT_FALSE(k.bytes.empty()) << k.kind;
        const std::string ending = *k.kind ? std::string(".") + k.kind : std::string();
        for (const Path way : {Library, StoreTyped, StoreNamed, StoreSized}) {
            // The entry, as this device holds it after a sync.
            CloudEntryPtr e;
            if (way == Library) {
                const std::string name = std::string("own") + std::to_string(next++) + ending;
                ASSERT_TRUE(lib->addFile(libraryFolder(*lib), name, k.bytes.data(), static_cast<int32_t>(k.bytes.size()),
                                         path(), kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &e, true));
                ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }, 15000));
                e = lib->index.findById(e->id);
                ASSERT_TRUE(e && !e->isLocalOnly());
            } else {
                const std::string id = std::to_string(7100 + next++);
                ASSERT_TRUE(double_->control("{\"designs\":{\"" + id + "\":{\"file_type\":\"" +
                                             (way == StoreNamed ? "" : k.kind) + "\",\"contentB64\":\"" + b64(k.bytes) +
                                             "\"}}}"));
                e = createCloudEntry(id, false);
                e->setLocation(*libraryFolder(*lib), way == StoreNamed ? "Shop part" + ending : "Shop part");
                if (way == StoreSized) e->setProperty("file_size", std::to_string(k.bytes.size()));
                ASSERT_TRUE(lib->index.add(e));
            }
            const path cache = service->cachePathOf(*e);
            const std::string other = k.kind == std::string("kvq") ? stl : kvqBytes(200, 'o');
            const struct {
                const char* what;
                std::string body;
            } replies[] = {
                {"an error page", page},
                {"nothing", ""},
                {"a design cut short", k.bytes.substr(0, k.bytes.size() / 2)},
                {"a file of another kind", other},
                {"a picture", kTestPng},
            };
            for (const auto& r : replies) {
                SCOPED_TRACE(std::string(k.kind) + ", " + pathNames[way] + ": " + r.what);
                // Only a size or hash tells a design cut short from a whole one of a kind marked at its
                // start (an OBJ cut between its lines, a font, a zip, a drawing), or a file of
                // another kind from one of no stated kind.
                const std::string what = r.what, kind = k.kind;
                const bool unsized = way == StoreTyped || way == StoreNamed;
                if (unsized && what == "a design cut short" && kind != "kvq" && kind != "stl") continue;
                if (unsized && kind.empty() && (what == "a file of another kind" || what == "a picture")) continue;
                ::unlink(cache.toString().c_str());
                const std::string step =
                    way == Library
                        ? "\"download_cloud_user_created_file\":[{\"reply\":{\"success\":true,\"data\":{\"success\":true,"
                          "\"file_data\":\"" + b64(r.body) + "\"}}}]"
                        : "\"/webservice/download\":[{\"bodyB64\":\"" + b64(r.body) + "\"}]";
                ASSERT_TRUE(double_->control("{\"script\":{" + step + "}}"));
                // The store's empty answer fails as a transfer that brought nothing.
                const int32_t code = way != Library && r.body.empty() ? CloudTransportFailure : TaskDamagedDownload;
                EXPECT_EQ(openAndWait(*lib, e), "files:1:" + std::to_string(code));
                EXPECT_FALSE(cache.exists()) << "nothing is cached";
                for (const auto& f : filesIn(cache.parent())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
                ASSERT_TRUE(double_->control(
                    "{\"script\":{\"download_cloud_user_created_file\":[],\"/webservice/download\":[]}}"));
                EXPECT_EQ(openAndWait(*lib, e), "files:1:0") << "the next open asks the service again";
                EXPECT_TRUE(readFileOrEmpty(cache.toString()) == k.bytes);
                EXPECT_EQ(openAndWait(*lib, e), "cached");
            }
            // A cached copy that is no design of its kind (kept by an older program) is not opened.
            writeFileOrDie(cache.toString(), page);
            EXPECT_EQ(openAndWait(*lib, e), "files:1:0");
            EXPECT_TRUE(readFileOrEmpty(cache.toString()) == k.bytes);
        }
    }
}

// A design put while the shared cache cannot be written (a read-only folder, or a copy cut short)
// stays in the library's own cache after its upload, whole, and opens from there with no
// download; once the shared cache takes files again it goes there.
TEST_F(CloudIntegrityTest, ADesignTheSharedCacheCouldNotTakeOpensFromTheLibrarysOwnCopy) {
    auto lib = syncedLibrary();
    CloudEntryPtr probe = createCloudEntry("1", false);
    const std::string shared = service->cachePathOf(*probe).parent().toString() + "/";
    const std::string sharedThumbs = service->thumbPathOf(*probe).parent().toString() + "/";
    const struct {
        const char* what;
        int err;              // the error every write into the shared cache fails with
        bool cutShortCopy;    // or: renames there fail and copies are cut short by a size limit
    } causes[] = {{"read-only", EROFS, false}, {"no space", ENOSPC, false}, {"copy cut short", EXDEV, true}};
    int n = 0;
    for (const auto& c : causes) {
        SCOPED_TRACE(c.what);
        const std::string doc = kvqBytes(30000, static_cast<char>('a' + n));
        const std::string name = "shared" + std::to_string(n++) + ".kvq";
        CloudEntryPtr e;
        {
            WriteFault fault([&](const std::string& p) {
                const bool there = p.rfind(shared, 0) == 0 || p.rfind(sharedThumbs, 0) == 0;
                if (!there) return 0;
                if (!c.cutShortCopy) return c.err;
                return p.size() > 5 && p.compare(p.size() - 5, 5, ".part") == 0 ? 0 : c.err;
            });
            std::unique_ptr<FileSizeLimit> limit;
            ASSERT_TRUE(lib->addFile(libraryFolder(*lib), name, doc.data(), static_cast<int32_t>(doc.size()), path(),
                                     kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &e, true));
            if (c.cutShortCopy) limit = std::make_unique<FileSizeLimit>(10000);
            ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced; }, 15000));
            e = lib->index.findById(e->id);
            ASSERT_TRUE(e && !e->isLocalOnly());
            EXPECT_FALSE(service->cachePathOf(*e).exists()) << "the shared cache took nothing";
            EXPECT_FALSE(path(service->cachePathOf(*e).toString() + ".part").exists()) << "nor a part of it";
            const size_t before = listener.files().size();
            const path p = lib->localFileForEntry(e, true);
            ASSERT_FALSE(p.empty()) << "the copy there is opens, with no download";
            EXPECT_TRUE(readFileOrEmpty(p.toString()) == doc);
            EXPECT_EQ(lib->entryPath(*e, false).toString(), p.toString());
            pump([] { return false; }, 300);
            EXPECT_EQ(listener.files().size(), before) << "no download was asked";
        }
        // The shared cache writable again: the next open still finds the design.
        const path p = lib->localFileForEntry(e, true);
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(readFileOrEmpty(p.toString()) == doc);
    }
}

TEST_F(CloudIntegrityTest, ThumbnailsThatAreNoPicturesOrAreCutOffLeaveNoFile) {
    auto lib = syncedLibrary();
    ASSERT_TRUE(double_->control("{\"designs\":{\"8001\":{}}}"));
    CloudEntryPtr e = createCloudEntry("8001", false);
    e->setLocation(*libraryFolder(*lib), "pictured.kvq");
    ASSERT_TRUE(lib->index.add(e));
    const path thumb = service->thumbPathOf(*e);
    const std::string png = kTestPng + patternBytes(3000, 'p');
    struct Case {
        const char* what;
        std::string step;
        int32_t code;
    } cases[] = {
        {"wrong", "{\"bodyB64\":\"" + b64(patternBytes(3000, 'w')) + "\"}", TaskBadImage},
        {"empty", "{\"bodyB64\":\"\"}", TaskBadImage},
        {"cut", "{\"bodyB64\":\"" + b64(png) + "\",\"cutAt\":1000}", CloudTransportFailure},
        {"slow", "{\"fault\":\"stall\",\"seconds\":4}", CloudTransportFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(double_->control("{\"script\":{\"/images/8001.png\":[" + c.step + "]}}"));
        const size_t before = listener.files().size();
        e->clearFlag(CloudEntryFlags::ThumbnailRequested);
        lib->loadThumbnails({e});
        ASSERT_TRUE(waitFilesSince(before));
        EXPECT_EQ(filesSince(before).back(), "files:0:" + std::to_string(c.code));
        EXPECT_FALSE(thumb.exists());
        for (const auto& f : filesIn(thumb.parent())) EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    }
}

TEST_F(CloudIntegrityTest, EveryLocalWriteFailsWithItsCauseAndNothingIsLostAfterARestart) {
    FakeClock& clock = useFakeClock();
    const struct {
        int err;
        int32_t code;
    } causes[] = {{ENOSPC, CloudLocalWriteFailure}, {EROFS, CloudLocalReadOnly}, {EIO, CloudLocalIoError}};
    std::vector<std::string> saved;     // ids of designs addFile reported saved
    std::vector<std::string> refused;   // names of designs it refused
    {
        auto lib = syncedLibrary();
        const path libFolder = lib->libraryFolder;
        int n = 0;
        for (const auto& cause : causes) {
            const std::string errText = std::to_string(cause.code);
            // Saving a design: its thumbnail, its file, the index, the state file.
            for (const char* where : {"/thumbs/", "/cache/", "/index", "/state"}) {
                SCOPED_TRACE(std::string(where) + " " + errText);
                const std::string name = "d" + std::to_string(n++) + ".kvq";
                const std::string doc = patternBytes(100 + static_cast<size_t>(n), 'a');
                const std::string indexBefore = file(*lib, "index");
                const auto cacheBefore = filesIn(lib->cacheFolder), thumbsBefore = filesIn(lib->thumbsFolder);
                CloudEntryPtr entry;
                bool ok;
                {
                    WriteFault fault([&](const std::string& p) {
                        return holds(p, libFolder.toString()) && holds(p, where) ? cause.err : 0;
                    });
                    ok = lib->addFile(libraryFolder(*lib), name, doc.data(), static_cast<int32_t>(doc.size()), path(),
                                      kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true);
                }
                EXPECT_FALSE(ok);
                EXPECT_EQ(lib->localWriteCode, cause.code);
                EXPECT_FALSE(lib->index.findChildByName(*libraryFolder(*lib), name));
                EXPECT_EQ(file(*lib, "index"), indexBefore);
                EXPECT_EQ(filesIn(lib->cacheFolder), cacheBefore) << "nothing left behind";
                EXPECT_EQ(filesIn(lib->thumbsFolder), thumbsBefore);
                refused.push_back(name);
            }

            // Recording an upload: the index cannot be saved when the service took the file, so
            // the design stays local and its upload is made again once it can be recorded.
            {
                SCOPED_TRACE("upload bookkeeping " + errText);
                const std::string name = "u" + std::to_string(n++) + ".kvq";
                const std::string doc = patternBytes(200 + static_cast<size_t>(n), 'b');
                CloudEntryPtr entry;
                ASSERT_TRUE(lib->addFile(libraryFolder(*lib), name, doc.data(), static_cast<int32_t>(doc.size()), path(),
                                         kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
                saved.push_back(entry->id);
                const size_t before = listener.files().size();
                {
                    WriteFault failing([&](const std::string& p) {
                        return holds(p, libFolder.toString()) && (holds(p, "/index") || holds(p, "/state"))
                                   ? cause.err
                                   : 0;
                    });
                    ASSERT_TRUE(waitFilesSince(before, 2));  // the file and its thumbnail went up
                    service->update();
                    CloudEntryPtr held = lib->index.findById(entry->id);
                    ASSERT_TRUE(held);
                    EXPECT_TRUE(held->isLocalOnly()) << "an upload that could not be recorded is not reported done";
                    EXPECT_TRUE(held->hasLocalBit(false) && held->hasLocalBit(true));
                    EXPECT_TRUE(lib->localCachePath(*held).exists()) << "the local copy stays";
                    EXPECT_TRUE(lib->uploadRetryArmed);
                }
            }

            // A sync whose indexes cannot be saved ends failed with the cause.
            {
                SCOPED_TRACE("sync " + errText);
                WriteFault fault([&](const std::string& p) {
                    return holds(p, libFolder.toString()) && holds(p, "/index") ? cause.err : 0;
                });
                lib->requestSync(false);
                ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::SyncFailed && !lib->machine().hasPending; }));
                EXPECT_EQ(lib->errorCode, cause.code);
            }

            // A download into the shared cache and a thumbnail into the shared thumbnails.
            {
                SCOPED_TRACE("download " + errText);
                const std::string id = std::to_string(9000 + n++);
                ASSERT_TRUE(double_->control("{\"designs\":{\"" + id + "\":{\"file_type\":\"kvq\",\"contentB64\":\"" + b64(kvqBytes(40, 'd')) + "\"}}}"));
                CloudEntryPtr e = createCloudEntry(id, false);
                e->setLocation(*libraryFolder(*lib), "s" + id + ".kvq");
                ASSERT_TRUE(lib->index.add(e));
                WriteFault fault([&](const std::string& p) {
                    return holds(p, service->cachePathOf(*e).toString()) || holds(p, service->thumbPathOf(*e).toString())
                               ? cause.err
                               : 0;
                });
                EXPECT_EQ(openAndWait(*lib, e), "files:1:" + errText);
                EXPECT_FALSE(service->cachePathOf(*e).exists());
                const size_t before = listener.files().size();
                lib->loadThumbnails({e});
                ASSERT_TRUE(waitFilesSince(before));
                EXPECT_EQ(filesSince(before).back(), "files:0:" + errText);
                EXPECT_FALSE(service->thumbPathOf(*e).exists());
                lib->index.remove(e);
            }
        }
        // Nothing the disk refused is counted as sent.
        EXPECT_EQ(lib->localOnlyCount, static_cast<int32_t>(saved.size()));
    }

    // A restart with the disk writable again: the pending uploads go, the sync succeeds and every
    // design reported saved is listed, on this device and on the service.
    service.reset();
    service = std::make_unique<CloudService>(path(dir.path()), &listener);
    ASSERT_TRUE(service->loadIdentity());
    auto lib = service->currentLibrary();
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->localOnlyCount, static_cast<int32_t>(saved.size()));
    lib->requestLogin();
    ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
    clock.advance(CloudLibrary::kUploadRetryMs + 1);
    ASSERT_TRUE(pump([&] { return lib->localOnlyCount == 0 && lib->state() == CloudLibraryState::Synced &&
                                  !lib->machine().hasPending; }, 30000))
        << lib->localOnlyCount;
    const std::string state = double_->state();
    for (const auto& id : saved) {
        CloudEntryPtr e = lib->index.findById(id);
        ASSERT_TRUE(e) << id;
        EXPECT_FALSE(e->isLocalOnly()) << id;
        EXPECT_TRUE(holds(state, e->property("file_hash"))) << "the service holds " << id;
    }
    for (const auto& name : refused) EXPECT_FALSE(lib->index.findChildByName(*libraryFolder(*lib), name)) << name;
    CloudLibrary reread(*service, "me@example.com", false);
    ASSERT_TRUE(reread.loadIndexes());
    for (const auto& id : saved) EXPECT_TRUE(reread.index.findById(id)) << id;
}

// A design never uploaded is this computer's only copy. Whatever happens to its folder or to the
// saved indexes, it stays listed, is counted as waiting, and goes up once the service takes it.
class CloudLocalOnlyTest : public CloudIntegrityTest {
protected:
    static constexpr const char* kFolderId = "777777777777777777777777777777";
    static constexpr const char* kFolderLine = "777777777777777777777777777777||CLOUD_ID_LIBRARY:1000000000002/Shared folder:777777777777777777777777777777/.";

    // The count of designs waiting to go up is the number of entries marked local.
    void expectCountMatches(CloudLibrary& lib) {
        int32_t marked = 0;
        for (const auto& e : lib.index.entriesById()) marked += e->isLocalOnly() ? 1 : 0;
        EXPECT_EQ(lib.localOnlyCount, marked);
    }
    // Saves a design whose file and thumbnail uploads the service refuses once each.
    CloudEntryPtr putWhileUploadsFail(CloudLibrary& lib, const CloudEntryPtr& folder, const std::string& name,
                                      const std::string& doc) {
        EXPECT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[{\"fault\":\"html500\"},"
                                     "{\"fault\":\"html500\"}]}}"));
        const size_t before = listener.files().size();
        CloudEntryPtr entry;
        EXPECT_TRUE(lib.addFile(folder, name, doc.data(), static_cast<int32_t>(doc.size()), path(), kTestPng.data(),
                                static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
        EXPECT_TRUE(waitFilesSince(before, 2));
        service->update();
        // The double repeats a script's last step: the service is healthy again from here.
        EXPECT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[]}}"));
        CloudEntryPtr held = entry ? lib.index.findById(entry->id) : nullptr;
        EXPECT_TRUE(held && held->isLocalOnly());
        expectCountMatches(lib);
        return held;
    }
    bool syncs(CloudLibrary& lib) {
        lib.requestSync(false);
        return reaches(lib, CloudLibraryState::Synced);
    }
    void pendingDiff(const std::string& kind, const std::string& line) {
        ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[],\"deletions\":[],\"moves\":[]," +
                                     std::string("\"") + kind + "\":[\"" + line + "\"]}}}"));
    }
    // Listed in the library folder, still waiting, its bytes in the cache; then, with the service
    // healthy, uploaded and on the service's index.
    void expectKeptThenUploaded(CloudLibrary& lib, FakeClock& clock, const std::string& id, const std::string& doc) {
        CloudEntryPtr e = lib.index.findById(id);
        ASSERT_TRUE(e) << "the design is still in the index";
        EXPECT_TRUE(e->isLocalOnly());
        EXPECT_TRUE(lib.index.isDirectChild(e, *libraryFolder(lib)));
        EXPECT_EQ(readFileOrEmpty(lib.localCachePath(*e).toString()), doc);
        expectCountMatches(lib);
        clock.advance(CloudLibrary::kUploadRetryMs + 1);
        ASSERT_TRUE(pump([&] { return lib.localOnlyCount == 0 && lib.state() == CloudLibraryState::Synced &&
                                      !lib.machine().hasPending; }, 30000));
        ASSERT_TRUE(syncs(lib));
        e = lib.index.findById(id);
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->isLocalOnly());
        EXPECT_TRUE(lib.syncedIndex.findById(id));
        EXPECT_TRUE(holds(double_->requests(), e->lineText())) << "the sync sent it to the service";
        EXPECT_TRUE(holds(double_->state(), e->property("file_hash")));
        expectCountMatches(lib);
    }
};

TEST_F(CloudLocalOnlyTest, ADesignNeverUploadedOutlivesItsFolderDeletedOnAnotherDevice) {
    FakeClock& clock = useFakeClock();
    auto lib = syncedLibrary();
    pendingDiff("additions", kFolderLine);
    ASSERT_TRUE(syncs(*lib));
    CloudEntryPtr folder = lib->index.findById(kFolderId);
    ASSERT_TRUE(folder && folder->isFolder());
    const std::string doc = patternBytes(3000, 'p');
    CloudEntryPtr precious = putWhileUploadsFail(*lib, folder, "precious.kvq", doc);
    ASSERT_TRUE(precious);

    pendingDiff("deletions", kFolderLine);
    ASSERT_TRUE(syncs(*lib));
    EXPECT_FALSE(lib->index.findById(kFolderId));
    expectKeptThenUploaded(*lib, clock, precious->id, doc);
}

TEST_F(CloudLocalOnlyTest, ADamagedSavedIndexKeepsEveryDesignNeverUploaded) {
    FakeClock& clock = useFakeClock();
    const std::string doc = patternBytes(3000, 'k');
    std::string id;
    for (const char* damaged : {"index_at_sync", "index"}) {
        SCOPED_TRACE(damaged);
        {
            auto lib = service->currentLibrary() ? service->currentLibrary() : syncedLibrary();
            if (!lib->isLoggedIn()) {
                lib->requestLogin();
                ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
            }
            CloudEntryPtr kim = putWhileUploadsFail(*lib, libraryFolder(*lib), std::string("kim-") + damaged + ".kvq", doc);
            ASSERT_TRUE(kim);
            id = kim->id;
        }
        // A restart with the saved index damaged: a line that no reader takes.
        service.reset();
        {
            FILE* f = std::fopen((dir.path() + "/cloud/me@example.com/" + damaged).c_str(), "ab");
            ASSERT_TRUE(f);
            std::fputs("\ngarbage|||\n", f);
            std::fclose(f);
        }
        service = std::make_unique<CloudService>(path(dir.path()), &listener);
        ASSERT_TRUE(service->loadIdentity());
        auto lib = service->currentLibrary();
        ASSERT_TRUE(lib);
        lib->setPassword("pw");
        lib->requestLogin();
        ASSERT_TRUE(reaches(*lib, CloudLibraryState::Synced));
        expectKeptThenUploaded(*lib, clock, id, doc);
    }
}

// Whatever becomes of a design's picture (its file gone or emptied before the retry sends it),
// the design stays listed, its bytes stay, and it reaches the service once its file is up.
TEST_F(CloudLocalOnlyTest, APictureThatCannotBeSentNeverTakesItsDesignOrTheDesignsFile) {
    FakeClock& clock = useFakeClock();
    auto lib = syncedLibrary();
    struct Case {
        const char* name;
        bool removed;  // else emptied
    };
    for (const Case& c : {Case{"picture gone", true}, Case{"picture empty", false}}) {
        SCOPED_TRACE(c.name);
        const std::string doc = patternBytes(3000, c.removed ? 'g' : 'e');
        CloudEntryPtr e = putWhileUploadsFail(*lib, libraryFolder(*lib), std::string(c.name) + ".kvq", doc);
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->hasLocalBit(true) && e->hasLocalBit(false));
        const std::string thumb = lib->localThumbPath(*e).toString();
        if (c.removed)
            ASSERT_EQ(::unlink(thumb.c_str()), 0);
        else
            ASSERT_TRUE(writeBytes(thumb, "", 0));
        const std::string id = e->id;
        expectKeptThenUploaded(*lib, clock, id, doc);
        CloudEntryPtr held = lib->index.findById(id);
        ASSERT_TRUE(held);
        EXPECT_EQ(readFileOrEmpty(lib->entryPath(*held, false).toString()), doc) << "the design's bytes are kept";
        EXPECT_TRUE(holds(double_->serverIndex(), held->lineText())) << "the service lists the design";
    }
}

TEST_F(CloudLocalOnlyTest, TheWaitingCountFollowsTheMarkedEntriesWhenADesignIsReplaced) {
    FakeClock& clock = useFakeClock();
    auto lib = syncedLibrary();
    const std::string first = patternBytes(2000, 'f'), second = patternBytes(2100, 's');
    ASSERT_TRUE(putWhileUploadsFail(*lib, libraryFolder(*lib), "same2.kvq", first));
    // Saved again over itself while the service is healthy: both uploads go.
    const size_t before = listener.files().size();
    CloudEntryPtr entry;
    ASSERT_TRUE(lib->addFile(libraryFolder(*lib), "same2.kvq", second.data(), static_cast<int32_t>(second.size()), path(),
                             kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
    expectCountMatches(*lib);
    ASSERT_TRUE(waitFilesSince(before, 2));
    ASSERT_TRUE(pump([&] { return lib->state() == CloudLibraryState::Synced && !lib->machine().hasPending; }));
    expectCountMatches(*lib);
    EXPECT_EQ(lib->localOnlyCount, 0);
    // A retry of the first copy's uploads finds nothing left to send and changes no count.
    clock.advance(CloudLibrary::kUploadRetryMs + 1);
    pump([&] { return false; }, 500);
    expectCountMatches(*lib);
    EXPECT_EQ(lib->localOnlyCount, 0);
}

// A line of the service's changes that the index may not hold (a name that leaves its folder) is
// left out and the rest applied: it never enters the index, and it blocks no sync.
TEST_F(CloudLocalOnlyTest, AServerLineThatLeavesItsFolderIsLeftOutAndTheRestApplied) {
    auto lib = syncedLibrary();
    for (const char* bad : {"4243||CLOUD_ID_LIBRARY:1000000000002/..:4243", "4244||CLOUD_ID_LIBRARY:1000000000002/.:4244",
                            "4245|file_hash=00/file_size=5|CLOUD_ID_LIBRARY:1000000000002/..:5555/x.kvq:4245"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(double_->control(std::string("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[\"") + bad +
                                     "\",\"4246|file_size=3|CLOUD_ID_LIBRARY:1000000000002/good.kvq:4246\"],"
                                     "\"deletions\":[],\"moves\":[]}}}"));
        ASSERT_TRUE(syncs(*lib)) << "one bad line does not fail the sync";
        EXPECT_FALSE(lib->index.findById(std::string(bad).substr(0, 4)));
        EXPECT_TRUE(lib->index.findById("4246"));
        ASSERT_TRUE(syncs(*lib)) << "nor the next one";
        lib->index.remove(lib->index.findById("4246"));
        ASSERT_TRUE(syncs(*lib));
    }
    CloudLibrary reread(*service, "me@example.com", false);
    EXPECT_TRUE(reread.loadIndexes()) << "the saved index holds no line it refuses";
}

// Two devices of one account against a service that tells each what the others changed. Device A
// holds a design it could not upload yet; the service's changes name its id (another device, or
// a service that lost track, moved, renamed, deleted or added it again) while a design already up
// takes the same change. Whatever the order in which the devices sync and the upload goes, the
// waiting design stays on A as the user saved it and ends once on the service and on both devices,
// with its bytes; the design already up follows the service's change.
enum class ServerChange { Move, Rename, Delete, ReAdd };

namespace {

struct Device {
    TempDir dir;
    RecordingCloudListener listener;
    std::unique_ptr<CloudService> service;
    std::shared_ptr<CloudLibrary> lib;
};

// Where a design of the walk's model lies and what it holds.
struct ModelDesign {
    std::string id, folderId, name, doc;
    bool gone = false;
};

}  // namespace

// The change, and whether the designs lie in the library folder or in a folder of the user.
using TwoDeviceCase = std::tuple<ServerChange, bool>;

class CloudTwoDeviceTest : public CloudLocalOnlyTest, public ::testing::WithParamInterface<TwoDeviceCase> {
protected:
    static constexpr const char* kLibraryPath = "CLOUD_ID_LIBRARY:1000000000002";

    bool pumpDevice(Device& d, const std::function<bool()>& done, int ms = 15000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            d.service->update();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        d.service->update();
        return done();
    }
    bool settled(Device& d) {
        return d.lib->hasState() && d.lib->state() == CloudLibraryState::Synced && !d.lib->machine().hasPending;
    }
    bool syncDevice(Device& d) {
        d.lib->requestSync(false);
        return pumpDevice(d, [&] { return settled(d); });
    }
    std::unique_ptr<Device> startDevice() {
        auto d = std::make_unique<Device>();
        d->service = std::make_unique<CloudService>(path(d->dir.path()), &d->listener);
        d->lib = makeCloudLibrary(*d->service, "me@example.com", false);
        if (!d->lib) return nullptr;
        d->lib->setPassword("pw");
        d->lib->requestLogin();
        if (!pumpDevice(*d, [&] { return settled(*d); })) return nullptr;
        return d;
    }
    // Saved on the device; the service refuses its uploads until told otherwise.
    CloudEntryPtr save(Device& d, const std::string& folderId, const std::string& name, const std::string& doc,
                       bool uploadsFail) {
        if (uploadsFail) {
            EXPECT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[{\"fault\":\"html500\"}]}}"));
        }
        CloudEntryPtr entry;
        const size_t before = d.listener.files().size();
        EXPECT_TRUE(d.lib->addFile(d.lib->index.findById(folderId), name, doc.data(), static_cast<int32_t>(doc.size()),
                                   path(), kTestPng.data(), static_cast<int32_t>(kTestPng.size()), path(), &entry, true));
        if (!entry) return nullptr;
        if (uploadsFail) {
            EXPECT_TRUE(pumpDevice(d, [&] { return d.listener.files().size() >= before + 2; }));
        } else {
            EXPECT_TRUE(pumpDevice(d, [&] { return d.lib->localOnlyCount == 0 && settled(d); }));
        }
        return d.lib->index.findById(entry->id);
    }
    static std::string folderPath(const std::string& folderId) {
        return folderId == CloudIds::Library ? std::string(kLibraryPath) : std::string(kLibraryPath) + "/Shared folder:" + folderId;
    }
    static std::string line(const std::string& id, const std::string& props, const std::string& folderId,
                            const std::string& name) {
        return id + "|" + props + "|" + folderPath(folderId) + "/" + name + ":" + id;
    }
    // The service's lines of the account.
    std::vector<std::string> served() {
        rapidjson::Document doc;
        std::vector<std::string> out;
        if (!parseCloudJson(double_->serverIndex(), doc) || !doc.IsObject()) return {"(unreadable)"};
        auto lines = doc.FindMember("me@example.com");
        if (lines != doc.MemberEnd())
            for (const auto& l : lines->value.GetArray()) out.push_back(l.GetString());
        return out;
    }
    // The model's design as the service and both devices hold it at the end: once, where the model
    // says, with its bytes; or nowhere.
    void expectEverywhereOnce(Device& a, Device& b, const ModelDesign& m) {
        const std::string hash = sha1HexOfBytes(m.doc.data(), m.doc.size());
        std::vector<std::string> withId, withHash;
        for (const auto& l : served()) {
            if (l.rfind(m.id + "|", 0) == 0) withId.push_back(l);
            if (holds(l, "file_hash=" + hash)) withHash.push_back(l);
        }
        if (m.gone) {
            EXPECT_TRUE(withId.empty() && withHash.empty()) << "the service still holds " << m.name;
        } else {
            ASSERT_EQ(withId.size(), 1u) << m.name << " on the service";
            EXPECT_EQ(withHash, withId) << "no other line holds its bytes";
            EXPECT_TRUE(holds(withId[0], "|" + folderPath(m.folderId) + "/")) << withId[0];
        }
        for (Device* d : {&a, &b}) {
            SCOPED_TRACE(d == &a ? "device A" : "device B");
            std::vector<CloudEntryPtr> same;
            for (const auto& e : d->lib->index.entriesById())
                if (e->id == m.id || e->property("file_hash") == hash) same.push_back(e);
            if (m.gone) {
                EXPECT_TRUE(same.empty()) << m.name;
                continue;
            }
            ASSERT_EQ(same.size(), 1u) << m.name;
            const CloudEntryPtr& e = same[0];
            EXPECT_EQ(e->id, m.id);
            EXPECT_FALSE(e->isLocalOnly());
            EXPECT_EQ(e->displayName, m.name);
            EXPECT_TRUE(d->lib->index.isDirectChild(e, *d->lib->index.findById(m.folderId))) << e->pathText;
            EXPECT_EQ(e->property("file_hash"), hash);
            CloudEntryPtr synced = d->lib->syncedIndex.findById(m.id);
            ASSERT_TRUE(synced);
            EXPECT_EQ(synced->lineText(), e->lineText()) << "the synced index holds what the service holds";
            EXPECT_EQ(withId[0], e->lineText());
        }
        if (m.gone) return;
        // The other device opens it: the service sends its bytes.
        CloudEntryPtr onB = b.lib->index.findById(m.id);
        const size_t before = b.listener.files().size();
        if (b.lib->localFileForEntry(onB, true).empty()) {
            ASSERT_TRUE(pumpDevice(b, [&] { return b.listener.files().size() > before; }));
        }
        EXPECT_TRUE(readFileOrEmpty(b.lib->entryPath(*onB, false).toString()) == m.doc) << m.name << " opens with its bytes";
    }
};

TEST_P(CloudTwoDeviceTest, AServiceChangeNamingADesignNotYetUploadedLosesAndDoublesNothing) {
    FakeClock& clock = useFakeClock();
    const ServerChange change = std::get<0>(GetParam());
    const std::string folderId = std::get<1>(GetParam()) ? std::string(kFolderId) : std::string(CloudIds::Library);
    const std::string zero = "file_hash=0000000000000000000000000000000000000000/file_size=1";
    // The steps after A took the service's change: A syncs, B syncs, U the uploads go through on A
    // (the upload's own sync included).
    for (const std::string order : {"ABUB", "BUB", "UB", "BAUAB", "AUAB"}) {
        SCOPED_TRACE("order " + order);
        ASSERT_TRUE(double_->control("{\"reset\":true,\"perDevice\":true}"));
        auto a = startDevice(), b = startDevice();
        ASSERT_TRUE(a && b);
        pendingDiff("additions", kFolderLine);
        ASSERT_TRUE(syncDevice(*a) && syncDevice(*b));

        const std::string otherId = folderId == CloudIds::Library ? std::string(kFolderId) : std::string(CloudIds::Library);
        ModelDesign up{"", folderId, "up.kvq", kvqBytes(2500, 'u')};
        ModelDesign waiting{"", folderId, "waiting.kvq", kvqBytes(3000, 'w')};
        CloudEntryPtr upEntry = save(*a, folderId, up.name, up.doc, false);
        ASSERT_TRUE(upEntry && !upEntry->isLocalOnly());
        up.id = upEntry->id;
        ASSERT_TRUE(syncDevice(*b) && b->lib->index.findById(up.id));
        CloudEntryPtr waitingEntry = save(*a, folderId, waiting.name, waiting.doc, true);
        ASSERT_TRUE(waitingEntry && waitingEntry->isLocalOnly());
        waiting.id = waitingEntry->id;

        // The same change of both designs, as the service sends it to A.
        const std::string upProps = "file_hash=" + upEntry->property("file_hash") + "/file_size=" +
                                    upEntry->property("file_size");
        std::string kind, upLine, waitingLine;
        switch (change) {
            case ServerChange::Move:
                kind = "moves";
                upLine = line(up.id, upProps, otherId, up.name);
                waitingLine = line(waiting.id, zero, otherId, waiting.name);
                up.folderId = otherId;
                break;
            case ServerChange::Rename:
                kind = "moves";
                upLine = line(up.id, upProps, folderId, "Renamed by server.kvq");
                waitingLine = line(waiting.id, zero, folderId, "Renamed by server 2.kvq");
                up.name = "Renamed by server.kvq";
                break;
            case ServerChange::Delete:
                kind = "deletions";
                upLine = upEntry->lineText();
                waitingLine = waitingEntry->lineText();
                up.gone = true;
                break;
            case ServerChange::ReAdd:
                kind = "additions";
                upLine = upEntry->lineText();
                waitingLine = line(waiting.id, zero, folderId, waiting.name);
                break;
        }
        ASSERT_TRUE(double_->control("{\"pendingDiff\":{\"me@example.com\":{\"additions\":[],\"deletions\":[],"
                                     "\"moves\":[],\"" + kind + "\":[\"" + upLine + "\",\"" + waitingLine + "\"]}}}"));
        ASSERT_TRUE(syncDevice(*a));
        {
            // Still A's design as saved, waiting, with its bytes, found by its name.
            CloudEntryPtr e = a->lib->index.findById(waiting.id);
            ASSERT_TRUE(e) << "the waiting design is still listed";
            EXPECT_TRUE(e->isLocalOnly());
            EXPECT_EQ(e->displayName, waiting.name);
            EXPECT_TRUE(a->lib->index.isDirectChild(e, *a->lib->index.findById(folderId)));
            EXPECT_FALSE(a->lib->index.search(*a->lib->index.root(), "waiting").empty());
            EXPECT_TRUE(readFileOrEmpty(a->lib->localCachePath(*e).toString()) == waiting.doc) << "its bytes";
            EXPECT_EQ(a->lib->localOnlyCount, 1);
        }
        for (const char step : order) {
            if (step == 'A') {
                ASSERT_TRUE(syncDevice(*a));
            }
            if (step == 'B') {
                ASSERT_TRUE(syncDevice(*b));
            }
            if (step == 'U') {
                ASSERT_TRUE(double_->control("{\"script\":{\"upload_cloud_user_created_file\":[]}}"));
                clock.advance(CloudLibrary::kUploadRetryMs + 1);
                ASSERT_TRUE(pumpDevice(*a, [&] { return a->lib->localOnlyCount == 0 && settled(*a); }));
            }
        }
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(syncDevice(*a) && syncDevice(*b));
        }
        for (const ModelDesign* m : {&up, &waiting}) {
            SCOPED_TRACE(m->name);
            expectEverywhereOnce(*a, *b, *m);
        }
        if (HasFatalFailure()) return;
    }
}

std::string twoDeviceCaseName(const ::testing::TestParamInfo<TwoDeviceCase>& i) {
    static const char* const names[] = {"Move", "Rename", "Delete", "ReAdd"};
    return std::string(names[static_cast<int>(std::get<0>(i.param))]) + (std::get<1>(i.param) ? "InAFolder" : "InTheLibrary");
}

INSTANTIATE_TEST_SUITE_P(Changes, CloudTwoDeviceTest,
                         ::testing::Combine(::testing::Values(ServerChange::Move, ServerChange::Rename,
                                                              ServerChange::Delete, ServerChange::ReAdd),
                                            ::testing::Bool()),
                         twoDeviceCaseName);

// A design the service knows whose folder goes on one device while the other puts the design in
// it: after the syncs it lies in the library folder, once, on the service and on both devices.
class CloudGoneFolderTest : public CloudTwoDeviceTest {};

TEST_F(CloudGoneFolderTest, ADesignWhoseFolderWentIsKeptInTheLibraryFolderEverywhere) {
    struct Case {
        const char* name;
        bool deleterFirst;  // the folder is deleted and synced before the design is moved in
    };
    for (const Case& c : {Case{"moved into a folder another device deleted", true},
                          Case{"folder deleted while another device moved the design in", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(double_->control("{\"reset\":true,\"perDevice\":true}"));
        auto mover = startDevice(), deleter = startDevice();
        ASSERT_TRUE(mover && deleter);
        pendingDiff("additions", kFolderLine);
        ASSERT_TRUE(syncDevice(*mover) && syncDevice(*deleter));
        ModelDesign m{"", CloudIds::Library, "kept.kvq", kvqBytes(2600, c.deleterFirst ? 'k' : 'm')};
        CloudEntryPtr saved = save(*mover, CloudIds::Library, m.name, m.doc, false);
        ASSERT_TRUE(saved && !saved->isLocalOnly());
        m.id = saved->id;
        ASSERT_TRUE(syncDevice(*deleter) && deleter->lib->index.findById(m.id));

        auto moveIn = [&] {
            CloudLibrary& l = *mover->lib;
            ASSERT_TRUE(l.index.move(l.index.findById(m.id), *l.index.findById(kFolderId), nullptr));
            ASSERT_TRUE(syncDevice(*mover));
        };
        auto deleteFolder = [&] {
            CloudLibrary& l = *deleter->lib;
            ASSERT_TRUE(l.index.remove(l.index.findById(kFolderId)));
            ASSERT_TRUE(syncDevice(*deleter));
        };
        if (c.deleterFirst) {
            deleteFolder();
            moveIn();
        } else {
            moveIn();
            deleteFolder();
        }
        if (HasFatalFailure()) return;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(syncDevice(*mover) && syncDevice(*deleter));
        }
        EXPECT_FALSE(mover->lib->index.findById(kFolderId));
        EXPECT_FALSE(deleter->lib->index.findById(kFolderId));
        expectEverywhereOnce(*mover, *deleter, m);
        expectEverywhereOnce(*deleter, *mover, m);
        if (HasFatalFailure()) return;
    }
}
