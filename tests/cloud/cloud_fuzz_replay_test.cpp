#include "kvq_build_paths.h"
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "temp_xdg.h"

int kvqFuzzCloudIndex(const uint8_t* data, size_t size);
int kvqFuzzCloudReply(const uint8_t* data, size_t size);
int kvqFuzzCloudTasks(const uint8_t* data, size_t size);

namespace {
void replay(const std::string& corpus, int (*body)(const uint8_t*, size_t)) {
    const std::string dir = std::string(KVQ_FUZZ_DIR) + "/" + corpus + "/corpus";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string bytes = readFileOrEmpty(dir + "/" + e->d_name);
        EXPECT_EQ(body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e->d_name;
        ++n;
    }
    closedir(d);
    EXPECT_GT(n, 0);
}
}  // namespace

TEST(CloudFuzzCorpus, IndexReaders) { replay("cloud_index", kvqFuzzCloudIndex); }
TEST(CloudFuzzCorpus, ReplyReaders) { replay("cloud_reply", kvqFuzzCloudReply); }
TEST(CloudFuzzCorpus, TaskAndStateReplies) { replay("cloud_tasks", kvqFuzzCloudTasks); }
