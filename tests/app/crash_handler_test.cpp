/*
 * Tests crash reporting in two ways. The functions that turn a signal into a name and detail, and
 * a time into text, are called directly and compared with a table or the C library. The handler
 * itself runs in a child program that crashes in a chosen mode, because the crash ends the
 * process. The fixture holds the folder for the dump and crash.json and collects the child's exit
 * status and stderr.
 */
#include "kvq_build_paths.h"
#include "platform/crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/child_process.h"
#include "temp_xdg.h"

namespace {

TEST(CrashNames, SignalTable) {
    struct Row {
        int sig, code;
        // Matters in the SIGSEGV rows: bit 0x2 marks a write, bit 0x10 an instruction fetch,
        // neither a read. So 0x6 gives "Write AV", 0x15 the execution case and 0x4 "Read AV".
        uint64_t pfErr;
        // Turns a faulting SIGSEGV into STACK_OVERFLOW with no detail, but changes nothing for one
        // sent by a process.
        bool overflow;
        std::string name, detail;
    };
    const Row rows[] = {
        {SIGSEGV, SEGV_MAPERR, 0x4, false, "ACCESS_VIOLATION", "Read AV"},
        {SIGSEGV, SEGV_MAPERR, 0x6, false, "ACCESS_VIOLATION", "Write AV"},
        {SIGSEGV, SEGV_ACCERR, 0x15, false, "ACCESS_VIOLATION", "Data execution prevention"},
        {SIGSEGV, SEGV_MAPERR, 0x6, true, "STACK_OVERFLOW", ""},
        {SIGBUS, BUS_ADRALN, 0, false, "DATATYPE_MISALIGNMENT", ""},
        {SIGBUS, BUS_ADRERR, 0, false, "IN_PAGE_ERROR", "NTSTATUS: 0x2"},
        {SIGBUS, 0x1A, 0, false, "IN_PAGE_ERROR", "NTSTATUS: 0x1A"},
        {SIGILL, ILL_ILLOPC, 0, false, "ILLEGAL_INSTRUCTION", ""},
        {SIGILL, ILL_PRVOPC, 0, false, "PRIV_INSTRUCTION", ""},
        {SIGFPE, FPE_INTDIV, 0, false, "INT_DIVIDE_BY_ZERO", ""},
        {SIGFPE, FPE_INTOVF, 0, false, "INT_OVERFLOW", ""},
        {SIGFPE, FPE_FLTDIV, 0, false, "FLT_DIVIDE_BY_ZERO", ""},
        {SIGFPE, FPE_FLTOVF, 0, false, "FLT_OVERFLOW", ""},
        {SIGFPE, FPE_FLTUND, 0, false, "FLT_UNDERFLOW", ""},
        {SIGFPE, FPE_FLTRES, 0, false, "FLT_INEXACT_RESULT", ""},
        {SIGFPE, FPE_FLTINV, 0, false, "FLT_INVALID_OPERATION", ""},
        {SIGFPE, FPE_FLTSUB, 0, false, "", ""},
        {SIGTRAP, TRAP_BRKPT, 0, false, "BREAKPOINT", ""},
        {SIGABRT, SI_TKILL, 0, false, "", ""},
        // Sent by a process (kill, sigqueue, tgkill), not raised by a fault: named as abort is.
        {SIGSEGV, SI_USER, 0x4, false, "", ""},
        {SIGSEGV, SI_TKILL, 0x6, true, "", ""},
        {SIGBUS, SI_USER, 0, false, "", ""},
        {SIGILL, SI_QUEUE, 0, false, "", ""},
        {SIGFPE, SI_USER, 0, false, "", ""},
        {SIGTRAP, SI_USER, 0, false, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name + " " + std::to_string(r.sig) + "/" + std::to_string(r.code));
        char detail[64];
        // Filled with x so that a detail the function left unwritten cannot pass for an empty one.
        std::memset(detail, 'x', sizeof detail);
        EXPECT_EQ(platform::crashName(r.sig, r.code, r.pfErr, r.overflow, detail, sizeof detail), r.name);
        EXPECT_EQ(std::string(detail), r.detail);
    }
}

TEST(CrashNames, TimeTextMatchesTheCLibrary) {
    // The samples sit on calendar edges: leap days in 2000 and 2024, the missing one in 2100, the
    // last second of a day and of a year. With offset -18000, time 0 becomes 1969-12-31 19-00-00,
    // so negative times are covered as well.
    const int64_t samples[] = {0, 951782400 /* 2000-02-29 */, 1700000000, 4102444799 /* 2099-12-31 */,
                               4107542400 /* 2100-03-01 */, 1709251199, 86399, 31535999};
    for (int64_t t : samples) {
        for (long offset : {0L, 3600L, -18000L, 19800L}) {
            char ours[24];
            platform::formatCrashTime(t, offset, ours);
            // Adding the offset before gmtime_r keeps the expected text independent of the
            // machine's time zone.
            time_t shifted = static_cast<time_t>(t + offset);
            struct tm tm;
            gmtime_r(&shifted, &tm);
            char want[32];
            strftime(want, sizeof want, "%Y-%m-%d %H-%M-%S", &tm);
            EXPECT_STREQ(ours, want) << t << " " << offset;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers own SIGSEGV
#else
constexpr bool kSanitized = false;
#endif

const char kSession[] = "0123456789abcdef0123456789abcdef01234567";

struct CrashRun {
    // Stays -1 when the child did not start or gave no exit status, which cannot match an expected
    // 128 + signal.
    int status = -1;
    std::string err;
};

class Crash : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "sanitizer build";
    }
    CrashRun crash(const std::string& mode, bool withJson = true) {
        platform::SpawnOptions o;
        o.pipeStdout = o.pipeStderr = true;
        std::vector<std::string> argv{std::string(KVQ_BINARY_DIR) + "/tools/kvq-crashtest", mode, dump(),
                                      withJson ? json() : std::string(), kSession};
        auto child = platform::ChildProcess::start(argv, o);
        CrashRun r;
        // ASSERT macros return without a value and cannot be used in this non-void method, so a
        // null child is reported here and handled by the return below.
        EXPECT_NE(child, nullptr);
        if (!child) return r;
        std::string out;
        EXPECT_TRUE(child->communicate("", out, r.err, 10000)) << "still running: " << mode;
        auto st = child->wait(0);
        // A child with no status by now is terminated, so that a hung mode does not outlive its
        // test.
        if (!st) child->terminate(100);
        r.status = st ? *st : -1;
        return r;
    }
    std::string dump() const { return dir.file(std::string(kSession) + ".dmp"); }
    std::string json() const { return dir.file("crash.json"); }
    TempDir dir;
};

// The crash.json text apart from its time, and the time's shape.
void expectCrashJson(const std::string& text, const std::string& detail, const std::string& name) {
    const std::string head = std::string("{\"session_id\":\"") + kSession + "\",\"exception_msg\":\"" + detail +
                             "\",\"exception_name\":\"" + name + "\",\"_timestamp\":\"";
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    const std::string stamp = text.substr(head.size());
    // Nineteen characters of time plus the closing quote and brace. Checked first, since the loop
    // below indexes stamp by position.
    ASSERT_EQ(stamp.size(), 21u) << text;
    EXPECT_EQ(stamp.substr(19), "\"}");
    const std::string shape = "dddd-dd-dd dd-dd-dd";
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? (stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] == shape[i]) << stamp;
}

TEST_F(Crash, EachModeDiesOfItsSignalAndLeavesDumpAndCrashJson) {
    struct Row {
        const char* mode;
        int sig;
        const char* name;
        const char* detail;
    };
    // Where crashName gives empty text, crash.json shows "?" for the name and "none" for the
    // detail, as in the abort row.
    const Row rows[] = {
        {"segv-write", SIGSEGV, "ACCESS_VIOLATION", "Write AV"},
        {"segv-read", SIGSEGV, "ACCESS_VIOLATION", "Read AV"},
        {"exec-data", SIGSEGV, "ACCESS_VIOLATION", "Data execution prevention"},
        {"abort", SIGABRT, "?", "none"},
        {"fpe-int", SIGFPE, "INT_DIVIDE_BY_ZERO", "none"},
        {"stack-overflow", SIGSEGV, "STACK_OVERFLOW", "none"},
        {"worker-thread", SIGSEGV, "ACCESS_VIOLATION", "Write AV"},
    };
    // The rows share one dump path and one json path. Both files are removed before each run, or a
    // mode that wrote nothing would pass on the files of the row before.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        ::unlink(dump().c_str());
        ::unlink(json().c_str());
        CrashRun run = crash(r.mode);
        // Death by a signal shows as 128 plus its number, so 139 for SIGSEGV (11).
        EXPECT_EQ(run.status, 128 + r.sig);
        EXPECT_NE(run.err.find("CreateMiniDump"), std::string::npos);
        const std::string d = readFileOrEmpty(dump());
        // Guards the fixed-offset reads below: magic in bytes 0 to 7, version at 8, signal at 12.
        ASSERT_GE(d.size(), 36u);
        EXPECT_EQ(std::memcmp(d.data(), platform::kCrashDumpMagic, 8), 0);
        uint32_t version, sig;
        std::memcpy(&version, d.data() + 8, 4);
        std::memcpy(&sig, d.data() + 12, 4);
        EXPECT_EQ(version, platform::kCrashDumpVersion);
        EXPECT_EQ(sig, static_cast<uint32_t>(r.sig));
        EXPECT_NE(d.find("r-xp"), std::string::npos);  // executable mappings
        struct stat st;
        ASSERT_EQ(::stat(dump().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        expectCrashJson(readFileOrEmpty(json()), r.detail, r.name);
    }
}

TEST_F(Crash, TwoThreadsLeaveOneReport) {
    CrashRun run = crash("two-threads");
    EXPECT_EQ(run.status, 128 + SIGSEGV);
    size_t first = run.err.find("CreateMiniDump");
    ASSERT_NE(first, std::string::npos);
    // A second hit would mean that both threads had started a report.
    EXPECT_EQ(run.err.find("CreateMiniDump", first + 1), std::string::npos) << run.err;
    expectCrashJson(readFileOrEmpty(json()), "Write AV", "ACCESS_VIOLATION");
}

// A link already standing at the dump path must make creating the dump fail and leave the link's
// target as it was. The child still has to die of its own signal.
TEST_F(Crash, PlantedLinkIsNotFollowed) {
    writeFileOrDie(dir.file("victim"), "precious");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dump().c_str()), 0);
    CrashRun run = crash("segv-write");
    EXPECT_EQ(run.status, 128 + SIGSEGV);
    EXPECT_EQ(readFileOrEmpty(dir.file("victim")), "precious");
    EXPECT_NE(run.err.find("CreateFile failed. Error: "), std::string::npos) << run.err;
    EXPECT_NE(::access(json().c_str(), F_OK), 0);  // no report without a dump
}

TEST_F(Crash, NoCrashJsonWithoutItsPath) {
    // With false the child gets an empty string as json path; the dump must be written all the
    // same.
    CrashRun run = crash("abort", false);
    EXPECT_EQ(run.status, 128 + SIGABRT);
    EXPECT_FALSE(readFileOrEmpty(dump()).empty());
    EXPECT_NE(::access(json().c_str(), F_OK), 0);
}

}  // namespace
