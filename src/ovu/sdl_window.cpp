/*
 * Carries out a screen's window calls on a PlatformWindow, going to SDL directly where its current
 * flags, the keyboard focus or the minimum size are concerned. The wrapper object lives as long as
 * this one, while the SDL window inside it comes with create and goes with destroy, so several
 * calls test for it first. Window events must be passed to onWindowEvent, which hands them to the
 * platform window, enforces the minimum size and refreshes the drawable size.
 */
#include "ovu/sdl_window.h"

#include <SDL.h>

#include <algorithm>

#include "platform/window.h"
#include "platform/window_queries.h"

namespace ovu {

SdlNativeWindow::SdlNativeWindow() : win_(std::make_unique<PlatformWindow>()) {}

SdlNativeWindow::~SdlNativeWindow() {
    if (win_->sdlWindow) win_->destroy();
}

bool SdlNativeWindow::create(const std::string& title, int width, int height, uint32_t flags,
                             const std::string& iconPath) {
    return win_->create(title, width, height, flags, iconPath);
}

uint32_t SdlNativeWindow::id() const {
    return win_->windowId;
}
bool SdlNativeWindow::exists() const {
    return win_->sdlWindow != nullptr;
}
// SDL's own flags change at once; the platform flags follow the window events.
bool SdlNativeWindow::isHidden() const {
    if (!win_->sdlWindow) return win_->isHidden;
    return (SDL_GetWindowFlags(win_->sdlWindow) & SDL_WINDOW_HIDDEN) != 0;
}
bool SdlNativeWindow::isMinimized() const {
    // Either record is enough: a true platform flag wins, and a false one is checked against SDL's
    // newer state.
    if (win_->isMinimised || !win_->sdlWindow) return win_->isMinimised;
    return (SDL_GetWindowFlags(win_->sdlWindow) & SDL_WINDOW_MINIMIZED) != 0;
}
bool SdlNativeWindow::isEnabled() const {
    return win_->isEnabled;
}
void SdlNativeWindow::setEnabled(bool on) {
    win_->setEnabled(on);
}
void SdlNativeWindow::show() {
    win_->show();
}
void SdlNativeWindow::hide() {
    win_->hide();
}
void SdlNativeWindow::raise() {
    if (!win_->sdlWindow) return;
    SDL_RaiseWindow(win_->sdlWindow);
    // Without a window manager nobody else hands the keyboard on: a window that was closed
    // leaves it to no window at all.
    if (!(SDL_GetWindowFlags(win_->sdlWindow) & SDL_WINDOW_HIDDEN)) SDL_SetWindowInputFocus(win_->sdlWindow);
}
void SdlNativeWindow::destroy() {
    win_->destroy();
}
void SdlNativeWindow::setTitle(const char* title) {
    win_->setTitle(title ? title : "");
}
void SdlNativeWindow::resize(int width, int height) {
    win_->setSize(width, height);
}
void SdlNativeWindow::setMinimumSize(int width, int height) {
    // Kept even when there is no SDL window, because onWindowEvent compares later sizes with these
    // values.
    minWidth_ = width;
    minHeight_ = height;
    if (win_->sdlWindow) SDL_SetWindowMinimumSize(win_->sdlWindow, width, height);
}
void SdlNativeWindow::onWindowEvent(const void* e) {
    const auto& we = *static_cast<const SDL_WindowEvent*>(e);
    win_->onWindowEvent(we);
    if (we.event != SDL_WINDOWEVENT_RESIZED && we.event != SDL_WINDOWEVENT_SIZE_CHANGED) return;
    // The minimum is a hint to the window manager; without one, a resize below it is undone here.
    if (we.data1 < minWidth_ || we.data2 < minHeight_) {
        // With a minimum of 400x300, a resize to 350x500 becomes 400x500: the axes are raised
        // separately. The corrected size passes the test above, so the size event it causes does
        // not start another correction.
        SDL_SetWindowSize(win_->sdlWindow, std::max(we.data1, minWidth_), std::max(we.data2, minHeight_));
    }
    // Read after any correction. On high-density displays the drawable can have more pixels than
    // the window size says.
    SDL_GL_GetDrawableSize(win_->sdlWindow, &win_->drawableWidth, &win_->drawableHeight);
}
void SdlNativeWindow::frameSize(int& w, int& h) const {
    int outerW = 0, outerH = 0, clientW = 0, clientH = 0;
    // Zeroed first, so a failed query reports no frame. An outer size of 816x639 around a client
    // area of 800x600 gives 16 and 39.
    w = h = 0;
    if (platform::windowRectangle(win_->sdlWindow, nullptr, nullptr, &outerW, &outerH)) {
        SDL_GetWindowSize(win_->sdlWindow, &clientW, &clientH);
        w = outerW - clientW;
        h = outerH - clientH;
    }
}
void SdlNativeWindow::centre() {
    // These are SDL's marker values for centring, not coordinates.
    win_->setPosition(SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}
int SdlNativeWindow::width() const {
    return win_->width();
}
int SdlNativeWindow::height() const {
    return win_->height();
}
int SdlNativeWindow::drawableHeight() const {
    return win_->drawableHeight;
}
void SdlNativeWindow::makeCurrent() {
    win_->makeCurrent();
}
void SdlNativeWindow::swap() {
    if (win_->sdlWindow) SDL_GL_SwapWindow(win_->sdlWindow);
}
void* SdlNativeWindow::nativeHandle() const {
    // Goes through the integer type of pointer size, so the handle has the right width before it
    // becomes a pointer.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(win_->nativeHandle()));
}
void* SdlNativeWindow::sdlWindow() const {
    return win_->sdlWindow;
}

}  // namespace ovu
