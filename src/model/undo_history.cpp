/*
 * Records editing steps and plays them backward or forward over a scene. Entries below index are
 * done, and those from index on can be redone. Recording methods fill the shared current entry,
 * commit copies it to the slot at index, and the caller then advances index; gestures gather in
 * current until commitPending. Undo lowers index before applying an entry, redo raises it
 * afterwards, and both end in apply. Steps name models by list position, so removed models stay in
 * the list under a deleted flag, and purging spares those a kept step names.
 */
#include "model/undo_history.h"

#include <algorithm>

#include "app/core/global_tables.h"
#include "platform/log.h"

// Only the first call of a gesture takes effect: captured then holds off later ones, so the
// selection and pivot stay as they were at its start.
void HistoryEntry::begin(int32_t k, const Scene& scene, const Vec3& p) {
    if (captured) return;
    kind = k;
    pivot = p;
    transform = Matrix34Identity;
    scene.snapshotSelection(selection);
    captured = true;
}

void HistoryEntry::storeSelectedPositions(const Scene& scene) { scene.storeSelectedPositions(positions); }

void HistoryEntry::accumulateTransform(const Scene& scene, const Matrix34& m) {
    if (!captured) begin(kUndoTransform, scene, {0, 0, 0});
    transform = transform.multiply(m);
}

// Gives the last list position this step refers to, or -1 for none, so that purgeUnnamed knows how
// far the model list must stay intact.
int32_t HistoryEntry::highestNamedPosition() const {
    int32_t hi = -1;
    auto lastBit = [](const Scene::SelectionBits& bits) {
        for (size_t i = bits.size(); i-- > 0;)
            if (bits[i]) return static_cast<int32_t>(i);
        return -1;
    };
    hi = std::max({hi, lastBit(selection), lastBit(selectionAfter), replacedIndex});
    switch (kind) {
    // The group made by this step sits just past the snapshot: a selection of 5 bits names
    // position 5. The kUndoGroup case of apply counts the same way.
    case kUndoGroup: hi = std::max(hi, static_cast<int32_t>(selection.size())); break;
    case kUndoIntoGroup: hi = std::max({hi, groupIndex, listIndex}); break;
    case kUndoThreeModels: hi = std::max({hi, firstIndex, secondIndex, thirdIndex}); break;
    case kUndoSculpt: hi = std::max(hi, modelIndex); break;
    default: break;
    }
    return hi;
}

void UndoHistory::addTranslation(const Vec3& delta, const Scene& scene) {
    if (!current.captured) current.begin(kUndoTranslate, scene, {0, 0, 0});
    current.transform.setTranslation(current.transform.translation() + delta);
}

void UndoHistory::addRotation(int axis, int32_t kind, float angle, const Scene& scene, const Vec3& pivot) {
    if (!current.captured) current.begin(kind, scene, pivot);
    current.transform = current.transform.multiply(axisRotation(axis, angle));
}

void UndoHistory::addRotationX(float a, const Scene& s, const Vec3& p) { addRotation(0, kUndoRotateX, a, s, p); }
void UndoHistory::addRotationY(float a, const Scene& s, const Vec3& p) { addRotation(1, kUndoRotateY, a, s, p); }
void UndoHistory::addRotationZ(float a, const Scene& s, const Vec3& p) { addRotation(2, kUndoRotateZ, a, s, p); }

void UndoHistory::addScale(const Vec3& f, const Scene& scene, const Vec3& pivot) {
    if (!current.captured) current.begin(kUndoScale, scene, {0, 0, 0});
    Matrix34& t = current.transform;
    const Vec3 tr = t.translation();
    // Folds the pivot into the translation, which is why begin gets a zero pivot. With pivot 10
    // and factor 2, a translation of 0 becomes -10, so the point at 10 maps to 20 - 10 and stays
    // put.
    t.setTranslation({(tr.x - pivot.x) * f.x + pivot.x, (tr.y - pivot.y) * f.y + pivot.y,
                      (tr.z - pivot.z) * f.z + pivot.z});
    t.m[0] *= f.x;
    t.m[4] *= f.y;
    t.m[8] *= f.z;
}

// Needs index below entries.size(), since it reads that entry; both callers test this first.
void UndoHistory::purgeUnnamed(Scene& scene) {
    const size_t n = entries[static_cast<size_t>(index)].selection.size();
    // Deleted models that a kept step names stay, and so does every model before them, so no
    // named position shifts.
    int32_t named = -1;
    for (int32_t i = 0; i < index; ++i) named = std::max(named, entries[static_cast<size_t>(i)].highestNamedPosition());
    // With 6 bits in the snapshot and 3 the highest named position, purging starts at max(5, 4) =
    // 5; a kept step naming 7 moves it to 8. The test on n keeps an empty snapshot from wrapping
    // round.
    const size_t from = std::max<size_t>(n > 0 ? n - 1 : 0, static_cast<size_t>(named + 1));
    scene.purgeDeletedFrom(from);
}

// Stores current at index without advancing it; callers do that themselves. With steps still to
// redo, it overwrites the first of them and cuts off the rest.
void UndoHistory::commit(Scene& scene) {
    if (index >= static_cast<int32_t>(entries.size())) {
        entries.push_back(current);
        index = static_cast<int32_t>(entries.size()) - 1;
    } else {
        purgeUnnamed(scene);
        // Purging can shorten the model list, so the snapshot is taken again to match the
        // positions now in use.
        scene.snapshotSelection(current.selection);
        entries[static_cast<size_t>(index)] = current;
        entries.resize(static_cast<size_t>(index) + 1);
    }
    current.selectionBefore.clear();
    current.selectedAfter.clear();
}

void UndoHistory::purgeRedoTail(Scene& scene) {
    if (index < static_cast<int32_t>(entries.size())) {
        purgeUnnamed(scene);
        scene.snapshotSelection(current.selection);
    }
}

void UndoHistory::commitPending(Scene& scene) {
    if (!current.captured || current.selection.empty()) return;
    dirty = true;
    commit(scene);
    ++index;
    current.captured = false;
}

// Logs a step in one call from the present selection, and does nothing when that is empty. The
// fields reset here would otherwise carry over from an earlier step, as current is reused.
void UndoHistory::record(int32_t kind, Scene& scene) {
    scene.snapshotSelection(current.selection);
    if (current.selection.empty()) return;
    dirty = true;
    current.kind = kind;
    current.transform = Matrix34Identity;
    current.captured = false;
    current.positionsAfter.clear();
    current.replacedIndex = -1;
    commit(scene);
    ++index;
}

// Call before the scene takes the new material: the materials collected here are what undo puts
// back.
void UndoHistory::recordMaterial(Scene& scene, const MeshMaterial& material) {
    current.material = material;
    scene.collectSelectedMaterials(current.materials);
    record(kUndoMaterial, scene);
}

// Call before the selected models move, and endTransform after: the two sets of transforms are
// what undo and redo write back.
void UndoHistory::beginTransform(const Scene& scene) {
    scene.snapshotSelection(current.selection);
    scene.collectSelectedTransforms(current.transformsBefore);
    current.replacedIndex = -1;
    if (!current.selection.empty()) {
        current.kind = kUndoTransform;
        current.captured = true;
    }
}

void UndoHistory::endTransform(Scene& scene, int32_t replacedIndex) {
    scene.collectSelectedTransforms(current.transformsAfter);
    current.replacedIndex = replacedIndex;
    // Undo copies this flag into the replaced model, so it comes back live; an index of -1
    // replaces nothing.
    current.replacedWasDeleted = false;
    dirty = true;
    commit(scene);
    ++index;
    current.captured = false;
}

void UndoHistory::beginSculpt(int32_t meshIndex, int32_t modelIndex) {
    current.meshIndex = meshIndex;
    current.modelIndex = modelIndex;
    current.positions.clear();
    current.kind = kUndoSculpt;
    current.captured = true;
    logInfo("Sculpt start: %d", meshIndex);
}

void UndoHistory::finishSculpt(Scene& scene, const std::vector<uint32_t>& touched) {
    logInfo("Sculpt finish: %d", static_cast<int>(touched.size()));
    if (!touched.empty()) {
        dirty = true;
        commit(scene);
        // The list goes straight into the stored entry, which index still points at until the next
        // line.
        entries[static_cast<size_t>(index)].touchedVertices = touched;
        ++index;
    }
    current.captured = false;
}

// The step recorded last is at index - 1. selectionAfter marks models that apply shows or hides
// for some kinds; selectedAfter, set by the next method, is only the selection redo ends with.
void UndoHistory::refreshLastEntry(const Scene& scene) {
    scene.snapshotSelection(current.selectionAfter);
    if (index > 0) entries[static_cast<size_t>(index) - 1].selectionAfter = current.selectionAfter;
}

void UndoHistory::noteSelectionAfter(const Scene& scene) {
    if (index > 0) scene.snapshotSelection(entries[static_cast<size_t>(index) - 1].selectedAfter);
}

void UndoHistory::recordThreeModelStates(Scene& scene, int32_t first, int32_t second, int32_t third) {
    current.firstIndex = first;
    current.secondIndex = second;
    current.thirdIndex = third;
    dirty = true;
    current.kind = kUndoThreeModels;
    current.captured = false;
    commit(scene);
    ++index;
}

void UndoHistory::clear() {
    dirty = false;
    entries.clear();
    index = 0;
    current = HistoryEntry();
}

void UndoHistory::undo(Scene& scene, MeshPool& pool) {
    if (index <= 0) return;
    dirty = true;
    // A kUndoReplaceShape step is undone together with the step before it. With a create and a
    // replace stored and index 2, one undo runs both and leaves 0, and one redo climbs back to 2.
    if (index >= 2 && entries[static_cast<size_t>(index) - 1].kind == kUndoReplaceShape) {
        --index;
        applyBackward(entries[static_cast<size_t>(index)], scene, pool);
    }
    --index;
    applyBackward(entries[static_cast<size_t>(index)], scene, pool);
}

void UndoHistory::redo(Scene& scene, MeshPool& pool) {
    if (index >= static_cast<int32_t>(entries.size())) return;
    dirty = true;
    applyForward(entries[static_cast<size_t>(index)], scene, pool);
    ++index;
    if (index < static_cast<int32_t>(entries.size()) && entries[static_cast<size_t>(index)].kind == kUndoReplaceShape) {
        applyForward(entries[static_cast<size_t>(index)], scene, pool);
        ++index;
    }
}

namespace {

void logStep(bool redo, int32_t kind) {
    if (kind >= 0 && kind < kUndoActionNameCount)
        logUndoAction(redo, kind);
    else
        logInfo(redo ? "Redo %d" : "Undo %d", static_cast<int>(kind));
}

// Positions of -1 or past the end give null, so steps with unused indices change nothing.
SceneModel* at(Scene& scene, int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < scene.models.size() ? &scene.models[static_cast<size_t>(i)] : nullptr;
}

void setState(Scene& scene, int32_t i, bool deleted, bool selected) {
    if (SceneModel* m = at(scene, i)) {
        m->deleted = deleted;
        m->selected = selected;
    }
}

void setBits(Scene& scene, const Scene::SelectionBits& bits, bool deleted, bool selected) {
    for (size_t i = 0; i < bits.size() && i < scene.models.size(); ++i)
        if (bits[i]) setState(scene, static_cast<int32_t>(i), deleted, selected);
}

// Takes no direction: the vertices trade places with e.positions, so each call leaves behind what
// the next one, in the other direction, needs.
void swapSculpt(HistoryEntry& e, Scene& scene, MeshPool& pool) {
    PLXRmesh* mesh = pool.mesh(e.meshIndex);
    if (!mesh) return;
    mesh->swapVertices(e.touchedVertices, e.positions);
    if (SceneModel* m = at(scene, e.modelIndex)) m->modelBox = mesh->box;
    scene.update(false, &pool);
}

void moveIntoGroup(HistoryEntry& e, Scene& scene) {
    SceneModel* g = at(scene, e.groupIndex);
    SceneModel* m = at(scene, e.listIndex);
    if (!g || !m || !g->isGroup() || e.groupIndex == e.listIndex) return;
    // Moved out before the erase, which invalidates both g and m.
    SceneModel moved = std::move(*m);
    moved.selected = 0;
    scene.models.erase(scene.models.begin() + e.listIndex);
    // Erasing shifts later models down one: with listIndex 2, a group at 5 is now at 4, while one
    // at 1 stays.
    const int32_t gi = e.groupIndex > e.listIndex ? e.groupIndex - 1 : e.groupIndex;
    SceneModel& group = scene.models[static_cast<size_t>(gi)];
    group.children.push_back(std::move(moved));
    e.modelIndex = static_cast<int32_t>(group.children.size()) - 1;
    group.selected = 1;
    group.update();
    scene.update(false, nullptr);
}

void moveOutOfGroup(HistoryEntry& e, Scene& scene) {
    // The model is still out of the list here, so the group's position needs the same shift as in
    // moveIntoGroup.
    const int32_t gi = e.groupIndex > e.listIndex ? e.groupIndex - 1 : e.groupIndex;
    SceneModel* g = at(scene, gi);
    if (!g || !g->isGroup() || e.modelIndex < 0 || static_cast<size_t>(e.modelIndex) >= g->children.size()) return;
    SceneModel moved = std::move(g->children[static_cast<size_t>(e.modelIndex)]);
    g->children.erase(g->children.begin() + e.modelIndex);
    g->selected = 0;
    g->update();
    moved.selected = 1;
    const size_t pos = std::min<size_t>(static_cast<size_t>(std::max(e.listIndex, 0)), scene.models.size());
    scene.models.insert(scene.models.begin() + static_cast<std::ptrdiff_t>(pos), std::move(moved));
    scene.update(false, nullptr);
}

}  // namespace

void UndoHistory::applyBackward(HistoryEntry& e, Scene& scene, MeshPool& pool) { apply(e, scene, pool, false); }
void UndoHistory::applyForward(HistoryEntry& e, Scene& scene, MeshPool& pool) { apply(e, scene, pool, true); }

// One entry, redone (forward) or undone.
void UndoHistory::apply(HistoryEntry& e, Scene& scene, MeshPool& pool, bool forward) {
    logStep(forward, e.kind);
    const Matrix34 t = forward ? e.transform : e.transform.inverse();
    switch (e.kind) {
    case kUndoTranslate:
        scene.restoreSelection(e.selection);
        scene.transformSelectedAfter(t);
        break;
    case kUndoRotateX:
    case kUndoRotateY:
    case kUndoRotateZ:
        scene.restoreSelection(e.selection);
        scene.rotateSelected(t, scene.singleSelectedIndex(), e.pivot);
        break;
    case kUndoScale:
        scene.restoreSelection(e.selection);
        scene.transformSelectedBefore(t);
        break;
    case kUndoDelete:
        scene.restoreSelection(e.selection);
        scene.setSelectedDeleted(forward);
        break;
    case kUndoDuplicate:
    case kUndoCreate:
    case kUndoReplaceShape:
    case kUndoPaste:
        scene.restoreSelection(e.selection);
        scene.setSelectedDeleted(!forward);
        if (!forward && !e.selectionBefore.empty()) scene.restoreSelection(e.selectionBefore);
        break;
    case kUndoGroup:
        // A step whose group was never made changes nothing (its models must not vanish on redo).
        if (const SceneModel* g = at(scene, static_cast<int32_t>(e.selection.size())); !g || !g->isGroup()) break;
        // Redo hides the members and shows the group, undo the reverse, so only one side is live
        // after either.
        setBits(scene, e.selection, forward, !forward);
        setState(scene, static_cast<int32_t>(e.selection.size()), !forward, forward);
        break;
    case kUndoUngroup:
    case kUndoKnife:
    case kUndoStretch:
        // Redo mirrors undo, so a model named in both snapshots stays live either way.
        setBits(scene, forward ? e.selection : e.selectionAfter, true, false);
        setBits(scene, forward ? e.selectionAfter : e.selection, false, true);
        if (forward && !e.selectedAfter.empty()) scene.restoreSelection(e.selectedAfter);
        break;
    case kUndoMaterial:
        scene.restoreSelection(e.selection);
        if (forward)
            scene.setSelectedColour(e.material.diffuse);
        else
            scene.restoreSelectedMaterials(e.materials);
        break;
    case kUndoFloor:
        scene.restoreSelection(e.selection);
        if (!forward) {
            // Landing positions are saved before the old ones go back, so redo can reuse them
            // instead of dropping the models again.
            scene.storeSelectedPositions(e.positionsAfter);
            scene.restoreSelectedPositions(e.positions);
        } else if (e.positionsAfter.empty()) {
            scene.dropSelectedToFloor(pool);
        } else {
            scene.restoreSelectedPositions(e.positionsAfter);
        }
        break;
    case kUndoTransform:
        scene.restoreSelection(e.selection);
        scene.setSelectedTransformsAndUpdate(forward ? e.transformsAfter : e.transformsBefore);
        if (SceneModel* m = at(scene, e.replacedIndex)) m->deleted = forward ? 1 : e.replacedWasDeleted;
        break;
    case kUndoIntoGroup:
        if (forward)
            moveIntoGroup(e, scene);
        else
            moveOutOfGroup(e, scene);
        break;
    case kUndoThreeModels:
        // Redo removes the first two models and shows the third, selected; undo brings both back
        // but selects only the second.
        setState(scene, e.firstIndex, forward, false);
        setState(scene, e.secondIndex, forward, !forward);
        setState(scene, e.thirdIndex, !forward, forward);
        break;
    case kUndoSculpt: swapSculpt(e, scene, pool); break;
    default: break;
    }
}
