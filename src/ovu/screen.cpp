/*
 * Ties a widget tree to one native window: it creates the window, sizes it, shows it once laid
 * out, and ends it. createWindow only makes the window; showWindow before the first layout just
 * marks it as pending, and that layout resizes, centres and shows it. Until then sizes flow from
 * the layout to the window, afterwards from the window to the layout. A screen with an owner
 * disables the owner's window when shown and activates it again when hidden or closed. Overlays
 * and dragged widgets are added as extra children of the screen.
 */
#include "ovu/screen.h"

#include <SDL.h>

#include <cmath>

#include "ovu/menu.h"
#include "ovu/menu_bar.h"
#include "ovu/reader.h"
#include "ovu/sdl_window.h"
#include "ovu/ui_manager.h"

namespace ovu {
namespace {

class SdlWindowFactory : public NativeWindowFactory {
public:
    std::shared_ptr<NativeWindow> create(const std::string& title, int w, int h, uint32_t flags,
                                         const std::string& icon) override {
        auto win = std::make_shared<SdlNativeWindow>();
        if (!win->create(title, w, h, flags, icon)) return nullptr;
        return win;
    }
    bool displayMode(int& w, int& h) override {
        SDL_DisplayMode m{};
        if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetCurrentDisplayMode(0, &m) != 0) return false;
        w = m.w;
        h = m.h;
        return true;
    }
};
NativeWindowFactory* g_factory = nullptr;

UIManager* ui() {
    return UIManager::instance();
}
}  // namespace

NativeWindowFactory& nativeWindowFactory() {
    static SdlWindowFactory sdl;
    return g_factory ? *g_factory : sdl;
}

void setNativeWindowFactory(NativeWindowFactory* f) {
    g_factory = f;
}

Screen::Screen() {
    widthValue = heightValue = 1;
    widthUnit = heightUnit = UnitContent;
}

// The native window belongs to exactly one screen: copies do not take it over.
Screen::Screen(const Screen& o)
    : Container(o),
      dialogKeys(o.dialogKeys),
      explicitWidth(o.explicitWidth),
      explicitHeight(o.explicitHeight),
      windowWidth(o.windowWidth),
      windowHeight(o.windowHeight),
      icon(o.icon),
      windowFlags(o.windowFlags),
      styleBits(o.styleBits),
      title_(o.title_),
      titleKey_(o.titleKey_),
      menu_(o.menu_),
      state_(o.state_) {}

Screen::~Screen() {
    if (window_ && window_->exists()) window_->destroy();
}

// ---- reading ----

bool Screen::readProperties(OvuReader& r) {
    Container::readProperties(r);
    if (r.readDimension(widthValue, widthUnit, "windowWidth") && widthUnit != UnitContent) explicitWidth = true;
    if (r.readDimension(heightValue, heightUnit, "windowHeight") && heightUnit != UnitContent) explicitHeight = true;
    std::string t;
    if (r.readString(t, "windowTitle")) setWindowTitle(t.c_str());
    // A key that is absent leaves its bit alone, so values set or copied earlier survive; only an
    // explicit false clears it.
    auto flag = [&](const char* key, uint32_t bit, uint32_t& into) {
        bool on = false;
        if (r.readBool(on, key)) into = on ? (into | bit) : (into & ~bit);
    };
    flag("minimized", kWindowMinimized, windowFlags);
    flag("maximized", kWindowMaximized, windowFlags);
    flag("borderless", kWindowBorderless, windowFlags);
    flag("resizable", kWindowResizable, windowFlags);
    flag("minimizeBox", kStyleMinimizeBox, styleBits);
    std::string menuId;
    if (r.readString(menuId, "windowMenu"))
        if (auto m = r.findMenu(menuId)) setWindowMenu(m);
    r.readString(icon, "icon");
    return true;
}

// A key the translations know is kept in titleKey_ so that retranslate can look it up again; other
// text is used as it stands, and null gives an empty title.
void Screen::setWindowTitle(const char* key) {
    UIManager* u = ui();
    if (key && u && u->translations().has(key)) {
        title_ = u->translations().translate(key);
        titleKey_ = key;
        if (hasNativeWindow()) window_->setTitle(title_.c_str());
    } else {
        title_ = key ? key : "";
        titleKey_.clear();
        if (hasNativeWindow()) window_->setTitle(title_.c_str());
    }
}

void Screen::setWindowTitleText(const std::string& t) {
    title_ = t;
    titleKey_.clear();
    if (hasNativeWindow()) window_->setTitle(t.c_str());
}

void Screen::retranslate() {
    Container::retranslate();
    // The key is passed as a copy because setWindowTitle rewrites titleKey_ while still reading
    // its argument.
    if (!titleKey_.empty()) setWindowTitle(std::string(titleKey_).c_str());
}

void Screen::setWindowWidth(float value, int32_t unit) {
    widthValue = value;
    widthUnit = unit;
    explicitWidth = unit != UnitContent;
}

void Screen::setWindowHeight(float value, int32_t unit) {
    heightValue = value;
    heightUnit = unit;
    explicitHeight = unit != UnitContent;
}

void Screen::setWindowMenu(std::shared_ptr<PopupMenu> m) {
    menu_ = std::move(m);
    if (hasNativeWindow()) attachNativeMenu();
}

void Screen::attachNativeMenu() {
    if (bar_) {
        removeChild(bar_.get());
        bar_.reset();
    }
    bar_ = attachMenuBar(*this, menu_);
    if (!bar_) return;
    menuBarHeight = kMenuBarHeight;
    addChild(bar_);
    setNeedsLayout();
}

void Screen::setBorderless(bool on) {
    windowFlags = on ? (windowFlags | kWindowBorderless) : (windowFlags & ~kWindowBorderless);
}

void Screen::setState(int32_t s) {
    state_ = s;
    onStateChanged(s);
}

// ---- window ----

void Screen::createWindow() {
    // A window closed earlier is made anew.
    if (window_ && window_->exists()) return;
    // Handlers run before visibility and the window values are read, so they can still change how
    // the window opens.
    Event e(code::WillOpen);
    handleEvent(&e);
    if (visibility == Collapsed || visibility == Hidden)
        windowFlags |= kWindowHidden;
    else
        windowFlags &= ~kWindowHidden;
    createNativeWindow(windowFlags);
}

void Screen::createNativeWindow(uint32_t flags) {
    if (window_ && window_->exists()) window_->destroy();
    window_.reset();
    // The next layout counts as the first one for this window, which makes it fit, place and, if
    // asked, show the window.
    laidOut = false;
    int dw = 0, dh = 0;
    nativeWindowFactory().displayMode(dw, dh);
    windowWidth = explicitWidth ? resolveDimension(widthValue, widthUnit, static_cast<float>(dw)) : width;
    windowHeight = explicitHeight ? resolveDimension(heightValue, heightUnit, static_cast<float>(dh)) : height;
    // A drawn menu bar sits above the content: the window grows by its height.
    if (menu_) menuBarHeight = kMenuBarHeight;
    const float bar = menu_ ? menuBarHeight : 0;
    const std::string iconPath = icon.empty() || !ui() ? icon : ui()->resourcePath(icon);
    window_ = nativeWindowFactory().create(title_, std::max(1, static_cast<int>(windowWidth)),
                                           std::max(1, static_cast<int>(windowHeight + bar)), flags, iconPath);
    if (!window_) return;
    if (menu_) attachNativeMenu();
    // The window manager owns the frame (0 under Xvfb, which has none).
    int fw = 0, fh = 0;
    window_->frameSize(fw, fh);
    const float frameW = static_cast<float>(fw), frameH = static_cast<float>(fh);
    const float availW = ui() ? static_cast<float>(ui()->usableWidth()) - frameW : windowWidth;
    const float availH = ui() ? static_cast<float>(ui()->usableHeight()) - frameH : windowHeight;
    // An explicit size counts the frame, so the frame is taken off: 800 wide with a 10 pixel frame
    // and 1920 usable gives min(790, 1910) = 790. A content-sized window instead has its maxWidth
    // raised to the available width, which the first layout uses as its limit.
    if (explicitWidth)
        windowWidth = std::min(windowWidth - frameW, availW > 0 ? availW : windowWidth);
    else if (availW > maxWidth)
        maxWidth = availW;
    if (explicitHeight)
        windowHeight = std::min(windowHeight - frameH, availH > 0 ? availH : windowHeight);
    else if (availH > maxHeight)
        maxHeight = availH;
    window_->resize(static_cast<int>(windowWidth), static_cast<int>(windowHeight + bar));
}

void Screen::showWindow() {
    if (!window_) return;
    if (laidOut) {
        window_->show();
    } else {
        // The first layout of this window shows it; the next frame must run it.
        showPending = true;
        needsLayout = true;
    }
    if (ui() && window_->id()) ui()->setFocusedWindow(window_->id());
    // The owner takes no input while this window is open; hideWindow and closeWindow enable it
    // again through activateWindow.
    if (Screen* owner = parentScreen(); owner && owner->window_) owner->window_->setEnabled(false);
    openedUnannounced = parentScreen() || dialogKeys;
}

void Screen::forgetFocus() {
    if (!focusedWidget) return;
    // The member is cleared before the event goes out, so a handler sees no focus and may set a
    // new one that lasts.
    auto lost = std::move(focusedWidget);
    focusedWidget = nullptr;
    KeyboardEvent ev(code::FocusLost);
    lost->dispatchEvent(&ev, 1);
}

void Screen::hideWindow() {
    if (!window_) return;
    // Without this, a first layout still to come would show the window again.
    showPending = false;
    // Shown again, the window starts afresh: a focus kept from before would take keys unseen.
    forgetFocus();
    if (Screen* owner = parentScreen()) owner->activateWindow();
    window_->hide();
}

void Screen::activateWindow() {
    if (!window_) return;
    window_->setEnabled(true);
    window_->raise();
    if (ui() && window_->id()) ui()->setFocusedWindow(window_->id());
}

// The owner is activated and the focus event sent while this window still exists. window_ is kept
// after the destroy, so later code must test exists(), and createWindow then makes a new window.
void Screen::closeWindow() {
    if (Screen* owner = parentScreen(); owner && owner->hasNativeWindow()) owner->activateWindow();
    forgetFocus();
    if (window_ && window_->exists()) window_->destroy();
}

void Screen::setWindowEnabled(bool on) {
    if (window_) window_->setEnabled(on);
}

// ---- sizing and layout ----

void Screen::measureContent() {
    Container::measureContent();
    // Window sizes are cut to whole pixels later, so a content width of 100.2 becomes 101 here;
    // cut to 100, the content would not fit.
    if (!explicitWidth && width > 0) width = std::ceil(width);
    if (!explicitHeight && height > 0) height = std::ceil(height);
}

bool Screen::resolveSize(int flags) {
    if (!laidOut) {
        if (widthUnit == UnitPercent) widthUnit = UnitPercentScreen;
        if (heightUnit == UnitPercent) heightUnit = UnitPercentScreen;
        resolveOwnDimension(width, widthValue, widthUnit, true, -1);
        resolveOwnDimension(height, heightValue, heightUnit, true, -1);
        // createNativeWindow already took the frame off and applied the usable limit, so its
        // result replaces the size resolved from the units.
        if (explicitWidth && window_) width = windowWidth;
        if (explicitHeight && window_) height = windowHeight;
        if (maxWidth > 0 && width > maxWidth) width = maxWidth;
        if (maxHeight > 0 && height > maxHeight) height = maxHeight;
    } else if (window_) {
        // From here on the window decides: one 600 high with a 20 pixel bar leaves 580 for the
        // content.
        width = static_cast<float>(window_->width());
        height = static_cast<float>(window_->height()) - (menu_ ? menuBarHeight : 0);
    }
    // The own size is settled here; the container must not resolve it from the units again
    // (that would undo the explicit window size).
    flags &= ~6;
    return Container::resolveSize(flags);
}

void Screen::layout() {
    // Only the first layout for a window resizes, centres and shows it; if later ones did so too,
    // they would undo a size or place the user chose.
    const bool was = laidOut;
    laidOut = true;
    layoutY = menu_ ? menuBarHeight : 0;
    Container::layout();
    if (bar_) {
        bar_->layoutX = 0;
        bar_->layoutY = 0;
        bar_->width = width;
        bar_->height = menuBarHeight;
        bar_->layout();
    }
    if (!was && window_) {
        window_->resize(static_cast<int>(width), static_cast<int>(height + (menu_ ? menuBarHeight : 0)));
        if (gravity == Center || alignment == Center) window_->centre();
        if (showPending) {
            showPending = false;
            window_->show();
        }
    }
    needsLayout = false;
}

void Screen::relayoutScreen() {
    relayout(laidOut ? 7 : 15);
    needsLayout = false;
}

// A hidden or minimized window is skipped, except when it waits for its first layout: that layout
// is what shows it, so skipping it would leave the window hidden.
bool Screen::skipsDrawing() const {
    if (!window_ || !window_->exists()) return true;
    if (!window_->isHidden() && !window_->isMinimized()) return false;
    return !(!laidOut && showPending);
}

// ---- overlay and drags ----

std::shared_ptr<Container> Screen::showModalOverlay(std::shared_ptr<Widget> w, bool dimmed) {
    auto o = std::make_shared<Container>();
    o->widthValue = o->heightValue = 1;
    o->widthUnit = o->heightUnit = UnitPercent;
    // Alpha is the top byte: dimming lays black at 0xC0, 192 of 255 or about 75 percent, over the
    // content, and 0 leaves it fully see-through.
    o->backgroundColour = dimmed ? 0xC0000000u : 0u;
    o->visibility = Overlapping;
    if (w) o->addChild(std::move(w));
    overlay_ = o;
    addChild(o);
    setNeedsLayout();
    openedUnannounced = true;
    return o;
}

void Screen::closeOverlay() {
    if (!overlay_) return;
    removeChild(overlay_.get());
    overlay_.reset();
}

void Screen::beginDrag(std::shared_ptr<Widget> w, Point2 offset, bool useWidgetItself) {
    if (!w) return;
    // A dragged widget still on the screen when a new drag starts is collapsed, and dragHandler
    // removes it together with the new one at the end.
    if (drag_ && drag_->getParent() == this) {
        prevDrag_ = drag_;
        prevDrag_->visibility = Collapsed;
    }
    drag_ = useWidgetItself ? w : w->cloneFromTemplate();
    drag_->setEnabled(false);
    drag_->margin = Padding{};
    drag_->visibility = Overlapping;
    dragOffset_ = offset;
    for (int32_t c : {code::Move, code::Release, code::Leave}) handlers().add(c, &dragHandler, this);
    addChild(drag_);
    dragging_ = true;
}

void Screen::dragHandler(Event* e) {
    auto* s = static_cast<Screen*>(e->userData);
    if (!s->drag_) return;
    if (e->code == code::Move) {
        auto* t = static_cast<TouchEvent*>(e);
        // The offset keeps the grabbed point under the pointer: at x 120 with offset 20 the
        // widget's left edge is at 100. Only the dragged widget is laid out, not the screen.
        s->drag_->layoutX = static_cast<float>(t->x) - s->dragOffset_.x;
        s->drag_->layoutY = static_cast<float>(t->y) - s->dragOffset_.y;
        s->drag_->measureContent();
        s->drag_->layout();
        return;
    }
    // Release and Leave both end the drag. drag_ stays set afterwards, which is why beginDrag
    // checks its parent and not just the pointer to see whether it is still on the screen.
    s->removeChild(s->drag_.get());
    if (s->prevDrag_) s->removeChild(s->prevDrag_.get());
    s->prevDrag_.reset();
    e->status = kConsumed;
    s->handlers().removeAll(&dragHandler);
    s->dragging_ = false;
}

}  // namespace ovu
