/*
 * Opens hidden SDL windows and checks which GL context each one uses, what happens to textures
 * when windows and contexts go away, and how window events change the state flags. With sharing
 * on, setSharedGLContext makes a hidden window and a context before any PlatformWindow exists;
 * creating the first PlatformWindow ends the hidden window but keeps the context. With sharing
 * off, each window owns its context. The tests destroy their windows themselves, and the fixture
 * then switches sharing off, so global context state does not leak into the next test.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "gl_fixture.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/texture.h"
#include "platform/window.h"
#include "temp_xdg.h"

namespace {

constexpr uint32_t kHiddenGL = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        // SDL reads GL attributes when a window or context is created, so they are set before a
        // test makes any.
        gfxSetGLAttributes(1, 0);
    }
    void TearDown() override {
        setSharedGLContext(false);  // SDL stays up, as in gl_fixture.h
    }
};

// Draws tex over a fresh off-screen target on the current context and returns the centre pixel.
uint32_t drawTextureCentre(CIwTexture& tex) {
    platform::OffscreenFramebuffer fbo;
    // 0 cannot be mistaken for success: the callers expect opaque green, 0xFF00FF00.
    if (!fbo.create(16, 16)) return 0;
    // Depth state left by earlier drawing must not reject the quad.
    glDisable(GL_DEPTH_TEST);
    gfxSetOrtho(0, 16, 16, 0, -1, 1);
    set2DColour(0xFFFFFFFF);
    draw2DTexturedQuad(&tex, {0, 0}, {16, 16}, nullptr);
    // The quad spans the whole 16 x 16 target, so (8, 8) lies inside it whichever way y runs.
    return platform::readPixel(8, 8);
}

}  // namespace

using SharedContext = WindowTest;
using Window = WindowTest;

TEST_F(SharedContext, OneContextForEveryWindow) {
    setSharedGLContext(true);
    SDL_Window* hidden = gfxSharedContextWindow;
    SDL_GLContext shared = gfxSharedContext;
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(shared, nullptr);
    setSharedGLContext(true);  // a second call makes no second hidden window
    EXPECT_EQ(gfxSharedContextWindow, hidden);
    EXPECT_EQ(gfxSharedContext, shared);

    PlatformWindow a, b;
    ASSERT_TRUE(a.create("A", 32, 24, kHiddenGL, ""));
    // The hidden window is gone once a real one exists, while the context lives on and is used by
    // both a and b.
    EXPECT_EQ(gfxSharedContextWindow, nullptr);
    EXPECT_EQ(gfxSharedContext, shared);
    EXPECT_EQ(a.ownContext, nullptr);
    EXPECT_EQ(a.width(), 32);
    EXPECT_EQ(a.height(), 24);
    EXPECT_NE(a.windowId, 0u);
    EXPECT_NE(a.nativeHandle(), 0u);
    ASSERT_TRUE(b.create("B", 40, 30, kHiddenGL, ""));
    EXPECT_EQ(b.ownContext, nullptr);
    EXPECT_EQ(gfxSharedContext, shared);

    a.makeCurrent();
    EXPECT_EQ(gfxCurrentWindow, &a);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), shared);
    // The context defaults reach the shared context once it is current on a real window.
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);

    const uint8_t green[4] = {0, 255, 0, 255};
    CIwTexture tex;
    ASSERT_TRUE(tex.copyPixels(1, 1, 0, 4, green));
    tex.upload();
    ASSERT_NE(tex.glName, 0u);
    // Read back, alpha is the top byte and green is bits 8 to 15. Red and blue are both 0, so this
    // does not test their order.
    EXPECT_EQ(drawTextureCentre(tex), 0xFF00FF00u);

    b.makeCurrent();
    EXPECT_EQ(gfxCurrentWindow, &b);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), shared);
    EXPECT_EQ(gfxScreenWidth(), 40);
    // The texture was uploaded with window a current. Its name still works here because only the
    // window changed, not the context.
    EXPECT_TRUE(glIsTexture(tex.glName));
    EXPECT_EQ(drawTextureCentre(tex), 0xFF00FF00u);

    b.destroy();
    EXPECT_EQ(gfxCurrentWindow, nullptr);
    // Destroying b left no current window, so a is made current before its own destruction.
    a.makeCurrent();
    a.destroy();
}

TEST_F(SharedContext, ObjectsOfADeletedContextSkipGL) {
    setSharedGLContext(true);
    PlatformWindow w;
    ASSERT_TRUE(w.create("W", 16, 16, kHiddenGL, ""));
    w.makeCurrent();
    const uint8_t px[4] = {1, 2, 3, 4};
    // Held by pointer so that the test can choose the moment of release, after the texture's
    // context is gone.
    auto old = std::make_unique<CIwTexture>();
    ASSERT_TRUE(old->copyPixels(1, 1, 0, 4, px));
    old->upload();
    const uint32_t oldName = old->glName;
    w.destroy();
    setSharedGLContext(false);  // tool-kit shut-down; old is released later
    EXPECT_EQ(gfxSharedContext, nullptr);

    // A new context hands out the same names again; the stale texture must not delete them.
    setSharedGLContext(true);
    PlatformWindow w2;
    ASSERT_TRUE(w2.create("W2", 16, 16, kHiddenGL, ""));
    w2.makeCurrent();
    CIwTexture fresh;
    ASSERT_TRUE(fresh.copyPixels(1, 1, 0, 4, px));
    fresh.upload();
    // The check below means something only if both textures have the same name; with different
    // names a wrong delete would go unnoticed.
    ASSERT_EQ(fresh.glName, oldName);
    // The new context is current now, so a GL delete made here for the old name would remove the
    // fresh texture.
    old.reset();
    EXPECT_TRUE(glIsTexture(fresh.glName));
    w2.destroy();
}

TEST_F(SharedContext, SwitchingOffAfterTheHiddenWindowOnlyDeletesTheContext) {
    setSharedGLContext(true);
    PlatformWindow w;
    ASSERT_TRUE(w.create("W", 16, 16, kHiddenGL, ""));
    ASSERT_EQ(gfxSharedContextWindow, nullptr);
    w.makeCurrent();
    // The context is deleted while it is current on w, so SDL must report no current context
    // afterwards.
    setSharedGLContext(false);
    EXPECT_EQ(gfxSharedContext, nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_FALSE(gfxUseSharedContext);
    EXPECT_NE(w.sdlWindow, nullptr);  // the window itself stays
    w.destroy();
}

TEST_F(Window, OwnContextPerWindow) {
    setSharedGLContext(false);
    PlatformWindow a, b;
    ASSERT_TRUE(a.create("A", 20, 10, kHiddenGL, ""));
    ASSERT_TRUE(b.create("B", 20, 10, kHiddenGL, ""));
    EXPECT_EQ(gfxSharedContext, nullptr);
    ASSERT_NE(a.ownContext, nullptr);
    ASSERT_NE(b.ownContext, nullptr);
    EXPECT_NE(a.ownContext, b.ownContext);
    a.makeCurrent();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), a.ownContext);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    // The default depth function is set in a window's own context too, not just in a shared one.
    EXPECT_EQ(depthFunc, GL_LEQUAL);

    a.destroy();
    EXPECT_EQ(a.ownContext, nullptr);
    EXPECT_EQ(a.sdlWindow, nullptr);
    EXPECT_EQ(a.width(), 0);
    EXPECT_EQ(a.height(), 0);
    // a's context was the current one and went with its window. b's context is separate and can
    // still be made current.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    b.makeCurrent();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), b.ownContext);
    b.setSize(50, 40);
    EXPECT_EQ(b.width(), 50);
    EXPECT_EQ(b.height(), 40);
    b.destroy();
}

TEST_F(Window, FlagsFollowWindowEvents) {
    PlatformWindow w;
    ASSERT_TRUE(w.create("Flags", 16, 16, kHiddenGL | SDL_WINDOW_MINIMIZED, ""));
    EXPECT_TRUE(w.isHidden);
    EXPECT_TRUE(w.isMinimised);
    // Each row holds an event and the flags expected after it. State carries over from row to row,
    // so the order matters: RESTORED clears minimised, MINIMIZED sets it again and MAXIMIZED
    // clears it. Events such as RESIZED or ENTER must leave both flags as they were.
    struct Step {
        Uint8 event;
        bool hidden, minimised;
    } steps[] = {
        {SDL_WINDOWEVENT_SHOWN, false, true},        {SDL_WINDOWEVENT_RESIZED, false, true},
        {SDL_WINDOWEVENT_FOCUS_GAINED, false, true}, {SDL_WINDOWEVENT_ENTER, false, true},
        {SDL_WINDOWEVENT_RESTORED, false, false},    {SDL_WINDOWEVENT_MINIMIZED, false, true},
        {SDL_WINDOWEVENT_LEAVE, false, true},        {SDL_WINDOWEVENT_MAXIMIZED, false, false},
        {SDL_WINDOWEVENT_HIDDEN, true, false},       {SDL_WINDOWEVENT_SIZE_CHANGED, true, false},
        {SDL_WINDOWEVENT_FOCUS_LOST, true, false},   {SDL_WINDOWEVENT_CLOSE, true, false},
    };
    for (const auto& s : steps) {
        // Events go straight to the handler, without SDL's queue, so the window manager plays no
        // part. The other fields, windowID included, stay zero.
        SDL_WindowEvent e{};
        e.type = SDL_WINDOWEVENT;
        e.event = s.event;
        w.onWindowEvent(e);
        EXPECT_EQ(w.isHidden, s.hidden) << int(s.event);
        EXPECT_EQ(w.isMinimised, s.minimised) << int(s.event);
        EXPECT_TRUE(w.isEnabled);
    }
    w.setEnabled(false);
    EXPECT_FALSE(w.isEnabled);
    w.destroy();
}

TEST_F(Window, TicksAndExistingFiles) {
    // The low 32 bits of 2^33 are all zero, so a tick count cut to 32 bits would read 0 here and 5
    // after the advance.
    FakeClock clock(uint64_t{1} << 33);  // past the 32-bit wrap
    EXPECT_EQ(getTicks(), uint64_t{1} << 33);
    clock.advance(5);
    EXPECT_EQ(getTicks(), (uint64_t{1} << 33) + 5);

    TempDir dir;
    writeFileOrDie(dir.file("a.txt"), "x");
    writeFileOrDie(dir.file("empty"), "");
    EXPECT_TRUE(isExistingFile(dir.file("a.txt")));
    // An empty file counts as existing, while a directory, a missing name and an empty path do
    // not.
    EXPECT_TRUE(isExistingFile(dir.file("empty")));
    EXPECT_FALSE(isExistingFile(dir.path()));
    EXPECT_FALSE(isExistingFile(dir.file("missing")));
    EXPECT_FALSE(isExistingFile(""));
}
