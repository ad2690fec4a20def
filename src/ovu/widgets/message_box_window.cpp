/*
 * Builds a small modal window from a request and runs the toolkit's frame loop inside run() until
 * an answer exists. build() lays out title, message and a row of buttons, with widths taken from
 * measured text. Mouse activation, keys and a close request all end in choose(), which records the
 * answer; run() watches for it, closes the box and puts the earlier modal and current screens
 * back. Each button id sits at the same index as its button, and that index is what focus and
 * choice work with.
 */
#include "ovu/widgets/message_box_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "ovu/draw2d.h"
#include "ovu/menu_popup.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace ovu {
namespace {

constexpr float kPad = 16, kGap = 8, kButtonHeight = 28, kButtonMinWidth = 80, kButtonTextPad = 16;
constexpr float kMinTextWidth = 280, kMaxTextWidth = 480;

float textWidth(const std::string& text) {
    float w = 0;
    size_t start = 0;
    // Measures line by line and keeps the widest. The last line has no newline after it, so npos
    // is passed on as the length to take the rest.
    for (;;) {
        const size_t end = text.find('\n', start);
        w = std::max(w, uiTextRenderer().measure(text.substr(start, end == std::string::npos ? end : end - start)).x);
        if (end == std::string::npos) return std::ceil(w);
        start = end + 1;
    }
}

// One of the box's buttons: drawn from the theme's menu look, the first one as the primary.
class BoxButton : public TextLabel {
public:
    BoxButton(MessageBoxWindow* box, bool primary) : box_(box), primary_(primary) { font_ = nullptr; }
    // Left empty so that the size set in build() stays and is not replaced by the text's own.
    void measureContent() override {}
    void drawContent() override {
        const MenuLook& look = menuLook();
        const bool hovered = box_->isHovered(this), focused = box_->isFocused(this);
        uint32_t fill = primary_ ? look.accent : hovered ? look.hover : look.surface;
        draw2d::setColour(scaleAlpha(fill, effectiveOpacity));
        draw2d::fillRect(drawnX, drawnY, width, height);
        // Outlined buttons carry a border; the focused one a second ring inside it.
        const uint32_t ring = focused ? (primary_ ? look.text : look.accent) : primary_ ? look.accent : look.border;
        draw2d::setColour(scaleAlpha(ring, effectiveOpacity));
        const int rings = focused ? 2 : 1;
        for (int i = 0; i < rings; ++i) {
            // The lines run through pixel centres, and each further ring moves in by one pixel:
            // for x 10 and width 80 the first ring spans 10.5 to 89.5, the second 11.5 to 88.5.
            const float x0 = drawnX + 0.5f + static_cast<float>(i), y0 = drawnY + 0.5f + static_cast<float>(i);
            const float x1 = drawnX + width - 0.5f - static_cast<float>(i), y1 = drawnY + height - 0.5f - static_cast<float>(i);
            draw2d::line(x0, y0, x1, y0);
            draw2d::line(x1, y0, x1, y1);
            draw2d::line(x1, y1, x0, y1);
            draw2d::line(x0, y1, x0, y0);
        }
        const Point2 size = uiTextRenderer().measure(text_);
        uiTextRenderer().draw(text_, std::round(drawnX + (width - size.x) * 0.5f),
                              std::round(drawnY + (height - size.y) * 0.5f),
                              scaleAlpha(primary_ ? look.accentText : look.text, effectiveOpacity));
    }

private:
    MessageBoxWindow* box_;
    bool primary_;
};

MessageBoxWindow* boxOf(Event* e) {
    return static_cast<MessageBoxWindow*>(e->userData);
}

size_t indexOf(MessageBoxWindow& box, const Widget* w) {
    const auto& b = box.buttons();
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i].get() == w) return i;
    return b.size();
}

void onActivate(Event* e) {
    MessageBoxWindow& box = *boxOf(e);
    const size_t i = indexOf(box, e->current);
    if (i < box.buttons().size()) box.choose(i);
}

void onEnter(Event* e) {
    if (e->phase == 1) boxOf(e)->setHovered(e->current);
}

void onLeave(Event* e) {
    // Clears the hover only if this button still has it, so a leave arriving after the next
    // button's enter does not wipe that one.
    if (e->phase == 1 && boxOf(e)->isHovered(e->current)) boxOf(e)->setHovered(nullptr);
}

void onMessageBoxKey(Event* e) {
    auto* k = static_cast<KeyboardEvent*>(e);
    MessageBoxWindow& box = *boxOf(e);
    if (box.buttons().empty()) return;
    if (k->key == SDLK_RETURN || k->key == SDLK_KP_ENTER || k->key == SDLK_SPACE)
        box.choose(box.focusedButton());
    else if (k->key == SDLK_ESCAPE)
        box.choose(box.buttons().size() - 1);
    else if (k->key == SDLK_TAB)
        box.moveFocus(k->modifiers & KMOD_SHIFT ? -1 : 1);
    else if (k->key == SDLK_RIGHT)
        box.moveFocus(1);
    else if (k->key == SDLK_LEFT)
        box.moveFocus(-1);
    else
        return;
    k->status = kConsumed;
    k->defaultPrevented = true;
}

void onClose(Event* e) {
    // The window must not go away by itself: run() closes the screen after it has seen the answer.
    e->defaultPrevented = true;
    MessageBoxWindow& box = *boxOf(e);
    if (!box.buttons().empty()) box.choose(box.buttons().size() - 1);
}

// The screen whose native window is the request's parent.
std::shared_ptr<Screen> screenOf(UIManager& ui, SDL_Window* parent) {
    if (!parent) return nullptr;
    for (const auto& [id, s] : ui.windowScreens())
        if (s->window() && s->window()->sdlWindow() == parent) return s;
    return nullptr;
}

ToolkitMessageBoxProvider g_fallback;

}  // namespace

MessageBoxWindow::MessageBoxWindow(const platform::MessageBoxRequest& request) {
    build(request);
}

MessageBoxWindow::~MessageBoxWindow() = default;

void MessageBoxWindow::build(const platform::MessageBoxRequest& request) {
    const MenuLook& look = menuLook();
    layoutKind = Vertical;
    padding = Padding{kPad, kPad, kPad, kPad};
    backgroundColour = look.surface;
    for (uint32_t& c : sideColours) c = look.border;
    setWindowTitleText(request.title);

    // The buttons come first because the width of their row sets a lower limit for the text width
    // below.
    float rowWidth = 0;
    auto row = std::make_shared<Container>();
    row->layoutKind = Horizontal;
    row->widthUnit = row->heightUnit = UnitContent;
    row->widthValue = row->heightValue = 1;
    row->alignment = End;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        auto b = std::make_shared<BoxButton>(this, i == 0);
        b->setText(request.buttons[i].label.c_str());
        b->name = request.buttons[i].label;
        // A 30 px label gives max(80, 30 + 32) = 80, a 100 px label 132.
        b->width = std::max(kButtonMinWidth, textWidth(request.buttons[i].label) + 2 * kButtonTextPad);
        b->height = kButtonHeight;
        b->widthValue = b->width;
        b->heightValue = b->height;
        if (i > 0) b->margin.left = kGap;
        // The gap counts from the second button on: two 80 px buttons make a row of 80 + 8 + 80 =
        // 168.
        rowWidth += b->width + (i > 0 ? kGap : 0);
        bindButtonTouchHandlers(*b);
        b->handlers().add(code::Activate, onActivate, this);
        b->handlers().add(code::Enter, onEnter, this);
        b->handlers().add(code::Leave, onLeave, this);
        b->handlers().add(code::KeyDown, onMessageBoxKey, this);
        ids_.push_back(request.buttons[i].id);
        buttons_.push_back(b);
        row->addChild(b);
    }

    // A 100 px message over a 168 px button row wraps at 280, a 600 px one at 480.
    const float wrap = std::clamp(textWidth(request.message), std::max(kMinTextWidth, rowWidth), kMaxTextWidth);
    // Labels of the box's width that wrap their text.
    auto label = [&](const std::string& text, float below) {
        auto l = std::make_shared<TextLabel>();
        l->setFont(nullptr);
        l->setText(text.c_str());
        l->colour = look.text;
        l->widthUnit = UnitPx;
        l->widthValue = wrap;
        l->heightUnit = UnitContent;
        l->heightValue = 1;
        l->margin.bottom = below;
        return l;
    };
    // The order of these calls is the order from top to bottom; an empty title gets no label.
    if (!request.title.empty()) addChild(label(request.title, kGap));
    message_ = label(request.message, kPad);
    message_->name = "message";
    addChild(message_);
    addChild(row);
    handlers().add(code::KeyDown, onMessageBoxKey, this);
    handlers().add(code::CloseRequest, onClose, this);
}

bool MessageBoxWindow::isFocused(const Widget* b) const {
    return focus_ < buttons_.size() && buttons_[focus_].get() == b;
}

void MessageBoxWindow::choose(size_t index) {
    // The first answer stands: later presses, and an index without a button, change nothing.
    if (answered_ || index >= ids_.size()) return;
    answered_ = true;
    answer_ = ids_[index];
}

void MessageBoxWindow::moveFocus(int step) {
    if (buttons_.empty()) return;
    const auto n = static_cast<int>(buttons_.size());
    // Adding n and taking the remainder again handles the negative result C++ gives: with three
    // buttons, a step of -1 from 0 gives -1, then 2.
    focus_ = static_cast<size_t>(((static_cast<int>(focus_) + step) % n + n) % n);
    // Toolkit focus is moved only while this box is the focused screen; focusedWidget follows in
    // either case.
    if (UIManager* ui = UIManager::instance(); ui && ui->focusScreen().get() == this) ui->setFocus(buttons_[focus_]);
    focusedWidget = buttons_[focus_];
}

int MessageBoxWindow::run(const platform::MessageBoxRequest& request) {
    UIManager* ui = UIManager::instance();
    // Without a toolkit, SDL video or a button to press, a box could not be shown and answered, so
    // the caller gets -1 at once.
    if (!ui || !SDL_WasInit(SDL_INIT_VIDEO) || request.buttons.empty()) return -1;
    auto box = std::make_shared<MessageBoxWindow>(request);
    std::shared_ptr<Screen> owner = screenOf(*ui, request.parent);
    if (owner) box->setParent(owner.get());
    box->createNativeWindow(kWindowOpenGL | kWindowHidden);
    if (!box->hasNativeWindow()) {
        logError("Cannot make the message box's window: %s", SDL_GetError());
        return -1;
    }
    // Taken before the box replaces them, so that a box opened from another modal window can give
    // control back to it.
    const std::shared_ptr<Screen> previousCurrent = ui->currentScreen();
    const std::shared_ptr<Screen> previousModal = ui->modalWindow();
    ui->addWindowScreen(box);
    ui->makeScreenCurrent(box.get());
    box->showWindow();
    box->relayoutScreen();
    auto* sdl = static_cast<SDL_Window*>(box->window()->sdlWindow());
    if (request.parent && sdl) {
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(request.parent, &px, &py);
        SDL_GetWindowSize(request.parent, &pw, &ph);
        // Centres the box on its parent: a parent at 100 with width 800 and a 300 wide box give
        // 100 + 250 = 350. This uses the box's size, so it comes after the layout pass above.
        SDL_SetWindowPosition(sdl, px + (pw - static_cast<int>(box->width)) / 2,
                              py + (ph - static_cast<int>(box->height)) / 2);
        SDL_SetWindowModalFor(sdl, request.parent);
    }
    ui->setModalWindow(box);
    box->activateWindow();
    box->focusedWidget = box->buttons_.front();
    logInfo("Message box shown: %s: %s", request.title.c_str(), request.message.c_str());
    while (!box->answered_ && box->hasNativeWindow()) ui->frame(false);
    // A window destroyed under the box answers as closing it would.
    if (!box->answered_) box->choose(box->buttons_.size() - 1);
    ui->setModalWindow(previousModal);
    ui->closeScreen(box);
    // The earlier screen may have lost its window while the loop ran.
    if (previousCurrent && previousCurrent->hasNativeWindow()) ui->makeScreenCurrent(previousCurrent.get());
    return box->answer_;
}

void installMessageBoxFallback() {
    // The provider has static storage, so the pointer handed over stays valid after this call.
    platform::setFallbackMessageBoxProvider(&g_fallback);
}

}  // namespace ovu
