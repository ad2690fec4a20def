#pragma once
// A hidden window on the shared context with an off-screen target in window pixels, for the
// font drawing tests.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gl_display.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"

template <int W, int H>
class FontGlCanvas : public ::testing::Test {
public:
    static constexpr int kW = W, kH = H;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(canvas_.open("FontGlCanvas", kW, kH)) << SDL_GetError();
        clear();
    }
    void TearDown() override { canvas_.close(); }
    void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The target as packed 0xAABBGGRR pixels, top row first.
    std::vector<uint32_t> grab() {
        const auto b = canvas_.target().capture();
        std::vector<uint32_t> px(b.size() / 4);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
        return px;
    }

    platform::OffscreenCanvas canvas_;
};
