// Builders of dense artwork run on a worker thread through the editor's import target: past half
// a second the loading overlay shows while the window keeps being drawn, and the editor's pool
// and scene change only when the build ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "fake_clock.h"
#include "import2d/artwork_import.h"
#include "model/mesh_pool.h"
#include "screens/editor_import_target.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// What the slow builder reaches of the test.
struct SlowBuild {
    FakeClock* clock = nullptr;
    std::shared_future<void> drawn;
};
SlowBuild& slowBuild() {
    static SlowBuild s;
    return s;
}

// Time runs on until the window was drawn once: however the threads interleave, the watching
// thread's waits end.
void slowCookieCutter(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const Vec3& bed) {
    for (int i = 0; i < 3000; ++i) {
        slowBuild().clock->advance(100);
        if (slowBuild().drawn.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    }
    OutlineBuilderTable::real().cookieCutter(t, p, colour, fit, bed);
}

struct Restore {
    ~Restore() { OutlineBuilderTable::active() = OutlineBuilderTable::real(); }
};

BezierPath square() {
    BezierPath path;
    BezierContour c;
    for (const Vec2& q : {Vec2{0, 0}, Vec2{20, 0}, Vec2{20, 20}, Vec2{0, 20}}) c.addPoint(q);
    c.closed = 1;
    path.addContour(std::move(c));
    return path;
}

}  // namespace

TEST(StagedBuild, TheEditorChangesOnlyWhenTheBuildEnds) {
    FakeClock clock;
    Restore restore;
    for (const bool slow : {true, false}) {
        SCOPED_TRACE(slow ? "slow" : "quick");
        MeshPool pool;
        DemoEditorHost host;
        SceneEditor editor{1, &host};
        editor.meshPool = &pool;
        host.currentEditor = &editor;
        std::promise<void> drawn;
        bool drawnSet = false, untouched = true;
        host.onBusyFrame = [&] {
            untouched = untouched && pool.meshes.empty() && editor.scene.models.empty();
            if (!drawnSet) drawn.set_value();
            drawnSet = true;
        };
        slowBuild() = {&clock, drawn.get_future().share()};
        OutlineBuilderTable::active().cookieCutter = slow ? slowCookieCutter : OutlineBuilderTable::real().cookieCutter;
        EditorImportTarget target(editor);
        std::vector<BezierPath> outlines = {square()};
        convertOutlinesTo3D(kConvertCookieCutter, target, outlines, {65, 65, 130}, true, false, false);
        const auto at = [&](const char* call) { return std::find(host.calls.begin(), host.calls.end(), call); };
        if (slow) {
            ASSERT_NE(at("showBuildProgress 1"), host.calls.end());
            EXPECT_LT(at("showBuildProgress 1"), at("drawBusyFrame"));
            EXPECT_LT(at("drawBusyFrame"), at("showBuildProgress 0"));
            EXPECT_TRUE(untouched);
        } else {
            EXPECT_EQ(at("showBuildProgress 1"), host.calls.end());
            EXPECT_EQ(at("drawBusyFrame"), host.calls.end());
        }
        EXPECT_EQ(pool.meshes.size(), 10u) << "flange, wall and 8 slices";
        ASSERT_EQ(editor.scene.models.size(), 1u);
        EXPECT_EQ(editor.scene.models[0].children.size(), pool.meshes.size());
        host.onBusyFrame = nullptr;
    }
}
