#pragma once
// Signed JSON requests of the web-service API and the check of their replies.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/json_fwd.h"
#include "cloud/serializable_param.h"
#include "platform/https_client.h"

class CloudRequest {
public:
    explicit CloudRequest(const char* methodName) : methodName(methodName) {}
    ~CloudRequest();
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    // Copies the text into a string parameter that the request owns.
    void addParam(const char* name, const std::string& text);
    // Appends a parameter the caller keeps owning; it must live until the text is written.
    void addParam(const char* name, SerializableParam* parameter);

    const char* methodName;
    std::vector<std::pair<const char*, SerializableParam*>> parameters;

private:
    std::vector<std::unique_ptr<SerializableStringParam>> owned_;
};

// The signed request text: the signing secret stands in "password" while the text is hashed,
// then the SHA-1 of the whole text takes its place. Empty when no secret is configured.
std::string buildCloudRequestJson(const CloudRequest& request);
// Replaces the request-id source (tests make request texts reproducible); nullptr restores it.
void setRequestTokenSource(std::function<std::string()> source);

// The last checked reply.
struct CloudReply {
    CloudReply();
    ~CloudReply();
    std::unique_ptr<rapidjson::Document> document;
    const CloudJsonValue* data = nullptr;
    int32_t statusCode = 0;
    std::string message;
};

enum CloudResult : int32_t {
    CloudOk = 0,
    CloudSignedOut = 1,
    CloudSignInRefused = -1,
    CloudServiceFailure = -2,
    CloudUnexpectedReply = -3,
    CloudTransportFailure = -4,
    CloudTooManyDevices = -5,
    CloudTooManyActiveDevices = -6,
    CloudUnreachable = -12,
    CloudInsufficientStorage = -14,
    CloudCancelled = -15,
    // A file of this computer's cache could not be written: the network is not to blame, and
    // what the write should have kept is asked for again. The three differ only in the cause the
    // user is told: no space left (a full disk, a quota, a file size limit), a folder that
    // takes no writes, or any other error of the disk.
    CloudLocalWriteFailure = -16,
    CloudLocalReadOnly = -17,
    CloudLocalIoError = -18,
    // A remembered sign-in whose password this computer does not have (no secret store, or
    // nothing kept in it): nothing is sent and the user is asked to sign in again.
    CloudPasswordNotKept = -19,
    // Another program holds the library's folder: nothing is sent and nothing written.
    CloudLibraryInUse = -20,
};

// The local write failure code for a write that failed with errno value err.
int32_t localWriteFailureCode(int err);
// True for the three local write failure codes.
bool isLocalWriteFailure(int32_t code);

// Sign-in mode checks "login_success"; success mode "data.success"; neither is status mode.
// With alreadyParsed the body was parsed into reply.document before (parseOk tells how it went).
int32_t checkCloudReply(const platform::HttpResponse& response, bool signInMode, bool successMode, CloudReply& reply,
                        bool alreadyParsed = false, bool parseOk = false);

// Parses a reply body with the iterative parser; false when it is not JSON.
bool parseCloudJson(const std::string& body, rapidjson::Document& doc);
