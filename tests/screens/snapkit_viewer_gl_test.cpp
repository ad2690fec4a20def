// The snap-kit viewer in the library page of the design screen, with the fixture kit: its pages,
// folders and thumbnails, environments, and choosing with the keyboard.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/ui/cloud_library_panel.h"
#include "design_screen_fixture.h"
#include "formats/archive/snap_kit.h"
#include "log_capture.h"
#include "ovu/widgets/image.h"
#include "platform/gl.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_label.h"
#include "screens/design_cloud_host.h"
#include "screens/library_explorer.h"
#include "screens/snap_kit_viewer.h"
#include "snapkit_fixture.h"
#include "temp_xdg.h"

namespace {

// Gives each test a built design screen with the library page open on the viewer, and a fixture
// kit on disk that is not yet loaded. Tests either call showKit() for the whole kit or fill a job
// by hand and call drawContent(). The viewer's items run through all folders in one flat list, so
// an index names a piece across folders.
class ViewerTest : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A fatal failure or a skip in the base only leaves the base's own SetUp, so without this
        // check the code below would go on with a screen that may not be ready.
        if (HasFatalFailure() || IsSkipped()) return;
        build();
        screen_->window()->makeCurrent();
        ASSERT_TRUE(snapkit::writeFixtureKit(kit.path()));
        viewer = screen_->libraryExplorer->viewer;
        ASSERT_NE(viewer, nullptr);
        // The library page with the viewer in place of the folder view.
        screen_->cloudHost->showCloudPage(CloudPage::Library);
        panel = screen_->libraryExplorer->libraryPanel;
        panel->scrollPanel->visibility = ovu::Collapsed;
        viewer->visibility = ovu::Visible;
        // The lambda captures nothing and reaches the counter through userData, so chosen counts
        // the Activate events the viewer raises.
        viewer->handlers().add(
            ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &chosen);
    }

    // The kit listed as the import worker lists it, then shown on the next frame.
    std::shared_ptr<zip::SnapKitData> showKit() {
        // The archive path is empty and the state is set by hand: the kit is already a folder on
        // disk, and listKitFolder() runs here on the test's own thread.
        auto job = std::make_shared<zip::SnapKitData>("kit", "", kit.path());
        job->state = zip::SnapKitData::kReady;
        job->listKitFolder();
        viewer->importJob = job;
        viewer->drawContent();
        screen_->relayoutScreen();
        // Layout runs before and after the heights are fitted, so tests that compare layoutY read
        // positions from after the fit.
        viewer->fitFolderHeights();
        screen_->relayoutScreen();
        return job;
    }
    // A tile that is no container or has no caption gives an empty name, which shows up as a
    // mismatch in the list of names instead of a crash.
    std::string pieceName(size_t i) const {
        auto* c = dynamic_cast<ovu::Container*>(viewer->items[i].get());
        auto* label = c ? c->findChildRaw<ovu::TextLabel>("caption") : nullptr;
        return label ? label->getText() : std::string();
    }
    // Compares widgets by pointer, since names repeat between folders. The result is -1 when
    // nothing is selected, and also when the selected widget is not among the items.
    int selectedIndex() const {
        for (size_t i = 0; i < viewer->items.size(); ++i)
            if (viewer->items[i].get() == viewer->selectedItem) return static_cast<int>(i);
        return -1;
    }
    // Calls the key handler directly, so the viewer needs no keyboard focus for it.
    int press(int32_t key) {
        viewer->onKeyDown(key);
        return selectedIndex();
    }

    TempDir kit;
    // Both pointers are borrowed from the screen in SetUp; the fixture does not delete them.
    SnapKitViewer* viewer = nullptr;
    CloudLibraryPanel* panel = nullptr;
    int chosen = 0;
};

TEST_F(ViewerTest, TheTopFolderComesFirstWithoutACaptionAndEveryPieceHasItsThumbnail) {
    showKit();
    // Three folders of three pieces each.
    ASSERT_EQ(viewer->items.size(), 9u);
    EXPECT_EQ(viewer->scrollPanel->visibility, ovu::Clipped);
    EXPECT_EQ(viewer->progressPanel->visibility, ovu::Collapsed);
    const auto& rows = viewer->foldersContainer->children();
    ASSERT_EQ(rows.size(), 5u);  // top folder, then caption and folder twice
    // The top folder's name is empty, so its row is the folder itself and not a label. The
    // captions are then rows 1 and 3, with their folders in rows 2 and 4.
    EXPECT_EQ(dynamic_cast<ovu::TextLabel*>(rows[0].get()), nullptr);
    auto* caption = dynamic_cast<ovu::TextLabel*>(rows[1].get());
    ASSERT_NE(caption, nullptr);
    std::vector<std::string> names;
    for (size_t i = 0; i < viewer->items.size(); ++i) names.push_back(pieceName(i));
    // "round" is in both Doors and Windows, so only its place in the list tells the two apart.
    EXPECT_EQ(names, (std::vector<std::string>{"base", "column", "roof", "arch", "plain", "round", "bay", "round",
                                               "slit"}));
    EXPECT_EQ(caption->getText() + "/" + dynamic_cast<ovu::TextLabel*>(rows[3].get())->getText(), "Doors/Windows");
    for (const auto& piece : viewer->items) {
        auto* thumb = dynamic_cast<ovu::Container*>(piece.get())->findChildRaw<ovu::Image>("thumbnail");
        ASSERT_NE(thumb, nullptr);
        ASSERT_NE(thumb->texture(), nullptr);
        // The default picture size of writeFixtureKit.
        EXPECT_EQ(thumb->texture()->width, 64);
    }
    // Two environments after the built-in "empty".
    EXPECT_EQ(viewer->environmentsFolder->visibility, ovu::Visible);
    EXPECT_EQ(viewer->environmentsFolder->children().size(), 3u);
}

TEST_F(ViewerTest, ArrowPageHomeAndEndKeysWalkThePieces) {
    showKit();
    // Two tiles a row in the side panel: rows [0 1] [2] | [3 4] [5] | [6 7] [8].
    ASSERT_EQ(viewer->items[0]->layoutY, viewer->items[1]->layoutY);
    // The steps below hold only for two tiles a row, so a layout of another width stops the test
    // here instead of failing at many steps.
    ASSERT_NE(viewer->items[1]->layoutY, viewer->items[2]->layoutY);
    EXPECT_EQ(press(SDLK_DOWN), 0);  // no selection yet: the first piece
    struct Step {
        int32_t key;
        int expected;
        const char* why;
    };
    // The steps are one walk: each starts where the one before ended, so a wrong step can make
    // later ones fail too. For example, Up from piece 4 looks at the row [2], which has no second
    // tile, and so lands on 2.
    const Step steps[] = {
        {SDLK_UP, 0, "Up from the first row gives the first piece"},
        {SDLK_RIGHT, 1, "Right steps one piece"},
        {SDLK_DOWN, 2, "Down with nothing below in the next row: its right-most piece"},
        {SDLK_DOWN, 3, "Down into the next folder's first row, straight below"},
        {SDLK_RIGHT, 4, "Right"},
        {SDLK_UP, 2, "Up with nothing above: the row's right-most piece"},
        {SDLK_LEFT, 1, "Left steps back one piece"},
        {SDLK_PAGEDOWN, 3, "Page Down gives the next folder's first piece"},
        {SDLK_PAGEDOWN, 6, "Page Down again"},
        {SDLK_PAGEDOWN, 8, "Page Down from the last folder gives the last piece"},
        {SDLK_PAGEUP, 5, "Page Up gives the previous folder's last piece"},
        {SDLK_HOME, 0, "Home"},
        {SDLK_PAGEUP, 0, "Page Up from the first folder stays on the first piece"},
        {SDLK_END, 8, "End"},
        {SDLK_DOWN, 8, "Down from the last row gives the last piece"},
        {SDLK_RIGHT, 8, "Right at the end stays"},
    };
    for (const Step& s : steps) EXPECT_EQ(press(s.key), s.expected) << s.why;
    // The walk ends on piece 8, the last of Windows, so the path must hold the folder's name as
    // well as the piece's.
    EXPECT_EQ(viewer->chosenPath(), kit.file("Windows/slit.kvq"));
}

TEST_F(ViewerTest, ReturnChoosesOnlyWhatIsSelected) {
    showKit();
    viewer->onKeyDown(SDLK_RETURN);
    EXPECT_EQ(chosen, 0);  // nothing chosen: nothing raised
    // With no selection, Right starts at the first piece. That piece is in the top folder, so its
    // path has no folder name between the kit and the file.
    viewer->onKeyDown(SDLK_RIGHT);
    EXPECT_EQ(viewer->chosenPath(), kit.file("base.kvq"));
    viewer->onKeyDown(SDLK_KP_ENTER);
    // Selecting with Right raised nothing; the one event comes from the keypad's Enter.
    EXPECT_EQ(chosen, 1);
}

TEST_F(ViewerTest, AKeyboardOpenedKitSelectsItsFirstPieceAndBackspaceHandsTheFocusAndKeyBack) {
    // Stands in for the widget that had the focus before the kit was opened, and counts the
    // Backspace presses that reach it.
    auto back = std::make_shared<ovu::Widget>();
    int keys = 0;
    back->handlers().add(
        ovu::code::KeyDown,
        [](ovu::Event* e) {
            auto* k = dynamic_cast<ovu::KeyboardEvent*>(e);
            if (k && k->key == SDLK_BACKSPACE) ++*static_cast<int*>(e->userData);
        },
        &keys);
    // The focus is read from the UI manager below, so the screen is registered, made current and
    // given the focus before the kit is shown.
    ovu::UIManager::instance()->addWindowScreen(screen_);
    ovu::UIManager::instance()->makeScreenCurrent(screen_.get());
    ovu::UIManager::instance()->setFocusScreen(screen_);
    // Having a widget to return to is what marks the kit as opened from the keyboard. It is set
    // before showKit(), because the first piece is selected when the pieces appear.
    viewer->setReturnFocusWidget(back);
    showKit();
    EXPECT_EQ(selectedIndex(), 0);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    EXPECT_EQ(ui.focusedWidgetSlot().get(), static_cast<ovu::Widget*>(viewer));
    viewer->onKeyDown(SDLK_BACKSPACE);
    EXPECT_EQ(ui.focusedWidgetSlot(), back);
    // The same key press is passed on, so the widget that gets the focus back also sees the
    // Backspace, and sees it once.
    EXPECT_EQ(keys, 1);

    // Opened with the mouse: no selection.
    viewer->setReturnFocusWidget(std::shared_ptr<ovu::Widget>());
    // Without a job the viewer goes back to its progress page, so the second showKit() has to
    // switch to the pieces afresh, this time with no widget to return to.
    viewer->importJob.reset();
    viewer->drawContent();  // back to the progress page
    showKit();
    EXPECT_EQ(viewer->selectedItem, nullptr);
    EXPECT_TRUE(viewer->chosenPath().empty());
}

TEST_F(ViewerTest, EnvironmentsChooseTheirFileAndEmptyChoosesTheBareName) {
    showKit();
    const auto& strip = viewer->environmentsFolder->children();
    ASSERT_EQ(strip.size(), 3u);
    // The first entry is the built-in one. It has no file in the kit, so its path is a bare name
    // without the kit's folder.
    viewer->onEnvironmentChosen(strip[0].get());
    EXPECT_EQ(viewer->chosenPath(), "empty.kve");
    // Entry 2 is the fixture's second environment, because the built-in one takes place 0.
    viewer->onEnvironmentChosen(strip[2].get());
    EXPECT_EQ(viewer->chosenPath(), kit.file("_environ/Workshop.kve"));
    // An environment is chosen in one step: each of the two calls raised Activate, with no Return
    // or double click.
    EXPECT_EQ(chosen, 2);
}

TEST_F(ViewerTest, ThePageSwitchesToThePiecesOnTheFirstFrameAfterTheJobEnds) {
    auto job = std::make_shared<zip::SnapKitData>("kit", kit.file("missing.kvz"), kit.file("not-here"));
    EXPECT_FALSE(viewer->startImport(job));  // neither file nor folder: the caller downloads
    EXPECT_EQ(viewer->progressPanel->visibility, ovu::Visible);
    EXPECT_EQ(viewer->scrollPanel->visibility, ovu::Collapsed);
    // The job has not ended, so drawing a frame must leave the progress page up.
    viewer->drawContent();
    EXPECT_EQ(viewer->scrollPanel->visibility, ovu::Collapsed);
    // The worker ends: a kit without environments.
    job->folders = {{"", {"base"}}};
    job->kitFolder = kit.path();
    // Set after the lists, so that the frame that sees the ended job finds them filled.
    job->state = zip::SnapKitData::kListed;
    viewer->drawContent();
    EXPECT_EQ(viewer->scrollPanel->visibility, ovu::Clipped);
    EXPECT_EQ(viewer->progressPanel->visibility, ovu::Collapsed);
    // The folder on disk does have environments, but the job lists none: the page follows the
    // job's lists and not the disk. For the same reason there is one piece below and not three.
    EXPECT_EQ(viewer->environmentsFolder->visibility, ovu::Collapsed);
    EXPECT_EQ(viewer->items.size(), 1u);
    // A new, unfinished job brings the progress page back.
    viewer->importJob = std::make_shared<zip::SnapKitData>("kit2", "", "");
    viewer->drawContent();
    EXPECT_EQ(viewer->progressPanel->visibility, ovu::Visible);
    viewer->setProgress(0.25f);
    EXPECT_FLOAT_EQ(viewer->progressBar->value, 0.25f);
}

TEST_F(ViewerTest, AKitWithBadNamesShowsOnlyPlainNamesInsideTheKitAndLogsTheOthers) {
    LogCapture log;
    auto job = std::make_shared<zip::SnapKitData>("evil", "", kit.path());
    // Only "base" and "arch" can be shown. A bad folder name drops the whole folder, so "column"
    // and "passwd" are gone although their own names are plain.
    job->folders = {{"", {"base", "../x", "/abs", "a/b", "..", "", "bell\x07"}},
                    {"../outside", {"column"}},
                    {"/etc", {"passwd"}},
                    {"Doors", {"arch", "../../escape"}}};
    job->environmentFolder = "_environ";
    job->environments = {"Garden", "../../x", "/abs"};
    job->state = zip::SnapKitData::kListed;
    viewer->importJob = job;
    viewer->drawContent();
    ASSERT_EQ(viewer->items.size(), 2u);
    EXPECT_EQ(viewer->environmentsFolder->children().size(), 2u);  // "empty" and "Garden"
    // Home and Right visit the two pieces that are left, so the path of each is checked.
    for (int32_t key : {SDLK_HOME, SDLK_RIGHT}) {
        viewer->onKeyDown(key);
        // rfind from position 0 gives 0 only when the path begins with the kit's folder and a
        // slash.
        EXPECT_EQ(viewer->chosenPath().rfind(kit.path() + "/", 0), 0u) << viewer->chosenPath();
        EXPECT_EQ(viewer->chosenPath().find(".."), std::string::npos);
    }
    // The quotes belong to the text searched for, so one name cannot pass for another: the logged
    // "../../x" ends in ../x but has no quote just before it.
    for (const char* bad : {"\"../x\"", "\"/abs\"", "\"a/b\"", "\"../outside\"", "\"/etc\"", "\"../../escape\"",
                            "\"../../x\""})
        EXPECT_TRUE(log.contains(bad)) << bad;
    // The rule is also asked directly: the parent folder, an empty name and a control character
    // are refused, while spaces and letters beyond ASCII are allowed.
    for (const char* name : {"..", "", "bell\x07"}) EXPECT_FALSE(SnapKitViewer::isPlainName(name)) << name;
    EXPECT_TRUE(SnapKitViewer::isPlainName("Ünïcode piece"));
}

TEST_F(ViewerTest, APressOnAPieceSelectsItAndADoubleClickChoosesIt) {
    showKit();
    auto* box = viewer->items[1]->getParent();
    auto* piece = dynamic_cast<ovu::Container*>(viewer->items[1].get());
    ASSERT_TRUE(box && piece);
    // Sends the event to the tiles' parent with the pressed widget as its origin, so the viewer
    // has to work out from the origin which tile is meant.
    auto pressOn = [&](ovu::Widget* target, int32_t code, int buttons) {
        ovu::TouchEvent e(code);
        e.buttons = buttons;
        e.origin = target;
        box->dispatchEvent(&e, 2);
    };
    // The press lands on the picture inside the tile and must still select the tile that holds it.
    pressOn(piece->getChild("thumbnail").get(), ovu::code::Press, SDL_BUTTON_LMASK);
    EXPECT_EQ(selectedIndex(), 1);
    EXPECT_EQ(viewer->gridWidget(), viewer->items[1].get());  // what the library page drags
    // The right button with Shift held leaves the selection alone; without a modifier it selects.
    SDL_SetModState(KMOD_LSHIFT);
    pressOn(viewer->items[0].get(), ovu::code::Press, SDL_BUTTON_RMASK);
    // The modifier state is global to SDL, so it is cleared before the next press, which needs to
    // be without Shift, and before later tests.
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(selectedIndex(), 1);
    pressOn(viewer->items[0].get(), ovu::code::Press, SDL_BUTTON_RMASK);
    EXPECT_EQ(selectedIndex(), 0);
    pressOn(box, ovu::code::Press, SDL_BUTTON_LMASK);  // between the tiles: nothing
    EXPECT_EQ(selectedIndex(), 0);
    pressOn(viewer->items[0].get(), ovu::code::DoubleClick, SDL_BUTTON_LMASK);
    // The presses before only moved the selection; the double click alone raised Activate.
    EXPECT_EQ(chosen, 1);
}

TEST_F(ViewerTest, APaletteThumbnailIsShownLikeAnRgbaOne) {
    // An 8-bit palette picture in place of one piece's thumbnail.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 8, SDL_PIXELFORMAT_INDEX8);
    ASSERT_NE(s, nullptr);
    SDL_Color grey[2] = {{40, 40, 40, 255}, {200, 200, 200, 255}};
    SDL_SetPaletteColors(s->format->palette, grey, 0, 2);
    // Fills the picture with palette index 1, the light grey.
    SDL_FillRect(s, nullptr, 1);
    // Replaces the fixture's 64 x 64 picture, and so has to come before showKit() loads the
    // thumbnails.
    ASSERT_EQ(IMG_SavePNG(s, kit.file("Doors/arch.png").c_str()), 0);
    SDL_FreeSurface(s);
    showKit();
    // Piece 3 is "arch", the first one after the top folder's three.
    auto* thumb = dynamic_cast<ovu::Container*>(viewer->items[3].get())->findChildRaw<ovu::Image>("thumbnail");
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(thumb->texture(), nullptr);
    EXPECT_EQ(thumb->texture()->width, 32);
    EXPECT_EQ(thumb->texture()->height, 16);
    // The texture holds RGBA pixels of the palette's light grey.
    std::vector<uint8_t> px(32 * 16 * 4);
    glBindTexture(GL_TEXTURE_2D, thumb->texture()->id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // The picture has one colour, so its first pixel is enough. An index taken for a colour would
    // give 1 here and not 200.
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{200, 200, 200, 255}));
}

}  // namespace

// A kit that lists no piece (its folders empty, with or without environments) says so in place
// of a blank page and offers the way back; a kit with pieces does not, nor does the progress page.
TEST_F(ViewerTest, AKitWithoutPiecesSaysSoAndOffersTheWayBack) {
    ASSERT_NE(viewer->emptyKitPanel, nullptr);
    auto* line = viewer->emptyKitPanel->findChildRaw<ovu::TextLabel>("text");
    auto back = viewer->emptyKitPanel->getChild("emptyKitBack");
    ASSERT_TRUE(line && back);
    TempDir empty;
    ASSERT_TRUE(snapkit::writePicture(empty.file("icon.png"), 0xff3c8c1c, 16));
    // A named folder without files: having a folder is not enough to count as having pieces.
    ASSERT_EQ(mkdir(empty.file("Blocks").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string folder;
        bool saysEmpty;
    };
    // One viewer goes through all three kits, so the message has to disappear for the kit with
    // pieces and come back afterwards.
    for (const Case& c : {Case{"an empty folder and the icon", empty.path(), true}, Case{"the fixture kit", kit.path(), false},
                          Case{"the empty kit again", empty.path(), true}}) {
        SCOPED_TRACE(c.what);
        auto job = std::make_shared<zip::SnapKitData>("kit", "", c.folder);
        job->state = zip::SnapKitData::kReady;
        job->listKitFolder();
        viewer->importJob = job;
        viewer->drawContent();
        screen_->relayoutScreen();
        EXPECT_EQ(viewer->items.empty(), c.saysEmpty);
        EXPECT_EQ(viewer->emptyKitPanel->isShownOnScreen(), c.saysEmpty);
        if (c.saysEmpty) {
            EXPECT_EQ(line->getText(), ovu::UIManager::instance()->translations().translate("snapKitEmpty"));
            EXPECT_NE(line->getText(), "snapKitEmpty");  // translated, not the bare key
            EXPECT_TRUE(back->isShownOnScreen());
            // A button can be visible and still have no size, so its width is checked after the
            // layout.
            EXPECT_GT(back->width, 0.f);
        }
        // The progress page hides the message even while the kit without pieces is still the
        // current job.
        viewer->showProgressPanel();
        EXPECT_FALSE(viewer->emptyKitPanel->isShownOnScreen());
        // Each round ends on the progress page with no job, so the next kit has to bring about the
        // page switch again.
        viewer->importJob.reset();
    }
}
