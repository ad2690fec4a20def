#pragma once
// What the toolkit needs of a screen's native window. The SDL/GL implementation wraps the
// platform window; tests use a fake.
#include <cstdint>

namespace ovu {

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual uint32_t id() const = 0;
    // False once the native window was destroyed.
    virtual bool exists() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool on) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void raise() = 0;
    virtual void destroy() = 0;
    virtual void setTitle(const char* title) = 0;
    virtual void resize(int /*width*/, int /*height*/) {}
    // The smallest size the user can make the window.
    virtual void setMinimumSize(int /*width*/, int /*height*/) {}
    // Keeps stored state in step with a window event (an SDL_WindowEvent*).
    virtual void onWindowEvent(const void* /*sdlWindowEvent*/) {}
    virtual void centre() {}
    // Outer size minus client size (the window manager's frame); 0 when unknown.
    virtual void frameSize(int& w, int& h) const { w = h = 0; }
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int drawableHeight() const { return height(); }
    // Makes the window's GL context current.
    virtual void makeCurrent() = 0;
    virtual void swap() = 0;
    // Pixel projection with the origin top-left, viewport to the window, 2D render state.
    virtual void begin2d();
    virtual void* nativeHandle() const { return nullptr; }
    virtual void* sdlWindow() const { return nullptr; }
};

}  // namespace ovu
