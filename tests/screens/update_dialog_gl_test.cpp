// The update dialog on the main window with a scripted version check, the fake clock for the wall
// time and a recording web-page opener.
#include <SDL.h>

#include <fstream>
#include <sstream>

#include "design_screen_fixture.h"
#include "startup_windows_close.h"
#include "fake_clock.h"
#include "ovu/widgets/text_label.h"
#include "screens/update_dialog.h"
#include "screen_drawing.h"
#include "ovu/module.h"
#include <map>

namespace {

// A version check without thread or network. A test sets the flags first and then calls finish(),
// which runs the dialog's callback on the test's own thread. The defaults describe a check that
// succeeded and found nothing newer.
struct FakeCheck : public UpdateCheck {
    void start() override { ++starts; }
    bool failed() const override { return isFailed; }
    bool noConnection() const override { return offline; }
    bool needsUpdate() const override { return update; }
    std::string manualUpdateUrl() const override { return url; }
    bool hasService() const override { return service; }
    // The check's thread ending.
    void finish() { onDone(onDoneData); }
    // A running total over the whole test, so tests with several checks compare differences.
    int starts = 0;
    bool isFailed = false, offline = false, update = false, service = true;
    std::string url;
};

// Not an owner: the factory hands the check to the dialog and keeps this pointer so that tests can
// script it. It is valid only as long as the dialog keeps its check.
FakeCheck* g_updateCheck = nullptr;
// Filled by recordOpen in order of the calls, and added to until a test or SetUp clears it.
std::vector<std::string> g_opened;
int recordOpen(const std::string& address) {
    g_opened.push_back(address);
    return 42;
}

// In seconds, the unit of the wall clock and of lastVersionCheck.
constexpr int64_t kDialogDay = 86400;


// Swaps in the clock, the check factory and the page opener, then builds the main window and works
// on its update dialog. Tests go through open(), answer() and moves(): start a check, deliver its
// result, and see how far the start-up sequence went.
class UpdateDialogGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        clock_ = std::make_unique<FakeClock>(1000, 1700000000);
        oldMake_ = UpdateDialog::makeCheck;
        // Has to be in place before build(), because the dialog asks for its check while the
        // window is being built. The assertion after build() depends on that.
        UpdateDialog::makeCheck = [](CloudService*) -> std::unique_ptr<UpdateCheck> {
            auto c = std::make_unique<FakeCheck>();
            g_updateCheck = c.get();
            return c;
        };
        oldOpener_ = webPageOpener;
        webPageOpener = &recordOpen;
        g_opened.clear();
        build();
        // The screen owns the dialog; d is only valid until the base TearDown.
        d = screen_->updateDialog.get();
        ASSERT_NE(g_updateCheck, nullptr);
        check = g_updateCheck;
        // The same value that step_ starts with, so the first call of moves() counts from zero.
        screen_->startupStep = 3;
        screen_->inStartupSequence = true;
    }
    void TearDown() override {
        // An assertion can leave a test with the window still open, so it is closed here while the
        // dialog exists. d is null if SetUp stopped early.
        if (d && d->hasNativeWindow()) d->closeWindow();
        DesignScreenGl::TearDown();
        UpdateDialog::makeCheck = oldMake_;
        webPageOpener = oldOpener_;
        // Cleared after the base TearDown, so that no pointer to this test's check is carried into
        // the next one. The clock goes last, after the screen that ran on it.
        g_updateCheck = nullptr;
        clock_.reset();
    }
    // As the main window opens it: the window (which starts the check), then start.
    void open(bool automatic) {
        d->createWindow();
        ovu::UIManager::instance()->addWindowScreen(screen_->updateDialog);
        d->start(automatic);
    }
    // Two steps: the check reports its end, then the event loop runs so that the dialog's reaction
    // can be seen. Tests look at the dialog only after both.
    void answer() {
        check->finish();
        ovu::UIManager::instance()->processEvents();
    }
    // Moves of the start-up sequence since the last call: its step counter, or the end of the
    // sequence where the main window's sequence keeps no counter.
    int moves() {
        // A counter going from 3 to 4 gives 1. A counter still at 3 with the sequence flag cleared
        // also gives 1. The flag is raised again below, so a second call without a new move gives
        // 0.
        int n = screen_->startupStep - step_;
        if (n == 0 && !screen_->inStartupSequence) n = 1;
        step_ = screen_->startupStep;
        screen_->inStartupSequence = true;
        return n;
    }
    std::string message() const { return d->message ? d->message->getText() : "<none>"; }
    static std::string text(const std::shared_ptr<ovu::Widget>& w) {
        auto* l = dynamic_cast<ovu::TextLabel*>(w.get());
        return l ? l->getText() : "<none>";
    }

    std::unique_ptr<FakeClock> clock_;
    std::function<std::unique_ptr<UpdateCheck>(CloudService*)> oldMake_;
    int (*oldOpener_)(const std::string&) = nullptr;
    UpdateDialog* d = nullptr;
    FakeCheck* check = nullptr;
    int step_ = 3;
};

TEST_F(UpdateDialogGl, AtStartItOpensOnlyWhenTheCheckIsDue) {
    const int64_t now = clock_->wallSeconds();
    // With a 7 day interval a check 8 days old is due and one 6 days old is not. A last check 2
    // days in the future counts as due, or a clock set back would hold up checks until that time
    // came round again. Interval 0 wins over an age of 400 days.
    const struct {
        int interval;
        int64_t last;
        bool service;  // a web-service address is configured
        bool opens;
    } rows[] = {
        {0, now - 400 * kDialogDay, true, false},  // never
        {7, now - 8 * kDialogDay, true, true},
        {7, now - 6 * kDialogDay, true, false},
        {7, now + 2 * kDialogDay, true, true},  // the clock went back by more than a day
        // Without an address there is nothing to check: due or not, nothing opens.
        {7, 0, false, false},
        {7, now - 8 * kDialogDay, false, false},
        {7, now + 2 * kDialogDay, false, false},
    };
    for (const auto& r : rows) {
        check->service = r.service;
        settings_->updateCheckInterval = r.interval;
        settings_->lastVersionCheck = r.last;
        const int starts = check->starts;
        // Raised again for every row, because a row that opens nothing may already have ended the
        // sequence.
        screen_->inStartupSequence = true;
        screen_->updateCheckStep(now);
        EXPECT_EQ(d->hasNativeWindow(), r.opens) << r.interval << " " << r.last - now;
        EXPECT_EQ(check->starts - starts, r.opens ? 1 : 0);
        if (d->hasNativeWindow()) {
            EXPECT_TRUE(d->automatic);
            // The next row must begin without a window, or its first expectation would see this
            // one.
            d->closeWindow();
        }
    }
}

// Three ways out of an automatic check: its answer, Cancel and the window's close request. Each
// moves the sequence by one, and the answer delivered afterwards must find nothing left to do; a
// second move would skip a start-up step.
TEST_F(UpdateDialogGl, AnAutomaticCheckWithoutUpdateClosesAndMovesTheSequenceOnOnce) {
    open(true);
    EXPECT_EQ(check->starts, 1);
    EXPECT_EQ(message(), "Looking for a newer version…");
    EXPECT_EQ(d->cancelButton->visibility, ovu::Visible);
    answer();
    EXPECT_FALSE(d->hasNativeWindow());
    EXPECT_EQ(moves(), 1);
    answer();  // a second, late result
    EXPECT_EQ(moves(), 0);

    // Cancelled while checking: the result that follows changes nothing more.
    open(true);
    d->onCancel();
    EXPECT_EQ(moves(), 1);
    // Cancelling does not take back the running check, so its result still arrives, now at a
    // closed dialog.
    answer();
    EXPECT_EQ(moves(), 0);
    EXPECT_FALSE(d->hasNativeWindow());

    // The window's close request moves it on too, once.
    open(true);
    closeFromOutside(screen_->updateDialog);
    EXPECT_EQ(moves(), 1);
    answer();
    EXPECT_EQ(moves(), 0);
}

TEST_F(UpdateDialogGl, AManualCheckWithoutUpdateSaysSoWithOk) {
    open(false);
    // A manual check belongs to the main window, which is its parent.
    EXPECT_EQ(d->parent, screen_.get());
    answer();
    // Here the window stays to show the result, where an automatic check closes by itself.
    ASSERT_TRUE(d->hasNativeWindow());
    EXPECT_EQ(message(), "You have the latest version.");
    EXPECT_EQ(d->okButton->visibility, ovu::Visible);
    EXPECT_EQ(text(d->okButton), "OK");
    EXPECT_EQ(d->cancelButton->visibility, ovu::Collapsed);
    EXPECT_EQ(d->downloadButton->visibility, ovu::Collapsed);
    d->onOk();
    EXPECT_FALSE(d->hasNativeWindow());
    EXPECT_EQ(moves(), 0);  // a manual check is no step of the sequence
}

TEST_F(UpdateDialogGl, ANewVersionNamesTheProgramAndOffersDownloadAndCancel) {
    // The answer is scripted before open(), and the dialog reads it only once answer() delivers
    // it.
    check->update = true;
    check->url = "https://example.com/download";
    open(false);
    answer();
    EXPECT_EQ(message(), "A new version of Korvanelle 3D is available. Download it from the web site.");
    EXPECT_EQ(d->downloadButton->visibility, ovu::Visible);
    EXPECT_EQ(d->cancelButton->visibility, ovu::Visible);
    EXPECT_EQ(d->okButton->visibility, ovu::Collapsed);
    // Progress belongs to the time of checking and goes away once there is a result.
    EXPECT_EQ(d->progress->visibility, ovu::Collapsed);
}

TEST_F(UpdateDialogGl, DownloadOpensOnlyAWebAddress) {
    // An address needs the http or https scheme in either case, something after the "://", and no
    // blanks. Script and file schemes and plain paths are turned down, so what the service sends
    // cannot start a local program.
    const struct {
        const char* url;
        bool opens;
    } rows[] = {
        {"https://example.com/download?v=2", true}, {"HTTP://example.com/", true},
        {"javascript:x", false},                    {"file:///etc/passwd", false},
        {"", false},                                {"https://example.com/a b", false},
        {"/usr/bin/xterm", false},                  {"https://", false},
    };
    check->update = true;
    for (const auto& r : rows) {
        // The recorder only appends, so without this an address opened by an earlier row would
        // count for this one.
        g_opened.clear();
        check->url = r.url;
        open(false);
        answer();
        d->onDownload();
        // Download closes the dialog in either case, also when the address is turned down.
        EXPECT_FALSE(d->hasNativeWindow()) << r.url;
        // Compares the whole list, so the address must be opened once and unchanged.
        EXPECT_EQ(g_opened, r.opens ? std::vector<std::string>{r.url} : std::vector<std::string>{}) << r.url;
    }
}

// Every check restarts the interval, one that could not reach the service too: its notice comes at
// most once per interval, not at every start.
TEST_F(UpdateDialogGl, EveryCheckStampsTheTimeAnUnreachableServiceToo) {
    // A stamp from long ago: if the failed check left it alone, the start-up step below would find
    // a check due and open the window.
    settings_->lastVersionCheck = 1234;
    // Failed with no connection gives the connection message; failed alone, further down, gives
    // the one about an unreadable answer.
    check->isFailed = true;
    check->offline = true;
    open(false);
    answer();
    EXPECT_EQ(message(),
              "Could not reach the update service. Check your internet connection and try again later.");
    EXPECT_EQ(settings_->lastVersionCheck, clock_->wallSeconds());
    d->closeWindow();
    settings_->updateCheckInterval = 7;
    screen_->inStartupSequence = true;
    // 6 days after the new stamp is still inside the interval of 7, so nothing opens.
    screen_->updateCheckStep(clock_->wallSeconds() + 6 * kDialogDay);
    EXPECT_FALSE(d->hasNativeWindow()) << "the notice came again within the interval";

    check->offline = false;  // an answer that could not be read
    // Moves the time on, so that the second stamp has to differ from the first and cannot pass by
    // being left over.
    clock_->advance(5000);
    open(false);
    answer();
    EXPECT_EQ(message(), "The update service gave an answer that could not be read. Try again later.");
    EXPECT_EQ(settings_->lastVersionCheck, clock_->wallSeconds());
    // Reads the settings file itself, since a stamp kept only in memory would be lost at the next
    // start.
    std::ifstream in(settings_->commonSettingsPath);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find(std::to_string(clock_->wallSeconds())), std::string::npos) << s.str();
    EXPECT_EQ(d->okButton->visibility, ovu::Visible);
}

TEST_F(UpdateDialogGl, TheAnswersPrimaryButtonIsDrawnInTheAccentColourInBothThemes) {
    // Every answer the check can give: its button that Return presses is filled with the theme's
    // accent (before, the lone OK of a failed or empty check was drawn outlined).
    struct Case {
        const char* what;
        bool failed, offline, update;
        const char* primary;
    } cases[] = {{"no connection", true, true, false, "ok"},
                 {"unreadable answer", true, false, false, "ok"},
                 {"latest version", false, false, false, "ok"},
                 {"new version", false, false, true, "download"}};
    for (const char* theme : {"light", "dark"}) {
        settings_->theme = theme;
        screen_->reloadTheme();
        // The expected colour is read from the theme's own values, so the test keeps up when the
        // accent is changed. The theme name is set before load(), which picks the values by it.
        ovu::Module tokens("ui/Custom_Widgets/common.json");
        tokens.themeName = theme;
        ovu::ModuleCache cache;
        ASSERT_TRUE(tokens.load(cache));
        // Drops the leading sign and reads the rest as hexadecimal, so "#102030" becomes 0x102030.
        // The pixels below must come in the same red, green, blue order without alpha.
        const uint32_t accent = static_cast<uint32_t>(std::stoul(tokens.maps.themeValues.at("accent").substr(1), nullptr, 16));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(theme) + ": " + c.what);
            check->isFailed = c.failed, check->offline = c.offline, check->update = c.update;
            check->url = "https://example.com/download";
            // Every answer to a manual check leaves the window open, so it is opened for the first
            // case and restarted for the others, also across the change of theme.
            if (d->hasNativeWindow()) d->start(false);
            else open(false);
            answer();
            ovu::Widget* button = std::string(c.primary) == "ok" ? d->okButton.get() : d->downloadButton.get();
            ASSERT_NE(button, nullptr);
            ASSERT_EQ(button->visibility, ovu::Visible);
            const testdraw::Drawn p = testdraw::draw(*d);
            ASSERT_FALSE(p.px.empty());
            std::map<uint32_t, int> count;
            // Starts 2 pixels inside the drawn rectangle on all sides, to keep the border and the
            // smoothed edge out of the count.
            for (int y = static_cast<int>(button->drawnY) + 2; y < static_cast<int>(button->drawnY + button->height) - 2; ++y)
                for (int x = static_cast<int>(button->drawnX) + 2; x < static_cast<int>(button->drawnX + button->width) - 2; ++x)
                    ++count[p.at(x, y)];
            uint32_t fill = 0;
            int most = 0;
            // The most frequent colour is taken as the fill, since the label's letters cover fewer
            // pixels. An outlined button would give the background here instead. On a tie the
            // lower colour value stays, as the map is sorted.
            for (auto [colour, n] : count)
                if (n > most) fill = colour, most = n;
            EXPECT_EQ(fill, accent) << std::hex << "filled with #" << fill << ", the accent is #" << accent;
        }
    }
}

}  // namespace
