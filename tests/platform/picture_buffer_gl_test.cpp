// The kept picture: drawn into buffers of its own, laid over the target exactly (single-sampled)
// or with its edges' coverage kept (multisampled), and made anew only when size or samples change.
#include <vector>

#include "gl_fixture.h"
#include "platform/gl.h"
#include "platform/picture_buffer.h"

using PictureBufferTest = GlCanvas;

namespace {

// A triangle over the left half of the viewport with a slanted right edge, in clip space.
void drawSlantedTriangle() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 0, 0, 255);
    const GLfloat corners[6] = {-1, -1, 0.3f, -1, -1, 1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

TEST_F(PictureBufferTest, LiesOverTheTargetAsADirectDrawWouldAndIsMadeAnewOnlyWhenItMust) {
    if (!ready_) return;
    platform::PictureBuffer picture;
    EXPECT_EQ(platform::PictureBuffer::samplesOfBoundBuffer(), 0);
    EXPECT_TRUE(picture.prepare(kW, kH, 0));
    ASSERT_TRUE(picture.valid());
    EXPECT_FALSE(picture.prepare(kW, kH, 0));  // kept
    picture.beginDrawing();
    picture.clear();
    drawSlantedTriangle();
    picture.endDrawing();

    // The same triangle drawn straight onto the grey target, and the picture laid over grey.
    gfxSetViewport(0, 0, kW, kH);
    clear(90, 90, 90);
    drawSlantedTriangle();
    const std::vector<uint32_t> direct = grab();
    clear(90, 90, 90);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    picture.composite();
    EXPECT_EQ(grab(), direct);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);  // the caller's blending is back
    EXPECT_TRUE(picture.prepare(kW / 2, kH, 0));
}

TEST_F(PictureBufferTest, AMultisampledTargetGetsAMultisampledPictureWithSoftEdges) {
    if (!ready_) return;
    if (!glRenderbufferStorageMultisample) GTEST_SKIP() << "no multisampled render buffers";
    // A four-sample target of the canvas's size, resolved into the canvas to be read.
    GLuint fbo = 0, rb[2] = {};
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH_COMPONENT24, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    gfxSetViewport(0, 0, kW, kH);
    const int samples = platform::PictureBuffer::samplesOfBoundBuffer();
    EXPECT_EQ(samples, 4);

    platform::PictureBuffer picture;
    picture.prepare(kW, kH, samples);
    ASSERT_TRUE(picture.valid());
    picture.beginDrawing();
    picture.clear();
    drawSlantedTriangle();
    picture.endDrawing();
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), fbo);
    clear(0, 0, 255);
    picture.composite();
    canvas_.target().bind();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    canvas_.target().bind();
    int red = 0, blue = 0, between = 0;
    for (uint32_t p : grab()) {
        const uint32_t r = p & 0xff, b = (p >> 16) & 0xff;
        red += p == kRed;
        blue += p == kBlue;
        between += r > 0 && r < 255 && b > 0 && b < 255 && r + b >= 250 && r + b <= 260;
    }
    EXPECT_GT(red, kW * kH / 4);
    EXPECT_GT(blue, kW * kH / 4);
    EXPECT_GT(between, kH / 2);  // the slanted edge's pixels mix the two by their coverage
    glDeleteRenderbuffers(2, rb);
    glDeleteFramebuffers(1, &fbo);
}
