// Reads arbitrary bytes as a PLY file (any of the three forms).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "formats/ply/ply_reader.h"
#include "model/mesh_pool.h"
#include "platform/log.h"

int kvqFuzzPlyReader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    MeshPool pool;
    ply::PLYReader reader("fuzz.ply", 0, std::string(reinterpret_cast<const char*>(data), size));
    try {
        const SceneModel group = reader.read(&pool);
        if (group.children.size() != pool.meshes.size()) __builtin_trap();
    } catch (const std::exception&) {
        if (!pool.meshes.empty()) __builtin_trap();  // a failed read adds nothing
    }
    return 0;
}
