// The usage-statistics readers of outside data: the state file, "crash.json" and the events
// file of the previous run, cached entry files, and the web service's replies.
// The first byte picks the reader; the rest is the file text or reply body.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "app/core/usage_logger.h"
#include "platform/log.h"

namespace {

// Host with fixed answers, so a run depends on the input and not on the machine's language or
// monitor.
struct Consent : UsageLoggerHost {
    int pip() const override { return 0; }
    std::string languageCode() const override { return "en"; }
    std::string monitorResolution() const override { return ""; }
};

std::string g_root, g_data, g_cache;
// The session id used both inside the state file and as the name of the dump file; the two must
// agree for the dump to belong to that session.
const char kSession[] = "0123456789abcdef0123456789abcdef01234567";

// Writes into g_cache, so setUp and createDirectoryTree must have run before.
void put(const std::string& name, const std::string& text) {
    writeBytes(g_cache + "/" + name, text.data(), static_cast<uint32_t>(text.size()));
}

// A private home for the logger's files, made once per process.
void setUp() {
    if (!g_root.empty()) return;
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvq-fuzz-logger-XXXXXX";
    g_root = mkdtemp(tmpl.data());
    // Points the home and XDG folders at the private root before a Logger exists, so paths derived
    // from these variables stay inside it.
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        setenv(v, g_root.c_str(), 1);
    g_data = g_root + "/data";
    g_cache = g_data + "/pipc";
    setLogToConsole(false);
}

}  // namespace

int kvqFuzzUsageLogger(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    setUp();
    // The remainder selects the case: a first byte of 7 gives 2, the events file.
    const int which = data[0] % 5;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Consent host;
    switch (which) {
        case 0:
        case 1:
        case 2: {
            // Clears what an earlier input left, so init sees only the files written below.
            deleteWithShell(g_data, false);
            createDirectoryTree(g_cache.c_str());
            // A well-formed state for cases 1 and 2, where the arbitrary text goes into the other
            // files instead.
            const std::string state = std::string("{\"session_id\":\"") + kSession + "\",\"_timestamp\":\"t\"}";
            if (which == 0) put("sstate.json", text);
            if (which == 1) {
                put("sstate.json", state);
                put(std::string(kSession) + ".dmp", "dump");
                put("crash.json", text);
            }
            if (which == 2) {
                put("sstate.json", state);
                put("sevents.json", text);
                put("sjobs.json", text);
            }
            // Created after the files are in place, because init is what reads them as the
            // previous run's data.
            Logger logger;
            logger.init(g_data, &host, nullptr);
            break;
        }
        case 3: {
            std::string method;
            std::vector<std::pair<std::string, std::string>> params;
            // The entry name is fixed and only the content varies; the resulting method and
            // parameters are not checked.
            Logger::requestFromCachedEntry("2024-01-01_00-00-00error.json", text, method, params);
            break;
        }
        case 4: {
            // One logger serves the replies of the whole process, and init is not called on it
            // here.
            static Logger logger;
            platform::HttpResponse r;
            // The second input byte sets the status and is also the first byte of the body. The
            // result is an even number from 100 to 610: 50 gives 200 and 152 gives 404. Without
            // that byte the status is 200 and the body is empty.
            r.status = size > 1 ? 100 + data[1] * 2 : 200;
            r.body = text;
            logger.checkReply(r, g_root + "/none.json");
            break;
        }
    }
    return 0;
}
