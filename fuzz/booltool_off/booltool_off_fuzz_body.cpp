// Reads arbitrary bytes as an OFF mesh; a success must be a consistent indexed mesh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "off_reader.h"

int kvqFuzzOffReader(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    OffMesh mesh;
    std::string error;
    if (readOffData(text, mesh, error)) {
        if (mesh.vertices.size() % 3 != 0 || mesh.triangles.size() % 3 != 0) __builtin_trap();
        for (uint32_t i : mesh.triangles)
            if (i >= mesh.vertices.size() / 3) __builtin_trap();
    } else if (error.empty() || !mesh.vertices.empty()) {
        __builtin_trap();
    }
    return 0;
}
