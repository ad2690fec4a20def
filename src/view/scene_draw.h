#pragma once
// Drawing, picking and footprints of meshes, scene nodes and scenes with fixed-function GL.
#include <cstdint>
#include <vector>

#include "model/scene.h"

class CIwMaterial;

// Mode 1 draws the wireframe from a line-index cache built on first use; other modes are GL
// primitive modes over the mesh's indices. Ends with glFlush.
void drawMesh(PLXRmesh& mesh, uint32_t mode);

// A node and its children; the bed pass draws only top-level nodes of bedNumber, placed by
// their bed transform. A node whose mesh lies outside the pool draws nothing.
void drawSceneModel(SceneModel& node, MeshPool& pool, const Matrix34& parent, const Matrix34& view, bool bedPass,
                    int32_t bedNumber, bool useMaterial, CIwMaterial* material, uint32_t mode, int depth);
void drawSelectionBox(const SceneModel& node, const MeshPool& pool, const Matrix34& parent);
// Ray test of one node; a group tries every child and keeps the nearest hit.
bool pickSceneModel(const SceneModel& node, const Vec2& point, PickHit& hit, const MeshPool& pool,
                    const Matrix34& parent, const Matrix34& view, float focal);

// Footprint mask at 10 px/mm of the slab 0.01-50 mm above the node's base, seen from above.
// Refused (false, empty mask, sizes 0) beyond the renderbuffer limit or for an empty box.
bool renderFootprint(SceneModel& node, MeshPool& pool);
// Connects renderFootprint as the model's footprint renderer.
void installFootprintRenderer();
bool footprintsOverlap(const SceneModel& group, size_t i, size_t k);
void stackOverlappingChildren(SceneModel& group);
void stackSelectedChildren(Scene& scene);

// The scene passes over top-level models.
constexpr uint32_t kColourCacheStart = 0x12345678u;
inline uint32_t pickColourOf(size_t position) { return static_cast<uint32_t>(position + 256) | 0xff000000u; }
void drawModels(Scene& scene, MeshPool& pool, const Matrix34& view, bool applyMaterial, uint32_t mode,
                bool selectedOnly, bool bedLayout, int bedIndex);
void drawSelectedHighlights(const Scene& scene, const MeshPool& pool, const Matrix34& view);
void drawPickingColours(Scene& scene, MeshPool& pool, const Matrix34& view, bool bedLayout, int bedIndex,
                        bool skipSelected);
bool rayTestModel(const Scene& scene, const Vec2& point, PickHit& hit, size_t position, const MeshPool& pool,
                  const Matrix34& view, float focal);

// An off-screen RGBA colour target without depth, bound while it lives; refused (not complete)
// above the driver's renderbuffer limit. The previous draw framebuffer is bound again after.
class ColourTarget {
public:
    ColourTarget(int width, int height);
    ~ColourTarget();
    ColourTarget(const ColourTarget&) = delete;
    ColourTarget& operator=(const ColourTarget&) = delete;
    bool complete() const { return complete_; }

private:
    int previous_ = 0;
    unsigned fbo_ = 0, colour_ = 0;
    bool complete_ = false;
};

// Uploads pool textures to GL (installed as the pool's upload hook).
void installTextureUpload();
