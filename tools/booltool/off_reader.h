#pragma once
// A small reader of OFF meshes for booltool: "OFF", the counts, the vertices (x y z), then
// polygons (n i0 .. in-1, triangulated in their plane). '#' starts a comment. Numbers are read in
// the "C" locale. Bad input gives false and a message, never a partial mesh.
#include <cstdint>
#include <string>
#include <vector>

struct OffMesh {
    std::vector<float> vertices;     // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three indices per triangle
};

bool readOffData(const std::string& text, OffMesh& mesh, std::string& error);
bool readOffFile(const std::string& path, OffMesh& mesh, std::string& error);
