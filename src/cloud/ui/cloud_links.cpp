/*
 * Holds the process-wide set of cloud page addresses and passes single pages on to be opened.
 * parseCloudLinks fills a CloudLinks from text, setCloudLinks stores it under a mutex, and
 * cloudLinks hands back a copy made under the same mutex, so a reader keeps consistent strings
 * while another thread replaces them.
 */
#include "cloud/ui/cloud_links.h"

#include <rapidjson/document.h>

#include <mutex>
#include <set>

#include "platform/json_parse.h"
#include "platform/log.h"
#include "platform/shell_open.h"

namespace {

std::mutex& linksLock() {
    static std::mutex m;
    return m;
}
CloudLinks& links() {
    static CloudLinks l;
    return l;
}
CloudPageOpener& opener() {
    static CloudPageOpener o;
    return o;
}

}  // namespace

CloudLinks cloudLinks() {
    std::lock_guard<std::mutex> g(linksLock());
    return links();
}

void setCloudLinks(const CloudLinks& l) {
    std::lock_guard<std::mutex> g(linksLock());
    links() = l;
}

bool parseCloudLinks(const std::string& json, CloudLinks& out) {
    rapidjson::Document d;
    if (!platform::parseJson(d, json) || !d.IsObject()) return false;
    // A missing key, or a value that is no string, leaves that field as the caller had it, so
    // defaults set beforehand survive and the result is still true.
    auto take = [&](const char* key, std::string& into) {
        auto it = d.FindMember(key);
        if (it != d.MemberEnd() && it->value.IsString()) into = it->value.GetString();
    };
    take("signUpUrl", out.signUpUrl);
    take("forgotPasswordUrl", out.forgotPasswordUrl);
    take("contactUrl", out.contactUrl);
    take("devicesUrl", out.devicesUrl);
    take("siteUrl", out.siteUrl);
    return true;
}

void setCloudPageOpener(CloudPageOpener o) { opener() = std::move(o); }

bool openCloudPage(const std::string& address, const char* settingName) {
    if (address.empty()) {
        static std::mutex m;
        static std::set<std::string> logged;
        std::lock_guard<std::mutex> g(m);
        // insert reports true just the first time a name is seen, so repeated clicks log one line.
        if (logged.insert(settingName).second)
            logInfo("No web address is configured for %s (cloud.json)", settingName);
        return false;
    }
    // The comparison is case-sensitive, so "HTTPS:" is refused too.
    if (address.compare(0, 6, "https:") != 0) {
        logInfo("Only https addresses are opened (%s)", settingName);
        return false;
    }
    if (opener()) opener()(address);
    else openWithShell(address);
    return true;
}

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give valid indexes: 0xC3 becomes "%C3" (12 and 3),
    // where a negative char would index before the table.
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
