/*
 * Edits a UTF-8 string with a caret, a selection, the clipboard and input-method composition, and
 * draws it with a font or the toolkit's renderer. Handlers bound at construction pass events to
 * the field's methods; inserted text goes through commitText, and edits end in fireTextChanged.
 * Caret, anchor and length count characters, not bytes, and must stay in step with the text; the
 * selection lies between caret and anchor. Drawing records the caret's position, which Up, Down
 * and scrolling then use.
 */
#include "ovu/widgets/text_field.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/core/text.h"
#include "ovu/container.h"
#include "ovu/draw2d.h"
#include "ovu/reader.h"
#include "ovu/tween_runtime.h"
#include "ovu/ui_text.h"
#include "ovu/scissor.h"
#include "ovu/ui_manager.h"
#include "platform/x11_clipboard.h"

namespace ovu {

namespace {

// The blank entries hold places so that later names keep their positions, and the null ends the
// list.
const char* const kInputTypeNames[] = {"Normal", "Password", "Email", "", "Url", "", "", "", "Number", nullptr};

// The text as well-formed UTF-8: each maximal ill-formed part (by the program's decoder) becomes
// one U+FFFD, as the field draws it.
std::string wellFormed(const std::string& s) {
    if (isValidUtf8(s)) return s;
    std::string out;
    // A replacement character takes three bytes, so the result can be longer than the input.
    out.reserve(s.size() + 8);
    // The decoder advances i itself, which is why the loop has no step.
    for (size_t i = 0; i < s.size();) utf8EncodeCodePoint(out, utf8Decode(s.data(), s.size(), i));
    return out;
}

bool onX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL gives null before its video part is started; that counts as not X11.
    return driver && std::strcmp(driver, "x11") == 0;
}

// The X window that took the clipboard for this program's last copy: SDL answers for it (this
// program cannot answer its own request while it waits for the answer).
unsigned long g_ownClipboardOwner = 0;

// Another X client owns the clipboard (not this program's SDL window).
bool foreignX11Owner() {
    if (!onX11()) return false;
    const unsigned long owner = platform::x11ClipboardOwner();
    // Zero means that nobody owns the clipboard.
    return owner != 0 && owner != g_ownClipboardOwner;
}

ClipboardAccess sdlClipboard() {
    ClipboardAccess c;
    // Nothing to paste (no text, or a transfer that failed) leaves the field as it was.
    c.get = [](std::string& out) {
        // Another program's text is read by the program's own reader, and by it alone: SDL's X
        // reader gives nothing for a text sent in pieces, and when the owner does not answer it
        // takes the clipboard with an empty text, wiping the owner's.
        if (foreignX11Owner()) {
            std::string text;
            if (!platform::readX11ClipboardText(text) || text.empty()) return false;
            out = std::move(text);
            return true;
        }
        char* t = SDL_GetClipboardText();
        if (!t) return false;
        out = t;
        // SDL hands over an allocated string: it is copied first and then released with SDL's own
        // free.
        SDL_free(t);
        // SDL reports a failure as an empty string, so empty means nothing to paste.
        return !out.empty();
    };
    c.set = [](const std::string& s) {
        SDL_SetClipboardText(s.c_str());
        if (!onX11()) return;
        // SDL's claim of the clipboard waits in its own connection's queue: asking through that
        // connection (SDL looks up the owner) sends it to the server before the other connection
        // reads the owner. Read earlier, the old owner is taken for this program's, and a paste
        // then asks this program itself, which cannot answer while it waits.
        SDL_HasClipboardText();
        g_ownClipboardOwner = platform::x11ClipboardOwner();
    };
    // Another program's text is not asked for (SDL's check reads it, see get): its owner may
    // never answer.
    c.hasText = [] { return foreignX11Owner() || SDL_HasClipboardText() == SDL_TRUE; };
    return c;
}

// Built on first use and kept for the rest of the run, so the reference stays valid.
const ClipboardAccess& sdlAccess() {
    static const ClipboardAccess c = sdlClipboard();
    return c;
}

const ClipboardAccess* g_clipboard = nullptr;
EditMenuOpener g_menuOpener;

// The user data is the field pointer given in bindHandlers; the copy constructor redirects it for
// a copy.
TextField* fieldOf(Event* e) {
    return static_cast<TextField*>(e->userData);
}

void onPress(Event* e) {
    fieldOf(e)->pointerPressed(*static_cast<TouchEvent*>(e));
}
void onMove(Event* e) {
    fieldOf(e)->pointerMoved(*static_cast<TouchEvent*>(e));
}
void onFieldRelease(Event* e) {
    fieldOf(e)->pointerReleased(*static_cast<TouchEvent*>(e));
}
void onFocusGained(Event* e) {
    fieldOf(e)->focusGained();
}
void onFocusLost(Event* e) {
    fieldOf(e)->focusLost();
}
void onTextInput(Event* e) {
    TextField* f = fieldOf(e);
    // Provisional composition text is still selected at this point, so committing the final text
    // replaces it.
    f->commitText(static_cast<TextEvent*>(e)->text);
    f->composing = false;
}
void onComposition(Event* e) {
    auto* t = static_cast<TextEvent*>(e);
    fieldOf(e)->composition(t->text, t->start, t->length);
}
void onKey(Event* e) {
    auto* k = static_cast<KeyboardEvent*>(e);
    // Just the keys that keyDown claims have their default handling prevented.
    if (fieldOf(e)->keyDown(k->key, k->modifiers)) e->defaultPrevented = true;
}

}  // namespace

// The pointer is kept, not the object: the caller must keep the access alive while it is
// installed. Null brings back SDL's clipboard.
void setClipboardAccess(const ClipboardAccess* access) {
    g_clipboard = access;
}

const ClipboardAccess& clipboardAccess() {
    return g_clipboard ? *g_clipboard : sdlAccess();
}

void setEditMenuOpener(EditMenuOpener opener) {
    g_menuOpener = std::move(opener);
}

TextField::TextField() {
    bindHandlers();
}

// Focus, composition and the blink tween are missing from this list, so the copy starts with their
// defaults and does not share the original's running tween.
TextField::TextField(const TextField& o)
    : TextButton(o),
      hintKey(o.hintKey),
      hintText(o.hintText),
      hintColor(o.hintColor),
      multiline(o.multiline),
      maxLength(o.maxLength),
      readOnly(o.readOnly),
      validator(o.validator),
      inputType(o.inputType),
      caret(o.caret),
      anchor(o.anchor),
      caretColor(o.caretColor),
      selectionColor(o.selectionColor),
      focusBorderColor(o.focusBorderColor),
      length_(o.length_) {
    // The copy gets its own handler list: the original's handlers name the original field.
    std::vector<HandlerList::Node> nodes = o.hasHandlers() ? o.handlerList()->nodes() : std::vector<HandlerList::Node>{};
    // Handlers carrying other data keep it. One still naming the original would edit that field,
    // or use it after its destruction.
    for (auto& n : nodes)
        if (n.data == &o) n.data = this;
    setHandlers(std::make_shared<HandlerList>(this));
    handlers().setNodes(nodes);
}

TextField::~TextField() {
    // The tween writes into this object's caret colour through a raw pointer, so it must stop
    // before the memory goes.
    if (blinkTween) blinkTween->cancel();
}

std::shared_ptr<Widget> TextField::clone() const {
    return std::make_shared<TextField>(*this);
}

void TextField::bindHandlers() {
    HandlerList& h = handlers();
    h.add(code::Press, onPress, this);
    h.add(code::Release, onFieldRelease, this);
    h.add(code::Move, onMove, this);
    h.add(code::FocusGained, onFocusGained, this);
    h.add(code::FocusLost, onFocusLost, this);
    h.add(code::TextInput, onTextInput, this);
    h.add(code::TextEditing, onComposition, this);
    h.add(code::KeyDown, onKey, this);
}

void TextField::copyStyle(const Widget* from) {
    TextButton::copyStyle(from);
    auto* f = dynamic_cast<const TextField*>(from);
    if (!f) return;
    hintColor = f->hintColor, caretColor = f->caretColor, selectionColor = f->selectionColor;
    focusBorderColor = f->focusBorderColor;
    // A focused field keeps its focus outline; the sides just copied are what it returns to.
    if (focused && (focusBorderColor >> 24))
        for (int i = 0; i < 4; ++i) unfocusedSides_[i] = sideColours[i], sideColours[i] = focusBorderColor;
}

void TextField::copyPropertiesTo(Widget* target) const {
    TextButton::copyPropertiesTo(target);
    auto* f = dynamic_cast<TextField*>(target);
    if (!f) return;
    f->hintKey = hintKey, f->hintText = hintText, f->hintColor = hintColor;
    f->multiline = multiline, f->maxLength = maxLength, f->readOnly = readOnly;
    f->validator = validator, f->inputType = inputType;
    // Caret, anchor and length_ travel together, so the caret stays within the length in the
    // target too.
    f->caret = caret, f->anchor = anchor, f->length_ = length_;
    f->caretColor = caretColor, f->selectionColor = selectionColor;
    f->focusBorderColor = focusBorderColor;
}

bool TextField::readProperties(OvuReader& r) {
    // Calls the label's reader, not the button's: minimum sizes, line limit, default flag and
    // rotation are not read, and the button's touch handlers are not bound over the field's own.
    TextLabel::readProperties(r);
    r.readSidesObject(padding, "padding");
    // The key is kept beside the translated text so that retranslate can look it up again.
    if (r.readString(hintKey, "hint")) {
        UIManager* ui = UIManager::instance();
        hintText = ui ? ui->translations().translate(hintKey) : hintKey;
    }
    r.readColour(hintColor, "hintColor", "hintColorAlpha");
    r.readColour(caretColor, "caretColor", "caretAlpha");
    r.readColour(selectionColor, "selectionColor", "selectionAlpha");
    r.readEnum(inputType, "inputType", kInputTypeNames);
    r.readBool(multiline, "multiline");
    r.readInt(maxLength, "maxLength");
    r.readBool(readOnly, "readOnly");
    r.readColour(focusBorderColor, "focusBorderColor", "focusBorderAlpha");
    return true;
}

void TextField::retranslate() {
    TextLabel::retranslate();
    UIManager* ui = UIManager::instance();
    if (!hintKey.empty() && ui) hintText = ui->translations().translate(hintKey);
}

// Replaces the whole text without sending a TextChanged event. Null is passed on as it is, because
// no string can be built from it.
void TextField::setText(const char* t) {
    TextButton::setText(t ? wellFormed(t).c_str() : t);
    length_ = utf8Length(text_.c_str());
    // A caret inside the new text stays and drops its selection; otherwise it goes to the end.
    // With the caret at 3, "hello" keeps 3 and "ab" gives 2.
    if (caret < length_) {
        anchor = caret;
    } else {
        caret = anchor = length_;
        caretMoved = true;
        selectAllOnRelease = composing = false;
    }
    anchor = std::min(anchor, length_);
    updateDisplayText();  // a password never shows in the clear, not even before the next layout
}

// Takes character indices and converts them to byte offsets: in "aéb" characters 1 to 2 are bytes
// 1 to 3. It changes the text alone; callers must update length_ and the caret and then announce
// the change.
void TextField::replaceBytes(int fromChar, int toChar, const std::string& with) {
    const int from = utf8PrefixBytes(text_.c_str(), fromChar);
    const int to = utf8PrefixBytes(text_.c_str(), toChar);
    text_.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), with);
    // Both hold the old text's appearance and would go on showing it.
    textCache_.reset();
    wrappedText.clear();
}

// Returns how many characters went in, 0 when the text was refused; composition relies on that
// count to step back over them.
int TextField::commitText(std::string t) {
    if (readOnly) return 0;
    // Every way text enters (typing, composition, paste) comes here: the field holds only
    // well-formed UTF-8, so its character count, caret and copied text agree.
    t = wellFormed(t);
    // The validator sees the inserted piece, not the resulting text. With a validator set, an
    // empty piece is refused before the selection is touched.
    if (validator && (!validator(t) || t.empty())) return 0;
    // One non-digit refuses the whole piece: "12a" enters nothing.
    if (inputType == Number)
        for (char c : t)
            if (c < '0' || c > '9') return 0;
    // Comes before the room is worked out, since it shortens length_. With a limit of 5 and two of
    // five characters selected, the room is 2.
    deleteSelection(false, true);
    int n = utf8Length(t.c_str());
    if (maxLength != 0) {
        // A text set longer than the limit leaves a negative room: no room.
        const int room = maxLength - length_;
        if (room <= 0) return 0;
        if (n > room) {
            // Cuts at a character boundary, so a multi-byte character is not split.
            t.resize(static_cast<size_t>(utf8PrefixBytes(t.c_str(), room)));
            n = room;
        }
    }
    replaceBytes(caret, caret, t);
    length_ += n;
    caret += n;
    anchor = caret;
    caretMoved = true;
    selectAllOnRelease = false;
    // Comes last because the display text and listeners read the updated length and caret.
    fireTextChanged();
    return n;
}

// Returns true when there was a selection to act on, even if read-only kept it in place. Backspace
// and Delete use this to decide whether to remove a single character instead.
bool TextField::deleteSelection(bool copy, bool del) {
    const int lo = selectionStart(), hi = selectionEnd();
    if (lo == hi || text_.empty()) return false;
    if (copy) {
        // Leaves before the removal below, so a password can be neither copied nor cut.
        if (inputType == Password) return false;
        const int a = utf8PrefixBytes(text_.c_str(), lo), b = utf8PrefixBytes(text_.c_str(), hi);
        clipboardAccess().set(text_.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    }
    if (!del || readOnly) return true;
    replaceBytes(lo, hi, "");
    length_ -= hi - lo;
    // The caret goes to the start of the gap, whichever end it was at before.
    caret = anchor = lo;
    caretMoved = true;
    selectAllOnRelease = composing = false;
    fireTextChanged();
    return true;
}

// Moves by characters and stops at the ends, where it returns false and leaves the blink alone.
// With extend the anchor stays, which grows or shrinks the selection.
bool TextField::moveCaret(int step, bool extend) {
    caretMoved = true;
    caret += step;
    selectAllOnRelease = false;
    bool ok = true;
    if (caret < 0) caret = 0, ok = false;
    else if (caret > length_) caret = length_, ok = false;
    if (ok) restartCaretBlink();
    if (!extend) anchor = caret;
    return ok;
}

void TextField::selectAll() {
    // The caret is the end and the anchor the start, so a following Shift+Left shortens the
    // selection from its end.
    caret = length_;
    anchor = 0;
    caretMoved = true;
    selectAllOnRelease = composing = false;
}

// Leaves the anchor alone, so the characters between the two become selected. The index is not
// clamped: callers must pass 0 to length_.
void TextField::setCaret(int index) {
    caret = index;
    caretMoved = true;
    selectAllOnRelease = composing = false;
}

void TextField::moveCaretToEnd() {
    caret = anchor = length_;
    caretMoved = true;
}

void TextField::paste() {
    if (readOnly) return;
    std::string t;
    // A failed read ends here, before commitText would remove the selection.
    if (!clipboardAccess().get(t)) return;
    if (!multiline) {
        // A single-line field takes the text up to the first line break: "one\ntwo" pastes "one".
        const size_t cut = t.find_first_of("\r\n");
        if (cut != std::string::npos) t.resize(cut);
    }
    commitText(t);
}

// Runs after text, length_ and caret have been changed. The display text is refreshed first, then
// the parent is measured and laid out, so listeners of the event find the new state.
void TextField::fireTextChanged() {
    updateDisplayText();
    if (parent) {
        parent->measureContent();
        parent->layout();
    }
    TextEvent ev(code::TextChanged);
    dispatchEvent(&ev, 1);
    restartCaretBlink();
}

void TextField::updateDisplayText() {
    if (inputType != Password) return;
    // A line limit would make the button's resolveSize copy the clear text into wrappedText.
    maxLines = 0;
    // One star per character, counted by length_, which therefore has to be current.
    wrappedText.assign(static_cast<size_t>(length_), '*');
}

void TextField::restartCaretBlink() {
    if (blinkTween) blinkTween->cancel();
    blinkTween.reset();
    // Full alpha is the tween's starting value, so the caret shows solid after an edit and fades
    // once the delay has passed.
    caretColor |= 0xff000000u;
    auto* alpha = reinterpret_cast<uint8_t*>(&caretColor) + 3;  // 0xAABBGGRR in memory: R, G, B, A
    toolkitTweens().tween(blinkTween, 0.4f,
                          {IwTween::TweenItem::option(IwTween::TweenModeYoyo), IwTween::TweenItem::delay(0.5),
                           IwTween::tweenTo(alpha, 0)});
}

void TextField::focusGained() {
    // The test on focused keeps a repeated call from saving the focus colour as the normal one. A
    // focus colour with zero alpha means no outline change.
    if (!focused && (focusBorderColor >> 24)) {
        for (int i = 0; i < 4; ++i) unfocusedSides_[i] = sideColours[i], sideColours[i] = focusBorderColor;
    }
    focused = true;
    restartCaretBlink();
}

void TextField::focusLost() {
    if (focused && (focusBorderColor >> 24))
        for (int i = 0; i < 4; ++i) sideColours[i] = unfocusedSides_[i];
    focused = composing = false;
    if (blinkTween) blinkTween->cancel();
    blinkTween.reset();
    // The tween may have stopped halfway through a fade; this restores an opaque caret.
    caretColor |= 0xff000000u;
}

float TextField::lineHeight() {
    return font_ ? static_cast<float>(font_->lineHeight(static_cast<int16_t>(fontSize_), 1))
                 : uiTextRenderer().measure(std::string(), fontSize_).y;
}

// Gives the character index for a window position. The font's lookup can give a negative number,
// which callers test for.
int TextField::indexAt(float x, float y) {
    if (!font_) {
        // The toolkit's text renderer: the character boundary nearest to x on the line at y.
        const std::string& shown = displayText();
        const std::vector<std::string> lines = shownLines(shown);
        const float lh = uiTextRenderer().measure("Ag", fontSize_).y;
        const float row = lh > 0 ? std::floor((y - uiTextTop(lines.size())) / lh) : 0.f;
        const size_t k = static_cast<size_t>(std::clamp(row, 0.f, static_cast<float>(lines.size() - 1)));
        int before = 0;
        // The extra 1 is the line break: in "ab" over "cde", index 1 on the second line is 2 + 1 +
        // 1 = 4.
        for (size_t i = 0; i < k; ++i) before += utf8Length(lines[i].c_str()) + 1;
        return std::min(before + uiTextRenderer().indexAt(lines[k], x - lineLeft(lines[k], shown), fontSize_), length_);
    }
    const Vec2 origin{drawnX + paddingLeftPx, drawnY + paddingTopPx};
    return font_->indexAtPoint(text_, static_cast<int16_t>(fontSize_), origin, Vec2{textWidth, textHeight},
                               textAlignment_, verticalTextAlignment_, Vec2{x - origin.x, y - origin.y});
}

bool TextField::keyDown(int32_t key, int32_t modifiers) {
    // Keys belong to the input method during composition. Whether the latest was Backspace or
    // Escape is remembered, because composition() uses it to tell a cancel from a normal end.
    if (composing) {
        compositionCancelKey = key == SDLK_BACKSPACE || key == SDLK_ESCAPE;
        return false;
    }
    const int32_t mods = modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
    // True for exactly one Shift key and no other modifier.
    const bool shift = mods == KMOD_LSHIFT || mods == KMOD_RSHIFT;
    if (mods != 0 && !shift) {
        // Alt and the system key type characters on some layouts (AltGr): the field keeps them.
        // A Ctrl chord the field has no use for is the window's (Ctrl+Shift+S saves as).
        if (mods & (KMOD_ALT | KMOD_GUI)) return true;
        if (mods & KMOD_SHIFT) return false;
        switch (key) {
            // These chords are claimed even when there is nothing to copy or paste, so they do not
            // travel on.
            case 'a': selectAll(); return true;
            case 'c': deleteSelection(true, false); return true;
            case 'v': paste(); return true;
            case 'x': deleteSelection(true, true); return true;
            default: return false;
        }
    }
    switch (key) {
        case SDLK_BACKSPACE:
            // A read-only field still claims the key, though it changes nothing.
            if (readOnly) return true;
            // A selection is removed as a whole, and then no further character goes.
            if (deleteSelection(false, true)) return true;
            if (caret > 0) {
                replaceBytes(caret - 1, caret, "");
                // Must precede fireTextChanged, which builds a password's stars from length_.
                --length_;
                fireTextChanged();
                moveCaret(-1, false);
            }
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // A single-line field claims Enter without inserting anything.
            if (multiline) commitText("\n");
            return true;
        case SDLK_DELETE:
            if (readOnly) return true;
            if (deleteSelection(false, true)) return true;
            if (caret < length_) {
                // Removes the character after the caret, so the caret index stays the same.
                replaceBytes(caret, caret + 1, "");
                --length_;
                fireTextChanged();
            }
            return true;
        case SDLK_HOME:
        case SDLK_END:
            // Goes to the ends of the whole text, also in a multi-line field.
            caret = key == SDLK_HOME ? 0 : length_;
            if (!shift) anchor = caret;
            caretMoved = true;
            selectAllOnRelease = composing = false;
            return true;
        case SDLK_RIGHT: moveCaret(1, shift); return true;
        case SDLK_LEFT: moveCaret(-1, shift); return true;
        case SDLK_UP:
        case SDLK_DOWN: {
            selectAllOnRelease = composing = false;
            if (key == SDLK_DOWN) caretPoint.y += 2 * lineHeight() + 1;
            // No line in that direction: the key is claimed and the caret stays.
            if (key == SDLK_UP ? caretPoint.y < 0 : caretPoint.y > textHeight) return true;
            const Vec2 origin{drawnX + paddingLeftPx, drawnY + paddingTopPx};
            const int i = indexAt(origin.x + caretPoint.x, origin.y + caretPoint.y);
            if (i >= 0) {
                caret = i;
                caretMoved = true;
                if (!shift) anchor = i;
            }
            return true;
        }
        default: return false;
    }
}

EditMenuRequest TextField::editMenuState() const {
    EditMenuRequest r;
    r.cut = r.copy = caret != anchor;
    // An installed clipboard access may leave hasText unset, which counts as nothing to paste.
    r.paste = clipboardAccess().hasText && clipboardAccess().hasText();
    // Offered when there is text and it is not already selected in full.
    r.selectAll = length_ >= 1 && !(selectionStart() == 0 && selectionEnd() == length_);
    return r;
}

void TextField::pointerPressed(TouchEvent& e) {
    // Focus is set through the parent's shared pointer to this field, so a field outside a
    // container cannot take it here.
    auto* p = dynamic_cast<Container*>(parent);
    if (!p) return;
    UIManager* ui = UIManager::instance();
    if (!ui) return;
    if (ui->focusedWidgetSlot().get() != this) {
        ui->setFocus(p->sharedChild(this));
        // The press that opens the menu selects everything at once. A bit 1 press puts it off
        // until the release, so that a drag can select a part instead.
        if (e.buttons & 4) {
            selectAll();
            selectAllOnRelease = false;
        } else {
            selectAllOnRelease = (e.buttons & 1) != 0;
        }
    } else {
        selectAllOnRelease = false;
    }
    if ((e.buttons & 1) && !text_.empty()) {
        const int i = indexAt(static_cast<float>(e.x), static_cast<float>(e.y));
        if (i >= 0) {
            caret = anchor = std::min(i, length_);
            caretMoved = true;
        }
        // The capture lets pointerMoved extend the selection for the rest of the drag.
        e.capture();
    }
    if ((e.buttons & 4) && g_menuOpener) {
        // Built after focus and selection are settled, so the menu's entries match what is now
        // selected.
        EditMenuRequest r = editMenuState();
        r.x = e.x;
        r.y = e.y;
        g_menuOpener(*this, r);
    }
}

void TextField::pointerMoved(TouchEvent& e) {
    if (!e.isCapturedBy(this)) return;
    const int i = indexAt(static_cast<float>(e.x), static_cast<float>(e.y));
    if (i < 0) return;
    // The anchor stays where the press put it, so the characters passed over become selected.
    caret = std::min(i, length_);
    caretMoved = true;
    selectAllOnRelease = composing = false;
}

void TextField::pointerReleased(TouchEvent& e) {
    if (!selectAllOnRelease) return;
    // Cleared before the button test, so the request lasts for one release at most.
    selectAllOnRelease = false;
    if (e.buttons == 1) selectAll();
}

void TextField::composition(const std::string& t, int /*start*/, int len) {
    if (!t.empty() || len != 0) {
        const int n = commitText(t);
        // Leaves the anchor behind the provisional text and the caret before it, so the text is
        // selected and the next update replaces it. Two characters entered at 2 give anchor 4 and
        // caret 2.
        caret -= n;
        // Set after commitText, because removing the previous provisional text clears the flag.
        composing = true;
        return;
    }
    // An empty update ends the composition; after a cancel key the selected provisional text is
    // removed as well.
    if (composing && compositionCancelKey) deleteSelection(false, true);
    composing = false;
}

// Names other than these five do nothing.
void TextField::editMenuCommand(const std::string& item) {
    if (item == "Cut") deleteSelection(true, true);
    else if (item == "Copy") deleteSelection(true, false);
    else if (item == "Paste") paste();
    else if (item == "Delete") deleteSelection(false, true);
    else if (item == "SelectAll") selectAll();
}

bool TextField::resolveSize(int flags) {
    if (!text_.empty()) {
        updateDisplayText();
        return TextButton::resolveSize(flags);
    }
    // An empty field is as large as its hint.
    text_ = hintText;
    const bool r = TextButton::resolveSize(flags);
    // The hint was lent to text_ for measuring. Both strings must be emptied, since displayText
    // would otherwise show the hint as typed text.
    text_.clear();
    wrappedText.clear();
    return r;
}

bool TextField::overflowsBox(const std::string& shown) const {
    return !multiline && uiTextRenderer().measure(shown, fontSize_).x > std::max(1.f, textWidth);
}

float TextField::lineStartX(const std::string& shown) const {
    // An overflowing line ignores the alignment and is placed by the scroll offset instead.
    return overflowsBox(shown) ? drawnX + paddingLeftPx - lineScroll : uiTextOrigin(shown).x;
}

// Returns at least one line, also for an empty text, so callers may index the first and last. A
// trailing line break gives an empty last line.
std::vector<std::string> TextField::shownLines(const std::string& shown) const {
    std::vector<std::string> lines;
    if (!multiline) return {shown};
    for (size_t at = 0;;) {
        const size_t nl = shown.find('\n', at);
        lines.push_back(shown.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) return lines;
        at = nl + 1;
    }
}

float TextField::uiTextTop(size_t lineCount) const {
    // The lines as one block in the text box, placed by the vertical alignment.
    const float block = uiTextRenderer().measure("Ag", fontSize_).y * static_cast<float>(std::max<size_t>(lineCount, 1));
    float y = drawnY + paddingTopPx;
    if (verticalTextAlignment_ == 1) y += std::floor((textHeight - block) / 2.f);
    if (verticalTextAlignment_ == 2) y += textHeight - block;
    return y;
}

float TextField::lineLeft(const std::string& line, const std::string& shown) const {
    // Lines of a multi-line field are aligned one by one; a single line uses the shared scroll.
    return multiline ? uiTextOrigin(line).x : lineStartX(shown);
}

void TextField::followCaret(float lh) {
    if (!caretMoved) return;
    // Acts once per caret move, so drawing again does not pull the parent back after it was
    // scrolled elsewhere.
    caretMoved = false;
    SDL_Rect rect{static_cast<int>(drawnX), static_cast<int>(drawnY), static_cast<int>(width), static_cast<int>(height)};
    auto* p = dynamic_cast<Container*>(parent);
    if (p && p->scrollYEnabled) {
        // Half a line is added because caretPoint.y lies that far above the caret's line.
        p->scrollYToShowRange(layoutY + paddingTopPx + caretPoint.y + lh / 2, lh);
        rect.y = static_cast<int>(p->drawnY);
        rect.h = static_cast<int>(paddingTopPx + caretPoint.y + 2 * lh + p->scrollY);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetTextInputRect(&rect);
}

void TextField::drawWithUiText() {
    UiTextRenderer& r = uiTextRenderer();
    const std::string& shown = displayText();
    drawBorders();
    const float lineH = r.measure("Ag", fontSize_).y;
    // A multi-line field draws each line of its text on a line of its own.
    const std::vector<std::string> lines = shownLines(shown);
    const float y = uiTextTop(lines.size());
    // A line wider than the text box starts at the box's left edge and slides so the caret stays
    // in the box; the text is clipped to the box.
    const float boxLeft = drawnX + paddingLeftPx, boxWidth = std::max(1.f, textWidth);
    const bool overflows = overflowsBox(shown);
    // The line of the text before an index, and the index within it.
    auto lineAt = [&](int index, int& within) {
        const size_t bytes = static_cast<size_t>(utf8PrefixBytes(shown.c_str(), index));
        // Searching from the byte before the index keeps a caret in front of a line break on the
        // line it ends: in "ab\ncd" index 2 belongs to "ab" and index 3 starts "cd". At index 0 a
        // leading break is rejected by the test against bytes.
        const size_t nl = shown.rfind('\n', bytes == 0 ? 0 : bytes - 1);
        const size_t start = nl == std::string::npos || nl >= bytes ? 0 : nl + 1;
        const size_t end = shown.find('\n', bytes);
        within = index - utf8CharIndex(shown.c_str(), static_cast<int>(start));
        return shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    // The caret's place as the line reads.
    auto rawXAt = [&](int index) {
        int within = 0;
        const std::string line = lineAt(index, within);
        return r.caretX(line, within, fontSize_);
    };
    if (!overflows) {
        lineScroll = 0;
    } else {
        const float full = r.measure(shown, fontSize_).x;
        const float caretX = rawXAt(caret);
        // Scrolls just far enough: in a 100 pixel box a caret at 130 gives 31. The clamp then
        // pulls the line back after text was removed, leaving no needless gap on the right.
        if (caretX - lineScroll > boxWidth - 1) lineScroll = caretX - boxWidth + 1;
        if (caretX < lineScroll) lineScroll = caretX;
        lineScroll = std::clamp(lineScroll, 0.f, std::max(0.f, full - boxWidth + 1));
    }
    // The x of the character boundary `index` on its line.
    auto xAt = [&](int index) {
        int within = 0;
        return lineLeft(lineAt(index, within), shown) + rawXAt(index);
    };
    // Kept for the end of the function; a return before it is put back would leave the clip in
    // force for later drawing.
    const ClipRect saved = currentScissor();
    // The text box and a pixel either side for a caret at its edge, inside the field.
    const float clipLeft = std::max(drawnX, boxLeft - 1), clipRight = std::min(drawnX + width, boxLeft + boxWidth + 1);
    pushScissor(static_cast<int32_t>(clipLeft), static_cast<int32_t>(drawnY),
                static_cast<int32_t>(std::max(0.f, clipRight - clipLeft)), static_cast<int32_t>(height));
    auto lineOf = [&](int index) {
        const std::string before = shown.substr(0, static_cast<size_t>(utf8PrefixBytes(shown.c_str(), index)));
        return static_cast<float>(std::count(before.begin(), before.end(), '\n'));
    };
    if (text_.empty()) {
        if (!hintText.empty()) {
            const Point2 at = uiTextOrigin(hintText);
            r.draw(hintText, at.x, at.y, scaleAlpha(hintColor, effectiveOpacity), fontSize_);
        }
    } else {
        // Each line's part of the selection, then each line's text.
        int first = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int count = utf8Length(lines[i].c_str());
            // The selection as indices within this line. For "ab\ncde" with 1 to 5 selected, the
            // first line gets 1 to 2 and the second, starting at 3, gets 0 to 2.
            const int from = std::max(selectionStart(), first) - first, to = std::min(selectionEnd(), first + count) - first;
            if (focused && caret != anchor && from < to) {
                draw2d::setColour(scaleAlpha(selectionColor, effectiveOpacity));
                // One range can give several rectangles.
                for (const auto& [x0, x1] : r.spans(lines[i], from, to, fontSize_))
                    draw2d::fillRect(lineLeft(lines[i], shown) + x0, y + static_cast<float>(i) * lineH, x1 - x0, lineH);
            }
            first += count + 1;
        }
        // A second loop, so that no line's highlight covers text already drawn.
        for (size_t i = 0; i < lines.size(); ++i)
            r.draw(lines[i], lineLeft(lines[i], shown), y + static_cast<float>(i) * lineH, scaleAlpha(colour, effectiveOpacity),
                   fontSize_);
    }
    const float caretTop = y + lineOf(caret) * lineH;
    // Where Up and Down look for the line above and below, as the font's caret point gives it.
    caretPoint = {xAt(caret) - boxLeft, caretTop - (drawnY + paddingTopPx) - lineH / 2};
    // A selection hides the caret, except in composition, where the provisional text is itself the
    // selection.
    if (focused && (caret == anchor || composing) && (caretColor >> 24)) {
        // Half a pixel puts the line on the centre of a pixel column.
        const float x = std::floor(xAt(caret)) + 0.5f;
        draw2d::setColour(scaleAlpha(caretColor, effectiveOpacity));
        draw2d::line(x, caretTop, x, caretTop + lineH);
    }
    setScissor(saved);
    // Needs the caretPoint worked out above.
    if (focused) followCaret(lineH);
}

void TextField::drawContent() {
    if (!font_ && rotation == 0) {
        drawWithUiText();
        return;
    }
    const int16_t size = static_cast<int16_t>(static_cast<uint16_t>(fontSize_));
    const Vec2 origin{drawnX + paddingLeftPx, drawnY + paddingTopPx};
    const Vec2 box{textWidth, textHeight};
    if (!text_.empty() || hintText.empty()) {
        // Without focus there is no caret or selection to show, so the button's drawing is enough.
        if (!focused || !font_) {
            TextButton::drawContent();
            return;
        }
        // A zero colour hides the caret while a selection is shown.
        const uint32_t caretC = caret == anchor || composing ? caretColor : 0x00000000u;
        font_->drawText(displayText(), size, origin, box, scaleAlpha(colour, effectiveOpacity), textAlignment_,
                        verticalTextAlignment_, textCache_, widthUnit != UnitContent, caret, caretC, anchor,
                        selectionColor, &caretPoint);
        // Comes after drawText, which is handed caretPoint to fill in.
        followCaret(lineHeight());
        return;
    }
    if (!font_) return;
    // The hint is not editable text: the caret sits at 0 when focused, and -1 stands for no caret
    // and no anchor.
    font_->drawText(hintText, size, origin, box, scaleAlpha(hintColor, effectiveOpacity), textAlignment_,
                    verticalTextAlignment_, textCache_, widthUnit != UnitContent, focused ? 0 : -1,
                    focused ? caretColor : 0u, -1, selectionColor, nullptr);
}

}  // namespace ovu
