// Web pages, the about dialog, the developer window, the boolean-error overlay and the canvas's
// context menu of the main window.
#include "kvq_build_paths.h"
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cloud/cloud_config.h"
#include "design_screen_fixture.h"
#include "ovu/menu.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_label.h"
#include "platform/shell_open.h"
#include "view/scene_editor.h"
#include "screens/about_dialog.h"
#include "idle_update_check.h"
#include "screens/developer_window.h"

namespace {

int openAndWait(const std::string& address) { return platform::openWithShellAndWait(address, 10000); }

class DesignWindowsGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be checked here before the environment is changed.
        if (IsSkipped() || HasFatalFailure()) return;
        // The value is copied because setenv below may invalidate the pointer from getenv. An
        // unset PATH gives null, which must not reach std::string.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (std::string(KVQ_SOURCE_DIR "/tests/screens/fake-bin:") + oldPath_).c_str(), 1);
        log_ = xdg_->root() + "/xdg-open.log";
        setenv("KVQ_XDG_OPEN_LOG", log_.c_str(), 1);
        oldConfig_ = cloudConfig();
        webPageOpener = &openAndWait;
        build();
    }
    void TearDown() override {
        // TearDown also runs when SetUp returned early. oldPath_ is then empty and PATH was not
        // touched, so the guard keeps it from being blanked.
        if (!oldPath_.empty()) setenv("PATH", oldPath_.c_str(), 1);
        unsetenv("KVQ_XDG_OPEN_LOG");
        setCloudConfig(oldConfig_);
        webPageOpener = &openWithShell;
        DesignScreenGl::TearDown();
    }
    // Returns the lines logged so far in this test, oldest first. If nothing was opened and the
    // log does not exist, the stream fails at once and the list is empty.
    std::vector<std::string> opened() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Press, release and click arrive as touch events.
    static void send(ovu::Widget& w, int32_t code) {
        // The event goes straight to the widget, with no position set and no search for what lies
        // under the pointer. Only the given code is sent, so a Release here has no Press before
        // it.
        ovu::TouchEvent e(code);
        w.handleEvent(&e);
    }
    std::string oldPath_, log_;
    CloudConfig oldConfig_;
};

}  // namespace

TEST_F(DesignWindowsGl, HelpWebItemsOpenTheirConfiguredAddressesAsOneArgument) {
    // The tests change a copy and set it back whole, so the fields they do not name keep their
    // values.
    CloudConfig c = cloudConfig();
    c.manualUrl = "https://example.invalid/guide?a=1&b=2";
    c.videosUrl = "https://example.invalid/videos";
    c.siteUrl = "https://example.invalid/";
    setCloudConfig(c);
    choose(screen_->helpMenu, "Manual");
    choose(screen_->helpMenu, "InstructionalVideos");
    choose(screen_->helpMenu, "Website");
    // The first address holds ? and &, which a shell would treat specially, so it must arrive
    // unsplit, with b=2 still attached.
    EXPECT_EQ(opened(), (std::vector<std::string>{"1|https://example.invalid/guide?a=1&b=2",
                                                 "1|https://example.invalid/videos", "1|https://example.invalid/"}));
}

TEST_F(DesignWindowsGl, AnEmptyAddressOpensNothing) {
    CloudConfig c = cloudConfig();
    c.manualUrl.clear();
    c.siteUrl.clear();
    setCloudConfig(c);
    choose(screen_->helpMenu, "Manual");
    choose(screen_->helpMenu, "Website");
    EXPECT_TRUE(opened().empty());
}

TEST_F(DesignWindowsGl, AboutIsBoundOnceShowsTheVersionAndClosesWithOk) {
    CloudConfig c = cloudConfig();
    c.siteUrl = "https://example.invalid/about";
    setCloudConfig(c);
    ASSERT_NE(screen_->aboutDialog, nullptr);
    AboutDialog& about = *screen_->aboutDialog;
    choose(screen_->helpMenu, "AboutKVQ");
    // Choosing the item a second time must reuse the bound dialog, so bindings stays at 1.
    choose(screen_->helpMenu, "AboutKVQ");
    EXPECT_EQ(about.bindings, 1);
    ASSERT_NE(about.nameAndVersion, nullptr);
    EXPECT_EQ(about.nameAndVersion->getText(), "Korvanelle 3D 1.2.287");
    auto* info = about.findChildRaw<ovu::Container>("informationContainer");
    ASSERT_NE(info, nullptr);
    auto* bottom = info->findChildRaw<ovu::Container>("bottom");
    ASSERT_NE(bottom, nullptr);
    auto* build = bottom->findChildRaw<ovu::TextLabel>("buildNumber");
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->getText(), "3719091d_2022-09-20");
    ASSERT_TRUE(about.hasNativeWindow());
    ASSERT_NE(about.link, nullptr);
    send(*about.link, ovu::code::Press);
    EXPECT_EQ(opened(), std::vector<std::string>{"1|https://example.invalid/about"});
    // Two containers are called "bottom": the one looked up from informationContainer holds the
    // build number, the one looked up from the dialog holds OKButton. The starting point of the
    // search matters.
    auto ok = about.findChildRaw<ovu::Container>("bottom")->getChild("OKButton");
    ASSERT_NE(ok, nullptr);
    send(*ok, ovu::code::Release);
    EXPECT_FALSE(about.hasNativeWindow());
}

TEST_F(DesignWindowsGl, DeveloperWindowIsAttachedWithItsToggles) {
    DeveloperWindow& dev = *screen_->developerWindow;
    EXPECT_EQ(dev.owner, screen_.get());
    ASSERT_NE(dev.content, nullptr);
    EXPECT_EQ(dev.title(), "Developer Window");
    EXPECT_NE(dev.nullPointerButton, nullptr);
    EXPECT_NE(dev.arrayOutOfBoundsButton, nullptr);
    ASSERT_NE(dev.slicerToggle, nullptr);
    ASSERT_NE(dev.pollingToggle, nullptr);
    EXPECT_EQ(dev.pollingToggle->getState(), 1);
    for (int i = 0; i < 3; ++i) {
        send(*dev.pollingToggle, ovu::code::Release);
        // Checked after each release, so that a flip cannot be hidden by a second one that flips
        // the state back.
        EXPECT_EQ(dev.pollingToggle->getState(), 1);
    }
    EXPECT_FALSE(dev.hasNativeWindow());  // never shown without the marker
}

TEST_F(DesignWindowsGl, DeveloperTestToastIsTitledTitleee) {
    auto* content = dynamic_cast<ovu::Container*>(screen_->developerWindow->content.get());
    ASSERT_NE(content, nullptr);
    auto button = content->getChild("notification");
    ASSERT_NE(button, nullptr);
    send(*button, ovu::code::Click);
    ASSERT_EQ(screen_->notificationManager->toasts.size(), 1u);
    // toasts holds weak pointers. Locking gives null if the toast is already gone, and otherwise
    // keeps it alive while its title is read.
    auto toast = screen_->notificationManager->toasts[0].lock();
    ASSERT_NE(toast, nullptr);
    ASSERT_NE(toast->title, nullptr);
    EXPECT_EQ(toast->title->shownText(), "Titleee");
}

TEST_F(DesignWindowsGl, BooleanErrorShowsAsADimmedOverlayAndOkCloses) {
    ovu::UIManager::instance()->addWindowScreen(screen_);
    ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
    screen_->showNoBooleanError();
    ASSERT_NE(screen_->booleanErrorCaption, nullptr);
    EXPECT_EQ(screen_->booleanErrorCaption->textKey(), "ErrNoBooleanTitle");
    // The stack counts the overlay and not the main window made current above: it is 1 while the
    // error shows and 0 after OK.
    EXPECT_EQ(ovu::UIManager::instance()->screenStack().size(), 1u);
    send(*screen_->booleanErrorOkButton, ovu::code::Click);
    EXPECT_EQ(ovu::UIManager::instance()->screenStack().size(), 0u);
}

// A refused model is named in the message; the next error without one says the general text.
TEST_F(DesignWindowsGl, BooleanErrorNamesARefusedModel) {
    ovu::UIManager::instance()->addWindowScreen(screen_);
    ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
    ASSERT_NE(screen_->booleanErrorMessage, nullptr);
    screen_->showNoBooleanError("two blocks");
    // rfind with position 0 tries only the start of the text, so this is a prefix test and the
    // wording after the colon is free.
    EXPECT_EQ(screen_->booleanErrorMessage->shownText().rfind("two blocks is not a solid: ", 0), 0u)
        << screen_->booleanErrorMessage->shownText();
    send(*screen_->booleanErrorOkButton, ovu::code::Click);
    screen_->showNoBooleanError();
    // The key is compared here, which shows that the model name from the first error has not
    // stayed in the message.
    EXPECT_EQ(screen_->booleanErrorMessage->textKey(), "ErrNoBooleanMessage");
    send(*screen_->booleanErrorOkButton, ovu::code::Click);
}

TEST_F(DesignWindowsGl, CanvasContextMenuIsTheDrawnCanvasMenu) {
    ICanvasMenu* menu = screen_->contextMenu();
    ASSERT_NE(menu, nullptr);
    // The change is made through the ICanvasMenu interface and read back below from the menus map,
    // which proves both lead to the same menu.
    menu->setItemEnabled("Group", false);
    EXPECT_EQ(menu, screen_->contextMenu());
    auto it = screen_->menus.find("canvasContextMenu");
    ASSERT_NE(it, screen_->menus.end());
    EXPECT_FALSE(it->second->isItemEnabled("Group"));
}

TEST_F(DesignWindowsGl, EditorHostAnswersForTheTabsAndTheDataFolder) {
    EXPECT_EQ(screen_->tabLabels(), std::vector<std::string>{"Untitled1"});
    EXPECT_EQ(screen_->windowTitle(), "Korvanelle 3D");
    // The screen provides the fonts itself. The cast gives the pointer to its IFontsProvider base,
    // which may differ from the address of the whole object.
    EXPECT_EQ(screen_->fontsProvider(), static_cast<IFontsProvider*>(screen_.get()));
    EXPECT_EQ(screen_->getCloudAccountName(), "");
    EXPECT_EQ(screen_->canvasWidget(), screen_->canvas);
    EXPECT_EQ(screen_->keyScreen(), screen_.get());
}

#include <fcntl.h>

#include "platform/crash_handler.h"

TEST_F(DesignWindowsGl, EachCrashButtonEndsTheProcessBySignalAndLeavesADump) {
    DeveloperWindow& dev = *screen_->developerWindow;
    int n = 0;
    for (ovu::Widget* button : {dev.nullPointerButton.get(), dev.arrayOutOfBoundsButton.get()}) {
        ASSERT_NE(button, nullptr);
        // Each button gets its own dump file, so the second check cannot pass on the file left by
        // the first.
        const std::string dump = xdg_->root() + "/crash" + std::to_string(++n) + ".dmp";
        // The click is meant to kill the process, so it happens in a child that has its own copy
        // of the built screen. The parent only waits and inspects the result.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Quiet child: only the crash handler's files matter.
            const int devNull = ::open("/dev/null", O_WRONLY);
            if (devNull >= 0) {
                dup2(devNull, 1);
                dup2(devNull, 2);
            }
            platform::CrashHandlerSetup setup;
            setup.dumpPath = dump;
            setup.sessionId = "test";
            // Installed in the child only, so the signal handling of the test process stays as it
            // was.
            platform::installCrashHandler(setup);
            ovu::UIManager::instance()->pressed = button->weakSelf().lock();  // a click: the press was taken there
            send(*button, ovu::code::Release);
            // Reached only if the button did not crash. _exit ends the child without returning
            // into GoogleTest, and the parent then fails on WIFSIGNALED.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WTERMSIG has a meaning only when this holds. It also requires the crash to end the
        // process by the signal itself, not by a normal exit after the dump.
        ASSERT_TRUE(WIFSIGNALED(status)) << "button " << n;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << "button " << n;
        std::ifstream in(dump, std::ios::binary);
        char magic[8] = {};
        in.read(magic, 8);
        // A missing file or one shorter than 8 bytes leaves the stream failed, so it is rejected
        // before the magic is compared.
        EXPECT_TRUE(in && std::equal(magic, magic + 8, platform::kCrashDumpMagic)) << dump;
    }
}

TEST_F(DesignWindowsGl, DroppedFilesReachTheDropHandler) {
    std::vector<std::string> got;
    screen_->filesDropped = [&](const std::vector<std::string>& files, int, int) { got = files; };
    ovu::FileDropEvent drop;
    drop.files = {"/tmp/a.stl", "/tmp/b.svg"};
    screen_->handleEvent(&drop);
    EXPECT_EQ(got, drop.files);
}

TEST_F(DesignWindowsGl, TheStorePageIsTheStoresPrintPage) {
    CloudConfig c = cloudConfig();
    c.storeUrl = "https://store.example.invalid";
    setCloudConfig(c);
    choose(screen_->viewMenu, "Show3DStore");
    c.storeUrl.clear();
    setCloudConfig(c);
    choose(screen_->viewMenu, "Show3DStore");
    // The page is the configured address with /3d-print/ added. The second choice, made with an
    // empty address, must add no line, so one entry remains.
    EXPECT_EQ(opened(), std::vector<std::string>{"1|https://store.example.invalid/3d-print/"});
}

TEST_F(DesignWindowsGl, ToolHintsShowAsToasts) {
    EXPECT_TRUE(screen_->showToolInfo("sculpt"));
    ASSERT_NE(screen_->notificationManager->toolInfoToast, nullptr);
    EXPECT_FALSE(screen_->showToolInfo("noSuchTool"));
    screen_->hideToolInfo();
}

TEST_F(DesignWindowsGl, UpdateCheckRunsWhenDueOrWhenTheClockWentBack) {
    // A fixed time is passed in, so the result does not depend on the real clock. All values are
    // in seconds, with the interval in days: 7 days are 604800, less than the 691200 of the first
    // row.
    const int64_t day = 86400, now = 1700000000;
    const struct {
        int32_t interval;
        int64_t last;
        bool checks;
    } rows[] = {
        {7, now - 8 * day, true},   // due
        {7, now - 6 * day, false},  // not yet
        {7, now + 2 * day, true},   // the clock went back by more than a day
        {0, 0, false},              // never
    };
    // A check with a web service to ask (without one nothing is ever due).
    screen_->updateDialog->checker = std::make_unique<IdleUpdateCheck>(true);
    for (const auto& r : rows) {
        settings_->updateCheckInterval = r.interval;
        settings_->lastVersionCheck = r.last;
        standInCalls().clear();
        // Set again for every row, because the row before may have run the sequence to its end.
        screen_->inStartupSequence = true;
        screen_->startupStep = 3;  // the step after the update check
        screen_->updateCheckStep(now);
        const bool started = screen_->updateDialog->hasNativeWindow() && screen_->updateDialog->automatic;
        // Closed at once, or the next row would find the window still open and count it as
        // started.
        if (started) screen_->updateDialog->closeWindow();
        EXPECT_EQ(started, r.checks) << r.interval << " " << r.last;
        // A running check holds the sequence, so the flag stays true. Without one, the call
        // carries on from step 3 to the end and clears it.
        EXPECT_EQ(screen_->inStartupSequence, r.checks) << "the sequence goes on when no check runs";
    }
}

TEST_F(DesignWindowsGl, TheActionRecorderCountsLiveTopLevelModelsByKind) {
    SceneEditor& editor = *screen_->canvas->currentEditor();
    // Model 0 keeps its default type and counts as a mesh, 1 is a group and 2 a text. Model 3 is
    // deleted and must be counted nowhere.
    editor.scene.models.resize(4);
    editor.scene.models[1].modelType = kGroupModel;
    editor.scene.models[2].modelType = kTextModel;
    editor.scene.models[3].deleted = 1;
    // Starting at 9 shows that the counts are overwritten and not added to. The null editor must
    // likewise reset the earlier ones to 0.
    uint32_t meshes = 9, groups = 9, texts = 9;
    DesignScreen::countSceneModels(&editor, meshes, groups, texts);
    EXPECT_EQ(meshes, 1u);
    EXPECT_EQ(groups, 1u);
    EXPECT_EQ(texts, 1u);
    DesignScreen::countSceneModels(nullptr, meshes, groups, texts);
    EXPECT_EQ(meshes + groups + texts, 0u);
}

#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_field.h"

TEST_F(DesignWindowsGl, TextEditDialogOpensOverTheDesignWithTheText) {
    ovu::UIManager::instance()->addWindowScreen(screen_);
    ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
    screen_->showTextEditDialog("Hello");
    auto* dialog = dynamic_cast<TextEditDialog*>(screen_->textEditDialog.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getText(), "Hello");
    EXPECT_EQ(ovu::UIManager::instance()->screenStack().size(), 1u);
}

TEST_F(DesignWindowsGl, TypingInTheTextDialogKeepsTheFieldItsTextAndPlace) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.addWindowScreen(screen_);
    ASSERT_TRUE(ui.makeScreenCurrent(screen_.get()));
    screen_->showTextEditDialog("");
    auto* dialog = dynamic_cast<TextEditDialog*>(screen_->textEditDialog.get());
    ASSERT_TRUE(dialog && dialog->textField && dialog->scrollPanel);
    auto frame = [&] {
        screen_->relayoutScreen();
        screen_->render(ovu::Point2{}, 1.f);
    };
    frame();
    const float panelW = dialog->scrollPanel->width, panelH = dialog->scrollPanel->height;
    const float fieldX = dialog->textField->drawnX, fieldY = dialog->textField->drawnY;
    // Without a real width the frame has not laid the dialog out, and the comparisons below could
    // pass on zeros.
    ASSERT_GT(dialog->textField->width, 0.f);
    for (const char* typed : {"a", "b", "c"}) {
        dialog->textField->commitText(typed);
        ui.render(true);  // the frame after the key, as the program draws it
        EXPECT_EQ(dialog->scrollPanel->width, panelW) << "after " << typed;
        EXPECT_EQ(dialog->scrollPanel->height, panelH) << "after " << typed;
        EXPECT_EQ(dialog->textField->drawnX, fieldX) << "after " << typed;
        EXPECT_EQ(dialog->textField->drawnY, fieldY) << "after " << typed;
    }
    EXPECT_EQ(dialog->getText(), "abc");
    // Only the count of typed characters is checked, as a prefix, so the limit after "of" may
    // change freely.
    EXPECT_EQ(dialog->charactersCounter->getText().rfind("3 of ", 0), 0u) << dialog->charactersCounter->getText();
}

TEST_F(DesignWindowsGl, TheLayoutsToolTipIsTheToolkitsToolTip) {
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ASSERT_NE(ui.toolTip(), nullptr);
    // The widget named in the layout and the one the manager shows must be the same object, not
    // two with equal content.
    EXPECT_EQ(ui.toolTip(), screen_->namedWidgets["toolTip"]);
    ui.showToolTip("mnuFile", 10, 10, false);
    // showToolTip was given the key mnuFile, and the text shown is its English entry.
    EXPECT_EQ(dynamic_cast<ovu::TextKeyed*>(ui.toolTip().get())->shownText(), "File");
    ui.hideToolTip();
}
