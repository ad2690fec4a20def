/*
 * Builds the JSON text of a signed API call and sorts the reply into a CloudResult. A request
 * collects named parameters; buildCloudRequestJson writes them after the client id and the secret,
 * adds a token, hashes the text and puts the hash where the secret stood. checkCloudReply goes
 * from transport errors through the JSON shape to the service's own status and stops at the first
 * that fails. The token source is shared by the whole process and guarded by a mutex.
 */
#include "cloud/cloud_request.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <mutex>

#include "cloud/cloud_config.h"
#include "cloud/encodings.h"
#include "cloud/secrets.h"
#include "platform/json_parse.h"
#include "platform/log.h"

namespace {
std::mutex g_tokenMutex;
std::function<std::string()> g_tokenSource;

std::string nextToken() {
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    // The source runs with the mutex held, so it must not call setRequestTokenSource, which would
    // wait for the same lock.
    return g_tokenSource ? g_tokenSource() : randomHexString(16);
}
}  // namespace

CloudRequest::~CloudRequest() = default;

void CloudRequest::addParam(const char* name, const std::string& text) {
    // The raw pointer in parameters stays good while owned_ grows, since only the unique_ptrs
    // move, not the objects they point to. The name is kept as a bare pointer and must live until
    // the text is written.
    owned_.push_back(std::make_unique<SerializableStringParam>(text));
    parameters.emplace_back(name, owned_.back().get());
}

void CloudRequest::addParam(const char* name, SerializableParam* parameter) { parameters.emplace_back(name, parameter); }

void setRequestTokenSource(std::function<std::string()> source) {
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    g_tokenSource = std::move(source);
}

std::string buildCloudRequestJson(const CloudRequest& request) {
    const std::string token = nextToken();
    const CloudConfig config = cloudConfig();
    const std::vector<unsigned char> secret = buildRuntimeSecret(0, config.secretTexts);
    if (secret.size() != 20) return std::string();
    const std::string secretText(secret.begin(), secret.end());

    rapidjson::StringBuffer buf;
    buf.Reserve(4096);
    CloudJsonWriter w(buf);
    w.StartObject();
    w.Key("authentication");
    w.StartObject();
    w.Key("id");
    w.String(config.clientId.data(), static_cast<rapidjson::SizeType>(config.clientId.size()));
    w.Key("password");
    w.String(secretText.data(), static_cast<rapidjson::SizeType>(secretText.size()));
    w.EndObject();
    w.Key("method");
    w.StartObject();
    w.Key("method_name");
    w.String(request.methodName);
    w.Key("parameters");
    w.StartObject();
    for (const auto& p : request.parameters) {
        w.Key(p.first);
        p.second->write(w);
    }
    w.Key("token");
    w.String(token.data(), static_cast<rapidjson::SizeType>(token.size()));
    w.EndObject();
    w.EndObject();
    w.EndObject();

    std::string text(buf.GetString(), buf.GetSize());
    const std::string digest = sha1Hex(text);
    // The search finds the first match, and the password is written ahead of the parameters, so a
    // parameter that holds the same text is left alone. No match means the writer had to escape
    // the secret; the empty text returned then is not sent by postRequest over the network.
    size_t at = text.find(secretText);
    if (at == std::string::npos) return std::string();
    text.replace(at, secretText.size(), digest);
    return text;
}

CloudReply::CloudReply() : document(std::make_unique<rapidjson::Document>()) {}
CloudReply::~CloudReply() = default;

bool parseCloudJson(const std::string& body, rapidjson::Document& doc) {
    return static_cast<bool>(platform::parseJson(doc, body));
}

namespace {

// The leading digits of a reply's "status_code" text.
int32_t statusNumber(const char* text) {
    int32_t n = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        // Stops before n * 10 can overflow: the largest n let through, 100000000, grows to at most
        // 1000000009, which fits 32 bits. "200 OK" gives 200, and a text without leading digits
        // gives 0.
        if (n > 100000000) break;
        n = n * 10 + (*c - '0');
    }
    return n;
}

}  // namespace

int32_t checkCloudReply(const platform::HttpResponse& response, bool signInMode, bool successMode, CloudReply& reply,
                        bool alreadyParsed, bool parseOk) {
    reply.statusCode = 0;
    reply.message.clear();
    reply.data = nullptr;
    if (response.hasError()) {
        // Out of reach (offline, no address configured) is an ordinary state of a desktop program.
        if (!response.errorMessage.empty())
            logMessage(response.unreachable ? LogLevel::Info : LogLevel::Error, response.errorMessage);
        return response.unreachable ? CloudUnreachable : CloudTransportFailure;
    }
    rapidjson::Document& doc = *reply.document;
    const bool parsed = alreadyParsed ? parseOk : parseCloudJson(response.body, doc);
    if (!parsed || !doc.IsObject()) return CloudUnexpectedReply;
    if (signInMode) {
        auto s = doc.FindMember("success");
        if (s == doc.MemberEnd()) return CloudUnexpectedReply;
        if (!(s->value.IsBool() && s->value.GetBool())) {
            auto code = doc.FindMember("status_code");
            if (code == doc.MemberEnd() || !code->value.IsString()) return CloudServiceFailure;
            reply.statusCode = statusNumber(code->value.GetString());
            // Only the exact text "401" means a refused sign-in; "401 x" still sets statusCode to
            // 401 but returns CloudServiceFailure.
            return std::string(code->value.GetString()) == "401" ? CloudSignInRefused : CloudServiceFailure;
        }
    }
    auto d = doc.FindMember("data");
    if (d == doc.MemberEnd() || !d->value.IsObject()) return CloudUnexpectedReply;
    // Points into reply.document, so it is valid only until that document is parsed again or
    // destroyed.
    reply.data = &d->value;
    const rapidjson::Value& data = d->value;
    auto isTrue = [&data](const char* key) {
        auto m = data.FindMember(key);
        return m != data.MemberEnd() && m->value.IsBool() && m->value.GetBool();
    };
    if (signInMode) return isTrue("login_success") ? CloudOk : CloudServiceFailure;
    if (successMode && isTrue("success")) return CloudOk;
    auto code = data.FindMember("status_code");
    if (code == data.MemberEnd() || !code->value.IsString()) return CloudUnexpectedReply;
    const int32_t n = statusNumber(code->value.GetString());
    reply.statusCode = n;
    // In success mode even a status of 200 is a failure here, because data.success was not true;
    // the number is kept for the caller.
    if (successMode) return CloudServiceFailure;
    if (n == 200) return CloudOk;
    auto msg = data.FindMember("msg");
    if (msg != data.MemberEnd() && msg->value.IsString()) reply.message = msg->value.GetString();
    return CloudServiceFailure;
}

int32_t localWriteFailureCode(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return CloudLocalWriteFailure;
        case EROFS:
        case EACCES:
        case EPERM: return CloudLocalReadOnly;
        default: return CloudLocalIoError;
    }
}

bool isLocalWriteFailure(int32_t code) {
    // Must list the same codes that localWriteFailureCode returns; a code added there belongs here
    // too.
    return code == CloudLocalWriteFailure || code == CloudLocalReadOnly || code == CloudLocalIoError;
}
