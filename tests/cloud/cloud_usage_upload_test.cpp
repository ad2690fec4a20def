#include "cloud/usage_upload.h"
#include "cloud_sync_support.h"
#include "log_capture.h"

namespace {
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
        logger.joinUpload();
    }
    // An error record goes out through the same signed request path.
    LogErrorEntry error;
    error.exceptionName = "ACCESS_VIOLATION";
    error.exceptionMsg = "Read AV";
    platform::HttpResponse r = requests.postRequest(requests.buildRequest("log_software_error", error.members()), nullptr);
    EXPECT_FALSE(r.hasError()) << r.errorMessage;
    std::string rec = double_->requests();
    EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"method\": \"log_software_data\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("[\"key\", \"session.launch\"]"), std::string::npos) << rec;
    EXPECT_NE(rec.find("\"method\": \"log_software_error\""), std::string::npos) << rec;
    EXPECT_NE(rec.find("ACCESS_VIOLATION"), std::string::npos) << rec;
}
