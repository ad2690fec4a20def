#include <gtest/gtest.h>

#include "fuzz_seeds.h"
#include "log_capture.h"

int kvqFuzzCloudIndex(const uint8_t* data, size_t size);
int kvqFuzzCloudReply(const uint8_t* data, size_t size);
int kvqFuzzCloudTasks(const uint8_t* data, size_t size);

TEST(CloudFuzzCorpus, IndexReaders) {
    LogCapture log;
    replayFuzzSeeds("cloud_index", kvqFuzzCloudIndex);
}
TEST(CloudFuzzCorpus, ReplyReaders) {
    LogCapture log;
    replayFuzzSeeds("cloud_reply", kvqFuzzCloudReply);
}
TEST(CloudFuzzCorpus, TaskAndStateReplies) {
    LogCapture log;
    replayFuzzSeeds("cloud_tasks", kvqFuzzCloudTasks);
}
