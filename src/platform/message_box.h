#pragma once
// Message boxes behind a provider, so tests can answer them without a window.
#include <cstddef>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

enum class MessageBoxIcon { Information, Warning, Error };

struct MessageBoxButton {
    int id = 0;
    std::string label;
    bool returnKeyDefault = false;  // pressed by Enter
    bool escapeKeyDefault = false;  // pressed by Escape
};

struct MessageBoxRequest {
    MessageBoxIcon icon = MessageBoxIcon::Information;
    std::string title;
    std::string message;
    std::vector<MessageBoxButton> buttons;
    SDL_Window* parent = nullptr;
};

// The buttons Return and Escape press: the marked ones, else the first and the last.
size_t returnKeyButton(const MessageBoxRequest& request);
size_t escapeKeyButton(const MessageBoxRequest& request);

// The message as the native box shows it: lines broken at spaces to at most `columns` columns (a
// wide East Asian character takes two), a longer word broken inside, so a long file name neither
// widens the box past the screen nor is cut.
std::string wrapMessage(const std::string& message, size_t columns);
// A wrapped message of more than maxLines lines as its first and last lines with a line "..."
// between them, maxLines in all, so the box fits the screen: a long name shows its start and end,
// and the words after it (the reason) stay whole. Unchanged when it fits.
std::string elideMiddleLines(const std::string& wrapped, size_t maxLines);

class MessageBoxProvider {
public:
    virtual ~MessageBoxProvider() = default;
    // The id of the pressed button, or -1 when the box could not be shown.
    virtual int show(const MessageBoxRequest& request) = 0;
};

// The native box: on X11 our own (see x11_message_box.h), elsewhere SDL_ShowMessageBox with SDL's
// default colour scheme. Where it cannot be shown (an X server without core fonts, no message
// system), or KVQ_NATIVE_MESSAGE_BOX=0 is set, the request goes to the fallback provider instead.
class SdlMessageBoxProvider : public MessageBoxProvider {
public:
    int show(const MessageBoxRequest& request) override;
};

// The provider and showing a box are in the native layer (message_box_native.cpp); choosing a
// provider is not, so a tool that only answers boxes on the console links without SDL.
MessageBoxProvider& messageBoxProvider();
// Replaces the provider (tests); nullptr restores the SDL one. Not owned.
void setMessageBoxProvider(MessageBoxProvider* provider);
// The provider set above, or null for the SDL one.
MessageBoxProvider* chosenMessageBoxProvider();
int showMessageBox(const MessageBoxRequest& request);
// An error box with its one button, OK.
void showErrorBox(const std::string& title, const std::string& message);
// Command-line tools: every box is written to stderr as "tool: title: message" and answered at
// once with its escape button (a cancel), so a tool run never waits on a box nobody can answer.
// Call first thing in main.
void useConsoleMessageBoxes(const char* tool);
// The box the SDL provider falls back to (the UI toolkit's own); not owned, null for none.
void setFallbackMessageBoxProvider(MessageBoxProvider* provider);

}  // namespace platform
