#pragma once
// 3MF packages: the model part's reader (meshes into the pool, scene axes, millimetres,
// recentred) and writer, and the zip package around them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/matrix.h"

class MeshPool;

namespace threemf {

using Progress = std::function<void(void* user, float fraction)>;
using Finished = std::function<void(void* user)>;

struct ThreeMfMeshRecord {
    std::string id;
    std::vector<Vec3> vertices;  // as written in the file
    std::vector<uint32_t> indices;
    uint32_t triangleCount = 0;
};

class ThreeMfComponent {
public:
    ThreeMfComponent(std::string objectId, std::string componentObjectId, const Matrix34& transform)
        : objectId_(std::move(objectId)), componentObjectId_(std::move(componentObjectId)), transform_(transform) {}
    std::string objectId() const { return objectId_; }
    std::string componentObjectId() const { return componentObjectId_; }
    Matrix34 transform() const { return transform_; }

private:
    std::string objectId_;
    std::string componentObjectId_;
    Matrix34 transform_;
};

// The part after the last "/".
std::string pathFileName(const std::string& path);
// Largest model part read from a package (uncompressed).
constexpr size_t kMax3mfModelBytes = size_t(1) << 30;
// The bytes of the package's model part: the start part named by the 3D model relationship in
// "_rels/.rels" (part names compared without ASCII case); a package without that relationship
// gives its entry whose file name is "3dmodel.model". False when there is none, the package
// cannot be read or the part is larger than maxBytes. Nothing is written to disk.
bool unzip3mfModel(const std::string& packagePath, std::string& modelBytes, size_t maxBytes = kMax3mfModelBytes);
// Twelve numbers in 3MF order; missing numbers repeat the last one read. Throws
// std::invalid_argument for a text without numbers or a token that is not one.
Matrix34 parse3mfTransform(const std::string& text);

class ThreeMfReader {
public:
    // A loose model-part file.
    ThreeMfReader(const std::string& path, MeshPool& pool, Progress progress = nullptr, void* user = nullptr,
                  Finished finished = nullptr);
    // Model-part bytes (for example from unzip3mfModel).
    static ThreeMfReader fromBytes(std::string bytes, MeshPool& pool, Progress progress = nullptr, void* user = nullptr,
                                   Finished finished = nullptr);

    // Appends one mesh per placed mesh object (model id 15, colour 0xAABBGGRR) in scene axes
    // and millimetres, recentred in x and z with the lowest point at y = 0. Throws an exception
    // with a clear text for malformed XML, a missing element or attribute, a bad number, an
    // index outside its object's vertices or a reference to a missing object; meshes appended
    // before the failure stay in the pool.
    void readModel(uint32_t colour);

private:
    ThreeMfReader(MeshPool& pool, Progress progress, void* user, Finished finished);

    Progress progress_;
    void* user_ = nullptr;
    Finished finished_;
    std::string path_;
    std::string bytes_;
    bool fromFile_ = false;
    MeshPool* pool_;
    size_t firstIndex_;
    std::unordered_map<std::string, ThreeMfMeshRecord> objects_;
    std::unordered_map<std::string, std::vector<ThreeMfComponent>> components_;
};

struct ThreeMfExport {
    MeshPool* pool = nullptr;
    std::vector<int> meshIndices;
    std::vector<Matrix34> itemTransforms;
};

// The model part ("3D/3dmodel.model") of the export: one mesh object and one component
// wrapper per mesh, one build item per wrapper; scene points (x, y, z) written (x, -z, y).
std::string write3mfModel(const ThreeMfExport& exportData);
// Writes a package with the model part, its relationship and content-type parts and, when
// given, the thumbnail PNG; through a temporary file renamed on success. 0 on success, 1 on
// any failure (no partial package left).
int pack3mfPackage(const std::string& path, const std::string& modelPart, const std::string& thumbnailPng = "");

}  // namespace threemf
