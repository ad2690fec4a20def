// A new user's first start of the real program: the usage-statistics question, the agreement,
// the update check (answered by the local web-service double), then the main window with the
// first-run slide show. A second start in the same folders goes straight to the main window.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_program_fixture.h"

namespace {

struct XWindow {
    std::string xid, name;
    int width = 0, height = 0;
};

// The program this test process started: the child whose command is the build's binary.
pid_t programPid() {
    DIR* d = opendir("/proc");
    if (!d) return 0;
    pid_t found = 0;
    while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != getpid() || state == 'Z') continue;
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == ProgramRun::binary()) found = pid;
    }
    closedir(d);
    return found;
}

// The program's visible windows, with titles and sizes (the full-display helper window left out).
std::vector<XWindow> programWindows(pid_t pid) {
    std::vector<XWindow> out;
    if (pid <= 0) return out;
    std::istringstream ids(runProcess({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""}, 5000).out);
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        XWindow w{id, runProcess({"xdotool", "getwindowname", id}, 5000).out, 0, 0};
        while (!w.name.empty() && w.name.back() == '\n') w.name.pop_back();
        const std::string geo = runProcess({"xdotool", "getwindowgeometry", "--shell", id}, 5000).out;
        const size_t pw = geo.find("WIDTH="), ph = geo.find("HEIGHT=");
        if (pw != std::string::npos) w.width = std::atoi(geo.c_str() + pw + 6);
        if (ph != std::string::npos) w.height = std::atoi(geo.c_str() + ph + 7);
        if (w.width >= 1900) continue;
        out.push_back(w);
    }
    return out;
}

// True once the window shows more than one flat colour (it has drawn its content).
bool drawn(const std::string& xid) {
    const ProcessResult r = runProcess({"import", "-window", xid, "-format", "%[fx:standard_deviation]", "info:"}, 20000);
    return r.exitStatus == 0 && std::atof(r.out.c_str()) > 0.01;
}

std::string describe(const std::vector<XWindow>& ws) {
    std::string s;
    for (const auto& w : ws) s += "[" + w.name + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "] ";
    return s.empty() ? "none" : s;
}

// Which start-up window a visible window is, by its title and size.
enum class Kind { Consent, Agreement, Update, Main, Slides, Other };
Kind kindOf(const XWindow& w) {
    if (w.name == "Help improve Korvanelle 3D") return Kind::Consent;
    if (w.name == "Korvanelle 3D") return w.width >= 900 ? Kind::Main : Kind::Agreement;
    if (w.name == "Software update") return Kind::Update;
    if (w.name == "Getting started") return Kind::Slides;
    return Kind::Other;
}
bool has(const std::vector<XWindow>& ws, Kind k) {
    for (const auto& w : ws)
        if (kindOf(w) == k) return true;
    return false;
}
const XWindow* find(const std::vector<XWindow>& ws, Kind k) {
    for (const auto& w : ws)
        if (kindOf(w) == k) return &w;
    return nullptr;
}

}  // namespace

class FirstRunEndToEnd : public ProgramWithCloud {
protected:
    // A new user: only the web-service configuration (the double) stays of what the fixture seeded.
    void forgetReturningUser() {
        const std::filesystem::path state = xdg_->stateHome() + "/com.dravenholt.kvq";
        for (const auto& f : std::filesystem::directory_iterator(state))
            if (f.path().filename() != "cloud.json") std::filesystem::remove_all(f.path());
        std::filesystem::remove_all(localData());
    }
    std::string localData() const { return xdg_->dataHome() + "/Dravenholt/Korvanelle 3D"; }
    std::vector<std::pair<std::string, std::string>> programEnv() const {
        return {{"KVQ_LINK_PORT", std::to_string(linkPort_)}, {"GQTR_ARGS", "--port " + std::to_string(linkPort_)}};
    }
    // Waits for a window of that kind; the windows seen then.
    std::vector<XWindow> waitFor(Kind k, int ms = 30000) {
        std::vector<XWindow> seen;
        ProgramRun::waitUntil(
            [&] {
                seen = programWindows(pid_);
                return has(seen, k);
            },
            ms);
        return seen;
    }
    // The bottom-right button of a start-up window ("Continue", "I agree"): the same margin in both.
    void pressDefaultButton(const XWindow& w, const std::string& label) {
        clickUntilHit(w.xid, Target{w.width - 57, w.height - 31, {label}});
    }
    // The update checks the double has answered.
    size_t versionChecks() {
        const std::string all = double_.requests();
        size_t n = 0;
        for (size_t p = 0; (p = all.find("check_software_version", p)) != std::string::npos; ++p) ++n;
        return n;
    }
    bool fileExists(const std::string& name) const { return std::filesystem::exists(localData() + "/" + name); }

    pid_t pid_ = 0;
};

TEST_F(FirstRunEndToEnd, QuestionAgreementMainWindowAndSlidesOnceThenTheMainWindowAlone) {
    forgetReturningUser();
    ASSERT_TRUE(program_.start({}, programEnv()));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return (pid_ = programPid()) > 0; }, 10000));

    // 1. The usage-statistics question, before anything else of the program.
    std::vector<XWindow> seen = waitFor(Kind::Consent);
    const XWindow* consent = find(seen, Kind::Consent);
    ASSERT_NE(consent, nullptr) << "no usage-statistics question; windows: " << describe(seen) << "\n" << program_.logText();
    EXPECT_FALSE(has(seen, Kind::Agreement) || has(seen, Kind::Main) || has(seen, Kind::Slides)) << describe(seen);
    const XWindow question = *consent;
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return drawn(question.xid); })) << "the question stays blank";
    EXPECT_TRUE(program_.screenshot(question.xid, shotPath("first-run-question")));
    pressDefaultButton(question, "continueButton");
    ASSERT_FALSE(HasFatalFailure());

    // 2. The agreement, with the question gone and still no main window.
    seen = waitFor(Kind::Agreement);
    const XWindow* agreement = find(seen, Kind::Agreement);
    ASSERT_NE(agreement, nullptr) << "no agreement after the question; windows: " << describe(seen);
    EXPECT_FALSE(has(seen, Kind::Main) || has(seen, Kind::Slides)) << describe(seen);
    EXPECT_FALSE(fileExists("ViewEULA.txt"));
    const XWindow agree = *agreement;
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return drawn(agree.xid); })) << "the agreement stays blank";
    ASSERT_TRUE(program_.waitForWindowGone(question.xid));
    pressDefaultButton(agree, "iAgreeButton");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return fileExists("ViewEULA.txt"); }));

    // 3. The update check is due for a new user; the double answers that there is nothing newer,
    // so its dialog closes by itself and the main window follows with the slide show on top.
    seen = waitFor(Kind::Slides, 60000);
    ASSERT_TRUE(has(seen, Kind::Slides)) << "no first-run slide show; windows: " << describe(seen) << "\n"
                                         << program_.logText();
    EXPECT_TRUE(has(seen, Kind::Main)) << "the slide show came without the main window: " << describe(seen);
    EXPECT_FALSE(has(seen, Kind::Consent) || has(seen, Kind::Agreement) || has(seen, Kind::Update)) << describe(seen);
    EXPECT_TRUE(requested("check_software_version"));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return fileExists("ViewStartupSlideShow.txt"); }));
    main_ = program_.waitForMainWindow(5000);
    ASSERT_FALSE(main_.empty());
    const std::string slides = find(seen, Kind::Slides)->xid;
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return drawn(slides); })) << "the slide show stays blank";
    EXPECT_TRUE(program_.screenshot(slides, shotPath("first-run-slides")));
    ASSERT_EQ(program_.close(), 0) << "the first run did not end through its close request";

    // 4. The second start: the main window alone (no question, agreement, update check or slides).
    const size_t checksBefore = versionChecks();
    EXPECT_EQ(checksBefore, 1u);
    ProgramRun second;
    ASSERT_TRUE(second.start({}, programEnv()));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return (pid_ = programPid()) > 0; }, 10000));
    ASSERT_FALSE(second.waitForMainWindow().empty()) << "no main window on the second start\n" << second.logText();
    // Whatever the start-up sequence shows comes with the main window; watch a while for latecomers.
    std::vector<XWindow> extra;
    ProgramRun::waitUntil(
        [&] {
            for (const auto& w : programWindows(pid_))
                if (kindOf(w) != Kind::Main) extra.push_back(w);
            return !extra.empty();
        },
        3000);
    EXPECT_TRUE(extra.empty()) << "the second start showed more than the main window: " << describe(extra);
    EXPECT_EQ(versionChecks(), checksBefore) << "the second start checked for updates again";
    EXPECT_EQ(second.close(), 0) << "the second run did not end through its close request";
}

// The same first start finished from the keyboard alone: Return answers the question, takes the
// agreement (Tab first walks to its buttons with the focus ring) and turns the slides to the end.
TEST_F(FirstRunEndToEnd, CompletedWithTheKeyboardAlone) {
    forgetReturningUser();
    ASSERT_TRUE(program_.start({}, programEnv()));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return (pid_ = programPid()) > 0; }, 10000));

    std::vector<XWindow> seen = waitFor(Kind::Consent);
    const XWindow* consent = find(seen, Kind::Consent);
    ASSERT_NE(consent, nullptr) << "no usage-statistics question; windows: " << describe(seen);
    const XWindow question = *consent;
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return drawn(question.xid); }));
    ASSERT_TRUE(program_.key(question.xid, "Return"));

    seen = waitFor(Kind::Agreement);
    const XWindow* agreement = find(seen, Kind::Agreement);
    ASSERT_NE(agreement, nullptr) << "Return did not answer the question; windows: " << describe(seen) << "\n"
                                  << program_.logText();
    const XWindow agree = *agreement;
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return drawn(agree.xid); }));
    const std::string unfocused = ProgramRun::regionPicture(agree.xid, 0, agree.height - 80, agree.width, 80);
    ASSERT_TRUE(program_.key(agree.xid, "Tab"));
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] { return ProgramRun::regionPicture(agree.xid, 0, agree.height - 80, agree.width, 80) != unfocused; }, 5000))
        << "Tab drew no focus in the agreement";
    EXPECT_TRUE(program_.screenshot(agree.xid, shotPath("first-run-agreement-focus")));
    // Tab walks on from the text to "I don't agree" to "I agree"; Return presses the focused button.
    ASSERT_TRUE(program_.key(agree.xid, "Tab"));
    ASSERT_TRUE(program_.key(agree.xid, "Tab"));
    ASSERT_TRUE(program_.key(agree.xid, "Return"));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return fileExists("ViewEULA.txt"); })) << "Return did not agree";

    // The update notice, when it stays, and the slides answer Return until the main window is alone.
    seen = waitFor(Kind::Slides, 60000);
    ASSERT_TRUE(has(seen, Kind::Slides)) << "no slide show; windows: " << describe(seen) << "\n" << program_.logText();
    for (int step = 0; step < 12; ++step) {
        seen = programWindows(pid_);
        const XWindow* top = find(seen, Kind::Update);
        if (!top) top = find(seen, Kind::Slides);
        if (!top) break;
        const std::string xid = top->xid;
        ASSERT_TRUE(program_.key(xid, "Return"));
        // A page turns in the same window; the last one closes it.
        ProgramRun::waitUntil(
            [&] { return runProcess({"xwininfo", "-id", xid}, 5000).out.find("IsViewable") == std::string::npos; }, 700);
    }
    seen = programWindows(pid_);
    EXPECT_FALSE(has(seen, Kind::Slides) || has(seen, Kind::Update)) << "Return did not finish: " << describe(seen);
    EXPECT_TRUE(has(seen, Kind::Main)) << describe(seen);
    main_ = program_.waitForMainWindow(5000);
    ASSERT_EQ(program_.close(), 0);
}
