#include "formats/obj/mtl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "formats/common/sibling_file.h"
#include "formats/common/text_lines.h"
#include "model/mesh_pool.h"

namespace obj {
namespace {

// Reads up to n floats separated by blanks; components that cannot be read keep their value.
void readFloats(const std::string& text, float* v, int n) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < n; ++i) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p < end && *p == '+') ++p;
        float f;
        const auto r = std::from_chars(p, end, f);
        if (r.ec != std::errc()) return;
        v[i] = f;
        p = r.ptr;
    }
}

uint32_t channel(float c, float scale) {
    const float clamped = std::clamp(std::isnan(c) ? 0.f : c, 0.f, 1.f);
    return static_cast<uint32_t>(static_cast<int>(clamped * scale)) & 0xffu;
}

uint32_t pack(const float rgb[3], float scale, uint32_t alpha) {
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

void parseMtlText(const std::string& text, const std::string& folder, std::vector<MtlMaterial>& out, MeshPool* pool) {
    MtlMaterial record;
    std::string key, rest;
    formats::forEachLine(text, [&](const std::string& line) {
        if (!splitKey(line, key, rest)) return;
        if (key == "newmtl") {
            if (!record.name.empty()) out.push_back(record);
            record.name = rest;
            record.textureIndex = -1;
        } else if (key == "Ka") {
            readFloats(rest, record.ambient, 3);
        } else if (key == "Kd") {
            readFloats(rest, record.diffuse, 3);
        } else if (key == "Ks") {
            readFloats(rest, record.specular, 3);
        } else if (key == "Ke") {
            readFloats(rest, record.emissive, 3);
        } else if (key == "d") {
            readFloats(rest, &record.opacity, 1);
        } else if (key == "map_Kd" && pool) {
            const std::string name = formats::safeSiblingName(rest);
            record.textureIndex = name.empty() ? -1 : pool->findOrAddTexture(folder, name, nullptr);
        }
    });
    if (!record.name.empty()) out.push_back(record);
}

void readMtlFile(const std::string& folder, const std::string& fileName, std::vector<MtlMaterial>& out,
                 MeshPool& pool) {
    const std::string path = formats::findSiblingFile(folder, fileName);
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    parseMtlText(text, folder, out, &pool);
}

void applyMtlMaterial(const MtlMaterial& m, MeshMaterial& out, const MeshPool* pool) {
    const uint32_t alpha = channel(m.opacity, 255.f);
    out.ambient = pack(m.ambient, 255.f, alpha);
    out.diffuse = pack(m.diffuse, 255.f, alpha);
    out.specular = pack(m.specular, 255.f, 0);
    out.emissive = pack(m.diffuse, 60.f, alpha);
    out.shininess = 0;
    out.textureIndex = m.textureIndex;
    out.textureFile.clear();
    if (pool && m.textureIndex >= 0 && static_cast<size_t>(m.textureIndex) < pool->textureFiles.size())
        out.textureFile = pool->textureFiles[static_cast<size_t>(m.textureIndex)];
}

}  // namespace obj
