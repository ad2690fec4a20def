/*
 * Runs the web-service double as a child process and talks to it over HTTPS. start() prepares the
 * certificates and the double's settings, launches the script and reads back the port it prints.
 * baseUrl() is built from that port, so config(), control() and the queries are of use only once
 * start() has succeeded.
 */
#include "kvq_build_paths.h"
#include "cloud_double_fixture.h"

#include <poll.h>
#include <unistd.h>

#include "platform/https_client.h"
#include "run_process.h"

namespace {
std::string certDir() { return std::string(KVQ_BINARY_DIR) + "/tests/cloud/certs"; }
std::string toolDir() { return std::string(KVQ_SOURCE_DIR) + "/tools/cloud-double"; }
}  // namespace

const std::vector<std::string>& testSecretTexts() {
    static const std::vector<std::string> t = {"alpha", "bravo", "charlie", "delta", "echo",
                                               "foxtrot", "golf", "hotel0", "india", "juliet"};
    return t;
}

std::string CloudDouble::caFile() const { return certDir() + "/ca.pem"; }
std::string CloudDouble::otherCaFile() const { return certDir() + "/other-ca.pem"; }

CloudConfig CloudDouble::config() const {
    CloudConfig c;
    c.apiUrl = baseUrl() + "/api";
    c.storeUrl = baseUrl();
    // The client id, store secret and secret texts repeat what start() writes for the double, so a
    // change here needs the same change there.
    c.clientId = "KVQTEST";
    c.secretTexts = testSecretTexts();
    c.storeSecret = "store-secret";
    c.caBundle = caFile();
    c.connectTimeoutMs = 3000;
    c.stallTimeoutSec = 2;
    return c;
}

bool CloudDouble::start() {
    // Test processes share one certificate directory, so flock makes them take turns at filling
    // it; the lock file lies beside the directory, not in it.
    ProcessResult certs = runProcess({"flock", certDir() + ".lock", toolDir() + "/make_test_certs.sh", certDir()}, 60000);
    if (certs.exitStatus != 0) return false;
    const std::string cfg = certDir() + "/double-config.json";
    {
        std::string secrets;
        for (const auto& s : testSecretTexts()) secrets += (secrets.empty() ? "\"" : ",\"") + s + "\"";
        std::string text = "{\"clientId\":\"KVQTEST\",\"storeSecret\":\"store-secret\",\"secretTexts\":[" + secrets + "]}";
        // Written under a name of this process's own and then renamed, so that a double reading
        // the shared path meets a whole file, not a half-written one.
        std::string tmp = cfg + "." + std::to_string(getpid());
        FILE* f = fopen(tmp.c_str(), "w");
        if (!f) return false;
        fputs(text.c_str(), f);
        fclose(f);
        rename(tmp.c_str(), cfg.c_str());
    }
    platform::SpawnOptions o;
    o.pipeStdin = true;
    o.pipeStdout = true;
    child_ = platform::ChildProcess::start({testPython(), toolDir() + "/cloud_double.py", "--cert",
                                            certDir() + "/server.pem", "--key", certDir() + "/server.key", "--config",
                                            cfg, "--lifetime", "300"},
                                           o);
    if (!child_) return false;
    std::string line;
    pollfd p{child_->stdoutFd(), POLLIN, 0};
    // Python's start on a loaded machine can take seconds: the port line gets a minute.
    while (line.find('\n') == std::string::npos) {
        // The minute is for each wait, not for the whole loop. A timeout (0) or an error
        // (negative) gives up here, and a child that closes its output before the line ends gives
        // up at the read below.
        if (poll(&p, 1, 60000) <= 0) return false;
        char buf[64];
        ssize_t n = read(child_->stdoutFd(), buf, sizeof buf);
        if (n <= 0) return false;
        line.append(buf, static_cast<size_t>(n));
    }
    // Text that is no number gives 0, which counts as a failed start.
    port_ = std::atoi(line.c_str());
    return port_ > 0;
}

void CloudDouble::stop() {
    if (child_) {
        // The child gets 3000 ms to end by itself after its input closes. Dropping child_ makes a
        // second stop(), such as the destructor's, do nothing.
        child_->closeStdin();
        if (!child_->wait(3000)) child_->terminate(500);
        child_.reset();
    }
}

bool CloudDouble::control(const std::string& json) {
    platform::HttpOptions o;
    o.caBundle = caFile();
    o.connectTimeoutMs = 3000;
    return !platform::httpPostJson(baseUrl() + "/_control", json, o).hasError();
}

std::string CloudDouble::requests() {
    platform::HttpOptions o;
    o.caBundle = caFile();
    return platform::httpGet(baseUrl() + "/_control/requests", o).body;
}

std::string CloudDouble::state() {
    platform::HttpOptions o;
    o.caBundle = caFile();
    return platform::httpGet(baseUrl() + "/_control/state", o).body;
}

std::string CloudDouble::storedFile(const std::string& hash) {
    platform::HttpOptions o;
    o.caBundle = caFile();
    const auto r = platform::httpGet(baseUrl() + "/_control/file/" + hash, o);
    // An error page's body must not pass for file bytes; a stored file of no bytes looks the same
    // as a missing one.
    return r.status == 200 ? r.body : std::string();
}

std::string CloudDouble::serverIndex() {
    platform::HttpOptions o;
    o.caBundle = caFile();
    return platform::httpGet(baseUrl() + "/_control/index", o).body;
}
