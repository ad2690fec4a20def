/*
 * Request text is built on the caller's thread and sent by a queued job, which passes onReply the
 * response, or an unreachable one when there is no service.
 */
#include "cloud/request_thread.h"

#include "cloud/cloud_service.h"

_StateMachine::_StateMachine(CloudService* service) : service(service) {}

// The subclass part is already destroyed here, so its onReply can no longer be reached.
_StateMachine::~_StateMachine() { stopRequestThread(); }

void _StateMachine::stopRequestThread() { requestThread.stopAndJoin(); }

void _StateMachine::postRequest(const CloudRequest& request) {
    std::string text = buildCloudRequestJson(request);
    requestThread.enqueue([this, text = std::move(text)]() {
        platform::HttpResponse response =
            service ? service->postRequest(text, &abortTransfers) : unreachableResponse();
        onReply(response);
    });
}

void _StateMachine::postBarrier(std::function<void()> job) { requestThread.enqueue(std::move(job)); }
