#pragma once
// Modal overlays over the main window: model loading and font download progress, slicing
// progress with a status text, and a multi-line text input with a character counter. Progress
// reports without an explicit open show the overlay only after more than a second.
#include <cstdint>
#include <memory>

#include "ovu/container.h"
#include "ovu/widgets/window_host.h"

namespace ovu {
class ProgressBar;
class TextField;
class TextLabel;
}  // namespace ovu

// Milliseconds of reports after which a progress overlay shows itself.
constexpr uint64_t kProgressShowDelayMs = 1001;

class LoadingModelDialog : public ovu::Container {
public:
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(ovu::WindowHost* owner);
    void open(bool downloadingFont);
    // Opens with an indeterminate bar and the given message text key.
    void openWithMessage(const char* textKey);
    void setProgress(float fraction);
    void close();
    void cancel() { cancelled = true; }
    // For work that holds the UI thread: takes the input that has arrived. Pointer input on the
    // overlay's window reaches the shown overlay (its Cancel); everything else is dropped, so
    // nothing acts on the window under the overlay, then or after the work. True once Cancel
    // was clicked.
    bool takeInputWhileBusy();

    ovu::WindowHost* owner = nullptr;
    ovu::ProgressBar* progressBar = nullptr;
    std::shared_ptr<ovu::Widget> cancelButton;
    bool shown = false, started = false, cancelled = false;
    uint64_t startTicks = 0;

private:
    void push();
    bool cancelPressed_ = false;  // the left button went down on Cancel while the work ran
};

class SlicingBarDialog : public ovu::Container {
public:
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(ovu::WindowHost* owner);
    void open();
    void setProgress(float fraction);
    // The wait is over without a result (a failed slice): OK instead of Cancel, and the bar
    // keeps the progress it had (none for a slice that never started), not drawn full.
    void showEnded();
    void setDisplayText(const char* key);
    void close();
    void cancel() { cancelled = true; }

    ovu::WindowHost* owner = nullptr;
    ovu::ProgressBar* progressBar = nullptr;
    ovu::TextLabel* displayText = nullptr;
    std::shared_ptr<ovu::Widget> cancelButton, okButton;
    bool shown = false, started = false, cancelled = false;
    uint64_t startTicks = 0;

private:
    enum class ShownBy { None, Overlay, Stack };
    ShownBy shownBy_ = ShownBy::None;  // closed the way it was shown
};

class TextEditDialog : public ovu::Container {
public:
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(ovu::WindowHost* owner);
    void setText(const char* text);
    std::string getText() const;
    void updateCharacterCounter();
    void okPressed(ovu::Event* e);

    ovu::WindowHost* owner = nullptr;
    ovu::Container* scrollPanel = nullptr;
    std::shared_ptr<ovu::Widget> textInput;
    ovu::TextField* textField = nullptr;
    ovu::TextLabel* charactersCounter = nullptr;
    std::shared_ptr<ovu::Widget> okButton;
};

namespace ovu {
// Registers "LoadingModelDialog", "SlicingBarDialog" and "TextEditDialog" with the factories.
void registerProgressOverlays();
}  // namespace ovu
