// Reads arbitrary bytes as a 3MF model part.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "formats/threemf/threemf.h"
#include "model/mesh_pool.h"
#include "platform/log.h"

int kvqFuzzThreeMfModel(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    MeshPool pool;
    try {
        // An exception is an accepted way to refuse the input, so it is swallowed below.
        threemf::ThreeMfReader::fromBytes(std::string(reinterpret_cast<const char*>(data), size), pool).readModel(0xff808080u);
    } catch (const std::exception&) {
    }
    // Runs after a throw too, so meshes added before the failure must also be whole triangles with
    // one index per vertex.
    for (const PLXRmesh& m : pool.meshes)
        if (m.indices.size() != m.vertices.size() || m.vertices.size() % 3 != 0) __builtin_trap();
    return 0;
}
