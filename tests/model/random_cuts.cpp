// Seeded random cuts of the plane split and the knife, every half judged by CGAL (a closed,
// outward-oriented 2-manifold crossing itself nowhere) and by admesh (nothing it has to mend),
// the halves' volumes adding up to the whole. Solids: every panel primitive at a random
// resolution, as built and as read back from the STL and OBJ files the program writes; sizes from
// 0.01 mm to 2 m; turned, stretched unevenly and mirrored, near the origin and 5 m from it. Planes
// go through, or within micrometres of, a corner, a side or a facet. KVQ_CUT_PLANES sets the number
// of planes (500 by default; the label "long" runs 20,000), KVQ_CUT_SEED the seed. The lithophanes
// of the tool are judged the same way.
#include "kvq_build_paths.h"
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "booleans/boolean_driver.h"
#include "booleans/engine/cork_tri_mesh.h"
#include "cgal_reference.h"
#include "formats/obj/obj_reader.h"
#include "formats/stl/stl_file.h"
#include "model/mesh_check.h"
#include "model/mesh_pool.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "model/snap_point.h"
#include "run_process.h"
#include "seeded_random.h"
#include "temp_xdg.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Directions drawn uniformly from the sphere.
struct Random : SeededRandom {
    using SeededRandom::SeededRandom;
    Vec3 direction() {
        for (;;) {
            const Vec3 v{float(range(-1, 1)), float(range(-1, 1)), float(range(-1, 1))};
            const float l = v.length();
            if (l > 0.1f && l <= 1) return v / l;
        }
    }
};

struct Solid {
    std::string what;
    PLXRmesh mesh;
};

const char* const kShapeNames[] = {"cube",   "cone",  "cylinder",       "dome",  "pyramid",
                                   "sphere", "frustum", "torus", "tube", "wedge"};
constexpr PanelShape kShapes[] = {PanelShape::Cube,   PanelShape::Cone,          PanelShape::Cylinder,
                                  PanelShape::Dome,   PanelShape::Pyramid,       PanelShape::Sphere,
                                  PanelShape::TruncatedCone, PanelShape::Torus, PanelShape::Tube,
                                  PanelShape::Wedge};

// The primitive, brought to the given size about its centre, as built or read back from a file
// the program writes (facets with corners of their own, as every import gives them).
Solid makeSolid(Random& r, float size) {
    const int k = r.below(10);
    const int segments = 3 + r.below(22);
    Solid s{kShapeNames[k], createPanelShape(kShapes[k], 0xff808080u, segments)};
    Box3 box;
    box.fromVertices(s.mesh.vertices);
    const Vec3 centre = box.centre();
    const float extent = box.size().length();
    for (Vec3& v : s.mesh.vertices) v = (v - centre) * (size / extent);
    s.what += " (" + std::to_string(segments) + " segments)";
    const int kind = r.below(3);
    if (kind == 1) {
        std::ostringstream out;
        std::vector<float> tris;
        for (uint32_t i : s.mesh.indices) {
            const Vec3& v = s.mesh.vertices[i];
            tris.insert(tris.end(), {v.x, -v.z, v.y});  // the file's axes, z up
        }
        stl::writeBinaryStl(out, tris);
        std::vector<PLXRmesh> read;
        Box3 b;
        if (stl::readStlData("cut", out.str(), read, 0xff808080u, b) == stl::kStlOk && read.size() == 1) {
            s.mesh = std::move(read[0]);
            s.what += " from STL";
        }
    } else if (kind == 2) {
        std::string text;
        char line[160];
        for (const Vec3& v : s.mesh.vertices) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v.x, -v.z, v.y);
            text += line;
        }
        for (size_t i = 0; i + 2 < s.mesh.indices.size(); i += 3) {
            std::snprintf(line, sizeof line, "f %u %u %u\n", s.mesh.indices[i] + 1, s.mesh.indices[i + 1] + 1,
                          s.mesh.indices[i + 2] + 1);
            text += line;
        }
        MeshPool pool;
        Box3 b;
        std::vector<SnapPoint> snaps;
        std::vector<std::string> log;
        obj::readObjText(pool, text, "/nowhere", nullptr, 0xff808080u, true, b, snaps, log);
        if (pool.meshes.size() == 1 && log.empty()) {
            s.mesh = std::move(pool.meshes[0]);
            s.what += " from OBJ";
        }
    }
    return s;
}

// Turned about a random axis, each axis stretched by 0.4 to 2.5, one of them mirrored at random,
// near the origin or 5 m from it.
Matrix34 makeTransform(Random& r, float size, std::string& what) {
    const Vec3 axis = r.direction();
    const float a = static_cast<float>(r.range(0, 6.2831853));
    const float c = std::cos(a), s = std::sin(a), t = 1 - c;
    Matrix34 m;
    const float rot[9] = {t * axis.x * axis.x + c,          t * axis.x * axis.y + s * axis.z, t * axis.x * axis.z - s * axis.y,
                          t * axis.x * axis.y - s * axis.z, t * axis.y * axis.y + c,          t * axis.y * axis.z + s * axis.x,
                          t * axis.x * axis.z + s * axis.y, t * axis.y * axis.z - s * axis.x, t * axis.z * axis.z + c};
    Vec3 stretch{1, 1, 1};
    if (r.below(2)) stretch = {float(r.range(0.4, 2.5)), float(r.range(0.4, 2.5)), float(r.range(0.4, 2.5))};
    const bool mirrored = r.below(2);
    if (mirrored) stretch[r.below(3)] *= -1;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) m.m[3 * i + k] = rot[3 * i + k] * stretch[i];
    const bool far = r.below(4) == 0;
    const Vec3 at = far ? r.direction() * 5000.f : r.direction() * (2 * size);
    m.setTranslation(at);
    char text[160];
    std::snprintf(text, sizeof text, "turned %.3f about (%.3f %.3f %.3f), stretched (%.3f %.3f %.3f)%s", a, axis.x,
                  axis.y, axis.z, stretch.x, stretch.y, stretch.z, far ? ", 5 m out" : "");
    what = text;
    return m;
}

struct Plane {
    std::string what;
    Vec3 normal, point;
};

// Through a corner, a point of a side or of a facet (world axes), with a random normal or the
// facet's own, then moved along the normal by nothing, by 0.01 to 3 um, or by up to a thousandth
// of the size.
Plane makePlane(Random& r, const PLXRmesh& mesh, const Matrix34& world, float size) {
    const size_t t = static_cast<size_t>(r.below(static_cast<int>(mesh.indices.size() / 3))) * 3;
    const Vec3 c[3] = {world.transformPoint(mesh.vertices[mesh.indices[t]]),
                       world.transformPoint(mesh.vertices[mesh.indices[t + 1]]),
                       world.transformPoint(mesh.vertices[mesh.indices[t + 2]])};
    Plane p;
    p.normal = r.direction();
    const int where = r.below(4);
    if (where == 0) {
        p.point = c[0];
        p.what = "through a corner";
    } else if (where == 1) {
        p.point = c[0] + (c[1] - c[0]) * float(r.unit());
        p.what = "through a side";
    } else {
        const float u = float(r.unit()), v = float(r.unit()) * (1 - u);
        p.point = c[0] + (c[1] - c[0]) * u + (c[2] - c[0]) * v;
        p.what = "through a facet";
        const Vec3 n = Vec3::cross(c[1] - c[0], c[2] - c[0]);
        if (where == 3 && n.length() > 0) {
            p.normal = n / n.length();
            p.what = "in a facet's plane";
        }
    }
    const int shift = r.below(3);
    float d = 0;
    if (shift == 1) d = float(std::pow(10.0, r.range(-5, -2.5)));          // 0.01 to 3 um
    if (shift == 2) d = float(r.range(0, 1e-3)) * size;
    if (r.below(2)) d = -d;
    p.point = p.point + p.normal * d;
    char text[200];
    std::snprintf(text, sizeof text, "%s, moved %.3g mm: normal (%.6f %.6f %.6f), point (%.9g %.9g %.9g)",
                  p.what.c_str(), d, p.normal.x, p.normal.y, p.normal.z, p.point.x, p.point.y, p.point.z);
    p.what = text;
    return p;
}

double volumeOf(const std::vector<float>& tris) {
    double v = 0;
    for (size_t i = 0; i + 8 < tris.size(); i += 9) {
        const double a[3] = {tris[i], tris[i + 1], tris[i + 2]}, b[3] = {tris[i + 3], tris[i + 4], tris[i + 5]},
                     c[3] = {tris[i + 6], tris[i + 7], tris[i + 8]};
        v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0])) /
             6;
    }
    return v;
}

std::vector<float> soupOf(const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
    std::vector<float> tris;
    for (uint32_t i : ix) tris.insert(tris.end(), {v[i].x, v[i].y, v[i].z});
    return tris;
}

// CGAL's judgement of a triangle soup, its corners joined where they are equal: a closed,
// outward-oriented 2-manifold or not; crossing, the pairs of triangles it finds crossing.
CgalSolidity cgalOf(const std::vector<float>& tris, long& crossing) {
    std::vector<float> points;
    std::vector<uint32_t> triangles;
    std::vector<std::pair<std::array<float, 3>, uint32_t>> keys;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) keys.push_back({{tris[i], tris[i + 1], tris[i + 2]}, uint32_t(i / 3)});
    std::sort(keys.begin(), keys.end());
    triangles.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i == 0 || keys[i].first != keys[i - 1].first) points.insert(points.end(), keys[i].first.begin(), keys[i].first.end());
        triangles[keys[i].second] = uint32_t(points.size() / 3 - 1);
    }
    CorkTriMesh m;
    m.n_triangles = uint32_t(triangles.size() / 3);
    m.n_vertices = uint32_t(points.size() / 3);
    m.triangles = triangles.data();
    m.vertices = points.data();
    crossing = cgalSelfIntersectingPairs(m);
    return cgalClosedOutward(m);
}

// What admesh had to mend in the file: facets it reversed, facets of no area it removed, and
// facets or edges it added or joined to close holes; empty when it mended nothing.
std::string admeshMends(const std::vector<float>& tris, const std::string& path) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        stl::writeBinaryStl(out, tris);
    }
    const ProcessResult p = runProcess({"admesh", path}, 60000);
    std::remove(path.c_str());
    if (p.exitStatus != 0) return "admesh failed: " + p.err;
    std::string mends;
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added", "Facets reversed",
                              "Backwards edges"}) {
        const size_t at = p.out.find(label);
        if (at == std::string::npos) return std::string("admesh gave no ") + label;
        const size_t colon = p.out.find(':', at);
        const long n = std::strtol(p.out.c_str() + colon + 1, nullptr, 10);
        if (n != 0) mends += std::string(mends.empty() ? "" : ", ") + label + " " + std::to_string(n);
    }
    return mends;
}

int planeCount() {
    const char* n = std::getenv("KVQ_CUT_PLANES");
    return n ? std::atoi(n) : 500;
}
// KVQ_CUT_FROM: the first plane judged (those before it are drawn and skipped), to replay one.
int firstPlane() {
    const char* n = std::getenv("KVQ_CUT_FROM");
    return n ? std::atoi(n) : 0;
}
uint64_t seed() {
    const char* s = std::getenv("KVQ_CUT_SEED");
    return s ? std::strtoull(s, nullptr, 10) : 20261216;
}

// One half: closed, outward and crossing nowhere by CGAL, nothing for admesh to mend.
void expectSoundHalf(const std::vector<float>& tris, const std::string& where, const std::string& path, int& bad) {
    long crossing = 0;
    const CgalSolidity cgal = cgalOf(tris, crossing);
    const std::string mends = admeshMends(tris, path);
    if (cgal != CgalSolidity::kSolid || crossing != 0 || !mends.empty()) {
        ++bad;
        ADD_FAILURE() << where << ": CGAL "
                      << (cgal == CgalSolidity::kSolid      ? "closed and outward"
                          : cgal == CgalSolidity::kNotSolid ? "not closed and outward"
                                                            : "no manifold")
                      << ", " << crossing << " pairs crossing; admesh " << (mends.empty() ? "mends nothing" : mends);
    }
}

// A model's triangles in the axes of the model that was cut (whose world transform is `cut`):
// each mesh's own corners where its transform is that one, as a half keeps it; otherwise carried
// over in double precision.
void collectInModelAxes(const SceneModel& m, const Matrix34& parent, const Matrix34& cut, const MeshPool& pool,
                        std::vector<float>& out) {
    const Matrix34 own = m.localTransform.multiply(parent);
    for (const SceneModel& c : m.children)
        if (c.isLive()) collectInModelAxes(c, own, cut, pool, out);
    const PLXRmesh* mesh = m.meshIndex >= 0 ? pool.mesh(m.meshIndex) : nullptr;
    if (!mesh || m.modelType != kMeshModel) return;
    if (own == cut) {
        const std::vector<float> tris = soupOf(mesh->vertices, mesh->indices);
        out.insert(out.end(), tris.begin(), tris.end());
        return;
    }
    ADD_FAILURE() << "a half no longer has the transform of the model it came from";
}

}  // namespace

// The plane split itself, in the mesh's axes, with the model's transform given to it.
TEST(RandomCuts, PlaneSplitHalvesAreSoundAndKeepTheVolume) {
    const int planes = planeCount();
    Random r(seed());
    const std::string path = "/tmp/kvq-random-cut-" + std::to_string(getpid()) + ".stl";
    int cut = 0, bad = 0;
    for (int i = 0; i < planes && bad < 20; ++i) {
        const float size = float(std::pow(10.0, r.range(-2, std::log10(2000.0))));
        const Solid solid = makeSolid(r, size);
        std::string how;
        const Matrix34 world = makeTransform(r, size, how);
        const Plane plane = makePlane(r, solid.mesh, world, size);
        const std::string where = "plane " + std::to_string(i) + ": " + solid.what + " of " + std::to_string(size) +
                                  " mm, " + how + ", " + plane.what;
        if (i < firstPlane()) continue;
        MeshPlaneSplit s(solid.mesh, world, plane.normal, plane.point);
        if (!s.split(false)) continue;
        s.buildCap();
        ++cut;
        const std::vector<float> halves[2] = {soupOf(s.negativeVertices, s.negativeIndices),
                                              soupOf(s.positiveVertices, s.positiveIndices)};
        const int before = bad;
        for (const std::vector<float>& h : halves) expectSoundHalf(h, where, path, bad);
        const double whole = volumeOf(soupOf(solid.mesh.vertices, solid.mesh.indices));
        const double sum = volumeOf(halves[0]) + volumeOf(halves[1]);
        if (bad == before && std::fabs(sum - whole) > 1e-4 * std::fabs(whole)) {
            ++bad;
            ADD_FAILURE() << where << ": the halves hold " << sum << " of " << whole;
        }
    }
    std::printf("%d of %d planes cut, %d halves unsound\n", cut, planes, bad);
    EXPECT_GT(cut, (planes - firstPlane()) / 2);
}

// The knife in the scene editor: the model keeps its transform, each half comes out as a model
// of its own, judged in world axes.
TEST(RandomCuts, KnifeHalvesAreSoundAndKeepTheVolume) {
    const int planes = planeCount() / 5;
    Random r(seed() + 1);
    const std::string path = "/tmp/kvq-random-knife-" + std::to_string(getpid()) + ".stl";
    int cut = 0, bad = 0;
    for (int i = 0; i < planes && bad < 20; ++i) {
        const float size = float(std::pow(10.0, r.range(-2, std::log10(2000.0))));
        Solid solid = makeSolid(r, size);
        std::string how;
        const Matrix34 world = makeTransform(r, size, how);
        const Plane plane = makePlane(r, solid.mesh, world, size);
        const std::string where = "knife " + std::to_string(i) + ": " + solid.what + " of " + std::to_string(size) +
                                  " mm, " + how + ", " + plane.what;
        MeshPool pool;
        DemoEditorHost host;
        SceneEditor editor(0, &host);
        editor.meshPool = &pool;
        pool.meshes.push_back(solid.mesh);
        pool.meshes.back().box.fromVertices(pool.meshes.back().vertices);
        editor.scene.models.emplace_back(0, pool);
        editor.scene.models.back().localTransform = world;
        editor.scene.models.back().selected = 1;
        editor.scene.update(false, &pool);
        const double whole = volumeOf(soupOf(solid.mesh.vertices, solid.mesh.indices));
        editor.cutSelectionWithPlane(plane.normal, plane.point);
        if (!editor.history.canUndo()) continue;
        ++cut;
        double sum = 0;
        int models = 0;
        const int was = bad;
        for (const SceneModel& m : editor.scene.models) {
            if (!m.isLive()) continue;
            ++models;
            // In the cut model's own axes (world ones in floats would blur a small model far out).
            std::vector<float> tris;
            collectInModelAxes(m, Matrix34Identity, world, pool, tris);
            sum += volumeOf(tris);
            expectSoundHalf(tris, where, path, bad);
        }
        if (bad == was && (models != 2 || std::fabs(sum - whole) > 1e-4 * std::fabs(whole))) {
            ++bad;
            ADD_FAILURE() << where << ": " << models << " models holding " << sum << " of " << whole;
        }
    }
    std::printf("%d of %d knife cuts made, %d halves unsound\n", cut, planes, bad);
    EXPECT_GT(cut, planes / 2);
}

// Planes tangent at every corner (the normal of its facets together), through it or within a
// millionth of the size: at the saddle corners of a torus, a tube or a frustum the section passes
// through the corner twice, and a corner put in the plane there would pinch both halves.
TEST(RandomCuts, TangentPlanesAtEveryCornerLeaveNoPinch) {
    const PanelShape shapes[] = {PanelShape::Torus, PanelShape::Tube, PanelShape::TruncatedCone};
    int cut = 0, bad = 0;
    for (const PanelShape shape : shapes)
        for (const int segments : {4, 7, 12}) {
            const PLXRmesh mesh = createPanelShape(shape, 0xff808080u, segments);
            Box3 box;
            box.fromVertices(mesh.vertices);
            const float size = box.size().length();
            std::vector<std::pair<std::array<float, 3>, Vec3>> normals;  // by corner position
            for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
                const Vec3 a = mesh.vertices[mesh.indices[t]], b = mesh.vertices[mesh.indices[t + 1]],
                           c = mesh.vertices[mesh.indices[t + 2]];
                for (const Vec3& p : {a, b, c}) normals.push_back({{p.x, p.y, p.z}, Vec3::cross(b - a, c - a)});
            }
            std::sort(normals.begin(), normals.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            for (size_t i = 0; i < normals.size() && bad < 10;) {
                Vec3 n{};
                size_t j = i;
                for (; j < normals.size() && normals[j].first == normals[i].first; ++j) n = n + normals[j].second;
                const Vec3 corner{normals[i].first[0], normals[i].first[1], normals[i].first[2]};
                i = j;
                if (!(n.length() > 0)) continue;
                n = n / n.length();
                for (const float d : {0.f, 1e-6f, -1e-6f}) {
                    MeshPlaneSplit s(mesh, Matrix34Identity, n, corner + n * (d * size));
                    if (!s.split(false)) continue;
                    s.buildCap();
                    ++cut;
                    const std::vector<float> halves[2] = {soupOf(s.negativeVertices, s.negativeIndices),
                                                          soupOf(s.positiveVertices, s.positiveIndices)};
                    for (const std::vector<float>& h : halves) {
                        long crossing = 0;
                        const CgalSolidity cgal = cgalOf(h, crossing);
                        if (cgal == CgalSolidity::kSolid && crossing == 0) continue;
                        ++bad;
                        ADD_FAILURE() << kShapeNames[static_cast<int>(shape)] << " (" << segments << " segments), corner ("
                                      << corner.x << " " << corner.y << " " << corner.z << "), moved " << d * size
                                      << ": CGAL "
                                      << (cgal == CgalSolidity::kNotManifold ? "no manifold" : "not closed and outward")
                                      << ", " << crossing << " pairs crossing";
                    }
                }
            }
        }
    std::printf("%d tangent cuts, %d halves unsound\n", cut, bad);
    EXPECT_GT(cut, 0);
}

namespace {

// The solid's corners themselves moved 1e4 to 1e6 from the origin along a random direction (as a
// file drawn there reads), the plane through or within micrometres of a corner, side or facet.
struct Offset {
    double x, y, z;
};
struct FarCut {
    Solid solid;
    Plane plane;
    Offset shift;
    std::string where;
    float size;
    double step;  // the float step at that distance
};

FarCut makeFarCut(Random& r, int i, const char* path) {
    const float size = float(std::pow(10.0, r.range(std::log10(5.0), std::log10(200.0))));
    FarCut c{makeSolid(r, size), {}, {}, {}, size, 0};
    const Vec3 d = r.direction();
    const double distance = std::pow(10.0, r.range(4, 6));
    c.shift = {d.x * distance, d.y * distance, d.z * distance};
    c.step = std::ldexp(1.0, std::ilogb(distance) - 23);
    for (Vec3& v : c.solid.mesh.vertices)
        v = {float(v.x + c.shift.x), float(v.y + c.shift.y), float(v.z + c.shift.z)};
    c.plane = makePlane(r, c.solid.mesh, Matrix34Identity, size);
    char text[120];
    std::snprintf(text, sizeof text, " of %.4g mm moved (%.6g %.6g %.6g)", size, c.shift.x, c.shift.y, c.shift.z);
    c.where = std::string(path) + " " + std::to_string(i) + ": " + c.solid.what + text + ", " + c.plane.what;
    return c;
}

// Volume of a soup about a point far out (in double from there: the corners' own floats are exact).
double volumeAbout(const std::vector<float>& tris, const Offset& at) {
    std::vector<float> near;
    near.reserve(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) near.push_back(float(tris[i] - (i % 3 == 0 ? at.x : i % 3 == 1 ? at.y : at.z)));
    return volumeOf(near);
}

}  // namespace

// Far from the origin, floats round the halves' new corners to steps as coarse as a model's
// detail: the cut is made about the mesh's centre and its halves put back; each is then sound
// where it lies (CGAL, admesh) and the volumes add up, or the cut is refused and the model stays
// whole. Through the split as the callers use it, and through the knife in the scene editor.
TEST(RandomCuts, FarFromTheOriginHalvesAreSoundOrTheCutIsRefused) {
    const int planes = planeCount() / 5;
    const std::string path = "/tmp/kvq-random-far-" + std::to_string(getpid()) + ".stl";
    for (const bool knife : {false, true}) {
        Random r(seed() + (knife ? 3 : 2));
        int made = 0, refused = 0, bad = 0;
        for (int i = 0; i < planes && bad < 20; ++i) {
            const FarCut c = makeFarCut(r, i, knife ? "knife" : "split");
            const std::vector<float> whole = soupOf(c.solid.mesh.vertices, c.solid.mesh.indices);
            // A solid whose detail its floats no longer hold there is no solid to cut.
            long crossing = 0;
            if (cgalOf(whole, crossing) != CgalSolidity::kSolid || crossing != 0) continue;
            std::vector<std::vector<float>> halves;
            if (!knife) {
                MeshPlaneSplit s(c.solid.mesh, Matrix34Identity, c.plane.normal, c.plane.point);
                if (!s.split(false)) continue;
                s.buildCap();
                if (!splitHalvesHeldWhereTheyLie(s, c.solid.mesh)) {
                    ++refused;
                    continue;
                }
                halves = {soupOf(s.negativeVertices, s.negativeIndices), soupOf(s.positiveVertices, s.positiveIndices)};
            } else {
                MeshPool pool;
                DemoEditorHost host;
                SceneEditor editor(0, &host);
                editor.meshPool = &pool;
                pool.meshes.push_back(c.solid.mesh);
                pool.meshes.back().box.fromVertices(pool.meshes.back().vertices);
                editor.scene.models.emplace_back(0, pool);
                editor.scene.models.back().selected = 1;
                editor.scene.update(false, &pool);
                editor.cutSelectionWithPlane(c.plane.normal, c.plane.point);
                for (const SceneModel& m : editor.scene.models) {
                    if (!m.isLive()) continue;
                    halves.emplace_back();
                    collectInModelAxes(m, Matrix34Identity, Matrix34Identity, pool, halves.back());
                }
                if (!editor.history.canUndo()) {
                    // Refused or not cut: the model is there as it was.
                    if (halves.size() != 1 || halves[0] != whole) {
                        ++bad;
                        ADD_FAILURE() << c.where << ": no cut, yet the scene changed";
                    }
                    ++refused;
                    continue;
                }
            }
            ++made;
            const int was = bad;
            double sum = 0;
            for (const std::vector<float>& h : halves) {
                expectSoundHalf(h, c.where, path, bad);
                sum += volumeAbout(h, c.shift);
            }
            const double volume = volumeAbout(whole, c.shift);
            // Corners within a few float steps there of the plane are put in it.
            const double slack = 1e-4 * std::fabs(volume) + 4 * c.step * c.size * c.size;
            if (bad == was && (halves.size() != 2 || std::fabs(sum - volume) > slack)) {
                ++bad;
                ADD_FAILURE() << c.where << ": " << halves.size() << " halves holding " << sum << " of " << volume;
            }
        }
        std::printf("%s: %d of %d far cuts made, %d refused or not cutting, %d unsound\n", knife ? "knife" : "split", made, planes,
                    refused, bad);
        EXPECT_GT(made, planes / 2) << (knife ? "knife" : "split");
    }
}

// Every lithophane form the tool makes (flat, elevated, full, half, third and quarter tube) over
// pictures of a gradient, seeded noise, one grey, the smallest size, too few rows for a foot and
// a wide pattern: each STL written is a closed, outward solid crossing itself nowhere (CGAL) that
// admesh leaves as it is. A full turn used to lay its two end walls back to back at angle 0.
TEST(RandomCuts, LithophanesOfEveryFormAreSoundSolids) {
    TempDir dir;
    Random r(seed() + 7);
    struct Picture {
        const char* what;
        int w, h;
        std::function<uint8_t(int, int)> grey;
    };
    const Picture pictures[] = {
        {"gradient", 16, 8, [](int x, int) { return uint8_t(x * 17); }},
        {"noise", 23, 11, [&](int, int) { return uint8_t(r.below(256)); }},
        {"one grey", 6, 6, [](int, int) { return uint8_t(128); }},
        {"two by two", 2, 2, [](int x, int y) { return uint8_t(x * 200 + y * 50); }},
        {"five rows", 40, 5, [](int x, int y) { return uint8_t((x * 31 + y * 77) % 256); }},
        {"wide pattern", 64, 40, [](int x, int y) { return uint8_t((x / 8 + y / 8) % 2 ? 230 : 20); }},
    };
    const char* forms[] = {"", "--elevated", "--tube", "--half", "--third", "--quarter"};
    int bad = 0;
    for (const Picture& p : pictures) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, p.w, p.h, 32, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(s, nullptr);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                uint8_t* px = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
                px[0] = px[1] = px[2] = p.grey(x, y);
                px[3] = 255;
            }
        const std::string png = dir.file(std::string(p.what) + ".png");
        ASSERT_EQ(IMG_SavePNG(s, png.c_str()), 0);
        SDL_FreeSurface(s);
        for (const char* form : forms) {
            const std::string where = std::string(p.what) + " " + (*form ? form : "flat");
            const std::string out = dir.file("litho.stl");
            std::vector<std::string> argv{KVQ_SCENETOOL, "lithophane", png};
            if (*form) argv.push_back(form);
            argv.insert(argv.end(), {"--out", out});
            const ProcessResult run = runProcess(argv, 120000);
            ASSERT_EQ(run.exitStatus, 0) << where << ": " << run.err;
            std::vector<PLXRmesh> meshes;
            Box3 box;
            ASSERT_EQ(stl::readStlFile(out, meshes, 0, box), stl::kStlOk) << where;
            ASSERT_EQ(meshes.size(), 1u) << where;
            expectSoundHalf(soupOf(meshes[0].vertices, meshes[0].indices), where, dir.file("admesh.stl"), bad);
        }
    }
}
