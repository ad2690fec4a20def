// SDL input mapped to toolkit events: pointer routing with hover chains, presses, clicks and
// capture; keys and text to the focused widget; window events; drops; menu commands,
// shortcuts and native messages.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "ovu/container.h"
#include "ovu/draw2d.h"
#include "ovu/menu_bar.h"
#include "ovu/window_input.h"
#include "ovu/menu_popup.h"
#include "ovu/menu.h"
#include "ovu/scissor.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "platform/clock.h"
#include "platform/window_queries.h"

namespace ovu {
namespace {

// Messages posted from other threads wait here until the UI thread drains them; the SDL
// event only carries the wake-up.
std::mutex g_msgMutex;
std::vector<NativeMessage> g_messages;
constexpr int32_t kUserMenuCommand = 1;
constexpr int32_t kUserNativeMessage = 2;

int depthOf(const Widget* w) {
    int d = 0;
    for (; w && w->getParent(); w = w->getParent()) ++d;
    return d;
}


std::shared_ptr<Widget> shared(Widget* w) {
    return w ? w->weakSelf().lock() : nullptr;
}

UIManager::DialogKeyHandler g_dialogKeyHandler = nullptr;
UIManager::DialogOpenedHandler g_dialogOpenedHandler = nullptr;

// The key code shortcuts and widgets see. A key whose letter is not ASCII (every letter of a
// Cyrillic or Hebrew layout) has a code no shortcut names: it acts as the key in its place on a US
// keyboard. ASCII letters stay the layout's own: a German Z is Z wherever it sits.
int32_t keyForShortcuts(const SDL_Keysym& k) {
    if ((k.sym & SDLK_SCANCODE_MASK) != 0 || k.sym < 0x80) return k.sym;
    const int sc = k.scancode;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'a' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    switch (sc) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_MINUS: return '-';
        case SDL_SCANCODE_EQUALS: return '=';
        case SDL_SCANCODE_LEFTBRACKET: return '[';
        case SDL_SCANCODE_RIGHTBRACKET: return ']';
        case SDL_SCANCODE_BACKSLASH: return '\\';
        case SDL_SCANCODE_SEMICOLON: return ';';
        case SDL_SCANCODE_APOSTROPHE: return '\'';
        case SDL_SCANCODE_GRAVE: return '`';
        case SDL_SCANCODE_COMMA: return ',';
        case SDL_SCANCODE_PERIOD: return '.';
        case SDL_SCANCODE_SLASH: return '/';
        default: return k.sym;
    }
}

// A chord types nothing: Ctrl, left Alt or the system key held turns a key into a command (the
// X server still gives the key's letter as text where the layout's letters are not Latin). Right
// Alt is AltGr, which types a layout's third and fourth letters of a key.
bool chordKey(uint16_t mods) {
    return (mods & (KMOD_CTRL | KMOD_LALT | KMOD_GUI)) != 0;
}

void startTextInput() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
}
void stopTextInput() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

}  // namespace

uint32_t UIManager::userEventType() {
    static uint32_t type = SDL_RegisterEvents(1);
    return type;
}

void UIManager::postMenuCommand(uint32_t windowId, uint32_t commandId) {
    SDL_Event e{};
    e.type = userEventType();
    e.user.code = kUserMenuCommand;
    e.user.windowID = windowId;
    e.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(commandId));
    SDL_PushEvent(&e);
}

void UIManager::postNativeMessage(NativeMessage msg) {
    {
        std::lock_guard<std::mutex> lk(g_msgMutex);
        g_messages.push_back(std::move(msg));
    }
    SDL_Event e{};
    e.type = userEventType();
    e.user.code = kUserNativeMessage;
    SDL_PushEvent(&e);
}

void UIManager::deliverNativeMessage(const NativeMessage& m) {
    if (m.message == kMessageInputLanguageChange) onInputLanguageChange();
    if (messageHook_) messageHook_(m, messageHookData_);
}

// ---- menu items ----

void UIManager::registerMenuItem(const std::shared_ptr<PopupMenuItem>& item) {
    if (!item) return;
    unregisterMenuItem(item.get());
    if (item->shortcutKey != 0)
        menuItems_.insert(menuItems_.begin(), item);
    else
        menuItems_.push_back(item);
}

void UIManager::unregisterMenuItem(const PopupMenuItem* item) {
    std::erase_if(menuItems_, [&](const std::weak_ptr<PopupMenuItem>& w) {
        auto s = w.lock();
        return !s || s.get() == item;
    });
}

void UIManager::dispatchMenuCommand(uintptr_t id, int32_t c) {
    auto items = menuItems_;
    for (auto& w : items) {
        auto item = w.lock();
        if (!item || item->identifier() != id) continue;
        MenuEvent e(c);
        item->dispatchEvent(&e);
        return;
    }
}

// ---- focus ----

void UIManager::setFocus(const std::shared_ptr<Widget>& w) {
    if (!focusScreen_ || focusScreen_ != current_) {
        focusRing_ = false;
        return;
    }
    auto& slot = focusScreen_->focusedWidget;
    // The focus staying where it is keeps its ring (a drop-down the keyboard opened and closed).
    if (w != slot) {
        focusRing_ = false;
        if (slot) {
            KeyboardEvent lost(code::FocusLost);
            slot->dispatchEvent(&lost, 1);
        } else {
            startTextInput();
        }
        slot = w;
        if (w) {
            KeyboardEvent gained(code::FocusGained);
            w->dispatchEvent(&gained, 1);
        } else {
            stopTextInput();
        }
    }
    if (w) focusJustSet = true;
}

void UIManager::setKeyboardFocus(const std::shared_ptr<Widget>& w) {
    setFocus(w);
    focusRing_ = w != nullptr;
}

void UIManager::setDialogKeyHandler(DialogKeyHandler h) {
    g_dialogKeyHandler = h;
}

void UIManager::setDialogOpenedHandler(DialogOpenedHandler h) {
    g_dialogOpenedHandler = h;
}

void UIManager::clickFromKeyboard(const std::shared_ptr<Widget>& w) {
    if (!w || !w->isEnabled()) return;
    const std::shared_ptr<Widget> keep = w;
    pressed = keep;
    const bool wasKeyboardClick = std::exchange(keyboardClick_, true);
    for (int32_t c : {code::Press, code::Release, code::Click}) {
        TouchEvent ev(c);
        ev.x = static_cast<int32_t>(w->drawnX + w->width / 2);
        ev.y = static_cast<int32_t>(w->drawnY + w->height / 2);
        ev.buttons = 1;
        // Named even without handlers of its own: a bar acts on the part it was pressed on.
        ev.origin = keep.get();
        keep->bubbleEvent(&ev);
        // A handler may have closed the window or the overlay the widget sat in.
        if (pressed != keep) break;
    }
    keyboardClick_ = wasKeyboardClick;
    if (pressed == keep) {
        pressed.reset();
        keep->applyStateTemplate();
    }
}

namespace {
// How much later than the auto-repeat's delay a repeat may still come (a loaded machine).
constexpr uint64_t kRepeatSlackMs = 250;

// The modal overlay shown over a window's content, if any.
Container* shownOverlay(const Screen& s) {
    auto o = s.overlay();
    return o && o->getParent() == &s && o->isDrawn() ? o.get() : nullptr;
}

// While a modal overlay is up, a window's keys go to the overlay: to its focused control, else to
// the overlay itself, never to the content beneath it.
std::shared_ptr<Widget> keyTargetIn(Screen& s, std::shared_ptr<Widget> target) {
    Container* over = shownOverlay(s);
    if (!over) return target;
    for (Widget* w = target.get(); w; w = w->getParent())
        if (w == over) return target;
    return over->weakSelf().lock();
}
}  // namespace

void UIManager::dialogKey(Screen& s, KeyboardEvent& e) {
    if (!g_dialogKeyHandler) return;
    Container* dialog = shownOverlay(s);
    if (!dialog && s.dialogKeys) dialog = &s;
    // The dialog's own keys first (a text it scrolls), for a key its focused control left.
    if (dialog && e.origin != dialog && dialog->hasHandlers()) {
        dialog->dispatchEvent(&e, 2);
        if (e.status >= kHandled) return;
    }
    if (dialog ? g_dialogKeyHandler(*dialog, e, true) : g_dialogKeyHandler(s, e, false)) {
        e.status = kConsumed;
        e.defaultPrevented = true;
    }
}

void UIManager::announceOpenedDialog(Screen& s) {
    if (!s.openedUnannounced || !s.laidOut || s.needsLayout) return;
    s.openedUnannounced = false;
    Container* over = shownOverlay(s);
    if (g_dialogOpenedHandler && (over || s.parentScreen() || s.dialogKeys)) g_dialogOpenedHandler(over ? *over : s);
}

void UIManager::drawFocusRing(Screen& s) {
    Widget* w = s.focusedWidget.get();
    if (!focusRing_ || !w || !w->isShownOnScreen()) return;
    // Two pixels outside the widget with one pixel between, so its own border and fill stay as
    // they are and a label that fills its box to the edge stays clear of the ring. A widget at the
    // window's edge (a 3D view filling it) gets the ring inside the window, over its own edge.
    const MenuLook& look = menuLook();
    draw2d::setColour(look.accent);
    clearScissor();  // the last widget's clip would cut the ring
    // The part of the widget its scrolled views show (a list longer than its view).
    float x0 = w->drawnX, y0 = w->drawnY, x1 = w->drawnX + w->width, y1 = w->drawnY + w->height;
    for (Widget* p = w->getParent(); p && p != &s; p = p->getParent())
        if (auto* view = dynamic_cast<Container*>(p); view && view->clipsToItsBox()) {
            x0 = std::max(x0, view->drawnX), y0 = std::max(y0, view->drawnY);
            x1 = std::min(x1, view->drawnX + view->width), y1 = std::min(y1, view->drawnY + view->height);
        }
    // Whole pixels: a widget placed between two would get its ring's lines merged into one.
    const float left = std::max(std::floor(x0) - 3.f, 0.f), top = std::max(std::floor(y0) - 3.f, 0.f);
    const float right = std::min(std::ceil(x1) + 2.f, std::floor(s.width) - 1.f);
    const float bottom = std::min(std::ceil(y1) + 2.f, std::floor(s.height) - 1.f);
    // Filled bands, not lines: a line's last pixel depends on the rasteriser's end rule.
    const float w2 = right - left + 1, h2 = bottom - top + 1;
    draw2d::fillRect(left, top, w2, 2);
    draw2d::fillRect(left, bottom - 1, w2, 2);
    draw2d::fillRect(left, top + 2, 2, h2 - 4);
    draw2d::fillRect(right - 1, top + 2, 2, h2 - 4);
}

// ---- hover and press ----

bool isClickRelease(const Event* e) {
    UIManager* ui = UIManager::instance();
    return e && ui && ui->pressed && (ui->pressed.get() == e->origin || ui->pressed.get() == e->current);
}

void UIManager::releasePressed() {
    if (!pressed) return;
    TemplateSet* t = pressed->templateSet();
    if (pressed == hovered_ && t && t->over)
        pressed->copyStyle(t->over.get());
    else
        pressed->applyStateTemplate();
    pressed.reset();
}

void UIManager::updateHover(const std::shared_ptr<Widget>& w, int depth) {
    Widget* h = hovered_.get();
    int hd = hovered_ ? hoveredDepth_ : 0;
    Widget* a = h;
    Widget* b = w.get();
    int ad = hd, bd = depth;
    while (a && ad > bd) a = a->getParent(), --ad;
    while (b && bd > ad) b = b->getParent(), --bd;
    while (a != b && a && b) a = a->getParent(), b = b->getParent();
    Widget* common = a == b ? a : nullptr;

    TouchEvent leave(code::Leave);
    leave.x = pointerX_;
    leave.y = pointerY_;
    int phase = 1;
    for (Widget* x = h; x && x != common && leave.status < kHandled; x = x->getParent(), phase = 2) {
        leave.defaultPrevented = false;
        x->dispatchEvent(&leave, phase);
        TemplateSet* t = x->templateSet();
        if (!leave.defaultPrevented && t && t->normal && t->over) x->applyStateTemplate();
    }
    if (h) {
        TouchEvent off(code::Off);
        off.x = pointerX_;
        off.y = pointerY_;
        h->dispatchEvent(&off, 1);
    }
    if (w) {
        TouchEvent over(code::Over);
        over.x = pointerX_;
        over.y = pointerY_;
        w->dispatchEvent(&over, 1);
    }
    TouchEvent enter(code::Enter);
    enter.x = pointerX_;
    enter.y = pointerY_;
    enter.captureWidget = captured.get();
    phase = 1;
    for (Widget* x = w.get(); x && x != common && enter.status < kHandled; x = x->getParent(), phase = 2) {
        if (captured && (captured.get() != x || x != w.get())) break;
        enter.defaultPrevented = false;
        x->dispatchEvent(&enter, phase);
        TemplateSet* t = x->templateSet();
        if (!enter.defaultPrevented && t && t->normal) {
            if (captured.get() == x && t->pressed)
                x->copyStyle(t->pressed.get());
            else if (t->over)
                x->copyStyle(t->over.get());
        }
    }
}

// ---- SDL events ----

void UIManager::handleSdlEvent(const void* p) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(p);
    if (e.type == userEventType()) {
        if (e.user.code == kUserMenuCommand) {
            inputFlags_ = 0;
            auto it = screens_.find(e.user.windowID);
            if (!shortcutsAct(it != screens_.end() ? it->second.get() : nullptr)) return;
            if (it != screens_.end() && it->second != current_) makeEntryCurrent(it->second);
            dispatchMenuCommand(reinterpret_cast<uintptr_t>(e.user.data1), code::Activate);
        } else if (e.user.code == kUserNativeMessage) {
            std::vector<NativeMessage> msgs;
            {
                std::lock_guard<std::mutex> lk(g_msgMutex);
                msgs.swap(g_messages);
            }
            for (const auto& m : msgs) deliverNativeMessage(m);
        }
        return;
    }
    focusJustSet = false;
    if (e.type == SDL_SYSWMEVENT) {
        rawKey(p);
        return;
    }
    // The window system's key event tells only about the SDL key event right behind it.
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) lastRaw_ = 0;
    if (e.type != SDL_TEXTINPUT && e.type != SDL_TEXTEDITING) dropText_ = false;
    if (e.type != SDL_TEXTINPUT) chordText_ = false;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTEDITING:
        case SDL_TEXTINPUT:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            sawInput_ = true;
            lastInputMs_ = platform::clock().now();
            break;
        default:
            break;
    }
    switch (e.type) {
        case SDL_QUIT:
            outsideQuit();
            break;
        case SDL_WINDOWEVENT:
            windowEvent(p);
            break;
        case SDL_KEYMAPCHANGED:
            onInputLanguageChange();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            keyEvent(p);
            break;
        case SDL_TEXTEDITING:
        case SDL_TEXTINPUT:
            textEvent(p);
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            routePointer(p);
            break;
        case SDL_DROPBEGIN:
            dropFiles_.clear();
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                dropFiles_.push_back(e.drop.file);
                SDL_free(e.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE: {
            if (!e.drop.windowID) break;
            auto s = keyTargetForWindow(e.drop.windowID);
            if (!s || !s->window()) break;
            int x = 0, y = 0;
            if (!cursorPositionInWindow(s->window(), x, y)) break;
            FileDropEvent drop;
            drop.files = dropFiles_;
            drop.x = x;
            drop.y = y;
            if (s->hasHandlers()) s->handlerList()->dispatch(&drop);
            break;
        }
        default:
            break;
    }
}

bool UIManager::cursorPositionInWindow(NativeWindow* w, int& x, int& y) {
    if (hooks_.cursorInWindow) return hooks_.cursorInWindow(w, x, y);
    return platform::cursorPositionInWindow(static_cast<SDL_Window*>(w->sdlWindow()), &x, &y);
}

void UIManager::windowEvent(const void* p) {
    const SDL_WindowEvent& we = static_cast<const SDL_Event*>(p)->window;
    auto it = screens_.find(we.windowID);
    if (it == screens_.end()) return;
    std::shared_ptr<Screen> s = it->second;
    NativeWindow* w = s->window();
    if (!w) return;
    makeEntryCurrent(s);
    auto record = [&] { w->onWindowEvent(&we); };
    switch (we.event) {
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            record();
            updateDisplayDpi();
            requestLayout();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
            focusScreen_ = s;
            // The keys down now went down for another window (Return that answered the window
            // before, or that opened this one): their repeats do not act here.
            for (HeldKey& held : keysDown_) held.owner.reset();
            // Keys released while another program's window had the keyboard (the native question)
            // are up: the window system told only that window.
            if (std::vector<unsigned> now; platform::rawKeysDown(static_cast<SDL_Window*>(w->sdlWindow()), now, repeatDelayMs_))
                for (RawKey& r : rawDown_) r.inDoubt = std::find(now.begin(), now.end(), r.code) == now.end();
            std::shared_ptr<Screen> at = s;
            for (size_t step = 0; at && !at->window()->isEnabled() && step < screens_.size(); ++step) {
                std::shared_ptr<Screen> child;
                for (auto& [id, c] : screens_)
                    if (c->parentScreen() == at.get()) child = c;
                if (!child) break;
                if (child->window()->isEnabled()) {
                    child->activateWindow();
                    break;
                }
                child->window()->raise();
                at = child;
            }
            record();
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
            record();
            toolTipDue_ = 0;
            if (popup_ && popup_->getParent() == s.get()) closePopup();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            requestWindowClose(s);
            break;
        default:
            record();
            break;
    }
}

// One notion of modal for every window: a window takes the keys and the pointer unless a
// window it owns is shown over it, its own window is disabled, or a box owned by no window is up
// elsewhere. Passed no window, it asks whether any window is modal now.
bool UIManager::takesInput(const Screen* s) const {
    auto modal = modal_.lock();
    if (modal && modal->hasNativeWindow() && modal.get() != s) return false;
    for (const auto& [id, c] : screens_) {
        if (!c->isWindowShown() || !c->parentScreen()) continue;
        if (!s || c->parentScreen() == s) return false;
    }
    return !s || !s->window() || windowOpenForInput(*s);
}


std::shared_ptr<Screen> UIManager::windowOver(const Screen* s) const {
    if (auto modal = modal_.lock(); modal && modal->hasNativeWindow() && modal.get() != s) return modal;
    std::shared_ptr<Screen> over;
    for (const Screen* at = s; at;) {
        const Screen* next = nullptr;
        for (const auto& [id, c] : screens_)
            if (c->isWindowShown() && c->parentScreen() == at) {
                over = c;
                next = c.get();
                break;
            }
        if (next == s) break;
        at = next;
    }
    return over;
}

bool UIManager::shortcutsAct(const Screen* s) const {
    // A dialog is never the menus' window, owned or not (a modeless question has no owner), nor is
    // a window while a modal overlay covers its content.
    return s && !s->parentScreen() && !s->dialogKeys && !shownOverlay(*s) && takesInput(nullptr) && takesInput(s);
}

void UIManager::takePendingOutsideQuit() {
    if (outsideQuitTaken_ || !SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();  // turns a caught SIGTERM or SIGINT into its queued quit request
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) <= 0) return;
    outsideQuitTaken_ = true;
    if (onOutsideQuit) onOutsideQuit();
}

void UIManager::outsideQuit() {
    // With windows open a quit comes from outside (SIGTERM, SIGINT): the first window is asked to
    // close, as its close button would. The work is kept again when a wait kept it already: what
    // was answered meanwhile may have added to it.
    if (onOutsideQuit) onOutsideQuit();
    outsideQuitTaken_ = false;
    if (screens_.empty()) {
        quit_ = true;
        return;
    }
    // A box waiting for its answer holds the request: it is made again once the box is gone
    // (dropped, the program ran on as if never asked to end).
    if (auto modal = modal_.lock(); modal && modal->hasNativeWindow()) quitAfterModal_ = true;
    requestWindowClose(screens_.begin()->second);
}

void UIManager::requestWindowClose(const std::shared_ptr<Screen>& s) {
    if (!s) return;
    // A close request comes from outside (the window manager, SIGTERM): it goes through over a
    // dialog, whose owner asks about unsaved work; only a box that waits for its answer holds it.
    if (auto modal = modal_.lock(); modal && modal->hasNativeWindow() && modal != s) {
        modal->activateWindow();
        return;
    }
    setFocus(nullptr);
    if (popup_ && popup_->getParent() == s.get()) closePopup();
    WindowEvent close(code::CloseRequest);
    if (s->hasHandlers()) {
        close.current = s.get();
        s->handlerList()->dispatch(&close);
    }
    if (!close.defaultPrevented) closeScreen(s);
}

namespace {
// A widget hidden, itself or through a container, or taken out of its window gives up the focus:
// its keys go to the window again (a closed overlay otherwise kept them all).
void dropHiddenFocus(Screen& s) {
    if (s.focusedWidget && !s.focusedWidget->isShownOnScreen()) s.forgetFocus();
}
}  // namespace

void UIManager::rawKey(const void* p) {
    unsigned code = 0;
    uint64_t ms = 0;
    const int kind = platform::rawKeyEvent(*static_cast<const SDL_Event*>(p), &code, &ms);
    lastRaw_ = 0;
    if (kind == 0) return;
    lastRawCode_ = code;
    auto down = std::find_if(rawDown_.begin(), rawDown_.end(), [&](const RawKey& r) { return r.code == code; });
    if (kind > 0) {
        // A press of a key already down is the window system's auto-repeat.
        const bool repeat =
            down != rawDown_.end() && (!down->inDoubt || static_cast<uint32_t>(ms - down->lastMs) <= repeatDelayMs_ + kRepeatSlackMs);
        lastRaw_ = repeat ? 2 : 1;
        if (down == rawDown_.end()) down = rawDown_.insert(rawDown_.end(), RawKey{code});
        *down = RawKey{code, ms, repeat && down->inDoubt};
        return;
    }
    lastRaw_ = -1;
    if (down != rawDown_.end()) rawDown_.erase(down);
    // The release ends the key even when SDL tells none (it told one already, made up when a
    // window lost the keyboard, or the key event went to a busy window's drain).
    keysDown_.erase(std::remove_if(keysDown_.begin(), keysDown_.end(), [&](const HeldKey& h) { return h.rawCode == code; }),
                    keysDown_.end());
}

void UIManager::keyEvent(const void* p) {
    const SDL_KeyboardEvent& k = static_cast<const SDL_Event*>(p)->key;
    const int raw = std::exchange(lastRaw_, 0);
    // A key acts in the window that had the keyboard when it went down: a fresh press always acts,
    // its repeats only there, never in a window that opened or got the keyboard after it went down
    // (the box or slide Return opened). SDL is no guide to what is fresh: when a window loses the
    // keyboard it makes up a release of every key down, and tells the new window the keys held as
    // fresh presses. The window system's own events, where they come, tell the truth.
    const int scancode = static_cast<int>(k.keysym.scancode);
    auto held = std::find_if(keysDown_.begin(), keysDown_.end(), [&](const HeldKey& h) { return h.scancode == scancode; });
    if (k.type == SDL_KEYUP) {
        // A release made up at a focus change leaves a key the window system still holds down.
        if (held != keysDown_.end() && (raw == -1 || held->rawCode == 0)) keysDown_.erase(held);
    } else {
        const bool fresh = raw == 1 || (raw == 0 && !k.repeat && held == keysDown_.end());
        chordText_ = chordKey(k.keysym.mod);
        if (fresh) {
            if (held == keysDown_.end()) held = keysDown_.insert(keysDown_.end(), HeldKey{scancode});
            held->rawCode = raw == 1 ? lastRawCode_ : 0;
            held->owner = focusScreen_;
        } else if (held == keysDown_.end() || held->owner.expired() || held->owner.lock() != focusScreen_) {
            dropText_ = true;
            return;
        }
    }
    const int32_t shortcutKey = keyForShortcuts(k.keysym);
    std::shared_ptr<Widget> target;
    std::shared_ptr<Screen> screen;
    if (auto s = keyTargetForWindow(k.windowID); s && s == focusScreen_ && takesInput(s.get())) {
        // While the window's menu bar holds the keyboard the key goes to it, past the focused widget.
        dropHiddenFocus(*s);
        const bool barHolds = s->menuBar() && (s->menuBar()->keyboardActive() || s->menuBar()->openIndex() >= 0);
        target = keyTargetIn(*s, s->focusedWidget && !barHolds ? s->focusedWidget : std::static_pointer_cast<Widget>(s));
        screen = s;
    }
    bool prevented = false;
    if (target) {
        startTextInput();
        KeyboardEvent ev(k.type == SDL_KEYDOWN ? code::KeyDown : code::KeyUp);
        ev.key = shortcutKey;
        ev.modifiers = k.keysym.mod;
        ev.repeat = k.repeat != 0 || raw == 2;
        // An open popup takes the keys: a control inside it gets them first (a field its
        // arrows), then the popup; the control that opened it (outside) none the popup uses.
        Container* popup = ev.code == code::KeyDown && popupKeyHandler_ ? keyedPopupOn(*screen) : nullptr;
        bool inPopup = false;
        for (Widget* at = target.get(); popup && at && !inPopup; at = at->getParent()) inPopup = at == popup;
        if (popup && !inPopup && popupKeyHandler_(*popup, &ev)) ev.status = kConsumed, ev.defaultPrevented = true;
        else target->dispatchEvent(&ev, 1);
        if (popup && inPopup && ev.status < kHandled && !ev.defaultPrevented && popupKeyHandler_(*popup, &ev))
            ev.status = kConsumed, ev.defaultPrevented = true;
        // A key the focused control left goes on to its window: the menu bar's keys (F10) reach
        // the bar from any control, as they do with nothing focused. Not past a modal overlay.
        if (ev.code == code::KeyDown && ev.status < kHandled && !ev.defaultPrevented && target != screen &&
            screen->menuBar() && !shownOverlay(*screen) && screen->menuBar()->handleKey(ev.key, static_cast<uint16_t>(ev.modifiers)))
            ev.status = kConsumed, ev.defaultPrevented = true;
        // The dialog's own keys, unless the focused widget used the key itself (a button its
        // Return, a multi-line field its Return, a field composing its Escape).
        if (ev.code == code::KeyDown && ev.status < kHandled) {
            ev.origin = target.get();
            dialogKey(*screen, ev);
        }
        // A key a widget used (marked handled) is used up there: no menu shortcut acts on it too.
        prevented = ev.defaultPrevented || ev.status >= kHandled;
    }
    // Menu shortcuts are the owner's: they act only for a key its own window took, never one a
    // window over it left or one that reached no window.
    if (k.type != SDL_KEYDOWN || k.repeat || raw == 2 || prevented || !shortcutsAct(screen.get())) return;
    auto items = menuItems_;
    for (auto& wi : items) {
        auto item = wi.lock();
        if (!item) continue;
        if (item->shortcutKey == 0) break;
        if (item->matchShortcut(shortcutKey, k.keysym.mod)) {
            MenuEvent ev(code::Activate);
            item->dispatchEvent(&ev);
            break;
        }
    }
}

void UIManager::textEvent(const void* p) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(p);
    // The text of a key press that did not act (a repeat in a window opened since) is dropped too.
    if (dropText_ || std::exchange(chordText_, false)) return;
    const uint32_t wid = e.type == SDL_TEXTINPUT ? e.text.windowID : e.edit.windowID;
    std::shared_ptr<Widget> target;
    if (auto s = keyTargetForWindow(wid); s && s == focusScreen_ && takesInput(s.get())) {
        dropHiddenFocus(*s);
        target = keyTargetIn(*s, s->focusedWidget ? s->focusedWidget : std::static_pointer_cast<Widget>(s));
    }
    if (!target) return;
    TextEvent ev(e.type == SDL_TEXTINPUT ? code::TextInput : code::TextEditing);
    if (e.type == SDL_TEXTINPUT) {
        ev.text = e.text.text;
    } else {
        ev.text = e.edit.text;
        ev.start = e.edit.start;
        ev.length = e.edit.length;
    }
    target->dispatchEvent(&ev, 1);
}

void UIManager::routePointer(const void* p) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(p);
    int32_t c = 0;
    int x = pointerX_, y = pointerY_;
    float delta = 0;
    uint32_t windowId = 0;
    uint8_t clicks = 0;
    int buttonBit = 0;
    switch (e.type) {
        case SDL_MOUSEMOTION:
            c = code::Move;
            x = e.motion.x;
            y = e.motion.y;
            windowId = e.motion.windowID;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            c = e.type == SDL_MOUSEBUTTONDOWN ? code::Press : code::Release;
            x = e.button.x;
            y = e.button.y;
            windowId = e.button.windowID;
            clicks = e.button.clicks;
            buttonBit = e.button.button == SDL_BUTTON_MIDDLE                                         ? 2
                        : (e.button.button == SDL_BUTTON_RIGHT || e.button.button == SDL_BUTTON_X2) ? 4
                                                                                                     : 1;
            if (c == code::Press && (inputFlags_ & 1) && y == 0) {
                inputFlags_ = 0;
                return;
            }
            break;
        case SDL_MOUSEWHEEL:
            c = code::Wheel;
            delta = static_cast<float>(e.wheel.y);
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            windowId = e.wheel.windowID;
            break;
        default:
            return;
    }
    pointerX_ = x;
    pointerY_ = y;
    if (buttonBit) {
        buttonsMask_ = static_cast<uint32_t>(buttonBit);
        if (c == code::Release) buttonsMask_ = 0;
    } else if (buttonsMask_ == 0) {
        buttonsMask_ = hooks_.mouseButtons ? hooks_.mouseButtons() : 0;
    }
    // A release reports the released button; the held state is what is still down.
    const uint32_t eventButtons = buttonBit ? static_cast<uint32_t>(buttonBit) : buttonsMask_;
    noteMouseButtons(c == code::Release ? (hooks_.mouseButtons && hooks_.mouseButtons() != 0) : buttonsMask_ != 0);

    TouchEvent ev(c);
    ev.x = x;
    ev.y = y;
    ev.wheelDelta = delta;
    ev.buttons = static_cast<int32_t>(eventButtons);
    ev.captureWidget = captured.get();
    ev.endPress = !pressed && c != code::Press;

    auto it = screens_.find(windowId);
    if (it == screens_.end() || !windowOpenForInput(*it->second) || !takesInput(it->second.get())) return;
    if (it->second != current_) makeEntryCurrent(it->second);
    std::shared_ptr<Screen> screen = current_;

    std::shared_ptr<Widget> hit, cap;
    const bool hadCapture = captured != nullptr;
    const int depth = screen->hitTest(&ev, hit, cap, 0);
    if (!hadCapture && ev.captureWidget) {
        captured = shared(ev.captureWidget);
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(SDL_TRUE);
    }

    if (hit != hovered_) {
        updateHover(hit, depthOf(hit.get()));
        if (hit && !hit->toolTip.empty()) scheduleToolTip(hit.get(), screen.get());
        hovered_ = hit;
        hoveredDepth_ = hit ? depthOf(hit.get()) : 0;
        (void)depth;
        hideToolTip();
    }

    const bool pressedHeldCapture = pressed && captured == pressed;
    if (hit) {
        if (c == code::Press) {
            toolTipDue_ = 0;
            if (eventButtons == 1 || ev.isCapturedBy(hit.get())) pressed = hit;
            // A press elsewhere takes the focus from its control, but not one on the dimmed
            // backdrop of a modal overlay: the dialog's field keeps the keys typed next.
            if (focusScreen_ && focusScreen_ == current_ && focusScreen_->focusedWidget &&
                focusScreen_->focusedWidget != hit && !focusJustSet && hit.get() != shownOverlay(*current_))
                setFocus(nullptr);
            if (hit == pressed && hit->templateSet() && hit->templateSet()->pressed)
                hit->copyStyle(hit->templateSet()->pressed.get());
        } else if (c == code::Move) {
            toolTipPointerMoved();
            if (pressed && pressed != hit && !(ev.isCapturedBy(pressed.get()) && !ev.endPress)) releasePressed();
        } else if (c == code::Release) {
            if (hit == pressed && ev.status == 0 && !ev.defaultPrevented) {
                if (clicks == 2) {
                    TouchEvent dbl(code::DoubleClick);
                    dbl.x = x;
                    dbl.y = y;
                    dbl.buttons = ev.buttons;
                    hit->bubbleEvent(&dbl);
                }
                if (clicks != 0) {
                    TouchEvent click(code::Click);
                    click.x = x;
                    click.y = y;
                    click.buttons = ev.buttons;
                    hit->bubbleEvent(&click);
                }
            }
        }
    }
    if (c == code::Release) {
        if (eventButtons == 1 || (pressedHeldCapture && ev.captureWidget != pressed.get())) releasePressed();
    } else if (ev.endPress) {
        releasePressed();
    }
    if (captured && !ev.captureReached) {
        std::shared_ptr<Widget> keep = captured;
        keep->bubbleEvent(&ev);
    }
    const bool buttonsDown = hooks_.mouseButtons && hooks_.mouseButtons() != 0;
    if (captured && (ev.captureWidget != captured.get() || (c == code::Release && !buttonsDown))) {
        captured.reset();
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_CaptureMouse(SDL_FALSE);
    }
}

}  // namespace ovu
