// Reads arbitrary bytes as an STL file (ASCII or binary).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "platform/log.h"

int kvqFuzzStlReader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    const int r = stl::readStlData("fuzz0", bytes, meshes, 0xff808080u, bounds);
    if (r == stl::kStlOk) {
        // Success means exactly one mesh with three vertices of its own per triangle and one index
        // per vertex: two triangles give 6 vertices and 6 indices.
        if (meshes.size() != 1 || meshes[0].vertices.empty() || meshes[0].vertices.size() % 3 != 0) __builtin_trap();
        if (meshes[0].indices.size() != meshes[0].vertices.size()) __builtin_trap();
    } else if (!meshes.empty()) {
        // With a result other than kStlOk the caller's list must stay empty.
        __builtin_trap();
    }
    return 0;
}
