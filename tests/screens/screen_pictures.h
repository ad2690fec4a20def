#pragma once
// A design-screen window drawn off-screen (a strip of it when asked) and compared with its golden
// picture under tests/golden/screens; KVQ_UPDATE_GOLDEN=1 writes the golden instead.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "golden_image.h"
#include "ovu/screen.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/texture.h"

// betweenFrames runs before each of `frames` drawn frames (a clock step for widgets that pace
// their updates).
inline void expectScreenPicture(ovu::Screen& s, const std::string& name, int top = 0, int rows = 0,
                                const std::function<void()>& betweenFrames = {}, int frames = 2, int cols = 0) {
    ASSERT_TRUE(s.window());
    const int w = s.window()->width(), h = s.window()->height();
    platform::OffscreenFramebuffer fbo;
    ASSERT_TRUE(fbo.create(w, h));
    s.window()->begin2d();
    s.relayoutScreen();
    s.relayoutScreen();
    for (int i = 0; i < frames; ++i) {  // texts turned in the first frame show from the second
        if (betweenFrames) betweenFrames();
        s.relayoutScreen();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        s.render(ovu::Point2{}, 1.f);
    }
    glFinish();
    std::vector<uint8_t> px = fbo.capture();
    fbo.release();
    ASSERT_EQ(px.size(), static_cast<size_t>(w) * h * 4);
    const int pw = cols > 0 && cols < w ? cols : w;
    if (rows > 0) {
        std::vector<uint8_t> strip(static_cast<size_t>(pw) * rows * 4);
        for (int y = 0; y < rows; ++y)
            std::memcpy(strip.data() + static_cast<size_t>(pw) * y * 4, px.data() + (static_cast<size_t>(w) * (top + y)) * 4,
                        static_cast<size_t>(pw) * 4);
        px.swap(strip);
    }
    const int ph = rows > 0 ? rows : h;
    const std::string file = "screens/" + name + ".png";
    const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_SOURCE_DIR) + "/tests/golden/" + file, px.data(), rows > 0 ? pw : w, ph));
        return;
    }
    const std::string out = ::testing::TempDir() + "/" + name + ".png";
    ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), rows > 0 ? pw : w, ph));
    const GoldenResult r = compareWithGolden(out, file);
    EXPECT_TRUE(r.ok) << r.message;
}
