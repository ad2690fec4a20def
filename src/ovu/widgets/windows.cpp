/*
 * Builds and runs two kinds of borderless window that are dragged through an SDL hit test. An
 * OWindow is assembled from templates by build, which adds a caption bar and the content and then
 * binds the parts by child name. A KVQDialog finds its parts in the constructor; show then fills
 * them in, lays the window out, centres it and prepares the keyboard focus. Its answer is left in
 * result and announced with an Activate event. The free functions at the top lead SDL and toolkit
 * callbacks back to the object registered as their user data.
 */
#include "ovu/widgets/windows.h"

#include <SDL.h>

#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"

using namespace ovu;

namespace {

SDL_HitTestResult owindowHitTest(SDL_Window*, const SDL_Point* p, void* data) {
    return static_cast<OWindow*>(data)->captionHitTest(static_cast<float>(p->x), static_cast<float>(p->y))
               ? SDL_HITTEST_DRAGGABLE
               : SDL_HITTEST_NORMAL;
}

SDL_HitTestResult dialogHitTest(SDL_Window*, const SDL_Point* p, void* data) {
    return static_cast<KVQDialog*>(data)->hitTest(static_cast<float>(p->x), static_cast<float>(p->y))
               ? SDL_HITTEST_DRAGGABLE
               : SDL_HITTEST_NORMAL;
}

void onCloseReleased(Event* e) {
    static_cast<OWindow*>(e->userData)->onCloseButtonReleased(e);
}

// Goes straight to closeWindow, without the preventable CloseRequest that onCloseButtonReleased
// dispatches first.
void onCloseAction(Event* e) {
    static_cast<OWindow*>(e->userData)->closeWindow();
}

void onDialogButton(Event* e) {
    static_cast<KVQDialog*>(e->userData)->onButton(e);
}

void onDialogClose(Event* e) {
    static_cast<KVQDialog*>(e->userData)->onCancel();
}

void onDialogKey(Event* e) {
    static_cast<KVQDialog*>(e->userData)->onKey(static_cast<KeyboardEvent*>(e));
}

// Gives null and logs the part whether the parent is null, is no Container, lacks the child or
// holds one of another type, so lookups can be chained. The pointer does not own the widget and is
// good only while something else keeps it alive.
template <class T>
T* childOf(Widget* parent, const char* name, const char* window) {
    auto* c = dynamic_cast<Container*>(parent);
    T* found = c ? dynamic_cast<T*>(c->getChild(name).get()) : nullptr;
    if (!found) logMissingPart(window, name);
    return found;
}

}  // namespace

// ---- OWindow ----

OWindow::OWindow() {
    dialogKeys = true;
    setBorderless(true);
    gravity = Center;
    alignment = Center;
}

std::shared_ptr<Widget> OWindow::clone() const {
    auto c = std::make_shared<OWindow>(*this);
    cloneChildrenInto(*c);
    return c;
}

void OWindow::copyPropertiesTo(Widget* target) const {
    auto* w = dynamic_cast<OWindow*>(target);
    if (!w) return;
    Screen::copyPropertiesTo(target);
    w->dragArea = dragArea;
    w->closeButton = closeButton;
    w->caption = caption;
}

void OWindow::createWindow() {
    Screen::createWindow();
    // The hit test belongs to the native window, so it can be set only after Screen::createWindow
    // has made one.
    if (window())
        if (auto* sdl = static_cast<SDL_Window*>(window()->sdlWindow())) SDL_SetWindowHitTest(sdl, owindowHitTest, this);
}

void OWindow::build(const std::map<std::string, std::shared_ptr<Widget>>& templates,
                    const std::shared_ptr<Widget>& content) {
    auto look = templates.find("OWindow");
    if (look != templates.end() && look->second) copyStyle(look->second.get());
    else logMissingPart("OWindow", "OWindow");
    auto bar = templates.find("OWindowCaptionBar");
    if (bar != templates.end() && bar->second) {
        auto caption = bar->second->cloneFromTemplate();
        // bindCaptionBar looks the bar up under this name, whatever name the template carries.
        caption->name = "captionBar";
        if (content) {
            caption->widthValue = content->widthValue;
            caption->widthUnit = content->widthUnit;
        }
        addChild(caption);
    } else {
        logMissingPart("OWindow", "OWindowCaptionBar");
    }
    if (content) addChild(content);
    // Must follow both addChild calls, since it finds the parts by name. It sets the member
    // caption used below; the local caption above is a different variable.
    bindCaptionBar();
    if (!caption) return;
    if (!titleKey().empty()) caption->setTextKey(titleKey().c_str());
    else caption->setText(title().c_str());
}

void OWindow::buildFromTemplate(const std::map<std::string, std::shared_ptr<Widget>>& templates,
                                const std::string& name) {
    // An unknown name becomes null content, which build accepts: the window then gets no more than
    // its caption bar.
    auto it = templates.find(name);
    build(templates, it == templates.end() ? nullptr : it->second);
}

void OWindow::followTheme(const std::map<std::string, std::shared_ptr<Widget>>& templates) {
    // The window's own look only: its content follows the styles of its named widgets.
    if (auto look = templates.find("OWindow"); look != templates.end() && look->second) Widget::copyStyle(look->second.get());
    // The existing bar is restyled in place, not cloned again, because closeButton and caption
    // refer to widgets inside it. A missing template is passed over without a log entry here.
    auto bar = templates.find("OWindowCaptionBar");
    if (auto caption = getChild("captionBar"); caption && bar != templates.end() && bar->second)
        caption->copyStyle(bar->second.get());
}

void OWindow::bindCaptionBar() {
    dragArea = getChild("captionBar");
    if (!dragArea) logMissingPart("OWindow", "captionBar");
    auto* bar = dynamic_cast<Container*>(dragArea.get());
    closeButton = bar ? bar->getChild("closeButton") : nullptr;
    caption = bar ? bar->findChildRaw<TextLabel>("caption") : nullptr;
    if (bar && !closeButton) logMissingPart("OWindow", "closeButton");
    if (bar && !caption) logMissingPart("OWindow", "caption");
    // A child named "header" takes over as the drag area, while the close button and caption still
    // come from the caption bar.
    if (auto header = getChild("header")) dragArea = header;
    if (closeButton) closeButton->handlers().add(code::Release, onCloseReleased, this);
}

void OWindow::closeOnEvent(Widget* w) {
    if (w) w->handlers().add(code::Activate, onCloseAction, this);
}

// Everything above the drag area's bottom edge drags, across the whole window width: with drawnY
// 10 and height 30, y = 39 drags and y = 40 does not.
int OWindow::captionHitTest(float x, float y) const {
    if (!dragArea) return 0;
    if (y >= dragArea->drawnY + dragArea->height) return 0;
    // SDL leaves presses on a draggable point to window dragging, so without this cut-out the
    // close button would get no clicks.
    if (closeButton && closeButton->containsPoint(x, y)) return 0;
    return 1;
}

void OWindow::onCloseButtonReleased(Event* e) {
    UIManager* ui = UIManager::instance();
    // Acts only when the widget released is the one that was pressed; a press begun elsewhere and
    // let go over the button does nothing.
    if (!ui || !ui->pressed || ui->pressed.get() != e->origin) return;
    WindowEvent req(code::CloseRequest);
    dispatchEvent(&req, 1);
    if (!req.defaultPrevented) closeWindow();
}

// ---- KVQDialog ----

KVQDialog::KVQDialog(std::shared_ptr<Widget> content) {
    dialogKeys = true;  // Tab walks its buttons; they answer Return and Escape themselves
    createNativeWindow(kWindowOpenGL | 0x4 /* shown */ | kWindowBorderless);
    gravity = Center;
    alignment = Center;
    Widget* c = content.get();
    if (content) addChild(std::move(content));
    body = childOf<Container>(c, "body", "kvqDialogCnt");
    title = childOf<TextLabel>(body, "title", "kvqDialogCnt");
    message = childOf<TextLabel>(body, "message", "kvqDialogCnt");
    auto* buttons = childOf<Container>(c, "buttons", "kvqDialogCnt");
    continueButton = childOf<Widget>(buttons, "continueButton", "kvqDialogCnt");
    cancelButton = childOf<Widget>(buttons, "cancelButton", "kvqDialogCnt");
    // One handler on the container serves both buttons; onButton tells them apart by the event's
    // origin.
    if (buttons) buttons->handlers().add(code::Release, onDialogButton, this);
    // Key events reach the focused widget: the buttons take the keyboard (Return, Escape).
    for (Widget* b : {continueButton, cancelButton})
        if (b) b->handlers().add(code::KeyDown, onDialogKey, this);
    handlers().add(code::CloseRequest, onDialogClose, this);
    if (window())
        if (auto* sdl = static_cast<SDL_Window*>(window()->sdlWindow())) SDL_SetWindowHitTest(sdl, dialogHitTest, this);
}

KVQDialog::~KVQDialog() {
    // SDL holds this object's address as callback data, so it is cleared before the dialog's
    // memory goes.
    if (window())
        if (auto* sdl = static_cast<SDL_Window*>(window()->sdlWindow())) SDL_SetWindowHitTest(sdl, nullptr, nullptr);
    result.clear();
}

int KVQDialog::hitTest(float /*x*/, float y) const {
    return title && y < title->drawnY + title->height ? 1 : 0;
}

void KVQDialog::onButton(Event* e) {
    UIManager* ui = UIManager::instance();
    if (e->phase != 2 || !ui || !ui->pressed || ui->pressed.get() != e->origin || !e->origin) return;
    // Set before Activate goes out, so a listener can already read the answer; the window closes
    // only after the dispatch.
    result = e->origin->name;
    answeredByClose = false;
    Event ev(code::Activate);
    dispatchEvent(&ev, 1);
    // A higher status set by a listener is carried back to the release event; a lower one is
    // ignored.
    if (ev.status > e->status) e->status = ev.status;
    ui->hideToolTip();
    closeWindow();
}

void KVQDialog::answer(const char* button) {
    result = button;
    answeredByClose = false;
    Event ev(code::Activate);
    dispatchEvent(&ev, 1);
    if (UIManager* ui = UIManager::instance()) ui->hideToolTip();
    closeWindow();
}

void KVQDialog::onKey(KeyboardEvent* e) {
    constexpr int32_t kReturn = 13, kEscape = 27, kKeypadEnter = 0x40000058;
    if (e->key == kReturn || e->key == kKeypadEnter) {
        // The key reached a button through its focus: that button answers, as Space and a click do.
        Widget* button = e->current == cancelButton ? cancelButton : continueButton;
        if (!button) return;
        e->status = kConsumed;
        answer(button->name.c_str());
    } else if (e->key == kEscape) {
        e->status = kConsumed;
        // Escape answers as closing the window does, never with a button: the second button is
        // the one that acts (a question's "Discard"), and Escape must change nothing.
        onCancel();
    }
}

// Leaves the same result as the cancel button, so answeredByClose is what tells the two apart.
// Unlike onButton and answer, it calls closeWindow before dispatching Activate, so a listener here
// runs after the close.
void KVQDialog::onCancel() {
    result = "cancelButton";
    answeredByClose = true;
    closeWindow();
    Event ev(code::Activate);
    dispatchEvent(&ev, 1);
}

// On a 1920x1080 display a 401x300 window gives x = 759.5, cut to 759, and y = 390. A window
// larger than the display gets negative coordinates.
void KVQDialog::centredPosition(int displayW, int displayH, float w, float h, int& x, int& y) {
    x = static_cast<int>((static_cast<float>(displayW) - w) * 0.5f);
    y = static_cast<int>((static_cast<float>(displayH) - h) * 0.5f);
}

void KVQDialog::placeCentred() {
    UIManager* ui = UIManager::instance();
    if (!ui) return;
    centredPosition(ui->displayWidth(), ui->displayHeight(), width, height, placedX, placedY);
    if (window())
        if (auto* sdl = static_cast<SDL_Window*>(window()->sdlWindow())) SDL_SetWindowPosition(sdl, placedX, placedY);
}

std::shared_ptr<KVQDialog> KVQDialog::show(std::shared_ptr<Widget> content, const char* titleText,
                                           const std::string& messageText, const char* continueKey,
                                           const char* cancelKey, std::shared_ptr<Widget> extra, const Screen* owner) {
    auto d = std::make_shared<KVQDialog>(std::move(content));
    if (titleText && d->title) d->title->setTextKey(titleText);
    if (titleText) d->setWindowTitle(titleText);  // the window manager shows it too
    if (d->message) d->message->setText(messageText.c_str());
    if (auto* l = dynamic_cast<TextLabel*>(d->continueButton)) l->setTextKey(continueKey);
    if (d->cancelButton) {
        // Both branches set the visibility, so the value the content came with does not matter;
        // without a cancel key the dialog shows a single answer.
        if (cancelKey) {
            d->cancelButton->visibility = Visible;
            if (auto* l = dynamic_cast<TextLabel*>(d->cancelButton)) l->setTextKey(cancelKey);
        } else {
            d->cancelButton->visibility = Collapsed;
        }
    }
    if (extra && d->body) d->body->addChild(std::move(extra));
    if (UIManager* ui = UIManager::instance()) ui->addWindowScreen(d);
    // The window was made before its content was known: the first full layout sizes it.
    d->relayoutScreen();
    d->placeCentred();
    if (owner && owner->window() && d->window()) {
        auto* sdl = static_cast<SDL_Window*>(d->window()->sdlWindow());
        auto* over = static_cast<SDL_Window*>(owner->window()->sdlWindow());
        if (sdl && over) SDL_SetWindowModalFor(sdl, over);
        d->activateWindow();
    }
    // The continue button holds the window's keyboard focus, so keys reach it once the window has it.
    if (auto* buttons = d->continueButton ? dynamic_cast<Container*>(d->continueButton->getParent()) : nullptr) {
        // The member continueButton is a raw pointer, so the button is fetched again from its
        // parent as a shared one.
        auto button = buttons->getChild("continueButton");
        UIManager* ui = UIManager::instance();
        // Focus is set directly only when the dialog is already both the focus screen and the
        // current screen; otherwise the button is just noted as the dialog's own focused widget.
        if (ui && ui->focusScreen() == d && ui->currentScreen() == d)
            ui->setFocus(button);
        else
            d->focusedWidget = button;
    }
    return d;
}

namespace ovu {
// KVQDialog is left out: it cannot be constructed without its content argument, and show creates
// it.
void registerWindowClasses() {
    registerWidgetFactory<OWindow>("OWindow");
}
}  // namespace ovu
