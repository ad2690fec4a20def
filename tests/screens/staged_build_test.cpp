// Every outline builder runs on a worker thread through the editor's import target: past half a
// second the loading overlay shows while the window keeps being drawn, and the editor's pool and
// scene change only when the build ends. A whole import (read and build) runs so, and the
// overlay's Cancel stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "crossing_lines.h"
#include "fake_clock.h"
#include "import2d/artwork_import.h"
#include "model/mesh_pool.h"
#include "screens/editor_import_target.h"
#include "temp_xdg.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// What the slow builder reaches of the test: the clock, the first drawn frame and the real
// builder it runs once the window was drawn.
struct SlowBuild {
    FakeClock* clock = nullptr;
    std::shared_future<void> drawn;
    OutlineBuilderTable::Build real = nullptr;
};
SlowBuild& slowBuild() {
    static SlowBuild s;
    return s;
}

// Time runs on until the window was drawn once: however the threads interleave, the watching
// thread's waits end.
void slowBuilder(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    for (int i = 0; i < 3000; ++i) {
        slowBuild().clock->advance(100);
        if (slowBuild().drawn.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    }
    slowBuild().real(t, p, colour, fit, bed);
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

void collectMeshIndices(const SceneModel& m, std::vector<int>& out) {
    if (m.modelType == kMeshModel && m.meshIndex >= 0) out.push_back(m.meshIndex);
    for (const SceneModel& child : m.children) collectMeshIndices(child, out);
}

}  // namespace

TEST(StagedBuild, TheEditorChangesOnlyWhenTheBuildEnds) {
    FakeClock clock;
    Restore restore;
    const struct {
        const char* name;
        OutlineConversionType type;
        OutlineBuilderTable::Build OutlineBuilderTable::*builder;
        size_t models;
    } cases[] = {
        {"cookie cutter", kConvertCookieCutter, &OutlineBuilderTable::cookieCutter, 1},
        {"stencil", kConvertStencil, &OutlineBuilderTable::stencil, 1},
        {"extrusion", kConvertExtrusion, &OutlineBuilderTable::extrusion, 1},
        {"jewel box", kConvertJewelBox, &OutlineBuilderTable::jewelBox, 2},
        {"stencil box", kConvertStencilBox, &OutlineBuilderTable::stencilBox, 2},
        {"emboss", kConvertEmboss, &OutlineBuilderTable::emboss, 1},
    };
    for (const auto& c : cases)
        for (const bool slow : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (slow ? " slow" : " quick"));
            MeshPool pool;
            DemoEditorHost host;
            SceneEditor editor{1, &host};
            editor.meshPool = &pool;
            host.currentEditor = &editor;
            // A mesh already in the pool: the new models must point past it.
            pool.meshes.emplace_back();
            std::promise<void> drawn;
            bool drawnSet = false, untouched = true;
            host.onBusyFrame = [&] {
                untouched = untouched && pool.meshes.size() == 1 && editor.scene.models.empty();
                if (!drawnSet) drawn.set_value();
                drawnSet = true;
            };
            slowBuild() = {&clock, drawn.get_future().share(), OutlineBuilderTable::real().*c.builder};
            OutlineBuilderTable::active().*c.builder = slow ? slowBuilder : OutlineBuilderTable::real().*c.builder;
            EditorImportTarget target(editor);
            std::vector<BezierPath> outlines = {square()};
            convertOutlinesTo3D(c.type, target, outlines, BedLimits::round(65, 130), true, false, false);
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
            if (c.type == kConvertCookieCutter) EXPECT_EQ(pool.meshes.size(), 11u) << "flange, wall and 8 slices";
            ASSERT_EQ(editor.scene.models.size(), c.models);
            // Every new mesh belongs to exactly one node of the new models, and none is the old one.
            std::vector<int> used;
            for (const SceneModel& m : editor.scene.models) collectMeshIndices(m, used);
            std::sort(used.begin(), used.end());
            ASSERT_GT(pool.meshes.size(), 1u);
            std::vector<int> expected;
            for (int i = 1; i < static_cast<int>(pool.meshes.size()); ++i) expected.push_back(i);
            EXPECT_EQ(used, expected);
            host.onBusyFrame = nullptr;
            OutlineBuilderTable::active() = OutlineBuilderTable::real();
        }
}

namespace {

// A host whose loading overlay is cancelled as soon as it is drawn, when `cancels`.
struct CancellingHost : DemoEditorHost {
    bool cancels = false, drawn = false;
    bool takeBusyInput() override { return cancels && drawn; }
    void drawBusyFrame() override {
        drawn = true;
        DemoEditorHost::drawBusyFrame();
    }
};

}  // namespace

// A drawing that takes long to fill and build (one path of lines crossing each other a million
// times) is read and built off the calling thread under one loading overlay, shown and closed
// once; its Cancel stops the import wherever it has come to, and the editor is left as it was.
TEST(StagedBuild, ALongImportRunsUnderOneOverlayThatCancelsIt) {
    TempDir dir;
    const std::string file = dir.file("scribble.svg");
    writeFileOrDie(file, crossingLinesSvg(3000));
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "imported");
        MeshPool pool;
        CancellingHost host;
        host.cancels = cancel;
        SceneEditor editor{1, &host};
        editor.meshPool = &pool;
        host.currentEditor = &editor;
        pool.meshes.emplace_back();
        EditorImportTarget target(editor);
        const bool made = importPlenaraFile(kConvertExtrusion, target, kDocumentKindSvg, file, BedLimits::round(200, 200), true, false, false);
        const auto shown = std::count(host.calls.begin(), host.calls.end(), "showBuildProgress 1");
        const auto closed = std::count(host.calls.begin(), host.calls.end(), "showBuildProgress 0");
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(closed, 1);
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.back(), "showBuildProgress 0");
        EXPECT_EQ(made, !cancel) << target.refusalKey;
        if (cancel) {
            EXPECT_EQ(target.refusalKey, "importCancelled");
            EXPECT_EQ(pool.meshes.size(), 1u);
            EXPECT_TRUE(editor.scene.models.empty());
        } else {
            EXPECT_GT(pool.meshes.size(), 1u);
            EXPECT_EQ(editor.scene.models.size(), 1u);
        }
    }
}
