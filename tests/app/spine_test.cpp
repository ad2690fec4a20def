/*
 * Drives runProgram with a fake host in place of the real platform and judges it by the order of
 * the calls it makes. A test sets the host's fields to script failures, hand-over answers, frame
 * times and the moment of quitting, calls runProgram with a command line, then reads the exit
 * code, the trace, the fake clock and the settings file. The host's clock moves in frame, pause
 * and the start-up steps, so splash holds and retry limits that last seconds in real use are
 * checked without waiting. Order matters throughout: fields must be set before runProgram runs,
 * and each run needs a fresh host because trace, clock and quit flag are not reset.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "app/app_settings.h"
#include "app/core/path.h"
#include "app/spine.h"
#include "temp_xdg.h"

namespace {

// Records every call; time moves only when the host says so.
class RecordingHost : public ProgramHost {
public:
    // An entry is a bare method name or a name, a colon and the arguments. The tests compare whole
    // strings, so a change to one of these formats must be made in the expected values too.
    std::vector<std::string> trace;
    uint64_t now = 0;
    uint64_t frameMs = 16;       // time a frame takes
    uint64_t startupStepMs = 0;  // time each start-up step from the first frame to the hook takes
    int quitAfterFrames = -1;    // the quit flag comes after this many frames
    int quitAtFrame = -1;
    bool sdlOk = true;
    GlStatus gl = GlStatus::Ok;
    // The answers to the first hand-over and bind, then to the later ones in turn (the last
    // answer repeats).
    HandOverResult handOverAnswer = HandOverResult::NoReceiver;
    std::vector<HandOverResult> laterHandOverAnswers;
    bool receiverBinds = true;
    std::vector<bool> laterBinds;
    bool language = false;
    int frames = 0;
    // Declared before settings, so it is destroyed after it and the folder outlives the object
    // that holds paths into it.
    TempDir dir;
    std::unique_ptr<AppSettings> settings;

    void rec(const std::string& s) { trace.push_back(s); }
    // Used by the eight start-up calls from loggerInit to installMessageHook. With startupStepMs
    // at 300 they move the clock by 2,400 ms in all, and a step left on plain rec would shorten
    // that sum.
    void step(const std::string& s) {
        rec(s);
        now += startupStepMs;
    }
    void setLocale() override { rec("setLocale"); }
    std::string prepareDataFolder() override {
        rec("prepareDataFolder");
        return dir.path();
    }
    bool openLogFile(const std::string&) override {
        rec("openLogFile");
        return true;
    }
    // Picks the scripted answer for a zero-based call number. With first false and later {false,
    // false, true}, calls 0 to 2 give false, call 3 gives true, and call 4 onwards stays at true.
    // It returns by value because an element of std::vector<bool> is a proxy, not a real bool
    // reference.
    template <class T>
    static T answer(const T& first, const std::vector<T>& later, int call) {
        // Both conditions guard the next line: call 0 would make the index negative, and an empty
        // list would make size() - 1 wrap round.
        if (call == 0 || later.empty()) return first;
        return later[std::min<size_t>(size_t(call - 1), later.size() - 1)];
    }
    // Relative paths are taken in a working folder of "/cwd".
    // With the working folder gone a relative path cannot be resolved and stays as typed.
    bool workingFolderGone = false;
    // Leaves no entry in the trace. An empty text would come back as "/cwd/", so a test that
    // expects an empty path in the hand-over also shows that no path was made up for it.
    std::string resolvePath(const std::string& text) override {
        return text[0] == '/' || workingFolderGone ? text : "/cwd/" + text;
    }
    // Recorded as hint|path (the file's identity in the text is the hand-over's own concern).
    HandOverResult handOver(const std::string& text) override {
        // The text is parsed back instead of being compared raw, so the tests depend on its hint
        // and path and not on its layout. Text that cannot be parsed is recorded as "malformed",
        // which keeps the empty optional from being read.
        const std::optional<HandOverFields> fields = readHandOverText(text);
        const std::string shown = "handOver:" + (fields ? fields->hint + "|" + fields->documentPath : "malformed");
        rec(shown);
        // The entry was recorded just above, so the count includes this call and minus 1 makes it
        // zero-based. Calls are counted per recorded text: a hand-over with another hint or path
        // starts again at the first answer.
        return answer(handOverAnswer, laterHandOverAnswers, count(shown) - 1);
    }
    bool becomeReceiver() override {
        rec("becomeReceiver");
        return answer(receiverBinds, laterBinds, count("becomeReceiver") - 1);
    }
    // Moving the clock here lets a retry loop that pauses between attempts reach its time limit at
    // once in real time.
    void pause(int ms) override {
        rec("pause");
        now += uint64_t(ms);
    }
    // The error text is filled in even on success; it should show up in the log only when sdlOk is
    // false.
    bool initSdl(std::string& error) override {
        rec("initSdl");
        error = "no video";
        return sdlOk;
    }
    bool initSdlNet() override {
        rec("initSdlNet");
        return true;
    }
    void inhibitSleep() override { rec("inhibitSleep"); }
    void initSdlImage() override { rec("initSdlImage"); }
    void initToolkit(const std::string& r) override { rec("initToolkit:" + r); }
    void registerAppWidgets() override { rec("registerAppWidgets"); }
    void setResourceSubfolders() override { rec("setResourceSubfolders"); }
    // The host owns the settings and hands out a reference, so a test can still read
    // userSettingsPath after runProgram has returned. A second call would destroy the first object
    // and leave its reference dangling.
    AppSettings& createSettings(const std::string& data) override {
        rec("createSettings");
        settings = std::make_unique<AppSettings>(path(data), path(dir.path()));
        settings->currentLanguage = [] { return std::string("en"); };
        return *settings;
    }
    void createCloud(const std::string&) override { rec("createCloud"); }
    void setCaBundle(const std::string&) override { rec("setCaBundle"); }
    // The main window makes the per-user settings folder.
    void createMainWindow() override {
        // mkdir makes one level at a time, so the outer folder has to come before the inner one.
        rec("createMainWindow");
        ::mkdir((dir.path() + "/Dravenholt").c_str(), 0700);
        ::mkdir((dir.path() + "/Dravenholt/Korvanelle 3D").c_str(), 0700);
    }
    void launchLinkService() override { rec("launchLinkService"); }
    void createActionRecorder() override { rec("createActionRecorder"); }
    GlStatus initGlew(std::string& e) override {
        rec("initGlew");
        e = "missing";
        return gl;
    }
    void showSplash() override { rec("showSplash"); }
    uint64_t ticks() override { return now; }
    // The counter goes up before the comparison, so quitAfterFrames = 3 raises the flag during the
    // third frame, whose entry is already in the trace. A negative value never raises it.
    void frame() override {
        rec("frame");
        now += frameMs;
        ++frames;
        if (quitAfterFrames >= 0 && frames >= quitAfterFrames) quit = true;
    }
    void printerTick() override { rec("printerTick"); }
    bool hasLanguage() override { return language; }
    void useSystemLanguage() override { rec("useSystemLanguage"); }
    void loggerInit(const std::string&) override { step("loggerInit"); }
    void installCrashHandler() override { step("installCrashHandler"); }
    void cloudLoadIdentity() override { step("cloudLoadIdentity"); }
    // A null hint is written as "null", which keeps "no hint given" apart from an empty hint.
    void mainWindowInit(const std::string& doc, const std::string* hint) override {
        step("mainWindowInit:" + doc + ":" + (hint ? *hint : std::string("null")));
    }
    void printPanelsSetup() override { step("printPanelsSetup"); }
    void showDesignView() override { step("showDesignView"); }
    void cloudAttach() override { step("cloudAttach"); }
    void installMessageHook() override { step("installMessageHook"); }
    void prepareMainWindow() override { rec("prepareMainWindow"); }
    // Once raised, the flag stays up. Polling is not recorded, so the number of checks the program
    // makes does not affect the expected traces.
    bool quitRequested() override { return quit; }
    void hideSplash() override { rec("hideSplash"); }
    void runStartupSequence() override { rec("runStartupSequence"); }
    void openDeveloperWindowIfAuthorised() override { rec("openDeveloperWindowIfAuthorised"); }
    void closeSplash() override { rec("closeSplash"); }
    void registerMainWindow() override { rec("registerMainWindow"); }
    void openHandedDocuments() override { rec("openHandedDocuments"); }
    void refuseHandOvers() override { rec("refuseHandOvers"); }
    void cloudUpdate() override { rec("cloudUpdate"); }
    void quitLinkServiceWhenDone() override { rec("quitLinkServiceWhenDone"); }
    void loggerStopUpload() override { rec("loggerStopUpload"); }
    void loggerCheckpoint(const char* n) override { rec(std::string("loggerCheckpoint:") + n); }
    void releaseMainWindow() override { rec("releaseMainWindow"); }
    void destroyCloud() override { rec("destroyCloud"); }
    void closeActionRecorder() override { rec("closeActionRecorder"); }
    void shutdownToolkit() override { rec("shutdownToolkit"); }
    void allowSleep() override { rec("allowSleep"); }
    void quitSdlImage() override { rec("quitSdlImage"); }
    void loggerNormalExit() override { rec("loggerNormalExit"); }
    void removeTemporaryFiles() override { rec("removeTemporaryFiles"); }
    void quitSdl() override { rec("quitSdl"); }
    void showOpenGLError() override { rec("showOpenGLError"); }
    void log(const std::string& l) override { rec("log:" + l); }
    void logError(const std::string& l) override { rec("logError:" + l); }
    void showStartError(const std::string& l) override { rec("startError:" + l); }
    bool quit = false;

    int count(const std::string& s) const { return static_cast<int>(std::count(trace.begin(), trace.end(), s)); }
    // An entry that is missing gives trace.size(), which is how has detects it. It therefore ranks
    // after every recorded entry, so a "less than" check on two indexes does not by itself prove
    // that the later call took place.
    size_t index(const std::string& s) const {
        return static_cast<size_t>(std::find(trace.begin(), trace.end(), s) - trace.begin());
    }
    bool has(const std::string& s) const { return index(s) < trace.size(); }
    std::vector<std::string> without(const char* name) const {
        std::vector<std::string> out;
        for (const auto& t : trace)
            if (t != name) out.push_back(t);
        return out;
    }
};

// The end of a normal run, in order. The golden trace test appends it to the steps that come
// before it and compares the result exactly.
const std::vector<std::string> kShutDown = {"destroyCloud",      "shutdownToolkit",      "allowSleep",
                                            "quitSdlImage",      "loggerNormalExit",     "removeTemporaryFiles",
                                            "quitSdl"};

}  // namespace

// Pins the exact order of start-up and shut-down, so a host call added, dropped or moved before
// closeSplash or after refuseHandOvers fails here and the lists must be updated with it.
TEST(Spine, NormalRunGoldenTrace) {
    RecordingHost host;
    host.quitAfterFrames = 200;  // the splash holds for 2 s of 16 ms frames, then a few loop passes
    ASSERT_EQ(runProgram({"-l", "-log", "doc.kvq"}, host), 0);
    // The number of frames depends on the timing, so they are left out. The frames of the splash
    // hold then vanish altogether, since nothing else is recorded between them, while the
    // printerTick entries stay and keep their places.
    std::vector<std::string> t = host.without("frame");
    // Loop passes: cloud update and printer tick after each frame.
    std::vector<std::string> head(t.begin(), t.begin() + static_cast<long>(host.index("registerMainWindow")) - 0);
    // The hand-over and the bind come before the log file and SDL, so a copy that gives its
    // document away has touched neither. useSystemLanguage is here because the host reports no
    // chosen language by default.
    const std::vector<std::string> expectedHead = {
        "setLocale", "prepareDataFolder", "handOver:|/cwd/doc.kvq", "becomeReceiver", "openLogFile", "initSdl",
        "initSdlNet", "inhibitSleep", "initSdlImage", "initToolkit:", "registerAppWidgets", "setResourceSubfolders",
        "createSettings", "createCloud", "setCaBundle", "createMainWindow", "launchLinkService", "initGlew",
        "showSplash", "printerTick", "log:Loading settings...", "log:Setting GUI language and font...",
        "useSystemLanguage", "log:Initialising Matrix Logging ...", "loggerInit", "installCrashHandler",
        "cloudLoadIdentity", "mainWindowInit:/cwd/doc.kvq:null", "printPanelsSetup", "showDesignView", "cloudAttach",
        "installMessageHook", "prepareMainWindow", "printerTick", "hideSplash", "runStartupSequence", "openDeveloperWindowIfAuthorised",
        "closeSplash"};
    // Has to stop the test on failure: the next line steps expectedHead.size() entries into t and
    // would run past the end of a shorter trace.
    ASSERT_GE(t.size(), expectedHead.size());
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + static_cast<long>(expectedHead.size())), expectedHead);
    // Both -l and -log are on the command line, and the file is still opened a single time.
    EXPECT_EQ(host.count("openLogFile"), 1);
    EXPECT_EQ(host.count("registerMainWindow"), 1);
    const std::vector<std::string> tail = {"refuseHandOvers", "quitLinkServiceWhenDone", "loggerStopUpload",
                                           "loggerCheckpoint:shutdownStart", "releaseMainWindow"};
    std::vector<std::string> expectedTail = tail;
    expectedTail.insert(expectedTail.end(), kShutDown.begin(), kShutDown.end());
    EXPECT_EQ(std::vector<std::string>(t.end() - static_cast<long>(expectedTail.size()), t.end()), expectedTail);
    // The user settings were written at shut-down.
    EXPECT_FALSE(readFileOrEmpty(host.settings->userSettingsPath).empty());
}

TEST(Spine, SleepIsInhibitedForTheRun) {
    RecordingHost host;
    // 150 frames of 16 ms make 2,400 ms, enough to outlast the 2-second splash.
    host.quitAfterFrames = 150;
    ASSERT_EQ(runProgram({}, host), 0);
    EXPECT_EQ(host.count("inhibitSleep"), 1);
    EXPECT_EQ(host.count("allowSleep"), 1);
    EXPECT_LT(host.index("inhibitSleep"), host.index("showSplash"));
    EXPECT_LT(host.index("shutdownToolkit"), host.index("allowSleep"));
}

TEST(Spine, SplashHoldFollowsTheStartUpTime) {
    // The hold fills up what start-up has left of 2,000 ms. In the first row 500 / 8 is 62 in
    // whole numbers, eight steps take 496 ms, and the remaining 1,504 ms are 94 frames of 16 ms;
    // the range leaves room for frames drawn elsewhere. In the second row the steps take 2,400 ms,
    // so no frame is held.
    struct Row {
        uint64_t stepMs;
        int minHold, maxHold;
    } rows[] = {{500 / 8, 90, 96}, {300, 0, 0}};  // 8 steps: 500 ms in all, then over 2,000 ms
    for (const auto& r : rows) {
        RecordingHost host;
        host.startupStepMs = r.stepMs;
        host.frameMs = 16;
        host.quitAfterFrames = 1000;
        ASSERT_EQ(runProgram({}, host), 0);
        // Frames between the message hook and hiding the splash.
        int hold = 0;
        for (size_t i = host.index("installMessageHook"); i < host.index("hideSplash"); ++i)
            if (host.trace[i] == "frame") ++hold;
        EXPECT_GE(hold, r.minHold) << r.stepMs;
        EXPECT_LE(hold, r.maxHold) << r.stepMs;
    }
}

// Three frames are 48 ms, well inside the hold. The main window is then never registered and the
// link service is not told to quit, but the orderly shut-down still runs.
TEST(Spine, QuitDuringSplash) {
    RecordingHost host;
    host.quitAfterFrames = 3;
    ASSERT_EQ(runProgram({}, host), 0);
    EXPECT_FALSE(host.has("registerMainWindow"));
    EXPECT_FALSE(host.has("quitLinkServiceWhenDone"));
    EXPECT_TRUE(host.has("loggerCheckpoint:shutdownStart"));
    EXPECT_TRUE(host.has("loggerNormalExit"));
}

TEST(Spine, HandedDocumentsOpenOnlyWhileTheRunGoesOn) {
    // Quit in the main loop, quit while the splash shows, and no OpenGL at all.
    const struct {
        const char* what;
        int quitAfterFrames;
        GlStatus gl;
    } rows[] = {{"quit in the main loop", 200, GlStatus::Ok},
                {"quit during the splash", 3, GlStatus::Ok},
                {"no OpenGL", -1, GlStatus::NoOpenGL2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RecordingHost host;
        host.quitAfterFrames = r.quitAfterFrames;
        host.gl = r.gl;
        ASSERT_EQ(runProgram({}, host), 0);
        // Documents are opened only by the running main window, after a frame that did not end
        // the run: the frame that asked to quit is followed by no open.
        const size_t shown = host.index("registerMainWindow");
        // Counts the frames up to the current entry, so it matches the host's own counter at that
        // moment.
        int frames = 0;
        for (size_t i = 0; i < host.trace.size(); ++i) {
            if (host.trace[i] == "frame") ++frames;
            if (host.trace[i] != "openHandedDocuments") continue;
            EXPECT_GT(i, shown);
            EXPECT_EQ(host.trace[i - 1], "frame");
            // The flag goes up in frame 200 of the first row, so an open after that frame would
            // see 200 < 200 and fail. In the row with -1 no count can pass, so a single open there
            // is an error.
            EXPECT_LT(frames, r.quitAfterFrames);
        }
        EXPECT_EQ(host.count("openHandedDocuments") > 0, r.quitAfterFrames == 200);
        // Whatever ended the run, the hand-overs are refused once, before the main window goes.
        EXPECT_EQ(host.count("refuseHandOvers"), 1);
        EXPECT_LT(host.index("refuseHandOvers"), host.index("releaseMainWindow"));
        // A missing entry has the highest index, so this also proves that the splash was closed,
        // or the OpenGL error shown, in that row.
        EXPECT_GT(host.index("refuseHandOvers"), host.index(r.gl == GlStatus::Ok ? "closeSplash" : "showOpenGLError"));
    }
}

TEST(Spine, SdlFailure) {
    RecordingHost host;
    host.sdlOk = false;
    writeFileOrDie(host.dir.path() + "/guard", "x");
    EXPECT_EQ(runProgram({}, host), 1);
    // Being the last entry, the error shows that no shut-down step follows: a failed SDL start
    // returns 1 straight away, before any settings exist.
    EXPECT_EQ(host.trace.back(), "logError:Unable to initialize SDL: no video");
    EXPECT_FALSE(host.has("createSettings"));
    EXPECT_FALSE(host.has("removeTemporaryFiles"));
}

TEST(Spine, OpenGLFailure) {
    for (GlStatus gl : {GlStatus::GlewError, GlStatus::NoOpenGL2}) {
        RecordingHost host;
        host.gl = gl;
        // Unlike the SDL failure this ends with exit code 0, and by a path of its own: the link
        // service is told to quit and the user settings are written, yet the splash never shows
        // and no shutdownStart checkpoint is logged.
        EXPECT_EQ(runProgram({}, host), 0);
        EXPECT_EQ(host.count("showOpenGLError"), 1);
        EXPECT_TRUE(host.has(gl == GlStatus::GlewError ? "log:Error initializing GLEW! missing"
                                                       : "log:OpenGL 2.0 not supported!"));
        EXPECT_LT(host.index("log:Loading settings..."), host.index("showOpenGLError"));
        EXPECT_TRUE(host.has("quitLinkServiceWhenDone"));
        EXPECT_FALSE(host.has("showSplash"));
        EXPECT_FALSE(host.has("loggerCheckpoint:shutdownStart"));
        EXPECT_FALSE(readFileOrEmpty(host.settings->userSettingsPath).empty());
    }
}

TEST(Spine, HandOverTakenEndsAtOnce) {
    RecordingHost host;
    host.handOverAnswer = HandOverResult::Taken;
    EXPECT_EQ(runProgram({"-l", "-i", "cookiecutter", "drawing.plenara"}, host), 0);
    // The whole trace is compared, so the copy must end without binding the socket, opening the
    // log asked for by -l or starting SDL.
    EXPECT_EQ(host.trace, (std::vector<std::string>{"setLocale", "prepareDataFolder", "handOver:cookiecutter|/cwd/drawing.plenara"}));
}

TEST(Spine, TypedPathsLeaveTheCopyAbsolute) {
    // The document path, and an import hint that names a document (its own name), are taken in
    // this copy's working folder; a conversion name and an absolute path stay as typed.
    const struct {
        std::vector<std::string> args;
        const char* handed;
    } rows[] = {
        {{"docs/x.stl"}, "|/cwd/docs/x.stl"},
        {{"/abs/x.stl"}, "|/abs/x.stl"},
        {{"-i", "keep.kvq", "x.stl"}, "/cwd/keep.kvq|/cwd/x.stl"},
        {{"-i", "stencil", "../x.svg"}, "stencil|/cwd/../x.svg"},
        {{}, "|"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.handed);
        RecordingHost host;
        // Taken ends the run right after the hand-over, so each row tests just the way from
        // command line to handed text. The empty row shows that a start without a document is
        // handed over as well, and "../x.svg" that the path is joined but not simplified.
        host.handOverAnswer = HandOverResult::Taken;
        EXPECT_EQ(runProgram(r.args, host), 0);
        EXPECT_TRUE(host.has(std::string("handOver:") + r.handed));
    }
}

TEST(Spine, APathTypedInAFolderThatIsGoneIsRefusedNotHandedOver) {
    // The real resolver leaves a relative path relative once its working folder is removed.
    TempDir gone;
    const std::string folder = gone.path() + "/gone";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // With a null buffer getcwd allocates the result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> back(::getcwd(nullptr, 0), &std::free);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    // The result is kept and checked after the next line, once the process is back in its old
    // folder, because the working folder is shared by all tests in the process.
    const bool stillRelative = !absolutePath("x.stl").isAbsolute();
    ASSERT_EQ(::chdir(back.get()), 0);
    EXPECT_TRUE(stillRelative);

    // The last row has an absolute document but a relative hint that names a document, and this
    // alone must be enough to refuse the start.
    const std::vector<std::string> rows[] = {{"x.stl"}, {"docs/x.stl"}, {"-i", "keep.kvq", "/abs/x.stl"}};
    for (const auto& args : rows) {
        SCOPED_TRACE(args.front());
        RecordingHost host;
        host.workingFolderGone = true;
        // With this answer a hand-over made by mistake would end with exit code 0, so the expected
        // 1 would catch it too.
        host.handOverAnswer = HandOverResult::Taken;
        EXPECT_EQ(runProgram(args, host), 1);
        bool handed = false, said = false;
        for (const auto& t : host.trace) {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            handed = handed || t.rfind("handOver:", 0) == 0;
            said = said || (t.rfind("startError:", 0) == 0 && t.find("no longer exists") != std::string::npos);
        }
        EXPECT_FALSE(handed);
        EXPECT_TRUE(said);
    }
}

TEST(Spine, ADocumentIsOpenedByExactlyOneCopy) {
    using R = HandOverResult;
    const struct {
        const char* what;
        HandOverResult first;
        bool binds;
        std::vector<HandOverResult> later;
        // Passed on to answer along with binds. False followed by {false, false, true} lets the
        // fourth bind succeed, so that copy opens the document itself; false with an empty list
        // fails every time and forces the program to give up.
        std::vector<bool> laterBinds;
        int exit;
        bool runsOn;
        const char* error;  // a part of the line logged, "" for none
        // Said in an error box too: the running copy answers nothing, so no window shows why. One
        // that could not open the document says why in its own window.
        bool inABox;
    } rows[] = {
        {"no copy runs", R::NoReceiver, true, {}, {}, 0, true, "", false},
        {"the running copy opened it", R::Taken, true, {}, {}, 0, false, "", false},
        {"the running copy could not open it", R::Rejected, true, {}, {}, 1, false, "did not open \"/cwd/x.svg\"", false},
        {"the running copy is stuck", R::TimedOut, true, {}, {}, 1, false, "does not answer", true},
        {"another copy bound the socket meanwhile", R::NoReceiver, false, {R::Taken}, {}, 0, false, "", false},
        {"another copy bound the socket and is stuck", R::NoReceiver, false, {R::TimedOut}, {}, 1, false,
         "does not answer", true},
        // Killed with the document taken but unopened: its end closes the connection before its
        // socket goes, so for a moment neither a hand-over nor a bind succeeds.
        {"the copy that took it ended and its socket goes a moment later", R::NoReceiver, false,
         {R::NoReceiver}, {false, false, true}, 0, true, "", false},
        {"the socket answers but no copy ever takes the document", R::NoReceiver, false, {R::NoReceiver}, {}, 1,
         false, "does not answer", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        RecordingHost host;
        host.handOverAnswer = r.first;
        host.receiverBinds = r.binds;
        host.laterHandOverAnswers = r.later;
        host.laterBinds = r.laterBinds;
        // Rows that run on get their quit flag in the first frame, which keeps them short;
        // mainWindowInit is still expected in their trace.
        host.quitAfterFrames = 1;
        EXPECT_EQ(runProgram({"-i", "stencil", "x.svg"}, host), r.exit);
        EXPECT_EQ(host.has("mainWindowInit:/cwd/x.svg:stencil"), r.runsOn);
        EXPECT_EQ(host.has("initSdl"), r.runsOn);
        bool logged = false, boxed = false;
        for (const auto& t : host.trace) {
            // Searching for "" matches any text, so in rows without an error said is always true.
            // Any logError or startError entry at all then sets a flag, and the check below fails.
            const bool said = t.find(r.error) != std::string::npos;
            logged = logged || (t.rfind("logError:", 0) == 0 && said);
            boxed = boxed || (t.rfind("startError:", 0) == 0 && said);
        }
        EXPECT_EQ(logged || boxed, *r.error != 0);
        EXPECT_EQ(boxed, r.inABox);
        // One that gives up on an answering socket has kept trying for seconds, not for ever.
        if (r.exit == 1 && !r.later.empty() && r.later.back() == R::NoReceiver) {
            // The run never gets to SDL in this row, so the clock holds nothing but the pauses
            // between attempts: from 2 to 10 seconds of retrying.
            EXPECT_GE(host.now, 2000u);
            EXPECT_LE(host.now, 10000u);
        }
    }
}
