/*
 * Stores, finds and removes passwords through libsecret, keyed by account name. Callers reach a
 * store through secretStore(), which gives the one set by setSecretStore() or else a single
 * desktop store made on first use. The desktop store checks for a session bus before each
 * operation and reports errors only as false or no value.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>

namespace platform {
namespace {

const SecretSchema* schema() {
    // The account attribute is the whole key, and the null entry ends the attribute list.
    static const SecretSchema s = {"com.dravenholt.kvq.CloudPassword",
                                   SECRET_SCHEMA_NONE,
                                   {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

class DesktopSecretStore : public SecretStore {
public:
    // Only with a session bus: without one a lookup could try to start a bus of its own.
    bool available() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A variable that is set but blank counts as no bus.
        return bus && *bus;
    }
    bool store(const std::string& account, const std::string& secret) override {
        if (!available()) return false;
        GError* err = nullptr;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Korvanelle 3D cloud library",
                                                 secret.c_str(), nullptr, &err, "account", account.c_str(), nullptr);
        if (err) g_error_free(err);
        return ok;
    }
    std::optional<std::string> lookup(const std::string& account) override {
        if (!available()) return std::nullopt;
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "account", account.c_str(), nullptr);
        if (err) g_error_free(err);
        // Null stands for both "no such password" and a failed lookup, so callers cannot tell them
        // apart.
        if (!pw) return std::nullopt;
        std::string out(pw);
        secret_password_free(pw);
        return out;
    }
    bool remove(const std::string& account) override {
        if (!available()) return false;
        GError* err = nullptr;
        gboolean ok = secret_password_clear_sync(schema(), nullptr, &err, "account", account.c_str(), nullptr);
        if (err) g_error_free(err);
        return ok;
    }
};

DesktopSecretStore& desktop() {
    static DesktopSecretStore s;
    return s;
}
std::atomic<SecretStore*> g_store{nullptr};

}  // namespace

SecretStore& secretStore() {
    // Loaded once, so a change by another thread between the test and the use cannot yield a null
    // reference.
    SecretStore* s = g_store.load();
    return s ? *s : desktop();
}

void setSecretStore(SecretStore* store) { g_store.store(store); }

}  // namespace platform
