#include "ovu/widgets/form_item.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "ovu/layout_types.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/windows.h"

namespace ovu {

namespace {

FormItem* asItem(Widget* w) {
    return dynamic_cast<FormItem*>(w);
}

bool isButton(Widget* w) {
    return (dynamic_cast<TextButton*>(w) && !dynamic_cast<TextField*>(w)) || dynamic_cast<ImageButton*>(w);
}

// Controls Space presses as a click would: buttons, and toggles (a check box flips).
bool pressedBySpace(Widget* w) {
    return isButton(w) || dynamic_cast<MultiStateButton*>(w);
}

bool isDefaultButton(Widget* w) {
    if (auto* t = dynamic_cast<TextButton*>(w); t && !dynamic_cast<TextField*>(w)) return t->isDefault;
    if (auto* i = dynamic_cast<ImageButton*>(w)) return i->isDefault;
    return false;
}

bool usable(Widget* w, const Container& dialog) {
    return w && w->isEnabled() && FormItem::shownUpTo(w, &dialog);
}

bool inside(const Widget* w, const Widget* box) {
    for (; w; w = w->getParent())
        if (w == box) return true;
    return false;
}

// A default button answers Return for the controls of its own part of the form: its nearest
// enclosing box that holds a control other than buttons (a sign-in panel's fields), or the whole
// form when it has none. A field elsewhere in the window (a tool bar's) keeps its Return.
bool serves(Widget* button, const Widget* target, Container* form) {
    for (Widget* p = button->getParent(); p && p != form; p = p->getParent()) {
        auto* box = dynamic_cast<Container*>(p);
        if (!box) continue;
        bool holdsControl = false;
        forEachDescendant(box, [&](Widget* d) {
            holdsControl = holdsControl || (dynamic_cast<FormItem*>(d) && !isButton(d) && d != button);
        });
        if (holdsControl) return inside(target, box);
    }
    return true;
}

// A control inside another one is a part of it (a drop-down's shown row), not a stop of its own.
bool partOfAControl(Widget* w, const Container& dialog) {
    for (Widget* p = w->getParent(); p && p != &dialog; p = p->getParent())
        if (dynamic_cast<FormItem*>(p)) return true;
    return false;
}

bool takesPointer(const Widget& w) {
    if (!w.hasHandlers()) return false;
    for (const auto& n : w.handlerList()->nodes())
        if (n.code == code::Press || n.code == code::Release || n.code == code::Click) return true;
    return false;
}

bool holdsFormItem(Widget* w) {
    bool holds = false;
    if (auto* c = dynamic_cast<Container*>(w))
        forEachDescendant(c, [&](Widget* d) { holds = holds || (d != w && dynamic_cast<FormItem*>(d)); });
    return holds;
}

// A scrolled view holding more than it shows and no control of its own (a text to read): the
// keyboard must reach it to read the rest.
bool readingStop(Widget* w) {
    auto* c = dynamic_cast<Container*>(w);
    if (!c || !c->scrollYEnabled || c->maxScrollY - c->minScrollY < 1.f) return false;
    return !holdsFormItem(c);
}

// A control the pointer uses that is no form control: a widget whose own handlers take its
// press, release or click (a panel's expand button), or what a press lands on inside a bar whose
// handler acts on its parts by name (a tool bar's icon button), known by its hover look or tool tip.
// In a popup that acts on its parts itself (a pop-out's swatches), the popup is such a bar.
bool pointerButton(Widget* w, const Container& dialog, bool dialogActs = false) {
    if (w == &dialog || dynamic_cast<FormItem*>(w)) return false;
    // A scroll bar's arrows and channel are pointer aids: their view scrolls by keys. The close
    // button of a window's caption is its chrome, as the caption's drag area: Escape closes.
    for (Widget* p = w; p && p != &dialog; p = p->getParent())
        if (dynamic_cast<SolidScrollbar*>(p)) return false;
    if (auto* window = dynamic_cast<const OWindow*>(&dialog); window && window->closeButton.get() == w) return false;
    if (takesPointer(*w)) return !holdsFormItem(w);
    auto* box = dynamic_cast<Container*>(w);
    if (box && box->childrenTouch) return false;
    if (!(w->templateSet() && w->templateSet()->over) && w->toolTip.empty()) return false;
    for (Widget* p = w->getParent(); p && (p != &dialog || dialogActs); p = p->getParent()) {
        auto* c = dynamic_cast<Container*>(p);
        if (!c || !c->childrenTouch) return false;  // the press goes to a part of something else
        if (takesPointer(*p)) return true;
        if (p == &dialog) break;
    }
    return false;
}

// Views with controls on them: the widgets holding a pointer control that has a tool tip of its
// own (the toolpath preview's playback buttons, the bed strip's arrows), not themselves one.
using PointerHolders = std::unordered_set<const Widget*>;
PointerHolders pointerHolders(Container& root) {
    PointerHolders out;
    forEachDescendant(&root, [&](Widget* w) {
        if (w->toolTip.empty() || !(takesPointer(*w) || pointerButton(w, root))) return;
        for (Widget* p = w->getParent(); p && out.insert(p).second; p = p->getParent()) {
        }
    });
    return out;
}

// A part of a pointer control is no stop of its own (a tool bar button's icon, a seek bar's
// drawn bar), but a view's controls are.
bool insidePointerButton(Widget* w, const Container& dialog, const PointerHolders& views, bool dialogActs = false) {
    for (Widget* p = w->getParent(); p && p != &dialog; p = p->getParent())
        if (!views.count(p) && pointerButton(p, dialog, dialogActs)) return true;
    return false;
}

// The dialog's controls the keyboard reaches, in document order.
std::vector<std::shared_ptr<Widget>> keyboardControls(Container& dialog, bool dialogActs = false) {
    std::vector<std::shared_ptr<Widget>> out;
    const PointerHolders views = pointerHolders(dialog);
    forEachDescendant(&dialog, [&](Widget* w) {
        // A view is no button itself: the pointer acts on its controls (unless it takes keys).
        const bool button = pointerButton(w, dialog, dialogActs) && !views.count(w);
        if (w != &dialog && (dynamic_cast<FormItem*>(w) || readingStop(w) || w->takesKeyboardFocus() || button) &&
            usable(w, dialog) && !partOfAControl(w, dialog) && !insidePointerButton(w, dialog, views, dialogActs))
            if (auto s = w->weakSelf().lock()) out.push_back(std::move(s));
    });
    auto* screen = dynamic_cast<Screen*>(&dialog);
    if (!screen || screen->keyboardOrder.empty()) return out;
    auto rank = [&](const std::shared_ptr<Widget>& w) {
        for (size_t i = 0; i < screen->keyboardOrder.size(); ++i)
            if (auto part = screen->keyboardOrder[i].lock())
                for (Widget* at = w.get(); at; at = at->getParent())
                    if (at == part.get()) return i;
        return screen->keyboardOrder.size();
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return out;
}


bool dialogKey(Container& dialog, KeyboardEvent& k, bool isDialog) {
    UIManager* ui = UIManager::instance();
    if (!ui) return false;
    auto* screen = dynamic_cast<Screen*>(&dialog);
    Screen* owner = screen;
    for (Widget* w = &dialog; !owner && w; w = w->getParent()) owner = dynamic_cast<Screen*>(w);
    std::shared_ptr<Widget> focused = owner ? owner->focusedWidget : nullptr;
    if (focused && !usable(focused.get(), dialog)) focused.reset();
    const int32_t mods = k.modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
    if (focused && readingStop(focused.get()) && scrollByKey(static_cast<Container&>(*focused), k.key, k.modifiers))
        return true;
    switch (k.key) {
        case SDLK_TAB: {
            if (mods & ~KMOD_SHIFT) return false;
            const auto controls = keyboardControls(dialog);
            if (controls.empty()) return false;
            size_t at = controls.size();
            for (size_t i = 0; i < controls.size(); ++i)
                if (controls[i] == focused) at = i;
            const size_t n = controls.size();
            const size_t next = mods ? (at == n ? n - 1 : (at + n - 1) % n) : (at == n ? 0 : (at + 1) % n);
            ui->setKeyboardFocus(controls[next]);
            if (auto* item = dynamic_cast<FormItem*>(controls[next].get())) item->focusedByTab();
            return true;
        }
        case SDLK_SPACE:
            if (mods || !focused || !(pressedBySpace(focused.get()) || pointerButton(focused.get(), dialog))) return false;
            // A held key presses once, as one long click does: its auto-repeat would flip a check
            // box back and forth.
            if (!k.repeat) ui->clickFromKeyboard(focused);
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: {
            if (mods & ~KMOD_SHIFT) return false;
            if (auto* field = dynamic_cast<TextField*>(focused.get()); field && field->multiline) return false;
            if (k.repeat) return true;
            if (focused && (isButton(focused.get()) || pointerButton(focused.get(), dialog))) {
                ui->clickFromKeyboard(focused);
                return true;
            }
            std::shared_ptr<Widget> primary;
            if (!isDialog) {
                // A form inside a window (the side panel's sign-in): Return in one of its fields
                // takes the default button nearest around the field that serves it, never one of
                // another part of the window (a tool bar's field keeps its Return).
                if (!dynamic_cast<TextField*>(focused.get())) return false;
                for (Widget* p = focused->getParent(); p && p != &dialog && !primary; p = p->getParent())
                    if (auto* around = dynamic_cast<Container*>(p))
                        forEachDescendant(around, [&](Widget* w) {
                            if (!primary && isDefaultButton(w) && usable(w, dialog) && serves(w, focused.get(), &dialog))
                                primary = w->weakSelf().lock();
                        });
                if (!primary) return false;
                ui->clickFromKeyboard(primary);
                return true;
            }
            for (const auto& w : keyboardControls(dialog))
                if (isDefaultButton(w.get())) primary = w;
            if (!primary) return false;
            ui->clickFromKeyboard(primary);
            return true;
        }
        case SDLK_ESCAPE: {
            if (mods) return false;
            if (!isDialog) {
                // A window's Escape gives the keys back to the window (its 3D view) from the
                // focused control; the window itself stays.
                if (!focused) return false;
                ui->setFocus(nullptr);
                return true;
            }
            if (screen) {
                // As the close button would: the window may still refuse.
                WindowEvent close(code::CloseRequest);
                screen->dispatchEvent(&close, 1);
                if (!close.defaultPrevented) screen->closeWindow();
                return true;
            }
            std::shared_ptr<Widget> cancel;
            forEachDescendant(&dialog, [&](Widget* w) {
                if (!cancel && w->name == "cancelButton" && usable(w, dialog)) cancel = w->weakSelf().lock();
            });
            if (!cancel) {
                // An overlay with one button (a notice and its OK) has no other way to close:
                // Escape presses that button.
                std::vector<std::shared_ptr<Widget>> buttons;
                for (const auto& w : keyboardControls(dialog))
                    if (isButton(w.get()) || pointerButton(w.get(), dialog)) buttons.push_back(w);
                if (buttons.size() == 1) cancel = buttons.front();
            }
            if (!cancel) return false;
            ui->clickFromKeyboard(cancel);
            return true;
        }
        default:
            return false;
    }
}

// The control an arrow leads to from `from` in a popup: Left and Right the one before or after in
// reading order, Up and Down the nearest one in the row above or below (a grid of swatches).
std::shared_ptr<Widget> popupStep(const std::vector<std::shared_ptr<Widget>>& controls, size_t from, int32_t key) {
    const size_t n = controls.size();
    if (key == SDLK_LEFT) return controls[(from + n - 1) % n];
    if (key == SDLK_RIGHT) return controls[(from + 1) % n];
    const Widget& at = *controls[from];
    const float cx = at.drawnX + at.width / 2, cy = at.drawnY + at.height / 2;
    const float sign = key == SDLK_DOWN ? 1.f : -1.f;
    std::shared_ptr<Widget> best;
    float bestDy = 0, bestDx = 0;
    for (const auto& w : controls) {
        const float dy = (w->drawnY + w->height / 2 - cy) * sign;
        const float dx = std::fabs(w->drawnX + w->width / 2 - cx);
        if (dy < std::max(1.f, at.height / 2)) continue;
        if (!best || dy < bestDy - 1.f || (std::fabs(dy - bestDy) <= 1.f && dx < bestDx)) best = w, bestDy = dy, bestDx = dx;
    }
    return best;
}

bool popupKey(Container& popup, KeyboardEvent* k) {
    UIManager* ui = UIManager::instance();
    Screen* owner = nullptr;
    for (Widget* w = &popup; !owner && w; w = w->getParent()) owner = dynamic_cast<Screen*>(w);
    if (!ui || !owner) return false;
    const auto controls = keyboardControls(popup, true);
    size_t at = controls.size();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i] == owner->focusedWidget) at = i;
    auto focus = [&](const std::shared_ptr<Widget>& w) {
        if (!w) return;
        ui->setKeyboardFocus(w);
        if (auto* item = dynamic_cast<FormItem*>(w.get())) item->focusedByTab();
    };
    if (!k) {
        if (!controls.empty()) focus(controls.front());
        return true;
    }
    const int32_t mods = k->modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
    switch (k->key) {
        case SDLK_ESCAPE:
            if (mods) return false;
            ui->closePopup();
            return true;
        case SDLK_TAB:
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_UP:
        case SDLK_DOWN: {
            if (k->key == SDLK_TAB ? (mods & ~KMOD_SHIFT) != 0 : mods != 0) return false;
            if (controls.empty()) return true;  // the keys stay in the popup
            const size_t n = controls.size();
            if (at == n) focus(controls.front());  // nothing focused in it yet: its first control
            else if (k->key == SDLK_TAB) focus(controls[mods ? (at + n - 1) % n : (at + 1) % n]);
            else focus(popupStep(controls, at, k->key));
            return true;
        }
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: {
            if (mods) return false;
            if (at == controls.size()) {
                if (!controls.empty()) focus(controls.front());
                return true;
            }
            Widget* w = controls[at].get();
            if (!(pressedBySpace(w) || pointerButton(w, popup, true))) return false;  // a field's own key
            if (!k->repeat) ui->clickFromKeyboard(controls[at]);
            return true;
        }
        default:
            return false;
    }
}

// A dialog that has just opened with none of its controls focused gives the focus to its first
// control when that is a text field (a window's close button aside): its text is typed at once.
void dialogOpened(Container& dialog) {
    UIManager* ui = UIManager::instance();
    Screen* owner = nullptr;
    for (Widget* w = &dialog; !owner && w; w = w->getParent()) owner = dynamic_cast<Screen*>(w);
    if (!ui || !owner || (owner->focusedWidget && usable(owner->focusedWidget.get(), dialog))) return;
    const auto* window = dynamic_cast<const OWindow*>(&dialog);
    for (const auto& w : keyboardControls(dialog)) {
        if (window && window->closeButton == w) continue;
        if (auto* field = dynamic_cast<TextField*>(w.get()); field && !field->readOnly) ui->setFocus(w);
        return;
    }
}

void formKeyHandler(Event* e) {
    auto* k = static_cast<KeyboardEvent*>(e);
    auto* form = static_cast<WidgetFormRecord*>(e->userData);
    Widget* target = e->origin ? e->origin : e->current;
    if (!form || !target) return;
    if (k->key == SDLK_TAB) {
        const int32_t mods = k->modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
        if (mods != 0 && mods != 1 && mods != 2) return;
        const bool back = mods != 0;
        Widget* at = target;
        for (;;) {
            std::shared_ptr<Widget> cand = back ? FormItem::previousItem(at) : FormItem::nextItem(at);
            if (!cand || cand.get() == target) return;
            if (FormItem::shownUpTo(cand.get(), form->owner) && cand->isEnabled()) {
                if (UIManager* ui = UIManager::instance()) ui->setKeyboardFocus(cand);
                if (FormItem* item = asItem(cand.get())) item->focusedByTab();
                e->status = kConsumed;
                return;
            }
            at = cand.get();
        }
    }
    if (k->key == SDLK_RETURN || k->key == SDLK_KP_ENTER) {
        // Return in a multi-line field starts a new line there.
        if (auto* field = dynamic_cast<TextField*>(target); field && field->multiline) return;
        Container* c = FormItem::formContainerOf(target);
        auto* nearest = c ? dynamic_cast<WidgetFormRecord*>(c->formRecord()) : nullptr;
        if (!nearest) return;
        // A form shown in two windows holds a default button for each, the other window's hidden
        // (collapsed): Return takes the one this window shows. With none shown the key is left to
        // the window.
        auto inView = [&](Widget* w) {
            if (!w || !w->isEnabled()) return false;
            for (Widget* at = w; at; at = at->getParent()) {
                if (!at->isDrawn()) return false;
                if (at == c) return true;
            }
            return false;
        };
        Widget* primary = nearest->defaultButton.get();
        if (!inView(primary)) {
            primary = nullptr;
            forEachDescendant(c, [&](Widget* w) {
                if (!primary && isDefaultButton(w) && inView(w)) primary = w;
            });
        }
        if (primary && primary != target) {
            dispatchAction(primary);
            e->status = kConsumed;
        }
    }
}

void touchHandler(Event* e) {
    auto* t = static_cast<TouchEvent*>(e);
    if (!(t->buttons & 1)) return;
    if (e->code == code::Press) {
        t->capture();
        return;
    }
    UIManager* ui = UIManager::instance();
    if (ui && ui->pressed && ui->pressed.get() == e->current) {
        Widget* w = e->current;
        const int32_t s = dispatchAction(w);
        e->current = w;
        if (s > e->status) e->status = s;
    }
}

void buttonKeyHandler(Event* e) {
    auto* b = static_cast<Widget*>(e->userData);
    const int32_t key = static_cast<KeyboardEvent*>(e)->key;
    if (!b || !b->isEnabled()) return;
    if (key != SDLK_RETURN && key != SDLK_SPACE && key != SDLK_KP_ENTER) return;
    e->status = kConsumed;
    dispatchAction(b);
}

void focusGainedHandler(Event* e) {
    auto* b = static_cast<Widget*>(e->userData);
    if (b && b->templateSet() && b->templateSet()->over) b->copyStyle(b->templateSet()->over.get());
}

void focusLostHandler(Event* e) {
    if (auto* b = static_cast<Widget*>(e->userData)) b->applyStateTemplate();
}

void leaveHandler(Event* e) {
    auto* b = static_cast<Widget*>(e->userData);
    UIManager* ui = UIManager::instance();
    if (b && ui && ui->focusedWidgetSlot().get() == b) e->defaultPrevented = true;
}

}  // namespace

void bindButtonTouchHandlers(Widget& w) {
    w.handlers().add(code::Press, touchHandler, nullptr);
    w.handlers().add(code::Release, touchHandler, nullptr);
}

void attachButtonToForm(Widget& w, WidgetFormRecord& form, bool isDefault) {
    w.handlers().add(code::KeyDown, buttonKeyHandler, &w);
    w.handlers().add(code::FocusGained, focusGainedHandler, &w);
    w.handlers().add(code::FocusLost, focusLostHandler, &w);
    w.handlers().add(code::Leave, leaveHandler, &w);
    if (isDefault)
        if (auto* c = dynamic_cast<Container*>(w.getParent())) form.defaultButton = c->sharedChild(&w);
}

int arrowStep(const KeyboardEvent& k) {
    if (k.modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
    switch (k.key) {
        case SDLK_RIGHT:
        case SDLK_DOWN:
            return 1;
        case SDLK_LEFT:
        case SDLK_UP:
            return -1;
        default:
            return 0;
    }
}

bool scrollByKey(Container& view, int32_t key, int32_t modifiers) {
    if (modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    const float line = std::min(20.f * displayMetrics().dpiScale, view.height);
    const float page = std::max(line, view.height - line);
    float to = view.scrollY;
    switch (key) {
        case SDLK_DOWN: to -= line; break;
        case SDLK_UP: to += line; break;
        case SDLK_PAGEDOWN: to -= page; break;
        case SDLK_PAGEUP: to += page; break;
        case SDLK_END: to = view.minScrollY; break;
        case SDLK_HOME: to = view.maxScrollY; break;
        default: return false;
    }
    const float old = view.scrollY;
    view.setScrollY(to);
    if (view.scrollY != old) {
        Event moved(code::ScrollChanged);
        view.dispatchEvent(&moved, 1);
    }
    return true;
}

int32_t dispatchAction(Widget* w) {
    Event ev(code::Activate);
    w->dispatchEvent(&ev, 1);
    return ev.status;
}

void installDialogKeys() {
    UIManager::setDialogKeyHandler(dialogKey);
    UIManager::setDialogOpenedHandler(dialogOpened);
    UIManager::setPopupKeyHandler(popupKey);
}

std::shared_ptr<Widget> firstKeyboardControl(Container& c) {
    const auto controls = keyboardControls(c);
    return controls.empty() ? nullptr : controls.front();
}

void FormItem::buildForm(Container& c) {
    auto record = std::make_unique<WidgetFormRecord>();
    record->owner = &c;
    WidgetFormRecord* form = record.get();
    c.setFormRecord(std::move(record));
    std::shared_ptr<Widget> previous;
    std::function<bool(const std::shared_ptr<Widget>&)> visit = [&](const std::shared_ptr<Widget>& w) -> bool {
        if (FormItem* item = asItem(w.get())) {
            item->link_ = std::make_unique<FormLink>();
            if (!form->firstItem) form->firstItem = w;
            if (previous) {
                item->link_->previous = previous;
                if (FormItem* p = asItem(previous.get()); p && p->link_) p->link_->next = w;
            }
            previous = w;
            item->attachToForm(*form);
            // One form handler per item: a handler left from an earlier build would point at a
            // record that is gone.
            w->handlers().remove(code::KeyDown, formKeyHandler);
            w->handlers().add(code::KeyDown, formKeyHandler, form);
        } else if (auto* sub = dynamic_cast<Container*>(w.get())) {
            sub->forEachChild(visit);
        }
        return true;
    };
    c.forEachChild(visit);
    if (previous && previous != form->firstItem) {
        asItem(previous.get())->link_->next = form->firstItem;
        asItem(form->firstItem.get())->link_->previous = previous;
    }
}

Container* FormItem::formContainerOf(Widget* w) {
    for (; w; w = w->getParent())
        if (auto* c = dynamic_cast<Container*>(w); c && c->formRecord()) return c;
    return nullptr;
}

std::shared_ptr<Widget> FormItem::previousItem(Widget* w) {
    FormItem* i = asItem(w);
    return i && i->link_ ? i->link_->previous.lock() : nullptr;
}

std::shared_ptr<Widget> FormItem::nextItem(Widget* w) {
    FormItem* i = asItem(w);
    return i && i->link_ ? i->link_->next.lock() : nullptr;
}

bool FormItem::shownUpTo(Widget* w, const Container* owner) {
    for (Widget* at = w; at; at = at->getParent()) {
        if (!at->isDrawn() || at->width <= 0 || at->height <= 0) return false;
        if (at == owner) return true;
    }
    return false;
}

}  // namespace ovu
