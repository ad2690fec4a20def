#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "temp_xdg.h"

int kvqFuzzCloudIndex(const uint8_t* data, size_t size);

TEST(CloudFuzzCorpus, ReplaysEveryInput) {
    DIR* d = opendir(KVQ_CLOUD_CORPUS);
    ASSERT_NE(d, nullptr);
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string bytes = readFileOrEmpty(std::string(KVQ_CLOUD_CORPUS) + "/" + e->d_name);
        EXPECT_EQ(kvqFuzzCloudIndex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e->d_name;
        ++n;
    }
    closedir(d);
    EXPECT_GT(n, 0);
}
