/*
 * Runs the usage logger against a temporary data folder and a fake web service, and checks the
 * files it leaves and the requests it makes. A test plants what an earlier run would have left,
 * calls init, which turns that into exit and error entries and starts this run's state, and then
 * looks at the cache folder. Consent decides the rest: 0 records without sending, 1 also uploads
 * on another thread, 2 records nothing. Tests that upload must call joinUpload before they read
 * the recorded requests.
 */
#include "app/core/usage_logger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>


#include "log_capture.h"
#include "run_process.h"
#include "usage_logger_env.h"

namespace {

using Strings = std::vector<std::string>;

// Records every request; answers with the queued replies (default: accepted).
struct Service : UsageRequestService {
    // Guards the two lists below, which the upload thread and the test thread both use.
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> sent;  // method, parameters joined
    std::vector<platform::HttpResponse> replies;
    // When set, postRequest hangs until it is cancelled; inPost then tells the test that the
    // upload has got that far.
    std::atomic<bool> blockUntilCancel{false};
    std::atomic<bool> inPost{false};
    std::string buildRequest(const std::string& method,
                             const std::vector<std::pair<std::string, std::string>>& params) override {
        std::string joinedParams;
        for (const auto& p : params) joinedParams += p.first + "=" + p.second + ";";
        std::lock_guard<std::mutex> lock(m);
        // Recorded when the request is built, so an entry that is built but whose post is aborted
        // counts as sent here too.
        sent.emplace_back(method, joinedParams);
        return method + "|" + joinedParams;
    }
    platform::HttpResponse postRequest(const std::string&, const std::atomic<bool>* cancel) override {
        inPost = true;
        // The loop reads through cancel without a check, so a test that sets this flag relies on
        // the logger passing a cancel flag.
        if (blockUntilCancel) {
            while (!cancel->load()) std::this_thread::yield();
            platform::HttpResponse r;
            r.errorCode = 42;
            r.errorMessage = "aborted";
            r.aborted = true;
            return r;
        }
        std::lock_guard<std::mutex> lock(m);
        if (!replies.empty()) {
            auto r = replies.front();
            replies.erase(replies.begin());
            return r;
        }
        // With no reply queued the service accepts, and the logger then deletes the entry it sent.
        platform::HttpResponse ok;
        ok.status = 200;
        ok.body = R"({"success":true,"data":{"success":true}})";
        return ok;
    }
};

platform::HttpResponse reply(long status, const std::string& body, int error = 0) {
    platform::HttpResponse r;
    r.status = status;
    r.body = body;
    r.errorCode = error;
    // The message goes with a nonzero error code; the reply table later looks for this text in the
    // log.
    r.errorMessage = error ? "connection dropped" : "";
    return r;
}

const char* const kPrev = kPrevSession;
const char* const kNow = kLaunchTime;

// Each test gets a fresh temporary tree, clock and host. A Logger lives in the test body and so is
// destroyed before the host and service it was given pointers to.
class UsageLogger : public ::testing::Test, protected UsageLoggerEnv {
protected:
    Service service;
};

TEST_F(UsageLogger, FirstRunWritesStateAndLaunchEntry) {
    LogCapture quiet;
    Logger logger;
    EXPECT_TRUE(logger.init(data, &host, &service));
    // The entry is named after the launch time with its blank turned into an underscore.
    EXPECT_EQ(cacheNames(), (Strings{"2023-11-14_22-13-20.json", "sstate.json"}));
    EXPECT_EQ(readFileOrEmpty(cache + "/sstate.json"), goldenEntry("state.json", logger));
    EXPECT_EQ(readFileOrEmpty(cache + "/2023-11-14_22-13-20.json"), goldenEntry("launch-entry.json", logger));
    struct stat st;
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The dump carries the session id in its name, which is how the next run can match it to the
    // state file.
    EXPECT_EQ(logger.dumpPath(), cache + "/" + logger.sessionId() + ".dmp");
    EXPECT_EQ(logger.crashHandlerSetup().crashJsonPath, cache + "/crash.json");

    // The state file is rewritten at once, so a run that dies during shutdown still leaves this
    // checkpoint behind.
    logger.checkpoint("shutdownStart");
    EXPECT_EQ(readFileOrEmpty(cache + "/sstate.json"), goldenEntry("state-shutdown-start.json", logger));

    // A crash recorded outside a signal handler.
    logger.reportCrash("ACCESS_VIOLATION", "Write AV");
    EXPECT_EQ(readFileOrEmpty(cache + "/crash.json"), goldenEntry("crash.json", logger));
}

TEST_F(UsageLogger, PreviousRunTable) {
    const std::string packedMarker = "KVQDUMP-bytes";
    struct Row {
        const char* what;
        std::string state;
        bool dump;
        std::string crashJson;
        std::string exitData;  // "" = no exit entry
        std::string stamp;     // the exit entry's time in its file name
        std::string errorTail; // "" = no error entry; else the members after the common ones, without misc_data
    };
    // Left without its closing brace so that a row can add a checkpoint before closing the object.
    const std::string prevState = std::string("{\"session_id\":\"") + kPrev +
                                  "\",\"software_version\":\"1.2.280\",\"_timestamp\":\"2023-11-01 10-00-00\"";
    const std::string sameCrash = std::string("{\"session_id\":\"") + kPrev +
                                  "\",\"exception_msg\":\"Write AV\",\"exception_name\":\"ACCESS_VIOLATION\","
                                  "\"_timestamp\":\"2023-11-01 10-05-00\"}";
    const std::string otherCrash =
        "{\"session_id\":\"ffffffffffffffffffffffffffffffffffffffff\",\"exception_msg\":\"Read AV\","
        "\"exception_name\":\"ACCESS_VIOLATION\",\"_timestamp\":\"2023-10-01 10-05-00\"}";
    // The first four rows have no usable state: they must give no exit entry, and the state is
    // simply written anew. The deeply nested one would exhaust the stack of a parser that recurses
    // without a limit. In the shutdownStart row a dump exists, yet the checkpoint wins and no
    // error is reported.
    const Row rows[] = {
        {"no state file", "", false, "", "", "", ""},
        {"unparsable state", "{\"session_id\":", false, "", "", "", ""},
        {"root not an object", "[1,2]", false, "", "", "", ""},
        {"state nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), false, "", "", "", ""},
        {"crash with dump and matching crash.json", prevState + "}", true, sameCrash,
         "{\\\"checkpoint\\\":\\\"crash\\\",\\\"timestamp\\\":\\\"2023-11-01 10-05-00\\\"}", "2023-11-01_10-05-00",
         ",\"exception_msg\":\"Write AV\",\"exception_name\":\"ACCESS_VIOLATION\",\"log\":\"\",\"stack\":\"?\""},
        {"crash with dump, crash.json of another session", prevState + "}", true, otherCrash,
         "{\\\"checkpoint\\\":\\\"crash\\\",\\\"timestamp\\\":\\\"2023-11-01 10-00-00\\\"}", "2023-11-01_10-00-00",
         ",\"exception_msg\":\"none\",\"exception_name\":\"?\",\"log\":\"\",\"stack\":\"?\""},
        {"crash without dump", prevState + "}", false, sameCrash,
         "{\\\"checkpoint\\\":\\\"crash\\\",\\\"timestamp\\\":\\\"2023-11-01 10-00-00\\\"}", "2023-11-01_10-00-00", ""},
        {"shutdownStart with a dump", prevState + ",\"_checkpoint\":\"shutdownStart\"}", true, sameCrash,
         "{\\\"checkpoint\\\":\\\"shutdownStart\\\",\\\"timestamp\\\":\\\"2023-11-01 10-00-00\\\"}", "2023-11-01_10-00-00", ""},
        {"normalExit", prevState + ",\"_checkpoint\":\"normalExit\"}", false, "",
         "{\\\"checkpoint\\\":\\\"normalExit\\\",\\\"timestamp\\\":\\\"2023-11-01 10-00-00\\\"}", "2023-11-01_10-00-00", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one fixture, so files of the row before would otherwise show up in this
        // row's listing.
        removeTree(cache);
        if (!r.state.empty()) plant("sstate.json", r.state);
        if (r.dump) plant(std::string(kPrev) + ".dmp", packedMarker);
        if (!r.crashJson.empty()) plant("crash.json", r.crashJson);
        LogCapture quiet;
        Logger logger;
        logger.init(data, &host, &service);  // consent 0: everything recorded, nothing sent

        const std::string exitName = r.stamp + "e.json";
        Strings want{"2023-11-14_22-13-20.json"};
        std::string errorName;
        if (!r.errorTail.empty()) {
            // Cuts the six characters of "e.json" and leaves the bare time:
            // "2023-11-01_10-05-00e.json" becomes "2023-11-01_10-05-00error.json".
            errorName = exitName.substr(0, exitName.size() - 6) + "error.json";
            want.push_back(errorName);
        }
        if (!r.exitData.empty()) want.push_back(exitName);
        if (!r.crashJson.empty()) want.push_back("crash.json");
        // A reported dump has moved into the error entry and its file is gone; a dump that led to
        // no report stays where it was.
        if (r.dump && r.errorTail.empty()) want.push_back(std::string(kPrev) + ".dmp");
        want.push_back("sstate.json");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(cacheNames(), want);
        if (!r.exitData.empty()) {
            EXPECT_EQ(readFileOrEmpty(cache + "/" + exitName),
                      common(kPrev, "1.2.280", logger) + ",\"key\":\"session.exit\",\"data_text\":\"" + r.exitData +
                          "\",\"data_int\":\"1\"}");
        }
        if (!r.errorTail.empty()) {
            const std::string text = readFileOrEmpty(cache + "/" + errorName);
            // misc_data is a string that itself holds JSON, so its inner quotes appear escaped in
            // the file.
            const std::string head = common(kPrev, "1.2.280", logger) + r.errorTail + ",\"misc_data\":\"{\\\"dump\\\":\\\"";
            ASSERT_EQ(text.substr(0, head.size()), head);
            // The closing text is five characters long, a backslash, a quote, a brace, a quote and
            // a brace; what lies between it and the head is the packed dump.
            const std::string b64 = text.substr(head.size(), text.size() - head.size() - 5);
            EXPECT_EQ(text.substr(text.size() - 5), "\\\"}\"}");
            // Unpacked with the system's own tools and not the program's code, which proves that
            // the dump is plain gzip in base64.
            ProcessResult unpacked = runProcess({"sh", "-c", "base64 -d | zcat"}, 30000, b64);
            EXPECT_EQ(unpacked.out, packedMarker);
        }
    }
}

TEST_F(UsageLogger, EventsBecomeExitData) {
    plant("sstate.json", std::string("{\"session_id\":\"") + kPrev + "\",\"software_version\":\"1.2.280\","
                                                                      "\"_checkpoint\":\"normalExit\",\"_timestamp\":\"2023-11-01 10-00-00\"}");
    // Has no closing bracket, just as logEvent leaves it: values can be appended without rewriting
    // the file, and the reader has to supply the end.
    plant("sevents.json", "[{\"gcode_size\":5},{\"gcode_size\":7}");
    plant("sjobs.json", "[{\"job\":1}");
    LogCapture quiet;
    Logger logger;
    logger.init(data, &host, &service);
    EXPECT_EQ(readFileOrEmpty(cache + "/2023-11-01_10-00-00e.json"), goldenEntry("exit-entry.json", logger));
    // This run's events start afresh, as "[" and values joined by ",".
    EXPECT_NE(::access((cache + "/sevents.json").c_str(), F_OK), 0);
    logger.logEvent("{\"gcode_size\":11}");
    logger.logEvent("{\"gcode_size\":12}");
    EXPECT_EQ(readFileOrEmpty(cache + "/sevents.json"), "[{\"gcode_size\":11},{\"gcode_size\":12}");
    // An independent parser accepts the file once the bracket is added and finds both values.
    ProcessResult py = runProcess(
        {testPython(), "-c", "import json,sys; print(len(json.loads(open(sys.argv[1]).read() + ']')))",
         cache + "/sevents.json"});
    EXPECT_EQ(py.out, "2\n");
}

TEST_F(UsageLogger, DeclinedConsentRecordsNothing) {
    host.consent = 2;
    const std::string earlier = "{\"session_id\":\"x\"}";
    plant("sstate.json", earlier);
    plant("ffffffffffffffffffffffffffffffffffffffff.dmp", "old dump");
    // The part before ".dmp" is not a session id, so the clean-up at start must leave this file
    // alone.
    plant("notes.dmp", "not a session");
    Logger logger;
    logger.init(data, &host, &service);
    EXPECT_EQ(cacheNames(), (Strings{"notes.dmp", "sstate.json"}));  // other sessions' dumps gone at start
    EXPECT_EQ(readFileOrEmpty(cache + "/sstate.json"), earlier);
    // The installation id is still created when consent is declined; it lies outside the cache
    // folder.
    EXPECT_EQ(readFileOrEmpty(xdg.configHome() + "/dev.odirizerurevizuvod.ud").size(), 8u);
    logger.logEvent("{\"gcode_size\":1}");
    logger.checkpoint("normalExit");
    EXPECT_EQ(cacheNames(), (Strings{"notes.dmp", "sstate.json"}));
    // An empty path is how the crash handler learns that it must write no crash.json.
    EXPECT_EQ(logger.crashHandlerSetup().crashJsonPath, "");
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(UsageLogger, CraftedSessionIdReachesNoOutsideDump) {
    // Seen from the cache folder, "../../x.dmp" is exactly this file. Were the id used unchecked,
    // the file would be packed into an error entry and removed.
    writeFileOrDie(xdg.stateHome() + "/x.dmp", "outside");
    plant("sstate.json", "{\"session_id\":\"../../x\",\"software_version\":\"1\",\"_timestamp\":\"2023-11-01 10-00-00\"}");
    LogCapture quiet;
    Logger logger;
    logger.init(data, &host, &service);
    EXPECT_EQ(readFileOrEmpty(xdg.stateHome() + "/x.dmp"), "outside");
    for (const auto& n : cacheNames()) EXPECT_EQ(n.find("error"), std::string::npos) << n;
}

// Whatever of the user's holds the cache folder's name keeps its mode and contents: it is moved
// aside, and the entries go to a fresh private folder.
TEST_F(UsageLogger, ANameThatIsNotOurFolderIsMovedAsideUntouched) {
    const std::string outside = xdg.home() + "/mine";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string target;  // the file whose mode and contents must stay
        // False for the one case where the name is already a real folder, which is used in place.
        bool movedAside;
    };
    const std::vector<Case> cases{
        {"plain file", [&] { writeFileOrDie(cache, "my notes"); ASSERT_EQ(::chmod(cache.c_str(), 0644), 0); }, "", true},
        {"link to a file", [&] { writeFileOrDie(outside + "/notes.txt", "my notes");
                                 ASSERT_EQ(::symlink((outside + "/notes.txt").c_str(), cache.c_str()), 0); },
         outside + "/notes.txt", true},
        {"link to a folder", [&] { writeFileOrDie(outside + "/sevents.json", "my notes");
                                   writeFileOrDie(outside + "/sjobs.json", "my notes");
                                   // The link leads to a folder holding files with the logger's
                                   // own names, so following it would overwrite or delete them.
                                   ASSERT_EQ(::symlink(outside.c_str(), cache.c_str()), 0); },
         outside + "/sjobs.json", true},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(cache.c_str(), 0644), 0); }, "", true},
        {"our own open folder", [&] { ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0); }, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeTree(outside);
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
        // mkdir's mode is reduced by the umask; chmod makes it exactly 0755, which is compared at
        // the end.
        ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
        // Also clears what the case before moved aside, or the count below would include it.
        for (const auto& e : std::filesystem::directory_iterator(data)) std::filesystem::remove_all(e.path());
        c.make();
        struct stat before{};
        if (!c.target.empty()) {
            ASSERT_EQ(::chmod(c.target.c_str(), 0644), 0);
            ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
        }
        struct stat held{};
        // lstat describes a link itself and not its target, so the inode can be compared after the
        // move.
        ASSERT_EQ(::lstat(cache.c_str(), &held), 0);
        LogCapture quiet;
        {
            Logger logger;
            EXPECT_TRUE(logger.init(data, &host, &service));
        }
        struct stat st{};
        ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(cacheNames().size(), 2u);  // the state and the launch entry
        if (!c.target.empty()) {
            struct stat after{};
            ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
            // A chmod of the cache path that followed the link would have changed this mode.
            EXPECT_EQ(after.st_mode & 07777, 0644u);
            EXPECT_EQ(readFileOrEmpty(c.target), "my notes");
        }
        struct stat o{};
        EXPECT_EQ(::stat(outside.c_str(), &o), 0);
        EXPECT_EQ(o.st_mode & 07777, 0755u);
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(data))
            if (e.path().filename().string().rfind("pipc.not-ours-", 0) == 0) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), c.movedAside ? 1u : 0u);
        if (c.movedAside) {
            struct stat moved{};
            ASSERT_EQ(::lstat(aside[0].c_str(), &moved), 0);
            // The same inode means the thing was renamed, not copied; a link is still a link and a
            // pipe still a pipe.
            EXPECT_EQ(moved.st_ino, held.st_ino);
            EXPECT_EQ(moved.st_mode, held.st_mode);
            // Only a regular file is read: a link is no regular file to lstat, and opening a pipe
            // without a writer would hang the test.
            if (S_ISREG(moved.st_mode)) EXPECT_EQ(readFileOrEmpty(aside[0]), "my notes");
        } else {
            // The logger's own folder is kept and merely tightened from 0755 to 0700.
            EXPECT_EQ(st.st_ino, held.st_ino);
        }
    }
}

TEST_F(UsageLogger, SameTagInOneSecondKeepsBoth) {
    LogCapture quiet;
    Logger logger;
    logger.init(data, &host, &service);
    LogDataEntry a, b;
    a.key = b.key = "print";
    a.timestamp = b.timestamp = "2023-11-14 22-13-21";
    a.dataText = "1";
    b.dataText = "2";
    EXPECT_TRUE(logger.writeEntry(a));
    EXPECT_TRUE(logger.writeEntry(b));
    EXPECT_NE(readFileOrEmpty(cache + "/2023-11-14_22-13-21.json").find("\"data_text\":\"1\""), std::string::npos);
    // The time makes the file name, so a second entry in the same second gets "_2" and does not
    // replace the first.
    EXPECT_NE(readFileOrEmpty(cache + "/2023-11-14_22-13-21_2.json").find("\"data_text\":\"2\""), std::string::npos);

    // Without data an event carries neither "data_text" nor "data_int".
    LogDataEntry bare;
    bare.key = "print";
    bare.timestamp = "2023-11-14 22-13-22";
    EXPECT_TRUE(logger.writeEntry(bare));
    EXPECT_EQ(readFileOrEmpty(cache + "/2023-11-14_22-13-22.json"),
              common(logger.sessionId(), "1.2.287", logger) + ",\"key\":\"print\"}");
}

TEST_F(UsageLogger, UploadSendsNewestTwentyOldestFirst) {
    LogCapture quiet;
    Logger logger;
    logger.init(data, &host, &service);  // consent 0: nothing sent yet
    EXPECT_TRUE(service.sent.empty());
    ::unlink((cache + "/2023-11-14_22-13-20.json").c_str());
    // Entries 0 to 24, of which the newest twenty, 5 to 24, are sent. The five oldest are deleted
    // unsent, as the final listing shows. The last name ends in capitals to show that the error
    // suffix is recognised in either case.
    for (int i = 0; i < 25; ++i) {
        char name[64];
        snprintf(name, sizeof name, "2023-01-01_00-00-%02d%s", i, i == 24 ? "ERROR.JSON" : ".json");
        // Just "a" becomes a parameter: a text value that starts with an underscore, a number and
        // an object are left out.
        plant(name, "{\"a\":\"v" + std::to_string(i) + "\",\"b\":\"_hidden\",\"n\":5,\"o\":{\"x\":\"y\"}}");
    }
    plant("crash.json", "{\"a\":\"crash\"}");
    host.consent = 1;
    logger.startUpload();  // consent given later
    logger.joinUpload();
    ASSERT_EQ(service.sent.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        // Request 0 carries entry 5 and request 19 carries entry 24, so sending goes from old to
        // new.
        EXPECT_EQ(service.sent[static_cast<size_t>(i)].second, "a=v" + std::to_string(i + 5) + ";");
        EXPECT_EQ(service.sent[static_cast<size_t>(i)].first, i == 19 ? "log_software_error" : "log_software_data");
    }
    // crash.json lies in the same folder but is neither sent nor deleted by the upload.
    EXPECT_EQ(cacheNames(), (Strings{"crash.json", "sstate.json"}));
}

TEST_F(UsageLogger, UnparsableEntryIsDeletedUnsent) {
    host.consent = 1;
    plant("2023-01-01_00-00-00.json", "{\"a\":");
    LogCapture quiet;
    Logger logger;
    logger.init(data, &host, &service);
    logger.joinUpload();
    // The one request is this run's own launch entry; the broken file must not hold it up.
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].first, "log_software_data");
    EXPECT_NE(service.sent[0].second.find("key=session.launch;"), std::string::npos);
    EXPECT_EQ(cacheNames(), (Strings{"sstate.json"}));
}

TEST_F(UsageLogger, RepliesThatDoNotAcceptKeepTheEntry) {
    LogCapture log;
    Logger logger;
    logger.init(data, &host, &service);
    struct Row {
        const char* what;
        platform::HttpResponse r;
        bool result, deleted;
    };
    // True means the service has dealt with the entry, even by refusing it, and the file is
    // deleted, since sending it again would change nothing. False keeps the file for a later try:
    // a server error, a rate limit, a page that is not JSON, or no proper reply. A JSON body alone
    // is not enough, as the 429 row shows, and a 400 that carries a refusal still counts as an
    // answer.
    const Row rows[] = {
        {"accepted", reply(200, R"({"success":true,"data":{"success":true}})"), true, true},
        {"data refused", reply(200, R"({"success":true,"data":{"success":false,"msg":"quota"}})"), true, true},
        {"refused", reply(200, R"({"success":false,"msg":"bad entry"})"), true, true},
        {"refused with 400", reply(400, R"({"success":false})"), true, true},
        {"2xx JSON of another shape", reply(200, R"({"ok":1})"), true, true},
        {"server error page", reply(500, "<html>oops</html>"), false, false},
        {"rate limited", reply(429, R"({"error":"slow down"})"), false, false},
        {"captive portal", reply(200, "<html>login</html>"), false, false},
        {"dropped connection", reply(0, "", 56), false, false},
        {"reply nested 100,000 deep", reply(200, std::string(100000, '[')), false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = cache + "/2023-01-01_00-00-00.json";
        // Written anew for each row because an accepting reply deletes it.
        writeFileOrDie(file, "{}");
        EXPECT_EQ(logger.checkReply(r.r, file), r.result);
        EXPECT_EQ(::access(file.c_str(), F_OK) != 0, r.deleted);
    }
    EXPECT_TRUE(log.contains("quota"));
    EXPECT_TRUE(log.contains("bad entry"));
    EXPECT_TRUE(log.contains("JSON response format error"));
    EXPECT_TRUE(log.contains("connection dropped"));
    // Counted before the next reply, so the check below shows that being unreachable adds no
    // error.
    const size_t errors = log.errors().size();
    // Out of reach (offline, no service configured): kept for later and no error in the log.
    platform::HttpResponse away;
    away.errorCode = 7;
    away.unreachable = true;
    away.errorMessage = "No web-service address is configured";
    const std::string file = cache + "/2023-01-01_00-00-01.json";
    writeFileOrDie(file, "{}");
    EXPECT_FALSE(logger.checkReply(away, file));
    EXPECT_EQ(::access(file.c_str(), F_OK), 0);
    EXPECT_EQ(log.errors().size(), errors);
    EXPECT_TRUE(log.contains("No web-service address is configured"));
}

TEST_F(UsageLogger, StopDuringSlowReplyKeepsTheFile) {
    LogCapture quiet;
    host.consent = 1;
    service.blockUntilCancel = true;
    Logger logger;
    logger.init(data, &host, &service);
    while (!service.inPost) std::this_thread::yield();
    // Called once the request is surely under way. It has to raise the cancel flag, or postRequest
    // would never return; the aborted reply then leaves the entry for the next run.
    logger.stopUpload();
    EXPECT_EQ(::access((cache + "/2023-11-14_22-13-20.json").c_str(), F_OK), 0);
}

TEST(UsageLoggerTexts, DisplayInfo) {
    auto modes = [](int i, int* w, int* h) {
        // Display 1 fails while display 2 still gives a width of 1918, which shows that one
        // failure neither ends the list nor shifts the indexes.
        if (i == 1) return false;
        *w = 1920 - i;
        *h = 1080;
        return true;
    };
    EXPECT_EQ(Logger::displayInfo(0, modes), "");
    // A negative count stands for a failed query and gives its own text, unlike zero displays,
    // which give an empty one.
    EXPECT_EQ(Logger::displayInfo(-1, modes), "error detecting display count");
    EXPECT_EQ(Logger::displayInfo(3, modes), "1920x1080, error retrieving display mode, 1918x1080");
    EXPECT_EQ(Logger::displayInfo(2, [](int, int*, int*) { return false; }),
              "error retrieving display mode, error retrieving display mode");
}

}  // namespace

namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A crash in one run becomes exactly one error report in the next run's upload.
TEST_F(UsageLogger, CrashIsReportedByTheNextRun) {
    const ProcessResult run = runProcess({kCrashtest, "segv-write", "--logger", "0"});
    // The status of a process killed by a signal is given as 128 plus the signal number, 139 for
    // SIGSEGV on Linux.
    EXPECT_EQ(run.exitStatus, 128 + SIGSEGV);
    // The program prints its 40-digit session id first; the dump's name and the uploaded report
    // must both carry it.
    const std::string crashed = run.out.substr(0, 40);
    ASSERT_EQ(::access((cache + "/" + crashed + ".dmp").c_str(), F_OK), 0) << run.out << run.err;

    LogCapture quiet;
    host.consent = 1;
    Logger logger;
    logger.init(data, &host, &service);
    logger.joinUpload();
    int errors = 0;
    for (const auto& s : service.sent) {
        // The launch and exit entries go out in the same upload under the other method and are not
        // counted.
        if (s.first != "log_software_error") continue;
        ++errors;
        EXPECT_NE(s.second.find("exception_name=ACCESS_VIOLATION;"), std::string::npos) << s.second;
        EXPECT_NE(s.second.find("exception_msg=Write AV;"), std::string::npos) << s.second;
        EXPECT_NE(s.second.find("session_id=" + crashed + ";"), std::string::npos) << s.second;
    }
    EXPECT_EQ(errors, 1);
    // Neither the dump nor a compressed copy of it may stay behind once the report has gone out.
    EXPECT_NE(::access((cache + "/" + crashed + ".dmp").c_str(), F_OK), 0);
    EXPECT_NE(::access((cache + "/" + crashed + ".dmp.gz").c_str(), F_OK), 0);
}

// Declined consent: the handler writes the dump only (no crash.json) and deletes nothing; the
// next start removes other sessions' dumps ("<id>.dmp" exactly) and reports nothing.
TEST_F(UsageLogger, DeclinedConsentDumpsGoAtTheNextStartNotInTheHandler) {
    const std::string other = "ffffffffffffffffffffffffffffffffffffffff.dmp";
    // A valid id, but the capital extension makes it no dump name, so it survives the next start.
    const std::string upper = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.DMP";
    plant(other, "older dump");
    plant(upper, "not a dump name");
    EXPECT_EQ(runProcess({kCrashtest, "segv-write", cache + "/" + kPrev + ".dmp", "", kPrev}).exitStatus,
              128 + SIGSEGV);
    EXPECT_EQ(cacheNames(), (Strings{std::string(kPrev) + ".dmp", upper, other}));

    // Without a checkpoint this state looks like a crash and its dump is present, which would be
    // reported if consent allowed it.
    plant("sstate.json", std::string("{\"session_id\":\"") + kPrev + "\",\"software_version\":\"1.2.280\"}");
    host.consent = 2;
    Logger logger;
    logger.init(data, &host, &service);
    EXPECT_EQ(cacheNames(), (Strings{upper, "sstate.json"}));
    EXPECT_TRUE(service.sent.empty());
}
#endif

}  // namespace
