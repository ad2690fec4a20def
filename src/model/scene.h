#pragma once
// The model list of one document tab. Deleting a model only sets its flag; positions in
// `models` name models in pick ids, undo records and selection snapshots.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/scene_model.h"

class CIwMaterial;

class Scene : public TransformNode {
public:
    std::vector<SceneModel> models;
    std::string name;
    std::string description;
    std::string tags;
    Vec3 sceneCentre;
    // Recoloured per model by the drawing passes: opaque black, no emission, specular or
    // shininess, second colour 0.
    std::shared_ptr<CIwMaterial> drawMaterial;

    Scene();
    ~Scene();
    Scene(const Scene&) = default;
    Scene& operator=(const Scene&) = default;

    // ---- selection ----
    using SelectionBits = std::vector<bool>;
    void deselectAll();
    void setSelectionOfVisible(bool flag);
    void selectModelsFrom(size_t n);
    void selectOnly(int position);
    // Returns the number of live models tested.
    int selectInRectangle(const Vec2& rmin, const Vec2& rmax, const MeshPool& pool, const Matrix34& view,
                          bool orthographic);
    int selectByTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Box3& out);
    void snapshotSelection(SelectionBits& bits) const;
    void restoreSelection(const SelectionBits& bits);
    void setSelectedDeleted(bool flag);

    // ---- queries (selected = selected flag set and live unless a query says otherwise) ----
    bool isSelectedLive(size_t i) const { return i < models.size() && models[i].selected && !models[i].deleted; }
    int countSelected() const;
    int countSelectedForEditItems(bool& editable) const;
    int countSelectedAndFindText(int& textPosition) const;
    int singleSelectedIndex() const;
    int singleSelectedTextIndex() const;
    void boxOfSelected(Box3& out) const;
    int boxOfSingleSelection(Box3& out, int& count) const;
    int selectedBoxAndLastIndex(Box3& out) const;
    void boxOfBed(Box3& out, int bedIndex) const;
    int findModelByTabRef(int32_t tabRef) const;
    bool usesMesh(int meshIndex) const;
    void clear();

    // ---- colours ----
    void setSelectedColour(uint32_t colour);
    void setSelectedColours(uint32_t first, uint32_t rest);
    void collectSelectedColours(std::vector<uint32_t>& out) const;
    void applySelectedColours(const std::vector<uint32_t>& colours);
    void collectSelectedMaterials(std::vector<MeshMaterial>& out) const;
    void restoreSelectedMaterials(const std::vector<MeshMaterial>& materials);

    // ---- transforms ----
    void update(bool bedPlacement, const MeshPool* pool);
    void updateFromVertices(const MeshPool& pool, const Matrix34& m);
    void updateCentre();
    void moveSelectedBy(Vec3& point);
    bool translateSelectedWithin(const Vec3& delta, const Vec3& point, float tolerance);
    void translateSelected(const Vec3& delta);
    // position >= 0 turns only that model; otherwise every selected model about the pivot,
    // translations included.
    void rotateSelected(const Matrix34& rotation, int position, const Vec3& pivot);
    void rotateSelectedX(float angle, const Vec3& pivot);
    void rotateSelectedY(float angle, const Vec3& pivot);
    void rotateSelectedZ(float angle, const Vec3& pivot);
    void setSelectedRotation(int axis, float angle, const Vec3& pivot);
    void scaleSelected(const Vec3& factor, const Vec3& pivot, bool absolute);
    void mirrorSelectedAbout(const Vec3& factor, const Vec3& centre);
    void setSelectedTransforms(const std::vector<Matrix34>& transforms);
    void setSelectedTransformsAndUpdate(const std::vector<Matrix34>& transforms);
    void collectSelectedTransforms(std::vector<Matrix34>& out) const;
    void transformSelectedAfter(const Matrix34& m);
    void transformSelectedBefore(const Matrix34& m);
    void storeSelectedPositions(std::vector<Vec3>& out) const;
    void restoreSelectedPositions(const std::vector<Vec3>& positions);
    void dropSelectedToFloor(const MeshPool& pool);
    Vec3 heightAt(const Vec3& point, const MeshPool& pool, const Matrix34& m) const;
    void transformSelected(const Matrix34& a, const Matrix34& b, bool keepScale);

    // ---- membership ----
    bool addModel(const SceneModel& node);
    bool copySelectedModels(MeshPool& pool, std::vector<SceneModel>& out) const;
    // Every pasted copy gets its own meshes, so copies never share geometry with the clipboard.
    bool pasteModels(MeshPool& pool, std::vector<SceneModel>& list, const Vec3& offset);
    bool duplicateSelected(MeshPool& pool, const Vec3& offset);
    void deleteSelected(std::vector<SceneModel>* out, bool erase);
    // Removes models marked deleted at position or later; keep(i) protects a model.
    void purgeDeletedFrom(size_t position);
    void purgeDeletedFrom(size_t position, const std::function<bool(size_t)>& keep);
    void replaceModelWithLast(size_t position);
    int findModelIndexByKey(const PLXRsceneModelDisplayObject* object) const;
    void groupSelected(int32_t tabRef);
    void gatherSelectedIntoGroup();
    void explodeGroups(MeshPool& pool);
    void addTextLetterModels(MeshPool& pool, const SceneModel& textNode);
    int countNotDeleted() const;
    void countByKind(unsigned& meshes, unsigned& groups, unsigned& texts) const;

    // ---- snap links ----
    int findSnapPointOwner(const std::string& id, SceneModel*& node, SnapPoint*& point, bool selectedOnly);
    void findSnapPointOwners(const SnapPoint& a, const SnapPoint& b, int& ownerOfB, int& ownerOfA);
    void detachSnapLinks(size_t position);
    void selectLinkedModels();
    void renewSnapPointIds(bool selectedOnly);
    // Moves the selected models so that the two frames coincide and links the points. Returns
    // the position of a model it replaced (marked deleted), or -1.
    int attachModels(const SnapPoint& moving, const SnapPoint& fixed, bool keepExisting);

    // ---- world triangles ----
    bool mergeTriangles(const MeshPool& pool, std::vector<float>& out, bool zUp, bool withNormals, bool selectedOnly,
                        bool bedLayout, int bedIndex, const Vec3& offset) const;
    void appendWorldVertices(const MeshPool& pool, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                             std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                             bool bedLayout, int bedIndex) const;
    bool appendWorldIndexedMesh(const MeshPool& pool, std::vector<float>& points, std::vector<uint32_t>& indices,
                                bool selectedOnly) const;
    bool appendWorldTriangles(const SceneModel& model, const MeshPool& pool, std::vector<float>& out) const;
    // Cuts the models of one print bed into layers with the raster slicer (outlines discarded).
    void sliceAtHeight(float thickness, const MeshPool& pool, int bedIndex) const;

    // ---- booleans ----
    // The boolean engine's entry (operands in scene order, the first the base; op 0 union,
    // 1 base minus tools, 2 tools minus base, 3 intersection). On success it appends one
    // "BOOLEAN" mesh to the pool; false changes nothing. Connected by the boolean library.
    using BooleanCombiner =
        std::function<bool(std::vector<SceneModel>& operands, MeshPool& pool, int op, uint32_t colour)>;
    static BooleanCombiner& booleanCombiner();
    bool booleanConversion(MeshPool& pool, int op, uint32_t colour);

};

// The attach preview of the pointer tools: axes of the model's local transform followed by
// m^-1, translation of q's frame inverse followed by p's frame.
void computeAttachMatrix(Matrix34& out, const SnapPoint& p, const SceneModel& model, const SnapPoint& q,
                         const Matrix34& m);
// A snap point's frame as a transform; with flip, its y and z axes negated.
Matrix34 snapFrame(const SnapPoint& p, bool flip);
Matrix34 axisRotation(int axis, float angle);
