/*
 * Posts a version query on a worker thread and keeps the reply in public fields. start launches
 * run, which builds the request, posts it and hands the body to readAnswer. The worker writes the
 * plain string and size fields without a lock, so read them only once running is false.
 */
#include "cloud/version_check.h"

#include <rapidjson/document.h>

#include "cloud/cloud_config.h"
#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "platform/crash_handler.h"

SoftwareVersionCheck::SoftwareVersionCheck(CloudService* service, std::string type, std::string version,
                                           char stabilityLetter)
    : softwareType(std::move(type)), softwareVersion(std::move(version)), stability(1, stabilityLetter),
      service_(service) {}

SoftwareVersionCheck::~SoftwareVersionCheck() {
    stopRequested = true;
    if (thread_.joinable()) thread_.join();
}

void SoftwareVersionCheck::start() {
    if (running.exchange(true)) return;
    // The last worker may have cleared running and still be finishing. Assigning over a joinable
    // std::thread would terminate the program, so it is joined first.
    if (thread_.joinable()) {
        stopRequested = true;
        thread_.join();
    }
    stopRequested = false;
    thread_ = std::thread([this] { run(); });
}

bool SoftwareVersionCheck::readAnswer(const std::string& body) {
    rapidjson::Document doc;
    if (!parseCloudJson(body, doc) || !doc.IsObject()) return false;
    auto d = doc.FindMember("data");
    if (d == doc.MemberEnd() || !d->value.IsObject()) return false;
    const rapidjson::Value& data = d->value;
    auto s = data.FindMember("success");
    // No field is written before this check passes, so a rejected body leaves the earlier values
    // in place.
    if (s == data.MemberEnd() || !s->value.IsBool() || !s->value.GetBool()) return false;
    auto text = [&data](const char* key) {
        auto m = data.FindMember(key);
        return (m != data.MemberEnd() && m->value.IsString())
                   ? std::string(m->value.GetString(), m->value.GetStringLength())
                   : std::string();
    };
    directDownloadUrl = text("direct_download_url");
    latestVersion = text("latest_version");
    manualUpdateUrl = text("manual_update_url");
    releaseDate = text("release_date");
    releaseNotes = text("release_notes");
    auto size = data.FindMember("file_size_bytes");
    fileSizeBytes = (size != data.MemberEnd() && size->value.IsInt()) ? size->value.GetInt() : 0;
    auto nu = data.FindMember("needs_update");
    needsUpdate = nu != data.MemberEnd() && nu->value.IsBool() && nu->value.GetBool();
    return true;
}

void SoftwareVersionCheck::run() {
    platform::prepareThreadForCrashes();
    CloudRequest request("check_software_version");
    request.addParam("os", cloudConfig().os);
    request.addParam("software_type", softwareType);
    request.addParam("software_version", softwareVersion);
    request.addParam("stability", stability);
    platform::HttpResponse response =
        service_ ? service_->postRequest(buildCloudRequestJson(request), &stopRequested) : unreachableResponse();
    // failed is true for a moment even on success; both flags have their final values before
    // running drops, so test running first.
    failed = true;
    networkError = response.hasError();
    if (!response.hasError() && readAnswer(response.body)) failed = false;
    running = false;
    if (onDone && !stopRequested) onDone(onDoneData);
}
