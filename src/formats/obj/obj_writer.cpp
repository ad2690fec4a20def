/*
 * Turns scene models into OBJ or OFF text by two separate routes for OBJ and one for OFF. The
 * plain OBJ route walks the model tree, gathers world-space geometry in one Collected, then writes
 * the vertices followed by the faces. The route with normals writes mesh by mesh during the walk,
 * so its caller-held offset must pass unbroken from one mesh to the next. OFF output starts from
 * triangles the scene has already merged. The export functions add the file extension and hand the
 * stream writers to writeFileReplacing.
 */
#include "formats/obj/obj_writer.h"

#include <ostream>
#include <vector>

#include "app/core/file_system.h"
#include "formats/common/number_text.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "platform/log.h"

namespace obj {
namespace {

// Scene Y-up to file Z-up.
Vec3 toFile(const Vec3& v) { return {v.x, -v.z, v.y}; }

void appendTriple(std::string& s, const char* lead, const Vec3& v) { formats::appendFixed6Line(s, lead, v.x, v.y, v.z); }

struct Collected {
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;      // not written
    std::vector<uint32_t> indices;  // 0-based
    uint32_t offset = 0;            // vertices collected so far
};

// In file axes; a mirroring transform has its facets turned so they still face outwards.
void appendMesh(const PLXRmesh& mesh, const Matrix34& world, Collected& c) {
    mesh.appendWorldVertices(world, c.vertices, c.normals, c.indices, c.offset, true, false);
}

// Depth-first walk that multiplies transforms downwards. A model failing the visible, deleted or
// selected test ends its branch, so a selected child of an unselected group is left out under
// selectedOnly.
void collect(const SceneModel& m, const Matrix34& parent, int depth, const MeshPool& pool, Collected& c,
             bool selectedOnly, bool onePlate, int plate) {
    // Children are not tested against the plate: depth is above 0 for them, and they go where
    // their top-level model goes.
    if (onePlate && depth == 0 && m.bedIndex != plate) return;
    if (!m.visible || m.deleted || (selectedOnly && !m.selected)) return;
    // The bed transform replaces the local one at the top level alone; deeper models are placed
    // relative to their parent in both modes.
    const Matrix34& own = onePlate && depth == 0 ? m.bedTransform : m.localTransform;
    const Matrix34 world = own.multiply(parent);
    if (m.modelType == kMeshModel) {
        if (const PLXRmesh* mesh = m.poolMesh(pool)) appendMesh(*mesh, world, c);
    } else if (m.modelType == kGroupModel) {
        for (const SceneModel& child : m.children) collect(child, world, depth + 1, pool, c, selectedOnly, onePlate, plate);
    } else if (m.modelType == kTextModel) {
        for (const PLXRmesh& letter : m.text.letters) appendMesh(letter, world, c);
    }
}

}  // namespace

bool writeObjFile(std::ostream& out, const MeshPool& pool, const Scene& scene, bool selectedOnly, bool onePlate,
                  int plateNumber) {
    Collected c;
    for (const SceneModel& m : scene.models)
        if (m.bedStatus == 0) collect(m, scene.localTransform, 0, pool, c, selectedOnly, onePlate, plateNumber);
    std::string text = "o KVQobj_file\n";
    // Text is handed to the stream once it passes 1 MiB (1 << 20 bytes), which bounds the buffer
    // without a stream call per line.
    auto flush = [&](bool force) {
        if (force || text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    };
    for (const Vec3& v : c.vertices) {
        appendTriple(text, "v ", v);
        flush(false);
    }
    // OBJ counts vertices from 1, so indices 0, 1, 2 become "f 1 2 3". The bound i + 2 drops an
    // incomplete triple at the end.
    for (size_t i = 0; i + 2 < c.indices.size(); i += 3) {
        text += "f " + std::to_string(c.indices[i] + 1) + ' ' + std::to_string(c.indices[i + 1] + 1) + ' ' +
                std::to_string(c.indices[i + 2] + 1) + '\n';
        flush(false);
    }
    // Whatever is below the threshold is still in the buffer here; without the forced flush the
    // end of the file would be lost.
    flush(true);
    return static_cast<bool>(out.flush());
}

bool exportObjFile(std::string path, const MeshPool& pool, const Scene& scene, bool selectedOnly) {
    // The comparison is case-sensitive: "part.OBJ" becomes "part.OBJ.obj".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".obj") != 0) path += ".obj";
    const bool ok = writeFileReplacing(
        path, [&](std::ostream& out) { return writeObjFile(out, pool, scene, selectedOnly, false, 0); });
    if (!ok) logError("Cannot write '%s'", path.c_str());
    return ok;
}

// On entry offset is the number of vertices already written to this stream, since OBJ numbering
// runs on across objects.
void writeObjMeshWithNormals(std::ostream& out, const PLXRmesh& mesh, int& offset, const Matrix34& world, int number) {
    std::string s = "o " + mesh.name + std::to_string(number) + "\n";
    for (const Vec3& v : mesh.vertices) appendTriple(s, "v ", toFile(world.transformPoint(v)));
    for (const Vec3& n : mesh.normals) appendTriple(s, "vn ", toFile(world.transformDirection(n)));
    auto corner = [&](uint32_t i) {
        // One number serves both v and vn, which requires as many normals as vertices in each mesh
        // written. With offset 8, index 0 gives "9//9". The sum is made in 64 bits so it cannot
        // wrap.
        const std::string n = std::to_string(static_cast<int64_t>(i) + offset + 1);
        return n + "//" + n;
    };
    const auto& ix = mesh.indices;
    if (mesh.primitiveMode == 4) {
        for (size_t k = 0; k + 2 < ix.size(); k += 3)
            s += "f " + corner(ix[k]) + ' ' + corner(ix[k + 2]) + ' ' + corner(ix[k + 1]) + '\n';
    } else if (mesh.primitiveMode == 7) {
        // A quad 0 1 2 3 is cut along the diagonal 1-3 into 0 3 1 and 3 2 1, both turned against
        // the index order, as the triangles above are.
        for (size_t k = 0; k + 3 < ix.size(); k += 4) {
            s += "f " + corner(ix[k]) + ' ' + corner(ix[k + 3]) + ' ' + corner(ix[k + 1]) + '\n';
            s += "f " + corner(ix[k + 3]) + ' ' + corner(ix[k + 2]) + ' ' + corner(ix[k + 1]) + '\n';
        }
    }
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    // Advanced after the faces, which still needed the old value; the next mesh starts numbering
    // here.
    offset += static_cast<int>(mesh.vertices.size());
}

void writeObjModelWithNormals(std::ostream& out, const SceneModel& m, int& offset, const MeshPool& pool,
                              const Matrix34& parent, bool selectedOnly) {
    if (!m.visible || m.deleted || (selectedOnly && !m.selected)) return;
    const Matrix34 world = m.localTransform.multiply(parent);
    if (m.modelType == kMeshModel) {
        if (const PLXRmesh* mesh = m.poolMesh(pool)) writeObjMeshWithNormals(out, *mesh, offset, world, m.meshIndex);
    } else if (m.modelType == kGroupModel) {
        for (const SceneModel& c : m.children) writeObjModelWithNormals(out, c, offset, pool, world, selectedOnly);
    } else if (m.modelType == kTextModel) {
        for (const PLXRmesh& l : m.text.letters) writeObjMeshWithNormals(out, l, offset, world, m.meshIndex);
    }
}

// Corners are not shared, so two triangles give the header "6 2 6": six vertices, two faces, and
// three edges counted per face.
bool writeOff(std::ostream& out, const float* t, size_t count) {
    const size_t v = 3 * count;
    std::string s = "OFF\n" + std::to_string(v) + ' ' + std::to_string(count) + ' ' + std::to_string(v) + '\n';
    for (size_t i = 0; i < v; ++i) {
        formats::appendGeneral6(s, t[3 * i]);
        s += ' ';
        formats::appendGeneral6(s, t[3 * i + 1]);
        s += ' ';
        formats::appendGeneral6(s, t[3 * i + 2]);
        s += '\n';
    }
    for (size_t k = 0; k < count; ++k)
        s += "3 " + std::to_string(3 * k) + ' ' + std::to_string(3 * k + 1) + ' ' + std::to_string(3 * k + 2) + '\n';
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
    return static_cast<bool>(out.flush());
}

bool exportOffFile(std::string path, const MeshPool& pool, const Scene& scene, bool selectedOnly) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".off") != 0) path += ".off";
    std::vector<float> triangles;
    // Collecting comes before the file is opened, so a failure here leaves an existing file at
    // that path untouched.
    if (!scene.mergeTriangles(pool, triangles, true, false, selectedOnly, false, -1, Vec3(0, 0, 0))) return false;
    return writeFileReplacing(path, [&](std::ostream& out) { return writeOff(out, triangles.data(), triangles.size() / 9); });
}

}  // namespace obj
