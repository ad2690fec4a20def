/*
 * Lets an overlay, a state or another window open on top of the current screen and be undone
 * later. A push saves the screen, its state and its overlay before changing anything, and pop
 * compares that entry with the present to see what to put back. Widgets can be bound so that their
 * events pop; the stack's address goes along as user data, so the stack must outlive those
 * bindings.
 */
#include "ovu/screen_stack.h"

#include "ovu/screen.h"
#include "ovu/ui_manager.h"

namespace ovu {
namespace {
std::shared_ptr<Screen> currentScreen() {
    UIManager* ui = UIManager::instance();
    return ui ? ui->currentScreen() : nullptr;
}
}  // namespace

ScreenStackEntry ScreenStack::makeEntry(const std::shared_ptr<Screen>& s) {
    return ScreenStackEntry{s, s ? s->state() : 0, s ? s->overlay() : nullptr};
}

void ScreenStack::pushOverlay(std::shared_ptr<Widget> w, bool dimmed) {
    auto s = currentScreen();
    if (!s) return;
    entries_.push_back(makeEntry(s));
    s->closeOverlay();
    s->showModalOverlay(std::move(w), dimmed);
}

void ScreenStack::pushState(int32_t state) {
    auto s = currentScreen();
    if (!s) return;
    entries_.push_back(makeEntry(s));
    s->setState(state);
}

void ScreenStack::pushWindow(const std::shared_ptr<Screen>& screen) {
    auto s = currentScreen();
    if (!s || s == screen) return;
    entries_.push_back(makeEntry(s));
    if (screen) screen->showWindow();
}

void ScreenStack::pop() {
    if (entries_.empty()) return;
    // A copy, so the saved screen and overlay stay alive while they are being put back.
    ScreenStackEntry e = entries_.back();
    auto s = currentScreen();
    if (s && s == e.screen) {
        // One pop undoes one thing: a changed state, or else a changed overlay. With state 2 now
        // and 0 saved, it calls setState(0) and does not compare overlays.
        if (s->state() == e.state) {
            if (s->overlay() != e.overlay) {
                s->closeOverlay();
                if (e.overlay) {
                    // addChild puts the overlay back into the widget tree; setOverlay makes the
                    // screen hold it as its overlay again.
                    s->addChild(e.overlay);
                    s->setOverlay(e.overlay);
                }
            }
        } else {
            s->setState(e.state);
        }
    } else if (e.screen) {
        e.screen->showWindow();
    }
    if (UIManager* ui = UIManager::instance()) ui->requestLayout();
    entries_.pop_back();
}

void ScreenStack::popHandler(Event* e) {
    auto* stack = static_cast<ScreenStack*>(e->userData);
    if (e->code == code::Release) {
        UIManager* ui = UIManager::instance();
        if (ui && ui->pressed.get() == e->origin) stack->pop();
    } else {
        stack->pop();
    }
    e->status = kConsumed;
}

void ScreenStack::popOnActivate(Widget* w) {
    if (w) w->handlers().add(code::Activate, &popHandler, this);
}

void ScreenStack::popOnTouch(Widget* w, bool onRelease) {
    if (w) w->handlers().add(onRelease ? code::Release : code::Press, &popHandler, this);
}

void ScreenStack::unbindPop(Widget* w) {
    if (!w || !w->hasHandlers()) return;
    // Covers the three codes the two binders can use, so the caller need not know which one was
    // bound.
    for (int32_t c : {code::Activate, code::Press, code::Release}) w->handlers().remove(c, &popHandler);
}

}  // namespace ovu
