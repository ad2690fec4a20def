/*
 * Reads the cloud settings from a cloud.json file and keeps one process-wide copy of them. Loading
 * reads a file's bytes and parses them into a CloudConfig that goes back to the caller; nothing
 * here stores it until it is passed to setCloudConfig. Until then cloudConfig returns a
 * default-constructed one. One mutex guards the stored copy alone, so parsing and loading run
 * without it.
 */
#include "cloud/cloud_config.h"

#include <rapidjson/document.h>

#include <mutex>

#include "app/core/file_system.h"
#include "cloud/secrets.h"
#include "platform/json_parse.h"
#include "platform/log.h"

namespace {
std::mutex g_mutex;
CloudConfig g_config;

// The length is passed along so that a zero character inside the JSON string does not cut it
// short.
std::string str(const rapidjson::Value& o, const char* key, const std::string& fallback) {
    auto m = o.FindMember(key);
    return (m != o.MemberEnd() && m->value.IsString()) ? std::string(m->value.GetString(), m->value.GetStringLength())
                                                       : fallback;
}

// Zero is accepted; a negative, fractional or quoted number gives the fallback, so
// "stallTimeoutSec": "30" yields 60.
long num(const rapidjson::Value& o, const char* key, long fallback) {
    auto m = o.FindMember(key);
    return (m != o.MemberEnd() && m->value.IsInt64() && m->value.GetInt64() >= 0) ? static_cast<long>(m->value.GetInt64())
                                                                                  : fallback;
}
}  // namespace

// Fills a local config and moves it to out only at the end, so out is unchanged on false. Missing
// or mistyped keys do not fail the parse.
bool parseCloudConfig(const std::string& json, CloudConfig& out) {
    rapidjson::Document doc;
    if (!platform::parseJson(doc, json) || !doc.IsObject()) return false;
    CloudConfig c;
    c.apiUrl = str(doc, "apiUrl", "");
    c.storeUrl = str(doc, "storeUrl", "");
    c.siteUrl = str(doc, "siteUrl", "");
    c.manualUrl = str(doc, "manualUrl", "");
    c.videosUrl = str(doc, "videosUrl", "");
    c.developerCodeSha256 = str(doc, "developerCodeSha256", "");
    c.clientId = str(doc, "clientId", "");
    c.storeSecret = str(doc, "storeSecret", "");
    c.os = str(doc, "os", "W");
    c.caBundle = str(doc, "caBundle", "");
    c.connectTimeoutMs = num(doc, "connectTimeoutMs", 15000);
    c.stallTimeoutSec = num(doc, "stallTimeoutSec", 60);
    auto t = doc.FindMember("secretTexts");
    if (t != doc.MemberEnd() && t->value.IsArray()) {
        for (const auto& v : t->value.GetArray())
            if (v.IsString()) c.secretTexts.emplace_back(v.GetString(), v.GetStringLength());
    }
    if (c.secretTexts.size() == 10 && signingSecretNeedsEscapes(c.secretTexts)) {
        logError("cloud.json: the secret table gives a signing secret that requests cannot carry; ignored");
        return false;
    }
    out = std::move(c);
    return true;
}

// The first file that can be read decides, commonDataFolder before resourceFolder. If it does not
// parse, the defaults are returned and the second folder is not tried.
CloudConfig loadCloudConfig(const std::string& commonDataFolder, const std::string& resourceFolder) {
    CloudConfig c;
    for (const std::string& folder : {commonDataFolder, resourceFolder}) {
        if (folder.empty()) continue;
        std::vector<uint8_t> bytes;
        std::string file = folder + "/cloud.json";
        if (!readWholeFile(file, bytes)) continue;
        if (!parseCloudConfig(std::string(bytes.begin(), bytes.end()), c)) logError("Cannot read %s", file.c_str());
        return c;
    }
    return c;
}

// Returns a copy made under the lock, so a later setCloudConfig does not alter what a caller
// holds.
CloudConfig cloudConfig() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_config;
}

void setCloudConfig(const CloudConfig& config) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_config = config;
}
