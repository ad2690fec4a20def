#pragma once
// The usage-statistics upload's web service: its requests are signed cloud API requests.
#include "app/core/usage_logger.h"

class CloudService;

class CloudUsageRequestService : public UsageRequestService {
public:
    explicit CloudUsageRequestService(CloudService* service) : service_(service) {}
    std::string buildRequest(const std::string& method,
                             const std::vector<std::pair<std::string, std::string>>& params) override;
    platform::HttpResponse postRequest(const std::string& body, const std::atomic<bool>* cancel) override;

private:
    CloudService* service_;
};
