/*
 * Drives an ActionRecorder through synthetic SDL mouse events and scene-change notifications, then
 * compares the text file it writes with exact expected lines. The fixture points the documents
 * folder into a temporary XDG home and fakes the global pointer position, so paths and screen
 * coordinates are predictable. That setup has to precede construction of the recorder, whose
 * constructor already settles the file path and whether it is active. The remaining tests check
 * that closing detaches both event sources and that an unusable folder leaves nothing attached.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ovu/action_recorder.h"
#include "ovu/standin_widgets.h"
#include "ovu_fixture.h"
#include "temp_xdg.h"

using namespace ovu;

namespace {
struct MainWindowDouble : SceneChangeSource {
    void setSceneChangedCallback(Callback c, void* d) override {
        cb = c;
        data = d;
    }
    void notifySceneChanged(void* editor) {
        // After close() the callback is null, so a later notification does nothing.
        if (cb) cb(editor, data);
    }
    Callback cb = nullptr;
    void* data = nullptr;
};

// Scene counts by editor: the "editor" pointer is an array of three counts.
void countsOf(void* editor, uint32_t& m, uint32_t& g, uint32_t& t) {
    auto* c = static_cast<uint32_t*>(editor);
    m = c[0], g = c[1], t = c[2];
}

}  // namespace

class Recorder : public ovutest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        mkdir(xdg_.configHome().c_str(), 0700);
        // The stream cannot create directories, hence the mkdir before it.
        std::ofstream(xdg_.configHome() + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
        screen_ = addScreen(1, 400, 300);
        // Puts the window's origin at (500, 300) on the desktop: a click at local (27, 36) reports
        // (527, 336).
        ui_->hooks().globalPointer = [this](int& x, int& y) { x = 500 + px_, y = 300 + py_; };
    }
    std::shared_ptr<Widget> place(std::shared_ptr<Widget> w, float x, float y) {
        w->widthValue = 60;
        w->heightValue = 20;
        w->visibility = Overlapping;
        w->margin.left = x;
        w->margin.top = y;
        screen_->addChild(w);
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        return w;
    }
    static std::shared_ptr<Widget> withId(std::string id) {
        auto w = std::make_shared<Widget>();
        w->id = std::move(id);
        return w;
    }
    void button(bool down, int x, int y) {
        // Set before the event is dispatched, so that the hook and the event agree on the
        // position.
        px_ = x, py_ = y;
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = 1;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ui_->handleSdlEvent(&e);
    }
    TempXdg xdg_;
    std::shared_ptr<Screen> screen_;
    int px_ = 0, py_ = 0;
};

TEST_F(Recorder, ClickLinesNameTheWidgetAndItsCentreOnTheScreen) {
    MainWindowDouble main;
    ActionRecorder rec(&main, countsOf);
    ASSERT_TRUE(rec.active());
    std::string expectedStart = xdg_.home();
    expectedStart += "/Docs/KVQ_Autotest/KVQActions-";
    // rfind with position 0 matches only at the start, making this a prefix test; the rest of the
    // file name is left open.
    EXPECT_EQ(rec.filePath().rfind(expectedStart, 0), 0u) << rec.filePath();
    EXPECT_EQ(ui_->globalHandlers() != nullptr, true);

    auto save = std::make_shared<standin::TextLabel>();
    save->name = "123";
    save->setTextKey("Save As");
    place(save, 20, 30);
    button(true, 25, 35);
    button(false, 27, 36);

    // Each row removes the label preferred in the row before: id, then name, then text, then
    // tooltip. A purely numeric name such as "42" is passed over, and spaces become underscores.
    struct Row {
        const char *id, *name, *text, *tip, *expected;
    } rows[] = {
        {"theId", "theName", "key", "tip", "theId"},
        {"", "theName", "key", "tip", "theName"},
        {"", "42", "some key", "tip", "some_key"},
        {"", "", "", "tip text", "tip_text"},
    };
    float y = 80;
    for (const auto& r : rows) {
        auto w = std::make_shared<standin::TextLabel>();
        w->id = r.id;
        w->name = r.name;
        w->setTextKey(r.text);
        w->toolTip = r.tip;
        place(w, 100, y);
        button(true, 110, static_cast<int>(y) + 5);
        button(false, 110, static_cast<int>(y) + 5);
        y += 30;
    }
    place(withId("a"), 200, 200);
    place(withId("b"), 300, 200);
    // The press lands in "a" (x 200 to 260) and the release in "b" (x 300 to 360).
    button(true, 210, 205);
    button(false, 310, 205);  // released elsewhere: nothing
    place(std::make_shared<Widget>(), 200, 250);
    button(true, 210, 255);
    button(false, 210, 255);  // no label: nothing

    uint32_t scene1[3] = {2, 1, 0}, scene2[3] = {1, 0, 1};
    main.notifySceneChanged(scene1);
    main.notifySceneChanged(scene2);

    // Coordinates are widget centres, not click points: "Save As" at (20, 30), sized 60 by 20, has
    // its centre at (50, 40), giving 550, 340. The number in parentheses is the sum of the three
    // counts, 2 + 1 + 0 = 3. The recorder is still open here, so its lines must already be
    // readable.
    EXPECT_EQ(readFileOrEmpty(rec.filePath()),
              "Save_As, 550, 340\n"
              "theId, 630, 390\ntheName, 630, 420\nsome_key, 630, 450\ntip_text, 630, 480\n"
              "(3) Object found (2 meshes, 1 groups, 0 texts)\n"
              "(2) Object found (1 meshes, 0 groups, 1 texts)\n");
}

TEST_F(Recorder, CloseUnhooksFromToolkitAndMainWindow) {
    MainWindowDouble main;
    auto rec = std::make_unique<ActionRecorder>(&main, countsOf);
    ASSERT_TRUE(rec->active());
    // Copied because the path is needed after the recorder is destroyed.
    const std::string file = rec->filePath();
    rec->close();
    EXPECT_EQ(ui_->globalHandlers(), nullptr);
    EXPECT_EQ(main.cb, nullptr);
    rec.reset();
    place(withId("w"), 20, 20);
    button(true, 25, 25);
    button(false, 25, 25);  // no recorder behind the toolkit any more (ASan checks the memory)
    uint32_t counts[3] = {1, 0, 0};
    main.notifySceneChanged(counts);
    EXPECT_EQ(readFileOrEmpty(file), "");
}

TEST_F(Recorder, UnusableDocumentsFolderLeavesItInert) {
    std::ofstream(xdg_.home() + "/blocker") << "x";
    // Replaces the file from SetUp. "blocker" is a regular file, so no directory can be created
    // beneath it.
    std::ofstream(xdg_.configHome() + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/blocker/Docs\"\n";
    MainWindowDouble main;
    ActionRecorder rec(&main, countsOf);
    EXPECT_FALSE(rec.active());
    EXPECT_EQ(main.cb, nullptr);
}
