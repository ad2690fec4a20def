#pragma once
// Keyboard navigation through forms: a container marked "form" chains its focusable items in
// document order; Tab and Shift+Tab move the focus around the ring, Return activates the
// form's default button.
#include <memory>

#include "ovu/container.h"

namespace ovu {

class FormItem;

struct FormLink {
    std::weak_ptr<Widget> previous, next;
};

class WidgetFormRecord : public FormRecord {
public:
    std::unique_ptr<FormRecord> copy() const override { return std::make_unique<WidgetFormRecord>(*this); }
    std::shared_ptr<Widget> defaultButton;
    std::shared_ptr<Widget> firstItem;
    Container* owner = nullptr;
};

class FormItem {
public:
    FormItem() = default;
    // A copy belongs to no form until a form is built over it.
    FormItem(const FormItem&) {}
    FormItem& operator=(const FormItem&) { return *this; }
    virtual ~FormItem() = default;

    virtual void attachToForm(WidgetFormRecord& /*form*/) {}
    // Called when Tab moved the focus here (a text field selects its text).
    virtual void focusedByTab() {}

    FormLink* link() const { return link_.get(); }

    // Builds the container's form record and chains its items (see the header comment).
    static void buildForm(Container& c);
    // The nearest ancestor (or the widget itself) carrying a form record.
    static Container* formContainerOf(Widget* w);
    static std::shared_ptr<Widget> previousItem(Widget* w);
    static std::shared_ptr<Widget> nextItem(Widget* w);
    // Drawn with an area, enabled, and so are its ancestors up to the form's container.
    static bool shownUpTo(Widget* w, const Container* owner);

private:
    std::unique_ptr<FormLink> link_;
};

// The keys of every dialog (a modal overlay, or a window marked for them) that its focused
// control leaves: Tab and Shift+Tab walk the shown, enabled controls with the focus ring, and a
// scrolled view holding more text than it shows and no control (it then scrolls by the arrow,
// page, Home and End keys); Return
// presses the focused button, else the dialog's default button (a multi-line field keeps its
// Return); Space presses the focused button or toggle; Escape asks a window to close as its
// close button does, and presses an overlay's "cancelButton".
// Also: a dialog that opens gives its first control the focus when that is a text field.
void installDialogKeys();
// The first of a container's shown, enabled controls in the order Tab walks them; null if none.
std::shared_ptr<Widget> firstKeyboardControl(Container& c);
// The step an unmodified arrow key asks of a control laid along an axis: +1 for Right and Down,
// -1 for Left and Up, 0 for any other key.
int arrowStep(const KeyboardEvent& k);
// Down, Up, Page Down, Page Up, End and Home move a scrolled view by a line, a page or to its
// end; true when the key was one of them.
bool scrollByKey(Container& view, int32_t key, int32_t modifiers);
// Sends the action event (code 0) on a widget; returns its final status.
int32_t dispatchAction(Widget* w);
// Button behaviour shared by the button classes: a primary press takes the capture and the
// release on the pressed widget sends the action event.
void bindButtonTouchHandlers(Widget& w);
// Form part of a button: Return, Space and keypad Enter activate it while enabled; focus shows
// its over look; a focused button keeps that look when the pointer leaves; a default button
// becomes the form's default.
void attachButtonToForm(Widget& w, WidgetFormRecord& form, bool isDefault);

}  // namespace ovu
