#pragma once
// The shipped main window, current and drawn, with pointer helpers that send presses and
// releases through a widget and its ancestors as the toolkit's routing does.
#include <memory>
#include <string>

#include "design_screen_fixture.h"
#include "scripted_message_box.h"
#include "ovu/events.h"
#include "screens/left_toolbar.h"
#include "screens/object_tab_bar.h"
#include "screens/pop_out_icon.h"
#include "screens/top_toolbar.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

class ToolbarsGl : public DesignScreenGl {
protected:
    DesignScreen& show() {
        DesignScreen& s = build();
        ovu::UIManager& ui = *ovu::UIManager::instance();
        ui.addWindowScreen(screen_);
        EXPECT_TRUE(ui.makeScreenCurrent(screen_.get()));
        ui.setFocusScreen(screen_);
        frame();
        return s;
    }
    void frame() {
        screen_->relayoutScreen();
        ovu::UIManager::instance()->render(true);
    }
    std::shared_ptr<ovu::Widget> named(const std::string& id) {
        auto it = screen_->namedWidgets.find(id);
        return it == screen_->namedWidgets.end() ? nullptr : it->second;
    }
    // A child by name anywhere below a widget.
    static ovu::Widget* find(ovu::Widget* root, const std::string& name) {
        ovu::Widget* hit = nullptr;
        ovu::forEachDescendant(root, [&](ovu::Widget* w) {
            if (!hit && w->name == name) hit = w;
        });
        return hit;
    }
    static void pointer(ovu::Widget* w, int32_t code, int buttons) {
        ASSERT_NE(w, nullptr);
        ovu::TouchEvent e(code);
        e.buttons = buttons;
        e.x = static_cast<int>(w->drawnX + w->width / 2);
        e.y = static_cast<int>(w->drawnY + w->height / 2);
        // As the toolkit's hit test delivers it: the target, then its ancestors while nothing
        // claimed the event.
        e.origin = w;
        w->dispatchEvent(&e, 1);
        if (e.status != 0) return;
        for (ovu::Widget* p = w->getParent(); p && e.status <= 100; p = p->getParent()) p->dispatchEvent(&e, 2);
    }
    // A left press and release on w (the toolkit remembers the pressed widget in between).
    void press(ovu::Widget* w, int buttons = 1) {
        ovu::UIManager& ui = *ovu::UIManager::instance();
        if (buttons == 1 && w) ui.pressed = w->weakSelf().lock();
        pointer(w, ovu::code::Press, buttons);
    }
    void release(ovu::Widget* w, int buttons = 1) {
        pointer(w, ovu::code::Release, buttons);
        ovu::UIManager::instance()->pressed.reset();
    }
    void click(ovu::Widget* w, int buttons = 1) {
        press(w, buttons);
        release(w, buttons);
    }
    SceneEditor& editor() { return *screen_->canvas->currentEditor(); }
    // Every message box is answered from here (an unexpected one fails the test, none blocks).
    ScriptedMessageBoxes boxes;
    int liveModels() {
        int n = 0;
        for (const auto& m : editor().scene.models) n += m.deleted ? 0 : 1;
        return n;
    }
};
