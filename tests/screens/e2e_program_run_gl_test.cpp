// Program runs leave nothing behind: closing a run whose program asks about its unsaved document
// still ends it by its own close path; a program killed while it asks takes its question (SDL's
// forked message-box child) along; the printer service it launched in a session of its own ends
// with the run; marked processes of runs whose test process is gone are ended by the next run.
#include "kvq_build_paths.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e_program_fixture.h"

extern char** environ;

namespace {

class ProgramRunEndToEnd : public ProgramWithService {
protected:
    static std::string exeOf(pid_t p) {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec).string();
    }
    // The run's processes that run the given executable.
    std::vector<pid_t> running(const std::string& exe) const {
        std::vector<pid_t> out;
        for (pid_t p : program_.processes())
            if (exeOf(p) == exe) out.push_back(p);
        return out;
    }
    static std::string serviceBinary() { return std::string(KVQ_BINARY_DIR) + "/GQTR/GQTR"; }
    // The program with an unsaved document (an imported mesh) and its service up.
    void startWithDocument() {
        startProgram({KVQ_SOURCE_DIR "/tests/printing/data/cube.stl"}, {}, serviceArgs());
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return control("sim.advance", "1"); })) << "the service did not start";
        ASSERT_EQ(running(serviceBinary()).size(), 1u) << "the service does not carry the run's mark";
    }
};

// `sleep` with the given run mark in its environment.
pid_t markedSleep(const std::string& mark) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("KVQ_PROGRAM_RUN=" + mark);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"sleep", "60", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0) return 0;
    return pid;
}

bool reaped(pid_t pid, int ms) {
    return ProgramRun::waitUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, ms);
}

}  // namespace

TEST_F(ProgramRunEndToEnd, CloseAnswersTheUnsavedDocumentQuestionAndLeavesNothing) {
    startWithDocument();
    ASSERT_FALSE(HasFatalFailure());
    // A live run is nobody's orphan.
    ProgramRun::endOrphanedRuns();
    EXPECT_TRUE(program_.running());
    EXPECT_EQ(running(serviceBinary()).size(), 1u);

    EXPECT_EQ(program_.close(), 0) << "the question was not answered; the program had to be killed";
    EXPECT_TRUE(program_.processes().empty());
}

TEST_F(ProgramRunEndToEnd, AProgramKilledWhileItAsksTakesItsQuestionAlong) {
    startWithDocument();
    ASSERT_FALSE(HasFatalFailure());
    // The close request asks about the document.
    runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", main_}, 5000);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !otherWindows().empty(); })) << "no question was shown";
    ::kill(program_.pid(), SIGKILL);  // the program alone, as a crash would end it
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return running(ProgramRun::binary()).empty(); }, 5000))
        << "a copy of the program outlived it";
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return otherWindows().empty(); }, 5000)) << "the question outlived the program";
    // The service (its own session) is still there until the run ends it.
    EXPECT_EQ(running(serviceBinary()).size(), 1u);
    EXPECT_EQ(program_.close(), 128 + SIGKILL);
    EXPECT_TRUE(program_.processes().empty());
}

TEST_F(ProgramRunEndToEnd, OrphansOfThisBuildsRunsAreEndedOthersAreNot) {
    // A test process that has gone: a child that already ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(reaped(gone, 5000));
    const std::string deadOwner = std::to_string(gone) + "|1|1";
    const pid_t orphan = markedSleep(std::string(KVQ_BINARY_DIR) + "|" + deadOwner);
    const pid_t otherBuild = markedSleep("/elsewhere/build|" + deadOwner);
    ASSERT_GT(orphan, 0);
    ASSERT_GT(otherBuild, 0);

    // Any test of this build that starts a program meanwhile ends orphans too, so the orphan may
    // be gone before this call counts it: what must hold is that it is ended.
    ProgramRun::endOrphanedRuns();
    EXPECT_TRUE(reaped(orphan, 5000)) << "the orphan of this build was not ended";
    EXPECT_EQ(::waitpid(otherBuild, nullptr, WNOHANG), 0) << "another build's process was ended";
    ::kill(otherBuild, SIGKILL);
    ::waitpid(otherBuild, nullptr, 0);
}
