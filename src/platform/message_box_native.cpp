#include "platform/message_box.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/x11_message_box.h"

namespace platform {
namespace {
std::atomic<MessageBoxProvider*> g_fallback{nullptr};

bool nativeBoxDisabled() {
    const char* v = std::getenv("KVQ_NATIVE_MESSAGE_BOX");
    return v && std::strcmp(v, "0") == 0;
}

// Columns of the native box's text: about 540 pixels in its 12-point font.
constexpr size_t kNativeBoxColumns = 60;

// The lines SDL's box shows within the screen (its font is about 20 pixels a line).
size_t sdlBoxLines() {
    SDL_Rect usable{};
    const int height = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? usable.h : 768;
    return size_t(std::max(3, height * 9 / 10 / 20 - 5));
}

// SDL_ShowMessageBox with SDL's default colour scheme (where SDL's video is not on X11).
bool showSdlMessageBox(const MessageBoxRequest& request, const std::string& message, int& pressed,
                       std::string& failure) {
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(request.buttons.size());
    const size_t onReturn = returnKeyButton(request), onEscape = escapeKeyButton(request);
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        Uint32 flags = 0;
        if (i == onReturn) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == onEscape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, request.buttons[i].id, request.buttons[i].label.c_str()});
    }
    SDL_MessageBoxData data{};
    data.flags = request.icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                 : request.icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    data.window = request.parent;
    data.title = request.title.c_str();
    data.message = message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    data.colorScheme = nullptr;
    if (SDL_ShowMessageBox(&data, &pressed) == 0) return true;
    failure = SDL_GetError();
    return false;
}
}  // namespace

int SdlMessageBoxProvider::show(const MessageBoxRequest& request) {
    const std::string message = wrapMessage(request.message, kNativeBoxColumns);
    int pressed = -1;
    std::string failure = "switched off";
    if (!nativeBoxDisabled()) {
        // On X11 our own box: SDL's answers only Return and Escape, and gets no keyboard without
        // a window manager.
        const bool shown = x11MessageBoxAvailable()
                               ? showX11MessageBox(request, message, pressed, failure)
                               : showSdlMessageBox(request, elideMiddleLines(message, sdlBoxLines()), pressed, failure);
        if (shown) {
            // The keyboard goes back to the window that asked (it would go to no window at all
            // without a window manager).
            if (request.parent && !(SDL_GetWindowFlags(request.parent) & SDL_WINDOW_HIDDEN)) {
                SDL_RaiseWindow(request.parent);
                SDL_SetWindowInputFocus(request.parent);
            }
            return pressed;
        }
    }
    if (MessageBoxProvider* fallback = g_fallback.load()) {
        logInfo("Native message box unavailable (%s): showing the toolkit's own", failure.c_str());
        return fallback->show(request);
    }
    logError("Cannot show a message box: %s", failure.c_str());
    return -1;
}

MessageBoxProvider& messageBoxProvider() {
    static SdlMessageBoxProvider sdl;
    MessageBoxProvider* p = chosenMessageBoxProvider();
    return p ? *p : sdl;
}

int showMessageBox(const MessageBoxRequest& request) { return messageBoxProvider().show(request); }

void showErrorBox(const std::string& title, const std::string& message) {
    MessageBoxRequest box;
    box.icon = MessageBoxIcon::Error;
    box.title = title;
    box.message = message;
    box.buttons.push_back({0, "OK", true, true});
    showMessageBox(box);
}

void setFallbackMessageBoxProvider(MessageBoxProvider* provider) { g_fallback.store(provider); }

}  // namespace platform
