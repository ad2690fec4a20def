/*
 * Runs three dialogs laid over a window: a loading bar, a slicing bar and a text input. attach()
 * comes first: it finds the named children, keeps pointers to them and hooks up the buttons; a
 * missing part is logged and later skipped by null tests. The bars appear at once through open(),
 * or through repeated setProgress() calls once the work has lasted long enough, and shown, started
 * and cancelled carry their state between calls. The text dialog reports OK as its action event
 * and then leaves the screen stack.
 */
#include "ovu/widgets/progress_overlays.h"

#include <SDL.h>

#include <set>

#include "ovu/native_window.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_field.h"
#include "platform/clock.h"
#include "platform/log.h"

using namespace ovu;

namespace ovu {

void logMissingPart(const std::string& window, const std::string& part) {
    // Lives as long as the program, so a part missing from a layout that is attached many times is
    // logged once; window and part together form the key.
    static std::set<std::string> logged;
    if (logged.insert(window + "/" + part).second)
        logError("%s: the layout has no \"%s\"", window.c_str(), part.c_str());
}

}  // namespace ovu

namespace {

// A named descendant along a path of child names; logs the first missing name once.
Widget* findPath(Container* from, std::initializer_list<const char*> path, const char* window) {
    Widget* at = from;
    for (const char* name : path) {
        auto* c = dynamic_cast<Container*>(at);
        // A step that is not a container ends the search just as a missing name does.
        at = c ? c->getChild(name).get() : nullptr;
        if (!at) {
            logMissingPart(window, name);
            return nullptr;
        }
    }
    return at;
}

void requestLayout() {
    if (UIManager* ui = UIManager::instance()) ui->requestLayout();
}

void onLoadingCancel(Event* e) {
    static_cast<LoadingModelDialog*>(e->userData)->cancel();
}

void onSlicingCancel(Event* e) {
    static_cast<SlicingBarDialog*>(e->userData)->cancel();
}

void onTextOk(Event* e) {
    static_cast<TextEditDialog*>(e->userData)->okPressed(e);
}

void onTextChanged(Event* e) {
    static_cast<TextEditDialog*>(e->userData)->updateCharacterCounter();
}

void onPanelPress(Event* e) {
    auto* d = static_cast<TextEditDialog*>(e->userData);
    if (UIManager* ui = UIManager::instance(); ui && d->textInput) ui->setFocus(d->textInput);
}

// findPath() gives raw pointers, while setFocus() and the kept buttons use shared ones; the parent
// supplies the owning pointer. A null widget gives null.
std::shared_ptr<Widget> sharedIn(Widget* w) {
    auto* p = w ? dynamic_cast<Container*>(w->getParent()) : nullptr;
    return p ? p->sharedChild(w) : nullptr;
}

}  // namespace

// ---- loading ----

std::shared_ptr<Widget> LoadingModelDialog::clone() const {
    auto c = std::make_shared<LoadingModelDialog>(*this);
    cloneChildrenInto(*c);
    return c;
}

void LoadingModelDialog::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    // The child pointers are left out: the target's attach() finds its own children.
    if (auto* d = dynamic_cast<LoadingModelDialog*>(target)) {
        d->owner = owner;
        d->shown = shown, d->started = started, d->cancelled = cancelled, d->startTicks = startTicks;
    }
}

void LoadingModelDialog::attach(WindowHost* o) {
    owner = o;
    progressBar = dynamic_cast<ProgressBar*>(findPath(this, {"loadingModelProgressBar"}, "loadingModelDialog"));
    cancelButton = sharedIn(findPath(this, {"cancelButton"}, "loadingModelDialog"));
    if (cancelButton) cancelButton->handlers().add(code::Click, onLoadingCancel, this);
}

void LoadingModelDialog::push() {
    UIManager* ui = UIManager::instance();
    if (ui && owner) ui->screenStack().pushOverlay(owner->sharedWidget(this), true);
    shown = true;
}

void LoadingModelDialog::open(bool downloadingFont) { openWithMessage(downloadingFont ? "downloadingFont" : "loadingModel"); }

void LoadingModelDialog::openWithMessage(const char* textKey) {
    if (auto* message = dynamic_cast<TextLabel*>(findPath(this, {"message"}, "loadingModelDialog")))
        message->setTextKey(textKey);
    if (progressBar) {
        progressBar->setIndeterminate(true);
        progressBar->setValue(0);
    }
    // Opening again while shown pushes nothing: one close must remove the overlay.
    if (!shown) push();
    // Clears a cancel left from earlier work, which takeInputWhileBusy() would otherwise report
    // for the new one.
    cancelled = false;
}

bool LoadingModelDialog::takeInputWhileBusy() {
    // Without SDL's event part there is no queue to read, so just the flag is reported.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return cancelled;
    UIManager* ui = UIManager::instance();
    // Stays 0 when no screen with a window is found; then no event passes the window test below.
    uint32_t windowId = 0;
    for (Widget* w = this; w; w = w->getParent())
        if (auto* s = dynamic_cast<Screen*>(w)) {
            if (s->window()) windowId = s->window()->id();
            break;
        }
    auto onCancel = [&](int x, int y) {
        return cancelButton && cancelButton->containsPoint(static_cast<float>(x), static_cast<float>(y));
    };
    // SDL_PeepEvents() does not gather input itself; without this pump new clicks would stay
    // unseen while the work holds the thread.
    SDL_PumpEvents();
    SDL_Event e;
    // Input events only: window events stay queued for the frames after the work.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_MULTIGESTURE) > 0) {
        // Keys, wheel and touch leave this 0. They are already off the queue, so they are dropped
        // and not replayed when the work ends.
        uint32_t to = 0;
        if (e.type == SDL_MOUSEMOTION) to = e.motion.windowID;
        else if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) to = e.button.windowID;
        if (to == 0 || to != windowId || !shown) continue;
        // The overlay covers its window, so the pointer reaches nothing under it; routed, it
        // gives Cancel its hover and pressed looks.
        if (ui) ui->handleSdlEvent(&e);
        // A left press and release on Cancel: the work may hold the thread that would
        // otherwise turn them into its click.
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT)
            cancelPressed_ = onCancel(e.button.x, e.button.y);
        if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            // Press and release must both lie on Cancel. cancelPressed_ is a member, so the two
            // may arrive in separate calls.
            if (cancelPressed_ && onCancel(e.button.x, e.button.y)) cancel();
            cancelPressed_ = false;
        }
    }
    return cancelled;
}

void LoadingModelDialog::setProgress(float fraction) {
    const uint64_t now = platform::clock().now();
    if (!started) {
        if (progressBar) progressBar->setIndeterminate(false);
        startTicks = now;
        started = true;
    }
    // Reports drive the showing: with the first at tick 5000, the overlay goes up on the first one
    // at 5000 + kProgressShowDelayMs or later, so short work shows nothing. After open() shown is
    // set and this is skipped.
    if (!shown && now - startTicks >= kProgressShowDelayMs) push();
    if (fraction > 0 && progressBar) progressBar->setValue(fraction);
    requestLayout();
}

void LoadingModelDialog::close() {
    if (shown) {
        // Done just when shown, as a pop without an entry of its own would take another overlay
        // off the stack.
        if (UIManager* ui = UIManager::instance()) ui->screenStack().pop();
        shown = false;
    } else {
        // The work ended before the overlay went up; the next setProgress() starts a new delay.
        started = false;
    }
}

// ---- slicing ----

std::shared_ptr<Widget> SlicingBarDialog::clone() const {
    auto c = std::make_shared<SlicingBarDialog>(*this);
    cloneChildrenInto(*c);
    return c;
}

void SlicingBarDialog::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* d = dynamic_cast<SlicingBarDialog*>(target)) {
        d->owner = owner;
        d->shown = shown, d->started = started, d->cancelled = cancelled, d->startTicks = startTicks;
    }
}

void SlicingBarDialog::attach(WindowHost* o) {
    owner = o;
    displayText = dynamic_cast<TextLabel*>(findPath(this, {"displayText"}, "slicingBarDialog"));
    progressBar = dynamic_cast<ProgressBar*>(findPath(this, {"slicingProgressBar"}, "slicingBarDialog"));
    cancelButton = sharedIn(findPath(this, {"cancelButton"}, "slicingBarDialog"));
    okButton = sharedIn(findPath(this, {"okButton"}, "slicingBarDialog"));
    // OK ends in cancel() too; open(), setProgress() and showEnded() choose which of the two
    // buttons is visible.
    for (auto& b : {cancelButton, okButton})
        if (b) b->handlers().add(code::Click, onSlicingCancel, this);
}

void SlicingBarDialog::open() {
    logInfo("Opening slicing bar ...");
    // Waiting again, also on a bar still up with an earlier result: Cancel, not that result's
    // OK (which would cancel the new wait while it reads as taking note of the old end).
    if (progressBar) {
        progressBar->setIndeterminate(true);
        progressBar->setValue(0);
    }
    if (cancelButton) cancelButton->visibility = Visible;
    if (okButton) okButton->visibility = Collapsed;
    cancelled = false;
    // A bar already up is laid out again for the changed buttons and not shown a second time,
    // since close() removes one overlay.
    if (shown) {
        requestLayout();
        return;
    }
    shown = true;
    if (owner)
        if (auto s = owner->ownerScreen()) {
            s->showModalOverlay(owner->sharedWidget(this), true);
            // close() must take the matching way back: closeOverlay() here, pop() for a bar that
            // setProgress() pushed.
            shownBy_ = ShownBy::Overlay;
        }
    // Cleared again, so a cancel set while the overlay is being put up does not count.
    cancelled = false;
}

void SlicingBarDialog::setProgress(float fraction) {
    const uint64_t now = platform::clock().now();
    if (!started) {
        if (progressBar) progressBar->setIndeterminate(false);
        startTicks = now;
        started = true;
    }
    if (!shown && now - startTicks >= kProgressShowDelayMs) {
        if (UIManager* ui = UIManager::instance(); ui && owner) {
            ui->screenStack().pushOverlay(owner->sharedWidget(this), true);
            shownBy_ = ShownBy::Stack;
        }
        shown = true;
    }
    // Zero or less leaves the value and the buttons alone, yet such a call still starts the delay
    // and can show the bar.
    if (fraction > 0) {
        if (progressBar) progressBar->setValue(fraction);
        if (cancelButton) cancelButton->visibility = Visible;
        if (okButton) okButton->visibility = Collapsed;
    }
    // Comes after the block above, which a fraction of 1 also enters: OK must win over Cancel. A
    // fraction of 1.2 ends as 1.
    if (fraction >= 1) {
        if (progressBar) progressBar->setValue(1);
        if (cancelButton) cancelButton->visibility = Collapsed;
        if (okButton) okButton->visibility = Visible;
    }
    requestLayout();
}

// For an end that need not fill the bar: the value stays where it was, the moving pattern stops
// and OK replaces Cancel.
void SlicingBarDialog::showEnded() {
    if (progressBar) progressBar->setIndeterminate(false);
    if (cancelButton) cancelButton->visibility = Collapsed;
    if (okButton) okButton->visibility = Visible;
    requestLayout();
}

void SlicingBarDialog::setDisplayText(const char* key) {
    UIManager* ui = UIManager::instance();
    if (displayText && ui) displayText->setText(ui->translations().format1(key ? key : "", "").c_str());
    requestLayout();
}

void SlicingBarDialog::close() {
    logInfo("Closing slicing bar ...");
    if (shown) {
        // Closed the way it was shown: a bar pushed through the screen stack is popped, so no stale
        // stack entry is left behind.
        if (shownBy_ == ShownBy::Stack) {
            if (UIManager* ui = UIManager::instance()) ui->screenStack().pop();
        } else if (owner) {
            if (auto s = owner->ownerScreen()) s->closeOverlay();
        }
        // Pauses the pattern's tween, which would otherwise be left running for a closed bar.
        if (progressBar) progressBar->setIndeterminate(false);
        // Resetting started as well gives the next run its own delay.
        shown = started = false;
        shownBy_ = ShownBy::None;
    } else {
        started = false;
    }
}

// ---- text input ----

std::shared_ptr<Widget> TextEditDialog::clone() const {
    auto c = std::make_shared<TextEditDialog>(*this);
    cloneChildrenInto(*c);
    // These point into the original's children; the clone gets its own from attach().
    c->scrollPanel = nullptr, c->textField = nullptr, c->charactersCounter = nullptr;
    c->textInput.reset(), c->okButton.reset();
    return c;
}

void TextEditDialog::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* d = dynamic_cast<TextEditDialog*>(target)) d->owner = owner;
}

void TextEditDialog::attach(WindowHost* o) {
    owner = o;
    scrollPanel = dynamic_cast<Container*>(findPath(this, {"body", "scrollPanel"}, "textEditDialog"));
    // Searched from the panel already found; without a panel the field is null and no second name
    // is logged.
    textField = dynamic_cast<TextField*>(
        scrollPanel ? findPath(scrollPanel, {"scrollContainer", "textInput"}, "textEditDialog") : nullptr);
    textInput = sharedIn(textField);
    charactersCounter =
        dynamic_cast<TextLabel*>(findPath(this, {"body", "buttons", "charactersCounter"}, "textEditDialog"));
    okButton = sharedIn(findPath(this, {"body", "buttons", "okButton"}, "textEditDialog"));
    if (okButton) okButton->handlers().add(code::Activate, onTextOk, this);
    if (textField) textField->handlers().add(code::TextChanged, onTextChanged, this);
    if (scrollPanel) scrollPanel->handlers().add(code::Press, onPanelPress, this);
    UIManager* ui = UIManager::instance();
    // Cancel is handed to the screen stack and gets no handler of this dialog, so the action event
    // stays tied to OK.
    if (Widget* cancel = findPath(this, {"body", "buttons", "cancelButton"}, "textEditDialog"); cancel && ui)
        ui->screenStack().popOnActivate(cancel);
}

void TextEditDialog::okPressed(Event* e) {
    dispatchAction(this);  // the listener reads the text before the overlay goes
    if (UIManager* ui = UIManager::instance()) ui->screenStack().pop();
    e->status = kConsumed;
}

void TextEditDialog::setText(const char* text) {
    if (!textField) return;
    textField->setText(text);
    if (UIManager* ui = UIManager::instance(); ui && textInput) ui->setFocus(textInput);
    textField->selectAll();
    // Has to come last: a TextChanged sent while the text is set would make the counter visible
    // through updateCharacterCounter().
    if (charactersCounter) charactersCounter->visibility = Hidden;
}

std::string TextEditDialog::getText() const {
    return textField ? textField->getText() : std::string();
}

void TextEditDialog::updateCharacterCounter() {
    UIManager* ui = UIManager::instance();
    if (!textField || !charactersCounter || !ui) return;
    // A length of 12 and a limit of 40 go in as "12" and "40"; the translated text decides where
    // they stand.
    charactersCounter->setText(ui->translations()
                                   .format2("nOfNCharacters", std::to_string(textField->length()),
                                            std::to_string(textField->maxLength))
                                   .c_str());
    charactersCounter->visibility = Visible;
    // The whole screen is laid out again: the panel alone would lose the size its parent gives it.
    requestLayout();
}

namespace ovu {
void registerProgressOverlays() {
    // The strings are the names under which the factory knows these classes, so they have to match
    // the names used to request them.
    registerWidgetFactory<LoadingModelDialog>("LoadingModelDialog");
    registerWidgetFactory<SlicingBarDialog>("SlicingBarDialog");
    registerWidgetFactory<TextEditDialog>("TextEditDialog");
}
}  // namespace ovu
