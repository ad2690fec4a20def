#include "platform/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/log.h"

namespace platform {
namespace {

// Set once before the handler is installed and never freed: the handler may run at any time.
std::function<void()>* g_keep = nullptr;
std::atomic<bool> g_lost{false};

int displayLost(Display*) {
    if (g_lost.exchange(true)) {
        for (;;) ::pause();  // the first thread keeps the work and ends the process
    }
    logError("The connection to the display is lost: unsaved work goes to the autosaves and the program ends");
    if (g_keep && *g_keep) (*g_keep)();
    ::_exit(1);
}

}  // namespace

void onDisplayLost(std::function<void()> keep) {
    if (!g_keep) g_keep = new std::function<void()>();
    *g_keep = std::move(keep);
    XSetIOErrorHandler(&displayLost);
}

}  // namespace platform
