#include "app/core/dump_packing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "run_process.h"
#include "temp_xdg.h"

namespace {

TEST(CrashDumpPacking, PacksDecodesAndRemovesTheDump) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 50000; ++i) bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
    const std::string dump = dir.file("0123456789abcdef0123456789abcdef01234567.dmp");
    writeFileOrDie(dump, bytes);
    std::string p = dump;
    const std::string text = packDumpFile(p);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(p, dump + ".gz");
    EXPECT_NE(::access(dump.c_str(), F_OK), 0);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);

    // The text is the packed file, the packed file is valid gzip holding the dump's bytes.
    ProcessResult decoded = runProcess({"base64", "-d"}, 30000, text);
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_EQ(decoded.out, readFileOrEmpty(p));
    EXPECT_EQ(runProcess({"gzip", "-t", p}).exitStatus, 0);
    ProcessResult unpacked = runProcess({"zcat", p});
    EXPECT_EQ(unpacked.exitStatus, 0);
    EXPECT_EQ(unpacked.out, bytes);

    // The entry is named by the dump's base name only (no folder, no user name).
    const std::string header = readFileOrEmpty(p).substr(0, 10 + 45);
    ASSERT_EQ(header.size(), 55u);
    EXPECT_EQ(header[3] & 0x08, 0x08);  // FNAME
    EXPECT_EQ(header.substr(10), std::string("0123456789abcdef0123456789abcdef01234567.dmp") + '\0');
}

TEST(CrashDumpPacking, FailuresLeaveNothingBehind) {
    TempDir dir;
    std::string missing = dir.file("missing.dmp");
    EXPECT_EQ(packDumpFile(missing), "");
    EXPECT_EQ(missing, dir.file("missing.dmp"));
    EXPECT_NE(::access((missing + ".gz").c_str(), F_OK), 0);

    // A dump path that is a link is not followed.
    writeFileOrDie(dir.file("secret"), "private");
    ASSERT_EQ(::symlink(dir.file("secret").c_str(), dir.file("link.dmp").c_str()), 0);
    std::string link = dir.file("link.dmp");
    EXPECT_EQ(packDumpFile(link), "");
    EXPECT_EQ(readFileOrEmpty(dir.file("secret")), "private");
    EXPECT_NE(::access((link + ".gz").c_str(), F_OK), 0);

    // An empty dump still packs into a valid, empty gzip stream.
    writeFileOrDie(dir.file("empty.dmp"), "");
    std::string empty = dir.file("empty.dmp");
    EXPECT_FALSE(packDumpFile(empty).empty());
    EXPECT_EQ(runProcess({"zcat", empty}).out, "");
}

}  // namespace
