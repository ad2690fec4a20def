#include "formats/stl/stl_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

#include "formats/common/number_text.h"
#include "formats/common/sibling_file.h"
#include "model/mesh.h"
#include "platform/log.h"

namespace stl {
namespace {

Vec3 fromFile(float x, float y, float z) { return {x, z, -y}; }

std::string meshNameFor(const std::string& path) {
    std::string base = path.size() < 4 ? path : path.substr(0, path.size() - 4);
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    return base + "0";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool parseFloat(const char* b, const char* e, float& out) {
    if (b < e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

void appendTriangle(PLXRmesh& mesh, const Vec3 c[3]) {
    const Vec3 n = triangleNormal(c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i) {
        mesh.vertices.push_back(c[i]);
        mesh.normals.push_back(n);
    }
}

// Token scanner over the ASCII text: facets complete after three "vertex" entries.
void readAscii(const std::string& text, PLXRmesh& mesh, const Progress& progress, void* user) {
    const char* p = text.data();
    const char* end = p + text.size();
    Vec3 corners[3];
    int have = 0;
    bool bad = false;
    auto next = [&](const char*& b, const char*& e) {
        while (p < end && isSpace(*p)) ++p;
        b = p;
        while (p < end && !isSpace(*p)) ++p;
        e = p;
        return b < e;
    };
    const char *b, *e;
    size_t facets = 0;
    while (next(b, e)) {
        const size_t n = static_cast<size_t>(e - b);
        if (n == 5 && std::memcmp(b, "facet", 5) == 0) {
            have = 0;
            bad = false;
        } else if (n == 6 && std::memcmp(b, "vertex", 6) == 0) {
            float v[3] = {0, 0, 0};
            for (float& f : v) {
                const char *nb, *ne;
                if (!next(nb, ne) || !parseFloat(nb, ne, f)) bad = true;
            }
            if (have < 3) corners[have] = fromFile(v[0], v[1], v[2]);
            if (++have == 3) {
                if (!bad) appendTriangle(mesh, corners);
                have = 0;
                bad = false;
                if (progress && (++facets & 1023) == 0)
                    progress(user, static_cast<float>(p - text.data()) / (2.f * static_cast<float>(text.size())));
            }
        }
    }
}

void finishMesh(PLXRmesh& mesh, Box3& bounds) {
    mesh.indices.resize(mesh.vertices.size());
    for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    mesh.box.fromVertices(mesh.vertices);
    bounds.addBox(mesh.box);
    mesh.primitiveMode = 4;
}

}  // namespace

bool looksLikeAsciiStl(const std::string& line1, const std::string& line2) {
    if (line1.compare(0, 5, "solid") != 0 || line1.size() < 5) return false;
    if (line2.size() < 5) return false;
    const size_t f = line2.find("facet");
    return f != std::string::npos && f <= 49;
}

int readStlFile(const std::string& path, std::vector<PLXRmesh>& meshes, uint32_t colour, Box3& bounds,
                const Progress& progress, void* user, const Finished& finished) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !formats::isRegularFile(path)) return kStlCannotOpen;
    std::string bytes;
    try {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0);
        bytes.resize(static_cast<size_t>(size < 0 ? 0 : size));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    } catch (const std::exception&) {
        return kStlNoMemory;
    }
    return readStlData(meshNameFor(path), bytes, meshes, colour, bounds, progress, user, finished);
}

int readStlData(const std::string& name, const std::string& bytes, std::vector<PLXRmesh>& meshes, uint32_t colour,
                Box3& bounds, const Progress& progress, void* user, const Finished& finished) {
    const size_t first = meshes.size();
    const Box3 boundsBefore = bounds;
    try {
        const int64_t size = static_cast<int64_t>(bytes.size());
        const size_t e1 = bytes.find('\n');
        std::string line1 = bytes.substr(0, e1);
        std::string line2;
        if (e1 != std::string::npos) {
            const size_t e2 = bytes.find('\n', e1 + 1);
            line2 = bytes.substr(e1 + 1, e2 == std::string::npos ? std::string::npos : e2 - e1 - 1);
        }
        if (!line1.empty() && line1.back() == '\r') line1.pop_back();
        if (!line2.empty() && line2.back() == '\r') line2.pop_back();
        if (looksLikeAsciiStl(line1, line2)) {
            // Skip the "solid" line: its name may hold any word.
            const std::string text = e1 == std::string::npos ? std::string() : bytes.substr(e1 + 1);
            meshes.emplace_back(name, 13, colour);
            readAscii(text, meshes.back(), progress, user);
            if (meshes.back().vertices.empty()) {
                meshes.resize(first);
                return kStlEmpty;
            }
        } else {
            if (size < 84) {
                logError("STL file too short: %s", name.c_str());
                return kStlTruncated;
            }
            uint32_t count = 0;
            std::memcpy(&count, bytes.data() + 80, 4);
            if (count == 0) return kStlEmpty;
            const uint64_t present = static_cast<uint64_t>(size - 84) / 50;
            if (present < count) {
                logError("Error! - too many triangles read");
                return kStlTruncated;
            }
            meshes.emplace_back(name, 0, colour);
            PLXRmesh& mesh = meshes.back();
            mesh.vertices.reserve(static_cast<size_t>(count) * 3);
            mesh.normals.reserve(static_cast<size_t>(count) * 3);
            const char* rec = bytes.data() + 84;
            for (uint64_t r = 0; r < count; ++r, rec += 50) {
                float f[9];
                std::memcpy(f, rec + 12, 36);
                const Vec3 c[3] = {fromFile(f[0], f[1], f[2]), fromFile(f[3], f[4], f[5]), fromFile(f[6], f[7], f[8])};
                appendTriangle(mesh, c);
                if (progress && (r & 4095) == 4095)
                    progress(user, static_cast<float>(84 + (r + 1) * 50) / (2.f * static_cast<float>(size)));
            }
        }
        for (size_t j = first; j < meshes.size(); ++j) {
            finishMesh(meshes[j], bounds);
            if (progress) progress(user, static_cast<float>(j + 1) / (2.f * static_cast<float>(meshes.size())) + 0.5f);
        }
        bounds.radius = 0;
        const float cx = (bounds.min.x + bounds.max.x) / 2, cz = (bounds.min.z + bounds.max.z) / 2;
        for (size_t j = first; j < meshes.size(); ++j)
            for (const Vec3& v : meshes[j].vertices)
                bounds.radius = std::max(bounds.radius, std::sqrt((v.x - cx) * (v.x - cx) + (v.z - cz) * (v.z - cz)));
    } catch (const std::exception&) {
        meshes.resize(first);
        bounds = boundsBefore;
        return kStlNoMemory;
    }
    if (finished) finished(user);
    return kStlOk;
}

bool writeBinaryStl(std::ostream& out, size_t count, const TriangleSource& triangle) {
    char head[84] = {};
    const uint32_t n32 = static_cast<uint32_t>(count);
    std::memcpy(head + 80, &n32, 4);
    out.write(head, 84);
    std::vector<char> block;
    block.reserve(50 * 4096);
    for (size_t k = 0; k < count; ++k) {
        Vec3 normal, c[3];
        triangle(k, normal, c);
        char rec[50] = {};
        const float f[12] = {normal.x, normal.y, normal.z, c[0].x, c[0].y, c[0].z,
                             c[1].x,   c[1].y,   c[1].z,   c[2].x, c[2].y, c[2].z};
        std::memcpy(rec, f, 48);
        block.insert(block.end(), rec, rec + 50);
        if (block.size() >= 50 * 4096) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out.flush());
}

bool writeBinaryStl(std::ostream& out, const std::vector<float>& t) {
    return writeBinaryStl(out, t.size() / 9, [&](size_t k, Vec3& n, Vec3 c[3]) {
        for (int i = 0; i < 3; ++i) c[i] = {t[9 * k + 3 * i], t[9 * k + 3 * i + 1], t[9 * k + 3 * i + 2]};
        n = triangleNormal(c[0], c[1], c[2]);
    });
}

int saveStlBinary(const PLXRmesh& mesh, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return 1;
    const size_t count = std::min(mesh.normals.size(), mesh.vertices.size()) / 3;
    const bool ok = writeBinaryStl(out, count, [&](size_t k, Vec3& n, Vec3 c[3]) {
        n = mesh.normals[3 * k];
        for (int i = 0; i < 3; ++i) c[i] = mesh.vertices[3 * k + static_cast<size_t>(i)];
    });
    out.close();
    return ok && !out.fail() ? 0 : 1;
}

int saveStlAscii(const PLXRmesh& mesh, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return 1;
    const size_t count = std::min(mesh.normals.size(), mesh.vertices.size()) / 3;
    std::string text = "solid " + mesh.name + "\n";
    auto triple = [&](const char* lead, const Vec3& v) { formats::appendFixed6Line(text, lead, v.x, v.y, v.z); };
    for (size_t k = 0; k < count; ++k) {
        triple("  facet normal ", mesh.normals[3 * k]);
        text += "    outer loop\n";
        for (size_t i = 0; i < 3; ++i) triple("      vertex ", mesh.vertices[3 * k + i]);
        text += "    endloop\n  endfacet\n";
        if (text.size() > (1u << 20)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    text += "endsolid " + mesh.name;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return out.fail() ? 1 : 0;
}

int saveStl(const PLXRmesh& mesh, const std::string& path, int format) {
    if (format == 0) return saveStlBinary(mesh, path);
    if (format == 1) return saveStlAscii(mesh, path);
    return 1;
}

}  // namespace stl
