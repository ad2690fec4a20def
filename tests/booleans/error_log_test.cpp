/*
 * Checks what engine reports leave on stderr and in error_log.txt: no file before the first
 * report, then a banner with the time, the reports, and a closing block at normal exit. The
 * fixture resets the log around each test and points it at a temporary folder, and the expected
 * times come from a fake clock.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <stdexcept>

#include "booleans/engine/aabvh.h"
#include "booleans/engine/error_log.h"
#include "fake_clock.h"
#include "temp_xdg.h"

namespace {

class ErrorLog : public ::testing::Test {
protected:
    void SetUp() override {
        corkErrorLogResetForTest();
        setCorkErrorLogFolder(dir.path());
        path = dir.file("error_log.txt");
    }
    void TearDown() override { corkErrorLogResetForTest(); }
    // ctime_r ends its text with a newline, so callers add none to finish the time's line.
    std::string expectedTime() {
        time_t t = static_cast<time_t>(clock.wallSeconds());
        char buf[64];
        return ctime_r(&t, buf);
    }
    TempDir dir;
    FakeClock clock;
    std::string path;
};

TEST_F(ErrorLog, NoReportNoFile) {
    std::vector<AABVHBlob> blobs(3);
    AABVH tree(blobs);  // engine work without any report
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
}

TEST_F(ErrorLog, FirstReportAppendsBannerTimeAndReport) {
    writeFileOrDie(path, "older run\n");
    testing::internal::CaptureStderr();
    reportEngineError("empty mesh input to Cork routine.");
    reportEngineError("second");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = readFileOrEmpty(path);
    const std::string head = "older run\nBegining error logging at \n" + expectedTime();
    // Must be fatal: with a text shorter than head, the substr below would throw.
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string rest = text.substr(head.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("error at [^,]*error_log_test\\.cpp, line #[0-9]+: "
                                                  "empty mesh input to Cork routine\\.\n"
                                                  "error at [^,]+, line #[0-9]+: second\n")))
        << rest;
    EXPECT_NE(err.find("empty mesh input to Cork routine.\n"), std::string::npos);
}

TEST_F(ErrorLog, EnsureReportsTwoLinesAndThrows) {
    testing::internal::CaptureStderr();
    try {
        ENSURE(1 + 1 == 3);
        FAIL() << "ENSURE did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ENSURE FAILED");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::regex twoLines("ENSURE FAILED at [^\n]*error_log_test\\.cpp, line #[0-9]+:\n    1 \\+ 1 == 3\n");
    EXPECT_TRUE(std::regex_match(err, twoLines)) << err;
    const std::string text = readFileOrEmpty(path);
    // The banner and time come first in the file, so the match starts at the report itself.
    const size_t at = text.find("ENSURE FAILED at ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(at), twoLines)) << text;
}

TEST_F(ErrorLog, NormalExitWritesClosingBlock) {
    // fork copies unflushed stdio buffers, and the child's exit would write them a second time.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stderr);
        reportEngineError("child report");
        // std::exit runs the exit handlers but destroys no fixture object, so the child leaves the
        // temporary folder for the parent to read.
        std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string text = readFileOrEmpty(path);
    const std::string tail = "child report\nEnding error logging at \n" + expectedTime() + "\n";
    // Keeps the unsigned subtraction below from wrapping round when the log is shorter than tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_F(ErrorLog, UnwritableFolderStillReportsAndThrows) {
    // The parent folder "missing" was never created, so no log can be opened there; stderr must
    // still get the report.
    setCorkErrorLogFolder(dir.file("missing/folder"));
    testing::internal::CaptureStderr();
    EXPECT_THROW(ENSURE(false), std::runtime_error);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("    false\n"), std::string::npos);
}

}  // namespace
