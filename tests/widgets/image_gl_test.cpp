/*
 * Draws image and progress bar widgets with real OpenGL and checks single pixels of the result.
 * The fixture opens a hidden window, makes its context current and sets up an offscreen
 * framebuffer, in that order, since the GL calls need the context. Test pictures are made by
 * ImageMagick, loaded as textures and then either read back directly or drawn and captured. Both
 * ways give pixels as 32-bit values with red in the lowest byte, so one set of colour constants
 * serves for all comparisons.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_display.h"
#include "ovu/sdl_window.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/progress_bar.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/window.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "x11_video.h"

using namespace ovu;

namespace {

class ImageGl : public ::testing::Test {
public:
    // Size of the window and the framebuffer alike; pixel() also relies on kW as the row length of
    // a capture.
    static constexpr int kW = 120, kH = 80;

protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11()) << SDL_GetError();
        // SDL applies GL attributes when a window is created, so they must be set before create().
        gfxSetGLAttributes(1, 0);
        setSharedGLContext(true);
        win_ = std::make_shared<SdlNativeWindow>();
        ASSERT_TRUE(win_->create("ImageGl", kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, ""));
        win_->makeCurrent();
        ASSERT_TRUE(fbo_.create(kW, kH));
        win_->begin2d();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // The framebuffer's GL objects belong to the context, so they go before the window does.
        fbo_.release();
        win_.reset();
        setSharedGLContext(false);
    }

    // Writes a PNG with ImageMagick: convert <args> <kind>:<dir>/<name>; returns the path.
    std::string makePng(std::vector<std::string> args, const std::string& kind, const std::string& name) {
        // The kind goes in front of the output path as ImageMagick's format prefix, which selects
        // the PNG variant whatever the file name says. A failure is only recorded, because
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value; the
        // caller's load check then stops the test.
        args.insert(args.begin(), "convert");
        args.push_back(kind + ":" + dir_.file(name));
        const ProcessResult r = runProcess(args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return dir_.file(name);
    }

    // Fetches level 0 as four bytes a pixel, one uint32_t each. On a little-endian machine the
    // bytes R, G, B, A read as 0xAABBGGRR.
    static std::vector<uint32_t> readBack(const Texture& t) {
        std::vector<uint32_t> px(static_cast<size_t>(t.width) * t.height);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }

    // Builds the same 0xAABBGGRR value from a captured RGBA byte buffer. x and y must lie inside
    // kW x kH; there is no bounds check.
    uint32_t pixel(const std::vector<uint8_t>& b, int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
        return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
    }

    TempDir dir_;
    std::shared_ptr<SdlNativeWindow> win_;
    platform::OffscreenFramebuffer fbo_;
};

// Alpha is the top byte and red the lowest, so opaque red is 0xFF0000FF and opaque blue
// 0xFFFF0000.
constexpr uint32_t kRed = 0xFF0000FF, kLime = 0xFF00FF00, kBlue = 0xFFFF0000, kYellow = 0xFF00FFFF,
                   kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// Neither 9 nor 3 is a multiple of 4, OpenGL's default row alignment for uploads. A loader that
// left it at the default would read the second row from the wrong offset, which the second row of
// each pattern reveals.
TEST_F(ImageGl, EveryPngKindUploadsAsRgbaRows) {
    // 3 x 2 pixels: odd width, so RGB rows are 9 bytes and grey rows 3.
    const std::vector<std::string> colour = {"-size", "1x1", "xc:red", "xc:lime", "xc:blue", "+append", "(",
                                             "xc:yellow", "xc:black", "xc:white", "+append", ")", "-append"};
    // +append joins tiles side by side and -append stacks rows; the brackets build the lower row
    // on its own before it goes under the upper one.
    const std::vector<std::string> grey = {"-size", "1x1", "xc:white", "xc:black", "xc:white", "+append", "(",
                                           "xc:black", "xc:white", "xc:black", "+append", ")", "-append"};
    const std::vector<uint32_t> colourPx = {kRed, kLime, kBlue, kYellow, kBlack, kWhite};
    const std::vector<uint32_t> greyPx = {kWhite, kBlack, kWhite, kBlack, kWhite, kBlack};
    struct Case {
        const char* kind;
        const std::vector<std::string>* pattern;
        std::vector<std::string> extra;
        const std::vector<uint32_t>* expected;
    } cases[] = {
        {"PNG8", &colour, {}, &colourPx},
        {"PNG24", &colour, {}, &colourPx},
        {"PNG48", &colour, {"-depth", "16"}, &colourPx},
        {"PNG32", &colour, {}, &colourPx},
        {"PNG", &grey, {"-colorspace", "Gray", "-type", "Grayscale"}, &greyPx},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = *c.pattern;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto t = Image::loadTexture(makePng(args, c.kind, std::string(c.kind) + ".png"));
        ASSERT_TRUE(t) << c.kind;
        ASSERT_EQ(t->width, 3);
        ASSERT_EQ(t->height, 2);
        EXPECT_EQ(readBack(*t), *c.expected) << c.kind;
    }
    EXPECT_FALSE(Image::loadTexture(dir_.file("missing.png")));
}

// A 20 x 10 picture, red on the left half and blue on the right, drawn in each mode.
TEST_F(ImageGl, ThreeScaleModesDraw) {
    auto tex = Image::loadTexture(
        makePng({"-size", "10x10", "xc:red", "xc:blue", "+append"}, "PNG24", "rb.png"));
    ASSERT_TRUE(tex);
    struct Case {
        int mode;
        float x, y, w, h;
        // expected: a red point, a blue point, a point left black
        int rx, ry, bx, by, ex, ey;
    } cases[] = {
        {Image::None, 0, 0, 60, 60, 5, 5, 15, 5, 25, 5},           // natural 20 x 10
        {Image::Stretch, 0, 0, 60, 20, 10, 15, 50, 15, 30, 25},    // fills 60 x 20
        {Image::KeepAspectRatio, 0, 0, 40, 40, 5, 20, 35, 20, 20, 5},  // 40 x 20 at y + 10
    };
    for (const auto& c : cases) {
        // The cases share one framebuffer, so a previous picture would otherwise show at the
        // points expected to be black.
        glClear(GL_COLOR_BUFFER_BIT);
        Image i;
        i.setTexture(tex);
        i.setScaleMode(c.mode);
        // drawContent() is called without a layout pass, so the test sets the drawn position and
        // size itself. For KeepAspectRatio the scale is min(40 / 20, 40 / 10) = 2, giving 40 x 20
        // with (40 - 20) / 2 = 10 left free above and below.
        i.drawnX = c.x;
        i.drawnY = c.y;
        i.width = c.w;
        i.height = c.h;
        i.drawContent();
        const std::vector<uint8_t> b = fbo_.capture();
        EXPECT_EQ(pixel(b, c.rx, c.ry), kRed) << c.mode;
        EXPECT_EQ(pixel(b, c.bx, c.by), kBlue) << c.mode;
        EXPECT_EQ(pixel(b, c.ex, c.ey), kBlack) << c.mode;
    }
    // The widget colour tints the picture.
    glClear(GL_COLOR_BUFFER_BIT);
    Image tinted;
    tinted.setTexture(tex);
    tinted.setScaleMode(Image::None);
    // Opaque black multiplies the red channel to 0.
    tinted.colour = 0xFF000000;
    tinted.drawContent();
    EXPECT_EQ(pixel(fbo_.capture(), 5, 5), kBlack);
}

// Flat bars fill value x width from the left, also past the right edge.
TEST_F(ImageGl, FlatProgressFillsItsFraction) {
    for (float value : {0.5f, 1.5f}) {
        glClear(GL_COLOR_BUFFER_BIT);
        ProgressBar bar;
        bar.setIndeterminate(false);
        bar.setValue(value);
        bar.colour = kRed;
        bar.drawnX = 10;
        bar.drawnY = 10;
        bar.width = 40;
        bar.height = 10;
        bar.drawContent();
        const std::vector<uint8_t> b = fbo_.capture();
        // The bar starts at x = 10. At 0.5 it covers 20 pixels and ends at 30, between the points
        // 29 and 31; at 1.5 it covers 60 and ends at 70, between 69 and 71, though the widget
        // itself ends at 50.
        EXPECT_EQ(pixel(b, 11, 15), kRed) << value;
        EXPECT_EQ(pixel(b, 29, 15), kRed) << value;
        EXPECT_EQ(pixel(b, 31, 15), value > 1 ? kRed : kBlack) << value;
        EXPECT_EQ(pixel(b, 69, 15), value > 1 ? kRed : kBlack) << value;
        EXPECT_EQ(pixel(b, 71, 15), kBlack) << value;
    }
}

}  // namespace
