/*
 * Connects composite containers to child widgets that are looked up by name. Each constructor adds
 * a WillOpen handler that does the lookup; the address field and the dialog also attach handlers
 * to their parts, with themselves as user data. The address field and the button pair hold their
 * parts as raw pointers, so a copy clears them and waits for its own opening. In the address
 * field, key events reach keyDown and keyUp, which decide from trackedCaret when focus moves to
 * another octet.
 */
#include "ovu/widgets/composites.h"

#include <SDL_keycode.h>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_field.h"

namespace ovu {

namespace {

// The codes are the characters 0 to 9. SDL gives keypad digits codes of their own, which do not
// match.
bool isDigitKey(int32_t k) {
    return k >= 48 && k <= 57;
}

IpAddressField* ipOf(Event* e) {
    return static_cast<IpAddressField*>(e->userData);
}
void onIpOpen(Event* e) {
    if (auto* ip = dynamic_cast<IpAddressField*>(e->current)) ip->bindFields();
}
void onIpPress(Event* e) {
    // The field's own Press handler has null user data, so the field is the current widget; an
    // octet's handler carries the field instead.
    IpAddressField* ip = e->userData ? ipOf(e) : dynamic_cast<IpAddressField*>(e->current);
    if (ip && e->current) ip->pressed(*e->current);
}
void onOctetKeyDown(Event* e) {
    auto* k = static_cast<KeyboardEvent*>(e);
    if (auto* f = dynamic_cast<TextField*>(e->current)) ipOf(e)->keyDown(*f, k->key, k->modifiers);
}
void onOctetKeyUp(Event* e) {
    if (auto* f = dynamic_cast<TextField*>(e->current)) ipOf(e)->keyUp(*f, static_cast<KeyboardEvent*>(e)->key);
}

void onPairOpen(Event* e) {
    if (auto* p = dynamic_cast<OkCancelButton*>(e->current)) p->findParts();
}
void onDialogOpen(Event* e) {
    if (auto* d = dynamic_cast<Dialog*>(e->current)) d->build();
}
void onDialogCancel(Event* e) {
    static_cast<Dialog*>(e->userData)->hide();
}

}  // namespace

// ---- IP address field ----

IpAddressField::IpAddressField() {
    handlers().add(code::WillOpen, onIpOpen, nullptr);
    handlers().add(code::Press, onIpPress, nullptr);
}

std::shared_ptr<Widget> IpAddressField::clone() const {
    auto c = std::make_shared<IpAddressField>(*this);
    // The copied pointers still lead to the original's octets. Left in place, they would let a
    // press on the copy's checkbox reach for the original's first octet.
    for (auto& f : c->octetFields) f = nullptr;
    c->invalidText = nullptr;
    cloneChildrenInto(*c);
    return c;
}

void IpAddressField::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* ip = dynamic_cast<IpAddressField*>(target)) {
        // The parts are the copy's own children, found when its screen opens.
        for (auto& f : ip->octetFields) f = nullptr;
        ip->invalidText = nullptr;
        ip->trackedCaret = trackedCaret;
    }
}

// Octets are named from 1 but stored from 0, so "ip_address_field_1" goes to octetFields[0]. A
// name that is not found leaves a null slot, and the others are still bound.
void IpAddressField::bindFields() {
    for (int i = 0; i < 4; ++i) {
        octetFields[i] = findChildRaw<TextField>("ip_address_field_" + std::to_string(i + 1));
        if (TextField* f = octetFields[i]) {
            f->handlers().add(code::KeyDown, onOctetKeyDown, this);
            f->handlers().add(code::KeyUp, onOctetKeyUp, this);
            f->handlers().add(code::Press, onIpPress, this);
        }
    }
    invalidText = getChild("invalid_ip_text").get();
}

// Steps by two over the child between octets. With seven children, octets at 0, 2, 4 and 6,
// forward from 6 wraps to 0 while backward from 0 gives null. With an eighth child at the end, 6
// is n - 2 and forward stops there too.
TextField* IpAddressField::neighbour(const TextField& f, int direction) const {
    const auto it = findChildEntry(&f);
    if (it == children_.end()) return nullptr;
    const long i = it - children_.begin(), n = static_cast<long>(children_.size());
    long j;
    if (direction > 0) {
        if (i == n - 2) return nullptr;
        j = i == n - 1 ? 0 : i + 2;
    } else {
        if (i < 2) return nullptr;
        j = i - 2;
    }
    if (j >= n) return nullptr;
    return dynamic_cast<TextField*>(children_[static_cast<size_t>(j)].get());
}

void IpAddressField::moveTo(TextField* g) {
    UIManager* ui = UIManager::instance();
    if (!g || !ui || ui->focusedWidgetSlot().get() == g) return;
    ui->setFocus(sharedChild(g));
    g->selectAll();
}

void IpAddressField::nextOctet(const TextField& f) {
    TextField* g = neighbour(f, +1);
    if (!g) return;
    moveTo(g);
    // Read after moveTo, so it is the caret as the focus change and the selection left it.
    trackedCaret = g->caret;
}

void IpAddressField::previousOctet(const TextField& f) {
    TextField* g = neighbour(f, -1);
    if (!g) return;
    // Starts at 1 and not 0, so the next Backspace or Left stays in this octet; at 0 it would jump
    // straight on to the one before.
    trackedCaret = 1;
    g->setCaret(1);
    moveTo(g);
}

// trackedCaret is the caret position carried from one key to the next. Backspace and Left leave
// the octet only if it was already 0 before this key, and Right only if it equals the text length.
// Shift+Tab is tested before plain Tab, which would otherwise move forward.
void IpAddressField::keyDown(TextField& f, int32_t key, int32_t modifiers) {
    if (key == SDLK_BACKSPACE || key == SDLK_LEFT) {
        if (trackedCaret != 0) trackedCaret = f.caret;
        else previousOctet(f);
    } else if (key == SDLK_TAB && (modifiers & KMOD_SHIFT)) {
        previousOctet(f);
    } else if (key == SDLK_TAB || key == SDLK_RETURN) {
        nextOctet(f);
    } else if (isDigitKey(key)) {
        // Counts the digit being typed: with the caret at 2 this gives 3, the value keyUp waits
        // for.
        trackedCaret = f.caret + 1;
    } else if (key == SDLK_RIGHT) {
        if (f.length() == trackedCaret) nextOctet(f);
        else trackedCaret = f.caret;
    }
}

// Moves on once the third digit is in. For "192" the key press of 2 sets trackedCaret to 3, and
// its release finds three characters. A digit typed earlier in the octet leaves trackedCaret below
// 3 and the focus where it is.
void IpAddressField::keyUp(TextField& f, int32_t key) {
    if (f.length() == 3 && trackedCaret == 3 && isDigitKey(key)) nextOctet(f);
}

void IpAddressField::pressed(Widget& on) {
    UIManager* ui = UIManager::instance();
    if (!ui) return;
    if (on.name == "ip_address_checkBox") {
        if (TextField* first = octetFields[0]) {
            ui->setFocus(sharedChild(first));
            trackedCaret = first->caret;
        }
        return;
    }
    // A press on the container itself leaves the focus and the tracked caret alone.
    if (on.name == "ipAddress" || &on == this) return;
    if (auto* f = dynamic_cast<TextField*>(&on)) {
        ui->setFocus(sharedChild(f));
        trackedCaret = f->caret;
    }
}

// ---- OK/cancel pair ----

OkCancelButton::OkCancelButton() {
    handlers().add(code::WillOpen, onPairOpen, nullptr);
}

std::shared_ptr<Widget> OkCancelButton::clone() const {
    auto c = std::make_shared<OkCancelButton>(*this);
    c->okButton = c->cancelButton = c->separator = nullptr;
    cloneChildrenInto(*c);
    return c;
}

void OkCancelButton::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* p = dynamic_cast<OkCancelButton*>(target)) p->okButton = p->cancelButton = p->separator = nullptr;
}

// The strings, spelling included, must match the names the layout gives the parts.
void OkCancelButton::findParts() {
    okButton = getChild("ok_button").get();
    cancelButton = getChild("cancel_button").get();
    separator = getChild("button_seperator").get();
}

// ---- in-screen dialog ----

Dialog::Dialog() {
    handlers().add(code::WillOpen, onDialogOpen, nullptr);
}

std::shared_ptr<Widget> Dialog::clone() const {
    auto c = std::make_shared<Dialog>(*this);
    cloneChildrenInto(*c);
    return c;
}

void Dialog::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* d = dynamic_cast<Dialog*>(target)) d->contentTemplate = contentTemplate;
}

// Looks in two steps, first the main part and then the holder inside it. Null if either is absent,
// and then setText and setContent do nothing.
Container* Dialog::contentHolder() const {
    auto* main = findChildRaw<Container>("dialog_main");
    return main ? main->findChildRaw<Container>("content_holder") : nullptr;
}

bool Dialog::readProperties(OvuReader& r) {
    Container::readProperties(r);
    std::string t;
    // The dialog does not store the text: it goes straight into the label, so it is lost if the
    // label is not there yet. Empty text keeps what the label shows.
    if (r.readString(t, "text") && !t.empty()) setText(t);
    r.readWidgetRef(contentTemplate, "contentTemplate");
    return true;
}

void Dialog::setText(const std::string& text) {
    Container* holder = contentHolder();
    if (auto* l = holder ? holder->findChildRaw<TextLabel>("text") : nullptr) l->setText(text.c_str());
}

// Empties the holder first, the "text" label included, so a later setText works only if the new
// content has such a label. Null just leaves the holder empty.
void Dialog::setContent(std::shared_ptr<Widget> w) {
    Container* holder = contentHolder();
    if (!holder) return;
    holder->removeAllChildren();
    if (w) holder->addChild(std::move(w));
}

void Dialog::build() {
    // Each build replaces the content with a new clone, so changes made to the earlier content are
    // lost.
    if (contentTemplate) setContent(contentTemplate->cloneFromTemplate());
    auto* main = findChildRaw<Container>("dialog_main");
    // The dialog travels as user data because the handler's current widget is the button.
    if (Widget* cancel = main ? main->getChild("cancel_button").get() : nullptr)
        cancel->handlers().add(code::Activate, onDialogCancel, this);
}

}  // namespace ovu
