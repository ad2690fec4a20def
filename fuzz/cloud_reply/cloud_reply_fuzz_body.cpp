// Arbitrary reply bodies through the reply check and the readers of the api-settings and
// version-check answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/version_check.h"
#include "platform/log.h"

int kvqFuzzCloudReply(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    platform::HttpResponse response;
    response.status = 200;
    response.body.assign(reinterpret_cast<const char*>(data), size);
    for (int mode = 0; mode < 3; ++mode) {
        CloudReply reply;
        (void)checkCloudReply(response, mode == 0, mode != 2, reply);
    }
    std::string host;
    unsigned port = 0;
    (void)parseApiSettings(response.body, host, port);
    SoftwareVersionCheck check(nullptr, "3D", "1.0.0", 'R');
    (void)check.readAnswer(response.body);
    return 0;
}
