// Transfers against the local web-service double on loopback: a 4.5 MB upload in one request,
// a chunked upload from disk, a user-file download and thumbnails in batches; beside curl
// posting the same bytes to the double (the transport floor).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/core/file_system.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/encodings.h"
#include "cloud/icloud_man.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_tasks.h"
#include "cloud/sync/task_scheduler.h"
#include "cloud/thumbnail.h"
#include "cloud_double_fixture.h"
#include "platform/log.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {
using Clock = std::chrono::steady_clock;

// Accepts any data without decoding it, so the thumbnail figure leaves out image decoding.
struct Thumb : Thumbnail {
    bool loadFromMemory(const void*, size_t) override { return true; }
    bool loadFromFile(const std::string&) override { return true; }
};

// Counts finished tasks for pump. A failed task raises results too, so a failure ends the wait
// instead of running it to the deadline. The counters are plain ints without a lock, so
// onFilesChanged has to arrive on the thread that calls pump.
struct Listener : ICloudMan {
    int results = 0;
    int failures = 0;
    Thumbnail* createThumbnail() override { return new Thumb; }
    bool handlesFileKind(const CloudEntry&, const std::string&) override { return true; }
    void onStateChanged(CloudLibrary&, CloudLibraryState) override {}
    void onFilesChanged(CloudTaskResult& r) override {
        ++results;
        if (r.code != 0) ++failures;
    }
    void onFileEvent(const TaskProgress&) override {}
};

long peakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Drives the service until the listener's running total reaches want, or the time is up. The total
// is not reset between calls, so want includes earlier results: main passes 1, 2, then 3 for three
// single tasks. The 2 ms sleep sets how finely a finish can be timed.
bool pump(CloudService& s, Listener& l, int want, int seconds = 300) {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && l.results < want) {
        s.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return l.results >= want;
}

// Searches the double's request record as plain text. The closing quote in needle matters: without
// it, counting upload_cloud_user_created_file would also count
// upload_cloud_user_created_file_chunks.
int requestCount(CloudDouble& d, const char* method) {
    std::string rec = d.requests();
    int n = 0;
    const std::string needle = std::string("\"method\": \"") + method + "\"";
    for (size_t p = rec.find(needle); p != std::string::npos; p = rec.find(needle, p + 1)) ++n;
    return n;
}
}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    CloudDouble dbl;
    if (!dbl.start()) {
        std::fprintf(stderr, "the web-service double did not start\n");
        return 1;
    }
    // The double has to be running before its settings are read, and they are put in place before
    // the service is created.
    setCloudConfig(dbl.config());
    TempDir dir;
    Listener listener;
    CloudService service(path(dir.path()), &listener);
    auto lib = makeCloudLibrary(service, "bench@example.com", false);
    lib->setPassword("pw");
    lib->requestLogin();
    // Login advances through update, so the loop has to keep calling it. 2,000 rounds of 5 ms
    // bound the wait at a little over 10 seconds.
    for (int i = 0; i < 2000 && !(lib->state() == CloudLibraryState::Synced); ++i) {
        service.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CloudEntryPtr folder = lib->index.findById(CloudIds::Library);
    // The reference points into the entry that folder keeps alive. A cast to a reference throws
    // std::bad_cast if the entry is not a folder.
    auto& where = dynamic_cast<CloudFolderEntry&>(*folder);

    // One 4.5 MB request.
    const size_t single = quick ? 450000 : 4500000;
    std::string doc(single, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating; i = 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < single; ++i) doc[i] = static_cast<char>(i * 7);
    CloudEntryPtr e1 = where.newUserFile("one.kvq", static_cast<int64_t>(single), "", sha1HexOfBytes(doc.data(), single), nullptr);
    auto t0 = Clock::now();
    // The task gets a pointer and a length, so doc must stay unchanged until the pump returns. The
    // length is an int32_t, which bounds the size that can be sent this way.
    service.queueTask(std::make_unique<UploadUserFileCloudTask>(lib.get(), e1, false, doc.data(), static_cast<int32_t>(single)));
    pump(service, listener, 1);
    const double tSingle = secondsSince(t0);
    std::printf("upload %.1f MB in one request: %.1f MB/s (%d request)\n", single / 1e6, single / 1e6 / tSingle,
                requestCount(dbl, "upload_cloud_user_created_file"));

    // The transport floor: curl posting the same bytes.
    const std::string bodyFile = dir.file("body.json");
    // Base64 turns 3 bytes into 4 characters, so 4,500,000 bytes become 6,000,000. The rate below
    // still divides the raw size, as the upload's does.
    writeFileOrDie(bodyFile, "{\"x\":\"" + base64EncodeString(doc.data(), doc.size()) + "\"}");
    t0 = Clock::now();
    // The time includes starting the curl process. Without --fail, curl exits with 0 even on an
    // HTTP error reply, so the failure note does not cover those.
    ProcessResult curl = runProcess({"curl", "-s", "-o", "/dev/null", "--cacert", dbl.caFile(), "--data-binary",
                                     "@" + bodyFile, dbl.baseUrl() + "/api"},
                                    120000);
    const double tCurl = secondsSince(t0);
    std::printf("  curl floor, same bytes: %.1f MB/s%s\n", single / 1e6 / tCurl, curl.exitStatus == 0 ? "" : " (curl failed)");

    // Chunks from disk.
    const size_t big = quick ? 2000000 : 50000000;
    std::string bigDoc(big, '\0');
    for (size_t i = 0; i < big; ++i) bigDoc[i] = static_cast<char>(i * 13);
    CloudEntryPtr e2 = where.newUserFile("big.kvq", static_cast<int64_t>(big), "", sha1HexOfBytes(bigDoc.data(), big), nullptr);
    lib->index.add(e2);
    // The chunk task is given no buffer, only the entry, so the file must be at its cache path
    // before the task is queued.
    writeFileOrDie(lib->localCachePath(*e2).toString(), bigDoc);
    bigDoc.clear();
    // clear keeps the capacity, so this asks for the memory back before the upload. The peak RSS
    // printed later still covers the buffer, being a high-water mark.
    bigDoc.shrink_to_fit();
    t0 = Clock::now();
    service.queueTask(std::make_unique<UploadUserFileChunksCloudTask>(lib.get(), e2));
    pump(service, listener, 2);
    const double tChunks = secondsSince(t0);
    std::printf("upload %.1f MB in chunks from disk: %.1f MB/s (%d requests), peak RSS %ld KiB\n", big / 1e6,
                big / 1e6 / tChunks, requestCount(dbl, "upload_cloud_user_created_file_chunks"), peakRssKb());

    // A user file download (base64 inside JSON).
    ::unlink(service.cachePathOf(*e2).toString().c_str());
    t0 = Clock::now();
    service.queueTask(std::make_unique<DownloadDesignInfoCloudTask>(lib.get(), e2, false));
    pump(service, listener, 3);
    const double tDown = secondsSince(t0);
    std::printf("download %.1f MB user file: %.1f MB/s, peak RSS %ld KiB\n", big / 1e6, big / 1e6 / tDown, peakRssKb());

    // Thumbnails in batches.
    const int thumbs = quick ? 100 : 2000;
    // Built up as JSON, with a comma before each id but the first; two ids give
    // {"designs":{"500000":{},"500001":{}}} once the closing braces are added. The double gets the
    // list before the thumbnails are asked for.
    std::string designs = "{\"designs\":{";
    std::vector<CloudEntryPtr> entries;
    for (int i = 0; i < thumbs; ++i) {
        std::string id = std::to_string(500000 + i);
        designs += (i ? ",\"" : "\"") + id + "\":{}";
        CloudEntryPtr e = createCloudEntry(id, false);
        e->setLocation(*folder, id);
        lib->index.add(e);
        entries.push_back(e);
    }
    dbl.control(designs + "}}");
    // Taken before queueing, so that the wait below covers one new result per thumbnail on top of
    // the earlier ones.
    const int before = listener.results;
    t0 = Clock::now();
    for (size_t i = 0; i < entries.size(); i += 100) {
        // The min stops the last batch at the end of the list when the count is not a multiple of
        // 100.
        std::vector<CloudEntryPtr> part(entries.begin() + static_cast<long>(i),
                                        entries.begin() + static_cast<long>(std::min(entries.size(), i + 100)));
        lib->loadThumbnails(part);
    }
    pump(service, listener, before + thumbs);
    std::printf("%d thumbnails in batches of 100: %.2f s (%d failures)\n", thumbs, secondsSince(t0), listener.failures);

    // Idle workers: context switches over a quiet period.
    rusage a{}, b{};
    // RUSAGE_SELF adds up all threads, so workers that wake to poll would raise the count; the
    // main thread's own sleep adds a little too.
    getrusage(RUSAGE_SELF, &a);
    std::this_thread::sleep_for(std::chrono::seconds(quick ? 1 : 10));
    getrusage(RUSAGE_SELF, &b);
    std::printf("idle scheduler: %ld voluntary context switches in %d s\n", b.ru_nvcsw - a.ru_nvcsw, quick ? 1 : 10);
    return 0;
}
