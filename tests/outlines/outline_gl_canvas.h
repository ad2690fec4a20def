/*
 * Gives each test a fresh off-screen target where one unit is one pixel and y runs down, and reads
 * back what was drawn. SetUp opens and clears the target, the test draws, then grab() with at()
 * probes single pixels and expectGolden() compares the whole picture. Both read the same target,
 * so drawing adds up until the next gfxClear.
 */
#pragma once
// The platform's off-screen canvas with a pixel projection whose depth range (-10 to 10) keeps
// strokes at z 4 and markers at z 8, and golden-image checks.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_display.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/texture.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"

class OutlineCanvas : public ::testing::Test {
public:
    static constexpr int kW = 96, kH = 96;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(canvas_.open("OutlineCanvas", kW, kH)) << SDL_GetError();
        // Without multisampling, edge pixels are not averaged, which the exact colour checks count
        // on.
        glDisable(GL_MULTISAMPLE);
        // Bottom is kH and top is 0, so y matches the row order of the captured image.
        gfxSetOrtho(0.f, float(kW), float(kH), 0.f, -10.f, 10.f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gfxSetClearColour(0, 0, 0, 255);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    void TearDown() override { canvas_.close(); }

    // Whole target, top row first, packed 0xAABBGGRR.
    std::vector<uint32_t> grab() {
        const std::vector<uint8_t> b = canvas_.target().capture();
        std::vector<uint32_t> px(b.size() / 4);
        // The cast matters for alpha: a byte of 128 or more shifted by 24 would not fit a signed
        // int.
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
        return px;
    }
    // Unchecked: x = 96 would read the first pixel of the next row.
    uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[y * kW + x]; }

    // Compares with tests/golden/outlines/<name>.png: channels within 48, at most 1% of pixels
    // off. KVQ_UPDATE_GOLDEN=1 rewrites the file instead (on purpose only).
    void expectGolden(const std::string& name) {
        const std::string file = std::string(KVQ_OUTLINE_GOLDEN) + "/" + name + ".png";
        const std::vector<uint8_t> bytes = canvas_.target().capture();
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(file, bytes.data(), kW, kH));
            return;
        }
        CIwTexture golden;
        ASSERT_TRUE(golden.loadImage(file)) << file;
        ASSERT_EQ(golden.width, kW);
        ASSERT_EQ(golden.height, kH);
        ASSERT_EQ(golden.bytesPerPixel, 4);
        int off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int a = bytes[(y * kW + x) * 4 + c];
                    const int g = golden.pixels[y * golden.pitch + x * 4 + c];
                    if (std::abs(a - g) > 48) {
                        ++off;
                        // Leaves only the channel loop, so a pixel counts once however many
                        // channels are off.
                        break;
                    }
                }
        // 9216 / 100 allows 92 pixels.
        EXPECT_LE(off, kW * kH / 100) << name << ": " << off << " pixels differ from the golden image";
    }

    platform::OffscreenCanvas canvas_;
};

// These return int so that differences can go negative before std::abs.
inline int red(uint32_t c) { return c & 0xff; }
inline int green(uint32_t c) { return (c >> 8) & 0xff; }
inline int blue(uint32_t c) { return (c >> 16) & 0xff; }
