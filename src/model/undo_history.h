#pragma once
// The undo/redo history of one scene editor. Steps name top-level models by their position in
// the scene's list and flip their deleted and selected flags; they never hold model copies.
#include <cstdint>
#include <vector>

#include "model/scene.h"

enum UndoActionKind : int32_t {
    kUndoTranslate = 0,
    kUndoRotateX = 1,
    kUndoRotateY = 2,
    kUndoRotateZ = 3,
    kUndoScale = 4,
    kUndoDelete = 5,
    kUndoDuplicate = 6,
    kUndoGroup = 7,
    kUndoUngroup = 8,
    kUndoMaterial = 9,
    kUndoCreate = 10,
    kUndoReplaceShape = 11,
    kUndoFloor = 12,
    kUndoPaste = 13,
    kUndoTransform = 14,
    kUndoIntoGroup = 15,
    kUndoThreeModels = 16,
    kUndoSculpt = 17,
    kUndoKnife = 18,
    kUndoStretch = 19,
};

struct HistoryEntry {
    Scene::SelectionBits selectionAfter;
    Scene::SelectionBits selection;
    // Steps that add models: the selection before they were added, given back by undo.
    Scene::SelectionBits selectionBefore;
    // Kinds 8, 18, 19: the selection the step left when it differs from the models it made live.
    Scene::SelectionBits selectedAfter;
    std::vector<MeshMaterial> materials;
    std::vector<Vec3> positions;
    std::vector<Matrix34> transformsBefore;
    std::vector<Matrix34> transformsAfter;
    std::vector<uint32_t> touchedVertices;
    Matrix34 transform;
    int32_t kind = 0;
    bool captured = false;
    Vec3 pivot;
    MeshMaterial material;
    int32_t groupIndex = -1;
    int32_t modelIndex = -1;
    int32_t meshIndex = -1;
    int32_t listIndex = -1;
    int32_t firstIndex = -1, secondIndex = -1, thirdIndex = -1;
    // Kind 12: the positions after the step (taken when it is first undone), so redo repeats
    // what the step did (align, centre on bed or drop to the floor).
    std::vector<Vec3> positionsAfter;
    // Kind 14: a model an attach replaced (marked deleted), and its deleted flag before.
    int32_t replacedIndex = -1;
    bool replacedWasDeleted = false;

    void begin(int32_t kind, const Scene& scene, const Vec3& pivot);
    void storeSelectedPositions(const Scene& scene);
    void accumulateTransform(const Scene& scene, const Matrix34& m);
    // Highest model position the entry names, -1 for none.
    int32_t highestNamedPosition() const;
};

class UndoHistory {
public:
    std::vector<HistoryEntry> entries;
    HistoryEntry current;
    int32_t index = 0;
    bool dirty = false;

    void addTranslation(const Vec3& delta, const Scene& scene);
    void addRotationX(float angle, const Scene& scene, const Vec3& pivot);
    void addRotationY(float angle, const Scene& scene, const Vec3& pivot);
    void addRotationZ(float angle, const Scene& scene, const Vec3& pivot);
    void addScale(const Vec3& factor, const Scene& scene, const Vec3& pivot);
    void commitPending(Scene& scene);
    void record(int32_t kind, Scene& scene);
    void recordMaterial(Scene& scene, const MeshMaterial& material);
    void beginTransform(const Scene& scene);
    // replacedIndex: the position attachModels reported (-1 for none).
    void endTransform(Scene& scene, int32_t replacedIndex = -1);
    void beginSculpt(int32_t meshIndex, int32_t modelIndex);
    void finishSculpt(Scene& scene, const std::vector<uint32_t>& touched);
    void refreshLastEntry(const Scene& scene);
    // The last step's resulting selection, for a command that deselects part of what it made.
    void noteSelectionAfter(const Scene& scene);
    void recordThreeModelStates(Scene& scene, int32_t first, int32_t second, int32_t third);
    void setDirty(bool flag) { dirty = flag; }
    void purgeRedoTail(Scene& scene);

    bool canUndo() const { return index > 0; }
    bool canRedo() const { return index < static_cast<int32_t>(entries.size()); }
    // A step still open (a copy not yet committed, a model following the pointer) is on screen
    // already: it counts as unsaved work too.
    bool isDirty() const { return dirty || (current.captured && !current.selection.empty()); }
    void undo(Scene& scene, MeshPool& pool);
    void redo(Scene& scene, MeshPool& pool);
    void clear();

private:
    void commit(Scene& scene);
    void addRotation(int axis, int32_t kind, float angle, const Scene& scene, const Vec3& pivot);
    void purgeUnnamed(Scene& scene);
    static void applyBackward(HistoryEntry& e, Scene& scene, MeshPool& pool);
    static void applyForward(HistoryEntry& e, Scene& scene, MeshPool& pool);
    static void apply(HistoryEntry& e, Scene& scene, MeshPool& pool, bool forward);
};
