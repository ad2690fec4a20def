#pragma once
// Passwords are kept by the desktop's secret store (the Secret Service over the session bus)
// where one runs; otherwise they are not stored at all.
#include <optional>
#include <string>

namespace platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual bool available() = 0;
    virtual bool store(const std::string& account, const std::string& secret) = 0;
    virtual std::optional<std::string> lookup(const std::string& account) = 0;
    virtual bool remove(const std::string& account) = 0;
};

SecretStore& secretStore();
// Replaces the store (tests use one in memory); nullptr restores the desktop's. Not owned.
void setSecretStore(SecretStore* store);

}  // namespace platform
