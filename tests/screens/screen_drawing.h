/*
 * Draws one screen into an off-screen buffer and hands its pixels back, so that a test can check
 * colours by position. If the screen cannot be made current or the buffer cannot be created,
 * draw() records a test failure and returns a Drawn without pixels, on which at() must not be
 * called.
 */
#pragma once
// A screen drawn into an off-screen frame buffer, its pixels read back (RGBA, top row first).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"

namespace testdraw {

struct Drawn {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // RGBA, top row first
    // Drops alpha and packs the rest as 0xRRGGBB: the bytes 255, 0, 255 of draw()'s clear colour
    // give 0xff00ff.
    uint32_t at(int x, int y) const {
        const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};

inline Drawn draw(ovu::Screen& s) {
    Drawn d;
    if (!ovu::UIManager::instance()->makeScreenCurrent(&s)) {
        ADD_FAILURE() << s.title() << " is not a window";
        return d;
    }
    s.relayoutScreen();
    s.relayoutScreen();
    d.w = s.window()->width();
    d.h = s.window()->height();
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(d.w, d.h)) {
        ADD_FAILURE() << "no frame buffer " << d.w << "x" << d.h;
        return d;
    }
    s.window()->begin2d();
    for (int i = 0; i < 2; ++i) {
        s.relayoutScreen();
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.render(ovu::Point2{}, 1.f);
    }
    glFinish();
    d.px = fbo.capture();
    return d;
}

}  // namespace testdraw
