#pragma once
// The base of each library's sync state machine: its request thread (one worker, jobs one at a
// time in queue order), request posting and the last checked reply.
#include <atomic>
#include <functional>
#include <string>

#include "app/core/thread_pool.h"
#include "cloud/cloud_request.h"

class CloudService;

class _StateMachine {
public:
    explicit _StateMachine(CloudService* service);
    virtual ~_StateMachine();
    _StateMachine(const _StateMachine&) = delete;
    _StateMachine& operator=(const _StateMachine&) = delete;

    // Called on the request thread with each response.
    virtual void onReply(const platform::HttpResponse& response) = 0;

    // Writes the request text now and sends it on the request thread.
    void postRequest(const CloudRequest& request);
    // Queues a job that runs after everything queued before it.
    void postBarrier(std::function<void()> job);
    int32_t checkReply(const platform::HttpResponse& response, bool signInMode, bool successMode) {
        return checkCloudReply(response, signInMode, successMode, reply);
    }

    std::atomic<bool> abortTransfers{false};

protected:
    // Ends the request thread: the job in flight finishes, queued jobs are dropped. A subclass
    // calls it in its own destructor, before the members that onReply uses are gone.
    void stopRequestThread();

    ThreadPool requestThread{1};
    CloudService* service;
    CloudReply reply;
};
