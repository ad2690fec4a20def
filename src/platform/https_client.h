#pragma once
// Thin HTTPS request wrapper over libcurl: JSON POST, form POST and GET; https only, peer and
// host verification always on, redirects only to https (at most 5), a POST body never resent to
// another host, connect and stall time-outs, and a progress callback that can abort.
// Request and reply bodies are never logged (they carry credentials).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct HttpOptions {
    // CA bundle file; empty or missing means the system store. Verification is never switched off.
    std::string caBundle;
    long connectTimeoutMs = 15000;
    // A transfer below 1 byte/s for this long ends as a time-out; 0 disables.
    long stallTimeoutSec = 60;
    // Whole transfer; 0 means no limit.
    long totalTimeoutMs = 0;
    int maxRedirects = 5;
    std::vector<std::string> headers;  // "Name: value"
    // Set from any thread to abort the transfer in flight.
    const std::atomic<bool>* abortFlag = nullptr;
    // Progress (downloaded, download total, uploaded, upload total); return true to abort.
    std::function<bool(int64_t, int64_t, int64_t, int64_t)> progress;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    int errorCode = 0;  // 0 = no transport error (libcurl's code otherwise)
    std::string errorMessage;
    bool aborted = false;      // ended by the abort flag or the progress callback
    bool unreachable = false;  // could not connect, or host or proxy name not resolved
    bool hasError() const { return errorCode != 0; }
};

// Once at start-up, before any thread starts (tests call it too; later calls do nothing).
void httpGlobalInit();

HttpResponse httpPostJson(const std::string& url, const std::string& body, const HttpOptions& options);
HttpResponse httpPostForm(const std::string& url, const std::string& formBody, const HttpOptions& options);
HttpResponse httpGet(const std::string& url, const HttpOptions& options);

}  // namespace platform
