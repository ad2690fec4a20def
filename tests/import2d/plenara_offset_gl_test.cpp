// The "offset" tool draws off screen, reads back and traces; the caller's target is untouched.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <limits>

#include "gl_display.h"
#include "import2d/plenara/document.h"
#include "log_capture.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"

namespace {
// Band rasterisation and the tracer's smoothing each move an edge by up to a pixel.
constexpr float kTolerance = 1.6f;

// Each test gets a hidden window's GL context and a 64x64 framebuffer that plays the caller's
// drawing target. The raster offset needs GL, so SDL, the shared context and the window must be up
// before a test body runs.
class OffsetTool : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        ASSERT_TRUE(window_.create("OffsetTool", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        window_.makeCurrent();
        // The caller's own target, with something drawn in it.
        ASSERT_TRUE(screen_.create(64, 64));
        // No bind() stands between create() and this clear, so the colour reaches screen_ through
        // the binding that create() leaves behind.
        gfxSetClearColour(10, 120, 200, 255);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the framebuffer is a GL object, so it is released while the
        // window's context still exists. GoogleTest also runs this after a failed or skipped
        // SetUp.
        screen_.release();
        window_.destroy();
        setSharedGLContext(false);
        SDL_Quit();
    }

    // The outline is closed by the flag, not by repeating the first corner, so the contour holds
    // exactly four points.
    static BezierPath box(float x, float y, float w, float h) {
        BezierContour c;
        c.addPoint({x, y});
        c.addPoint({x + w, y});
        c.addPoint({x + w, y + h});
        c.addPoint({x, y + h});
        c.closed = 1;
        BezierPath p;
        p.addContour(std::move(c));
        return p;
    }

    PlatformWindow window_;
    platform::OffscreenFramebuffer screen_;
};
}  // namespace

TEST_F(OffsetTool, GrowsAndShrinksABoxAndLeavesTheCallerTarget) {
    // Taken before the first offset, so the comparison at the end covers all three distances.
    const std::vector<uint8_t> before = screen_.capture();
    struct Case {
        float distance;
        float grow;
    } cases[] = {{2.f, 2.f}, {0.f, 0.f}, {-2.f, -2.f}};
    for (const Case& c : cases) {
        ShapeOperation op;
        op.reset(true);
        // Shrinking starts from the larger box: x runs from 40 to 60, and a distance of -2 should
        // leave 42 to 58. Growing the small box by 2 turns 40 to 50 into 38 to 52.
        op.workPath = c.distance < 0 ? box(40, 30, 20, 20) : box(40, 30, 10, 10);
        const float size = c.distance < 0 ? 20.f : 10.f;
        BezierPath result;
        rasterOffsetPath(result, op, c.distance);
        EXPECT_FALSE(result.contours.empty()) << c.distance;
        boundingBox traced;
        // Curve bounds are refreshed before merging, and the union is checked, so a stray contour
        // away from the box would fail the test too.
        for (BezierContour& k : result.contours) {
            k.updateCurveBounds();
            traced.growBox(k.bounds);
        }
        const int largest = result.largestContour();
        ASSERT_GE(largest, 0);
        EXPECT_NEAR(traced.minX, 40 - c.grow, kTolerance) << c.distance;
        EXPECT_NEAR(traced.maxX, 40 + size + c.grow, kTolerance) << c.distance;
        EXPECT_NEAR(traced.minY, 30 - c.grow, kTolerance) << c.distance;
        EXPECT_NEAR(traced.maxY, 30 + size + c.grow, kTolerance) << c.distance;
        if (c.distance == 2.f) {
            std::vector<uint8_t> rgba(96 * 96 * 4, 255);
            // The traced outline for review.
            platform::OffscreenFramebuffer pic;
            ASSERT_TRUE(pic.create(96, 96));
            gfxSetOrtho(0.f, 96.f, 96.f, 0.f, -10.f, 10.f);
            gfxSetClearColour(255, 255, 255, 255);
            glClear(GL_COLOR_BUFFER_BIT);
            ContourStyle style(0, 0xff0000ffu, 0.f);
            result.render(Vec2(0, 0), 1.f, style, Vec2(96, 96), false);
            const std::vector<uint8_t> shot = pic.capture();
            EXPECT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_BINARY_DIR) + "/plenara_offset.png", shot.data(), 96, 96));
            pic.release();
            // pic was the drawing target until now. The remaining cases must again run with
            // screen_ bound, or they would not show that the caller's target is preserved.
            screen_.bind();
        }
    }
    EXPECT_EQ(screen_.capture(), before);
}

// The drawing's resolution follows the shape: a few units keep their outline, a very large
// shape is drawn coarser within the pixel cap; an empty or non-finite path gives nothing.
TEST_F(OffsetTool, ResolutionFollowsTheShapeSize) {
    // Capturing starts here so that the last check also covers the empty and the infinite path,
    // which must give no contours without logging an error.
    LogCapture log;
    ShapeOperation op;
    op.reset(true);
    BezierPath result;
    EXPECT_TRUE(rasterOffsetPath(result, op, 2.f).contours.empty());
    op.workPath = box(0, 0, std::numeric_limits<float>::infinity(), 10);
    EXPECT_TRUE(rasterOffsetPath(result, op, 2.f).contours.empty());
    // For size 5 at (1, 2) and distance 2 the bounds should be -1 to 8 in x and 0 to 9 in y,
    // within 0.05. The 10000-unit box is allowed an error of 10 because it is drawn coarser.
    struct Case { float x, y, size, distance, tolerance; } cases[] = {
        {1, 2, 5, 0, 0.05f}, {1, 2, 5, 2, 0.05f}, {1, 2, 5, -1, 0.05f}, {0.5f, 0.5f, 0.2f, 0.1f, 0.01f},
        {0, 0, 10000, 20, 10}};
    for (const Case& c : cases) {
        op.workPath = box(c.x, c.y, c.size, c.size);
        rasterOffsetPath(result, op, c.distance);
        // result is reused from case to case, so a count of one also shows that the previous
        // outline was replaced and not added to.
        ASSERT_EQ(result.contours.size(), 1u) << c.size << " " << c.distance;
        BezierContour& k = result.contours[0];
        k.updateCurveBounds();
        EXPECT_NEAR(k.bounds.minX, c.x - c.distance, c.tolerance) << c.size << " " << c.distance;
        EXPECT_NEAR(k.bounds.maxX, c.x + c.size + c.distance, c.tolerance) << c.size << " " << c.distance;
        EXPECT_NEAR(k.bounds.minY, c.y - c.distance, c.tolerance) << c.size << " " << c.distance;
        EXPECT_NEAR(k.bounds.maxY, c.y + c.size + c.distance, c.tolerance) << c.size << " " << c.distance;
    }
    EXPECT_TRUE(log.errors().empty());
}
