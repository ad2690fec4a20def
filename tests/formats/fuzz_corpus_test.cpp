/*
 * Replays the stored fuzz seeds of six readers as one ordinary test, passing each target's name
 * and its body to the same replay helper.
 */
#include <gtest/gtest.h>

#include "fuzz_seeds.h"
#include "log_capture.h"

int kvqFuzzKvqReader(const uint8_t* data, size_t size);
int kvqFuzzObjReader(const uint8_t* data, size_t size);
int kvqFuzzStlReader(const uint8_t* data, size_t size);
int kvqFuzzZipExtract(const uint8_t* data, size_t size);
int kvqFuzzThreeMfModel(const uint8_t* data, size_t size);
int kvqFuzzPlyReader(const uint8_t* data, size_t size);

TEST(FuzzCorpus, ReadersReplayTheirSeeds) {
    LogCapture log;
    const struct {
        const char* target;
        FuzzBody body;
    } targets[] = {{"kvq_reader", kvqFuzzKvqReader},       {"obj_reader", kvqFuzzObjReader},
                   {"stl_reader", kvqFuzzStlReader},       {"zip_extract", kvqFuzzZipExtract},
                   {"threemf_model", kvqFuzzThreeMfModel}, {"ply_reader", kvqFuzzPlyReader}};
    // A failure names its target through the trace, so each table row must pair the name with the
    // body that replays those seeds.
    for (const auto& t : targets) {
        SCOPED_TRACE(t.target);
        replayFuzzSeeds(t.target, t.body);
    }
}
