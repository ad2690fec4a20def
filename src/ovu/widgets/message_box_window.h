#pragma once
// The toolkit's own message box: a small modal window with the request's title, text and buttons,
// shown where the native box cannot be (the SDL provider falls back to it). It runs the toolkit's
// loop until a button is chosen, so the caller gets its answer as from the native box.
// Keyboard: Tab, Shift+Tab, Left and Right move between the buttons; Return, keypad Enter and
// Space press the focused one (at first the request's Return button); Escape, like closing the
// window, presses the request's Escape button (the last when none is marked: the safe answer of
// every button set the toolkit asks with, OK, Cancel or No).
#include <memory>
#include <vector>

#include "ovu/screen.h"
#include "platform/message_box.h"

namespace ovu {

class TextLabel;

class MessageBoxWindow : public Screen {
public:
    explicit MessageBoxWindow(const platform::MessageBoxRequest& request);
    ~MessageBoxWindow() override;

    // Shows the box modal over the request's parent window and waits for the answer: the chosen
    // button's id, or -1 when no window could be made.
    static int run(const platform::MessageBoxRequest& request);

    // Chooses the button at that index (its id becomes the answer).
    void choose(size_t index);
    void moveFocus(int step);
    bool answered() const { return answered_; }
    int answer() const { return answer_; }
    size_t focusedButton() const { return focus_; }
    size_t escapeButton() const { return escape_; }
    const std::vector<std::shared_ptr<TextLabel>>& buttons() const { return buttons_; }
    TextLabel* messageLabel() const { return message_.get(); }

    // Draw state of a button (the window's own, so no layout templates are needed).
    bool isHovered(const Widget* b) const { return b == hovered_; }
    bool isFocused(const Widget* b) const;
    void setHovered(const Widget* b) { hovered_ = b; }

private:
    void build(const platform::MessageBoxRequest& request);
    std::vector<std::shared_ptr<TextLabel>> buttons_;
    std::vector<int> ids_;
    std::shared_ptr<TextLabel> message_;
    const Widget* hovered_ = nullptr;
    size_t focus_ = 0;
    size_t escape_ = 0;
    bool answered_ = false;
    int answer_ = -1;
};

// The fallback the SDL message-box provider uses: MessageBoxWindow::run.
class ToolkitMessageBoxProvider : public platform::MessageBoxProvider {
public:
    int show(const platform::MessageBoxRequest& request) override { return MessageBoxWindow::run(request); }
};

// Installs the toolkit's box as the SDL provider's fallback (once per process).
void installMessageBoxFallback();

}  // namespace ovu
