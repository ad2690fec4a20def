/*
 * Posts a task's request and checks the reply in layers: transport and JSON, then "success", then
 * "data". data_ points into the document reply_ holds, so it lasts until this task's next request.
 * When one transfer needs another, queueFollowUp passes the callback on and gives the new task to
 * the service.
 */
#include "cloud/sync/cloud_task.h"

#include <rapidjson/document.h>

#include "cloud/cloud_service.h"
#include "cloud/thumbnail.h"

CloudDownloadThumbnailTaskResult::~CloudDownloadThumbnailTaskResult() { delete thumbnail; }

CloudTask::CloudTask(CloudLibrary* library, CloudService* service, int32_t kind)
    : library(library), kind(kind), service_(service) {}

CloudTask::~CloudTask() = default;

bool CloudTask::updatePriority() {
    const int32_t p = computePriority();
    if (p == priority) return false;
    priority = p;
    return true;
}

int32_t CloudTask::performRequest(const CloudRequest& request) {
    data_ = nullptr;
    if (!service_) return CloudUnexpectedReply;
    const std::string text = buildCloudRequestJson(request);
    platform::HttpResponse response = service_->postTaskRequest(text, *this);
    rapidjson::Document& doc = *reply_.document;
    if (!parseCloudJson(response.body, doc) || !doc.IsObject()) {
        // The abort flag matters just for a body that does not parse: a complete reply is still
        // used.
        if (response.aborted) return CloudCancelled;
        return CloudUnexpectedReply;
    }
    auto success = doc.FindMember("success");
    if (success == doc.MemberEnd()) return CloudUnexpectedReply;
    if (!(success->value.IsBool() && success->value.GetBool())) return CloudServiceFailure;
    auto d = doc.FindMember("data");
    if (d == doc.MemberEnd() || !d->value.IsObject()) return CloudUnexpectedReply;
    data_ = &d->value;
    return CloudOk;
}

void CloudTask::queueFollowUp(std::unique_ptr<CloudTask> other) {
    other->callback = callback;
    if (service_) service_->queueTask(std::move(other));
}
