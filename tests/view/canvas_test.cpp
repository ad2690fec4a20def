/*
 * Drives a PLXRcanvas by calling its pointer, key, wheel, timer and menu handlers directly, then
 * checks the tabs, the scene and what the DemoEditorHost recorded. The fixture attaches the canvas
 * to the host first, which gives the tests a current editor with tab id 0. Models refer to meshes
 * by index in the global MeshPool, which is reset around each test so that index 0 is the
 * fixture's cuboid. No picking pass runs here: tests set hoverPickId by hand to say what lies
 * under the pointer.
 */
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/orientation_cube.h"
#include "view/scene_editor.h"

namespace {

struct CanvasFixture : ::testing::Test {
    ovu::UIManager ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();
    // Starts at -1, so a test can tell a reported selection from a listener that has not run.
    int lastSelection = -1;

    CanvasFixture() {
        MeshPool::resetForTests();
        // A tab-separated table whose header row names the language column. The texts are fixed
        // here because the quit test compares the filled-in message, with %1 replaced by the count
        // or the document.
        ui.translations().loadText(
            "key\ten\nuiSaveChangesWin\tSave changes to %1?\nreviewWin\t%1 documents have changes. Review them?\n");
        ui.translations().setLanguageCode("en");
        canvas->width = 800;
        canvas->height = 600;
        canvas->windowHeight = 600;
        canvas->setSelectionListener([this](int v) { lastSelection = v; });
        canvas->attach(&host);
        host.currentEditor = canvas->current;
        // This becomes mesh 0, the default of add(): a 10 mm cube reaching from -5 to 5 in x and
        // from 0 to 10 in y.
        MeshPool::instance().addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    }
    ~CanvasFixture() override { MeshPool::resetForTests(); }

    // Bypasses the history, so adding a model leaves nothing to undo. The returned reference
    // points into the models vector and may dangle after the next add(), so set what is needed at
    // once.
    SceneModel& add(SceneEditor& e, Vec3 at, int mesh = 0) {
        e.scene.models.emplace_back(mesh, MeshPool::instance());
        SceneModel& m = e.scene.models.back();
        m.translate(at);
        m.update(&MeshPool::instance(), Matrix34Identity);
        e.scene.update(false, &MeshPool::instance());
        return m;
    }
    ovu::TouchEvent touch(int32_t code, int buttons, int x, int y) {
        ovu::TouchEvent t(code);
        t.buttons = buttons;
        t.x = x;
        t.y = y;
        return t;
    }
    // Presses and moves both go through onPointerMove and differ only in the event code; releases
    // have their own handler.
    void press(int buttons, int x, int y) {
        auto t = touch(ovu::code::Press, buttons, x, y);
        canvas->onPointerMove(t);
    }
    void moveTo(int buttons, int x, int y) {
        auto t = touch(ovu::code::Move, buttons, x, y);
        canvas->onPointerMove(t);
    }
    void release(int buttons, int x, int y, bool dbl = false) {
        auto t = touch(dbl ? ovu::code::DoubleClick : ovu::code::Release, buttons, x, y);
        canvas->onPointerUp(t, dbl);
    }
    // Leaves the key held until it is called again with down = false. Modifiers default to 0, even
    // while a Ctrl key sent earlier is still held.
    void key(int32_t k, bool down = true, int mods = 0) {
        ovu::KeyboardEvent e(down ? ovu::code::KeyDown : ovu::code::KeyUp);
        e.key = k;
        e.modifiers = mods;
        if (down) canvas->onKeyDown(e);
        else canvas->onKeyUp(e);
    }
};

// The first tab took id 0. The editor made with -2 gets 1 from the counter, while 7 is kept as
// given; the counter still reaches 3, which the next new tab takes.
TEST_F(CanvasFixture, TabIdsComeFromTheCounter) {
    EXPECT_EQ(canvas->current->tabId, 0);
    canvas->insertScene(std::make_unique<SceneEditor>(-2, &host));
    EXPECT_EQ(canvas->current->tabId, 1);
    canvas->insertScene(std::make_unique<SceneEditor>(7, &host));
    EXPECT_EQ(canvas->current->tabId, 7);
    EXPECT_EQ(canvas->nextTabId, 3);
    canvas->addScene(nullptr);
    EXPECT_EQ(canvas->current->tabId, 3);
    EXPECT_EQ(canvas->current->bedGrid, &canvas->bedGrid);
    EXPECT_EQ(canvas->current->meshPool, &MeshPool::instance());
}

TEST_F(CanvasFixture, ClosingATabEmptiesOnlyItsOwnMeshes) {
    MeshPool& pool = MeshPool::instance();
    // With the fixture's cuboid at index 0, the new meshes get indices 1 to 3.
    for (int i = 0; i < 3; ++i) pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    SceneEditor& first = *canvas->current;
    add(first, {}, 0);
    canvas->addScene(nullptr);
    SceneEditor& second = *canvas->current;
    add(second, {}, 0);  // shared with the first tab
    add(second, {}, 1);  // its own
    add(second, {}, 2);  // its own, but in the clipboard
    canvas->clipboard.push_back(second.scene.models.back());
    // An unknown id is refused and closes nothing.
    EXPECT_FALSE(canvas->closeScene(42));
    // Closing destroys the second editor, so its reference must not be used afterwards. Mesh 1
    // loses its indices but keeps its slot, so the other mesh indices stay valid.
    ASSERT_TRUE(canvas->closeScene(second.tabId));
    EXPECT_FALSE(pool.meshes[0].indices.empty());
    EXPECT_TRUE(pool.meshes[1].indices.empty());
    EXPECT_FALSE(pool.meshes[2].indices.empty());
    EXPECT_EQ(canvas->current, &first);
    EXPECT_FALSE(canvas->closeScene(first.tabId));  // the last tab stays
    EXPECT_EQ(canvas->sceneEditors().size(), 1u);
}

// The middle tab stays clean and must be passed over, so the review message counts 2 of the 3
// tabs. Cancel at any step makes confirmQuit return false, even after an earlier tab was saved.
TEST_F(CanvasFixture, ConfirmQuitAsksDirtyTabsInOrder) {
    canvas->addScene(nullptr);
    canvas->addScene(nullptr);
    SceneEditor& a = *canvas->sceneEditors()[0];
    SceneEditor& c = *canvas->sceneEditors()[2];
    a.history.setDirty(true);
    c.history.setDirty(true);
    {
        ScriptedMessageBoxes boxes;
        // Buttons of the provider: 0 Yes, 1 No, 2 Cancel.
        boxes.expectBox(0);  // review: Yes
        boxes.expectBox(0);  // first: Yes (saved)
        boxes.expectBox(2);  // second: Cancel
        EXPECT_FALSE(canvas->confirmQuit());
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0].message, "2 documents have changes. Review them?");
        EXPECT_EQ(shown[0].buttons.size(), 3u);
        EXPECT_EQ(shown[0].icon, platform::MessageBoxIcon::Warning);
        EXPECT_EQ(shown[0].title, "Korvanelle 3D");
        EXPECT_EQ(host.calls.back(), "save 0");
    }
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(1);  // review: No quits without saving
        EXPECT_TRUE(canvas->confirmQuit());
    }
    // The recording host's save leaves the first tab dirty, so it is now the only one. A single
    // dirty tab gets its own save question without the review box before it.
    c.history.setDirty(false);
    {
        ScriptedMessageBoxes boxes;
        boxes.expectBox(1);  // the single dirty tab: No (discard)
        EXPECT_TRUE(canvas->confirmQuit());
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].message.rfind("Save changes to ", 0), 0u);
    }
}

// A periodic autosave that keeps nothing is said once (not only logged), again only after one
// succeeded: before, the user went on believing the work was kept.
TEST_F(CanvasFixture, APeriodicAutosaveThatKeepsNothingIsSaidOnceUntilOneSucceeds) {
    TempDir data;
    host.dataFolder = data.path();
    // Not busy, so each timer call goes straight to saving instead of scheduling a retry.
    canvas->userBusy = [] { return false; };
    canvas->addScene(nullptr);
    canvas->current->history.setDirty(true);
    host.labels = {"first", "second"};
    int told = 0;
    canvas->onAutosaveFailed = [&told] { ++told; };
    bool writes = false;
    // Captures the flag by reference, so each round picks success or failure without installing a
    // new writer.
    canvas->autosaveWriter = [&writes](SceneEditor&, const std::string&) { return writes; };
    const struct {
        bool writes;
        int toldAfter;
    } rounds[] = {{false, 1}, {false, 1}, {true, 1}, {true, 1}, {false, 2}, {false, 2}};
    int n = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(++n);
        writes = r.writes;
        canvas->onAutosaveTimer();
        // Only the second tab is dirty, so the batch holds one entry whether or not the write
        // succeeds.
        ASSERT_EQ(canvas->autosaveBatch.size(), 1u);
        EXPECT_EQ(told, r.toldAfter);
    }
    // Ending from outside keeps the work the same way and reports whether it was kept.
    writes = false;
    EXPECT_FALSE(canvas->autosaveUnsaved());
    writes = true;
    EXPECT_TRUE(canvas->autosaveUnsaved());
}

// While the user is busy the timer comes back after 1000 instead of 300000 and counts a retry.
// After 301 such retries the next call saves regardless, then restores the long delay and sets the
// counter back to 0.
TEST_F(CanvasFixture, AutosaveTimerRetriesWhileBusy) {
    TempDir data;
    host.dataFolder = data.path();
    bool busy = true;
    canvas->userBusy = [&busy] { return busy; };
    EXPECT_EQ(canvas->lastTimerDelay, 300000u);
    canvas->addScene(nullptr);
    canvas->current->history.setDirty(true);
    host.labels = {"first", "second"};
    for (int i = 1; i <= 301; ++i) {
        canvas->onAutosaveTimer();
        ASSERT_EQ(canvas->lastTimerDelay, 1000u) << i;
        ASSERT_EQ(canvas->autosaveRetries, i);
        EXPECT_TRUE(canvas->autosaveBatch.empty());
    }
    canvas->onAutosaveTimer();  // still busy, but the retries are used up
    EXPECT_EQ(canvas->lastTimerDelay, 300000u);
    EXPECT_EQ(canvas->autosaveRetries, 0);
    ASSERT_EQ(canvas->autosaveBatch.size(), 1u);
    EXPECT_EQ(canvas->autosaveBatch[0].first, canvas->current);
    EXPECT_EQ(canvas->autosaveBatch[0].second, "second");
    // The file name joins the editor's stem with the label the host gives the tab. No
    // autosaveWriter is installed here, so a real file must appear under the data folder.
    EXPECT_EQ(canvas->current->autosaveFileName, canvas->current->autosaveStem + "-second.kvq");
    EXPECT_TRUE(path(data.path() + "/autosaves/" + canvas->current->autosaveFileName).exists());
}

TEST_F(CanvasFixture, ThemeColoursComeFromTheLayout) {
    EXPECT_EQ(canvas->createColour, 0xff000000u);  // opaque black without a layout
    EXPECT_EQ(canvas->gridColour, 0xff000000u);
    // The widget classes must be registered before the module loads, as the loader has to create
    // the canvas and the cube named in the layout.
    registerViewWidgets();
    ui.setResourceFolder(std::string(KVQ_SOURCE_DIR) + "/tests/fixtures");
    ovu::Module module("view/canvas_layout.json");
    ovu::ModuleCache cache;
    ASSERT_TRUE(module.load(cache));
    // Borrowed from the module's widget map, so it is valid only while the module lives.
    auto* laid = dynamic_cast<PLXRcanvas*>(module.maps.namedWidgets["canvas"].get());
    ASSERT_TRUE(laid);
    EXPECT_TRUE(dynamic_cast<OrientationCube*>(module.maps.namedWidgets["orientationCube"].get()));
    EXPECT_EQ(laid->gridColour, 0x7f302010u);
    EXPECT_EQ(laid->gridDivColour, 0xff605040u);
    EXPECT_EQ(laid->createColour, 0xfffca01fu);
    EXPECT_EQ(laid->lineColour, 0xff8c7c16u);
    EXPECT_EQ(laid->bedGrid.gridBrimColour[0], 0xa0);
    EXPECT_EQ(laid->gridPlateColour, 0x7f282420u);  // the plate takes the theme's colour and alpha
    EXPECT_EQ(canvas->gridPlateColour, 0xa0ffffffu);  // translucent white without a layout
    laid->attach(&host);
    EXPECT_EQ(laid->current->createColour, 0xfffca01fu);
    // Alpha is the top byte of the packed colour and element 3 of the grid's array: 0x7f302010
    // gives 0x7f.
    EXPECT_EQ(laid->bedGrid.gridColour[3], 0x7f);
    // Copies from the argument into the receiver. The fixture's canvas had a plate alpha of 0xa0
    // and must now show 0x7f.
    canvas->copyStyle(laid);
    EXPECT_EQ(canvas->lineColour, 0xff8c7c16u);
    EXPECT_EQ(canvas->bedGrid.gridPlateColour[3], 0x7f);
}

TEST_F(CanvasFixture, RightClickPopsUpWhileARightDragOrbits) {
    host.calls.clear();
    press(4, 100, 100);
    // A wobble of 2 by 1 pixels still counts as a click. The drag further down covers 100 pixels,
    // so it turns the camera and must leave the popup count at 1.
    moveTo(4, 102, 101);
    release(4, 102, 101);
    EXPECT_EQ(host.popups, 1);
    EXPECT_TRUE(host.menuItems.count("Undo"));
    const float azimuth = canvas->current->camera.azimuth;
    press(4, 100, 100);
    moveTo(4, 150, 100);
    moveTo(4, 200, 100);
    release(4, 200, 100);
    EXPECT_EQ(host.popups, 1);
    EXPECT_NE(canvas->current->camera.azimuth, azimuth);
}

TEST_F(CanvasFixture, SpaceDragPansAndNeverSelects) {
    SceneEditor& e = *canvas->current;
    add(e, {});
    // Puts the model under the pointer, so a click that was not taken over by the pan could select
    // it.
    e.hoverPickId = 256;
    key(SDLK_SPACE);
    // Applied before the offset is read, so that any change it makes to the offset is not mistaken
    // for the pan.
    e.applyCamera();
    const Vec3 before = e.camera.sceneOffset;
    press(1, 100, 100);
    moveTo(1, 140, 100);
    release(1, 140, 100);
    EXPECT_NE(e.camera.sceneOffset, before);
    EXPECT_EQ(e.scene.countSelected(), 0);
    key(SDLK_SPACE, false);
    EXPECT_FALSE(canvas->spaceHeld);
}

TEST_F(CanvasFixture, ZKeyClickZoomsToTheSelection) {
    SceneEditor& e = *canvas->current;
    add(e, {40, 0, 0}).selected = 1;
    // The models were changed directly, so the manipulator has to be brought up to date with the
    // selection before the zoom.
    e.manipulator.updateFromSelection(e.scene, true);
    key('z');
    // Id 0 means nothing is hovered. The selection staying at 1 and no area gesture starting show
    // that the press was used up by the zoom.
    e.hoverPickId = 0;
    press(1, 100, 100);
    EXPECT_TRUE(e.camera.animation.animating);
    moveTo(1, 200, 200);
    release(1, 200, 200);
    EXPECT_EQ(e.scene.countSelected(), 1);  // the rest of the click was swallowed
    EXPECT_FALSE(canvas->areaGestureStarted);
}

TEST_F(CanvasFixture, ArrowKeysNudgeByTheGridStep) {
    SceneEditor& e = *canvas->current;
    add(e, {}).selected = 1;
    key(SDLK_RIGHT);
    EXPECT_NEAR(e.scene.models[0].worldBox.min.x, 0.f, 1e-4);  // 5 mm from -5
    // Switches the step from 5 to 0.5, so the left side goes from 0 to 0.5. The history ends at 2:
    // one entry per nudge and none for the switch.
    key('g');
    key(SDLK_RIGHT);
    EXPECT_NEAR(e.scene.models[0].worldBox.min.x, 0.5f, 1e-4);
    EXPECT_EQ(e.history.index, 2);
}

TEST_F(CanvasFixture, CtrlTabCyclesTabs) {
    // Ctrl is never released, and the canvas remembers it from this key-down, since the Tab events
    // below carry no Ctrl modifier.
    key(SDLK_LCTRL);
    key(SDLK_TAB);
    EXPECT_EQ(canvas->current->tabId, 0);  // one tab: nothing
    canvas->addScene(nullptr);
    canvas->addScene(nullptr);
    canvas->selectScene(0);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        key(SDLK_TAB);
        seen.push_back(canvas->current->tabId);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(host.calls.back(), "requestLayout");
    // Shift is read from the event's modifiers here. Going back from tab 0 wraps round to the last
    // tab, 2.
    key(SDLK_TAB, true, KMOD_SHIFT);
    EXPECT_EQ(canvas->current->tabId, 2);
}

TEST_F(CanvasFixture, DoubleClickOnATextOpensTheTextEditor) {
    SceneEditor& e = *canvas->current;
    SceneModel text;
    text.modelType = kTextModel;
    text.text.text = "Hello";
    e.scene.models.push_back(text);
    e.hoverPickId = 256;
    press(1, 100, 100);
    release(1, 100, 100);
    press(1, 100, 100);
    release(1, 100, 100);
    // The double click is fed as one more release event after two complete clicks, so the clicks
    // must not spoil it.
    release(1, 100, 100, true);
    EXPECT_EQ(host.calls.back(), "showTextEditDialog Hello");
}

TEST_F(CanvasFixture, SculptWheelKeepsSizeAndStrengthInRange) {
    SceneEditor& e = *canvas->current;
    e.toolMode = kToolSculpt;
    canvas->ctrlHeld = true;
    // With Ctrl the wheel changes the size, here from 10 to 25. A step that would leave the range
    // is dropped whole, not clamped, so 25 stays.
    canvas->onWheel(15.f);
    EXPECT_FLOAT_EQ(e.brushSize, 25.f);
    canvas->onWheel(5.f);  // 30 is outside
    EXPECT_FLOAT_EQ(e.brushSize, 25.f);
    canvas->onWheel(-25.f);  // 0 is outside
    EXPECT_FLOAT_EQ(e.brushSize, 25.f);
    canvas->ctrlHeld = false;
    canvas->shiftHeld = true;
    // With Shift the wheel changes the strength, from 30 to 90; a further 20 would make 110 and is
    // dropped. The editor holds a value scaled by the brush size: 90 / 18750 = 0.0048.
    canvas->onWheel(60.f);
    EXPECT_FLOAT_EQ(host.brushStrength, 90.f);
    canvas->onWheel(20.f);
    EXPECT_FLOAT_EQ(host.brushStrength, 90.f);
    EXPECT_FLOAT_EQ(e.brushStrength, 90.f / (25.f * 25.f * 30.f));
}

TEST_F(CanvasFixture, EditItemsFollowSelectionClipboardAndLock) {
    SceneEditor& e = *canvas->current;
    add(e, {});
    add(e, {30, 0, 0});
    // Cut, Copy and Delete need a selection, Paste a filled clipboard and Group two selected
    // models. The last row repeats the third with the lock on, which turns them all off.
    const struct {
        int selected;
        bool clipboard, locked;
        bool cut, paste, group, selectAll;
    } cases[] = {
        {0, false, false, false, false, false, true}, {1, false, false, true, false, false, true},
        {2, true, false, true, true, true, true},     {2, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < 2; ++i) e.scene.models[i].selected = static_cast<int>(i) < c.selected;
        canvas->clipboard.clear();
        if (c.clipboard) canvas->clipboard.push_back(e.scene.models[0]);
        e.bedFilterActive = c.locked;
        // Cleared for each case so no earlier answer survives. Looking up an absent name with []
        // reads as false, which is why Align is checked with count().
        host.menuItems.clear();
        canvas->updateEditItems(host, true, true, true);
        EXPECT_EQ(host.menuItems["Cut"], c.cut) << c.selected;
        EXPECT_EQ(host.menuItems["Copy"], c.cut);
        EXPECT_EQ(host.menuItems["Delete"], c.cut);
        EXPECT_EQ(host.menuItems["Paste"], c.paste);
        EXPECT_EQ(host.menuItems["Group"], c.group);
        EXPECT_EQ(host.menuItems["SelectAll"], c.selectAll);
        EXPECT_EQ(host.menuItems["DeselectAll"], c.cut);
        EXPECT_FALSE(host.menuItems["Undo"]);
        EXPECT_FALSE(host.menuItems.count("Align"));
    }
    host.menuItems.clear();
    e.bedFilterActive = false;
    canvas->updateEditItems(host, false, true, false);
    EXPECT_TRUE(host.menuItems["Align"]);
    EXPECT_TRUE(host.menuItems["LevelToBed"]);
}

TEST_F(CanvasFixture, UndoFromTheContextMenu) {
    SceneEditor& e = *canvas->current;
    add(e, {}).selected = 1;
    // Moves the left side from -5 to 0 and records it, giving Undo a step to take back.
    ASSERT_TRUE(e.nudgeSelection({5, 0, 0}, {}, 500.f));
    canvas->onContextMenuCommand("Undo");
    EXPECT_NEAR(e.scene.models[0].worldBox.min.x, -5.f, 1e-4);
    EXPECT_EQ(lastSelection, 1);
    // An unknown command name must be ignored and leave the model where it is.
    canvas->onContextMenuCommand("Nonsense");
    EXPECT_NEAR(e.scene.models[0].worldBox.min.x, -5.f, 1e-4);
}

}  // namespace
