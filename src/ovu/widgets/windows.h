#pragma once
// The application's own windows: OWindow, a borderless centred screen with a toolkit-drawn
// caption bar (title and close button) that drags the window; KVQDialog, the message window that
// answers with the name of the pressed button ("cancelButton" when closed any other way).
#include <map>
#include <memory>
#include <string>

#include "ovu/screen.h"

namespace ovu {
class TextLabel;
}

class OWindow : public ovu::Screen {
public:
    OWindow();
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    void createWindow() override;

    void build(const std::map<std::string, std::shared_ptr<ovu::Widget>>& templates,
               const std::shared_ptr<ovu::Widget>& content);
    void buildFromTemplate(const std::map<std::string, std::shared_ptr<ovu::Widget>>& templates,
                           const std::string& name);
    // Takes the window's look and its caption bar's again from the templates (a theme switch).
    void followTheme(const std::map<std::string, std::shared_ptr<ovu::Widget>>& templates);
    void bindCaptionBar();
    void closeOnEvent(ovu::Widget* w);
    // 1 draggable, 0 normal, for a point in window pixels.
    int captionHitTest(float x, float y) const;
    void onCloseButtonReleased(ovu::Event* e);

    std::shared_ptr<ovu::Widget> dragArea;
    std::shared_ptr<ovu::Widget> closeButton;
    ovu::TextLabel* caption = nullptr;
};

class KVQDialog : public ovu::Screen {
public:
    explicit KVQDialog(std::shared_ptr<ovu::Widget> content);
    ~KVQDialog() override;

    // With an owner (a modal question) the dialog is its transient window, raised above it: the
    // window manager keeps it over the owner, even when the owner is clicked or raised.
    static std::shared_ptr<KVQDialog> show(std::shared_ptr<ovu::Widget> content, const char* title,
                                           const std::string& message, const char* continueKey,
                                           const char* cancelKey, std::shared_ptr<ovu::Widget> extra,
                                           const ovu::Screen* owner = nullptr);
    void onButton(ovu::Event* e);
    void onCancel();
    // Return and keypad Enter answer "continueButton"; Escape answers "cancelButton".
    void onKey(ovu::KeyboardEvent* e);
    // Answers with a button's name and closes the window.
    void answer(const char* button);
    // 1 draggable (above the title's bottom edge), 0 normal.
    int hitTest(float x, float y) const;
    // The window position that centres a size on a display (single-precision, truncated).
    static void centredPosition(int displayW, int displayH, float w, float h, int& x, int& y);
    void placeCentred();

    ovu::TextLabel* title = nullptr;
    ovu::TextLabel* message = nullptr;
    ovu::Widget* continueButton = nullptr;
    ovu::Widget* cancelButton = nullptr;
    ovu::Container* body = nullptr;
    std::string result;
    // The answer came from the window's close request (result is then "cancelButton").
    bool answeredByClose = false;
    int placedX = 0, placedY = 0;
};

namespace ovu {
// Registers "OWindow" with the factories (the design screen's layouts may declare one).
void registerWindowClasses();
}  // namespace ovu
