// The fuzz targets over settings, layouts, language files, outline records, vector shapes, the
// hand-over frame, text helpers and the usage logger replay their seeds, deep and huge ones among them.
#include <gtest/gtest.h>

#include "fuzz_seeds.h"
#include "log_capture.h"

int kvqFuzzAppSettings(const uint8_t* data, size_t size);
int kvqFuzzHandOverFrame(const uint8_t* data, size_t size);
int kvqFuzzTextHelpers(const uint8_t* data, size_t size);
int kvqFuzzUsageLogger(const uint8_t* data, size_t size);
int kvqFuzzOvuLangFile(const uint8_t* data, size_t size);
int kvqFuzzOvuModule(const uint8_t* data, size_t size);
int kvqFuzzAShape(const uint8_t* data, size_t size);
int kvqFuzzOutlineRecords(const uint8_t* data, size_t size);

TEST(FuzzReplay, SeedsOfEveryTargetReplayCleanly) {
    LogCapture log;
    const struct {
        const char* target;
        FuzzBody body;
    } targets[] = {{"app_settings", kvqFuzzAppSettings}, {"handover_frame", kvqFuzzHandOverFrame},
                   {"text_helpers", kvqFuzzTextHelpers}, {"usage_logger", kvqFuzzUsageLogger},
                   {"ovu_langfile", kvqFuzzOvuLangFile}, {"ovu_module", kvqFuzzOvuModule},
                   {"ashape", kvqFuzzAShape},             {"outline_records", kvqFuzzOutlineRecords}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        replayFuzzSeeds(t.target, t.body);
    }
}
