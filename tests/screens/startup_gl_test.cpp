// The start-up sequence over the window stand-ins and a fake wall clock: consent, agreement,
// update check and the final step; the consent dialog of the Help menu; the developer marker.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "idle_update_check.h"
#include "app/core/file_system.h"
#include "cloud/cloud_config.h"
#include "design_screen_fixture.h"
#include "fake_clock.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/windows.h"
#include "screens/developer_window.h"
#include "screens/update_dialog.h"

namespace {

constexpr int64_t kNow = 1700000000;
// Times here are whole seconds, so an age in days is a multiple of this.
constexpr int64_t kDay = 86400;
// SHA-256 of the 64 characters below.
const std::string kCode = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// kCode with only its first character changed. It is still 64 characters long, so it tests the
// content and not the length; its newline is already part of it.
const std::string kDifferent = "1123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";

// Tests call start() before the other helpers, because those reach through screen_, which start()
// builds. The cloud configuration is shared by the whole process, so it is saved before a test and
// put back after it.
class StartupGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that call, so it has to be
        // checked here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        oldConfig_ = cloudConfig();
        clock_ = std::make_unique<FakeClock>(1000, kNow);
    }
    void TearDown() override {
        if (screen_ && screen_->consentDialog) screen_->consentDialog->closeWindow();
        setCloudConfig(oldConfig_);
        DesignScreenGl::TearDown();
        // Released after the base tear-down, so the fake clock stays alive for all of it.
        clock_.reset();
    }
    DesignScreen& start(int pip) {
        settings_->pip = pip;
        settings_->savedPip = pip;
        DesignScreen& s = build();
        s.startUsageUpload = [this] { ++uploads_; };
        standInCalls().clear();
        return s;
    }
    // The check box may be a container around the real button or the button itself; the result is
    // null if it is neither. State 1 means taking part, whatever the field's name suggests.
    ovu::MultiStateButton* toggle() {
        auto* box = dynamic_cast<ovu::Container*>(screen_->pipOptOutCheckBox);
        return box ? box->findChildRaw<ovu::MultiStateButton>("checkBox")
                   : dynamic_cast<ovu::MultiStateButton*>(screen_->pipOptOutCheckBox);
    }
    // Reads the key and not the translated text, so the result does not depend on the language.
    // The consent dialog must be open.
    std::string continueKey() {
        auto* keyed = dynamic_cast<ovu::TextKeyed*>(screen_->consentDialog->continueButton);
        return keyed ? keyed->textKey() : "";
    }
    // The dialog's button as its release reports it.
    void pressContinue() {
        KVQDialog& d = *screen_->consentDialog;
        d.result = d.continueButton->name;
        ovu::Event e(ovu::code::Activate);
        d.dispatchEvent(&e, 1);
    }
    // A window still waiting to be shown counts as shown. Otherwise SDL is asked by window id, and
    // an id it no longer knows gives false.
    static bool shown(ovu::Screen& s) {
        if (s.showPending) return true;
        SDL_Window* w = s.window() ? SDL_GetWindowFromID(s.window()->id()) : nullptr;
        return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN);
    }
    // Looks for the very same object among the manager's window screens; a native window alone
    // does not make a screen registered.
    static bool registered(const ovu::Screen* w) {
        for (const auto& [id, screen] : ovu::UIManager::instance()->windowScreens())
            if (screen.get() == w) return true;
        return false;
    }
    // The file's existence is the evidence of a save, so this can only tell whether anything was
    // saved since the test began.
    bool commonSettingsSaved() { return std::ifstream(settings_->commonSettingsPath).good(); }
    std::string marker(const char* name) { return screen_->localDataFolder() + "/" + name; }
    bool has(const std::string& call) {
        const auto& c = standInCalls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }
    void writeMarker(const char* name, const std::string& text) {
        // An output stream creates no folders, so the folder has to be there first. The temporary
        // stream closes at the end of its statement, so the text is on disk before the code under
        // test reads it.
        createDirectoryTree(screen_->localDataFolder().c_str());
        std::ofstream(marker(name)) << text;
    }
    void configureCode(const std::string& digest) {
        CloudConfig c = cloudConfig();
        c.developerCodeSha256 = digest;
        setCloudConfig(c);
    }

    std::unique_ptr<FakeClock> clock_;
    CloudConfig oldConfig_;
    int uploads_ = 0;
};

TEST_F(StartupGl, AFirstRunAsksWithContinueAndMovesToTheAgreementInAcceptMode) {
    DesignScreen& s = start(0);
    s.runStartupSequence();
    ASSERT_NE(s.consentDialog, nullptr);
    EXPECT_EQ(continueKey(), "continue");
    ASSERT_NE(toggle(), nullptr);
    EXPECT_EQ(toggle()->getState(), 1);
    EXPECT_FALSE(commonSettingsSaved());
    pressContinue();
    EXPECT_EQ(settings_->pip, 1);
    EXPECT_TRUE(commonSettingsSaved());
    EXPECT_EQ(uploads_, 1);
    ASSERT_NE(s.eulaDialog, nullptr);
    EXPECT_TRUE(registered(s.eulaDialog.get()));
    ASSERT_NE(s.eulaDialog->agreeButton, nullptr);
    EXPECT_NE(s.eulaDialog->agreeButton->visibility, ovu::Collapsed) << "accept mode";
    struct stat st {};
    EXPECT_EQ(stat(s.localDataFolder().c_str(), &st), 0);
    EXPECT_TRUE(s.inStartupSequence);
    // The step already points at the update check while the agreement is still waiting for its
    // answer.
    EXPECT_EQ(s.startupStep, 2);
}

TEST_F(StartupGl, ClosingTheConsentAtStartUpQuitsAndRecordsNothing) {
    DesignScreen& s = start(0);
    s.runStartupSequence();
    ASSERT_NE(s.consentDialog, nullptr);
    s.consentDialog->onCancel();
    EXPECT_TRUE(ovu::UIManager::instance()->quitRequested());
    EXPECT_EQ(settings_->pip, 0);
    EXPECT_FALSE(commonSettingsSaved());
    EXPECT_EQ(uploads_, 0);
    EXPECT_EQ(s.eulaDialog, nullptr);
}

TEST_F(StartupGl, ALaterRunSkipsTheConsentAndTheHelpMenuAsksWithOk) {
    DesignScreen& s = start(2);
    writeMarker("ViewEULA.txt", "");
    // A check made just now is not due, so the one call below runs through to the end of the
    // sequence.
    settings_->lastVersionCheck = kNow;
    s.runStartupSequence();
    EXPECT_EQ(s.consentDialog, nullptr);
    EXPECT_EQ(s.eulaDialog, nullptr);
    EXPECT_FALSE(s.inStartupSequence);
    EXPECT_EQ(uploads_, 0);

    ScriptedMessageBoxes boxes;
    s.showUsageStatisticsPrompt();
    ASSERT_NE(s.consentDialog, nullptr);
    EXPECT_EQ(continueKey(), "ok");
    EXPECT_EQ(toggle()->getState(), 0);
    pressContinue();  // the same answer
    EXPECT_FALSE(commonSettingsSaved());
    EXPECT_TRUE(boxes.shown().empty());

    s.showUsageStatisticsPrompt();
    toggle()->setState(1);
    // Queued before the press, because the box opens while the press is being handled.
    boxes.expectBox(0);
    pressContinue();
    EXPECT_EQ(settings_->pip, 1);
    EXPECT_TRUE(commonSettingsSaved());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].message.find("Korvanelle 3D"), std::string::npos);
    // Agreeing from the Help menu saves the choice but starts no upload; in the first run the same
    // answer starts one.
    EXPECT_EQ(uploads_, 0);

    // A close outside start-up keeps the choice and the program.
    s.showUsageStatisticsPrompt();
    toggle()->setState(0);
    s.consentDialog->onCancel();
    EXPECT_EQ(settings_->pip, 1);
    EXPECT_FALSE(ovu::UIManager::instance()->quitRequested());
}

TEST_F(StartupGl, TheUpdateCheckRunsWhenDue) {
    // Intervals are in days. With 7, a check 8 days old is due but one exactly 7 days old is not.
    // A last check in the future is due at 2 days ahead but not at 1, and interval 0 turns the
    // check off in every case.
    struct Case {
        int interval;
        int64_t lastCheck;
        bool shown;
    } cases[] = {
        {7, kNow - 8 * kDay, true},   {7, kNow - 6 * kDay, false}, {7, kNow - 7 * kDay, false},
        {7, kNow + 2 * kDay, true},   {7, kNow + kDay, false},     {0, kNow - 800 * kDay, false},
        {0, kNow + 2 * kDay, false},
    };
    // A check with a web service to ask, or without one (no address: never due).
    DesignScreen& s = start(1);
    writeMarker("ViewEULA.txt", "");
    for (const bool service : {true, false})
    for (const Case& c : cases) {
        s.updateDialog->checker = std::make_unique<IdleUpdateCheck>(service);
        settings_->updateCheckInterval = c.interval;
        settings_->lastVersionCheck = c.lastCheck;
        // One screen serves all 14 rounds, so the step and both flags are wound back each time. A
        // leftover automatic flag would make a later round look as if it had started a check.
        s.startupStep = 2;
        s.inStartupSequence = true;
        s.updateDialog->automatic = false;
        s.runStartupSequence();
        EXPECT_EQ(s.updateDialog->automatic, c.shown && service)
            << c.interval << " " << (c.lastCheck - kNow) / kDay << (service ? "" : " without an address");
        if (!c.shown || !service) {
            EXPECT_FALSE(s.inStartupSequence) << "the final step follows at once when not due";
        }
        if (s.updateDialog->hasNativeWindow()) s.updateDialog->closeWindow();
    }
}

TEST_F(StartupGl, TheFinalStepShowsTheWindowTheFirstRunSlidesAndTheAutosaves) {
    DesignScreen& s = start(1);
    auto* slides = dynamic_cast<ovu::Screen*>(s.startupSlideShow.get());
    ASSERT_NE(slides, nullptr);
    createDirectoryTree((s.localDataFolder() + "/autosaves").c_str());
    std::ofstream(s.localDataFolder() + "/autosaves/202612170100001-Untitled.kvq") << "KVQ1";
    // Jumps straight to the final step, past consent, agreement and update check.
    s.startupStep = 3;
    s.runStartupSequence();
    EXPECT_TRUE(shown(s));
    EXPECT_TRUE(std::ifstream(marker("ViewStartupSlideShow.txt")).good());
    EXPECT_TRUE(registered(slides));
    EXPECT_TRUE(slides->hasNativeWindow());
    EXPECT_FALSE(s.inStartupSequence);
    EXPECT_TRUE(registered(s.recoveredDocumentsWindow.get())) << "the autosave is offered";

    slides->closeWindow();
    // The step is not set again: a repeated call runs the final step once more, and the marker
    // alone decides about the slides.
    s.runStartupSequence();
    EXPECT_FALSE(slides->hasNativeWindow()) << "not a first run";
    std::remove(marker("ViewStartupSlideShow.txt").c_str());
    s.runStartupSequence();
    EXPECT_TRUE(slides->hasNativeWindow()) << "the marker went: a first run again";
    slides->closeWindow();
}

TEST_F(StartupGl, TheDeveloperMarkerUnlocksOnlyWithTheConfiguredCode) {
    DesignScreen& s = start(1);
    const std::string digest = "a8ae6e6ee929abea3afcfc5258c8ccd6f85273e0d4626d26c7279f3250f77c8e";
    struct Case {
        const char* what;
        std::string configured, line;
        bool unlocks;
    } cases[] = {
        {"exact code", digest, kCode + "\n", true},
        {"more after the code", digest, kCode + "trailing text\nsecond", true},
        {"one character short", digest, kCode.substr(0, 63) + "\n", false},
        {"one character different", digest, kDifferent, false},
        {"no digest configured", "", kCode + "\n", false},
    };
    // Only the first 64 characters of the marker count: text after them does no harm, while 63 are
    // too few. Without a configured digest even the right code unlocks nothing.
    for (const Case& c : cases) {
        configureCode(c.configured);
        writeMarker("ViewDeveloperWindow.txt", c.line);
        s.developerMode = false;
        s.openDeveloperWindowIfAuthorised();
        EXPECT_EQ(s.developerMode, c.unlocks) << c.what;
        if (s.developerWindow->hasNativeWindow()) s.developerWindow->closeWindow();
    }
    std::remove(marker("ViewDeveloperWindow.txt").c_str());
    // The last round left no digest configured. Putting the right one back makes the missing
    // marker the only reason to stay locked.
    configureCode(digest);
    s.developerMode = false;
    s.openDeveloperWindowIfAuthorised();
    EXPECT_FALSE(s.developerMode) << "no marker";
}

}  // namespace
