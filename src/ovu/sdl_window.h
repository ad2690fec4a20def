/*
 * Declares the SDL-backed NativeWindow, which owns its PlatformWindow and keeps that type's
 * definition out of the files that include this one.
 */
#pragma once
// A screen's native window over the platform layer's SDL window.
#include <memory>
#include <string>

#include "ovu/native_window.h"

// Incomplete here, so the constructor and destructor must be defined where the full type is known:
// unique_ptr needs it to delete the object.
class PlatformWindow;

namespace ovu {

class SdlNativeWindow : public NativeWindow {
public:
    SdlNativeWindow();
    ~SdlNativeWindow() override;

    bool create(const std::string& title, int width, int height, uint32_t flags, const std::string& iconPath);
    PlatformWindow& platform() { return *win_; }

    uint32_t id() const override;
    bool exists() const override;
    bool isHidden() const override;
    bool isMinimized() const override;
    bool isEnabled() const override;
    void setEnabled(bool on) override;
    void show() override;
    void hide() override;
    void raise() override;
    void destroy() override;
    void setTitle(const char* title) override;
    void resize(int width, int height) override;
    void setMinimumSize(int width, int height) override;
    void onWindowEvent(const void* sdlWindowEvent) override;
    void centre() override;
    void frameSize(int& w, int& h) const override;
    int width() const override;
    int height() const override;
    int drawableHeight() const override;
    void makeCurrent() override;
    void swap() override;
    void* nativeHandle() const override;
    void* sdlWindow() const override;

private:
    // Set in the constructor and not replaced later, so platform() can dereference it even before
    // create; exists() tells whether there is an SDL window behind it.
    std::unique_ptr<PlatformWindow> win_;
    // At 0 the size check in onWindowEvent corrects nothing.
    int minWidth_ = 0, minHeight_ = 0;
};

}  // namespace ovu
