#pragma once
// Native windows with OpenGL contexts, the shared-context mode, the tick count and the file test.
#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_WindowEvent;
typedef void* SDL_GLContext;

// One SDL window. Created with new and freed by its owner after destroy().
class PlatformWindow {
public:
    int32_t drawableWidth = 0;
    int32_t drawableHeight = 0;
    SDL_Window* sdlWindow = nullptr;
    uint32_t windowId = 0;
    SDL_GLContext ownContext = nullptr;  // null in shared mode
    bool isMinimised = false;
    bool isHidden = false;
    bool isEnabled = true;

    PlatformWindow() = default;
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;
    ~PlatformWindow();  // destroys a window its owner forgot

    // Opens the window; true when the SDL window exists afterwards.
    bool create(const std::string& title, int width, int height, uint32_t flags, const std::string& iconPath);
    void destroy();
    // Makes this the current window and binds its context (own, else the shared one).
    bool makeCurrent();
    void show();
    void hide();
    void setPosition(int x, int y);
    void setSize(int width, int height);
    void setTitle(std::string title);
    // Only stored: the toolkit drops input for a disabled window.
    void setEnabled(bool enabled) { isEnabled = enabled; }
    // Opaque native handle (the X11 window id); 0 when unavailable.
    uint64_t nativeHandle() const;
    int width() const { return drawableWidth; }
    int height() const { return drawableHeight; }
    // Keeps the hidden and minimised flags in step with SDL window events.
    void onWindowEvent(const SDL_WindowEvent& event);
};

// Window last made current; drawing functions address it.
extern PlatformWindow* gfxCurrentWindow;
extern bool gfxUseSharedContext;
extern SDL_Window* gfxSharedContextWindow;
extern SDL_GLContext gfxSharedContext;

// On: a hidden 1x1 window with the shared context (once); off: deletes both.
void setSharedGLContext(bool on);
// Counts deletions of GL contexts; GL objects remember it to skip GL calls on a dead context.
uint32_t gfxContextGeneration();
// True when a GL context is current on the calling thread.
bool gfxHasCurrentContext();
// The UI thread is the one that first opened a window or the shared context.
bool gfxOnUiThread();
void gfxSwapBuffers();
int gfxScreenWidth();
int gfxScreenHeight();

// Milliseconds since SDL started, through the program clock.
uint64_t getTicks();
// True for an existing path that is not a folder.
bool isExistingFile(const std::string& path);
