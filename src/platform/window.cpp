/*
 * Opens SDL windows and pairs them with OpenGL contexts, either one per window or a single one
 * shared by them. The shared context is created on a hidden 1x1 window, or on the first real
 * window if there is none yet, and makeCurrent binds it to the window about to be drawn. A context
 * born on the hidden window gets its GL defaults and GLEW setup only at that first binding.
 * gfxCurrentWindow, set there and cleared by destroy, tells the swap and screen size functions
 * which window to use.
 */
#include "platform/window.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/window_queries.h"

PlatformWindow* gfxCurrentWindow = nullptr;
bool gfxUseSharedContext = true;
SDL_Window* gfxSharedContextWindow = nullptr;
SDL_GLContext gfxSharedContext = nullptr;

namespace {

uint32_t g_contextGeneration = 0;
std::atomic<std::thread::id> g_uiThread{};

void markUiThread() {
    // The exchange succeeds only while the stored id is still empty, so the first thread to arrive
    // is kept and later calls change nothing.
    std::thread::id none{};
    g_uiThread.compare_exchange_strong(none, std::this_thread::get_id());
}
// The shared context's defaults go out once it is first current on a real window.
bool g_sharedDefaultsPending = false;

void issueContextDefaults() {
    glLoadIdentity();
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
}

void initGlew() {
    // GLEW reads this flag inside glewInit, so it has to be set first. A context must already be
    // current, as the entry points are looked up through it.
    glewExperimental = GL_TRUE;
    glewInit();
    glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
}

// False once SDL's video has shut down; teardown then just clears its pointers instead of handing
// dead handles to SDL.
bool videoUp() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

}  // namespace

uint32_t gfxContextGeneration() { return g_contextGeneration; }

bool gfxOnUiThread() {
    const std::thread::id ui = g_uiThread.load();
    // Until markUiThread has run the stored id is empty, and every thread gets false.
    return ui != std::thread::id{} && ui == std::this_thread::get_id();
}

bool gfxHasCurrentContext() { return videoUp() && SDL_GL_GetCurrentContext() != nullptr; }

PlatformWindow::~PlatformWindow() {
    if (sdlWindow || ownContext) destroy();
}

bool PlatformWindow::create(const std::string& title, int width, int height, uint32_t flags,
                            const std::string& iconPath) {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        logError("Unable to initialize SDL");
        return false;
    }
    markUiThread();
    // A real window takes over from the hidden one. gfxSharedContext itself survives, so the
    // branches below find it set and create no second one.
    if (gfxSharedContextWindow) {
        // SDL releases the shared context from this thread along with its window.
        SDL_DestroyWindow(gfxSharedContextWindow);
        gfxSharedContextWindow = nullptr;
    }
    sdlWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                 flags);
    isMinimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    isHidden = (flags & SDL_WINDOW_HIDDEN) != 0;
    if (sdlWindow) {
        windowId = SDL_GetWindowID(sdlWindow);
        SDL_GL_GetDrawableSize(sdlWindow, &drawableWidth, &drawableHeight);
        // Stays false when a shared context already exists; its defaults are then left to
        // makeCurrent.
        bool created = false;
        if (!gfxUseSharedContext) {
            ownContext = SDL_GL_CreateContext(sdlWindow);
            created = ownContext != nullptr;
        } else if (!gfxSharedContext) {
            gfxSharedContext = SDL_GL_CreateContext(sdlWindow);
            created = gfxSharedContext != nullptr;
            // SDL makes a new context current on the window it was created for, so the defaults
            // can go out right below and nothing is left pending.
            g_sharedDefaultsPending = false;
        }
        if (created) issueContextDefaults();
        if (!iconPath.empty()) {
            if (SDL_Surface* icon = IMG_Load(iconPath.c_str())) {
                SDL_SetWindowIcon(sdlWindow, icon);
                // SDL keeps its own copy of the icon, so the surface can be freed at once. An icon
                // that fails to load is skipped and the window still opens.
                SDL_FreeSurface(icon);
            }
        }
    } else {
        logError("Window error %s", SDL_GetError());
    }
    if (gfxHasCurrentContext()) initGlew();
    return sdlWindow != nullptr;
}

void PlatformWindow::destroy() {
    if (videoUp()) {
        // Null in shared mode, so closing one window leaves the shared context alive for the
        // others. An own context is unbound and deleted while its window still exists.
        if (ownContext) {
            SDL_GL_MakeCurrent(sdlWindow, nullptr);
            SDL_GL_DeleteContext(ownContext);
        }
        if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    }
    // Cleared even when SDL is already down, which makes a second destroy, or the destructor after
    // it, harmless.
    ownContext = nullptr;
    sdlWindow = nullptr;
    drawableWidth = 0;
    drawableHeight = 0;
    // A destroyed record must not stay the target of drawing.
    if (gfxCurrentWindow == this) gfxCurrentWindow = nullptr;
}

bool PlatformWindow::makeCurrent() {
    gfxCurrentWindow = this;
    SDL_GL_MakeCurrent(sdlWindow, ownContext ? ownContext : gfxSharedContext);
    // Runs once for a context born on the hidden window. The flag is dropped only when a context
    // really is current, so after a failed binding the next call tries again.
    if (!ownContext && g_sharedDefaultsPending && sdlWindow && gfxHasCurrentContext()) {
        g_sharedDefaultsPending = false;
        issueContextDefaults();
        initGlew();
    }
    return true;
}

void PlatformWindow::show() { SDL_ShowWindow(sdlWindow); }
void PlatformWindow::hide() { SDL_HideWindow(sdlWindow); }
void PlatformWindow::setPosition(int x, int y) { SDL_SetWindowPosition(sdlWindow, x, y); }

void PlatformWindow::setSize(int width, int height) {
    SDL_SetWindowSize(sdlWindow, width, height);
    if (sdlWindow) SDL_GL_GetDrawableSize(sdlWindow, &drawableWidth, &drawableHeight);
}

void PlatformWindow::setTitle(std::string title) { SDL_SetWindowTitle(sdlWindow, title.c_str()); }

uint64_t PlatformWindow::nativeHandle() const {
    return platform::nativeWindowHandle(sdlWindow);
}

void PlatformWindow::onWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_SHOWN: isHidden = false; break;
        case SDL_WINDOWEVENT_HIDDEN: isHidden = true; break;
        case SDL_WINDOWEVENT_MINIMIZED: isMinimised = true; break;
        // A minimised window can be maximised directly, so this event clears the flag just as a
        // restore does.
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: isMinimised = false; break;
        default: break;
    }
}

void setSharedGLContext(bool on) {
    if (on) {
        markUiThread();
        if (!gfxSharedContextWindow && SDL_Init(SDL_INIT_VIDEO) == 0) {
            gfxSharedContextWindow = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                                      SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            // After create has dropped the hidden window the context may still be alive; then only
            // the window is made anew.
            if (gfxSharedContextWindow && !gfxSharedContext) {
                gfxSharedContext = SDL_GL_CreateContext(gfxSharedContextWindow);
                g_sharedDefaultsPending = gfxSharedContext != nullptr;
            }
        }
    } else {
        if (gfxSharedContext) {
            if (videoUp()) {
                // The context is unbound before it is deleted. If create has already destroyed the
                // hidden window, there is none to name, so the binding is cleared only when the
                // shared context is the current one.
                if (gfxSharedContextWindow) SDL_GL_MakeCurrent(gfxSharedContextWindow, nullptr);
                else if (SDL_GL_GetCurrentContext() == gfxSharedContext) SDL_GL_MakeCurrent(nullptr, nullptr);
                SDL_GL_DeleteContext(gfxSharedContext);
            }
            gfxSharedContext = nullptr;
            g_sharedDefaultsPending = false;
            ++g_contextGeneration;
        }
        if (gfxSharedContextWindow) {
            if (videoUp()) SDL_DestroyWindow(gfxSharedContextWindow);
            gfxSharedContextWindow = nullptr;
        }
    }
    // Read by create, so it decides for windows opened from now on; a window that has its own
    // context keeps it.
    gfxUseSharedContext = on;
}

void gfxSwapBuffers() {
    if (gfxCurrentWindow && gfxCurrentWindow->sdlWindow) SDL_GL_SwapWindow(gfxCurrentWindow->sdlWindow);
}

int gfxScreenWidth() { return gfxCurrentWindow ? gfxCurrentWindow->width() : 0; }
int gfxScreenHeight() { return gfxCurrentWindow ? gfxCurrentWindow->height() : 0; }

uint64_t getTicks() { return platform::clock().now(); }

bool isExistingFile(const std::string& path) {
    // stat follows symbolic links: a link to a folder gives false, and so does a link whose target
    // is gone.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}
