// The canvas's context menu over the toolkit menu: loaded from its layout module, enabled as the
// canvas asks, shown at the pointer, and a chosen item runs the canvas's command.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/menu.h"
#include "ovu/native_menu.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/canvas_menu.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Lends the canvas the menu to pop up. The pointer is borrowed from the fixture and stays null
// until the layout has loaded.
struct MenuHost : DemoEditorHost {
    PopupCanvasMenu* drawn = nullptr;
    ICanvasMenu* contextMenu() override { return drawn; }
};

struct CanvasMenuTest : ::testing::Test {
    ovu::UIManager ui;
    RecordingMenuBackend recorder;
    MenuHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();
    std::shared_ptr<ovu::PopupMenu> menu;
    std::unique_ptr<PopupCanvasMenu> drawn;

    CanvasMenuTest() {
        setNativeMenuBackend(&recorder);
        ui.setResourceFolder(std::string(KVQ_SOURCE_DIR) + "/resources");
        MeshPool::resetForTests();
        canvas->width = 800;
        canvas->height = 600;
        canvas->windowHeight = 600;
        canvas->attach(&host);
        host.currentEditor = canvas->current;
        // Loading needs the resource folder set above. On a null result no PopupCanvasMenu is
        // built, and the test's ASSERT_TRUE(menu) reports the failure.
        menu = loadCanvasContextMenu();
        if (menu) {
            drawn = std::make_unique<PopupCanvasMenu>(menu, canvas.get());
            host.drawn = drawn.get();
        }
        MeshPool::instance().addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    }
    ~CanvasMenuTest() override {
        // PopupCanvasMenu was built on the menu and a raw canvas pointer, so it goes first. The
        // global backend pointer is cleared before the recorder member is destroyed.
        drawn.reset();
        menu.reset();
        setNativeMenuBackend(nullptr);
        MeshPool::resetForTests();
    }
    // Press and release land on the same pixel, so the gesture counts as a click and not as an
    // orbit drag. The canvas takes presses through onPointerMove.
    void rightClick(int x, int y) {
        ovu::TouchEvent press(ovu::code::Press);
        press.buttons = 4;
        press.x = x;
        press.y = y;
        canvas->onPointerMove(press);
        ovu::TouchEvent up(ovu::code::Release);
        up.buttons = 4;
        up.x = x;
        up.y = y;
        canvas->onPointerUp(up, false);
    }
    // A missing item or native entry also gives false, so false means enabled only for names that
    // exist; the findItem loop in the test checks those.
    bool grayed(const char* name) {
        auto item = menu->findItem(name);
        const NativeMenuEntry* e = item ? menu->nativeMenu()->find(item->getId()) : nullptr;
        return e && (e->flags & kMenuGrayed);
    }
    // Sends the item's id through the UIManager instead of calling the canvas, so the route from
    // menu to canvas is covered too. The name must exist in the menu.
    void choose(const char* name) { ui.dispatchMenuCommand(menu->findItem(name)->getId(), ovu::code::Activate); }
};

TEST_F(CanvasMenuTest, ChosenItemsRunTheCanvasCommands) {
    ASSERT_TRUE(menu) << "ui/canvas_menu.json has no canvasContextMenu";
    for (const char* name : {"Undo", "Redo", "Cut", "Copy", "Paste", "Duplicate", "Delete", "Group", "Ungroup",
                             "RemoveBackground"})
        EXPECT_TRUE(menu->findItem(name)) << name;
    SceneEditor& e = *canvas->current;
    e.scene.models.emplace_back(0, MeshPool::instance());
    e.scene.models.back().selected = 1;
    e.scene.update(false, &MeshPool::instance());

    rightClick(120, 80);
    EXPECT_EQ(recorder.calls.back(), "track flags=0 at 120,80");
    EXPECT_FALSE(grayed("Copy"));
    EXPECT_TRUE(grayed("Paste"));  // nothing copied yet
    EXPECT_TRUE(grayed("RemoveBackground"));

    choose("Copy");
    choose("Paste");
    EXPECT_EQ(e.scene.models.size(), 2u);
    rightClick(120, 80);
    EXPECT_FALSE(grayed("Paste"));
    choose("Delete");
    // A deleted model can stay in the vector with its flag set, so the count goes by the flag: one
    // of the two models must remain.
    int live = 0;
    for (const auto& m : e.scene.models) live += m.deleted ? 0 : 1;
    EXPECT_EQ(live, 1);
}

}  // namespace
