// The HTTPS request wrapper alone, against the local web-service double.
#include "platform/https_client.h"

#include <gtest/gtest.h>
#include <curl/curl.h>

#include <atomic>

#include "cloud/cloud_request.h"
#include "cloud_double_suite.h"
#include "local_server_support.h"
#include "log_capture.h"

namespace {

class HttpsWrapper : public CloudDoubleSuite {
protected:
    platform::HttpOptions options() const {
        platform::HttpOptions o;
        o.caBundle = double_->caFile();
        o.connectTimeoutMs = 5000;
        o.stallTimeoutSec = 10;
        return o;
    }
    std::string url(const std::string& p) const { return double_->baseUrl() + p; }
};

TEST_F(HttpsWrapper, JsonPostFormPostAndGetRoundTrips) {
    LogCapture log;
    // JSON POST: a signed API request arrives whole (the double checks its signature over the
    // exact bytes) and its reply comes back.
    const std::string secretText = "p\xc3\xa4ss \"quoted\" \\ tab\t";
    CloudRequest req("wrapper_check");
    req.addParam("text", secretText);
    platform::HttpResponse json = platform::httpPostJson(url("/api"), buildCloudRequestJson(req), options());
    ASSERT_FALSE(json.hasError()) << json.errorMessage;
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.body, R"({"success": true, "data": {"success": true, "status_code": "200"}})");
    auto sent = parseRecordedRequests(double_->requests());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "wrapper_check");
    EXPECT_EQ(sent[0].params, (std::vector<std::pair<std::string, std::string>>{{"text", secretText}}));

    // Form POST: the fields arrive decoded; the scripted reply comes back byte for byte.
    ASSERT_TRUE(double_->control(R"({"reset":true,"script":{"/webservice/download":[{"raw":"form reply \u00e9"}]}})"));
    platform::HttpResponse form = platform::httpPostForm(
        url("/webservice/download"), "designId=42&override=o&fileRequested=f&email=a%40b.c&password=p%26w&token=t",
        options());
    ASSERT_FALSE(form.hasError()) << form.errorMessage;
    EXPECT_EQ(form.status, 200);
    EXPECT_EQ(form.body, "form reply \xc3\xa9");
    EXPECT_NE(double_->requests().find(R"("designId": "42", "override": "o", "fileRequested": "f", )"
                                       R"("email": "a@b.c", "password": "p&w", "token": "t")"),
              std::string::npos)
        << double_->requests();

    // GET: a body, and an HTTP error status that is no transport error.
    ASSERT_TRUE(double_->control(R"({"reset":true,"script":{"/files/a.txt":[{"raw":"line 1\nline 2\n"}]}})"));
    platform::HttpResponse got = platform::httpGet(url("/files/a.txt"), options());
    ASSERT_FALSE(got.hasError()) << got.errorMessage;
    EXPECT_EQ(got.body, "line 1\nline 2\n");
    platform::HttpResponse missing = platform::httpGet(url("/files/none"), options());
    EXPECT_FALSE(missing.hasError());
    EXPECT_EQ(missing.status, 404);

    // A redirect to https on the same host is followed; a POST continues as GET without its body.
    ASSERT_TRUE(double_->control(R"({"reset":true,"script":{"wrapper_move":[{"fault":"redirect","code":302,"to":")" +
                                 url("/files/a.txt") + R"("}],"/files/a.txt":[{"raw":"moved"}]}})"));
    platform::HttpResponse moved =
        platform::httpPostJson(url("/api"), buildCloudRequestJson(CloudRequest("wrapper_move")), options());
    ASSERT_FALSE(moved.hasError()) << moved.errorMessage;
    EXPECT_EQ(moved.body, "moved");
    EXPECT_NE(double_->requests().find(R"({"get": "/files/a.txt"})"), std::string::npos) << double_->requests();

    // Request and reply bodies never reach the log.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("quoted"), std::string::npos) << line;
        EXPECT_EQ(line.find("form reply"), std::string::npos) << line;
    }
}

// A reply that would take 20 s: the abort flag, the progress callback and the total time-out
// each end the transfer without waiting for it; a stalled body ends by the stall time-out.
TEST_F(HttpsWrapper, AbortAndTimeOuts) {
    ASSERT_TRUE(double_->control(R"({"script":{"/slow":[{"delay":20,"raw":"late"}],)"
                                 R"("/stalled":[{"fault":"stall","seconds":20}]}})"));
    std::atomic<bool> abort{true};
    platform::HttpOptions flagged = options();
    flagged.abortFlag = &abort;
    platform::HttpResponse r = platform::httpGet(url("/slow"), flagged);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.errorCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(r.body.empty());

    int calls = 0;
    platform::HttpOptions withProgress = options();
    withProgress.progress = [&calls](int64_t, int64_t, int64_t, int64_t) { return ++calls >= 2; };
    r = platform::httpGet(url("/slow"), withProgress);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.errorCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(calls, 2);

    platform::HttpOptions total = options();
    total.totalTimeoutMs = 300;
    r = platform::httpGet(url("/slow"), total);
    EXPECT_EQ(r.errorCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(r.aborted);

    platform::HttpOptions stall = options();
    stall.stallTimeoutSec = 1;
    r = platform::httpGet(url("/stalled"), stall);
    EXPECT_EQ(r.errorCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(r.body.empty());
}

// Verification is never switched off, plain http is never spoken, and a request body never
// follows a redirect to another host.
TEST_F(HttpsWrapper, TrustRules) {
    PlainListener plain;
    ASSERT_GT(plain.port(), 0);
    const std::string otherHost = "https://localhost:" + std::to_string(double_->port()) + "/api";
    struct Row {
        const char* what;
        std::string caBundle, target, redirect;
        int code;  // expected transport error
    };
    const Row rows[] = {
        {"unknown CA", double_->otherCaFile(), url("/api"), "", CURLE_PEER_FAILED_VERIFICATION},
        {"named bundle missing: system store", double_->caFile() + ".missing", url("/api"), "",
         CURLE_PEER_FAILED_VERIFICATION},
        {"http address", double_->caFile(), plain.url(), "", CURLE_UNSUPPORTED_PROTOCOL},
        {"302 to http", double_->caFile(), url("/api"),
         R"({"fault":"redirect","code":302,"to":")" + plain.url() + "\"}", CURLE_UNSUPPORTED_PROTOCOL},
        // A body is refused to any other host or port before the scheme is looked at.
        {"307 to http", double_->caFile(), url("/api"),
         R"({"fault":"redirect","code":307,"to":")" + plain.url() + "\"}", CURLE_TOO_MANY_REDIRECTS},
        {"307 to http on the same host and port", double_->caFile(), url("/api"),
         R"({"fault":"redirect","code":307,"to":"http://127.0.0.1:)" + std::to_string(double_->port()) + "/api\"}",
         CURLE_UNSUPPORTED_PROTOCOL},
        {"307 with the body to another host", double_->caFile(), url("/api"),
         R"({"fault":"redirect","code":307,"to":")" + otherHost + "\"}", CURLE_TOO_MANY_REDIRECTS},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(double_->control(r.redirect.empty() ? std::string(R"({"reset":true})")
                                                        : R"({"reset":true,"script":{"wrapper_check":[)" +
                                                              r.redirect + "]}}"));
        platform::HttpOptions o = options();
        o.caBundle = r.caBundle;
        CloudRequest req("wrapper_check");
        req.addParam("secret", std::string("s3cret"));
        platform::HttpResponse resp = platform::httpPostJson(r.target, buildCloudRequestJson(req), o);
        EXPECT_EQ(resp.errorCode, r.code) << resp.errorMessage;
        EXPECT_TRUE(resp.body.empty());
        EXPECT_FALSE(plain.wasContacted());
        // Only a redirecting reply's own request reached the double; nothing went on from there.
        const std::string rec = double_->requests();
        EXPECT_EQ(parseRecordedRequests(rec).size(), r.redirect.empty() ? 0u : 1u) << rec;
        EXPECT_EQ(rec.find("refused"), std::string::npos) << rec;
    }
}

TEST_F(HttpsWrapper, ClosedPortIsUnreachable) {
    int port = 0;
    {
        PlainListener gone;
        port = gone.port();
    }
    platform::HttpResponse r = platform::httpGet("https://127.0.0.1:" + std::to_string(port) + "/", options());
    EXPECT_TRUE(r.hasError());
    EXPECT_TRUE(r.unreachable) << r.errorMessage;
}

}  // namespace
