#pragma once
// Starts tools/cloud-double (the local web-service double) for a test process.
#include <memory>
#include <string>

#include "cloud/cloud_config.h"
#include "platform/child_process.h"

class CloudDouble {
public:
    // Makes the test certificates (once per build tree) and starts the double.
    bool start();
    void stop();
    ~CloudDouble() { stop(); }

    int port() const { return port_; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string caFile() const;
    std::string otherCaFile() const;
    // A configuration that points at the double with the test secret table.
    CloudConfig config() const;
    // POSTs a control command (JSON text) to the double.
    bool control(const std::string& json);
    // The recorded requests as a JSON array text.
    std::string requests();
    // Server-side state: index hashes per user, socket hellos, stored file hashes.
    std::string state();
    // The index lines the double holds, per e-mail: {"e-mail": [line, ...]} sorted by id.
    std::string serverIndex();
    // The bytes of a file a device uploaded, by its hash; empty when the double holds none.
    std::string storedFile(const std::string& hash);

private:
    std::unique_ptr<platform::ChildProcess> child_;
    int port_ = 0;
};

// The fixed test table of secret texts.
const std::vector<std::string>& testSecretTexts();
