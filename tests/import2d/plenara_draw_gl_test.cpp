// A document drawn with codes 0 and 4 and a selection frame with handles, read back.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fixture_writer.h"
#include "gl_display.h"
#include "import2d/plenara/document.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"

using namespace plenara_fixtures;

namespace {
constexpr int kW = 128, kH = 128;

// Packs the bytes with red lowest, so 0xff0000ff is red and 0xffff0000 is blue. There is no range
// check: x and y must lie inside the frame.
uint32_t pixelAt(const std::vector<uint8_t>& b, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
}

// Allows each colour channel to differ by up to 24, which leaves room for blending at line edges.
// Alpha is not compared.
bool near(uint32_t a, uint32_t b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(static_cast<int>((a >> (8 * c)) & 0xff) - static_cast<int>((b >> (8 * c)) & 0xff)) > 24)
            return false;
    return true;
}
}  // namespace

// Each stage draws into the offscreen framebuffer and is read back before the next: strokes alone,
// boxes and frame on top of them, then a sampled contour and a caret, each on a cleared picture.
TEST(PlenaraDraw, ShapesBoxesAndFrameReachThePixels) {
    KVQ_REQUIRE_DISPLAY();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    gfxSetGLAttributes(1, 0);
    setSharedGLContext(true);
    PlatformWindow window;
    ASSERT_TRUE(window.create("PlenaraDraw", kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
    window.makeCurrent();
    platform::OffscreenFramebuffer fbo;
    ASSERT_TRUE(fbo.create(kW, kH));
    // Without the depth test later drawing covers earlier drawing whatever its z, as the box over
    // the stroke has to.
    glDisable(GL_DEPTH_TEST);
    // Bottom is given as kH and top as 0, so y runs down and one unit is one pixel. Coordinates
    // ending in .5 therefore fall on pixel centres.
    gfxSetOrtho(0.f, float(kW), float(kH), 0.f, -10.f, 10.f);
    gfxSetClearColour(255, 255, 255, 255);
    gfxClear(GL_COLOR_BUFFER_BIT);

    PlenaraDocument doc;
    doc.layers().shapes.push_back(squareShape(10.5f, 10.5f, 30));
    doc.layers().shapes.push_back(squareShape(0.5f, 0.5f, 30));
    // The square now spans 60.5 to 90.5 across and 10.5 to 40.5 down, so pixel (75, 40) is on its
    // bottom edge.
    doc.layers().shapes[1].transform = Matrix2D::translation(60, 10);
    doc.layers().shapes[1].internal->properties->strokeColour = ColourRGBA{0, 0, 1, 1};
    doc.layers().shapes[1].selected = true;

    ShapeOperation op;
    doc.updateBounds(op);
    op.opCode = kOpDraw;
    doc.visitShapes(op);
    const std::vector<uint8_t> strokes = fbo.capture();
    // Blue here, before the box pass, proves that the green found later at the same pixel comes
    // from the selection box.
    EXPECT_TRUE(near(pixelAt(strokes, 75, 40), 0xffff0000u)) << std::hex << pixelAt(strokes, 75, 40);
    op.opCode = kOpSelectionBoxes;
    // The frame below is given in document units, so no shape's matrix may still apply.
    gfxSetModelMatrix(Matrix34());
    op.boxColour = 0xff00aa00u;
    doc.visitShapes(op);
    // Centre (64.5, 90.5) with size 60 by 30 puts the corners at 34.5 and 94.5 across, 75.5 and
    // 105.5 down; the handle checks read those pixels.
    op.frame.init({64.5f, 90.5f}, {60, 30}, {64.5f, 90.5f}, true, false, 0);
    op.frame.draw(1.f);

    const std::vector<uint8_t> px = fbo.capture();
    EXPECT_TRUE(near(pixelAt(px, 20, 10), 0xff0000ffu)) << std::hex << pixelAt(px, 20, 10);  // red stroke
    EXPECT_TRUE(near(pixelAt(px, 25, 25), 0xffffffffu));                                      // inside
    EXPECT_TRUE(near(pixelAt(px, 75, 40), 0xff00aa00u)) << std::hex << pixelAt(px, 75, 40);  // selection box
    EXPECT_TRUE(near(pixelAt(px, 25, 40), 0xff0000ffu));  // the unselected shape has no box
    EXPECT_TRUE(near(pixelAt(px, 45, 105), 0xff000000u)) << std::hex << pixelAt(px, 45, 105);  // frame outline
    for (auto [x, y] : {std::pair{34, 75}, {94, 75}, {94, 105}, {34, 105}})
        EXPECT_TRUE(near(pixelAt(px, x, y), 0xffcdb454u)) << x << "," << y << " " << std::hex << pixelAt(px, x, y);
    EXPECT_TRUE(platform::saveRGBAasPNG(std::string(KVQ_BINARY_DIR) + "/plenara_draw.png", px.data(), kW, kH));

    // A contour sampled into 2D lines in the current colour; an open one leaves its last piece out.
    gfxClear(GL_COLOR_BUFFER_BIT);
    gfxSetModelMatrix(Matrix34());
    ShapeContour open;
    for (Vec2 p : {Vec2(10.5f, 60.5f), Vec2(50.5f, 60.5f), Vec2(50.5f, 100.5f)}) open.addPoint(ShapePoint(p, {}, {}));
    open.closed = false;
    set2DColour(0xff00aa00u);
    open.drawSampled();
    const std::vector<uint8_t> sampled = fbo.capture();
    EXPECT_TRUE(near(pixelAt(sampled, 30, 60), 0xff00aa00u)) << std::hex << pixelAt(sampled, 30, 60);
    EXPECT_TRUE(near(pixelAt(sampled, 50, 77), 0xff00aa00u)) << std::hex << pixelAt(sampled, 50, 77);
    // (30, 80) is the middle of the straight line from the last point back to the first, where a
    // closing piece would show.
    EXPECT_TRUE(near(pixelAt(sampled, 30, 80), 0xffffffffu)) << "no closing piece";

    // The caret of a text being edited blinks with the program clock: red, then grey.
    FakeClock clock(1200);
    std::vector<Shape> letters{letterShape('A', 40)};
    letters[0].recordKind = 0;
    auto text = makeGroupShape(letters, 7);
    // The cast is unchecked: it holds only because type code 7 makes makeGroupShape build a text.
    auto* t = static_cast<InternalShape_text*>(text.get());
    t->startEditing(true);
    t->caretShown = 1;
    PlenaraDocument edited;
    edited.layers().shapes.push_back(Shape(0, std::move(text)));
    // The caret then covers y from 20.5 to 30.5, and row 25 is its middle.
    edited.layers().shapes[0].transform = Matrix2D::translation(100.5f, 30.5f);
    for (auto [advance, colour] : {std::pair<uint64_t, uint32_t>{0, 0xff0000ffu}, {400, 0xffaaaaaau}}) {
        // Advances add up: the clock reads 1200 in the first round and 1600 in the second.
        clock.advance(advance);
        gfxClear(GL_COLOR_BUFFER_BIT);
        ShapeOperation draw;
        draw.reset(true);
        draw.opCode = kOpDraw;
        edited.visitShapes(draw);
        const std::vector<uint8_t> caret = fbo.capture();
        // Caret before the letter (index clamped to 0): at x = 100.5, from the baseline up 10.
        EXPECT_TRUE(near(pixelAt(caret, 100, 25), colour)) << std::hex << pixelAt(caret, 100, 25);
    }

    // The framebuffer has to go while its GL context still exists; left to its destructor, it
    // would be released after the window and SDL were gone.
    fbo.release();
    window.destroy();
    setSharedGLContext(false);
    SDL_Quit();
}
