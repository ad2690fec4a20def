/*
 * Checks the text side of the cloud protocol without a server: how the signing secret is built,
 * how a request becomes signed JSON, how a reply is sorted into result codes, and how the
 * encodings behave. The shell and coreutils give a second opinion on hashes and Base64. The
 * configuration and the token source are global, so tests that need a secret install both through
 * FixedConfig, whose destructor puts the defaults back.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "cloud/cloud_config.h"
#include "cloud/cloud_request.h"
#include "cloud/encodings.h"
#include "cloud/secrets.h"
#include "cloud/index/cloud_index.h"
#include "cloud_double_fixture.h"
#include "log_capture.h"
#include "run_process.h"

namespace {
// Makes signing repeatable for one test. The token source has its own counter, which starts at 0
// in a new FixedConfig: 31 zeros and one digit make 32 characters, and the digit returns to 0
// after 9.
struct FixedConfig {
    FixedConfig() {
        CloudConfig c;
        c.apiUrl = "https://127.0.0.1:1/api";
        c.clientId = "KVQTEST";
        c.secretTexts = testSecretTexts();
        setCloudConfig(c);
        int n = 0;
        setRequestTokenSource([n]() mutable { return std::string(31, '0') + std::to_string(n++ % 10); });
    }
    ~FixedConfig() {
        setRequestTokenSource(nullptr);
        setCloudConfig(CloudConfig());
    }
};

// A reply that arrived without a transport error, so the outcome depends on the body alone.
platform::HttpResponse body(const std::string& text) {
    platform::HttpResponse r;
    r.status = 200;
    r.body = text;
    return r;
}
}  // namespace

TEST(CloudSecrets, MatchesShellComputationAndRoundTrips) {
    // The same secret computed with sha1sum in the shell.
    std::string script = "for t in";
    for (const auto& t : testSecretTexts()) script += " " + t;
    // The first four hex digits of a text's SHA-1 are kept, two secret bytes per text, joined in
    // table order. The texts stand unquoted in the loop, so they must hold no blanks or shell
    // characters.
    script += "; do printf %s \"$t\" | sha1sum | cut -c1-4; done | tr -d '\\n'";
    ProcessResult r = runProcess({"sh", "-c", script});
    ASSERT_EQ(r.exitStatus, 0);
    std::vector<unsigned char> expected = hexToBytes(r.out);
    EXPECT_EQ(buildRuntimeSecret(0, testSecretTexts()), expected);
    // Too few texts give an empty secret, not a shorter one.
    EXPECT_EQ(buildRuntimeSecret(0, {"too", "few"}).size(), 0u);

    FixedConfig cfg;
    const std::string text(45, 'p');
    std::string mixed = text;
    // A NUL and a byte above 127 show that the round trip works on counted bytes and not on C
    // strings.
    mixed[3] = '\0';
    mixed[40] = '\xff';
    EXPECT_EQ(unscrambleText(scrambleText(mixed)), mixed);
    EXPECT_NE(scrambleText(text), base64EncodeString(text.data(), text.size()));
    EXPECT_EQ(unscrambleText("not*base64"), "");
}

// The secret goes raw into the JSON text that is hashed (see GoldenSignedText), so a byte that
// JSON would escape makes a table unusable. Parsing such a configuration must fail and leave the
// caller's CloudConfig as it was.
TEST(CloudSecrets, TablesNeedingEscapesAreRefused) {
    // Find a table whose signing secret holds a quote, backslash or control byte.
    std::vector<std::string> table = testSecretTexts();
    bool found = false;
    // Varies the first text alone, as x0, x1 and so on, until the secret needs an escape.
    for (int i = 0; i < 5000 && !found; ++i) {
        table[0] = std::to_string(i).insert(0, 1, 'x');
        found = signingSecretNeedsEscapes(table);
    }
    ASSERT_TRUE(found);
    std::string json = "{\"apiUrl\":\"https://a\",\"clientId\":\"ABCDEFG\",\"secretTexts\":[";
    for (size_t k = 0; k < table.size(); ++k) json += (k ? ",\"" : "\"") + table[k] + "\"";
    json += "]}";
    CloudConfig c;
    c.apiUrl = "keep";
    EXPECT_FALSE(parseCloudConfig(json, c));
    EXPECT_EQ(c.apiUrl, "keep");
    // Keys missing from the text are no error, and os still has its default W.
    EXPECT_TRUE(parseCloudConfig("{\"apiUrl\":\"https://a\",\"stallTimeoutSec\":5}", c));
    EXPECT_EQ(c.apiUrl, "https://a");
    EXPECT_EQ(c.stallTimeoutSec, 5);
    EXPECT_EQ(c.os, "W");
    EXPECT_FALSE(parseCloudConfig("[1]", c));
}

// Signing takes two steps: the JSON is laid out with the raw secret as password and hashed, then
// the 40 hex digits take the secret's place. The at sign marks that place and must be the first
// one in the text. Parameters keep the order in which they were added, a repeated name is kept
// twice, and the token comes last.
TEST(CloudRequestText, GoldenSignedText) {
    FixedConfig cfg;
    CloudRequest req("test_method");
    req.addParam("email", std::string("a\"b\\c\n\x01 \xc3\xa9"));
    req.addParam("email", std::string("again"));
    CloudDiff diff;
    req.addParam("diff", &diff);
    const std::string text = buildCloudRequestJson(req);
    const std::string unsignedText =
        "{\"authentication\":{\"id\":\"KVQTEST\",\"password\":\"@\"},\"method\":{\"method_name\":\"test_method\","
        "\"parameters\":{\"email\":\"a\\\"b\\\\c\\n\\u0001 \xc3\xa9\",\"email\":\"again\",\"diff\":{\"additions\":[],"
        "\"deletions\":[],\"moves\":[]},\"token\":\"00000000000000000000000000000000\"}}}";
    std::vector<unsigned char> secret = buildRuntimeSecret(0, testSecretTexts());
    std::string withSecret = unsignedText;
    withSecret.replace(withSecret.find('@'), 1, std::string(secret.begin(), secret.end()));
    std::string expected = unsignedText;
    expected.replace(expected.find('@'), 1, sha1Hex(withSecret));
    EXPECT_EQ(text, expected);

    CloudRequest bare("get_api_settings");
    const std::string a = buildCloudRequestJson(bare);
    const std::string b = buildCloudRequestJson(bare);
    EXPECT_NE(a.find("\"parameters\":{\"token\":\""), std::string::npos);
    EXPECT_NE(a, b);
    // 52 characters cover the name, its punctuation and the digest: 8 + 3 + 40 + 1. The token is
    // part of the hashed text, so a new token changes the digest as well.
    EXPECT_NE(a.substr(a.find("password"), 52), b.substr(b.find("password"), 52));
}

// Without secret texts nothing can be signed, and the caller gets an empty text in place of an
// unsigned request.
TEST(CloudRequestText, NoSecretGivesNoText) {
    setCloudConfig(CloudConfig());
    CloudRequest req("x");
    EXPECT_EQ(buildCloudRequestJson(req), "");
}

// Sign-in replies carry success and status_code at the top level, the others inside data. Where a
// success flag is expected it decides, so 550 beside success true is still CloudOk; where it is
// not, 200 passes and 404 fails. In a sign-in reply the code has to be text: the number 401 leaves
// status 0 and counts as a service failure, not as a refused sign-in.
TEST(CloudReplyCheck, Table) {
    struct Row {
        const char* body;
        bool signIn;
        bool success;
        int32_t result;
        int32_t status;
    } rows[] = {
        {"[]", false, true, CloudUnexpectedReply, 0},
        {"not json", false, true, CloudUnexpectedReply, 0},
        {"{\"data\":5}", false, true, CloudUnexpectedReply, 0},
        {"{\"success\":false,\"status_code\":\"401\"}", true, true, CloudSignInRefused, 401},
        {"{\"success\":false,\"status_code\":\"500\"}", true, true, CloudServiceFailure, 500},
        {"{\"success\":false,\"status_code\":401}", true, true, CloudServiceFailure, 0},
        {"{\"data\":{}}", true, true, CloudUnexpectedReply, 0},
        {"{\"success\":true,\"data\":{\"login_success\":true}}", true, true, CloudOk, 0},
        {"{\"success\":true,\"data\":{\"login_success\":false}}", true, true, CloudServiceFailure, 0},
        {"{\"data\":{\"success\":true,\"status_code\":\"550\"}}", false, true, CloudOk, 0},
        {"{\"data\":{\"success\":false,\"status_code\":\"550\"}}", false, true, CloudServiceFailure, 550},
        {"{\"data\":{\"success\":false}}", false, true, CloudUnexpectedReply, 0},
        {"{\"data\":{\"status_code\":\"200\"}}", false, false, CloudOk, 200},
        {"{\"data\":{\"status_code\":\"404\",\"msg\":\"gone\"}}", false, false, CloudServiceFailure, 404},
    };
    for (const auto& r : rows) {
        CloudReply reply;
        EXPECT_EQ(checkCloudReply(body(r.body), r.signIn, r.success, reply), r.result) << r.body;
        EXPECT_EQ(reply.statusCode, r.status) << r.body;
    }
    CloudReply reply;
    checkCloudReply(body("{\"data\":{\"status_code\":\"404\",\"msg\":\"gone\"}}"), false, false, reply);
    EXPECT_EQ(reply.message, "gone");

    // Both failures carry an error code. The unreachable flag is what separates being offline,
    // which is logged as information, from a transport failure, which is logged as an error.
    platform::HttpResponse unreachable;
    unreachable.errorCode = 6;
    unreachable.unreachable = true;
    unreachable.errorMessage = "Could not resolve host";
    platform::HttpResponse timeout;
    timeout.errorCode = 28;
    timeout.errorMessage = "Timeout";
    LogCapture log;
    EXPECT_EQ(checkCloudReply(unreachable, false, true, reply), CloudUnreachable);
    // A service out of reach (offline, none configured) is an ordinary state, not an error.
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
    EXPECT_TRUE(log.contains("Could not resolve host"));
    EXPECT_EQ(checkCloudReply(timeout, false, true, reply), CloudTransportFailure);
    EXPECT_EQ(log.errors().size(), 1u);
}

// A parser that calls itself for nested arrays would need 200000 levels of stack here.
TEST(CloudReplyCheck, DeepNestingDoesNotOverflow) {
    std::string deep(200000, '[');
    CloudReply reply;
    EXPECT_EQ(checkCloudReply(body(deep), false, true, reply), CloudUnexpectedReply);
}

TEST(CloudEncodings, AgreeWithCoreutils) {
    // Lengths 0 to 3 cover the padding cases, and 57 bytes make 76 Base64 characters, the width at
    // which base64 wraps its output unless told -w0.
    for (size_t n : {0u, 1u, 2u, 3u, 57u, 1000u}) {
        std::string bytes;
        // 131 is odd, so 256 steps give 256 different byte values (7, 138, 13 and so on), NUL and
        // high bytes included.
        for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
        ProcessResult b64 = runProcess({"base64", "-w0"}, 10000, bytes);
        ASSERT_EQ(b64.exitStatus, 0);
        EXPECT_EQ(base64EncodeString(bytes.data(), bytes.size()), b64.out) << n;
        std::string decoded;
        ASSERT_TRUE(base64DecodeString(b64.out, decoded)) << n;
        EXPECT_EQ(decoded, bytes);
        ProcessResult sha = runProcess({"sha1sum"}, 10000, bytes);
        ASSERT_EQ(sha.exitStatus, 0);
        EXPECT_EQ(sha1HexOfBytes(bytes.data(), bytes.size()), sha.out.substr(0, 40)) << n;
    }
}
