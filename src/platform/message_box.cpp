#include "platform/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"

namespace platform {
namespace {
std::atomic<MessageBoxProvider*> g_provider{nullptr};
std::atomic<MessageBoxProvider*> g_fallback{nullptr};

bool nativeBoxDisabled() {
    const char* v = std::getenv("KVQ_NATIVE_MESSAGE_BOX");
    return v && std::strcmp(v, "0") == 0;
}
}

int SdlMessageBoxProvider::show(const MessageBoxRequest& request) {
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(request.buttons.size());
    for (const auto& b : request.buttons) {
        Uint32 flags = 0;
        if (b.returnKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.escapeKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back({flags, b.id, b.label.c_str()});
    }
    Uint32 flags = request.icon == MessageBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : request.icon == MessageBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                             : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = request.parent;
    data.title = request.title.c_str();
    data.message = request.message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    data.colorScheme = nullptr;
    int pressed = -1;
    std::string failure = "switched off";
    if (!nativeBoxDisabled()) {
        if (SDL_ShowMessageBox(&data, &pressed) == 0) return pressed;
        failure = SDL_GetError();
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
    MessageBoxProvider* p = g_provider.load();
    return p ? *p : sdl;
}

void setMessageBoxProvider(MessageBoxProvider* provider) { g_provider.store(provider); }

int showMessageBox(const MessageBoxRequest& request) { return messageBoxProvider().show(request); }

void setFallbackMessageBoxProvider(MessageBoxProvider* provider) { g_fallback.store(provider); }

}  // namespace platform
