// The splash, the agreement and the first-run slide show on the main window, with the agreement
// texts of a resource folder of the test's own (the shipped one with its own "eula" folder).
#include "kvq_build_paths.h"
#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "design_screen_fixture.h"
#include "startup_windows_close.h"
#include "ovu/container.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_label.h"
#include "screens/startup_windows.h"
#include "platform/gl_utils.h"
#include "platform/gl.h"

namespace {

bool fileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

class StartupWindowsGl : public DesignScreenGl {
protected:
    void SetUp() override {
        // The shipped resources, linked entry by entry, with agreements that tell the files apart.
        resources_ = std::make_unique<TempDir>();
        if (DIR* dir = opendir(KVQ_RESOURCE_DIR)) {
            while (dirent* e = readdir(dir)) {
                const std::string n = e->d_name;
                if (n == "." || n == ".." || n == "eula") continue;
                if (symlink((std::string(KVQ_RESOURCE_DIR) + "/" + n).c_str(), resources_->file(n).c_str()) != 0)
                    FAIL() << "cannot link " << n;
            }
            closedir(dir);
        }
        mkdir(resources_->file("eula").c_str(), 0755);
        writeFileOrDie(resources_->file("eula/license"), "The <b>English</b> terms.");
        writeFileOrDie(resources_->file("eula/license_de"), "Die <i>deutschen</i> Bedingungen.");
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        build();
        local_ = screen_->localDataFolder();
        slides = dynamic_cast<StartupSlideShow*>(screen_->startupSlideShow.get());
        ASSERT_NE(slides, nullptr);
    }
    void TearDown() override {
        for (auto* s : std::initializer_list<ovu::Screen*>{eula.get(), slides})
            if (s && s->hasNativeWindow()) s->closeWindow();
        eula.reset();
        DesignScreenGl::TearDown();
        resources_.reset();
    }
    std::string resourceFolder() const override { return resources_->path(); }

    std::string agreementShown() const { return eula->agreementText ? eula->agreementText->getText() : "<none>"; }
    static void activate(ovu::Widget* w) {
        ASSERT_NE(w, nullptr);
        ovu::TouchEvent e(ovu::code::Click);
        w->dispatchEvent(&e, 1);
    }
    std::string nextText() const { return slides->nextButton ? slides->nextButton->getText() : "<none>"; }

    std::unique_ptr<TempDir> resources_;
    std::string local_;
    std::shared_ptr<EULADialog> eula = std::make_shared<EULADialog>();
    StartupSlideShow* slides = nullptr;
};

TEST(EulaFiles, EachLanguageCodeNamesItsAgreement) {
    EXPECT_EQ(EULADialog::agreementFile("en"), "eula/license");
    EXPECT_EQ(EULADialog::agreementFile("tw"), "eula/license");
    for (const char* c : {"pt", "es", "fr", "de", "it", "jp", "ko", "ru", "nl", "cz", "da", "sw", "po", "tu", "in",
                          "ta", "th"})
        EXPECT_EQ(EULADialog::agreementFile(c), std::string("eula/license_") + c);
    for (const char* c : {"xx", "", "deu", "e"}) EXPECT_EQ(EULADialog::agreementFile(c), "") << c;
    // Every agreement the table names ships with the program.
    for (const char* c : {"en", "pt", "es", "fr", "de", "it", "jp", "ko", "ru", "nl", "cz", "da", "sw", "po", "tu",
                          "in", "ta", "th"})
        EXPECT_TRUE(fileExists(std::string(KVQ_RESOURCE_DIR) + "/" + EULADialog::agreementFile(c))) << c;
}

TEST_F(StartupWindowsGl, TheSplashIsABorderlessHiddenWindowAtMost800Wide) {
    auto splash = std::make_shared<SplashScreen>();
    splash->createWindow();
    ASSERT_TRUE(splash->hasNativeWindow());
    auto* sdl = static_cast<SDL_Window*>(splash->window()->sdlWindow());
    ASSERT_NE(sdl, nullptr);
    const Uint32 flags = SDL_GetWindowFlags(sdl);
    EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    splash->closeWindow();

    ovu::ModuleCache cache;
    auto shown = std::make_shared<SplashScreen>();
    EXPECT_TRUE(shown->loadWidgets(cache).empty());
    ASSERT_TRUE(shown->hasNativeWindow());
    EXPECT_LE(shown->window()->width(), 800);
    EXPECT_GT(shown->window()->width(), 400);
    ASSERT_FALSE(shown->children().empty());
    auto* content = dynamic_cast<ovu::Container*>(shown->children().front().get());
    ASSERT_NE(content, nullptr);
    auto* version = content->findChildRaw<ovu::TextLabel>("versionLabel");
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version->getText().find("1.2.287"), std::string::npos) << version->getText();
    shown->closeWindow();
}

TEST_F(StartupWindowsGl, TheAgreementFollowsTheLanguageAndLosesItsTags) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    eula->show(screen_.get(), false);
    EXPECT_EQ(agreementShown(), "The English terms.");  // the bold pair is gone, the word stays
    ui.translations().setLanguageCode("de");
    eula->loadAgreementText();
    EXPECT_EQ(agreementShown(), "Die deutschen Bedingungen.");
    ui.translations().setLanguageCode("tw");
    eula->loadAgreementText();
    EXPECT_EQ(agreementShown(), "The English terms.");
    eula->setText("unchanged");
    ui.translations().setLanguageCode("xx");
    eula->loadAgreementText();
    EXPECT_EQ(agreementShown(), "unchanged");
    // A listed language whose file is missing shows nothing rather than the wrong agreement.
    ui.translations().setLanguageCode("fr");
    eula->loadAgreementText();
    EXPECT_EQ(agreementShown(), "");
}

// The agreement reads by keys alone: whichever button has the keyboard, Down, Page Down and End
// move the text on and Up and Home back; a scroll bar shows while text lies out of view; its
// title names it as the Help menu does.
TEST_F(StartupWindowsGl, TheAgreementScrollsByKeysWithAScrollBarAndIsTitledAsInTheMenu) {
    eula->show(screen_.get(), true);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of the terms.\n";
    eula->setText(text);
    eula->relayoutScreen();
    eula->relayoutScreen();
    ASSERT_NE(eula->viewer, nullptr);
    ovu::Widget* bar = nullptr;
    ovu::forEachDescendant(eula.get(), [&](ovu::Widget* w) {
        if (w->name == "scrollBar") bar = w;
    });
    ASSERT_NE(bar, nullptr) << "no scroll bar beside the text";
    EXPECT_TRUE(bar->isDrawn()) << "the scroll bar is hidden though text lies below";
    EXPECT_GT(bar->width, 0.f);
    // Through the window's key path, the agree button holding the keyboard.
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ASSERT_TRUE(eula->hasNativeWindow());
    const uint32_t id = eula->window()->id();
    ui.addWindowScreen(eula);
    ui.setFocusedWindow(id);
    ui.makeScreenCurrent(eula.get());
    ui.setKeyboardFocus(eula->agreeButton);
    auto key = [&](SDL_Keycode k) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = id;
            e.key.keysym.sym = k;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
            SDL_PushEvent(&e);
            ui.processEvents();
        }
        eula->relayoutScreen();
        return eula->viewer->scrollY;
    };
    const float top = eula->viewer->scrollY;
    const float down = key(SDLK_DOWN);
    EXPECT_LT(down, top);
    const float page = key(SDLK_PAGEDOWN);
    EXPECT_LT(page, down - (top - down));
    EXPECT_FLOAT_EQ(key(SDLK_END), eula->viewer->minScrollY);
    EXPECT_LT(eula->viewer->minScrollY, page);
    EXPECT_GT(key(SDLK_UP), eula->viewer->minScrollY);
    EXPECT_FLOAT_EQ(key(SDLK_HOME), top);
    // The text is a Tab stop of its own: Tab from the last button goes round to it, with the ring.
    key(SDLK_TAB);
    EXPECT_EQ(eula->focusedWidget, eula->viewer) << "Tab skips the text";
    EXPECT_TRUE(ui.focusRingShown());
    ovu::Translations& t = ovu::UIManager::instance()->translations();
    EXPECT_EQ(t.translate("eulaTitle"), t.translate("mnuSoftwareLicenseAgreement"));
}

TEST_F(StartupWindowsGl, TheAgreementsFirstFrameShowsTheScrollBarWhereLaterFramesDo) {
    // The text's length is known only once the text is laid out: before, the scroll bar that this
    // showed was drawn at the pane's left edge on the first opening, until something laid the
    // window out again.
    eula->show(screen_.get(), true);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + " of the terms.\n";
    eula->setText(text);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(eula);
    ASSERT_TRUE(ui.makeScreenCurrent(eula.get()));
    // One frame as the window's loop draws it: one layout, then the picture.
    auto frame = [&](bool layout) {
        if (layout) eula->relayoutScreen();
        const int w = eula->window()->width(), h = eula->window()->height();
        platform::OffscreenFramebuffer fbo;
        EXPECT_TRUE(fbo.create(w, h));
        eula->window()->begin2d();
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        eula->render(ovu::Point2{}, 1.f);
        glFinish();
        return fbo.capture();
    };
    const std::vector<uint8_t> first = frame(true);
    ovu::Widget* bar = nullptr;
    ovu::forEachDescendant(eula.get(), [&](ovu::Widget* w) {
        if (w->name == "scrollBar") bar = w;
    });
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(eula->viewer, nullptr);
    EXPECT_TRUE(bar->isDrawn());
    EXPECT_GE(bar->drawnX, eula->viewer->drawnX + eula->viewer->width - 1) << "the bar is not right of the text";
    // Laid out again and again, the window draws as on its first frame.
    for (int i = 0; i < 3; ++i) eula->relayoutScreen();
    const std::vector<uint8_t> settled = frame(false);
    ASSERT_EQ(first.size(), settled.size());
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); i += 4)
        differing += first[i] != settled[i] || first[i + 1] != settled[i + 1] || first[i + 2] != settled[i + 2];
    EXPECT_EQ(differing, 0u) << "pixels of the first frame differ from the settled window";
}

TEST_F(StartupWindowsGl, AcceptingWritesTheMarkerAndMovesTheSequenceOn) {
    settings_->updateCheckInterval = 0;
    screen_->startupStep = 2;  // next: the update step, then the main window
    screen_->inStartupSequence = true;
    eula->show(screen_.get(), true);
    EXPECT_EQ(eula->getChild("captionBar")->visibility, ovu::Collapsed);
    EXPECT_EQ(eula->agreeButton->visibility, ovu::Visible);
    EXPECT_EQ(eula->okButton->visibility, ovu::Collapsed);
    ASSERT_FALSE(fileExists(local_ + "/" + kEulaMarker));
    eula->onAgree();
    EXPECT_TRUE(fileExists(local_ + "/" + kEulaMarker));
    EXPECT_FALSE(eula->hasNativeWindow());
    EXPECT_TRUE(screen_->startupStep > 2 || !screen_->inStartupSequence) << "the sequence moved on";
    EXPECT_FALSE(ovu::UIManager::instance()->quitRequested());
}

TEST_F(StartupWindowsGl, RefusingQuitsWithoutAMarker) {
    eula->show(screen_.get(), true);
    eula->onDisagree();
    EXPECT_TRUE(ovu::UIManager::instance()->quitRequested());
    EXPECT_FALSE(fileExists(local_ + "/" + kEulaMarker));
}

TEST_F(StartupWindowsGl, ClosingQuitsInAcceptModeAndOnlyClosesInReadingMode) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    eula->show(screen_.get(), false);
    ui.addWindowScreen(eula);
    eula->relayoutScreen();
    EXPECT_EQ(eula->okButton->visibility, ovu::Visible);
    EXPECT_EQ(eula->disagreeButton->visibility, ovu::Collapsed);
    EXPECT_EQ(eula->getChild("captionBar")->visibility, ovu::Visible);
    EXPECT_EQ(eula->parent, screen_.get());
    closeFromOutside(eula);
    EXPECT_FALSE(ui.quitRequested());
    EXPECT_FALSE(eula->hasNativeWindow());

    eula->show(screen_.get(), true);
    ui.addWindowScreen(eula);
    eula->relayoutScreen();
    closeFromOutside(eula);
    EXPECT_TRUE(ui.quitRequested());
    EXPECT_FALSE(fileExists(local_ + "/" + kEulaMarker));
}

TEST_F(StartupWindowsGl, TheSlideShowWalksItsPagesAndOpensOnlyOnTheFirstRun) {
    ASSERT_NE(slides->pages, nullptr);
    ASSERT_GE(slides->pages->children().size(), 2u);
    auto* version = dynamic_cast<ovu::Container*>(slides->firstPage.get())->findChildRaw<ovu::TextLabel>("version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->getText(), "Version 1.2.287");

    ASSERT_TRUE(slides->showIfFirstRun());
    EXPECT_TRUE(fileExists(local_ + "/" + kSlideShowMarker));
    EXPECT_TRUE(slides->hasNativeWindow());
    EXPECT_EQ(slides->pages->getCurrentPage(), slides->firstPage);
    EXPECT_EQ(slides->backButton->visibility, ovu::Collapsed);
    EXPECT_EQ(nextText(), "Next");
    const size_t count = slides->pages->children().size();
    for (size_t i = 1; i < count; ++i) activate(slides->nextButton);
    EXPECT_EQ(slides->pages->getCurrentPage(), slides->lastPage);
    EXPECT_EQ(slides->backButton->visibility, ovu::Visible);
    EXPECT_EQ(nextText(), "Continue");
    activate(slides->backButton.get());
    EXPECT_EQ(nextText(), "Next");
    activate(slides->nextButton);
    activate(slides->nextButton);
    EXPECT_FALSE(slides->hasNativeWindow());

    // The marker is there: no second first run.
    EXPECT_FALSE(slides->showIfFirstRun());
    EXPECT_FALSE(slides->hasNativeWindow());
}

TEST_F(StartupWindowsGl, TheMouseHelpShowsOnlyTheLastPageWithOk) {
    ASSERT_NE(screen_->mouseControlsHelpButton, nullptr);
    ovu::TouchEvent release(ovu::code::Release);
    screen_->mouseControlsHelpButton->dispatchEvent(&release, 1);
    EXPECT_TRUE(slides->hasNativeWindow());
    EXPECT_EQ(slides->pages->getCurrentPage(), slides->lastPage);
    EXPECT_EQ(slides->backButton->visibility, ovu::Collapsed);
    EXPECT_EQ(nextText(), "OK");
    activate(slides->nextButton);
    EXPECT_FALSE(slides->hasNativeWindow());
    EXPECT_FALSE(fileExists(local_ + "/" + kSlideShowMarker));  // help is no first run
}

TEST_F(StartupWindowsGl, AOnePageSlideShowHasNoBackButtonAndClosesOnOneActivation) {
    while (slides->pages->children().size() > 1) slides->pages->removeChild(slides->pages->children().back().get());
    StartupSlideShow one;
    one.attach(screen_.get());
    EXPECT_EQ(one.firstPage, one.lastPage);
    one.show(false);
    EXPECT_EQ(one.backButton->visibility, ovu::Collapsed);
    EXPECT_EQ(one.nextButton->getText(), "Continue");
    ASSERT_TRUE(one.hasNativeWindow());
    one.onNext();
    EXPECT_FALSE(one.hasNativeWindow());
}

TEST_F(StartupWindowsGl, AMarkerThatCannotBeWrittenLeavesTheWindowForTheNextStart) {
    // The local folder is a file: nothing can be created in it.
    removeTree(local_);
    writeFileOrDie(local_, "not a folder");
    EXPECT_TRUE(slides->showIfFirstRun());
    EXPECT_FALSE(fileExists(local_ + "/" + kSlideShowMarker));
    slides->closeWindow();
    EXPECT_TRUE(slides->showIfFirstRun());
}

}  // namespace

namespace {

// Two starts of the main window in the same user folders: the first asks for the agreement and
// opens the slide show, the second finds both markers.
TEST_F(StartupWindowsGl, ASecondStartFindsTheAgreementAndSlideShowDone) {
    ASSERT_FALSE(markerFileExists(local_, kEulaMarker));
    eula->show(screen_.get(), true);
    eula->onAgree();
    EXPECT_TRUE(slides->showIfFirstRun());
    slides->closeWindow();

    eula.reset();
    slides = nullptr;  // goes with the closed screen; TearDown must not reach it if an assertion ends the test
    ovu::UIManager::instance()->closeScreen(screen_);
    screen_.reset();
    build();
    EXPECT_EQ(screen_->localDataFolder(), local_);
    EXPECT_TRUE(markerFileExists(local_, kEulaMarker));
    auto* again = dynamic_cast<StartupSlideShow*>(screen_->startupSlideShow.get());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->showIfFirstRun());
    EXPECT_FALSE(again->hasNativeWindow());
    slides = again;
}

}  // namespace
