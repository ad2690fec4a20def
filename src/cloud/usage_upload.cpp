/*
 * Turns usage-statistics calls into cloud API requests: buildRequest makes the JSON body, and
 * postRequest sends a body through the cloud service.
 */
#include "cloud/usage_upload.h"

#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"

std::string CloudUsageRequestService::buildRequest(const std::string& method,
                                                   const std::vector<std::pair<std::string, std::string>>& params) {
    CloudRequest request(method.c_str());
    for (const auto& p : params) request.addParam(p.first.c_str(), p.second);
    return buildCloudRequestJson(request);
}

platform::HttpResponse CloudUsageRequestService::postRequest(const std::string& body, const std::atomic<bool>* cancel) {
    // Without a service the caller still gets a response, the unreachable one.
    return service_ ? service_->postRequest(body, cancel) : unreachableResponse();
}
