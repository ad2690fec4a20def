#pragma once
// What the usage-statistics tests share: a temporary XDG tree with the data folder, the fake
// clock at a fixed wall time in UTC, a host with a settable consent, and the golden texts of
// tests/golden/usage with their run-dependent parts filled in.
#include "kvq_build_paths.h"
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/core/file_system.h"
#include "app/core/usage_logger.h"
#include "fake_clock.h"
#include "platform/os_description.h"
#include "platform/system_info.h"
#include "temp_xdg.h"

struct UsageHost : UsageLoggerHost {
    std::atomic<int> consent{0};
    int pip() const override { return consent.load(); }
    std::string languageCode() const override { return "de"; }
    std::string monitorResolution() const override { return "1920x1080, 1280x1024"; }
};

// A previous run's session id and this run's launch time (FakeClock wall time 1700000000 in UTC).
inline constexpr char kPrevSession[] = "aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd";
inline constexpr char kLaunchTime[] = "2023-11-14 22-13-20";
inline constexpr char kCrashtest[] = KVQ_BINARY_DIR "/tools/kvq-crashtest";

class UsageLoggerEnv {
public:
    UsageLoggerEnv() {
        const char* tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        savedTz_ = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        tzset();
        clock.setWallSeconds(1700000000);
        data = xdg.stateHome() + "/com.dravenholt.kvq";
        ::mkdir(data.c_str(), 0700);
        cache = data + "/pipc";
    }
    ~UsageLoggerEnv() {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void plant(const std::string& name, const std::string& text) {
        ::mkdir(cache.c_str(), 0700);
        writeFileOrDie(cache + "/" + name, text);
    }
    std::vector<std::string> cacheNames() const {
        std::vector<std::string> names;
        listDirectory(cache, "", names, false);
        return names;
    }
    // The members every cached entry starts with.
    static std::string common(const std::string& session, const std::string& version, const Logger& l) {
        return "{\"client_os_info\":\"" + platform::osInfoText() + "\",\"session_id\":\"" + session +
               "\",\"software_type\":\"3D\",\"software_user_id\":\"" + std::to_string(l.softwareUserId()) +
               "\",\"software_version\":\"" + version + "\"";
    }
    // tests/golden/usage/<name> (one trailing newline dropped) with "@KEY@" marks replaced.
    static std::string golden(const std::string& name,
                              std::initializer_list<std::pair<const char*, std::string>> fill = {}) {
        std::string text = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/tests/golden/usage/" + name);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        for (const auto& [key, value] : fill) {
            const std::string mark = std::string("@") + key + "@";
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        }
        return text;
    }
    // The marks every entry of a logger's run fills in.
    static std::string goldenEntry(const std::string& name, const Logger& l, const std::string& dump = "") {
        return golden(name, {{"SESSION", l.sessionId()},
                             {"USER_ID", std::to_string(l.softwareUserId())},
                             {"OS_INFO", platform::osInfoText()},
                             {"OS_ARCH", platform::osArchText()},
                             {"CPU", platform::cpuBrandString()},
                             {"DUMP", dump}});
    }

    TempXdg xdg;
    FakeClock clock;
    std::string data, cache;
    UsageHost host;

private:
    std::string savedTz_;
    bool hadTz_ = false;
};
