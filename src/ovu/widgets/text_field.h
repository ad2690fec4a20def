#pragma once
// The toolkit's editable text: single or multi-line UTF-8 with caret, selection, hint, input
// types, length limit, read-only mode, clipboard shortcuts, edit menu and input-method
// composition. Positions are character (code point) indexes. Every user change sends "TEXT"
// to the field's own handlers; setText from code sends nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovu/tween.h"
#include "ovu/widgets/text_button.h"

namespace ovu {

class TextField;

// The clipboard the fields use (SDL's by default; tests install their own).
struct ClipboardAccess {
    std::function<bool(std::string& out)> get;  // false: no clipboard text could be read
    std::function<void(const std::string&)> set;
    std::function<bool()> hasText;
};
void setClipboardAccess(const ClipboardAccess* access);  // null restores SDL's
const ClipboardAccess& clipboardAccess();

// The edit menu a right click opens: which of its items are enabled, and where.
struct EditMenuRequest {
    bool cut = false, copy = false, paste = false, selectAll = false;
    int x = 0, y = 0;
};
// Opens the application's edit menu for a field; the menu answers with
// TextField::editMenuCommand. Unset: a right click only focuses and selects.
using EditMenuOpener = std::function<void(TextField& field, const EditMenuRequest& request)>;
void setEditMenuOpener(EditMenuOpener opener);

class TextField : public TextButton {
public:
    enum InputType { Normal = 0, Password = 1, Email = 2, Url = 4, Number = 8 };

    TextField();
    TextField(const TextField& o);
    ~TextField() override;

    void drawContent() override;
    bool resolveSize(int flags) override;
    bool readProperties(OvuReader& r) override;
    void copyStyle(const Widget* from) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    void setText(const char* text) override;
    void retranslate() override;
    void bindTouchHandlers() override {}
    void attachToForm(WidgetFormRecord&) override {}
    void focusedByTab() override { selectAll(); }

    // Inserts at the caret, replacing the selection; the number of characters inserted.
    virtual int commitText(std::string t);
    void selectAll();
    void setCaret(int index);
    void moveCaretToEnd();
    void setInputType(int t) { inputType = t; }
    bool moveCaret(int step, bool extend);
    bool deleteSelection(bool copy, bool del);
    void paste();
    void fireTextChanged();
    void restartCaretBlink();
    void updateDisplayText();
    void focusGained();
    void focusLost();
    // Handler bodies, callable directly.
    bool keyDown(int32_t key, int32_t modifiers);  // true when handled
    void pointerPressed(TouchEvent& e);
    void pointerMoved(TouchEvent& e);
    void pointerReleased(TouchEvent& e);
    void composition(const std::string& text, int start, int length);
    void editMenuCommand(const std::string& item);
    EditMenuRequest editMenuState() const;

    int length() const { return length_; }
    int selectionStart() const { return caret < anchor ? caret : anchor; }
    int selectionEnd() const { return caret < anchor ? anchor : caret; }

    std::string hintKey, hintText;
    uint32_t hintColor = 0xff000000;
    bool multiline = false;
    // How far a single line wider than the text box is slid left to keep the caret in view.
    float lineScroll = 0;
    // Drawn by the toolkit's text renderer: whether the line is wider than the text box, and the
    // x where it starts as drawn (slid by lineScroll then).
    bool overflowsBox(const std::string& shown) const;
    float lineStartX(const std::string& shown) const;
    int maxLength = 0;
    bool readOnly = false;
    std::function<bool(std::string&)> validator;
    int inputType = Normal;
    bool focused = false;
    int caret = 0, anchor = 0;
    bool selectAllOnRelease = false;
    uint32_t caretColor = 0xff494a4a;
    uint32_t selectionColor = 0xffffd5b4;
    std::shared_ptr<IwTween::CTween> blinkTween;
    bool caretMoved = false;
    Vec2 caretPoint{0, 0};
    bool composing = false;
    bool compositionCancelKey = false;
    // "focusBorderColor": the outline while focused (none when its alpha is 0).
    uint32_t focusBorderColor = 0;

private:
    void bindHandlers();
    void replaceBytes(int fromChar, int toChar, const std::string& with);
    int indexAt(float x, float y);
    // Without a font: text or hint, selection and caret through the toolkit's text renderer.
    void drawWithUiText();
    float lineHeight();
    // Drawn by the toolkit's text renderer: the shown text's lines (a single-line field's text is
    // one), the top of the first in the text box, and where a line starts.
    std::vector<std::string> shownLines(const std::string& shown) const;
    float uiTextTop(size_t lineCount) const;
    float lineLeft(const std::string& line, const std::string& shown) const;
    // Once the caret moved: the scrolled view around the field shows its line, and the input
    // method's window goes beside it.
    void followCaret(float lineHeight);
    int length_ = 0;
    uint32_t unfocusedSides_[4] = {0, 0, 0, 0};
};

}  // namespace ovu
