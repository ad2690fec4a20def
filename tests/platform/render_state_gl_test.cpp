/*
 * Sets fixed-function GL state through the gfx calls and reads it back from GL, or draws and reads
 * pixels. GL state outlasts the call that set it, so the tests first put the matrix mode, depth
 * test or matrices into a known condition, often the opposite of what they expect, to show that
 * the call itself made the change.
 */
#include <vector>

#include "gl_fixture.h"

using RenderState = GlCanvas;

namespace {

// GL hands matrices back column by column, so elements 12 to 14 are the translation.
std::vector<float> glMatrix(GLenum which) {
    std::vector<float> m(16);
    glGetFloatv(which, m.data());
    return m;
}

GLint matrixMode() {
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    return mode;
}

}  // namespace

TEST_F(RenderState, PerspectiveFollowsViewportAndFarNear) {
    gfxSetViewport(0, 0, 64, 32);
    struct Case {
        float farPlane, nearPlane;
    } cases[] = {{500, 1}, {100, 2}, {1000, 0.5f}};
    for (const auto& tc : cases) {
        gfxSetFarNear(tc.farPlane, tc.nearPlane);
        // Depth testing off and the model-view matrix selected: both must be changed by the call
        // below.
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        gfxSetPerspective(800.f);
        EXPECT_EQ(matrixMode(), GL_PROJECTION);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        const auto p = glMatrix(GL_PROJECTION_MATRIX);
        const float f = tc.farPlane, n = tc.nearPlane;
        // glFrustum with halfH = 32 * 0.5 / 800 * near, halfW = halfH * 64 / 32.
        const float halfH = 32 * 0.5f / 800.f * n, halfW = halfH * 2;
        EXPECT_NEAR(p[0], n / halfW, 1e-3f);
        EXPECT_NEAR(p[5], n / halfH, 1e-3f);
        EXPECT_NEAR(p[10], -(f + n) / (f - n), 1e-5f);
        EXPECT_NEAR(p[14], -2 * f * n / (f - n), 1e-3f);
    }
    gfxResetState();
}

TEST_F(RenderState, ModelMatrixLoadsTheTwelveFloatsAsColumns) {
    Matrix34 m;
    // Twelve different values, so a swapped row or column cannot go unnoticed.
    for (int i = 0; i < 12; ++i) m.m[i] = static_cast<float>(i + 1);
    gfxSetPerspective(500.f);  // leaves the projection selected
    gfxSetModelMatrix(m);
    EXPECT_EQ(matrixMode(), GL_MODELVIEW);
    const float expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};
    const auto mv = glMatrix(GL_MODELVIEW_MATRIX);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], expected[i]) << i;
    const auto proj = glMatrix(GL_PROJECTION_MATRIX);
    EXPECT_NE(proj[0], 1.f);  // the projection survived

    gfxSetOrtho(0, 10, 0, 20, -1, 1);
    EXPECT_EQ(matrixMode(), GL_MODELVIEW);
    // This element held 10 from the model matrix above, so zero shows that it was replaced.
    EXPECT_EQ(glMatrix(GL_MODELVIEW_MATRIX)[12], 0.f);
    EXPECT_NEAR(glMatrix(GL_PROJECTION_MATRIX)[0], 2.f / 10, 1e-6f);
}

TEST_F(RenderState, LightColoursAndDirections) {
    auto lightf = [](GLenum light, GLenum what) {
        std::vector<float> v(4);
        glGetLightfv(light, what, v.data());
        return v;
    };
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const uint8_t red[4] = {255, 0, 0, 255};
    // Slots 2 and -1 leave no trace: light 0 reads half grey and black below.
    gfxSetLightColour(2, red);
    gfxSetLightColour(-1, red);
    gfxSetLightDirection(0, {0, 0, 1});
    EXPECT_EQ(lightf(GL_LIGHT0, GL_DIFFUSE), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(lightf(GL_LIGHT0, GL_AMBIENT), (std::vector<float>{0, 0, 0, 1}));

    const uint8_t grey[4] = {51, 102, 153, 255};
    // Setting a colour stores it without touching GL. Applying selector 1 puts slot 1 into the
    // diffuse colour (51/255 = 0.2), and selector 0 puts slot 0 into the ambient one.
    gfxSetLightColour(1, grey);
    gfxSetLightColour(0, red);
    gfxApplyLightColour(1, 7);  // unknown selector: nothing
    EXPECT_EQ(lightf(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{0, 0, 0, 1}));
    gfxApplyLightColour(1, 1);
    EXPECT_EQ(lightf(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{0.2f, 0.4f, 0.6f, 1}));
    gfxApplyLightColour(1, 0);
    EXPECT_EQ(lightf(GL_LIGHT1, GL_AMBIENT), (std::vector<float>{1, 0, 0, 1}));

    // The direction is taken through the model-view matrix current at the call.
    Matrix34 quarterTurn;  // x -> y, y -> -x
    quarterTurn.setAxis(0, {0, 1, 0});
    quarterTurn.setAxis(1, {-1, 0, 0});
    gfxSetModelMatrix(quarterTurn);
    gfxSetLightDirectionAlt(1, {1, 0, 0});
    const auto pos = lightf(GL_LIGHT1, GL_POSITION);
    EXPECT_NEAR(pos[0], 0, 1e-6f);
    EXPECT_NEAR(pos[1], 1, 1e-6f);
    // A fourth component of 0 makes this a direction, not a place.
    EXPECT_EQ(pos[3], 0.f);

    gfxLightingOn();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING) && glIsEnabled(GL_LIGHT0));
    gfxLightingOff();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING) || glIsEnabled(GL_LIGHT0));
    gfxResetState();
}

TEST_F(RenderState, DrawWithoutIndicesDrawsEveryVertex) {
    // Screen pixels: origin top-left. Two triangles covering the left and right halves of row 10-20.
    const float six[] = {2, 10, 0, 30, 10, 0, 2, 20, 0, /**/ 34, 10, 0, 62, 10, 0, 34, 20, 0};
    clear();
    glColor4ub(255, 255, 255, 255);
    gfxSetColourStream(nullptr);
    gfxSetVertexStream(six);
    gfxDrawElements(GL_TRIANGLES, nullptr, 6);
    // At y = 12 the left triangle reaches from x = 2 to about 24, the right one from 34 to about
    // 56.
    EXPECT_EQ(at(6, 12), kWhite);
    EXPECT_EQ(at(38, 12), kWhite);
    EXPECT_EQ(at(6, 40), kBlack);

    // 70,000 vertices: all degenerate but the last triangle, which lies beyond index 65,535.
    std::vector<float> many(70000 * 3, 1.f);
    const float last[] = {10, 40, 0, 50, 40, 0, 10, 60, 0};
    // 69,996 is divisible by 3, so these vertices form one whole triangle; the single vertex after
    // them completes none.
    std::copy(last, last + 9, many.end() - 9 - 3);  // vertices 69,996 .. 69,998
    clear();
    gfxSetVertexStreamAlt(many.data());
    gfxDrawElements(GL_TRIANGLES, nullptr, 70000);
    EXPECT_EQ(at(14, 44), kWhite);
    EXPECT_EQ(at(40, 20), kBlack);

    // With indices: only the listed vertices.
    const uint32_t idx[] = {3, 4, 5};
    clear();
    gfxSetVertexStream(six);
    gfxDrawElements(GL_TRIANGLES, idx, 3);
    EXPECT_EQ(at(6, 12), kBlack);
    EXPECT_EQ(at(38, 12), kWhite);
    // The streams point into local arrays, so the vertex array must be off before they go out of
    // scope.
    gfxSetVertexStream(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(RenderState, ScreenOrthoIsTopLeftPixels) {
    clear();
    gfxSetClearColour(0x1C, 0x7C, 0x8C, 255);
    gfxClear(GL_COLOR_BUFFER_BIT);
    // Pixels read as 0xAABBGGRR, hence the reversed order of the bytes.
    EXPECT_EQ(at(0, 0), 0xFF8C7C1Cu);
    set2DColour(kBlue);
    // One pixel at the origin; its neighbour below must keep the clear colour.
    fill2DRect({0, 0}, {1, 1});
    EXPECT_EQ(at(0, 0), kBlue);
    EXPECT_EQ(at(0, 1), 0xFF8C7C1Cu);
    EXPECT_EQ(gfxScreenWidth(), kW);
    EXPECT_EQ(gfxScreenHeight(), kH);
}
