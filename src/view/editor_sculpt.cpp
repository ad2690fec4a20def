// The sculpt tool: one stroke per drag deforms one pool mesh under a round brush and becomes one
// undo step.
#include "model/mesh_pool.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

namespace {

// True when node or a node below it is a mesh node of that pool mesh.
bool usesMesh(const SceneModel& node, int32_t meshIndex) {
    if (node.modelType == kMeshModel) return node.meshIndex == meshIndex;
    if (node.modelType != kGroupModel) return false;
    for (const SceneModel& c : node.children)
        if (usesMesh(c, meshIndex)) return true;
    return false;
}

}  // namespace

void SceneEditor::beginSculpt(int /*modelIndex*/) {
    if (pointerHit.modelType == kTextModel) return;
    if (sculptMeshIndex >= 0) endSculpt();
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const int32_t model = pointerHit.modelIndex;
    PLXRmesh* mesh = pool.mesh(pointerHit.meshIndex);
    // The hit must be a pool mesh of the hit model (a text letter's index is no pool index).
    if (!mesh || model < 0 || static_cast<size_t>(model) >= scene.models.size() ||
        !usesMesh(scene.models[static_cast<size_t>(model)], pointerHit.meshIndex))
        return;
    sculptMeshIndex = pointerHit.meshIndex;
    sculptModelIndex = model;
    history.beginSculpt(sculptMeshIndex, sculptModelIndex);
    touchedVertices.assign((mesh->vertices.size() + 31) / 32, 0u);
    touchedList.clear();
    // Flat normals once, then each dab renews only those around the vertices it moved.
    mesh->computeNormals();
    sculptTopology.build(*mesh);
}

void SceneEditor::sculptStroke(bool lower) {
    if (sculptMeshIndex < 0 || pointerHit.meshIndex != sculptMeshIndex || pointerHit.modelType == kTextModel ||
        pointerHit.vertexIndex < 0 || modelDragActive)
        return;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    PLXRmesh* mesh = pool.mesh(sculptMeshIndex);
    const int32_t model = pointerHit.modelIndex;
    if (!mesh || model < 0 || static_cast<size_t>(model) >= scene.models.size()) return;

    // The hit normal in the mesh's own unit axes; the hit matrix is the mesh's whole world
    // transform, so meshes inside groups are pushed along their own surface too.
    const Vec3 n = pointerHit.modelMatrix.rotateVector(pointerHit.normal);
    const Vec3 c = (pointerHit.corners[0] + pointerHit.corners[1] + pointerHit.corners[2]) * (1.f / 3.f);
    const float strength = lower ? -brushStrength : brushStrength;
    std::vector<Vec3>& saved = history.current.positions;
    mesh->sculptBrush({c, n}, pointerHit.modelMatrix, brushSize, strength, touchedVertices, touchedList, saved,
                      &sculptTopology);
    if (mirrorSculpt) {
        const float mx = scene.models[static_cast<size_t>(model)].worldBox.centre().x;
        const SculptBrush mirrored{{2.f * mx - c.x, c.y, c.z}, {-n.x, n.y, n.z}};
        mesh->sculptBrush(mirrored, pointerHit.modelMatrix, brushSize, strength, touchedVertices, touchedList, saved,
                          &sculptTopology);
    }
}

void SceneEditor::sculptStrokeAtPointer(bool lower) {
    if (sculptModelIndex >= 0)
        rayTestModel(scene, pointerOffset, pointerHit, static_cast<size_t>(sculptModelIndex),
                     meshPool ? *meshPool : MeshPool::instance(), camera.viewMatrix, -800.f);
    sculptStroke(lower);
}

void SceneEditor::endSculpt() {
    if (sculptMeshIndex < 0) return;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    if (PLXRmesh* mesh = pool.mesh(sculptMeshIndex)) mesh->box.fromVertices(mesh->vertices);
    if (sculptModelIndex >= 0 && static_cast<size_t>(sculptModelIndex) < scene.models.size())
        scene.models[static_cast<size_t>(sculptModelIndex)].update(&pool, Matrix34Identity);
    scene.update(false, &pool);
    history.finishSculpt(scene, touchedList);
    touchedVertices.clear();
    touchedList.clear();
    sculptTopology.clear();
    sculptMeshIndex = -1;
    sculptModelIndex = -1;
}
