#pragma once
// Helpers for the tests that talk to the local web-service double (tools/cloud-double): a plain
// TCP listener that shows whether anything connected to it, and the double's request record
// as method and ordered parameters.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

// Listens on 127.0.0.1 and never answers: the target of "http://" addresses in the tests.
class PlainListener {
public:
    PlainListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~PlainListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api"; }
    // True when a connection is waiting (the kernel completes the handshake without accept()).
    // The listening socket does not block, so this answers at once.
    bool wasContacted() const {
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct RecordedRequest {
    std::string method;
    std::vector<std::pair<std::string, std::string>> params;  // in the order sent, without "token"
};

// The double's record of signed API requests (other records, such as refusals, are skipped).
inline std::vector<RecordedRequest> parseRecordedRequests(const std::string& json) {
    std::vector<RecordedRequest> out;
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    if (d.HasParseError() || !d.IsArray()) return out;
    for (const auto& rec : d.GetArray()) {
        if (!rec.IsObject() || !rec.HasMember("method") || !rec["method"].IsString()) continue;
        RecordedRequest r;
        r.method = rec["method"].GetString();
        if (rec.HasMember("parameters") && rec["parameters"].IsArray())
            for (const auto& p : rec["parameters"].GetArray()) {
                if (!p.IsArray() || p.Size() != 2 || !p[0].IsString() || std::string(p[0].GetString()) == "token")
                    continue;
                r.params.emplace_back(p[0].GetString(), p[1].IsString() ? p[1].GetString() : "<not a string>");
            }
        out.push_back(std::move(r));
    }
    return out;
}

// One request per block: the method, then "  name=value" per parameter.
inline std::string requestsText(const std::vector<RecordedRequest>& requests) {
    std::string text;
    for (const auto& r : requests) {
        text += r.method + "\n";
        for (const auto& [k, v] : r.params) text += "  " + k + "=" + v + "\n";
    }
    return text;
}
