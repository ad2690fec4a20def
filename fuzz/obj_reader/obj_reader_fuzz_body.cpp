// Reads arbitrary text as an OBJ file; the text after a line "#MTL" is its material library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/obj/obj_reader.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "platform/log.h"

int kvqFuzzObjReader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find("\n#MTL\n");
    const std::string objText = bytes.substr(0, split);
    const std::string mtlText = split == std::string::npos ? std::string() : bytes.substr(split + 6);
    MeshPool pool;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> log;
    Box3 box;
    obj::SiblingReader sibling = [&](const std::string&, std::string& out) {
        out = mtlText;
        return !mtlText.empty();
    };
    try {
        // No folder: texture names resolve to nothing on disk.
        obj::readObjText(pool, objText, "/nonexistent-kvq-fuzz", sibling, 0xff808080u, size % 2 == 0, box, snaps, log);
    } catch (int code) {
        if (!obj::isObjReadError(code)) __builtin_trap();
        // An unreadable number refuses the whole file.
        if (code == obj::kBadNumber && !pool.meshes.empty()) __builtin_trap();
    }
    for (const PLXRmesh& m : pool.meshes) {
        if (m.indices.size() != m.vertices.size() || m.normals.size() != m.vertices.size()) __builtin_trap();
        if (!m.texCoords.empty() && m.texCoords.size() != m.vertices.size()) __builtin_trap();
    }
    return 0;
}
