#pragma once
// One node of a scene: a pool mesh placed by a transform (modelType 0), a group of child nodes
// held by value (1), a 3D text (2), or a node that only draws its display object (4).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/mesh_pool.h"
#include "model/snap_point.h"

class SceneModel;
class CIwMaterial;

// The head shared by SceneModel and Scene.
struct TransformNode {
    uint8_t visible = 1;
    uint8_t selected = 0;
    uint8_t deleted = 0;
    uint8_t laiddown = 0;
    int32_t headInt0 = 0;
    float dropRadius = 0.f;  // set by collectDroppedMeshes (horizontal radius + 2)
    int32_t headInt1 = 0;
    int32_t headInt2 = -1;
    Matrix34 localTransform;
    Vec3 storedVector;      // stored in the document, otherwise unused
    float spareFloats[3] = {};
    Vec3 scale{1.f, 1.f, 1.f};
    Vec3 center;            // bottom centre of the node's box
    float storedFloats[4] = {};  // stored in the document, otherwise unused
    Box3 worldBox;          // in the parent's frame

    void resetHead();
};

// Optional drawing hook of a node (stretch previews, the download hourglass).
class PLXRsceneModelDisplayObject {
public:
    virtual void draw(SceneModel& node, MeshPool& pool, const Matrix34& model, const Matrix34& view,
                      bool useMaterial, CIwMaterial* material, uint32_t mode, int depth) = 0;

protected:
    ~PLXRsceneModelDisplayObject() = default;
};

enum ModelType : int32_t { kMeshModel = 0, kGroupModel = 1, kTextModel = 2, kDisplayModel = 4 };

inline constexpr uint32_t kDefaultLineColour = 0xff8c7c16u;

class SceneModel : public TransformNode {
public:
    int32_t meshIndex = -1;
    int32_t modelType = kMeshModel;
    int32_t tabRef = -1;
    MeshMaterial material;
    uint32_t lineColour = kDefaultLineColour;
    uint8_t spareByte = 0;
    uint8_t weldedGroup = 0;
    int32_t spareInt = 0;
    // The four flag bytes, named after their uses: a spare one, then set when a "#body", "#weld"
    // or "#snap" placement was applied to the model.
    uint8_t flagByte0 = 0;
    uint8_t hasBody = 0;
    uint8_t hasWeld = 0;
    uint8_t hasSnap = 0;
    uint8_t storedByte = 1;  // stored in the document; 1 for new mesh models
    int32_t saveRef = -1;
    int32_t savedChildCount = 0;
    uint8_t defaultPosition = 0;
    uint8_t printable = 1;
    int32_t bedStatus = 0;  // 0 when the model fits its print bed
    SceneText text;
    Box3 modelBox;
    std::vector<SceneModel> children;
    std::vector<SnapPoint> snapPoints;
    std::vector<uint8_t> footprint;
    uint32_t footprintWidth = 0;
    uint32_t footprintHeight = 0;
    Matrix34 bedTransform;
    int32_t bedIndex = -1;
    std::shared_ptr<PLXRsceneModelDisplayObject> displayObject;

    SceneModel();
    SceneModel(int meshIndex, const MeshPool& pool);
    explicit SceneModel(const std::vector<SceneModel>& groupChildren);

    void resetModel(int meshIndex, uint32_t lineColour);

    bool isGroup() const { return modelType == kGroupModel; }
    bool isText() const { return modelType == kTextModel; }
    bool isLive() const { return visible && !deleted; }
    // The pool mesh of a mesh node; null when the index is outside the pool.
    const PLXRmesh* poolMesh(const MeshPool& pool) const;
    PLXRmesh* poolMesh(MeshPool& pool) const;

    // Transforms and boxes.
    void update(const MeshPool* pool, const Matrix34& parent);
    void update() { update(nullptr, Matrix34Identity); }
    void translate(const Vec3& d);
    void applyTransform(const Matrix34& m, bool replace);
    void updateBoxes(const MeshPool& pool, Box3& out, const Matrix34& parent);
    void recomputeGroupBox();
    void addVertexBox(const MeshPool& pool, Box3& out, const Matrix34& parent) const;
    void accumulateWorldBox(Box3& out, const Matrix34& parent, bool includeUnselected, bool bedPlacement) const;
    Box3 scaledCorners() const;
    void maxMeshMeasure(const std::vector<PLXRmesh>& meshes, const Matrix34& parent, const Vec3& centre,
                        float& measure) const;

    // Groups and meshes.
    bool addChild(const SceneModel& node);
    bool initGroupWith(const SceneModel& node, int32_t tabReference);
    bool initAsGroup(std::vector<SceneModel>& nodes, int32_t tabReference);
    bool buildGroupFromMeshes(MeshPool& pool, int32_t tabReference, int first, int end, int nested,
                              bool renderFootprints, bool ignoreWelding);
    void setMesh(int index, const MeshPool& pool);
    void duplicateMeshes(MeshPool& pool);
    bool usesMesh(int index) const;
    int countVisibleChildren(bool onlySelected) const;

    void transformAboutPoint(const Matrix34& rotation, const Vec3& pivot);
    void scaleLocal(const Vec3& s);
    void setDiagonal(const Vec3& s);
    void setTranslation(const Vec3& t);
    void setBedTransformFromLocal(const Vec3& d);
    void translateMeshes(const Vec3& d, MeshPool& pool);
    // Without really: unselect and delete. With really: empties the meshes in place (pool
    // indices held elsewhere stay valid).
    void removeMeshes(MeshPool& pool, bool really);
    void dropToBed();
    void collectDroppedMeshes(std::vector<SceneModel*>& out, const MeshPool& pool, const Matrix34& parent);
    Vec3 meanWorldVertex(const MeshPool& pool, const Matrix34& parent) const;
    bool findMeshTransform(int index, Matrix34& out) const;
    Vec3 topPointAt(const Vec3& point, const Matrix34& parent) const;

    // Text nodes and snap points.
    bool makeText(const std::string& text, const std::string& font, const std::string& fontFile,
                  const std::string& fontPath, int32_t style, uint32_t colour, int32_t tabReference);
    // -2: found in this node; a child index: found in that direct child; -1 otherwise (the outs
    // are set by a find at any depth).
    int findSnapPoint(const std::string& id, SceneModel*& outNode, SnapPoint*& outPoint);

    // World triangles and indexed collection (filters: visible and live at every depth;
    // selectedOnly and the bed only at depth 0, where the bed transform replaces the local one).
    bool appendWorldTriangles(const MeshPool& pool, const Matrix34& parent, std::vector<float>& out, bool zUp,
                              bool withNormals, bool selectedOnly, bool bedLayout, int bedIndex, int depth,
                              const Vec3& offset) const;
    void appendWorldVertices(uint32_t& base, const MeshPool& pool, const Matrix34& parent, std::vector<Vec3>& positions,
                             std::vector<Vec3>& normals, std::vector<uint32_t>& indices, bool zUp, bool withNormals,
                             bool selectedOnly, bool bedLayout, int bedIndex, int depth) const;
    bool appendWorldIndexedMesh(const MeshPool& pool, const Matrix34& parent, std::vector<float>& points,
                                std::vector<uint32_t>& indices, uint32_t& base, bool selectedOnly, int depth) const;

    // Screen-rectangle tests of the rubber band.
    bool isInScreenRect(const Vec2& rmin, const Vec2& rmax, const MeshPool& pool, const Matrix34& parent,
                        const Matrix34& view, bool orthographic) const;
    bool worldBoxInScreenRect(const Vec2& rmin, const Vec2& rmax, const Matrix34& view, bool orthographic) const;

    // Footprint overlap of children i and k (masks and world boxes; false without masks), and the
    // stacking of a non-welded group: each later child that overlaps an earlier one goes on top of it.
    bool childFootprintsOverlap(size_t i, size_t k) const;
    void stackOverlappingChildren();

    // Renders the footprint mask (GL). Connected by the view; returns false when unset.
    using FootprintRenderer = std::function<bool(SceneModel&, MeshPool&)>;
    static FootprintRenderer& footprintRenderer();
    bool renderFootprint(MeshPool& pool);
};

bool pointInScreenRect(const Vec2& rmin, const Vec2& rmax, const Vec3& point, const Matrix34& view,
                       bool orthographic);

// Alpha 255, red, green and blue each rand() % 206 + 50 from the program's generator.
uint32_t randomModelColour();
