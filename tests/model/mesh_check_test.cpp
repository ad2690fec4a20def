// The mesh checker on small hand-made faults, and beside admesh on the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>

#include "formats/stl/stl_file.h"
#include "model/mesh_check.h"
#include "model/primitives.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// The unit cube with outward facets; vertex 8 is the middle of the top front edge 4-5.
const std::vector<Vec3> kCorners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                                    {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5f, 0, 1}};
const std::vector<uint32_t> kCube = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                     1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};

struct Fault {
    const char* name;
    std::function<void(std::vector<Vec3>&, std::vector<uint32_t>&)> make;
    size_t open, misoriented, tJunctions, zeroArea, nonFinite;
    bool positive;
};

const std::vector<Fault>& faults() {
    static const std::vector<Fault> cases = {
        {"closed", [](auto&, auto&) {}, 0, 0, 0, 0, 0, true},
        {"missing facet", [](auto&, auto& ix) { ix.erase(ix.begin(), ix.begin() + 3); }, 3, 0, 0, 0, 0, true},
        {"flipped facet", [](auto&, auto& ix) { std::swap(ix[1], ix[2]); }, 0, 3, 0, 0, 0, true},
        {"inside out", [](auto&, auto& ix) { for (size_t i = 0; i < ix.size(); i += 3) std::swap(ix[i + 1], ix[i + 2]); },
         0, 0, 0, 0, 0, false},
        // The top is split at 8, the front is not: a T-junction and three open edges.
        {"T-junction", [](auto&, auto& ix) {
             ix.erase(ix.begin() + 6, ix.begin() + 9);
             ix.insert(ix.end(), {4, 8, 6, 8, 5, 6});
         }, 3, 0, 1, 0, 0, true},
        // The same crack filled by a facet of no area: closed, but not sound.
        {"sliver", [](auto&, auto& ix) {
             ix.erase(ix.begin() + 6, ix.begin() + 9);
             ix.insert(ix.end(), {4, 8, 6, 8, 5, 6, 4, 5, 8});
         }, 0, 0, 0, 1, 0, true},
        {"repeated corner", [](auto&, auto& ix) { ix.insert(ix.end(), {0, 0, 6}); }, 0, 0, 0, 1, 0, true},
        // Corner 6 of five facets: they are left out, and their hole is open.
        {"not finite", [](auto& v, auto&) { v[6].z = std::numeric_limits<float>::quiet_NaN(); }, 5, 0, 0, 0, 5, true},
    };
    return cases;
}

long admeshField(const std::string& text, const std::string& label, int column) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(label + R"(\s*:\s*(-?[0-9]+)\s+(-?[0-9]+))"))) {
        if (column == 1 && std::regex_search(text, m, std::regex(label + R"(\s*:\s*(-?[0-9]+))"))) return std::stol(m[1]);
        return -1;
    }
    return std::stol(m[column]);
}

}  // namespace

TEST(MeshCheck, FindsEachFaultOfASmallCube) {
    for (const Fault& f : faults()) {
        SCOPED_TRACE(f.name);
        std::vector<Vec3> v = kCorners;
        std::vector<uint32_t> ix = kCube;
        f.make(v, ix);
        const MeshCheck c = checkMesh(v, ix);
        SCOPED_TRACE(c.summary());
        EXPECT_EQ(c.openEdges, f.open);
        EXPECT_EQ(c.misorientedEdges, f.misoriented);
        EXPECT_EQ(c.nonManifoldEdges, 0u);
        EXPECT_EQ(c.tJunctions, f.tJunctions);
        EXPECT_EQ(c.zeroAreaFacets, f.zeroArea);
        EXPECT_EQ(c.nonFiniteVertices, f.nonFinite);
        if (f.nonFinite == 0) {
            EXPECT_NEAR(std::abs(c.volume), 1.0, 1e-6);
            EXPECT_EQ(c.volume > 0, f.positive);
        }
        EXPECT_EQ(c.sound(), std::string(f.name) == "closed");
    }
    // Per-facet corners (no shared vertices) check like the indexed mesh; a third facet on an
    // edge makes it non-manifold.
    const PLXRmesh sphere = createSphereMesh({0, 0, 0}, 5, 0xffffffffu, 0, 12, 16, false);
    std::vector<float> soup;
    for (uint32_t i : sphere.indices) soup.insert(soup.end(), {sphere.vertices[i].x, sphere.vertices[i].y, sphere.vertices[i].z});
    EXPECT_EQ(checkTriangleSoup(soup).summary(), checkMesh(sphere).summary());
    std::vector<uint32_t> fin = kCube;
    fin.insert(fin.end(), {4, 5, 2});
    EXPECT_EQ(checkMesh(kCorners, fin).nonManifoldEdges, 1u);
    // Two cubes sharing the edge 1-5: closed, but not one solid's surface.
    std::vector<Vec3> two = kCorners;
    std::vector<uint32_t> both = kCube;
    for (const Vec3& v : std::vector<Vec3>(kCorners.begin(), kCorners.begin() + 8)) two.push_back(v + Vec3{1, -1, 0});
    for (uint32_t i : kCube) both.push_back(i + 9);
    const MeshCheck touching = checkMesh(two, both);
    EXPECT_TRUE(touching.closed()) << touching.summary();
    EXPECT_EQ(touching.touchingEdges, 1u);
    EXPECT_EQ(touching.nonManifoldEdges, 0u);
    EXPECT_FALSE(touching.sound());
    EXPECT_FALSE(checkMesh({}, {}).sound());
}

// admesh sees the same files: every edge shared by two facets exactly when it finds no
// disconnected facet and adds none; then facing outwards when it reverses no facet, and the same
// volume.
TEST(MeshCheck, AgreesWithAdmesh) {
    TempDir dir;
    std::vector<std::pair<std::string, PLXRmesh>> meshes;
    for (const Fault& f : faults()) {
        if (f.nonFinite) continue;  // admesh has no opinion on NaN
        PLXRmesh m;
        m.vertices = kCorners;
        m.indices = kCube;
        f.make(m.vertices, m.indices);
        meshes.push_back({f.name, m});
    }
    meshes.push_back({"sphere", createSphereMesh({0, 0, 0}, 5, 0xffffffffu, 0, 12, 16, false)});
    meshes.push_back({"torus", createTorusMesh({0, 0, 0}, 10, 3, 0xffffffffu, 9, 14)});
    for (auto& [name, m] : meshes) {
        SCOPED_TRACE(name);
        m.elementCount = static_cast<uint32_t>(m.indices.size());
        const std::string path = dir.file("m.stl");
        {
            std::ofstream out(path, std::ios::binary);
            ASSERT_TRUE(stl::writeBinaryStl(out, m.triangleCount(), [&](size_t k, Vec3& n, Vec3 c[3]) {
                for (int j = 0; j < 3; ++j) c[j] = m.vertices[m.indices[3 * k + j]];
                n = triangleNormal(c[0], c[1], c[2]);
            }));
        }
        const MeshCheck c = checkMesh(m);
        const ProcessResult a = runProcess({"admesh", path}, 60000);
        ASSERT_EQ(a.exitStatus, 0) << a.err;
        long disconnected = 0;
        for (const char* label : {"Facets with 1 disconnected edge", "Facets with 2 disconnected edges",
                                  "Facets with 3 disconnected edges"})
            disconnected += admeshField(a.out, label, 1);
        const bool admeshConnected = disconnected == 0 && admeshField(a.out, "Facets added", 1) == 0;
        EXPECT_EQ(c.openEdges == 0 && c.nonManifoldEdges == 0, admeshConnected) << c.summary() << "\n" << a.out;
        if (!admeshConnected) continue;  // admesh fills the hole, and may turn what it added
        EXPECT_EQ(c.misorientedEdges == 0 && c.volume > 0, admeshField(a.out, "Facets reversed", 1) == 0)
            << c.summary() << "\n" << a.out;
        if (c.closed()) {
            std::smatch v;
            ASSERT_TRUE(std::regex_search(a.out, v, std::regex(R"(Volume\s*:\s*([0-9.]+))")));
            EXPECT_NEAR(std::abs(c.volume), std::stod(v[1]), 1e-3 * std::abs(c.volume));
        }
    }
}
