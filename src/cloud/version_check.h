#pragma once
// Asks the web service, on a thread of its own, whether a newer version of the program exists.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CloudService;

class SoftwareVersionCheck {
public:
    SoftwareVersionCheck(CloudService* service, std::string softwareType, std::string softwareVersion, char stability);
    ~SoftwareVersionCheck();
    SoftwareVersionCheck(const SoftwareVersionCheck&) = delete;
    SoftwareVersionCheck& operator=(const SoftwareVersionCheck&) = delete;

    void start();
    void stop() { stopRequested = true; }
    // Reads an answer body into the fields; false when it is not a good answer.
    bool readAnswer(const std::string& body);

    std::string directDownloadUrl;
    int64_t fileSizeBytes = 0;
    std::string latestVersion;
    std::string manualUpdateUrl;
    bool needsUpdate = false;
    std::string releaseDate;
    std::string releaseNotes;
    std::atomic<bool> running{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> networkError{false};
    std::string softwareType;
    std::string softwareVersion;
    std::string stability;
    std::atomic<bool> stopRequested{false};
    void (*onDone)(void*) = nullptr;
    void* onDoneData = nullptr;

private:
    void run();
    std::thread thread_;
    CloudService* service_;
};
