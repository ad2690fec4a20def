#pragma once
// A hidden window on the shared context with an off-screen target in window pixels
// (origin top-left, y down), read back pixel by pixel.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_display.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"

class GlCanvas : public ::testing::Test {
public:
    static constexpr int kW = 64, kH = 64;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(canvas_.open("GlCanvas", kW, kH)) << SDL_GetError();
        ready_ = true;
    }
    void TearDown() override { canvas_.close(); }

    void clear(uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
        gfxSetClearColour(r, g, b, 255);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // Pixel at window coordinates (y down), packed 0xAABBGGRR.
    uint32_t at(int x, int y) { return platform::readPixel(x, kH - 1 - y); }

    // Whole target, top row first, as packed pixels.
    std::vector<uint32_t> grab() {
        const std::vector<uint8_t> bytes = canvas_.target().capture();
        std::vector<uint32_t> px(bytes.size() / 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        return px;
    }

    platform::OffscreenCanvas canvas_;
    bool ready_ = false;
};

inline constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFF0000FF, kGreen = 0xFF00FF00,
                          kBlue = 0xFFFF0000;
