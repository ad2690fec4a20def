/*
 * Tests the cloud service as a whole: its private folders and identity file, its HTTPS requests to
 * a local double, the version check, and the request thread below the state machines. Network
 * tests script a fault in the double or change the global configuration, send a real request and
 * look at the result code, the time taken or the requests the double recorded. Several destroy an
 * object while a request is stalled, to show that shutdown aborts or finishes the work in time.
 * The limits lie well below the scripted stall, so a pass cannot come from the stall running out.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/resource.h>

#include <csignal>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/icloud_man.h"
#include "cloud/index/cloud_entry.h"
#include "cloud/request_thread.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/version_check.h"
#include "cloud_double_suite.h"
#include "file_size_limit.h"
#include "log_capture.h"
#include "temp_xdg.h"

namespace {

// Notes the file extensions the service asks about. The other callbacks do nothing.
struct RecordingListener : ICloudMan {
    std::vector<std::string> kinds;
    Thumbnail* createThumbnail() override { return nullptr; }
    bool handlesFileKind(const CloudEntry&, const std::string& ext) override {
        kinds.push_back(ext);
        return true;
    }
    void onStateChanged(CloudLibrary&, CloudLibraryState) override {}
    void onFilesChanged(CloudTaskResult&) override {}
    void onFileEvent(const TaskProgress&) override {}
};

// Returns the permission bits alone, or -1 when the path cannot be read, so a missing folder fails
// the comparison with 0700.
int modeOf(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

using CloudDoubleTest = CloudDoubleSuite;

}  // namespace

// With no identity file loadIdentity returns false, but it leaves a new one behind: 40 lower-case
// hex digits and a newline, 41 bytes. The first character that is not a hex digit must therefore
// be at index 40.
TEST(CloudServiceIdentity, FirstStartWritesIdentAndFoldersArePrivate) {
    TempDir dir;
    RecordingListener listener;
    {
        CloudService service(path(dir.path()), &listener);
        EXPECT_FALSE(service.loadIdentity());
        for (const char* sub : {"cloud", "cloud/thumbs", "cloud/cache", "cloud/cache/kits", "cloud/cache/fonts"})
            EXPECT_EQ(modeOf(dir.file(sub)), 0700) << sub;
    }
    std::string ident = readFileOrEmpty(dir.file("cloud/ident"));
    ASSERT_EQ(ident.size(), 41u);
    EXPECT_EQ(ident.find_first_not_of("0123456789abcdef"), 40u);
    EXPECT_EQ(ident.back(), '\n');
    EXPECT_EQ(modeOf(dir.file("cloud/ident")), 0600);  // it holds e-mail addresses
}

// An identity file holds the device hash and then one library per line, as a flag, a tab and an
// address. Lines without a tab, with a path in place of an address or with a NUL inside give no
// library, and the good lines around them still load. CRLF ends and a last line without a newline
// are accepted.
TEST(CloudServiceIdentity, ReadsLibraryLines) {
    TempDir dir;
    RecordingListener listener;
    CloudService service(path(dir.path()), &listener);
    const std::string hash(40, 'a');
    writeFileOrDie(dir.file("cloud/ident"),
                   hash + "\r\n1\tme@example.com\r\n2\tother@example.com\r\n1 a b\r\n1\t../x\r\n1\t/etc\r\n" +
                       std::string("1\tn\0ul@x\r\n", 10) + "0\tlast@x.org");
    LogCapture log;
    EXPECT_TRUE(service.loadIdentity());
    EXPECT_EQ(service.deviceHash(), hash);
    auto libs = service.libraries();
    // Seven lines follow the hash and three give a library: me, other and last.
    ASSERT_EQ(libs.size(), 3u);
    EXPECT_TRUE(libs[0]->rememberSignIn);
    EXPECT_EQ(libs[0]->email, "me@example.com");
    EXPECT_EQ(service.currentLibrary(), libs[0]);
    // The flag 2 does not count as remembered, while 1 does.
    EXPECT_FALSE(libs[1]->rememberSignIn);
    EXPECT_EQ(libs[2]->email, "last@x.org");
    // Addresses are compared without regard to case.
    EXPECT_EQ(service.findLibrary("ME@Example.com"), libs[0]);
    // Four lines were dropped but three errors are logged, so not each dropped line is reported as
    // an error.
    EXPECT_EQ(log.errors().size(), 3u);
    // Only libraries whose credentials are known are written back.
    libs[2]->credentialsValid = true;
    EXPECT_TRUE(service.makeCurrent(libs[2].get()));
    // makeCurrent returns true for a change and false when the library is already the current one.
    EXPECT_FALSE(service.makeCurrent(libs[2].get()));
    ASSERT_TRUE(service.saveIdentity());
    // The flag 0 is kept, and the line ends are now plain newlines. The other two addresses are
    // gone because their credentials were not marked valid.
    EXPECT_EQ(readFileOrEmpty(dir.file("cloud/ident")), hash + "\n0\tlast@x.org\n");
    EXPECT_EQ(modeOf(dir.file("cloud/ident")), 0600);  // a rewritten file is made private too
}

TEST(CloudServiceIdentity, FailedWriteKeepsOldFile) {
    TempDir dir;
    RecordingListener listener;
    CloudService service(path(dir.path()), &listener);
    // Four bytes, so the old file fits under the limit of 8 used below while the new text, whose
    // address alone has 19, does not.
    writeFileOrDie(dir.file("cloud/ident"), "old\n");
    ASSERT_TRUE(service.loadIdentity());
    auto lib = makeCloudLibrary(service, "someone@example.com", true);
    ASSERT_TRUE(lib);
    // Without this the library would be left out of the file, and the test needs its address to
    // pass the size limit.
    lib->credentialsValid = true;
    LogCapture log;
    bool ok = true;
    {
        // The limit covers the save alone and ends with the block, before the old file is read and
        // compared.
        FileSizeLimit limit(8);  // the write fails, even for root
        ok = service.saveIdentity();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readFileOrEmpty(dir.file("cloud/ident")), "old\n");
    EXPECT_EQ(log.errors().size(), 1u);
    lib->credentialsValid = false;
}

// Ids become file names in the cache folder, so one that would climb out of it, such as ../x,
// gives an empty path. Callers have to test for that before using the path.
TEST(CloudServicePaths, CheckedJoinsAndListenerPassThrough) {
    TempDir dir;
    RecordingListener listener;
    CloudService service(path(dir.path()), &listener);
    CloudEntryPtr bad = createCloudEntry("../x", false);
    LogCapture log;
    EXPECT_TRUE(service.cachePathOf(*bad).empty());
    EXPECT_TRUE(service.thumbPathOf(*bad).empty());
    CloudEntryPtr good = createCloudEntry("123", false);
    EXPECT_EQ(service.cachePathOf(*good).toString(), dir.path() + "/cloud/cache/123");
    good->displayName = "noext";
    // The extension is passed on without its dot, and a name that has none gives an empty text.
    service.handlesEntry(*good);
    good->displayName = "a.kvq";
    service.handlesEntry(*good);
    EXPECT_EQ(listener.kinds, (std::vector<std::string>{"", "kvq"}));
}

// Sends one signed request over the real transport and reads the double's record of it. The
// parameters must appear in the order they were added, and the word refused must be absent.
TEST_F(CloudDoubleTest, SignedRequestsAreAcceptedAndRecorded) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    CloudRequest req("log_software_data");
    req.addParam("session_id", std::string("abc"));
    req.addParam("event", std::string("launch"));
    platform::HttpResponse r = service.postRequest(buildCloudRequestJson(req), nullptr);
    ASSERT_FALSE(r.hasError()) << r.errorMessage;
    CloudReply reply;
    EXPECT_EQ(checkCloudReply(r, false, true, reply), CloudOk);
    std::string rec = double_->requests();
    EXPECT_NE(rec.find("\"method\": \"log_software_data\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("[\"session_id\", \"abc\"], [\"event\", \"launch\"]"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;
}

// Separates a service that cannot be reached (unknown host, closed port, no URL) from one that
// answers badly (wrong certificate, redirect, stall). The first group gives CloudUnreachable and
// the second CloudTransportFailure. One service object serves throughout, so a changed
// configuration has to take effect with the next request.
TEST_F(CloudDoubleTest, TransportFailures) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    CloudRequest req("check_software_version");
    CloudReply reply;

    CloudConfig c = double_->config();
    // The top-level domain .invalid is reserved and does not resolve, so the lookup fails on a
    // machine with a network as well.
    c.apiUrl = "https://no-such-host.invalid/api";
    setCloudConfig(c);
    {
        LogCapture log;
        EXPECT_EQ(checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), false, true, reply),
                  CloudUnreachable);
        // Out of reach is told in the log, as information: a program offline has no error.
        EXPECT_TRUE(log.errors().empty());
        EXPECT_FALSE(log.lines().empty());
    }
    c.apiUrl = "https://127.0.0.1:1/api";
    setCloudConfig(c);
    EXPECT_EQ(checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), false, true, reply),
              CloudUnreachable);

    c = double_->config();
    // The double's certificate does not chain to this authority, so the connection opens but the
    // TLS check fails.
    c.caBundle = double_->otherCaFile();
    setCloudConfig(c);
    EXPECT_EQ(checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), false, true, reply),
              CloudTransportFailure);

    setCloudConfig(double_->config());
    // Neither a plain HTTP address nor a local file may be followed as a redirect, and the body
    // must stay empty so that no foreign content gets through.
    for (const char* to : {"http://127.0.0.1:1/x", "file:///etc/passwd"}) {
        double_->control(std::string("{\"script\":{\"check_software_version\":[{\"fault\":\"redirect\",\"to\":\"") + to +
                         "\"}]}}");
        platform::HttpResponse r = service.postRequest(buildCloudRequestJson(req), nullptr);
        EXPECT_EQ(checkCloudReply(r, false, true, reply), CloudTransportFailure) << to;
        EXPECT_TRUE(r.body.empty());
    }

    // The configured stall timeout has to end this request; the bound of 15 seconds lies below the
    // 20 seconds of the stall.
    double_->control("{\"script\":{\"check_software_version\":[{\"fault\":\"stall\",\"seconds\":20}]}}");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), false, true, reply),
              CloudTransportFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));

    std::atomic<bool> abort{false};
    double_->control("{\"script\":{\"check_software_version\":[{\"fault\":\"stall\",\"seconds\":20}]}}");
    c = double_->config();
    // With the timeout set to 0, the abort flag is what has to end the request.
    c.stallTimeoutSec = 0;
    setCloudConfig(c);
    // The pause lets the request get under way, so the flag is raised during the transfer and not
    // before it.
    std::thread aborter([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        abort = true;
    });
    t0 = std::chrono::steady_clock::now();
    platform::HttpResponse aborted = service.postRequest(buildCloudRequestJson(req), &abort);
    aborter.join();
    EXPECT_TRUE(aborted.aborted);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));

    // A configuration without a URL is treated like being offline.
    c.apiUrl.clear();
    setCloudConfig(c);
    EXPECT_EQ(checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), false, true, reply),
              CloudUnreachable);
}

// The wrong authority makes the request fail, and failures are what get logged. No captured line
// may then hold the password that was part of the request text.
TEST_F(CloudDoubleTest, RequestTextsNeverReachTheLog) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    LogCapture log;
    CloudRequest req("authenticate_user");
    req.addParam("email", std::string("me@x"));
    req.addParam("password", std::string("hunter2-secret"));
    CloudConfig c = double_->config();
    c.caBundle = double_->otherCaFile();
    setCloudConfig(c);
    CloudReply reply;
    checkCloudReply(service.postRequest(buildCloudRequestJson(req), nullptr), true, true, reply);
    for (const auto& l : log.lines()) EXPECT_EQ(l.find("hunter2"), std::string::npos) << l;
}

// Bad settings make the lookup fail without being remembered: a port given as the text 80, a
// negative port, no settings at all, and a body that is not JSON. Once a lookup succeeds, its
// address is kept for later calls.
TEST_F(CloudDoubleTest, ApiSettingsLookup) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    struct Row {
        const char* reply;
    } bad[] = {
        {"{\"data\":{\"success\":true,\"settings\":{\"cloud_socket_server_host\":\"127.0.0.1\","
         "\"cloud_socket_server_port\":\"80\"}}}"},
        {"{\"data\":{\"success\":true,\"settings\":{\"cloud_socket_server_host\":\"127.0.0.1\","
         "\"cloud_socket_server_port\":-5}}}"},
        {"{\"data\":{\"success\":true}}"},
    };
    for (const auto& r : bad) {
        double_->control(std::string("{\"script\":{\"get_api_settings\":[{\"reply\":") + r.reply + "}]}}");
        CloudServerAddress a;
        EXPECT_FALSE(service.fetchApiSettings(a)) << r.reply;
    }
    double_->control("{\"script\":{\"get_api_settings\":[{\"raw\":\"<html>\"}]}}");
    CloudServerAddress a;
    EXPECT_FALSE(service.fetchApiSettings(a));

    // The reset also clears the four failed lookups from the record, so the count below starts
    // from nothing.
    double_->control("{\"reset\":true,\"socketPort\":4242}");
    CloudServerAddress first, second;
    // Two lookups at the same time must share one request. Each thread fills its own address, and
    // both are joined before the addresses are read.
    std::thread t1([&] { EXPECT_TRUE(service.fetchApiSettings(first)); });
    std::thread t2([&] { EXPECT_TRUE(service.fetchApiSettings(second)); });
    t1.join();
    t2.join();
    EXPECT_EQ(first.port, 4242);
    EXPECT_EQ(second.port, 4242);
    // The host is held in network byte order; 0x7f000001 is 127.0.0.1.
    EXPECT_EQ(first.host, htonl(0x7f000001));
    CloudServerAddress third;
    // Answered from the remembered address, so the count stays at 1.
    EXPECT_TRUE(service.fetchApiSettings(third));
    std::string rec = double_->requests();
    size_t count = 0;
    for (size_t p = rec.find("get_api_settings"); p != std::string::npos; p = rec.find("get_api_settings", p + 1))
        ++count;
    EXPECT_EQ(count, 1u) << rec;
}

TEST_F(CloudDoubleTest, DestroyingDuringStalledLookupReturns) {
    TempDir dir;
    double_->control("{\"script\":{\"get_api_settings\":[{\"fault\":\"stall\",\"seconds\":30}]}}");
    CloudConfig c = double_->config();
    c.stallTimeoutSec = 0;
    setCloudConfig(c);
    auto service = std::make_unique<CloudService>(path(dir.path()), nullptr);
    // The thread uses a plain pointer because reset() empties the unique_ptr while the lookup is
    // still inside the object.
    CloudService* raw = service.get();
    std::thread lookup([raw] {
        CloudServerAddress a;
        EXPECT_FALSE(raw->fetchApiSettings(a));
    });
    // Gives the lookup time to enter the stalled request. Without the pause the service might be
    // destroyed before the call begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    service.reset();  // waits for the lookup, which the shut-down flag aborts
    lookup.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Covers a reply with odd fields, a repeated start and a network failure on one
// SoftwareVersionCheck. The size 3000000000 is above the 32-bit signed limit of 2147483647 and is
// read as 0, and release notes given as a number become an empty text; neither makes the check
// fail.
TEST_F(CloudDoubleTest, VersionCheck) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    double_->control(
        "{\"script\":{\"check_software_version\":[{\"reply\":{\"success\":true,\"data\":{\"success\":true,"
        "\"file_size_bytes\":3000000000,\"latest_version\":\"2.0\",\"release_notes\":5}}}]}}");
    SoftwareVersionCheck check(&service, "3D", "1.0.0", 'R');
    std::atomic<int> done{0};
    // The callback gets its data through a void pointer, so the lambda captures nothing. The
    // counter is atomic because the check runs beside the test thread.
    check.onDone = [](void* p) { ++*static_cast<std::atomic<int>*>(p); };
    check.onDoneData = &done;
    check.start();
    check.start();  // running: nothing
    for (int i = 0; i < 500 && check.running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(check.failed);
    EXPECT_EQ(check.fileSizeBytes, 0);
    EXPECT_FALSE(check.needsUpdate);
    EXPECT_EQ(check.latestVersion, "2.0");
    EXPECT_EQ(check.releaseNotes, "");
    std::string rec = double_->requests();
    EXPECT_NE(rec.find("[[\"os\", \"W\"], [\"software_type\", \"3D\"], [\"software_version\", \"1.0.0\"], "
                       "[\"stability\", \"R\"]"),
              std::string::npos)
        << rec;

    check.start();  // after the first ended: joins and checks again
    for (int i = 0; i < 500 && check.running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One call for the first check and one for the second, so the extra start() while running
    // added none. The callback must have run by the time running turns false, or this count could
    // still be short.
    EXPECT_EQ(done.load(), 2);

    CloudConfig c = double_->config();
    c.apiUrl = "https://127.0.0.1:1/api";
    setCloudConfig(c);
    check.start();
    for (int i = 0; i < 500 && check.running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(check.networkError);
    EXPECT_TRUE(check.failed);
    // A failed check keeps the version found earlier.
    EXPECT_EQ(check.latestVersion, "2.0");
}

// Destroying a check in the middle of a request must end the request and must not call onDone. The
// counter lives outside the block, so it is still valid if a late call should come.
TEST_F(CloudDoubleTest, VersionCheckDestroyedWhileStalled) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    CloudConfig c = double_->config();
    c.stallTimeoutSec = 0;
    setCloudConfig(c);
    double_->control("{\"script\":{\"check_software_version\":[{\"fault\":\"stall\",\"seconds\":30}]}}");
    std::atomic<int> done{0};
    auto t0 = std::chrono::steady_clock::now();
    {
        SoftwareVersionCheck check(&service, "3D", "1.0.0", 'R');
        check.onDone = [](void* p) { ++*static_cast<std::atomic<int>*>(p); };
        check.onDoneData = &done;
        check.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(done.load(), 0);
}

namespace {
// Written by jobs and read by the test thread, so both methods take the lock. get() returns a copy
// that can be compared without holding it.
struct JobLog {
    std::mutex m;
    std::vector<std::string> order;
    void add(const std::string& s) {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(s);
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(m);
        return order;
    }
};

class TestMachine : public _StateMachine {
public:
    TestMachine(CloudService* s, std::shared_ptr<JobLog> log) : _StateMachine(s), log(std::move(log)) {}
    // The thread has to stop here and not in the base destructor. By then log would be destroyed
    // and onReply would no longer reach this class.
    ~TestMachine() override { stopRequestThread(); }
    void onReply(const platform::HttpResponse& r) override { log->add(r.hasError() ? "error" : "reply"); }
    void barrier(std::string name) {
        // The job holds its own shared pointer and a copy of the name, so it does not depend on
        // the machine when it runs.
        auto l = log;
        postBarrier([l, name] { l->add(name); });
    }
    std::shared_ptr<JobLog> log;
};
}  // namespace

// Requests and barriers share one queue, so b1 cannot run before the first reply has been handled.
// In the second part the machine is destroyed after 100 ms while the reply takes 500 ms; the reply
// is still recorded because destruction waits for it, but the job queued behind it is not run.
TEST_F(CloudDoubleTest, RequestThreadRunsJobsInOrder) {
    TempDir dir;
    CloudService service(path(dir.path()), nullptr);
    auto log = std::make_shared<JobLog>();
    {
        TestMachine machine(&service, log);
        CloudRequest req("check_software_version");
        machine.postRequest(req);
        machine.barrier("b1");
        machine.postRequest(req);
        machine.barrier("b2");
        for (int i = 0; i < 500 && log->get().size() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(log->get(), (std::vector<std::string>{"reply", "b1", "reply", "b2"}));

    // The delay keeps the first request in flight when the block ends.
    double_->control("{\"script\":{\"check_software_version\":[{\"delay\":0.5}]}}");
    auto log2 = std::make_shared<JobLog>();
    {
        TestMachine machine(&service, log2);
        CloudRequest req("check_software_version");
        machine.postRequest(req);
        machine.barrier("dropped");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // destroyed: the request in flight finishes, the barrier is dropped
    EXPECT_EQ(log2->get(), std::vector<std::string>{"reply"});
}
