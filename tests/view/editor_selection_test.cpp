// The replaced operator new below pairs malloc with free, which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <tuple>

#include "booleans/boolean_driver.h"
#include "fake_clock.h"
#include "log_capture.h"
#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

// Allocation failure on demand: while armed, every request of at least the limit throws.
namespace {
std::atomic<size_t> gFailAllocationsFrom{0};
}  // namespace

void* operator new(std::size_t n) {
    const size_t limit = gFailAllocationsFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr size_t kBigBlock = 16u << 20;

struct FailLargeAllocations {
    FailLargeAllocations() { gFailAllocationsFrom = kBigBlock / 2; }
    ~FailLargeAllocations() { gFailAllocationsFrom = 0; }
};

bool near(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

struct SelectionFixture : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{1, &host};

    SelectionFixture() {
        editor.meshPool = &pool;
        host.currentEditor = &editor;
        pool.addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xff0000ffu, false));   // 0: 10 mm cube
        pool.addMesh(createCuboidMesh({0, 5, 0}, {15, 5, 15}, 1, 0xff00ff00u, false));  // 1: 30 mm wide
    }
    SceneModel& add(int mesh, Vec3 at, bool selected) {
        editor.scene.models.emplace_back(mesh, pool);
        SceneModel& m = editor.scene.models.back();
        m.translate(at);
        m.update(&pool, Matrix34Identity);
        m.selected = selected;
        editor.scene.update(false, &pool);
        return m;
    }
    Vec3 at(size_t i) const { return editor.scene.models[i].localTransform.translation(); }
    int live() const { return editor.scene.countNotDeleted(); }
    bool called(const std::string& call) const {
        return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
    }
};

TEST_F(SelectionFixture, PastesStepOutwardsAndANewCopyResetsTheOffset) {
    add(0, {}, true);
    std::vector<SceneModel> clipboard;
    editor.copySelection(clipboard);
    ASSERT_EQ(clipboard.size(), 1u);
    editor.pasteClipboard(clipboard);
    editor.pasteClipboard(clipboard);
    ASSERT_EQ(editor.scene.models.size(), 3u);
    EXPECT_EQ(at(1), Vec3(10, 0, 10));
    EXPECT_EQ(at(2), Vec3(20, 0, 20));
    EXPECT_NE(editor.scene.models[1].meshIndex, editor.scene.models[0].meshIndex);
    EXPECT_EQ(editor.history.index, 2);
    EXPECT_TRUE(editor.scene.models[2].selected);
    EXPECT_FALSE(editor.scene.models[1].selected);

    editor.copySelection(clipboard);  // the copy at +20
    editor.pasteClipboard(clipboard);
    EXPECT_EQ(at(3), Vec3(30, 0, 30));
    editor.undo();
    EXPECT_TRUE(editor.scene.models[3].deleted);
    EXPECT_EQ(live(), 3);
}

TEST_F(SelectionFixture, CutThenUndoKeepsTheClipboard) {
    add(0, {}, true);
    add(0, {30, 0, 0}, false);
    std::vector<SceneModel> clipboard;
    editor.deleteSelection(&clipboard);
    EXPECT_TRUE(editor.scene.models[0].deleted);
    ASSERT_EQ(clipboard.size(), 1u);
    editor.undo();
    EXPECT_FALSE(editor.scene.models[0].deleted);
    EXPECT_TRUE(editor.scene.models[0].selected);
    ASSERT_EQ(clipboard.size(), 1u);
    editor.pasteClipboard(clipboard);
    EXPECT_EQ(live(), 3);
    EXPECT_EQ(at(2), Vec3(10, 0, 10));
}

TEST_F(SelectionFixture, DeleteWithoutClipboardIsOneStep) {
    add(0, {}, true);
    editor.deleteSelection(nullptr);
    EXPECT_EQ(live(), 0);
    EXPECT_TRUE(called("notifySceneChanged"));
    editor.undo();
    EXPECT_EQ(live(), 1);
    editor.redo();
    EXPECT_EQ(live(), 0);
    // Nothing selected: no step, and the clipboard is left alone.
    std::vector<SceneModel> clipboard(1);
    const int steps = editor.history.index;
    editor.deleteSelection(&clipboard);
    editor.deleteSelection(nullptr);
    EXPECT_EQ(editor.history.index, steps);
    EXPECT_EQ(clipboard.size(), 1u);
}

TEST_F(SelectionFixture, TheEditMenuDuplicateUndoesAtOnce) {
    add(0, {}, true);
    editor.duplicateSelection({10, 0, 10});
    EXPECT_TRUE(editor.history.current.captured);  // the open form waits for the next commit
    EXPECT_EQ(editor.history.index, 0);
    EXPECT_TRUE(editor.history.isDirty()) << "the copy on screen counts as saved";

    editor.history.clear();
    editor.scene.models.resize(1);
    editor.scene.models[0].selected = 1;
    editor.duplicateSelectionAndCommit({10, 0, 10});
    EXPECT_FALSE(editor.history.current.captured);
    ASSERT_EQ(editor.scene.models.size(), 2u);
    EXPECT_EQ(at(1), Vec3(10, 0, 10));
    editor.undo();
    EXPECT_TRUE(editor.scene.models[1].deleted);
    EXPECT_FALSE(editor.scene.models[0].deleted);

    // Nothing selected: no empty step.
    editor.scene.deselectAll();
    const int before = editor.history.index;
    editor.duplicateSelectionAndCommit({10, 0, 10});
    EXPECT_EQ(editor.history.index, before);
}

TEST_F(SelectionFixture, AFailedPasteLeavesNoOpenStep) {
    add(0, {}, true).footprint.assign(kBigBlock, 0);
    std::vector<SceneModel> clipboard;
    editor.copySelection(clipboard);
    ASSERT_EQ(clipboard.size(), 1u);
    LogCapture log;
    {
        FailLargeAllocations fail;
        editor.pasteClipboard(clipboard);
    }
    EXPECT_TRUE(log.contains("NoMemory"));
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_FALSE(editor.history.current.captured);
    editor.history.commitPending(editor.scene);
    EXPECT_EQ(editor.history.index, 0);
    EXPECT_FALSE(editor.history.canUndo());

    // A step opened before the paste is not dropped with it.
    clipboard.assign(1, editor.scene.models[0]);
    editor.scene.models[0].footprint.clear();
    editor.scene.models[0].selected = 1;
    editor.duplicateSelection({20, 0, 0});
    ASSERT_TRUE(editor.history.current.captured);
    {
        FailLargeAllocations fail;
        editor.pasteClipboard(clipboard);
    }
    EXPECT_EQ(editor.scene.models.size(), 2u);
    EXPECT_TRUE(editor.history.current.captured);
    editor.history.commitPending(editor.scene);
    EXPECT_EQ(editor.history.index, 1);
}

TEST_F(SelectionFixture, AFailedCopyShowsNoMemoryAndStillResetsTheOffset) {
    add(0, {}, true).footprint.assign(kBigBlock, 0);
    editor.pasteOffset = {40, 0, 40};
    std::vector<SceneModel> clipboard;
    LogCapture log;
    {
        FailLargeAllocations fail;
        editor.copySelection(clipboard);
    }
    EXPECT_TRUE(log.contains("NoMemory"));
    EXPECT_TRUE(clipboard.empty());
    EXPECT_EQ(editor.pasteOffset, Vec3(10, 0, 10));
}

TEST_F(SelectionFixture, GroupAndUngroupAreOneStepEach) {
    add(0, {}, true);
    add(0, {20, 0, 0}, true);
    editor.groupSelection();
    ASSERT_EQ(editor.scene.models.size(), 3u);
    EXPECT_TRUE(editor.scene.models[2].isGroup());
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(editor.manipulator.selectedCount, 1);
    editor.ungroupSelection();
    EXPECT_EQ(live(), 2);
    EXPECT_TRUE(editor.scene.models[2].deleted);
    EXPECT_NEAR(editor.scene.models[4].worldBox.min.x, 15.f, 1e-3f);
    editor.undo();
    EXPECT_EQ(live(), 1);
    EXPECT_FALSE(editor.scene.models[2].deleted);
    editor.undo();
    EXPECT_EQ(live(), 2);
    EXPECT_FALSE(editor.scene.models[0].deleted);

    // One selected model: no group and no step that a later model would answer to.
    editor.history.clear();
    editor.scene.models.resize(1);
    editor.scene.models[0].selected = 1;
    editor.groupSelection();
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_FALSE(editor.history.canUndo());
}

namespace {

// What a user sees of a model and its parts: mesh (and its size), placement and colour.
std::string describe(const SceneModel& m, const MeshPool& pool) {
    std::string s = "mesh " + std::to_string(m.meshIndex);
    if (const PLXRmesh* mesh = m.poolMesh(pool)) s += "/" + std::to_string(mesh->vertices.size());
    char number[32];
    for (float v : m.localTransform.m) {
        std::snprintf(number, sizeof number, " %.3f", std::fabs(v) < 5e-4f ? 0.f : v);
        s += number;
    }
    std::snprintf(number, sizeof number, " colour %08x", m.material.diffuse);
    s += number;
    for (const SceneModel& c : m.children) s += " (" + describe(c, pool) + ")";
    return s;
}

}  // namespace

TEST_F(SelectionFixture, EveryCommandUndoesAndRedoesToTheSameState) {
    // The live models in order, each with its selection.
    auto state = [&] {
        std::vector<std::string> live;
        for (const SceneModel& m : editor.scene.models)
            if (m.isLive()) live.push_back(std::string(m.selected ? "* " : "  ") + describe(m, pool));
        return live;
    };
    std::vector<SceneModel> clipboard;
    const struct {
        const char* name;
        std::function<void()> prepare;  // not part of the step
        std::function<void()> command;
    } commands[] = {
        {"delete", nullptr, [&] { editor.deleteSelection(nullptr); }},
        {"duplicate", nullptr, [&] { editor.duplicateSelectionAndCommit({10, 0, 10}); }},
        {"paste", [&] { editor.copySelection(clipboard); }, [&] { editor.pasteClipboard(clipboard); }},
        {"group", nullptr, [&] { editor.groupSelection(); }},
        {"ungroup", [&] { editor.groupSelection(); }, [&] { editor.ungroupSelection(); }},
        {"colour", nullptr, [&] { editor.setSelectionColour(0xff123456u); }},
        {"flip", nullptr, [&] { editor.flipSelectionX(); }},
        {"rotate", nullptr, [&] { editor.rotateSelectionX(0.5f, {0, 0, 0}); }},
        {"scale", nullptr, [&] { editor.scaleSelection({2, 1, 1}, {0, 0, 0}, false); }},
        {"align", nullptr, [&] { editor.alignSelectionX(1); }},
        {"centre on bed", nullptr, [&] { editor.centreSelectionOnBed(); }},
        {"drop to bed", nullptr, [&] { editor.dropSelectionToBed(); }},
        {"mirror copy", nullptr, [&] { editor.mirrorCopyX(1.f); }},
        {"knife cut", nullptr, [&] { editor.cutSelectionWithPlane({1, 0, 0}, {2, 0, 0}); }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        editor.scene.models.clear();
        editor.history.clear();
        add(0, {0, 3, 0}, true);
        add(1, {40, 12, 0}, true);
        add(0, {-40, 0, 0}, false);
        if (c.prepare) {
            c.prepare();
            editor.history.clear();
        }
        const auto before = state();
        c.command();
        const auto after = state();
        ASSERT_NE(after, before);
        ASSERT_TRUE(editor.history.canUndo());
        for (int round = 0; round < 2; ++round) {
            editor.undo();
            EXPECT_EQ(state(), before) << "undo " << round + 1;
            editor.redo();
            EXPECT_EQ(state(), after) << "redo " << round + 1;
        }
    }
}

TEST_F(SelectionFixture, PastingAnEmptyClipboardRecordsNothing) {
    add(0, {}, true);
    std::vector<SceneModel> clipboard;
    editor.pasteClipboard(clipboard);
    EXPECT_FALSE(editor.history.canUndo());
    EXPECT_FALSE(editor.history.current.captured);
    EXPECT_EQ(live(), 1);
}

TEST_F(SelectionFixture, AlignLinesUpMinimaCentresOrMaxima) {
    const struct {
        int axis, mode;
        float small, wide;  // the 10 mm and 30 mm models' minimum along the axis afterwards
    } cases[] = {
        {0, 0, -5, -5}, {0, 1, 20, 10}, {0, 2, 45, 25}, {2, 1, 20, 10}, {0, 7, -5, 25},
    };
    for (const auto& c : cases) {
        editor.scene.models.clear();
        editor.history.clear();
        Vec3 far;
        far[c.axis] = 40;
        add(0, {}, true);       // [-5, 5]
        add(1, far, true);      // [25, 55]
        if (c.axis == 0) editor.alignSelectionX(c.mode);
        else editor.alignSelectionZ(c.mode);
        EXPECT_NEAR(editor.scene.models[0].worldBox.min[c.axis], c.small, 1e-3f) << c.axis << c.mode;
        EXPECT_NEAR(editor.scene.models[1].worldBox.min[c.axis], c.wide, 1e-3f) << c.axis << c.mode;
        EXPECT_NEAR(editor.scene.models[0].worldBox.min[1], 0.f, 1e-3f);  // other axes untouched
        editor.undo();
        EXPECT_EQ(at(0), Vec3());
        EXPECT_EQ(at(1), far);
    }
}

TEST_F(SelectionFixture, AlignWithOneModelDoesNothing) {
    add(0, {3, 0, 0}, true);
    add(1, {40, 0, 0}, false);
    editor.alignSelectionX(0);
    editor.alignSelectionY(2);
    EXPECT_EQ(at(0), Vec3(3, 0, 0));
    EXPECT_FALSE(editor.history.canUndo());
}

TEST_F(SelectionFixture, AFlipIsUndoneInOneStep) {
    add(0, {20, 0, 0}, true);
    add(1, {0, 0, -30}, true);
    const Matrix34 before0 = editor.scene.models[0].localTransform, before1 = editor.scene.models[1].localTransform;
    editor.flipSelectionX();
    EXPECT_EQ(at(0), Vec3(-20, 0, 0));
    EXPECT_FLOAT_EQ(editor.scene.models[0].localTransform.m[0], -1.f);
    EXPECT_FLOAT_EQ(editor.manipulator.transform.m[0], -1.f);
    editor.flipSelectionZ();
    EXPECT_EQ(at(1), Vec3(0, 0, 30));
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.history.index, 0);
    for (int k = 0; k < 12; ++k) {
        EXPECT_FLOAT_EQ(editor.scene.models[0].localTransform.m[k], before0.m[k]);
        EXPECT_FLOAT_EQ(editor.scene.models[1].localTransform.m[k], before1.m[k]);
    }
}

TEST_F(SelectionFixture, AQuarterTurnAboutXTurnsUpToMinusZ) {
    add(0, {}, true);
    editor.rotateSelectionX(1.570797f, {0, 0, 0});
    const Vec3 up = editor.scene.models[0].localTransform.transformDirection({0, 1, 0});
    EXPECT_TRUE(near(up, {0, 0, -1})) << up.x << " " << up.y << " " << up.z;
    EXPECT_EQ(editor.history.index, 1);
    editor.rotateSelectionY(1.570797f, {0, 0, 0});
    editor.rotateSelectionAboutZ(1.570797f, {0, 0, 0});
    EXPECT_EQ(editor.history.index, 3);
    editor.undo();
    editor.undo();
    editor.undo();
    EXPECT_TRUE(near(editor.scene.models[0].localTransform.transformDirection({0, 1, 0}), {0, 1, 0}));
}

TEST_F(SelectionFixture, MirrorCopiesLandBesideUnlessBeyond500) {
    const struct {
        int axis;
        float position, side;
        float copyCentre;  // along the axis
    } cases[] = {
        {0, 0, 1, 10}, {0, 0, -1, -10}, {0, 495, 1, 495}, {0, -495, -1, -495}, {0, 485, 1, 495},
        {2, 0, 1, 10}, {1, 0, 1, 15},   {1, 0, -1, -5},
    };
    for (const auto& c : cases) {
        editor.scene.models.clear();
        editor.history.clear();
        Vec3 p;
        if (c.axis != 1) p[c.axis] = c.position;
        add(0, p, true);
        if (c.axis == 0) editor.mirrorCopyX(c.side);
        else if (c.axis == 1) editor.mirrorCopyY(c.side);
        else editor.mirrorCopyZ(c.side);
        ASSERT_EQ(editor.scene.models.size(), 2u);
        const SceneModel& copy = editor.scene.models[1];
        EXPECT_TRUE(copy.selected);
        EXPECT_FALSE(editor.scene.models[0].selected);
        EXPECT_NEAR(copy.worldBox.centre()[c.axis], c.copyCentre, 1e-3f) << c.axis << " " << c.position;
        EXPECT_FLOAT_EQ(copy.localTransform.axis(c.axis)[c.axis], -1.f);
        editor.undo();
        EXPECT_TRUE(editor.scene.models[1].deleted);
    }
    editor.scene.deselectAll();
    const int steps = editor.history.index;
    editor.mirrorCopyX(1);
    EXPECT_EQ(editor.history.index, steps);
    EXPECT_EQ(editor.scene.models.size(), 2u);
}

TEST_F(SelectionFixture, BedPlacementCommandsAreUndoable) {
    add(0, {30, 12, -40}, true);
    editor.centreSelectionOnBed();
    EXPECT_EQ(at(0), Vec3(0, 12, 0));
    editor.dropSelectionToBed();
    EXPECT_NEAR(editor.scene.models[0].worldBox.min.y, 0.f, 1e-4f);
    editor.undo();
    EXPECT_EQ(at(0), Vec3(0, 12, 0));
    editor.undo();
    EXPECT_EQ(at(0), Vec3(30, 12, -40));
    editor.redo();
    EXPECT_EQ(at(0), Vec3(0, 12, 0));
}

TEST_F(SelectionFixture, ColourCommandsAndTheBooleanTint) {
    add(0, {}, true);
    add(1, {40, 0, 0}, true);
    const uint32_t a = editor.scene.models[0].material.diffuse, b = editor.scene.models[1].material.diffuse;
    editor.saveSelectedColours();
    editor.tintBooleanOperands();
    EXPECT_EQ(editor.scene.models[0].material.diffuse, 0xff40ff40u);
    EXPECT_EQ(editor.scene.models[1].material.diffuse, 0xff4040ffu);
    editor.restoreSelectedColours();
    EXPECT_EQ(editor.scene.models[0].material.diffuse, a);
    EXPECT_EQ(editor.scene.models[1].material.diffuse, b);

    editor.setSelectionColour(0xff123456u);
    EXPECT_EQ(editor.scene.models[1].material.diffuse, 0xff123456u);
    editor.undo();
    EXPECT_EQ(editor.scene.models[0].material.diffuse, a);
    EXPECT_EQ(editor.scene.models[1].material.diffuse, b);
}

TEST_F(SelectionFixture, HandleClicksRunMirrorAndAlign) {
    add(0, {}, true);
    add(1, {40, 0, 0}, true);
    editor.hoverPickId = 26;  // align x, minimum
    editor.finishPointerAction(-1, true);
    EXPECT_NEAR(editor.scene.models[1].worldBox.min.x, -5.f, 1e-3f);
    EXPECT_EQ(editor.scene.countSelected(), 2);  // the click did not change the selection
    EXPECT_TRUE(called("notifySceneChanged"));
    editor.hoverPickId = 21;  // mirrored copy to +x
    EXPECT_TRUE(editor.runHandleAction());
    EXPECT_EQ(editor.scene.models.size(), 4u);
    editor.hoverPickId = 35;
    EXPECT_FALSE(editor.runHandleAction());
}

TEST_F(SelectionFixture, AltDragCopiesOncePerGesture) {
    add(0, {}, true);
    editor.hoverPickId = 256;
    editor.duplicateHoveredForDrag({});
    editor.duplicateHoveredForDrag({});
    EXPECT_EQ(editor.scene.models.size(), 2u);
    EXPECT_TRUE(editor.copyMade);
    EXPECT_TRUE(editor.modelDragActive);
    EXPECT_TRUE(editor.history.current.captured);
    editor.copyMade = false;
    editor.hoverPickId = 30;  // a handle, not a model
    editor.duplicateHoveredForDrag({});
    EXPECT_EQ(editor.scene.models.size(), 2u);
}

// ---- booleans ----

struct BooleanFixture : SelectionFixture {
    BooleanFixture() { Scene::booleanCombiner() = nullptr; }  // the editor connects the engine
    ~BooleanFixture() override { setBooleanEngineForTests({}); }
    // Through the shape panel's path; the cone apart from the cylinder's base (no flush contact
    // to make a union slow).
    void addPanelCylinderAndCone() {
        editor.addMeshModel(createPanelShape(PanelShape::Cylinder, 0xff0000ffu));
        editor.addMeshModel(createPanelShape(PanelShape::Cone, 0xff0000ffu));
        editor.scene.models.back().translate({3, 0.5f, 2});
        editor.scene.models.back().update(&pool, Matrix34Identity);
    }
    // The mesh of the first live model, or of its first child with one (the result comes back as a
    // group holding the result's mesh).
    const PLXRmesh* answerMesh() const {
        for (const SceneModel& m : editor.scene.models) {
            if (!m.isLive()) continue;
            if (m.modelType == kMeshModel) return &pool.meshes.at(size_t(m.meshIndex));
            for (const SceneModel& c : m.children)
                if (c.modelType == kMeshModel) return &pool.meshes.at(size_t(c.meshIndex));
        }
        return nullptr;
    }
};

TEST_F(BooleanFixture, NothingSelectedOnlyResetsTheManipulatorMode) {
    add(0, {}, false);
    add(0, {5, 0, 0}, false);
    editor.manipulator.mode = kManipulatorAlign;
    const size_t meshes = pool.meshes.size();
    editor.booleanUnion();
    EXPECT_EQ(editor.manipulator.mode, kManipulatorTransform);
    EXPECT_EQ(pool.meshes.size(), meshes);
    EXPECT_EQ(live(), 2);
    EXPECT_FALSE(editor.history.canUndo());
    EXPECT_TRUE(host.calls.empty());
}

// A model that is no solid (a block turned inside out) is refused by name, with the scene as it was.
TEST_F(BooleanFixture, AModelThatIsNotASolidIsNamedInTheError) {
    PLXRmesh block = createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xff0000ffu, false);
    for (size_t i = 0; i + 2 < block.indices.size(); i += 3) std::swap(block.indices[i + 1], block.indices[i + 2]);
    block.name = "inside-out block";
    ASSERT_TRUE(pool.addMesh(block));
    add(0, {3, 0, 3}, true);
    add(int(pool.meshes.size() - 1), {}, true);
    const size_t meshes = pool.meshes.size();
    host.calls.clear();
    editor.booleanUnion();
    EXPECT_TRUE(called("showNoBooleanError"));
    EXPECT_EQ(host.booleanRefused, "inside-out block");
    EXPECT_EQ(pool.meshes.size(), meshes);
    EXPECT_EQ(live(), 2);
}

// The shape panel's solids and a boolean's result are known as solids: the command checks none
// of them for a surface crossing itself; a mesh made otherwise (as a file gives it) is checked
// once and then known.
TEST_F(BooleanFixture, KnownSolidsAreNotCheckedAgain) {
    addPanelCylinderAndCone();
    const auto selectAll = [&] {
        for (SceneModel& m : editor.scene.models) m.selected = m.isLive() ? 1 : 0;
    };
    const auto united = [&]() -> const PLXRmesh& {
        if (const PLXRmesh* mesh = answerMesh()) return *mesh;
        throw std::runtime_error("no model left");
    };
    selectAll();
    size_t before = booleanSelfCrossingChecks();
    editor.booleanUnion();
    ASSERT_EQ(live(), 1);
    EXPECT_EQ(booleanSelfCrossingChecks() - before, 0u);
    EXPECT_EQ(united().solidity(), MeshSolidity::kSolid);
    EXPECT_EQ(pool.meshes[0].solidity(), MeshSolidity::kUnknown);
    // The imported cube twice, each time elsewhere and off the bed (no flush contacts).
    const Vec3 places[] = {{3, 0.5f, 3}, {-6, 1.5f, 4}};
    for (int round = 0; round < 2; ++round) {
        add(0, places[round], true);
        selectAll();
        before = booleanSelfCrossingChecks();
        editor.booleanUnion();
        ASSERT_EQ(live(), 1) << booleanFailureReason();
        EXPECT_EQ(booleanSelfCrossingChecks() - before, round == 0 ? 1u : 0u) << "round " << round;
        EXPECT_EQ(pool.meshes[0].solidity(), MeshSolidity::kClearOfItself);
        EXPECT_EQ(united().solidity(), MeshSolidity::kSolid);
    }
}

// Three blocks stored as one surface, a face of each through one point that lies on a diagonal of
// another (the faces x = 10, y = 10 and z = 10 meet at (10, 10, 10)), each block by its low and
// high corner; the block `inward` (if any) turned inside out.
constexpr float kThreeBlocks[3][2][3] = {{{0, 1, 1}, {10, 19, 19}}, {{1, 2, 0}, {21, 10, 18}}, {{2, 0, 1}, {19, 17, 10}}};

// Appends the block from lo to hi, each face as two triangles split along its quad's corners 0-2,
// or 1-3 where `along13` says so for that face; an inward block's faces turn the other way.
void appendBlock(PLXRmesh& m, const float lo[3], const float hi[3], bool inward, const bool along13[6]) {
    static const uint32_t kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    static const int kAlong02[6] = {0, 1, 2, 0, 2, 3}, kAlong13[6] = {0, 1, 3, 1, 2, 3};
    const uint32_t first = uint32_t(m.vertices.size());
    for (int k = 0; k < 8; ++k)
        m.vertices.push_back(Vec3{(k == 1 || k == 2 || k == 5 || k == 6) ? hi[0] : lo[0],
                                  (k == 2 || k == 3 || k == 6 || k == 7) ? hi[1] : lo[1], k >= 4 ? hi[2] : lo[2]});
    for (int f = 0; f < 6; ++f)
        for (int c : along13[f] ? kAlong13 : kAlong02) m.indices.push_back(first + kQuads[f][inward ? 3 - c : c]);
}

void finishTriangles(PLXRmesh& m) {
    m.elementCount = uint32_t(m.indices.size());
    m.primitiveMode = 4;
    m.computeNormals();
    m.box.fromVertices(m.vertices);
}

PLXRmesh threeBlocksAsOneSurface(int inward) {
    PLXRmesh blocks("three blocks", 0, 0xff0000ffu);
    const bool along02[6] = {};
    for (int b = 0; b < 3; ++b) appendBlock(blocks, kThreeBlocks[b][0], kThreeBlocks[b][1], b == inward, along02);
    finishTriangles(blocks);
    return blocks;
}

double meshVolume(const PLXRmesh& m) {
    double v = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        const Vec3 &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]], &c = m.vertices[m.indices[i + 2]];
        v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6;
    }
    return v;
}

// United with a cube apart from them, the answer is one solid of the blocks' union and the cube
// (the corefinement's own union of a surface's parts crashed on these blocks).
TEST_F(BooleanFixture, BlocksStoredAsOneSurfaceAreUnitedWhole) {
    editor.addMeshModel(threeBlocksAsOneSurface(-1));
    add(0, {40, 0, 40}, true);
    for (SceneModel& m : editor.scene.models) m.selected = m.isLive() ? 1 : 0;
    EXPECT_NO_THROW(editor.booleanUnion());
    ASSERT_EQ(live(), 1) << booleanFailureReason();
    const PLXRmesh* mesh = answerMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->solidity(), MeshSolidity::kSolid);
    // The blocks' union by inclusion and exclusion over every subset of them.
    double blocks = 0;
    for (uint32_t set = 1; set < 8; ++set) {
        double lo[3] = {-1e30, -1e30, -1e30}, hi[3] = {1e30, 1e30, 1e30}, v = 1;
        for (int b = 0; b < 3; ++b)
            if (set >> b & 1)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::max(lo[a], double(kThreeBlocks[b][0][a]));
                    hi[a] = std::min(hi[a], double(kThreeBlocks[b][1][a]));
                }
        for (int a = 0; a < 3; ++a) v *= std::max(0.0, hi[a] - lo[a]);
        blocks += (__builtin_popcount(set) % 2 ? 1 : -1) * v;
    }
    EXPECT_NEAR(meshVolume(*mesh), blocks + meshVolume(pool.meshes.at(0)), 1e-6 * blocks);
}

// Blocks stored as one surface side by side, each touching the next along a whole face (a row
// along x from 0, each 10 long, 8 deep and 6 high): where split, a block's face at its low x is
// split along the other diagonal from the previous block's face, else along the same one, so that
// its triangles are that face's, turned the other way.
PLXRmesh blocksInARow(int count, bool split) {
    PLXRmesh blocks("blocks in a row", 0, 0xff0000ffu);
    // Unless split, the face at low x takes the diagonal the previous block's face at high x takes.
    const bool along13[6] = {false, false, false, false, false, !split};
    for (int b = 0; b < count; ++b) {
        const float lo[3] = {10.f * float(b), 0, 0}, hi[3] = {10.f * float(b + 1), 8, 6};
        appendBlock(blocks, lo, hi, false, along13);
    }
    finishTriangles(blocks);
    return blocks;
}

// Each side of the answer walked once each way: closed and consistently oriented.
bool closedAndOriented(const PLXRmesh& m) {
    std::map<std::pair<uint32_t, uint32_t>, int> walked;
    std::map<std::tuple<float, float, float>, uint32_t> corner;
    std::vector<uint32_t> at;
    for (const Vec3& v : m.vertices) at.push_back(corner.emplace(std::make_tuple(v.x, v.y, v.z), uint32_t(corner.size())).first->second);
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
        for (int k = 0; k < 3; ++k) ++walked[{at[m.indices[i + k]], at[m.indices[i + (k + 1) % 3]]}];
    for (const auto& [side, times] : walked) {
        const auto back = walked.find({side.second, side.first});
        if (back == walked.end() || back->second != times) return false;
    }
    return !walked.empty();
}

// The editor's union of f's selected models, which must answer as one model: its mesh, checked
// closed and consistently oriented, or null (the failure recorded).
const PLXRmesh* unitedIntoOne(BooleanFixture& f) {
    f.host.calls.clear();
    EXPECT_NO_THROW(f.editor.booleanUnion());
    EXPECT_FALSE(f.called("showNoBooleanError")) << booleanFailureReason();
    EXPECT_EQ(f.live(), 1) << booleanFailureReason();
    const PLXRmesh* mesh = f.live() == 1 ? f.answerMesh() : nullptr;
    EXPECT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh && closedAndOriented(*mesh));
    return mesh;
}

// Two or three blocks touching face to face in one model (the touching faces split alike or not)
// united with a cube apart from them: one solid, closed and consistently oriented, of the blocks'
// volume and the cube's.
struct BlocksSideBySide : BooleanFixture, ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(BlocksSideBySide, InOneSurfaceAreUnited) {
    const auto [count, split] = GetParam();
    editor.addMeshModel(blocksInARow(count, split));
    add(0, {-20, 0, 30}, true);
    for (SceneModel& m : editor.scene.models) m.selected = m.isLive() ? 1 : 0;
    const PLXRmesh* mesh = unitedIntoOne(*this);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->solidity(), MeshSolidity::kSolid);
    const double blocks = 10.0 * 8 * 6 * count;
    EXPECT_NEAR(meshVolume(*mesh), blocks + meshVolume(pool.meshes.at(0)), 1e-6 * blocks);
}

INSTANTIATE_TEST_SUITE_P(TwoOrThree, BlocksSideBySide,
                         ::testing::Combine(::testing::Values(2, 3), ::testing::Bool()));

// Two blocks of one model on one edge are a solid: united with a cube over both (over their
// common edge too), the answer is one closed solid of the three boxes' union.
TEST_F(BooleanFixture, TwoBlocksOnOneEdgeAreUnitedWithACubeOverBoth) {
    PLXRmesh blocks = createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xff0000ffu, false);
    const PLXRmesh second = createCuboidMesh({10, 5, 10}, {5, 5, 5}, 1, 0xff0000ffu, false);
    const uint32_t base = uint32_t(blocks.vertices.size());
    blocks.vertices.insert(blocks.vertices.end(), second.vertices.begin(), second.vertices.end());
    for (uint32_t i : second.indices) blocks.indices.push_back(base + i);
    blocks.elementCount = uint32_t(blocks.indices.size());
    blocks.name = "two blocks";
    ASSERT_TRUE(pool.addMesh(blocks));
    add(0, {3, 0, 3}, true);
    add(int(pool.meshes.size() - 1), {}, true);
    const PLXRmesh* mesh = unitedIntoOne(*this);
    ASSERT_NE(mesh, nullptr);
    // Footprints [-5,5]^2, [5,15]^2 and the cube's [-2,8]^2, 10 high: 300 less 49 and 9 shared.
    EXPECT_NEAR(meshVolume(*mesh), 2420.0, 1e-6 * 2420);
}

// The same surface with a block turned inside out, held by no other, is no solid: it is refused
// by name, with the scene as it was, and the refusal does not leave the command.
TEST_F(BooleanFixture, BlocksStoredAsOneSurfaceWithABlockInsideOutAreRefusedByName) {
    editor.addMeshModel(threeBlocksAsOneSurface(1));
    add(0, {40, 0, 40}, true);
    for (SceneModel& m : editor.scene.models) m.selected = m.isLive() ? 1 : 0;
    const size_t meshes = pool.meshes.size();
    host.calls.clear();
    EXPECT_NO_THROW(editor.booleanUnion());
    EXPECT_EQ(pool.meshes.size(), meshes);
    EXPECT_EQ(live(), 2);
    EXPECT_TRUE(called("showNoBooleanError"));
    EXPECT_EQ(host.booleanRefused, "three blocks");
}

TEST_F(BooleanFixture, AFailingEngineLeavesOperandsAndHistoryAsTheyWere) {
    add(0, {}, true);
    add(0, {5, 0, 0}, false);
    ASSERT_TRUE(editor.nudgeSelection({1, 0, 0}, {}, 500.f));
    ASSERT_TRUE(editor.nudgeSelection({1, 0, 0}, {}, 500.f));
    editor.undo();  // one step to undo, one to redo
    editor.scene.models[1].selected = 1;
    const uint32_t colour = editor.scene.models[0].material.diffuse;
    editor.saveSelectedColours();
    editor.tintBooleanOperands();
    editor.manipulator.mode = kManipulatorHidden;
    setBooleanEngineForTests([](BooleanOp, CorkTriMesh, CorkTriMesh, CorkTriMesh*) {
        throw std::runtime_error("engine double fails");
    });
    const size_t meshes = pool.meshes.size();
    host.calls.clear();
    editor.booleanDifference();
    EXPECT_TRUE(called("showNoBooleanError"));
    EXPECT_EQ(pool.meshes.size(), meshes);
    ASSERT_EQ(editor.scene.models.size(), 2u);
    for (const SceneModel& m : editor.scene.models) {
        EXPECT_TRUE(m.selected);
        EXPECT_FALSE(m.deleted);
    }
    EXPECT_EQ(editor.scene.models[0].material.diffuse, colour);  // the tint is gone
    EXPECT_EQ(editor.history.entries.size(), 2u);
    EXPECT_EQ(editor.history.index, 1);
    EXPECT_TRUE(editor.history.canUndo());
    EXPECT_TRUE(editor.history.canRedo());
    EXPECT_EQ(editor.manipulator.mode, kManipulatorTransform);
    // The redo tail still repeats the nudge.
    editor.redo();
    EXPECT_EQ(at(0), Vec3(2, 0, 0));
}

// A boolean running past half a second shows the progress overlay while the window keeps being
// drawn; the scene and the pool change only when it ends. A quick one shows nothing.
TEST_F(BooleanFixture, ALongBooleanShowsProgressAndChangesTheSceneOnlyAtTheEnd) {
    FakeClock clock;
    for (bool slow : {true, false}) {
        SCOPED_TRACE(slow ? "slow" : "quick");
        editor.scene.models.clear();
        add(0, {}, true);
        add(0, {5, 3, 2}, true);
        const size_t meshes = pool.meshes.size();
        std::promise<void> drawn;
        bool drawnSet = false, untouched = true;
        host.onBusyFrame = [&] {
            untouched = untouched && pool.meshes.size() == meshes && live() == 2;
            if (!drawnSet) drawn.set_value();
            drawnSet = true;
        };
        std::future<void> drawnFuture = drawn.get_future();
        setBooleanEngineForTests([&](BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out) {
            // Time runs on until the window was drawn once: a single jump could come before the
            // watching thread reads the clock for its first wait, which would then never end.
            for (int i = 0; slow && i < 3000; ++i) {
                clock.advance(100);
                if (drawnFuture.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
            }
            exactBoolean(op, a, b, out);
        });
        host.calls.clear();
        editor.booleanUnion();
        const auto at = [&](const char* call) { return std::find(host.calls.begin(), host.calls.end(), call); };
        if (slow) {
            ASSERT_NE(at("showBooleanProgress 1"), host.calls.end());
            EXPECT_LT(at("showBooleanProgress 1"), at("drawBusyFrame"));
            EXPECT_LT(at("drawBusyFrame"), at("showBooleanProgress 0"));
            EXPECT_TRUE(untouched);
        } else {
            EXPECT_EQ(at("showBooleanProgress 1"), host.calls.end());
            EXPECT_EQ(at("drawBusyFrame"), host.calls.end());
        }
        EXPECT_EQ(live(), 1);
        EXPECT_EQ(pool.meshes.size(), meshes + 1);
        host.onBusyFrame = nullptr;
    }
}

TEST_F(BooleanFixture, AUnionOfTwoCubesIsOneModelAndOneUndoRestoresBoth) {
    add(0, {}, true);
    add(0, {5, 3, 2}, true);
    editor.booleanUnion();
    ASSERT_EQ(editor.scene.models.size(), 3u);
    const SceneModel& result = editor.scene.models[2];
    EXPECT_EQ(live(), 1);
    EXPECT_TRUE(result.selected);
    EXPECT_FALSE(result.deleted);
    // Nothing moves the operands: the box is exact.
    EXPECT_TRUE(near(result.worldBox.min, {-5, 0, -5}, 1e-5f)) << result.worldBox.min.x;
    EXPECT_TRUE(near(result.worldBox.max, {10, 13, 7}, 1e-5f))
        << result.worldBox.max.x << " " << result.worldBox.max.y << " " << result.worldBox.max.z;
    EXPECT_EQ(editor.manipulator.attachedModel, 2);
    EXPECT_FALSE(called("showNoBooleanError"));
    editor.undo();
    EXPECT_EQ(live(), 2);
    EXPECT_TRUE(editor.scene.models[2].deleted);
    EXPECT_TRUE(editor.scene.models[0].selected && editor.scene.models[1].selected);
    editor.redo();
    EXPECT_EQ(live(), 1);
    EXPECT_FALSE(editor.scene.models[2].deleted);
}

// ---- through the canvas ----

struct CanvasSelectionFixture : ::testing::Test {
    ovu::UIManager ui;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas = std::make_shared<PLXRcanvas>();

    CanvasSelectionFixture() {
        MeshPool::resetForTests();
        canvas->width = 800;
        canvas->height = 600;
        canvas->windowHeight = 600;
        canvas->attach(&host);
        host.currentEditor = canvas->current;
        MeshPool::instance().addMesh(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    }
    ~CanvasSelectionFixture() override { MeshPool::resetForTests(); }

    SceneEditor& editor() { return *canvas->current; }
    void add(Vec3 at, bool selected) {
        SceneEditor& e = editor();
        e.scene.models.emplace_back(0, MeshPool::instance());
        SceneModel& m = e.scene.models.back();
        m.translate(at);
        m.update(&MeshPool::instance(), Matrix34Identity);
        m.selected = selected;
        e.scene.update(false, &MeshPool::instance());
    }
    void key(int32_t k, bool down = true) {
        ovu::KeyboardEvent ev(down ? ovu::code::KeyDown : ovu::code::KeyUp);
        ev.key = k;
        if (down) canvas->onKeyDown(ev);
        else canvas->onKeyUp(ev);
    }
    Vec3 at(size_t i) { return editor().scene.models[i].localTransform.translation(); }
};

TEST_F(CanvasSelectionFixture, ContextMenuCopyPasteDeleteRunTheCommands) {
    SceneEditor& e = editor();
    add({}, true);
    e.pasteOffset = {50, 0, 50};
    canvas->onContextMenuCommand("Copy");
    EXPECT_EQ(canvas->clipboard.size(), 1u);
    EXPECT_EQ(e.pasteOffset, Vec3(10, 0, 10));
    canvas->onContextMenuCommand("Paste");
    ASSERT_EQ(e.scene.models.size(), 2u);
    EXPECT_EQ(at(1), Vec3(10, 0, 10));
    EXPECT_EQ(e.history.index, 1);
    canvas->onContextMenuCommand("Delete");
    EXPECT_TRUE(e.scene.models[1].deleted);
    EXPECT_EQ(e.history.index, 2);
    canvas->onContextMenuCommand("Undo");
    EXPECT_FALSE(e.scene.models[1].deleted);

    canvas->onContextMenuCommand("Cut");
    EXPECT_TRUE(e.scene.models[1].deleted);
    ASSERT_EQ(canvas->clipboard.size(), 1u);
    EXPECT_EQ(canvas->clipboard[0].localTransform.translation(), Vec3(10, 0, 10));

    e.scene.models[0].selected = 1;
    canvas->onContextMenuCommand("Duplicate");  // a copy, then a paste of it
    ASSERT_EQ(e.scene.models.size(), 3u);
    EXPECT_EQ(at(2), Vec3(10, 0, 10));

    e.scene.models[0].selected = 1;
    canvas->onContextMenuCommand("Group");
    EXPECT_EQ(e.scene.countNotDeleted(), 1);
    canvas->onContextMenuCommand("Ungroup");
    EXPECT_EQ(e.scene.countNotDeleted(), 2);
}

TEST_F(CanvasSelectionFixture, DeleteKeysAndCtrlArrowsRunTheCommands) {
    SceneEditor& e = editor();
    add({}, true);
    e.refreshManipulator(true);
    key(SDLK_LCTRL);
    key(SDLK_RIGHT);
    ASSERT_EQ(e.scene.models.size(), 2u);
    EXPECT_EQ(at(1), Vec3(10, 0, 0));  // one width to the right
    EXPECT_EQ(at(0), Vec3());          // no nudge as well
    EXPECT_EQ(e.history.index, 1);
    e.undo();
    EXPECT_TRUE(e.scene.models[1].deleted);
    e.scene.models[0].selected = 1;
    e.refreshManipulator(true);
    key(SDLK_UP);
    // The new step drops the undone copy from the list.
    ASSERT_EQ(e.scene.models.size(), 2u);
    EXPECT_EQ(at(1), Vec3(0, 0, -10));
    key(SDLK_LCTRL, false);

    key(SDLK_DELETE);
    EXPECT_TRUE(e.scene.models[1].deleted);
    e.scene.models[0].selected = 1;
    key(SDLK_BACKSPACE);
    EXPECT_EQ(e.scene.countNotDeleted(), 0);
}

TEST_F(CanvasSelectionFixture, EnteringTheCanvasEndsTheBooleanPreview) {
    SceneEditor& e = editor();
    add({}, true);
    const uint32_t colour = e.scene.models[0].material.diffuse;
    e.saveSelectedColours();
    e.tintBooleanOperands();
    e.manipulator.mode = kManipulatorHidden;
    canvas->booleanPreviewShown = true;
    canvas->onPointerEnter();
    EXPECT_EQ(e.scene.models[0].material.diffuse, colour);
    EXPECT_EQ(e.manipulator.mode, kManipulatorTransform);
    EXPECT_FALSE(canvas->booleanPreviewShown);
    e.tintBooleanOperands();
    canvas->onPointerEnter();  // no preview: colours stay
    EXPECT_EQ(e.scene.models[0].material.diffuse, 0xff40ff40u);
}

}  // namespace
