/*
 * Draws single shapes and a mesh into the test framebuffer and checks them by the vertices they
 * produce and by pixels read back. The shape helpers are examined through one vertex array and one
 * record of the last draw, so each check on them has to follow its own draw call. The mesh test
 * covers work done once and then reused: wire indices stored in the mesh, and textures found again
 * by folder and name.
 */
#include "kvq_build_paths.h"
#include <cmath>

#include "model/primitives.h"
#include "platform/texture.h"
#include "view/draw_primitives.h"
#include "view/gl_requirements.h"
#include "view/scene_draw.h"
#include "view_gl_fixture.h"

namespace {

using PrimitivesGl = ViewGl;

TEST_F(PrimitivesGl, ArcsRingsAndQuads) {
    centredOrtho();
    clear();
    glColor4ub(255, 255, 255, 255);
    drawArc({0, 0, 0}, 50, 1.0f, 1.0f);
    EXPECT_EQ(shapes::lastDraw().count, 1);
    // The angles run backwards from 2 to 1, which leaves the fan two vertices. Floats 3 to 5 hold
    // the second one, and it lies at the end angle: x = 50 * cos(1.0), about 27.
    drawFilledArc({0, 0, 0}, 50, 2.0f, 1.0f);
    EXPECT_EQ(shapes::lastDraw().count, 2);
    EXPECT_EQ(shapes::lastDraw().mode, GL_TRIANGLE_FAN);
    EXPECT_FLOAT_EQ(shapes::vertexArray()[3], 50.f * std::cos(1.0f));

    // A ring about z with a 0.1 rad gap centred on -pi/2: the gap stays empty.
    clear();
    drawRingSector({0, 0, 0}, 1, 100, 80, -1.5707964f + 0.05f, 4.712389f - 0.05f);
    EXPECT_EQ(atCentred(0, -90), kOpaqueBlack);
    EXPECT_EQ(atCentred(0, 90), kOpaqueWhite);
    EXPECT_EQ(atCentred(-90, 0), kOpaqueWhite);
    EXPECT_EQ(atCentred(0, 0), kOpaqueBlack);
    // Two vertices per angle sample, one for each radius, make up the ring's count.
    const int samples = shapes::angleSampleCount(-1.5707964f + 0.05f, 4.712389f - 0.05f);
    EXPECT_EQ(shapes::lastDraw().count, 2 * samples);
    drawRingSector({0, 0, 0}, 3, 100, 80, 0, 1);  // an unknown axis draws nothing
    EXPECT_EQ(shapes::lastDraw().count, 2 * samples);

    // The outlined quad repeats its first point, so its closing (left) edge is drawn.
    clear();
    drawQuad({-50.5f, -50.5f, 0}, {50.5f, -50.5f, 0}, {50.5f, 50.5f, 0}, {-50.5f, 50.5f, 0}, false);
    EXPECT_EQ(shapes::lastDraw().count, 5);
    EXPECT_EQ(shapes::vertexArray()[12], shapes::vertexArray()[0]);
    glFlush();
    EXPECT_EQ(atCentred(-50.5f, 0), kOpaqueWhite);
    EXPECT_EQ(atCentred(0, 0), kOpaqueBlack);
}

TEST_F(PrimitivesGl, WireBoxVisitsSixteenCornersAndSpansAreClamped) {
    centredOrtho();
    clear();
    glColor4ub(255, 255, 255, 255);
    drawWireBox({-40, -40, -40}, {40, 40, 40});
    EXPECT_EQ(shapes::lastDraw().count, 16);
    const float* v = shapes::vertexArray();
    // A 0 picks the box's minimum and a 1 its maximum on that axis. Followed as one connected
    // line, the 16 corners give 15 segments: the 12 edges, three of them passed twice.
    const float expected[16][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1},
                                   {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                   {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {1, 0, 0}};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(v[3 * i + k], expected[i][k] ? 40.f : -40.f) << i;
    // A ring sector over 30 rad would need 1500 samples; it is cut to the arrays.
#ifdef NDEBUG
    drawRingSector({0, 0, 0}, 1, 100, 80, 0.f, 30.f);
    EXPECT_LE(shapes::lastDraw().count, shapes::kArraySize);
#endif
}

TEST_F(PrimitivesGl, WireframeCacheIsBuiltOnceAndTexturesUploadOnce) {
    centredOrtho();
    PLXRmesh cube = createCuboidMesh({0, 0, 0}, {50, 50, 50}, 1, 0xffffffffu, false);
    const size_t triangles = cube.triangleCount();
    drawMesh(cube, 1);
    // Each triangle gives three edges with two ends each, so six indices.
    ASSERT_EQ(cube.lineIndices.size(), 6 * triangles);
    EXPECT_EQ(cube.lineIndexCount, 6 * triangles);
    // An unchanged address and size show that the second draw neither rebuilt the indices nor
    // appended to them.
    const uint32_t* cache = cube.lineIndices.data();
    drawMesh(cube, 1);
    EXPECT_EQ(cube.lineIndices.data(), cache);
    EXPECT_EQ(cube.lineIndices.size(), 6 * triangles);

    installTextureUpload();
    MeshPool pool;
    const std::string folder = std::string(KVQ_SOURCE_DIR) + "/resources/images";
    const std::string file = "infocube_test_missing.png";
    const int a = pool.findOrAddTexture(folder, file, nullptr);
    const int b = pool.findOrAddTexture(folder, file, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(pool.textures.size(), 1u);
    CIwTexture pixels;
    const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(pixels.copyPixels(2, 2, 0, 4, rgba));
    const int c = pool.findOrAddTexture("mem", "tile", &pixels);
    ASSERT_GE(c, 0);
    EXPECT_NE(pool.textures[static_cast<size_t>(c)]->glName, 0u);
    EXPECT_EQ(pool.findOrAddTexture("mem", "tile", &pixels), c);
    // The hook is reached through the class, not this pool, so it would outlast the test if left
    // set.
    MeshPool::uploadHook() = nullptr;
}

}  // namespace

namespace {

TEST_F(PrimitivesGl, ContextOffersWhatTheViewNeeds) {
    // Starting with text proves that a successful check empties the reason.
    std::string why = "unset";
    EXPECT_TRUE(viewGlSupported(why)) << why;
    EXPECT_TRUE(why.empty());
}

}  // namespace
