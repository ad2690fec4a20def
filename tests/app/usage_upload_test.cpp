// The usage-statistics upload against the local web-service double over HTTPS, through the
// production request service (signed cloud API requests).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "cloud/cloud_service.h"
#include "cloud/usage_upload.h"
#include "cloud_double_suite.h"
#include "local_server_support.h"
#include "log_capture.h"
#include "run_process.h"
#include "usage_logger_env.h"

namespace {

using Strings = std::vector<std::string>;

class UsageUpload : public CloudDoubleSuite, protected UsageLoggerEnv {
protected:
    void SetUp() override {
        CloudDoubleSuite::SetUp();
        service = std::make_unique<CloudService>(path(cloudDir.path()), nullptr);
        requests = std::make_unique<CloudUsageRequestService>(service.get());
    }
    void TearDown() override {
        requests.reset();
        service.reset();
        CloudDoubleSuite::TearDown();
    }
    // One run of the logger with the given consent; returns once its upload has ended.
    void run(int consent, std::string* session = nullptr) {
        host.consent = consent;
        Logger logger;
        logger.init(data, &host, requests.get());
        logger.joinUpload();
        if (session) *session = logger.sessionId();
    }
    std::vector<RecordedRequest> recorded() { return parseRecordedRequests(double_->requests()); }
    static std::string param(const RecordedRequest& r, const std::string& name) {
        for (const auto& [k, v] : r.params)
            if (k == name) return v;
        return "<missing>";
    }
    static std::string dumpText(const std::string& miscData) {
        const std::string head = "{\"dump\":\"";
        if (miscData.compare(0, head.size(), head) != 0 || miscData.size() < head.size() + 2) return std::string();
        return miscData.substr(head.size(), miscData.size() - head.size() - 2);
    }

    TempDir cloudDir;
    std::unique_ptr<CloudService> service;
    std::unique_ptr<CloudUsageRequestService> requests;
};

// A crashed previous run: its exit and error entries and this run's launch entry are written
// as the golden files say, then go out oldest first as the golden requests; the state file and
// crash.json stay behind unsent.
TEST_F(UsageUpload, EntriesOfACrashedRunGoOutAsGoldenRequests) {
    const std::string dumpBytes = std::string("KVQDUMP\0\1\0\0\0", 12) + "registers and return addresses";
    plant("sstate.json", std::string("{\"session_id\":\"") + kPrevSession +
                             "\",\"software_version\":\"1.2.280\",\"_timestamp\":\"2023-11-01 10-00-00\"}");
    plant(std::string(kPrevSession) + ".dmp", dumpBytes);
    plant("crash.json", std::string("{\"session_id\":\"") + kPrevSession +
                            "\",\"exception_msg\":\"Write AV\",\"exception_name\":\"ACCESS_VIOLATION\","
                            "\"_timestamp\":\"2023-11-01 10-05-00\"}");
    plant("sevents.json", "[{\"gcode_size\":5}");

    LogCapture quiet;
    host.consent = 0;  // recorded, not sent
    Logger logger;
    logger.init(data, &host, requests.get());
    const Strings entries{"2023-11-01_10-05-00e.json", "2023-11-01_10-05-00error.json", "2023-11-14_22-13-20.json"};
    Strings all = entries;
    all.insert(all.end(), {"crash.json", "sstate.json"});
    ASSERT_EQ(cacheNames(), all);

    const std::string errorEntry = readFileOrEmpty(cache + "/" + entries[1]);
    const size_t at = errorEntry.find("\"misc_data\":\"{\\\"dump\\\":\\\"");
    ASSERT_NE(at, std::string::npos) << errorEntry;
    const std::string dump = errorEntry.substr(at + 25, errorEntry.size() - at - 25 - 5);
    EXPECT_EQ(errorEntry, goldenEntry("error-entry.json", logger, dump));
    EXPECT_EQ(readFileOrEmpty(cache + "/" + entries[0]), goldenEntry("crash-exit-entry.json", logger));
    EXPECT_EQ(readFileOrEmpty(cache + "/" + entries[2]), goldenEntry("launch-entry.json", logger));
    EXPECT_EQ(runProcess({"sh", "-c", "base64 -d | zcat"}, 30000, dump).out, dumpBytes);
    EXPECT_TRUE(recorded().empty());

    host.consent = 1;
    logger.startUpload();
    logger.joinUpload();
    EXPECT_EQ(requestsText(recorded()), goldenEntry("upload-requests.txt", logger, dump) + "\n");
    EXPECT_EQ(cacheNames(), (Strings{"crash.json", "sstate.json"}));
}

// How the service's replies decide over the cached entry: a definitive refusal deletes it and
// the upload goes on; error pages, rate limits, non-JSON bodies and a dropped connection keep
// it and end this run's upload.
TEST_F(UsageUpload, RepliesDecideOverTheEntry) {
    struct Row {
        const char* what;
        const char* step;
        bool deleted;
        const char* logged;
    };
    const Row rows[] = {
        {"success false", R"({"reply":{"success":false,"msg":"entry refused"}})", true, "entry refused"},
        {"data.success false", R"({"reply":{"success":true,"data":{"success":false,"msg":"quota"}}})", true, "quota"},
        {"HTTP 500 with HTML", R"({"fault":"html500"})", false, "Usage upload stopped: HTTP status 500"},
        {"429", R"({"http":429,"raw":"{\"error\":\"slow down\"}"})", false, "Usage upload stopped: HTTP status 429"},
        {"HTML with 200", R"({"raw":"<html><body>Sign in to the network</body></html>"})", false,
         "Usage upload stopped: HTTP status 200"},
        {"non-JSON body", R"({"raw":"OK"})", false, "Usage upload stopped: HTTP status 200"},
        {"dropped connection", R"({"fault":"reset"})", false, ""},
    };
    const std::string older = "2023-01-01_00-00-00.json";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(double_->control(std::string(R"({"reset":true,"script":{"log_software_data":[)") + r.step +
                                     ",{}]}}"));
        removeTree(cache);
        plant(older, R"({"key":"print","data_text":"{\"n\":1}"})");
        LogCapture log;
        run(1);
        const auto sent = recorded();
        if (r.deleted) {
            EXPECT_EQ(sent.size(), 2u);  // the older entry, then the launch entry
            EXPECT_EQ(cacheNames(), Strings{"sstate.json"});
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(param(sent[0], "key"), "print");
            EXPECT_EQ(cacheNames(), (Strings{older, "2023-11-14_22-13-20.json", "sstate.json"}));
            EXPECT_EQ(log.errors().size(), 1u);
        }
        EXPECT_TRUE(log.contains(r.logged));
    }
}

// The newest twenty entries go out oldest first; the older ones are deleted unsent.
TEST_F(UsageUpload, NewestTwentyOldestFirst) {
    for (int i = 0; i < 25; ++i) {
        char name[64];
        snprintf(name, sizeof name, "2023-01-01_00-00-%02d%s", i, i == 23 ? "Error.Json" : ".json");
        plant(name, "{\"n\":\"" + std::to_string(i) + "\",\"hidden\":\"_x\",\"count\":3,\"obj\":{\"a\":\"b\"}}");
    }
    LogCapture quiet;
    run(1);
    const auto sent = recorded();
    ASSERT_EQ(sent.size(), 20u);
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(sent[i].method, i == 17 ? "log_software_error" : "log_software_data");
        EXPECT_EQ(sent[i].params, (std::vector<std::pair<std::string, std::string>>{{"n", std::to_string(i + 6)}}));
    }
    EXPECT_EQ(param(sent[19], "key"), "session.launch");  // this run's own launch entry is the newest
    EXPECT_EQ(cacheNames(), Strings{"sstate.json"});
}

// Shutting down during a reply that takes 20 s: the transfer is aborted and the entry stays for
// the next run (had the reply been waited for, the accepted entry would be gone).
TEST_F(UsageUpload, StopDuringSlowReplyKeepsTheEntry) {
    ASSERT_TRUE(double_->control(R"({"script":{"log_software_data":[{"delay":20}]}})"));
    LogCapture quiet;
    host.consent = 1;
    Logger logger;
    logger.init(data, &host, requests.get());
    bool arrived = false;
    for (int i = 0; i < 5000 && !arrived; ++i) arrived = !recorded().empty();
    ASSERT_TRUE(arrived);
    logger.stopUpload();
    EXPECT_EQ(cacheNames(), (Strings{"2023-11-14_22-13-20.json", "sstate.json"}));
}

// A certificate of an unknown CA, a plain http address and redirects to http end the upload
// before any request body reaches them; the entry stays.
TEST_F(UsageUpload, UntrustedAndPlainAddressesGetNoBody) {
    PlainListener plain;
    ASSERT_GT(plain.port(), 0);
    struct Row {
        const char* what;
        std::string caBundle, apiUrl, script;
        size_t atServer;  // requests the double records
        const char* logged;
    };
    const Row rows[] = {
        {"unknown CA", double_->otherCaFile(), "", "", 0, ""},
        {"http address", "", plain.url(), "", 0, "only https addresses are allowed"},
        {"redirect 302 to http", "", "",
         R"({"fault":"redirect","code":302,"to":")" + plain.url() + "\"}", 1, "redirect to a non-https address refused"},
        {"redirect 307 to http", "", "",
         R"({"fault":"redirect","code":307,"to":")" + plain.url() + "\"}", 1,
         "redirect of a request body to another host refused"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(double_->control(r.script.empty() ? std::string(R"({"reset":true})")
                                                      : R"({"reset":true,"script":{"log_software_data":[)" +
                                                            r.script + "]}}"));
        CloudConfig c = double_->config();
        if (!r.caBundle.empty()) c.caBundle = r.caBundle;
        if (!r.apiUrl.empty()) c.apiUrl = r.apiUrl;
        setCloudConfig(c);
        removeTree(cache);
        LogCapture log;
        run(1);
        EXPECT_EQ(recorded().size(), r.atServer);
        EXPECT_FALSE(plain.wasContacted());
        EXPECT_EQ(cacheNames(), (Strings{"2023-11-14_22-13-20.json", "sstate.json"}));
        EXPECT_EQ(log.errors().size(), 1u);
        EXPECT_TRUE(log.contains(r.logged));
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// End to end: kvq-crashtest crashes with a write fault in the XDG tree; the next run with consent
// sends exactly one error report for it, whose dump unpacks to the bytes the handler wrote.
TEST_F(UsageUpload, CrashOfOneRunReachesTheServerOnce) {
    const ProcessResult crash = runProcess({kCrashtest, "segv-write"});
    ASSERT_EQ(crash.exitStatus, 128 + SIGSEGV) << crash.err;
    const std::string crashed = crash.out.substr(0, 40);
    const std::string dumpBytes = readFileOrEmpty(cache + "/" + crashed + ".dmp");
    ASSERT_EQ(dumpBytes.compare(0, 8, std::string("KVQDUMP\0", 8)), 0);

    LogCapture quiet;
    std::string session;
    run(1, &session);
    std::vector<RecordedRequest> errors;
    for (const auto& r : recorded())
        if (r.method == "log_software_error") errors.push_back(r);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(param(errors[0], "exception_name"), "ACCESS_VIOLATION");
    EXPECT_EQ(param(errors[0], "exception_msg"), "Write AV");
    EXPECT_EQ(param(errors[0], "session_id"), crashed);
    EXPECT_NE(session, crashed);
    EXPECT_EQ(runProcess({"sh", "-c", "base64 -d | zcat"}, 30000, dumpText(param(errors[0], "misc_data"))).out,
              dumpBytes);
    EXPECT_EQ(cacheNames(), (Strings{"crash.json", "sstate.json"}));
}
#endif

}  // namespace
