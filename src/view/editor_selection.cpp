// Scene editor commands on the selection: clipboard, duplicate, group, align, flip, mirror copy,
// turns, bed placement, colours and booleans. Each records its own undo step.
#include <vector>

#include "booleans/boolean_driver.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Step between successive pastes. A paste at 10, 0, 10 is followed by one at 20, 0, 20, so copies
// do not land on top of each other.
constexpr Vec3 kPasteStep{10.f, 0.f, 10.f};
constexpr float kMirrorCopyReach = 500.f;
constexpr uint32_t kBaseTint = 0xff40ff40u, kToolTint = 0xff4040ffu;

// The editor's own pool if it has one, else the shared instance. Commands here go through this so
// that mesh indices are looked up in the same pool throughout.
MeshPool& poolOf(MeshPool* pool) { return pool ? *pool : MeshPool::instance(); }

// Adds each test result as 0 or 1. Commands use the count as a guard before they touch the
// history.
int countSelectedLive(const Scene& scene) {
    int n = 0;
    for (size_t i = 0; i < scene.models.size(); ++i) n += scene.isSelectedLive(i);
    return n;
}

// The real engine unless something (a test double) is connected already.
void connectBooleanEngine() {
    // A reference to the slot itself, so the assignment below stays in force after this function
    // returns and later calls stop at the check.
    Scene::BooleanCombiner& combiner = Scene::booleanCombiner();
    if (combiner) return;
    combiner = [](std::vector<SceneModel>& operands, MeshPool& pool, int op, uint32_t colour) {
        return booleanCombineModels(operands, pool, op, colour);
    };
}

}  // namespace

// ---- clipboard and duplicates ----

void SceneEditor::copySelection(std::vector<SceneModel>& clipboard) {
    if (!scene.copySelectedModels(poolOf(meshPool), clipboard)) showError("NoMemory");
    // A copy restarts the cascade, so the next paste is again one step away, however many pastes
    // came before.
    pasteOffset = kPasteStep;
}

void SceneEditor::pasteClipboard(std::vector<SceneModel>& clipboard) {
    if (clipboard.empty()) return;  // nothing to paste: no step (its undo would delete the selection)
    // A step left open by an earlier command is not ours to drop.
    const bool stepWasOpen = history.current.captured;
    // Taken before pasteModels can change the selection, and written into the step once the paste
    // has succeeded.
    Scene::SelectionBits before;
    scene.snapshotSelection(before);
    history.current.begin(kUndoCreate, scene, {0, 0, 0});
    if (!scene.pasteModels(poolOf(meshPool), clipboard, pasteOffset)) {
        if (!stepWasOpen) history.current.captured = false;
        showError("NoMemory");
        return;
    }
    // Moves on only after a successful paste; a failed one returned above, so a retry uses the
    // same offset.
    pasteOffset += kPasteStep;
    history.current.selectionBefore = before;
    history.record(kUndoCreate, scene);
    if (host) host->notifySceneChanged(*this);
}

void SceneEditor::deleteSelection(std::vector<SceneModel>* clipboard) {
    if (countSelectedLive(scene) == 0) return;  // a Delete key with nothing selected records nothing
    // Recorded while the models are still selected and live, because the next call removes them.
    history.record(kUndoDelete, scene);
    scene.deleteSelected(clipboard, false);
    if (host) host->notifySceneChanged(*this);
}

// Leaves the create step pending instead of recording it, so a caller can go on to move the copies
// within the same step. duplicateSelectionAndCommit is the variant that closes it at once.
void SceneEditor::duplicateSelection(const Vec3& offset) {
    if (countSelectedLive(scene) == 0) return;  // no empty create step
    Scene::SelectionBits before;
    scene.snapshotSelection(before);
    const bool stepWasOpen = history.current.captured;
    // Copies made before a failure stay selected, so the step still removes them on undo.
    const bool ok = scene.duplicateSelected(poolOf(meshPool), offset);
    history.current.begin(kUndoCreate, scene, {0, 0, 0});
    // A step that was already open keeps the selection it stored first; only a step opened here
    // gets the snapshot from before the copies were made.
    if (!stepWasOpen) history.current.selectionBefore = before;
    if (host) host->notifySceneChanged(*this);
    if (!ok) showError("NoMemory");
}

void SceneEditor::duplicateSelectionAndCommit(const Vec3& offset) {
    duplicateSelection(offset);
    history.commitPending(scene);
}

void SceneEditor::duplicateHoveredForDrag(const Vec3& offset) {
    // Pick ids from 256 up stand for models: 258 is models[2]. Lower ids, such as the handles in
    // runHandleAction, do not start a copy, and copyMade stops a second copy while it is set.
    if (copyMade || hoverPickId < 256 || static_cast<size_t>(hoverPickId - 256) >= scene.models.size()) return;
    if (scene.duplicateSelected(poolOf(meshPool), offset)) {
        history.current.begin(kUndoCreate, scene, {0, 0, 0});
        if (host) host->notifySceneChanged(*this);
    }
    // Makes both drag points equal, so the distance covered before the copy is not counted again.
    dragPoint[1] = dragPoint[0];
    copyMade = true;
    modelDragActive = true;
}

// ---- groups ----

void SceneEditor::groupSelection() {
    // A group step with nothing grouped would name the next model added as its group.
    if (countSelectedLive(scene) < 2) return;
    history.record(kUndoGroup, scene);
    scene.groupSelected(tabId);
    if (host) host->notifySceneChanged(*this);
    refreshManipulator(true);
}

void SceneEditor::ungroupSelection() {
    history.record(kUndoUngroup, scene);
    scene.explodeGroups(poolOf(meshPool));
    // The entry was recorded with the groups intact; it is refreshed now that the scene holds
    // their parts.
    history.refreshLastEntry(scene);
    if (host) host->notifySceneChanged(*this);
    refreshManipulator(true);
}

// ---- align, flip, mirror copy ----

namespace {

// Moves each selected live model along one axis against the box of the whole selection. With a
// selection from 0 to 100 and a model from 20 to 40, mode 0 moves it by -20 to the low edge, mode
// 1 by 20 to 40..60 in the middle, and mode 2 by 60 to the high edge.
void alignAlong(Scene& scene, UndoHistory& history, int axis, int32_t mode) {
    if (scene.countSelected() < 2) return;
    history.current.storeSelectedPositions(scene);
    history.record(kUndoFloor, scene);
    // Measured once before the loop, so that models already moved do not shift the target for the
    // rest.
    Box3 all;
    scene.boxOfSelected(all);
    const float lo = all.min[axis], hi = all.max[axis];
    for (size_t i = 0; i < scene.models.size(); ++i) {
        if (!scene.isSelectedLive(i)) continue;
        SceneModel& m = scene.models[i];
        const float mlo = m.worldBox.min[axis], mhi = m.worldBox.max[axis];
        float d;
        switch (mode) {
            case 0: d = lo - mlo; break;
            case 1: d = lo - mlo + ((hi - lo) - (mhi - mlo)) / 2.f; break;
            case 2: d = hi - mhi; break;
            // Continues the for loop, not the switch: an unknown mode leaves the model where it is
            // and d is never read.
            default: continue;
        }
        Vec3 delta;
        delta[axis] = d;
        m.translate(delta);
    }
}

}  // namespace

void SceneEditor::alignSelectionX(int32_t mode) { alignAlong(scene, history, 0, mode); }
void SceneEditor::alignSelectionY(int32_t mode) { alignAlong(scene, history, 1, mode); }
void SceneEditor::alignSelectionZ(int32_t mode) { alignAlong(scene, history, 2, mode); }

void SceneEditor::scaleSelection(const Vec3& scale, const Vec3& pivot, bool absolute) {
    history.beginTransform(scene);
    scene.scaleSelected(scale, pivot, absolute);
    history.endTransform(scene);
    // Elements 0, 4 and 8 are the diagonal of the 3x3 part, so the manipulator shows the factors
    // just applied.
    manipulator.transform.m[0] = scale.x;
    manipulator.transform.m[4] = scale.y;
    manipulator.transform.m[8] = scale.z;
}

void SceneEditor::flipSelectionX() { scaleSelection({-1, 1, 1}, {0, 0, 0}, false); }
void SceneEditor::flipSelectionY() { scaleSelection({1, -1, 1}, {0, 0, 0}, false); }
void SceneEditor::flipSelectionZ() { scaleSelection({1, 1, -1}, {0, 0, 0}, false); }

// The shift is one full width of the selection. For a box from x = 10 to 40 and side 1 it is 30;
// mirroring about the centre keeps the box in place, so the copy ends at 40..70, touching the
// original.
void SceneEditor::mirrorCopyX(float side) {
    Box3 b;
    scene.boxOfSelected(b);
    mirrorCopy({(b.max.x - b.min.x) * side, 0, 0}, {-1, 1, 1}, b.centre());
}

void SceneEditor::mirrorCopyY(float side) {
    Box3 b;
    scene.boxOfSelected(b);
    mirrorCopy({0, (b.max.y - b.min.y) * side, 0}, {1, -1, 1}, b.centre());
}

void SceneEditor::mirrorCopyZ(float side) {
    Box3 b;
    scene.boxOfSelected(b);
    mirrorCopy({0, 0, (b.max.z - b.min.z) * side}, {1, 1, -1}, b.centre());
}

// Duplicates in place first. The copies then hold the selection, so the mirroring and the shift
// act on them and the originals stay put. The whole sequence is committed as one create step.
void SceneEditor::mirrorCopy(const Vec3& delta, const Vec3& scale, const Vec3& centre) {
    if (countSelectedLive(scene) == 0) return;  // no empty create step
    Scene::SelectionBits before;
    scene.snapshotSelection(before);
    const bool stepWasOpen = history.current.captured;
    if (!scene.duplicateSelected(poolOf(meshPool), {0, 0, 0})) showError("NoMemory");
    scene.mirrorSelectedAbout(scale, centre);
    scene.translateSelectedWithin(delta, {0, 0, 0}, kMirrorCopyReach);
    history.current.begin(kUndoCreate, scene, {0, 0, 0});
    if (!stepWasOpen) history.current.selectionBefore = before;
    if (host) host->notifySceneChanged(*this);
    history.commitPending(scene);
}

bool SceneEditor::runHandleAction() {
    const int32_t id = hoverPickId;
    switch (id) {
        case 20: mirrorCopyX(-1.f); return true;
        case 21: mirrorCopyX(1.f); return true;
        case 22: mirrorCopyZ(-1.f); return true;
        case 23: mirrorCopyZ(1.f); return true;
        // The Y pair runs the other way round from X and Z: here the lower id is the positive
        // side.
        case 24: mirrorCopyY(1.f); return true;
        case 25: mirrorCopyY(-1.f); return true;
        default: break;
    }
    // Each run of three ids maps to alignAlong modes 0 to 2, so id 27 gives mode 1, the middle, on
    // X.
    if (id >= 26 && id <= 28) alignSelectionX(id - 26);
    else if (id >= 29 && id <= 31) alignSelectionY(id - 29);
    else if (id >= 32 && id <= 34) alignSelectionZ(id - 32);
    else return false;
    return true;
}

// ---- turns and bed placement ----

void SceneEditor::rotateSelectionX(float angle, const Vec3& pivot) {
    // The turn is applied first, then given to the history with the same angle and pivot, and
    // committed at once so that each call is its own step. The Y and Z turns follow the same
    // order.
    scene.rotateSelectedX(angle, pivot);
    history.addRotationX(angle, scene, pivot);
    history.commitPending(scene);
}

void SceneEditor::rotateSelectionY(float angle, const Vec3& pivot) {
    scene.rotateSelectedY(angle, pivot);
    history.addRotationY(angle, scene, pivot);
    history.commitPending(scene);
}

void SceneEditor::rotateSelectionAboutZ(float angle, const Vec3& pivot) {
    scene.rotateSelectedZ(angle, pivot);
    history.addRotationZ(angle, scene, pivot);
    history.commitPending(scene);
}

void SceneEditor::centreSelectionOnBed() {
    // Brings the manipulator's box up to date, since its centre is read below; a stale box would
    // give the wrong move.
    refreshManipulator(false);
    history.current.storeSelectedPositions(scene);
    history.record(kUndoFloor, scene);
    Vec3 c = manipulator.worldBox.centre();
    scene.moveSelectedBy(c);
    refreshManipulator(false);
}

void SceneEditor::dropSelectionToBed() {
    // The positions must be stored before the drop changes them, as the align and centre commands
    // also do for this kind of step.
    history.current.storeSelectedPositions(scene);
    history.record(kUndoFloor, scene);
    scene.dropSelectedToFloor(poolOf(meshPool));
}

// ---- colours ----

void SceneEditor::setSelectionColour(uint32_t colour) {
    MeshMaterial m;
    m.ambient = 0xff101010u;
    m.diffuse = colour;
    m.specular = 0xff4c4c4cu;
    m.emissive = 0xff403010u;
    m.shininess = 20;
    m.textureIndex = -1;
    // The history receives the full material, in which only the diffuse part comes from the
    // caller, and does so before the scene takes the new colour.
    history.recordMaterial(scene, m);
    scene.setSelectedColour(colour);
}

void SceneEditor::saveSelectedColours() {
    savedColours.clear();
    scene.collectSelectedColours(savedColours);
}

void SceneEditor::restoreSelectedColours() { scene.applySelectedColours(savedColours); }

// Call saveSelectedColours first: the tints replace the models' colours, and
// restoreSelectedColours can only bring back what was saved.
void SceneEditor::tintBooleanOperands() { scene.setSelectedColours(kBaseTint, kToolTint); }

// ---- booleans ----

void SceneEditor::applyBoolean(int32_t op) {
    const int n = scene.countSelected();
    if (n > 0) {
        MeshPool& pool = poolOf(meshPool);
        // Pool size before the engine runs. Meshes from this index on are the result: if the pool
        // grows from 5 to 7, they are 5 and 6.
        const size_t m0 = pool.meshes.size();
        // Takes the operand tints off first, so the engine and the undo step see the real colours.
        restoreSelectedColours();
        connectBooleanEngine();
        // The engine runs before the group step is recorded: recording would drop the redo tail,
        // which a failure could not give back.
        std::vector<size_t> operands;
        for (size_t i = 0; i < scene.models.size(); ++i)
            if (scene.models[i].selected && scene.models[i].isLive()) operands.push_back(i);
        // The boolean works on a worker thread; this thread keeps the window drawn and, past the
        // delay, shows the progress overlay. The scene changes only after it ends.
        setBooleanWatcher(editorBusyWatcher(host, &IEditorHost::showBooleanProgress, true));
        // Removes the watcher on every way out of this block, including an exception, so it cannot
        // be called after this command has ended.
        struct Unwatch {
            ~Unwatch() { setBooleanWatcher(nullptr); }
        } unwatch;
        const bool converted = scene.booleanConversion(pool, op, createColour);
        if (converted) {
            // Record the step with the operands as they were, then take them out again.
            for (size_t i : operands) {
                // The indices were gathered before the conversion, so the operands can be found
                // again whatever it did to their flags.
                scene.models[i].deleted = 0;
                scene.models[i].selected = 1;
            }
            history.record(kUndoGroup, scene);
            for (SceneModel& m : scene.models)
                if (m.selected && m.isLive()) {
                    m.selected = 0;
                    m.deleted = 1;
                }
            if (n > 2) scene.gatherSelectedIntoGroup();
            // A boolean may leave no new mesh; then no model is added and the operands are still
            // taken out.
            if (pool.meshes.size() > m0)
                addMeshRangeAsModel(pool, static_cast<int>(m0), static_cast<int>(pool.meshes.size()), {}, 0, 0,
                                    1.f, false, false, true, false, false);
            refreshManipulator(true);
        } else {
            // A cancelled boolean leaves the scene as it was, and says nothing.
            if (host && !booleanWasCancelled()) host->showNoBooleanError(booleanRefusedModel());
            // Sent after a cancel too, since the colours were already restored above.
            if (host) host->notifySceneChanged(*this);
            refreshManipulator(true);
        }
    }
    // Runs even when nothing was selected, so the command always ends in transform mode.
    manipulator.mode = kManipulatorTransform;
}

// ---- the rest ----

void SceneEditor::refreshForModel(const SceneModel& model) {
    // The target is set before onSelectionChanged runs, so that call already finds the new one.
    manipulator.setTarget(model);
    onSelectionChanged();
}

void SceneEditor::sliceSceneAtHeight(float thickness, int32_t bedIndex) {
    scene.sliceAtHeight(thickness, poolOf(meshPool), bedIndex);
}
