/*
 * Runs the interface from one manager object: frame() calls processEvents(), which steps tooltip,
 * tweens and timers and then pumps input, and calls render() when a frame is due. Each window's
 * screen sits in a map by window id, and current_ is the one whose GL context is active; new
 * popups and single layout requests go to it. Platform work runs largely through replaceable
 * hooks. Timers sit behind a mutex, while the rest of the state has no lock. initToolkit() creates
 * the manager and shutdownToolkit() deletes it.
 */
#include "ovu/ui_manager.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <utility>

#include "ovu/container.h"
#include "ovu/default_tooltip.h"
#include "ovu/languages.h"
#include "platform/known_folders.h"
#include "platform/message_box.h"
#include "ovu/native_window.h"
#include "ovu/window_input.h"
#include "ovu/screen.h"
#include "ovu/standin_widgets.h"
#include "ovu/widget_factory.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/window.h"
#include "platform/window_queries.h"

namespace ovu {
namespace {
UIManager* g_ui = nullptr;
BuiltinFactoryLookup g_builtinLookup = nullptr;
bool g_factoriesRegistered = false;

bool reached(uint64_t now, uint64_t tick) {
    // The signed difference keeps the comparison right across a counter wrap; a tick 5 ms ahead
    // gives -5, not reached.
    return static_cast<int64_t>(now - tick) >= 0;
}

// The program's folder with a trailing separator: resource names are appended to it.
std::string programBase() {
    std::string folder = programFolder();
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void defaultQueryDisplay(DisplayInfo& d) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    float ddpi = 0;
    if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0) d.ddpi = ddpi;
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(0, &r) == 0) d.width = r.w, d.height = r.h;
    if (SDL_GetDisplayUsableBounds(0, &r) == 0) d.usableWidth = r.w, d.usableHeight = r.h;
}

void defaultPump() {
    if (!SDL_WasInit(SDL_INIT_EVENTS) || !g_ui) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) g_ui->handleSdlEvent(&e);
}
}  // namespace

std::string resolvePath(const std::string& base, const std::string& rel) {
    if (base.empty()) return rel;
    // Rooted names and names with a colon, such as "C:/x.png", are used as they are; "/app" with
    // "img/a.png" gives "/app/img/a.png".
    if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\')) return rel;
    if (rel.find(':') != std::string::npos) return rel;
    char last = base.back();
    return last == '/' || last == '\\' ? base + rel : base + "/" + rel;
}

UIManager* UIManager::instance() {
    return g_ui;
}

UIManager::UIManager() : translations_(std::make_unique<Translations>()) {
    hooks_.queryDisplay = defaultQueryDisplay;
    hooks_.mouseButtons = [] { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetMouseState(nullptr, nullptr) : 0u; };
    hooks_.pumpEvents = [] { defaultPump(); };
    hooks_.loadImage = loadTextureFile;
    hooks_.keyboardLanguage = platform::keyboardLanguageAbbreviation;
    if (!g_ui) g_ui = this;
    // Needs the queryDisplay hook set above, or the size and DPI stay at their defaults.
    updateDisplayDpi();
    resourceFolder_ = programBase();
    imageFolder_ = fontFolder_ = resourceFolder_;
}

UIManager::~UIManager() {
    screens_.clear();
    current_.reset();
    images_.clear();
    {
        std::lock_guard<std::mutex> lk(timerMutex_);
        timers_.clear();
    }
    toolTip_.reset();
    subPopup_.reset();
    popup_.reset();
    captured.reset();
    hovered_.reset();
    pressed.reset();
    focusScreen_.reset();
    // Cleared last, so instance() still answers while the widgets above are being released.
    if (g_ui == this) g_ui = nullptr;
}

// ---- pacing ----

void UIManager::noteMouseButtons(bool held) {
    mouseHeld_ = held;
    sawButtons_ = true;
}

bool UIManager::userBusy(uint64_t withinMs) const {
    return mouseHeld_ || (sawInput_ && platform::clock().now() - lastInputMs_ < withinMs);
}

void UIManager::requestFrameSoon() {
    const uint64_t soon = platform::clock().now() + 16;
    // Only brings the frame nearer: one due in 50 ms moves to 16 ms, one due in 5 ms stays.
    if (reached(nextFrame_, soon)) nextFrame_ = soon;
}

bool UIManager::processEvents() {
    auto& clk = platform::clock();
    const uint64_t now = clk.now();
    bool due = false;
    if (reached(now, nextFrame_)) {
        due = true;
        // About 60 frames a second while something moves, about 15 when idle; active_ was worked
        // out at the end of the previous pass.
        nextFrame_ = now + (active_ ? 16 : 66);
    } else if (static_cast<int64_t>(nextFrame_ - now) > 3) {
        // Sleeps only with more than 3 ms to go, since a sleep can overrun and make the frame
        // late.
        clk.sleepMs(1);
    }
    sawButtons_ = false;
    buttonsMask_ = 0;
    toolTipStep(now);
    bool tweening = hooks_.stepTweens ? hooks_.stepTweens(now) : false;
    timerStep(now);
    // A postponed quit goes ahead once the modal screen has gone or lost its native window.
    if (quitAfterModal_) {
        auto modal = modal_.lock();
        if (!modal || !modal->hasNativeWindow()) {
            quitAfterModal_ = false;
            outsideQuit();
        }
    }
    if (hooks_.pumpEvents) hooks_.pumpEvents();
    // Buttons thought held but not reported in this pass are checked against the real state, so a
    // missed release can't leave the UI active for good.
    if (mouseHeld_ && !sawButtons_) mouseHeld_ = hooks_.mouseButtons && hooks_.mouseButtons() != 0;
    active_ = tweening || mouseHeld_ || animating_;
    return due;
}

bool UIManager::frame(bool noSwap) {
    bool due = processEvents();
    if (due) render(noSwap);
    return due;
}

void UIManager::render(bool noSwap) {
    bool drawn = false;
    for (auto it = screens_.begin(); it != screens_.end();) {
        // This copy keeps the screen alive after its map entry is erased or its handlers close it.
        std::shared_ptr<Screen> s = it->second;
        NativeWindow* w = s->window();
        if (!w || !w->exists()) {
            // A closed window's entry goes; the windows after it are still drawn in this frame
            // (a window opened just after another closed shows laid out at its first frame).
            if (current_ == s) current_.reset();
            it = screens_.erase(it);
            if (screens_.empty()) quit_ = true;
            continue;
        }
        // Stepping on before drawing keeps the iterator valid if this entry is erased while it is
        // drawn.
        ++it;
        if (s->skipsDrawing()) continue;
        current_.reset();  // force the context switch and the 2D set-up
        makeEntryCurrent(s);
        if (s->needsLayout) s->relayoutScreen();
        s->render(Point2{0, 0}, 1.f);
        announceOpenedDialog(*s);
        // A popup opened by a key gives its first control the focus once laid out (its controls
        // have their sizes only then).
        if (popupFocusFirst_ && popupKeyHandler_)
            if (Container* box = keyedPopupOn(*s); box && !s->needsLayout) {
                popupFocusFirst_ = false;
                popupKeyHandler_(*box, nullptr);
            }
        drawFocusRing(*s);
        if (!noSwap) w->swap();
        drawn = true;
    }
    // With the windows all gone or skipped there is nothing to show, so the loop idles a little
    // longer.
    if (!drawn) platform::clock().sleepMs(20);
}

void UIManager::drawHidden(const std::shared_ptr<Screen>& s) {
    NativeWindow* w = s ? s->window() : nullptr;
    if (!w || !w->exists() || !w->isHidden()) return;
    makeEntryCurrent(s);
    if (s->needsLayout) s->relayoutScreen();
    s->render(Point2{0, 0}, 1.f);
}

void UIManager::runUntilQuit() {
    while (!quit_) frame(false);
}

// ---- window screens ----

void UIManager::addWindowScreen(const std::shared_ptr<Screen>& s) {
    if (!s || !s->window() || s->window()->id() == 0) return;
    screens_[s->window()->id()] = s;
    // A visible window with an owning screen disables the owner's window, which makes it modal; a
    // hidden one leaves the owner usable.
    if (!s->window()->isHidden())
        if (auto* owner = dynamic_cast<Screen*>(s->getParent()); owner && owner->window())
            owner->window()->setEnabled(false);
    s->handlers().add(code::Press, &popupCloseHandler, this);
}

void UIManager::closeScreen(const std::shared_ptr<Screen>& s) {
    if (!s || !s->window() || s->window()->id() == 0) return;
    uint32_t id = s->window()->id();
    s->hideWindow();
    if (s->hasHandlers()) s->handlers().remove(code::Press, &popupCloseHandler);
    s->closeWindow();
    if (current_ == s) current_.reset();
    screens_.erase(id);
}

void UIManager::hideAllWindows() {
    for (auto& [id, s] : screens_) s->hideWindow();
}

bool UIManager::makeEntryCurrent(const std::shared_ptr<Screen>& s) {
    // The early return spares a context switch; code that needs begin2d() again must reset
    // current_ first, as render() does.
    if (current_ == s) return true;
    current_ = s;
    if (NativeWindow* w = s->window()) {
        w->makeCurrent();
        w->begin2d();
    }
    return true;
}

bool UIManager::makeScreenCurrent(const Screen* s) {
    for (auto& [id, e] : screens_)
        if (e.get() == s) return makeEntryCurrent(e);
    return false;
}

void UIManager::requestLayout() {
    if (current_) current_->setNeedsLayout();
}

void UIManager::requestLayoutAll() {
    for (auto& [id, s] : screens_) s->setNeedsLayout();
}

std::shared_ptr<Screen> UIManager::keyTargetForWindow(uint32_t windowId) {
    auto it = screens_.find(windowId);
    if (it == screens_.end() || !windowOpenForInput(*it->second)) return nullptr;
    makeEntryCurrent(it->second);
    return it->second;
}

std::shared_ptr<Widget> UIManager::focusedWidgetForWindow(uint32_t windowId) {
    auto it = screens_.find(windowId);
    if (it == screens_.end() || it->second != focusScreen_) return nullptr;
    return focusScreen_->focusedWidget ? focusScreen_->focusedWidget : std::static_pointer_cast<Widget>(focusScreen_);
}

void UIManager::setFocusedWindow(uint32_t windowId) {
    auto it = screens_.find(windowId);
    if (it == screens_.end()) return;
    focusScreen_ = it->second;
    // SDL sends typed text as events only while text input is started.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();
}

std::shared_ptr<Widget>& UIManager::focusedWidgetSlot() {
    static std::shared_ptr<Widget> none;
    if (!current_) {
        // The fallback slot is emptied on each request, so a widget written to it earlier can't
        // come back.
        none.reset();
        return none;
    }
    return current_->focusedWidget;
}

void* UIManager::mainWindowHandle() const {
    return current_ && current_->window() ? current_->window()->nativeHandle() : nullptr;
}

// ---- timers ----

std::shared_ptr<TimerEvent> UIManager::enqueue(uint32_t delayMs, Widget* target, std::shared_ptr<TimerEvent> ev,
                                               bool keepAlive) {
    if (!ev) return ev;
    // A nonzero due is an absolute tick and overrides delayMs. timerStep() leaves the lateness in
    // due, so an event queued again needs due set back to 0 for its delay to count.
    if (ev->due == 0) ev->due = platform::clock().now() + delayMs;
    ev->current = target;
    // The self-reference was made on the UI thread when the widget got its owner; copying it
    // needs no tree walk.
    if (target) ev->target = target->weakSelf();
    std::lock_guard<std::mutex> lk(timerMutex_);
    // keepAlive holds the widget until the event is released; without it, a timer whose widget has
    // died is dropped at its due time.
    if (keepAlive) ev->keepAlive = ev->target.lock();
    timers_.push_back(ev);
    return ev;
}

std::shared_ptr<TimerEvent> UIManager::addTimer(uint32_t delayMs, Widget* target, std::shared_ptr<TimerEvent> ev) {
    return enqueue(delayMs, target, std::move(ev), false);
}

std::shared_ptr<TimerEvent> UIManager::startSharedTimer(uint32_t delayMs, Widget* target,
                                                        std::shared_ptr<TimerEvent> ev) {
    return enqueue(delayMs, target, std::move(ev), true);
}

std::shared_ptr<TimerEvent> UIManager::startTimer(uint32_t delayMs, Widget* target, std::unique_ptr<TimerEvent> ev) {
    return enqueue(delayMs, target, std::shared_ptr<TimerEvent>(std::move(ev)), true);
}

void UIManager::ensureTimer(uint32_t delayMs, Widget* target, bool restart) {
    if (!target) return;
    std::weak_ptr<Widget> wt = target->weakSelf();
    const uint64_t due = platform::clock().now() + delayMs;
    std::lock_guard<std::mutex> lk(timerMutex_);
    for (auto& t : timers_) {
        // The address alone could match a new widget placed where a dead one was; comparing owners
        // both ways proves both references share one control block. The event's kind isn't looked
        // at, so one pending timer of whatever sort satisfies the request.
        if (t->current == target && !t->target.owner_before(wt) && !wt.owner_before(t->target)) {
            if (restart) t->due = due;
            return;
        }
    }
    auto ev = std::make_shared<TimerEvent>(code::Timer);
    ev->phase = 1;
    ev->current = target;
    ev->target = wt;
    ev->due = due;
    timers_.push_back(std::move(ev));
}

size_t UIManager::pendingTimers() {
    std::lock_guard<std::mutex> lk(timerMutex_);
    return timers_.size();
}

void UIManager::timerStep(uint64_t now) {
    std::vector<std::shared_ptr<TimerEvent>> dueList;
    {
        // The UI thread doesn't wait here: if another thread holds the lock, the pass is counted
        // as skipped and due timers run in a later one.
        std::unique_lock<std::mutex> lk(timerMutex_, std::try_to_lock);
        if (!lk.owns_lock()) {
            ++timerSkips_;
            return;
        }
        auto keep = timers_.begin();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (reached(now, (*it)->due)) {
                (*it)->due = now - (*it)->due;
                // By now due holds the lateness for the handler: a timer due at 100 and taken at
                // 107 carries 7.
                dueList.push_back(std::move(*it));
            } else {
                *keep++ = std::move(*it);
            }
        }
        timers_.erase(keep, timers_.end());
    }
    // Handlers run with the lock released, because adding a timer from one would otherwise
    // deadlock on the non-recursive mutex. Such a new timer waits for the next pass at the
    // earliest.
    for (auto& t : dueList) {
        std::shared_ptr<Widget> target = t->keepAlive ? t->keepAlive : t->target.lock();
        if (!target) continue;
        t->current = target.get();
        target->dispatchEvent(t.get(), 1);
    }
}

// ---- tooltips ----

void UIManager::prepareToolTip(uint64_t due, Screen* screen) {
    // 0 means nothing pending, 1 and 2 mean show at the next step, and larger values are a clock
    // tick.
    toolTipDue_ = due;
    if (!toolTip_) {
        // The registered "DefaultToolTip" (the widget library's text button), else the plain one.
        if (isWidgetClassRegistered("DefaultToolTip")) toolTip_ = createWidget("DefaultToolTip");
        if (!dynamic_cast<TextKeyed*>(toolTip_.get())) toolTip_ = std::make_shared<PlainToolTip>();
    }
    if (screen) {
        if (toolTip_->getParent() != screen) {
            if (auto* p = dynamic_cast<Container*>(toolTip_->getParent())) p->removeChild(toolTip_.get());
            screen->addChild(toolTip_);
        }
    } else if (!toolTip_->getParent() && current_) {
        current_->addChild(toolTip_);
    }
    if (due == 0)
        if (auto* s = dynamic_cast<Screen*>(toolTip_->getParent())) s->setNeedsLayout();
}

void UIManager::showToolTip(const char* textKey, int x, int y, bool fade) {
    prepareToolTip(0, nullptr);
    // The offset is relative to the laid-out place: pointer x 200 with layoutX 30 gives 170, and
    // the tip is drawn at 200. The 32 added to y drops it below the pointer.
    toolTip_->drawOffsetX = static_cast<float>(x) - toolTip_->layoutX;
    toolTip_->drawOffsetY = static_cast<float>(y + 32) - toolTip_->layoutY;
    // A cancelled fade can leave the opacity partway, so it is restored before a new fade may
    // begin.
    toolTip_->opacity = 1.f;
    toolTip_->visibility = Overlapping;
    if (auto* t = dynamic_cast<TextKeyed*>(toolTip_.get())) t->setTextKey(textKey);
    if (fade && hooks_.toolTipFade) hooks_.toolTipFade(toolTip_.get(), true);
}

void UIManager::hideToolTip() {
    if (!toolTip_) return;
    if (hooks_.toolTipFade) hooks_.toolTipFade(toolTip_.get(), false);
    toolTip_->visibility = Collapsed;
}

void UIManager::setToolTipWidget(const std::shared_ptr<Widget>& w) {
    // Only a TextKeyed widget can be given the text; for others the slot is emptied and
    // prepareToolTip() makes a default one.
    if (w && dynamic_cast<TextKeyed*>(w.get()))
        toolTip_ = w;
    else
        toolTip_.reset();
}

void UIManager::scheduleToolTip(Widget* owner, Screen* screen) {
    if (!owner || owner->toolTip.empty()) return;
    toolTipOwner_ = owner;
    uint64_t due = platform::clock().now() + 1000;
    // A tip already on screen skips the 1000 ms wait: 1 shows the same text again without a fade,
    // 2 shows a new text with one.
    if (toolTip_ && toolTip_->isDrawn() && toolTip_->width > 0 && toolTip_->height > 0) {
        auto* t = dynamic_cast<TextKeyed*>(toolTip_.get());
        due = t && t->shownText() == owner->toolTip ? 1 : 2;
    }
    prepareToolTip(due, screen);
    hideToolTip();
}

void UIManager::toolTipPointerMoved() {
    // Moving the pointer restarts the wait, but the values 1 and 2 are left to fire at once.
    if (toolTipDue_ > 2) toolTipDue_ = platform::clock().now() + 1000;
}

void UIManager::toolTipStep(uint64_t now) {
    // toolTipOwner_ is a raw pointer; matching it against hovered_, which holds a reference,
    // proves the widget is still alive before it is used.
    if (toolTipDue_ == 0 || !reached(now, toolTipDue_) || !hovered_ || hovered_.get() != toolTipOwner_) return;
    const uint64_t due = toolTipDue_;
    std::string text = toolTipOwner_->toolTip;
    showToolTip(text.c_str(), pointerX_, pointerY_, due > 1);
    toolTipDue_ = 0;
}

// ---- popups ----

void UIManager::popupInsideHandler(Event* e) {
    auto* ui = static_cast<UIManager*>(e->userData);
    if (ui->popup_) ui->popupPressInside_ = true;
}

void UIManager::popupCloseHandler(Event* e) {
    // Relies on popupInsideHandler running first for the same press: a set flag spares the popup,
    // and is then cleared for the next press.
    auto* ui = static_cast<UIManager*>(e->userData);
    if (ui->popup_ && !ui->popupPressInside_) ui->closePopup();
    ui->popupPressInside_ = false;
}

UIManager::PopupKeyHandler UIManager::popupKeyHandler_ = nullptr;

void UIManager::showPopup(const std::shared_ptr<Widget>& w, bool keysByOpener) {
    if (!current_ || !w) return;
    if (popup_ && popup_ != w) closePopup();
    const bool again = popup_ == w;
    popup_ = w;
    attachPopup(w);
    // Showing the same popup again keeps the opener recorded the first time, since the focus may
    // by now be inside the popup.
    if (again) return;
    popupTakesKeys_ = !keysByOpener;
    const bool here = focusScreen_ && focusScreen_ == current_;
    popupOpener_ = here ? focusScreen_->focusedWidget : nullptr;
    popupOpenerRing_ = here && focusRing_;
    // Only set when the popup was opened from the keyboard; render() acts on it once the popup has
    // been laid out.
    popupFocusFirst_ = popupTakesKeys_ && keyboardClick_ && here;
}

void UIManager::closePopup() {
    closeSubPopup();
    if (!popup_) return;
    // The focus inside the popup goes back to its opener (no control: to the window).
    Widget* focused = focusScreen_ ? focusScreen_->focusedWidget.get() : nullptr;
    bool inside = false;
    // Has to run before detachPopup(), which takes the popup out of the tree this walk climbs.
    for (Widget* at = focused; at && !inside; at = at->getParent()) inside = at == popup_.get();
    const std::shared_ptr<Widget> opener = std::exchange(popupOpener_, {}).lock();
    popupTakesKeys_ = popupFocusFirst_ = false;
    detachPopup(popup_);
    if (!inside || focusScreen_ != current_) return;
    if (opener && opener->isShownOnScreen()) {
        if (popupOpenerRing_) setKeyboardFocus(opener);
        else setFocus(opener);
    } else {
        setFocus(nullptr);
    }
}

Container* UIManager::keyedPopupOn(const Screen& s) const {
    if (!popup_ || !popupTakesKeys_ || popup_->getParent() != &s) return nullptr;
    return dynamic_cast<Container*>(popup_.get());
}

void UIManager::attachPopup(const std::shared_ptr<Widget>& w) {
    // Sub-popups get the handler as well, so a press inside one doesn't close the main popup.
    w->handlers().add(code::Press, &popupInsideHandler, this);
    current_->addChild(w);
    current_->setNeedsLayout();
}

void UIManager::detachPopup(std::shared_ptr<Widget>& slot) {
    if (!slot) return;
    // The slot is emptied before removal, so the popup already counts as closed during it, while p
    // keeps the widget alive to the end.
    std::shared_ptr<Widget> p = std::move(slot);
    slot.reset();
    if (p->hasHandlers()) p->handlers().remove(code::Press, &popupInsideHandler);
    if (auto* c = dynamic_cast<Container*>(p->getParent())) {
        c->removeChild(p.get());
        c->removeOverlaysAnchoredTo(p.get());
    }
}

void UIManager::showSubPopup(const std::shared_ptr<Widget>& w) {
    // A sub-popup needs an open main popup, and closePopup() takes it down first.
    if (!current_ || !w || !popup_ || w == popup_) return;
    if (subPopup_ && subPopup_ != w) closeSubPopup();
    subPopup_ = w;
    attachPopup(w);
}

void UIManager::closeSubPopup() { detachPopup(subPopup_); }

std::shared_ptr<Container> UIManager::showOverlay(std::shared_ptr<Widget> w, bool dimmed) {
    if (!current_) return nullptr;
    return current_->showModalOverlay(std::move(w), dimmed);
}

// ---- message box ----

int UIManager::showMessageBox(uint32_t flags, const std::string& message, const char* title, const Screen* over) {
    const Screen* owner = over ? over : current_.get();
    platform::MessageBoxRequest req;
    req.title = title ? title : owner ? owner->title() : "";
    req.message = message;
    // SDL's box has no icon-less style: anything but error and warning shows information.
    switch ((flags >> 4) & 0xF) {
        case 1: req.icon = platform::MessageBoxIcon::Error; break;
        case 2: req.icon = platform::MessageBoxIcon::Warning; break;
        default: req.icon = platform::MessageBoxIcon::Information; break;
    }
    // Bits 4 to 7 of flags choose the icon and bits 0 to 3 the buttons: 0x12 shows an error icon
    // with Yes and No.
    const unsigned kind = flags & 0xF;
    std::vector<const char*> labels;
    switch (kind) {
        case 1: labels = {"OK", "Cancel"}; break;
        case 2: labels = {"Yes", "No"}; break;
        case 3: labels = {"Yes", "No", "Cancel"}; break;
        default: labels = {"OK"}; break;
    }
    // Return takes the first answer (OK, Yes); Escape the last, the one that changes nothing
    // (OK alone, Cancel, No).
    for (size_t i = 0; i < labels.size(); ++i)
        req.buttons.push_back({static_cast<int>(i), translations_->get(labels[i]), i == 0, i + 1 == labels.size()});
    if (owner && owner->window()) req.parent = static_cast<SDL_Window*>(owner->window()->sdlWindow());
    int id = platform::messageBoxProvider().show(req);
    if (id < 0) {
        logError("error displaying message box");
        return -1;
    }
    // The answers get fixed numbers whatever the button set: OK 0, Cancel 1, Yes 2, No 3. Here ids
    // 0, 1 and 2 become 2, 3 and 1.
    if (kind == 3) return id == 2 ? 1 : id + 2;
    if (kind == 2) return id + 2;
    return id;
}

// ---- display ----

float UIManager::updateDisplayDpi() {
    DisplayInfo d;
    if (hooks_.queryDisplay) hooks_.queryDisplay(d);
    bool changed = false;
    if (d.ddpi != 0) {
        // 72 dots per inch count as scale 1, so 144 gives 2.
        float scale = d.ddpi / 72.f;
        if (scale != dpiScale_) {
            dpiScale_ = scale;
            changed = true;
        }
    } else if (dpiScale_ != 0) {
        logInfo("Keeping old ddpi");
    } else {
        logInfo("Using default ddpi");
        dpiScale_ = 1.f;
    }
    displayW_ = d.width;
    displayH_ = d.height;
    displayMin_ = std::min(d.width, d.height);
    usableW_ = d.usableWidth;
    usableH_ = d.usableHeight;
    uiScale_ = userScale_ * dpiScale_;
    if (changed) requestLayoutAll();
    return uiScale_;
}

void UIManager::setUserScale(float s) {
    userScale_ = s;
    uiScale_ = s * dpiScale_;
}

// ---- languages ----

bool UIManager::setLanguage(const char* code, bool fromSystem) {
    bool changed = false;
    if (fromSystem && hooks_.keyboardLanguage) {
        std::string kb = hooks_.keyboardLanguage();
        if (!kb.empty() && kb != fontLanguage_) {
            fontLanguage_ = kb;
            changed = true;
        }
    }
    // A null code means keep the text language and react only to a keyboard language change.
    if (!((code && translations_->languageCode() != code) || changed)) return false;
    if (code) translations_->setLanguageCode(code);
    if (fontLanguage_.empty()) fontLanguage_ = translations_->languageCode();
    bool differs = fontLanguage_.rfind(systemUiLanguage(), 0) != 0;
    std::string file = hooks_.uiFontFileForLanguage ? hooks_.uiFontFileForLanguage(fontLanguage_, differs) : "";
    // A file from the hook is kept, except for Korean when it matches the system language, which
    // gets the bundled font.
    if (file.empty() || !differs) {
        // The bundled UI fonts: one for Korean, one for everything else.
        if (fontLanguage_.rfind("ko", 0) == 0)
            file = resolvePath(fontFolder_, "Nanum Gothic.ttf");
        else if (file.empty())
            file = resolvePath(fontFolder_, "NotoSans-Regular.ttf");
    }
    uiFontFile_ = file;
    if (hooks_.loadUiFont) hooks_.loadUiFont(uiFontFile_);
    return true;
}

void UIManager::onInputLanguageChange() {
    if (setLanguage(nullptr, true)) requestLayoutAll();
}

// ---- resources ----

void UIManager::setResourceFolder(const std::string& folder) {
    // Relative folders start at the program folder, not the working directory, and the image and
    // font folders are reset along with it.
    resourceFolder_ = resolvePath(programBase(), folder);
    imageFolder_ = fontFolder_ = resourceFolder_;
}

std::shared_ptr<Texture> UIManager::getImage(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = images_.find(name);
    if (it != images_.end()) return it->second;
    std::string path = resolvePath(imageFolder_, name);
    // A dot after the last separator counts as an extension: "a.jpg" stays, while "set.v2/close"
    // gets ".png".
    size_t sep = path.find_last_of("/\\.");
    if (sep == std::string::npos || path[sep] != '.') path += ".png";
    auto t = hooks_.loadImage ? hooks_.loadImage(path) : nullptr;
    // Failures aren't cached, so a missing image is tried again at the next request. The cache key
    // is the name, not the full path.
    if (t) images_.emplace(name, t);
    return t;
}

void* UIManager::loadCursor(const std::string& imageName, int hotX, int hotY) {
    SDL_Surface* s = IMG_Load(resolvePath(imageFolder_, imageName).c_str());
    if (!s) return nullptr;
    SDL_Cursor* c = SDL_CreateColorCursor(s, hotX, hotY);
    // SDL copies the pixels into the cursor, so the surface can go; the cursor belongs to the
    // caller.
    SDL_FreeSurface(s);
    return c;
}

// ---- life cycle ----

void setBuiltinFactoryLookup(BuiltinFactoryLookup fn) {
    // Has to be set before initToolkit(), which registers the factories on its first call and
    // consults the lookup then.
    g_builtinLookup = fn;
}

const char* const kBuiltinWidgetClasses[27] = {
    "Widget", "Container", "Image", "TextLabel", "TextButton", "TextField", "Overlay", "SolidScrollbar",
    "SolidScrollbarChannel", "Slider", "SelectionList", "DropDown", "ImageArray", "MultiStateButton",
    "NumberField", "Breadcrumbs", "ProgressBar", "PagesContainer", "DefaultToolTip", "MoreButton",
    "LinkTextButton", "ImageButton", "Screen", "IpAddressField", "OkCancelButton", "Dialog", "ListBox"};

void registerBuiltinFactories() {
    // The first match wins: the three classes known here, then the installed lookup, then the
    // plain fallbacks. A name with no match stays unregistered.
    for (const char* name : kBuiltinWidgetClasses) {
        std::string n = name;
        if (n == "Widget")
            registerWidgetFactory<Widget>(n);
        else if (n == "Container")
            registerWidgetFactory<Container>(n);
        else if (n == "Screen")
            registerWidgetFactory<Screen>(n);
        else if (auto f = g_builtinLookup ? g_builtinLookup(name) : nullptr)
            registerFactory(n, std::move(f));
        else if (n == "DefaultToolTip")
            registerWidgetFactory<PlainToolTip>(n);
        else if (auto s = standin::factoryFor(name))
            registerFactory(n, std::move(s));
    }
}

void initToolkit(const char* resourceFolder) {
    // GL attributes apply only to windows created afterwards, so they come before
    // setSharedGLContext().
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    UIManager::userEventType();
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_JoystickEventState(SDL_IGNORE);
    // The constructor stores the object in g_ui; shutdownToolkit() deletes it.
    if (!g_ui) new UIManager();
    if (!g_factoriesRegistered) {
        // Stays set after shutdownToolkit(), so a second start doesn't register the classes again.
        g_factoriesRegistered = true;
        registerBuiltinFactories();
    }
    SDL_SetHint("SDL_WINDOWS_NO_CLOSE_ON_ALT_F4", "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL_QUIT then only comes from outside (SIGTERM, SIGINT); closing windows is the program's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Must precede the translations, whose path is resolved through the manager's resource folder.
    if (resourceFolder && *resourceFolder) g_ui->setResourceFolder(resourceFolder);
    g_ui->setTranslations(std::make_unique<Translations>(g_ui->resourcePath("langfile.txt"), ""));
    // One hidden window whose context every window shares (needs the video subsystem).
    if (SDL_WasInit(SDL_INIT_VIDEO)) setSharedGLContext(true);
}

void shutdownToolkit() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) setSharedGLContext(false);
    delete g_ui;
    g_ui = nullptr;
}

}  // namespace ovu
