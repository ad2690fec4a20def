/*
 * Checks that the usage logger's records reach the service as signed requests, that a crash is
 * reported by the next run, and that records the service did not take stay on disk. A test starts
 * a Logger on a data directory, waits for its upload with joinUpload, and then reads the double's
 * record or the files left behind. The host and request service are declared before the logger, so
 * they outlive it. Reading before joinUpload would race with the upload.
 */
#include "kvq_build_paths.h"
#include <signal.h>
#include <sys/stat.h>

#include "app/core/file_system.h"
#include "cloud/usage_upload.h"
#include "platform/child_process.h"
#include "cloud_sync_support.h"
#include "log_capture.h"

namespace {
// Gives fixed answers, so the records do not vary with the language or screen of the machine
// running the tests.
struct ConsentingHost : UsageLoggerHost {
    int pip() const override { return 1; }
    std::string languageCode() const override { return "en"; }
    std::string monitorResolution() const override { return "1920x1080"; }
};
}  // namespace

TEST_F(CloudSyncTest, UsageRecordsUploadAsSignedRequests) {
    TempDir data;
    ConsentingHost host;
    CloudUsageRequestService requests(service.get());
    {
        LogCapture quiet;
        Logger logger;
        ASSERT_TRUE(logger.init(data.path(), &host, &requests));
        // The test logs nothing itself: the "session.launch" record expected below comes from
        // starting the logger.
        logger.joinUpload();
    }
    // An error record goes out through the same signed request path.
    LogErrorEntry error;
    error.exceptionName = "ACCESS_VIOLATION";
    error.exceptionMsg = "Read AV";
    platform::HttpResponse r = requests.postRequest(requests.buildRequest("log_software_error", error.members()), nullptr);
    EXPECT_FALSE(r.hasError()) << r.errorMessage;
    std::string rec = double_->requests();
    // The word must not appear anywhere in the record, which covers both the logger's upload and
    // the error posted by hand.
    EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"method\": \"log_software_data\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("[\"key\", \"session.launch\"]"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"method\": \"log_software_error\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("ACCESS_VIOLATION"), std::string::npos) << rec;
}

TEST_F(CloudSyncTest, CrashOfOneRunIsReportedToTheServiceByTheNext) {
    TempXdg xdg;
    // The crashing child and the logger below must use the same directory, or the second run would
    // find no crash to report.
    const std::string data = xdg.stateHome() + "/com.dravenholt.kvq";
    ::mkdir(data.c_str(), 0700);
    platform::SpawnOptions o;
    o.pipeStdout = o.pipeStderr = true;
    auto child = platform::ChildProcess::start(
        {std::string(KVQ_BINARY_DIR) + "/tools/kvq-crashtest", "segv-write", "--logger", "0"}, o);
    ASSERT_NE(child, nullptr);
    std::string out, err;
    // Reads both pipes to their end before the exit code is asked for, so the child cannot block
    // on a full pipe.
    ASSERT_TRUE(child->communicate("", out, err, 30000));
    // Death by a signal shows as 128 plus its number, which is 139 for SIGSEGV on Linux.
    ASSERT_EQ(child->wait(0), std::optional<int>(128 + SIGSEGV)) << err;

    ConsentingHost host;
    CloudUsageRequestService requests(service.get());
    {
        LogCapture quiet;
        Logger logger;
        ASSERT_TRUE(logger.init(data, &host, &requests));
        logger.joinUpload();
    }
    const std::string rec = double_->requests();
    size_t errors = 0;
    for (size_t p = rec.find("\"method\": \"log_software_error\""); p != std::string::npos;
         p = rec.find("\"method\": \"log_software_error\"", p + 1))
        ++errors;
    // Exactly one: the crash must be neither lost nor sent twice.
    EXPECT_EQ(errors, 1u) << rec;
    EXPECT_NE(rec.find("[\"exception_name\", \"ACCESS_VIOLATION\"]"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;
}

TEST_F(CloudSyncTest, UploadKeepsEntriesTheServiceDidNotTake) {
    TempXdg xdg;
    const std::string data = xdg.stateHome() + "/com.dravenholt.kvq";
    ::mkdir(data.c_str(), 0700);
    ConsentingHost host;
    CloudUsageRequestService requests(service.get());
    // An error page, a broken connection and a reply that is not JSON all count as not taken. The
    // directory is the same in every pass.
    for (const char* fault : {"{\"fault\":\"html500\"}", "{\"fault\":\"reset\"}", "{\"raw\":\"not json\"}"}) {
        ASSERT_TRUE(double_->control(std::string("{\"reset\":true,\"script\":{\"log_software_data\":[") + fault + "]}}"));
        LogCapture quiet;
        Logger logger;
        ASSERT_TRUE(logger.init(data, &host, &requests));
        logger.joinUpload();
        std::vector<std::string> names;
        listDirectory(data + "/pipc", ".json", names, true);
        bool launchKept = false;
        // The "sstate" file stays even after a successful upload, so only another name proves that
        // a record was kept.
        for (const auto& n : names)
            if (n != "sstate") launchKept = true;
        EXPECT_TRUE(launchKept) << fault;
    }
    // The service takes it: the cached entries go.
    ASSERT_TRUE(double_->control("{\"reset\":true}"));
    {
        LogCapture quiet;
        Logger logger;
        ASSERT_TRUE(logger.init(data, &host, &requests));
        logger.joinUpload();
    }
    std::vector<std::string> names;
    listDirectory(data + "/pipc", ".json", names, true);
    EXPECT_EQ(names, std::vector<std::string>{"sstate"});
    // "sstate" is the logger's own file and must not be sent as if it were a record.
    EXPECT_EQ(double_->requests().find("\"method\": \"sstate\""), std::string::npos);
}
