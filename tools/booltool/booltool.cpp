// booltool: exact booleans of STL or OFF files from the command line.
//   booltool --op union|diff|rdiff|inter|xor|split A B -o OUT.stl [--seed N] [--check]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "model/mesh_maps.h"
#include "off_reader.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Reads a mesh in the file's own axes.
bool readMesh(const std::string& path, OffMesh& mesh, std::string& error) {
    if (endsWith(path, ".off")) return readOffFile(path, mesh, error);
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    const int r = stl::readStlFile(path, meshes, 0xffffffffu, bounds);
    if (r != stl::kStlOk || meshes.empty()) {
        error = "cannot read STL file " + path + " (code " + std::to_string(r) + ")";
        return false;
    }
    // The reader gives scene axes (x, z, -y); turn them back into the file's.
    std::vector<float> soup;
    for (uint32_t i : meshes[0].indices) {
        const Vec3& v = meshes[0].vertices[i];
        soup.insert(soup.end(), {v.x, -v.z, v.y});
    }
    std::vector<uint32_t> welded;
    weldVerticesExact(soup, mesh.vertices, welded);
    mesh.triangles.clear();
    appendNonDegenerateTriangles(welded, mesh.triangles);
    return true;
}

CorkTriMesh view(OffMesh& m) {
    return CorkTriMesh{static_cast<uint32_t>(m.triangles.size() / 3), static_cast<uint32_t>(m.vertices.size() / 3),
                       m.triangles.data(), m.vertices.data()};
}

double volumeOf(const CorkTriMesh& m) {
    double vol = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const float* a = m.vertices + 3 * m.triangles[3 * t];
        const float* b = m.vertices + 3 * m.triangles[3 * t + 1];
        const float* c = m.vertices + 3 * m.triangles[3 * t + 2];
        vol += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return vol / 6.0;
}

// Written beside the target and renamed over it, so a failure leaves no partial file.
bool writeStl(const std::string& path, const CorkTriMesh& m, std::string& error) {
    std::vector<float> tris;
    tris.reserve(9 * size_t(m.n_triangles));
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const float* v = m.vertices + 3 * m.triangles[3 * t + k];
            tris.insert(tris.end(), {v[0], v[1], v[2]});
        }
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out || !stl::writeBinaryStl(out, tris) || !out.flush()) {
            std::remove(tmp.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        error = "cannot write " + path;
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: booltool --op union|diff|rdiff|inter|xor|split A B -o OUT.stl [--seed N] [--check]\n");
    return 2;
}

bool checkSolid(CorkTriMesh m) {
    std::fflush(stdout);
    return isSolid(m);
}

}  // namespace

int main(int argc, char** argv) {
    std::string op, out;
    std::vector<std::string> inputs;
    uint32_t seed = 1;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--op" && i + 1 < argc) op = argv[++i];
        else if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--seed" && i + 1 < argc) {
            try {
                seed = static_cast<uint32_t>(std::stoul(argv[++i]));
            } catch (const std::exception&) {
                return usage();
            }
        } else if (a == "--check") check = true;
        else if (!a.empty() && a[0] == '-') return usage();
        else inputs.push_back(a);
    }
    if (op.empty() || out.empty() || inputs.size() != 2) return usage();
    using Entry = void (*)(CorkTriMesh, CorkTriMesh, CorkTriMesh*);
    Entry entry = nullptr;
    bool swap = false;
    if (op == "union") entry = corkUnion;
    else if (op == "diff") entry = corkDifference;
    else if (op == "rdiff") entry = corkDifference, swap = true;
    else if (op == "inter") entry = corkIntersection;
    else if (op == "xor") entry = corkSymmetricDifference;
    else if (op == "split") entry = corkSplitAtIntersections;
    else return usage();

    setLogToConsole(false);
    OffMesh a, b;
    std::string error;
    if (!readMesh(inputs[0], a, error) || !readMesh(inputs[1], b, error)) {
        std::fprintf(stderr, "booltool: %s\n", error.c_str());
        return 1;
    }
    std::printf("A: %zu triangles, volume %.6f\n", a.triangles.size() / 3, volumeOf(view(a)));
    std::printf("B: %zu triangles, volume %.6f\n", b.triangles.size() / 3, volumeOf(view(b)));
    std::printf("seed %u\n", seed);
    if (check) {
        std::printf("A solid: %s\n", checkSolid(view(a)) ? "yes" : "no");
        std::printf("B solid: %s\n", checkSolid(view(b)) ? "yes" : "no");
    }
    programRandReseed(seed);
    CorkTriMesh result{};
    const uint64_t start = platform::clock().now();
    try {
        if (swap) entry(view(b), view(a), &result);
        else entry(view(a), view(b), &result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "booltool: the boolean failed: %s\n", e.what());
        return 1;
    }
    const uint64_t ms = platform::clock().now() - start;
    std::printf("result: %u triangles, volume %.6f, %llu ms\n", result.n_triangles, volumeOf(result),
                static_cast<unsigned long long>(ms));
    bool solid = true;
    if (check) {
        solid = result.n_triangles > 0 && checkSolid(result);
        std::printf("result solid: %s\n", solid ? "yes" : "no");
    }
    if (!writeStl(out, result, error)) {
        freeCorkTriMesh(&result);
        std::fprintf(stderr, "booltool: %s\n", error.c_str());
        return 1;
    }
    freeCorkTriMesh(&result);
    return solid ? 0 : 3;
}
