#pragma once
// The notification link of one library: a thread that keeps a TCP connection to the web
// service's notification server, says hello, and reads NUL-terminated messages. "sync"
// raises a flag the library's update turns into a sync; a failed connection raises another.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CloudService;

class CloudSocket {
public:
    // userEmail is only logged; service gives the server address and the device hash.
    explicit CloudSocket(CloudService* service);
    ~CloudSocket();
    CloudSocket(const CloudSocket&) = delete;
    CloudSocket& operator=(const CloudSocket&) = delete;

    void start(const std::string& userId, const std::string& email);
    void stop();
    bool takeSyncRequest() { return syncRequested_.exchange(false); }
    bool takeConnectFailure() { return connectFailed_.exchange(false); }
    bool running() const { return running_; }

    // Splits received bytes into messages; handles each complete one. Public for tests.
    void feed(const char* data, size_t size);

    static constexpr uint64_t kRetryMs = 20000;

private:
    void run();
    void connectOnce();
    void handleMessage();

    CloudService* service_;
    std::thread thread_;
    std::string hello_;
    std::string email_;
    std::atomic<bool> alive_{true};
    std::atomic<bool> running_{false};
    std::atomic<bool> syncRequested_{false};
    std::atomic<bool> connectFailed_{false};
    std::mutex wakeLock_;
    std::condition_variable wakeSignal_;
    int wakeFd_ = -1;  // eventfd: stop() wakes a blocked connect or receive
    std::mutex helloLock_;
    // The message being read: at most 60 bytes kept.
    char message_[61] = {0};
    size_t messageLength_ = 0;
};
