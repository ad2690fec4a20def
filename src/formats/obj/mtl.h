#pragma once
// MTL material libraries of OBJ files.
#include <cstdint>
#include <string>
#include <vector>

class MeshPool;
struct MeshMaterial;

namespace obj {

struct MtlMaterial {
    std::string name;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};  // read and kept, never applied
    float opacity = 1.f;
    int textureIndex = -1;
};

// Parses MTL text; "map_Kd" textures are registered in the pool from folder (a null pool
// registers none). One record carries its fields over into the next "newmtl" block. False at
// the first colour or opacity whose numbers do not read, with "line N: ..." in problem.
bool parseMtlText(const std::string& text, const std::string& folder, std::vector<MtlMaterial>& out, MeshPool* pool,
                  std::string* problem = nullptr);
// Reads the library named in an OBJ file from the OBJ's folder; a missing file adds nothing.
// False as parseMtlText.
bool readMtlFile(const std::string& folder, const std::string& fileName, std::vector<MtlMaterial>& out,
                 MeshPool& pool, std::string* problem = nullptr);

// Packed 0xAABBGGRR colours from a material (components and opacity clamped to [0, 1]).
void applyMtlMaterial(const MtlMaterial& m, MeshMaterial& out, const MeshPool* pool);

// Splits off the key (text before the first blank) and the rest of a line; false when the
// line is shorter than two characters, has no blank or starts with one.
bool splitKey(const std::string& line, std::string& key, std::string& rest);

}  // namespace obj
