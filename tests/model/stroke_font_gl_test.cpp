/*
 * Checks the stroke font in two ways: through a recording renderer that keeps the drawn lines as
 * countable segments, and through OpenGL into a 32 x 32 framebuffer. The first test installs the
 * recorder for the length of a scope, draws text and compares pen advance, dots and strokes. The
 * second draws one letter with no recorder installed and reads the pixels back.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include "gl_display.h"
#include "model/stroke_font.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"

namespace {

struct Recorder : StrokeRenderer {
    std::vector<std::pair<Vec3, Vec3>> segments;  // dots show up as their two short segments
    int fans = 0;
    std::vector<Vec3> fanCorners;
    void setColour(uint8_t, uint8_t, uint8_t) override {}
    void drawLines(const Vec3* v, int n) override {
        // Vertices are taken in pairs, one pair to a segment; a lone last vertex is dropped.
        for (int i = 0; i + 1 < n; i += 2) segments.push_back({v[i], v[i + 1]});
    }
    void drawTriangleFan(const Vec3* v, int n) override {
        ++fans;
        fanCorners.assign(v, v + n);
    }
    // A dot is drawn as two segments leaving the pen plane (z - 1).
    int dots() const {
        // Of a dot's two segments, the one starting at z = 0 is counted, so a colon gives 2 and
        // not 4. This relies on the text being drawn with the pen at z = 0.
        int n = 0;
        for (const auto& s : segments) n += s.first.z != s.second.z && s.first.z == 0;
        return n;
    }
    int plainSegments() const {
        int n = 0;
        for (const auto& s : segments) n += s.first.z == s.second.z && s.first.z == 0;
        return n;
    }
};

struct RecorderScope {
    Recorder rec;
    RecorderScope() { setStrokeRenderer(&rec); }
    // Takes the recorder out before rec is destroyed, so that the font does not keep a pointer to
    // a dead object.
    ~RecorderScope() { setStrokeRenderer(nullptr); }
};

}  // namespace

TEST(StrokeFont, PenAdvanceDotsAndLabels) {
    KVQ_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        std::string text;
        float penX;
        int dots, segments;
    };
    // The pen moves one 10-wide cell per byte, even for bytes without strokes: three bytes give
    // 30.
    const Case cases[] = {
        {"A-1", "A-1", 30, 0, 6 + 1 + 4},
        {"colon", ":", 10, 2, 0},
        {"space and a byte above 125", std::string(" ") + char(126) + char(200), 30, 0, 0},
        {"semicolon", ";", 10, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderScope r;
        Vec3 pen{0, 0, 0};
        EXPECT_EQ(drawStrokeText(c.text, pen, 0xffffffffu, 10, 15), c.penX);
        EXPECT_EQ(pen.x, c.penX);
        EXPECT_EQ(r.rec.dots(), c.dots);
        EXPECT_EQ(r.rec.plainSegments(), c.segments);
    }
    {
        // The minus sign of "A-1" runs from the centre to the middle of the right column.
        RecorderScope r;
        Vec3 pen{10, 0, 0};
        drawStrokeText("-", pen, 0, 10, 15);
        ASSERT_EQ(r.rec.segments.size(), 1u);
        EXPECT_EQ(r.rec.segments[0].first, (Vec3{10 + 10.f / 3, 7.5f, 0}));
        EXPECT_EQ(r.rec.segments[0].second, (Vec3{10 + 20.f / 3, 7.5f, 0}));
    }
    {
        RecorderScope r;
        StrokeTextLabel label{5, 5, 0, 20, 20, "WIDE", 0xffffffu};
        label.draw();
        EXPECT_EQ(r.rec.fans, 1);
        ASSERT_FALSE(r.rec.segments.empty());
        float minX = 1e9f;
        for (const auto& s : r.rec.segments) minX = std::min({minX, s.first.x, s.second.x});
        EXPECT_LT(minX, 5.f);  // the text starts left of the box
    }
}

TEST(StrokeFont, DrawsIntoAGlTarget) {
    KVQ_REQUIRE_DISPLAY();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    bool up = false;
    for (int attempt = 0; attempt < 20 && !up; ++attempt) up = SDL_Init(SDL_INIT_VIDEO) == 0;
    ASSERT_TRUE(up) << SDL_GetError();
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    {
        // The block ends the window and framebuffer objects before SDL_Quit. Inside it the
        // framebuffer is released first, while the window it was created under still exists.
        PlatformWindow window;
        ASSERT_TRUE(window.create("stroke", 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        window.makeCurrent();
        platform::OffscreenFramebuffer fbo;
        ASSERT_TRUE(fbo.create(32, 32));
        glDisable(GL_DEPTH_TEST);
        gfxSetScreenOrtho();
        gfxSetClearColour(0, 0, 0, 255);
        gfxClear(GL_COLOR_BUFFER_BIT);
        Vec3 pen{4.5f, 4.5f, 0};  // pixel centres
        drawStrokeText("L", pen, 0xffffffffu, 12, 20);  // down the left side, then along the bottom
        const std::vector<uint8_t> px = fbo.capture();
        auto lit = [&](int x, int y) { return px[static_cast<size_t>((y * 32 + x) * 4)] > 128; };
        // The cell is 12 x 20 from (4.5, 4.5): the left side lies in column 4 and the bottom in
        // row 24 (4.5 + 20 = 24.5). Column 20 is past the cell's right end at 16.5.
        EXPECT_TRUE(lit(4, 14));
        EXPECT_TRUE(lit(8, 24));
        EXPECT_FALSE(lit(20, 10));
        fbo.release();
        window.destroy();
    }
    setSharedGLContext(false);
    SDL_Quit();
}
