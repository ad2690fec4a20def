/*
 * Runs three fuzz bodies as ordinary tests, feeding each one every entry of its own corpus
 * directory and expecting 0 back.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_xdg.h"

// Declared by hand with C++ linkage: a definition whose parameters differ leaves the test
// unlinked.
int kvqFuzzLinkReply(const uint8_t* data, size_t size);
int kvqFuzzPrinterList(const uint8_t* data, size_t size);
int kvqFuzzPrintProfile(const uint8_t* data, size_t size);

namespace {

void replay(const std::string& corpus, int (*body)(const uint8_t*, size_t)) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(e.path().string());
        std::string bytes = readFileOrEmpty(e.path().string());
        EXPECT_EQ(body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++n;
    }
    // Without this count, a corpus directory with no entries would pass having checked nothing.
    EXPECT_GT(n, 0) << "empty corpus " << corpus;
}

TEST(FuzzReplay, LinkReplySeeds) { replay(KVQ_FUZZ_DIR "/link_reply/corpus", kvqFuzzLinkReply); }
TEST(FuzzReplay, PrinterListSeeds) { replay(KVQ_FUZZ_DIR "/printer_list/corpus", kvqFuzzPrinterList); }
TEST(FuzzReplay, PrintProfileSeeds) { replay(KVQ_FUZZ_DIR "/print_profile/corpus", kvqFuzzPrintProfile); }

}  // namespace
