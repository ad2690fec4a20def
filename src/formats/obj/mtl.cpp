/*
 * Turns MTL text into material records and later packs a record into the 32-bit colours of a mesh
 * material. The parser fills one working record line by line and copies it to the output when the
 * next block starts or the text ends. Records keep a texture as an index into the mesh pool, so
 * parsing and applying must be given the same pool.
 */
#include "formats/obj/mtl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "formats/common/number_text.h"
#include "formats/common/sibling_file.h"
#include "formats/common/text_lines.h"
#include "model/mesh_pool.h"

namespace obj {
namespace {

// One to n numbers, every one a finite number; components the text does not give keep their
// value.
bool readFloats(const std::string& text, float* v, size_t n, std::string& bad) {
    // The buffer holds three values, so n must not exceed 3. Parsing into a copy leaves v
    // untouched when a number fails; with n = 3, "0.5" changes the first component and keeps the
    // other two.
    float read[3];
    for (size_t i = 0; i < n; ++i) read[i] = v[i];
    if (!formats::readFloatList(text, read, 1, n, bad)) return false;
    std::copy(read, read + n, v);
    return true;
}

uint32_t channel(float c, float scale) {
    // NaN becomes 0 first, because clamp would let it through and converting it to int is
    // undefined. The cast below truncates: 0.5 at scale 255 gives 127.
    const float clamped = std::clamp(std::isnan(c) ? 0.f : c, 0.f, 1.f);
    return static_cast<uint32_t>(static_cast<int>(clamped * scale)) & 0xffu;
}

uint32_t pack(const float rgb[3], float scale, uint32_t alpha) {
    // Red sits in the lowest byte: (1, 0.5, 0) at scale 255 with alpha 255 gives 0xFF007FFF. Alpha
    // is not masked here and must already be 0 to 255.
    return channel(rgb[0], scale) | (channel(rgb[1], scale) << 8) | (channel(rgb[2], scale) << 16) | (alpha << 24);
}

}  // namespace

bool splitKey(const std::string& line, std::string& key, std::string& rest) {
    if (line.size() < 2) return false;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    key.assign(line, 0, blank);
    rest.assign(line, blank + 1, std::string::npos);
    return true;
}

bool parseMtlText(const std::string& text, const std::string& folder, std::vector<MtlMaterial>& out, MeshPool* pool,
                  std::string* problem) {
    MtlMaterial record;
    std::string key, rest, bad;
    size_t lineNumber = 0;
    bool ok = true;
    const size_t bom = formats::byteOrderMarkLength(text);
    formats::forEachLine(bom ? text.substr(bom) : text, [&](const std::string& line) {
        ++lineNumber;
        // After a failure the remaining lines return here, so problem keeps the first bad line.
        if (!ok || !splitKey(line, key, rest)) return;
        float* numbers = key == "Ka"   ? record.ambient
                         : key == "Kd" ? record.diffuse
                         : key == "Ks" ? record.specular
                         : key == "Ke" ? record.emissive
                         : key == "d"  ? &record.opacity
                                       : nullptr;
        // The other colour forms ("Kd spectral file", "Kd xyz ...", "d -halo 0.5") are not
        // taken; their lines leave the record as it was.
        const std::string first = rest.substr(0, rest.find_first_of(" \t"));
        if (first == "spectral" || first == "xyz" || first == "-halo") numbers = nullptr;
        if (numbers) {
            ok = readFloats(rest, numbers, key == "d" ? 1 : 3, bad);
            if (!ok && problem)
                *problem = "line " + std::to_string(lineNumber) + ": " +
                           (bad.empty() ? "'" + key + "' needs 1 to " + (key == "d" ? "1" : "3") + " numbers"
                                        : "'" + bad + "' is not a finite number");
        } else if (key == "newmtl") {
            if (!record.name.empty()) out.push_back(record);
            record.name = rest;
            // The texture is reset for each block while colours and opacity carry over.
            record.textureIndex = -1;
        } else if (key == "map_Kd" && pool) {
            const std::string name = formats::safeSiblingName(rest);
            record.textureIndex = name.empty() ? -1 : pool->findOrAddTexture(folder, name, nullptr);
        }
    });
    // Blocks completed before the bad line stay in out; the one in progress is not added.
    if (!ok) return false;
    // No "newmtl" follows the last block, so it is stored here.
    if (!record.name.empty()) out.push_back(record);
    return true;
}

bool readMtlFile(const std::string& folder, const std::string& fileName, std::vector<MtlMaterial>& out,
                 MeshPool& pool, std::string* problem) {
    const std::string path = formats::findSiblingFile(folder, fileName);
    if (path.empty()) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseMtlText(text, folder, out, &pool, problem);
}

void applyMtlMaterial(const MtlMaterial& m, MeshMaterial& out, const MeshPool* pool) {
    const uint32_t alpha = channel(m.opacity, 255.f);
    out.ambient = pack(m.ambient, 255.f, alpha);
    out.diffuse = pack(m.diffuse, 255.f, alpha);
    out.specular = pack(m.specular, 255.f, 0);
    // The glow is derived from the diffuse colour at a lower scale: a component of 1 gives 60.
    out.emissive = pack(m.diffuse, 60.f, alpha);
    out.shininess = 0;
    out.textureIndex = m.textureIndex;
    // Cleared first so that an index outside the pool leaves no earlier file name behind.
    out.textureFile.clear();
    if (pool && m.textureIndex >= 0 && static_cast<size_t>(m.textureIndex) < pool->textureFiles.size())
        out.textureFile = pool->textureFiles[static_cast<size_t>(m.textureIndex)];
}

}  // namespace obj
