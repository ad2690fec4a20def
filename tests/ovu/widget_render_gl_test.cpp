/*
 * Draws small widget trees with OpenGL and reads single pixels back to check borders, visibility,
 * opacity, clipping and image loading. The drawing tests add widgets to the fixture's screen, call
 * draw() and then look up colours with at(x, y), counted from the top left. The scissor functions
 * keep a current clip rectangle outside the widgets, so tests also check that it is restored. The
 * image test uses real files in a temporary folder and counts loads through a hook.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "ovu/container.h"
#include "ovu/scissor.h"
#include "ovu/texture.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

namespace {
// Sizes are plain pixels here, so a pixel's expected owner follows from adding up widths, heights
// and margins.
std::shared_ptr<Widget> rect(float w, float h, uint32_t bg, int32_t vis = Visible) {
    auto r = std::make_shared<Widget>();
    r->widthValue = w;
    r->heightValue = h;
    r->backgroundColour = bg;
    r->visibility = vis;
    return r;
}
}  // namespace

using WidgetRender = OvuGl;

TEST_F(WidgetRender, BackgroundAndBordersWithLongerBottomLine) {
    struct Case {
        const char* name;
        uint32_t right;
        uint32_t expectRight;
    } cases[] = {
        {"right side drawn", kWhite, kWhite},
        {"right side equal to the background is not drawn", kRed, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's widget; otherwise the new one would be stacked beneath it.
        screen_->removeAllChildren();
        // With its margins of 10, the widget covers columns 10 to 29 and rows 10 to 19. The checks
        // below sample its edge lines, its inside and points just beyond it.
        auto w = rect(20, 10, kRed);
        w->margin.left = 10;
        w->margin.top = 10;
        w->sideColours[0] = kGreen;   // top
        w->sideColours[1] = c.right;  // right
        w->sideColours[2] = kYellow;  // bottom
        w->sideColours[3] = kBlue;    // left
        screen_->addChild(w);
        draw();
        EXPECT_EQ(at(15, 10), kGreen);
        EXPECT_EQ(at(10, 14), kBlue);
        EXPECT_EQ(at(29, 14), c.expectRight);
        EXPECT_EQ(at(15, 19), kYellow);
        EXPECT_EQ(at(29, 19), kYellow);  // the bottom line reaches the last column
        EXPECT_EQ(at(15, 14), kRed);
        EXPECT_EQ(at(31, 14), kBlack);
        EXPECT_EQ(at(15, 21), kBlack);
    }
}

TEST_F(WidgetRender, VisibilityKinds) {
    auto hidden = rect(30, 20, kRed, Hidden);
    auto visible = rect(30, 20, kGreen);
    auto collapsed = rect(30, 20, kBlue, Collapsed);
    auto overlapping = rect(10, 10, kYellow, Overlapping);
    overlapping->margin.left = 50;
    auto clip = std::make_shared<Container>();
    // Smaller than its 60 px child, so whatever shows beyond 20 px would have escaped the clip.
    clip->widthValue = clip->heightValue = 20;
    clip->visibility = Clipped;
    clip->addChild(rect(60, 60, kMagenta));
    // A braced list in a range-for needs one element type, hence the cast of the container to
    // Widget.
    for (auto& w : {hidden, visible, collapsed, overlapping, std::static_pointer_cast<Widget>(clip)})
        screen_->addChild(w);
    draw();
    EXPECT_EQ(at(5, 5), kBlack);     // hidden keeps its space, draws nothing
    EXPECT_EQ(at(5, 25), kGreen);    // below the hidden one
    EXPECT_EQ(at(5, 45), kMagenta);  // collapsed takes no space: the clipped box follows
    EXPECT_EQ(at(25, 45), kBlack);   // the clipped child is cut at 20 px
    EXPECT_EQ(at(5, 65), kBlack);
    EXPECT_EQ(at(55, 5), kYellow);  // overlapping stands at the top, over nothing
    EXPECT_FLOAT_EQ(overlapping->layoutY, 0);
}

TEST_F(WidgetRender, OpacityScalesAlpha) {
    auto w = rect(20, 20, kWhite);
    w->opacity = 0.5f;
    screen_->addChild(w);
    draw();
    const uint32_t p = at(5, 5);
    // White at half opacity over black is 255 x 0.5 = 127.5; the margin of 2 allows for rounding
    // in the blend.
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
}

using Scissor = OvuGl;

TEST_F(Scissor, TopLeftRectanglesBecomeGlBoxesAndNest) {
    setScissorTargetHeight(600);
    setScissor(10, 20, 100, 50);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    // OpenGL counts from the bottom, so the top-left y is turned over: 600 - 20 - 50 = 530.
    EXPECT_EQ(box[1], 530);
    EXPECT_EQ(box[2], 100);
    EXPECT_EQ(box[3], 50);
    pushScissor(0, 0, 50, 40);  // cut to the parent's rectangle
    // The parent spans x 10 to 110 and y 20 to 70. Cut with 0 to 50 and 0 to 40, that leaves x 10
    // to 50 and y 20 to 40, a 40 x 20 rectangle.
    ClipRect r = currentScissor();
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 20);
    clearScissor();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // Puts the fixture's height back in place of the 600 px used for this test.
    setScissorTargetHeight(kH);
}

TEST_F(Scissor, EmptyIntersectionDrawsNothingWithoutGlError) {
    // Drains errors left from earlier calls, so that the check after draw() reports only what
    // drawing caused.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto outer = std::make_shared<Container>();
    outer->widthValue = outer->heightValue = 20;
    outer->visibility = Clipped;
    auto inner = std::make_shared<Container>();
    inner->widthValue = inner->heightValue = 20;
    // The outer clip ends at row 20 and the inner starts at row 40, so a plain subtraction would
    // give a height of -20. glScissor rejects negative sizes with GL_INVALID_VALUE.
    inner->margin.top = 40;  // lies outside its parent's clip rectangle
    inner->visibility = Clipped;
    inner->addChild(rect(20, 20, kRed));
    outer->addChild(inner);
    screen_->addChild(outer);
    draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // ASSERT stops at the first wrong pixel instead of reporting them one by one.
    for (uint32_t p : px_) ASSERT_EQ(p, kBlack);
    EXPECT_EQ(currentScissor().width, kNoClip);  // restored after the tree
}

using ImageCache = OvuGl;

TEST_F(ImageCache, LoadsOnceByNameAndRetriesAfterFailure) {
    // The process id keeps test runs that happen at the same time out of each other's folder.
    const std::string dir = ::testing::TempDir() + "ovu_images_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    ASSERT_TRUE(platform::saveRGBAasPNG(dir + "/x.png", rgba.data(), 4, 4));
    ASSERT_TRUE(platform::saveRGBAasPNG(dir + "/y.data", rgba.data(), 4, 4));
    ui_->setImageFolder(dir);
    std::vector<std::string> loads;
    // Notes the path and then does the real load, so the list shows when the cache was bypassed
    // and which file name was built.
    ui_->hooks().loadImage = [&](const std::string& p) {
        loads.push_back(p);
        return loadTextureFile(p);
    };
    auto t = ui_->getImage("x");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 4);
    // The same texture comes back and the list below still has one entry, so the second request
    // was served from the cache.
    EXPECT_EQ(ui_->getImage("x"), t);
    EXPECT_EQ(loads, std::vector<std::string>{dir + "/x.png"});
    EXPECT_TRUE(ui_->getImage("y.data"));  // an extension is kept as named
    EXPECT_EQ(loads.back(), dir + "/y.data");
    EXPECT_FALSE(ui_->getImage("late"));
    EXPECT_FALSE(ui_->getImage("late"));
    EXPECT_EQ(loads.size(), 4u);  // failures are not cached
    // Once the file exists, the same name loads, which a remembered failure would prevent.
    ASSERT_TRUE(platform::saveRGBAasPNG(dir + "/late.png", rgba.data(), 4, 4));
    EXPECT_TRUE(ui_->getImage("late"));
    EXPECT_FALSE(ui_->getImage(""));
    // rmdir only removes an empty folder, so the files go first.
    for (const char* f : {"/x.png", "/y.data", "/late.png"}) std::remove((dir + f).c_str());
    rmdir(dir.c_str());
}
