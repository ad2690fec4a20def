#pragma once
// The benches' large real mesh: a closed icosphere (20 * 4^level triangles, corners shared
// exactly) written as binary STL through our writer.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "formats/stl/stl_file.h"
#include "shapes.h"

inline void writeSphereStl(const std::string& path, int level) {
    const FlatMesh sphere = icosphere(level, 50.f);
    std::vector<float> t;
    t.reserve(sphere.tris.size() * 3);
    for (uint32_t v : sphere.tris) t.insert(t.end(), {sphere.verts[3 * v], sphere.verts[3 * v + 1], sphere.verts[3 * v + 2]});
    std::ofstream out(path, std::ios::binary);
    stl::writeBinaryStl(out, t);
}
