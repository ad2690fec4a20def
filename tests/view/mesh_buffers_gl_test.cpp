// The GL copies of meshes draw what client arrays draw, follow every change of their mesh and
// go with it; the picking pass drawn at one pixel reads what the whole pass draws there.
#include <cmath>
#include <functional>
#include <vector>

#include "model/primitives.h"
#include "view/bed_grid.h"
#include "view/mesh_buffers.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view_gl_fixture.h"

namespace {

// Compares pictures of the same mesh drawn in two ways under one fixed GL state, so a differing
// pixel comes from the way of drawing and not from the set-up.
struct MeshBuffersGl : ViewGl {
    // Perspective as the editor's camera sets it (focal 800), the eye at eye looking at aim.
    void look(const Vec3& eye, const Vec3& aim) {
        glViewport(0, 0, kSize, kSize);
        gfxSetFarNear(2500.f, 1.f);
        gfxSetPerspective(800.f);
        const Vec3 f = normalised(aim - eye);
        // The aim must not lie straight above or below the eye: the cross product with the y axis
        // would then be zero and give no right vector.
        const Vec3 r = normalised(cross(f, {0, 1, 0}));
        const Vec3 u = cross(r, f);
        Matrix34 v;
        // The matrix is stored by columns, so the right, up and backward vectors fill its rows.
        // The translation takes the eye to the origin: with the eye at (0, 0, 150) looking at the
        // origin, f is (0, 0, -1) and the origin lands at z = -150, in front of the camera.
        v.m[0] = r.x, v.m[3] = r.y, v.m[6] = r.z;
        v.m[1] = u.x, v.m[4] = u.y, v.m[7] = u.z;
        v.m[2] = -f.x, v.m[5] = -f.y, v.m[8] = -f.z;
        v.setTranslation({-dot(r, eye), -dot(u, eye), dot(f, eye)});
        gfxSetModelMatrix(v);
        glEnable(GL_DEPTH_TEST);
        // Culling stays off because one view is from inside the sphere, where the triangles show
        // their backs.
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
    }
    // The mesh from client arrays in its own index order: what drawMesh drew before it kept
    // GL copies.
    static void drawFromClientArrays(const PLXRmesh& m) {
        // Streams left from an earlier draw would otherwise be read along with this mesh's
        // vertices.
        gfxSetNormalStream(nullptr);
        gfxSetUVStream(nullptr);
        gfxSetColourStream(m.colours.empty() ? nullptr : reinterpret_cast<const uint8_t*>(m.colours.data()), 0);
        // Takes the address of the first vertex, so the mesh must not be empty.
        gfxSetVertexStream(&m.vertices[0].x, 0);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m.elementCount), GL_UNSIGNED_INT, m.indices.data());
        // The pointer refers to this mesh's colours, which a test may replace before the next
        // draw.
        gfxSetColourStream(nullptr);
    }
    std::vector<uint8_t> picture(const std::function<void()>& draw) {
        clear(20, 30, 40);
        // Set again for each picture: a mesh without colours is drawn in it, and GL leaves the
        // current colour undefined after a draw with a colour array.
        glColor4ub(200, 120, 60, 255);
        draw();
        glFinish();
        return fbo_.capture();
    }
    // Counts pixels, not channels, and ignores the fourth byte. Both pictures must have the same
    // size.
    static int differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 4) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
        return n;
    }
};

// A sphere of many runs with a colour per vertex, so every corner's place and colour shows.
PLXRmesh colouredSphere() {
    PLXRmesh m = createSphereMesh({0, 0, 0}, 40.f, 0xffffffffu, 0.f, 90, 120, false);
    m.colours.resize(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const Vec3& p = m.vertices[i];
        // Coordinates run from -40 to 40, so each channel lies between 8 and 248 and cannot spill
        // into the next one.
        m.colours[i] = 0xff000000u | static_cast<uint32_t>(p.x * 3 + 128) | static_cast<uint32_t>(p.y * 3 + 128) << 8 |
                       static_cast<uint32_t>(p.z * 3 + 128) << 16;
    }
    return m;
}

TEST_F(MeshBuffersGl, DrawsWhatClientArraysDrawFromEveryView) {
    PLXRmesh sphere = colouredSphere();
    // With just a run or two, the views below could not have some runs in sight and others out of
    // it.
    ASSERT_GT(sphere.triangleCount(), 20u * MeshChunks::kRun);
    // The sphere has radius 40. The last eye is about 11.6 from its centre, so the near plane cuts
    // through the sphere there.
    struct {
        Vec3 eye, aim;
    } views[] = {
        {{0, 60, 200}, {0, 0, 0}},     // whole
        {{0, 0, 150}, {60, 0, 0}},     // mostly outside the view, to the left
        {{0, 0, 45}, {0, 0, 0}},       // close: runs cross the near plane
        {{5, 3, 10}, {40, 0, -40}},    // inside, looking at the far wall
    };
    for (const auto& v : views) {
        look(v.eye, v.aim);
        const std::vector<uint8_t> expected = picture([&] { drawFromClientArrays(sphere); });
        const std::vector<uint8_t> got = picture([&] { drawMesh(sphere, GL_TRIANGLES); });
        EXPECT_EQ(differing(expected, got), 0) << v.eye.x << " " << v.eye.y << " " << v.eye.z;
        // The background 20, 30, 40 packed with red in the lowest byte. Without this check two
        // empty pictures would count as equal.
        EXPECT_GT(countNot(0xff281e14u), 2000);
    }
}

TEST_F(MeshBuffersGl, EveryChangeOfTheMeshReachesTheDrawing) {
    // The changes add up on this one mesh, so the order of the table matters.
    PLXRmesh mesh = colouredSphere();
    const PLXRmesh other = createTorusMesh({5, 0, 0}, 25.f, 8.f, 0xffffffffu, 20, 40);
    // Shared by the two sculpt entries: the dab fills list and saved, and the undo right after it
    // hands them to swapVertices.
    std::vector<uint32_t> touched, list;
    std::vector<Vec3> saved;
    const struct {
        const char* what;
        std::function<void(PLXRmesh&)> change;
    } changes[] = {
        {"translate", [](PLXRmesh& m) { m.translate({6, -4, 0}); }},
        {"scale", [](PLXRmesh& m) { m.scale({1.3f, 0.7f, 1.f}); }},
        {"sculpt dab", [&](PLXRmesh& m) {
             m.sculptBrush({{0, 0, 40}, {0, 0, 1}}, Matrix34Identity, 25.f, 0.8f, touched, list, saved);
         }},
        {"sculpt undo", [&](PLXRmesh& m) { m.swapVertices(list, saved); }},
        {"geometry copied in", [&](PLXRmesh& m) { m.copyGeometryFrom(other); }},
        {"assigned", [&](PLXRmesh& m) { m = colouredSphere(); }},
        {"edited in place and marked", [](PLXRmesh& m) {
             // Writing straight into the vector calls no mesh method, so the edit has to mark the
             // stamp itself.
             for (Vec3& p : m.vertices) p.x = -p.x * 0.8f;
             m.drawStamp.changed(false);
         }},
        {"colours replaced", [](PLXRmesh& m) { m.colours = std::vector<uint32_t>(m.vertices.size(), 0xff00ff00u); }},
        {"cleared and rebuilt in place", [&](PLXRmesh& m) {
             // The vectors are filled directly after clear() and no stamp is marked. elementCount
             // has to be set along with the indices, since the client array draw takes its count
             // from it.
             PLXRmesh fresh = createCuboidMesh({0, 0, 0}, {30, 20, 10}, 4, 0xffffffffu, false);
             m.clear();
             m.vertices = fresh.vertices;
             m.indices = fresh.indices;
             m.elementCount = fresh.elementCount;
         }},
    };
    look({0, 30, 150}, {0, 0, 0});
    for (const auto& c : changes) {
        // Besides giving the picture to compare with, this brings the GL copy up to date with the
        // old mesh, so the draw after the change has to notice it.
        const std::vector<uint8_t> before = picture([&] { drawMesh(mesh, GL_TRIANGLES); });
        c.change(mesh);
        const std::vector<uint8_t> expected = picture([&] { drawFromClientArrays(mesh); });
        const std::vector<uint8_t> got = picture([&] { drawMesh(mesh, GL_TRIANGLES); });
        // A change that hardly showed would let a stale copy pass the next check.
        EXPECT_GT(differing(before, expected), 200) << c.what;
        EXPECT_EQ(differing(expected, got), 0) << c.what;
    }
}

TEST_F(MeshBuffersGl, BuffersGoWithTheirMeshes) {
    look({0, 30, 150}, {0, 0, 0});
    // Counts are taken relative to this, as other buffers may already be alive.
    const size_t base = meshgl::liveBufferCount();
    {
        std::vector<PLXRmesh> pool;
        pool.push_back(colouredSphere());
        drawMesh(pool[0], GL_TRIANGLES);
        EXPECT_EQ(meshgl::liveBufferCount(), base + 1);
        // Growing the list moves the mesh: it keeps its buffers. A copy gets its own.
        for (int i = 0; i < 20; ++i) pool.push_back(PLXRmesh());
        // Drawn again because a mesh that had lost its buffer in the move would make a new one
        // here and raise the count. The empty meshes are not drawn and add none.
        drawMesh(pool[0], GL_TRIANGLES);
        EXPECT_EQ(meshgl::liveBufferCount(), base + 1);
        PLXRmesh copy = pool[0];
        drawMesh(copy, GL_TRIANGLES);
        EXPECT_EQ(meshgl::liveBufferCount(), base + 2);
    }
    // Read after the inner block, when both the list and the copy have been destroyed.
    EXPECT_EQ(meshgl::liveBufferCount(), base);
}

// Draws each tested pixel twice, once by the whole picking draw and once by the editor's own pass,
// and compares the ids.
struct PickingAtOnePixelGl : ViewGl {
    MeshPool pool;
    grid3d grid{0, {}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff808080u, 0xffc0c0c0u, 0xff404040u, 0xff00ffffu};
    SceneEditor editor{0, nullptr};

    void SetUp() override {
        ViewGl::SetUp();
        if (!ready_) return;
        pool.addMesh(createSphereMesh({0, 15, 0}, 15.f, 0xffffffffu, 0.f, 40, 60, false));
        pool.addMesh(createCuboidMesh({0, 5, 0}, {25, 5, 8}, 3, 0xffffffffu, false));
        editor.meshPool = &pool;
        editor.bedGrid = &grid;
        editor.setViewport(0, 0, kSize, kSize);
        // The first box reaches into the first sphere, so at some pixels depth decides which id is
        // seen.
        const struct {
            int mesh;
            Vec3 at;
        } models[] = {{0, {0, 0, 0}}, {1, {10, 8, 12}}, {0, {-20, 20, -25}}, {1, {0, 30, -10}}};
        for (const auto& m : models) {
            editor.scene.models.emplace_back(m.mesh, pool);
            editor.scene.models.back().translate(m.at);
            editor.scene.models.back().update(&pool, Matrix34Identity);
        }
    }
    // The id at (x, y) of the whole picking draw of the models.
    uint32_t wholePassId(int x, int y) {
        clear();
        // Projection and camera are set here each time, so the reference does not rest on what the
        // previous picking pass left.
        editor.applyProjection();
        editor.applyCamera();
        glDisable(GL_LIGHTING);
        drawPickingColours(editor.scene, pool, editor.camera.viewMatrix, false, 0, false);
        glFinish();
        // Keeps the three colour bytes that carry the id and drops alpha.
        return platform::readPixel(x, y) & 0xffffffu;
    }
};

TEST_F(PickingAtOnePixelGl, ReadsWhatTheWholePassDrawsThere) {
    editor.camera.distance = -180.f;
    for (const bool ortho : {false, true}) {
        editor.camera.orthographic = ortho;
        int onModels = 0, found = 0;
        // Starting at 4 keeps the samples off the viewport border.
        for (int y = 4; y < kSize; y += 12)
            for (int x = 4; x < kSize; x += 12) {
                const uint32_t expected = wholePassId(x, y);
                // Wipes the reference draw, whose colours could otherwise be read back as the
                // result.
                clear();
                const int32_t id = editor.renderPickingPass(x, y, nullptr);
                ASSERT_EQ(static_cast<uint32_t>(id), expected) << x << "," << y << (ortho ? " ortho" : "");
                // Ids from 256 upwards are models, with the index as the remainder.
                onModels += id >= 256;
                // A model under the pointer is also found by the ray test.
                found += id >= 256 && editor.pointerHit.modelIndex == id - 256;
            }
        EXPECT_GT(onModels, 40);
        if (!ortho) {
            // The ray test may miss some pixels, such as those on outlines: with 41 pixels on
            // models, 41 * 9 / 10 is 36, so at least 37 must be found.
            EXPECT_GT(found, onModels * 9 / 10);
        }
    }
}

}  // namespace
