// Builders with the view's footprint renderer: overlapping extruded paths are stacked.
#include <gtest/gtest.h>

#include "outline_fixtures.h"
#include "outline_gl_canvas.h"
#include "model/scene.h"
#include "outlines/builders.h"
#include "platform/watched_work.h"
#include "view/scene_draw.h"

namespace {

BezierPath squarePath(float x0, float y0, float side) {
    BezierPath p;
    p.addContour(squareContour(x0, y0, side));
    return p;
}

class StackedBuilders : public OutlineCanvas {
protected:
    // The base set-up can skip or fail without throwing, and control then comes back here as
    // usual, so both states are checked before the renderer is installed on a canvas that may not
    // exist.
    void SetUp() override {
        OutlineCanvas::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        installFootprintRenderer();
    }
    void TearDown() override {
        // The hook is reached through a static function and outlives the fixture, so it is cleared
        // before the canvas goes; a later test would otherwise still find this renderer.
        SceneModel::footprintRenderer() = nullptr;
        OutlineCanvas::TearDown();
    }
    static Box3 childBox(SceneModel& group, size_t i, const MeshPool& pool) {
        // World boxes are refreshed by update, so it has to run before the read. The identity
        // parent leaves out the offset of whatever holds the group.
        group.update(&pool, Matrix34Identity);
        return group.children.at(i).worldBox;
    }
};

}  // namespace

TEST_F(StackedBuilders, OverlappingExtrudedPathsStandOnEachOther) {
    const struct {
        const char* name;
        std::vector<BezierPath> paths;
        // Expected bottom of each child; entries past the number of paths are padding and are not
        // read. In the third case the last square (45 to 55 by 5 to 15) lies inside the second, so
        // it starts at 2, the extrusion height.
        float bottoms[3];
    } cases[] = {
        {"overlapping pair", {squarePath(0, 0, 20), squarePath(10, 5, 20)}, {0, 2, 0}},
        {"far pair", {squarePath(0, 0, 20), squarePath(40, 0, 20)}, {0, 0, 0}},
        {"third on the second", {squarePath(0, 0, 20), squarePath(40, 0, 20), squarePath(45, 5, 10)}, {0, 0, 2}},
    };
    // On a worker thread, as the editor builds, the masks are drawn on the thread with the context.
    for (const bool worker : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(worker ? "worker" : "this thread");
            MeshPool pool;
            Scene scene;
            const auto build = [&] {
                buildExtrusion(pool, scene, c.paths, 2.0f, 0xff2040ffu, false, BedLimits::round(65, 130), 0.1f);
            };
            // The checks below read the pool and scene at once, so they rely on runWatched
            // returning only after build has finished.
            if (worker) platform::runWatched([](uint64_t, bool) {}, build);
            else build();
            ASSERT_EQ(scene.models.size(), 1u) << c.name;
            SceneModel& g = scene.models[0];
            ASSERT_EQ(g.children.size(), c.paths.size()) << c.name;
            for (size_t i = 0; i < c.paths.size(); ++i) {
                EXPECT_FALSE(g.children[i].footprint.empty()) << c.name << " child " << i;
                const Box3 b = childBox(g, i, pool);
                EXPECT_NEAR(b.min.y, c.bottoms[i], 1e-4f) << c.name << " child " << i;
                EXPECT_NEAR(b.max.y, c.bottoms[i] + 2.0f, 1e-4f) << c.name << " child " << i;
            }
        }
    }
}

TEST_F(StackedBuilders, JewelBoxStacksDecorationsOnlyWhenAsked) {
    for (const bool stack : {true, false}) {
        MeshPool pool;
        Scene scene;
        buildJewelBox(pool, scene, {squarePath(0, 0, 20), squarePath(10, 5, 20)}, 2.0f, 0, false, BedLimits::round(65, 130), stack,
                      0.1f);
        ASSERT_EQ(scene.models.size(), 2u);
        SceneModel& assembly = scene.models[1];
        ASSERT_EQ(assembly.children.size(), 2u);
        SceneModel& decorations = assembly.children[1];
        ASSERT_EQ(decorations.children.size(), 2u);
        EXPECT_NEAR(childBox(decorations, 0, pool).min.y, 0.0f, 1e-4f);
        EXPECT_NEAR(childBox(decorations, 1, pool).min.y, stack ? 2.0f : 0.0f, 1e-4f) << "stack " << stack;
        // The lid plate's top (5) carries the decorations; the assembly stands at 20.
        assembly.update(&pool, Matrix34Identity);
        // Without stacking the top is 20 + 5 + 2 = 27; the second decoration standing on the first
        // adds another 2, giving 29.
        EXPECT_NEAR(assembly.worldBox.max.y, stack ? 29.0f : 27.0f, 1e-4f) << "stack " << stack;
    }
}
