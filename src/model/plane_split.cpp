#include "model/plane_split.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "model/contour_tessellator.h"
#include "model/triangulate_cdt.h"

void SplitHalfBuilder::addVertex(const Vec3& p) {
    indices->push_back(static_cast<uint32_t>(vertices->size()));
    vertices->push_back(p);
}

void SplitHalfBuilder::insertVertexCopy(size_t position, uint32_t vertex) {
    const Vec3 v = (*vertices)[vertex];
    vertices->push_back(v);
    indices->insert(indices->begin() + static_cast<std::ptrdiff_t>(position),
                    static_cast<uint32_t>(vertices->size() - 1));
}

void SplitHalfBuilder::splitLastQuad() {
    const size_t n = indices->size();
    if (n < 4) return;
    const size_t q0 = n - 4, q1 = n - 3, q2 = n - 2, q3 = n - 1;
    const std::vector<uint32_t>& ix = *indices;
    const uint32_t v0 = ix[q0], v1 = ix[q1], v2 = ix[q2], v3 = ix[q3];
    const std::vector<Vec3>& v = *vertices;
    if ((v[v2] - v[v0]).length() < (v[v3] - v[v1]).length()) {
        // Q0, Q1, copy of Q2, copy of Q0, Q2, Q3
        insertVertexCopy(q2, v2);
        insertVertexCopy(q2 + 1, v0);
    } else {
        // copy of Q3, Q0, copy of Q1, Q1, Q2, Q3
        insertVertexCopy(q0, v3);
        insertVertexCopy(q1 + 1, v1);
    }
}

void SplitHalfBuilder::computeFlatNormals() {
    normals->assign(indices->size(), Vec3{});
    const std::vector<uint32_t>& ix = *indices;
    for (size_t i = 0; i + 2 < ix.size(); i += 3) {
        const Vec3 n = triangleNormal((*vertices)[ix[i]], (*vertices)[ix[i + 1]], (*vertices)[ix[i + 2]]);
        for (size_t k = 0; k < 3; ++k)
            if (ix[i + k] < normals->size()) (*normals)[ix[i + k]] = n;
    }
}

bool nearlyEqualXZ(const Vec3& a, const Vec3& b, float tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.z - b.z) < tolerance;
}
bool floatsNearlyEqual(float a, float b) { return std::fabs(a - b) < 1e-5f; }
float pointDistance(const Vec3& a, const Vec3& b) { return (a - b).length(); }

MeshPlaneSplit::MeshPlaneSplit(const PLXRmesh& mesh, Matrix34 meshToScene, const Vec3& normal, const Vec3& point)
    : sourceVertices(&mesh.vertices), sourceIndices(&mesh.indices), sourceNormals(&mesh.normals),
      planePoint(point), planeNormal(normal) {
    negativeHalf = {&negativeVertices, &negativeIndices, &negativeNormals};
    positiveHalf = {&positiveVertices, &positiveIndices, &positiveNormals};
    // Along an axis where the centre lies farther out than the mesh's size, every corner is within
    // a factor of two of it: moved there and back, it keeps its float exactly (the other axes stay).
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i : mesh.indices)
        if (i < mesh.vertices.size())
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], double(mesh.vertices[i][k]));
                hi[k] = std::max(hi[k], double(mesh.vertices[i][k]));
            }
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        const double centre = (lo[k] + hi[k]) * 0.5;
        if (std::isfinite(centre) && std::fabs(centre) > hi[k] - lo[k]) {
            origin[k] = static_cast<float>(centre);
            moved = true;
        }
    }
    if (moved) {
        for (int k = 0; k < 3; ++k) farthest_ = std::max({farthest_, float(std::fabs(lo[k])), float(std::fabs(hi[k]))});
        centred_ = mesh.vertices;
        for (Vec3& v : centred_) v = v - origin;
        sourceVertices = &centred_;
    }
    // The plane's point taken from the moved centre's place in double: the frame's terms are then
    // of the model's size, not of its distance from the origin.
    double shift[3];
    for (int k = 0; k < 3; ++k)
        shift[k] = double(origin.x) * meshToScene.m[k] + double(origin.y) * meshToScene.m[3 + k] +
                   double(origin.z) * meshToScene.m[6 + k] + meshToScene.m[9 + k] - point[k];
    Vec3 k{normal.z, 0, -normal.x};
    normalise(k);
    const float q = normal.y, h = normal.z, e = -normal.x, c = 1 - q;
    Matrix34 r;
    r.m[0] = c * k.x * k.x + q;
    r.m[1] = c * k.x * k.y - e;
    r.m[2] = c * k.z * k.x;
    r.m[3] = c * k.x * k.y + e;
    r.m[4] = c * k.y * k.y + q;
    r.m[5] = c * k.y * k.z - h;
    r.m[6] = c * k.z * k.x;
    r.m[7] = h + c * k.y * k.z;
    r.m[8] = c * k.z * k.z + q;
    meshToScene.setTranslation({static_cast<float>(shift[0]), static_cast<float>(shift[1]), static_cast<float>(shift[2])});
    toPlane = meshToScene.multiply(r);
    fromPlane = toPlane.inverse();
}

Vec3 MeshPlaneSplit::placed(const Vec3& p) const {
    return {static_cast<float>(double(p.x) + origin.x), static_cast<float>(double(p.y) + origin.y),
            static_cast<float>(double(p.z) + origin.z)};
}

Vec3 MeshPlaneSplit::onGrid(const Vec3& p) const {
    const Vec3 far = placed(p);
    return {far.x - origin.x, far.y - origin.y, far.z - origin.z};
}

void MeshPlaneSplit::placeBack(SplitHalfBuilder& half, size_t from) {
    std::vector<Vec3>& v = *half.vertices;
    const std::vector<uint32_t>& ix = *half.indices;
    auto normal = [](const Vec3& a, const Vec3& b, const Vec3& c, double n[3]) {
        const double e[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double f[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        n[0] = e[1] * f[2] - e[2] * f[1];
        n[1] = e[2] * f[0] - e[0] * f[2];
        n[2] = e[0] * f[1] - e[1] * f[0];
    };
    for (size_t t = from / 3 * 3; t + 2 < ix.size(); t += 3) {
        const Vec3 a = v[ix[t]], b = v[ix[t + 1]], c = v[ix[t + 2]];
        double before[3], after[3];
        normal(a, b, c, before);
        normal(placed(a), placed(b), placed(c), after);
        const double agree = before[0] * after[0] + before[1] * after[1] + before[2] * after[2];
        const bool hadArea = before[0] != 0 || before[1] != 0 || before[2] != 0;
        if (hadArea && !(agree > 0)) tooFarOut_ = true;
    }
    for (size_t i = from; i < v.size(); ++i) v[i] = placed(v[i]);
}

double MeshPlaneSplit::heightOf(const Vec3& p) const {
    return double(p.x) * toPlane.m[1] + double(p.y) * toPlane.m[4] + double(p.z) * toPlane.m[7] + toPlane.m[10];
}

int MeshPlaneSplit::sideOf(const Vec3& p) const {
    const double y = heightOf(p);
    return y < -onPlaneTolerance_ ? -1 : (y > onPlaneTolerance_ ? 1 : 0);
}

Vec3 MeshPlaneSplit::atHeight(const Vec3& p, double height) const {
    const double n[3] = {toPlane.m[1], toPlane.m[4], toPlane.m[7]};
    const double k = (height - heightOf(p)) / (n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return onGrid({static_cast<float>(p.x + n[0] * k), static_cast<float>(p.y + n[1] * k), static_cast<float>(p.z + n[2] * k)});
}

Vec3 MeshPlaneSplit::ontoPlane(const Vec3& p) const { return atHeight(p, 0); }

// Along the edge in the mesh's own coordinates, in double precision: a coordinate both ends share
// (a side flat in the mesh's axes) comes out exactly, and a model far from the origin of the
// scene loses nothing to the plane frame's large terms.
void MeshPlaneSplit::edgePoint(const Vec3& a, const Vec3& b, Vec3& inPlane, Vec3& inMesh) const {
    const double ha = heightOf(a), hb = heightOf(b);
    const double t = ha / (ha - hb);
    inMesh = onGrid({static_cast<float>(a.x + (double(b.x) - a.x) * t), static_cast<float>(a.y + (double(b.y) - a.y) * t),
                     static_cast<float>(a.z + (double(b.z) - a.z) * t)});
    inPlane = toPlane.transformPoint(inMesh);
    inPlane.y = 0;
}

namespace {
// The cell of v on a grid of the section tolerance (clamped: a far plane point gives large
// coordinates over a small step).
int64_t sectionCell(float v, float step) {
    const double q = std::floor(static_cast<double>(v) / static_cast<double>(step));
    return static_cast<int64_t>(std::clamp(q, -4e18, 4e18));
}
uint64_t sectionKey(int64_t cx, int64_t cz) { return static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(cz); }

struct PositionKey {
    float x, y, z;
    bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PositionEdge {
    PositionKey a, b;
    bool operator==(const PositionEdge& o) const { return a == o.a && b == o.b; }
};
size_t hashWords(const void* data, size_t words) {
    uint32_t w[6];
    std::memcpy(w, data, 4 * words);
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < words; ++i) h = (h ^ w[i]) * 0x100000001b3ull;
    return static_cast<size_t>(h);
}
struct PositionHash {
    size_t operator()(const PositionKey& k) const { return hashWords(&k, 3); }
};
struct PositionEdgeHash {
    size_t operator()(const PositionEdge& e) const { return hashWords(&e, 6); }
};
PositionKey keyOf(const Vec3& p) { return {p.x == 0.f ? 0.f : p.x, p.y == 0.f ? 0.f : p.y, p.z == 0.f ? 0.f : p.z}; }
Vec3 pointOf(const PositionKey& k) { return {k.x, k.y, k.z}; }
}  // namespace

void MeshPlaneSplit::rememberSectionPoint(const Vec3& inPlane, const Vec3& inMesh) {
    if (!std::isfinite(inPlane.x) || !std::isfinite(inPlane.z)) return;
    sectionMeshPoints_[sectionKey(sectionCell(inPlane.x, sectionTolerance_), sectionCell(inPlane.z, sectionTolerance_))].push_back(
        {inPlane.x, inPlane.z, inMesh});
}

// The exact mesh point of a section point; a point the tessellator made where loops touch takes
// the section point within the section tolerance, so caps never open a seam next to the cut edges.
Vec3 MeshPlaneSplit::capVertex(float x, float z) const {
    if (std::isfinite(x) && std::isfinite(z)) {
        const int64_t cx = sectionCell(x, sectionTolerance_), cz = sectionCell(z, sectionTolerance_);
        const KnownPoint* best = nullptr;
        float bestDistance = 0;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dz = -1; dz <= 1; ++dz) {
                const auto it = sectionMeshPoints_.find(sectionKey(cx + dx, cz + dz));
                if (it == sectionMeshPoints_.end()) continue;
                for (const KnownPoint& k : it->second) {
                    const float d = std::fabs(k.x - x) + std::fabs(k.z - z);
                    if (d == 0) return k.mesh;
                    if (std::fabs(k.x - x) < sectionTolerance_ && std::fabs(k.z - z) < sectionTolerance_ &&
                        (!best || d < bestDistance)) {
                        best = &k;
                        bestDistance = d;
                    }
                }
            }
        if (best) return best->mesh;
    }
    return onGrid(fromPlane.transformPoint({x, 0.f, z}));
}

Vec3 MeshPlaneSplit::outlinePoint(const Vec3& inPlane) const {
    if (std::isfinite(inPlane.x) && std::isfinite(inPlane.z)) {
        const auto it = sectionMeshPoints_.find(
            sectionKey(sectionCell(inPlane.x, sectionTolerance_), sectionCell(inPlane.z, sectionTolerance_)));
        if (it != sectionMeshPoints_.end())
            for (const KnownPoint& k : it->second)
                if (k.x == inPlane.x && k.z == inPlane.z) return k.mesh;
    }
    return onGrid(fromPlane.transformPoint(inPlane));
}

void MeshPlaneSplit::addTriangle(SplitHalfBuilder& half, const Vec3* c) {
    for (size_t k = 0; k < 3; ++k) half.addVertex(c[k]);
}

bool MeshPlaneSplit::split(bool forStretch) {
    // Without a direction there is no plane: nothing is cut and neither half receives anything.
    if (!(planeNormal.lengthSquared() > 0) || !std::isfinite(planeNormal.lengthSquared())) return false;
    const std::vector<Vec3>& v = *sourceVertices;
    const std::vector<uint32_t>& ix = *sourceIndices;
    const size_t nv = v.size();
    negativeVertices.reserve(ix.size() / 2 + 16);
    positiveVertices.reserve(ix.size() / 2 + 16);

    // Vertices this close to the plane lie in it: they are moved onto it, belong to both halves,
    // and no sliver is cut off next to them. The share of the model's size keeps a crossing point
    // clear of its edge's ends; the rounding of the plane frame (its largest terms) is the floor.
    Box3 frame;
    // The halves' corners round at their own place, far out when the mesh was moved.
    float largest = 0;
    for (uint32_t i : ix)
        if (i < nv) {
            frame.addPoint(toPlane.transformPoint(v[i]));
            largest = std::max({largest, std::fabs(v[i].x), std::fabs(v[i].y), std::fabs(v[i].z)});
        }
    const Vec3 extent = frame.max - frame.min;
    const bool sized = std::isfinite(extent.length()) && extent.x >= 0;
    float terms = 0;
    for (int k = 0; k < 9; ++k) terms += std::fabs(toPlane.m[k]);
    terms = terms * largest + std::fabs(toPlane.m[9]) + std::fabs(toPlane.m[10]) + std::fabs(toPlane.m[11]);
    const float rounding = 8 * std::numeric_limits<float>::epsilon() * terms;
    // A mesh cut about its centre goes back to where its corners round to steps of the distance:
    // no corner the cut makes may lie closer than a few such steps to one that is there.
    const float placing = 2 * std::numeric_limits<float>::epsilon() * farthest_;
    onPlaneTolerance_ = sized ? std::max({1e-5f * extent.length(), rounding, placing}) : 0.f;
    // Section points closer than this are one: a few float steps at the model's own size, so a
    // model of a hundredth of a millimetre chains and caps as one of a hundred millimetres.
    sectionTolerance_ = sized ? std::max(3e-7f * extent.length(), std::numeric_limits<float>::min()) : 1e-5f;
    const Vec3 up = normalised(Vec3{toPlane.m[1], toPlane.m[4], toPlane.m[7]});

    // Directed edges in the plane of the negative half (by exact position): those without their
    // reverse bound the section.
    std::unordered_map<PositionEdge, int, PositionEdgeHash> planeEdges;
    auto addNegativePolygon = [&](const Vec3* p, const bool* inPlane, int n) {
        for (int k = 0; k < n; ++k) {
            const int j = (k + 1) % n;
            if (!inPlane[k] || !inPlane[j]) continue;
            const PositionKey a = keyOf(p[k]), b = keyOf(p[j]);
            if (a == b) continue;
            const auto back = planeEdges.find({b, a});
            if (back != planeEdges.end() && back->second > 0) {
                if (--back->second == 0) planeEdges.erase(back);
            } else {
                ++planeEdges[{a, b}];
            }
        }
    };
    auto emit = [](SplitHalfBuilder& half, const Vec3* p, int n) {
        for (int k = 0; k < n; ++k) half.addVertex(p[k]);
        if (n == 4) half.splitLastQuad();
    };

    auto cutTriangle = [&](const Vec3& c0, const Vec3& c1, const Vec3& c2, int s0, int s1, int s2) {
        const Vec3 c[3] = {c0, c1, c2};
        const int s[3] = {s0, s1, s2};
        const int neg = (s[0] < 0) + (s[1] < 0) + (s[2] < 0);
        const int pos = (s[0] > 0) + (s[1] > 0) + (s[2] > 0);
        const bool inPlane[3] = {s[0] == 0, s[1] == 0, s[2] == 0};
        if (neg == 0 && pos == 0) {
            // A facet in the plane closes the half its back faces. One of no area (a sliver that
            // mends a crack in the source) faces neither: it stays with the negative half, whose
            // boundary then runs along it.
            if (dot(triangleNormalUnnormalised(c[0], c[1], c[2]), up) >= 0) {
                addTriangle(negativeHalf, c);
                addNegativePolygon(c, inPlane, 3);
            } else {
                addTriangle(positiveHalf, c);
            }
        } else if (pos == 0) {
            addTriangle(negativeHalf, c);
            addNegativePolygon(c, inPlane, 3);
        } else if (neg == 0) {
            addTriangle(positiveHalf, c);
        } else {
            // Clip both ways round the triangle; a crossing edge's point is computed from its
            // negative end, so both facets sharing the edge get the same point bit for bit.
            Vec3 np[4], pp[4];
            bool nIn[4];
            int nn = 0, pn = 0;
            for (int k = 0; k < 3; ++k) {
                const int j = (k + 1) % 3;
                if (s[k] <= 0) {
                    np[nn] = c[k];
                    nIn[nn++] = s[k] == 0;
                }
                if (s[k] >= 0) pp[pn++] = c[k];
                if (s[k] * s[j] < 0) {
                    Vec3 inPlaneP, inMesh;
                    if (s[k] < 0) edgePoint(c[k], c[j], inPlaneP, inMesh);
                    else edgePoint(c[j], c[k], inPlaneP, inMesh);
                    np[nn] = inMesh;
                    nIn[nn++] = true;
                    pp[pn++] = inMesh;
                }
            }
            emit(negativeHalf, np, nn);
            emit(positiveHalf, pp, pn);
            addNegativePolygon(np, nIn, nn);
        }
    };
    // Each corner's side and where it goes: one taken as in the plane is put there, in both halves
    // alike, so that the halves end in the plane their caps lie in.
    std::vector<int8_t> side(nv, 0);
    std::vector<Vec3> at(v);
    for (size_t i = 0; i < nv; ++i) {
        side[i] = static_cast<int8_t>(sideOf(v[i]));
        if (side[i] == 0) at[i] = ontoPlane(v[i]);
    }
    auto cutAll = [&] {
        for (size_t t = 0; t + 2 < ix.size(); t += 3) {
            if (ix[t] >= nv || ix[t + 1] >= nv || ix[t + 2] >= nv) continue;
            cutTriangle(at[ix[t]], at[ix[t + 1]], at[ix[t + 2]], side[ix[t]], side[ix[t + 1]], side[ix[t + 2]]);
        }
    };
    cutAll();
    // A corner put in the plane where the section passes through it more than once (a saddle, or
    // loops that touch there) would pinch both halves at one point; one the section misses, whose
    // facets lie to one side, would touch the cap from that side (a hole's wall tangent to the
    // plane). Such a corner is moved clear of the plane to its side, so one half keeps it and the
    // other's section passes by.
    for (int round = 0; round < 8; ++round) {
        std::unordered_map<PositionKey, int, PositionHash> leaving, entering;
        for (const auto& [edge, count] : planeEdges) {
            leaving[edge.a] += count;
            entering[edge.b] += count;
        }
        // Per corner in the plane: the sides its facets' other corners lie on (bit 0 below, bit 1 above).
        std::unordered_map<PositionKey, int, PositionHash> around;
        for (size_t t = 0; t + 2 < ix.size(); t += 3) {
            if (ix[t] >= nv || ix[t + 1] >= nv || ix[t + 2] >= nv) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = ix[t + k];
                if (side[c] != 0) continue;
                int& sides = around[keyOf(at[c])];
                for (int j = 1; j < 3; ++j) {
                    const int o = side[ix[t + (k + j) % 3]];
                    sides |= o < 0 ? 1 : (o > 0 ? 2 : 0);
                }
            }
        }
        bool moved = false;
        for (size_t i = 0; i < nv; ++i) {
            if (side[i] != 0) continue;
            const PositionKey key = keyOf(at[i]);
            const auto out = leaving.find(key), in = entering.find(key);
            const int degree = std::max(out == leaving.end() ? 0 : out->second, in == entering.end() ? 0 : in->second);
            const int sides = around[key];
            const double h = heightOf(v[i]);
            if (degree > 1) {
                // Its cut edges then cross the plane well clear of their ends.
                side[i] = h < 0 ? -1 : 1;
                at[i] = atHeight(v[i], 2.0 * side[i] * onPlaneTolerance_);
            } else if (degree == 0 && (sides == 1 || sides == 2)) {
                // No edge of it is cut: it only needs to stay clear of the cap's rounding, where
                // it is already if it lies to its side.
                side[i] = sides == 1 ? -1 : 1;
                at[i] = side[i] * h > 2 * rounding ? v[i] : atHeight(v[i], 2.0 * side[i] * rounding);
            } else {
                continue;
            }
            moved = true;
        }
        if (!moved) break;
        negativeVertices.clear();
        positiveVertices.clear();
        negativeIndices.clear();
        positiveIndices.clear();
        planeEdges.clear();
        cutAll();
    }
    // The section runs against the negative half's boundary: the way the positive half and the
    // caps' outlines go round.
    for (const auto& [edge, count] : planeEdges)
        for (int k = 0; k < count; ++k) {
            const Vec3 a = pointOf(edge.a), b = pointOf(edge.b);
            const Vec3 pa = toPlane.transformPoint(a), pb = toPlane.transformPoint(b);
            rememberSectionPoint(pb, b);
            rememberSectionPoint(pa, a);
            sectionEdges_.push_back(b);
            sectionEdges_.push_back(a);
            sectionPoints.push_back(pb);
            sectionPoints.push_back(pa);
        }
    negativeHalf.computeFlatNormals();
    positiveHalf.computeFlatNormals();
    placeBack(negativeHalf, 0);
    placeBack(positiveHalf, 0);
    if (negativeVertices.empty() || positiveVertices.empty()) return false;
    buildLoops(forStretch);
    for (Vec3& p : outlinePoints) p = placed(p);
    return true;
}

namespace {

// Segment ends hashed on the grid of the section tolerance: a match lies in the 3 x 3 cells
// around a point, and among the matches the first in cyclic order after the current segment
// is taken, as a linear scan would.
class EndIndex {
public:
    explicit EndIndex(float step) : step_(step) {}
    void add(const Vec3& p, uint32_t segment) {
        if (std::isfinite(p.x) && std::isfinite(p.z)) cells_[key(cell(p.x), cell(p.z))].push_back(segment);
    }
    template <typename Accept>
    int64_t firstAfter(const Vec3& p, uint32_t current, uint32_t count, Accept accept) const {
        if (!std::isfinite(p.x) || !std::isfinite(p.z)) return -1;
        const int64_t cx = cell(p.x), cz = cell(p.z);
        int64_t best = -1;
        uint64_t bestDistance = UINT64_MAX;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dz = -1; dz <= 1; ++dz) {
                const auto it = cells_.find(key(cx + dx, cz + dz));
                if (it == cells_.end()) continue;
                for (uint32_t s : it->second) {
                    if (s == current || !accept(s)) continue;
                    const uint64_t d = (static_cast<uint64_t>(s) + count - current) % count;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = s;
                    }
                }
            }
        return best;
    }

private:
    int64_t cell(float v) const { return sectionCell(v, step_); }
    static uint64_t key(int64_t x, int64_t z) { return sectionKey(x, z); }
    float step_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

}  // namespace

void MeshPlaneSplit::buildLoops(bool forStretch) {
    const uint32_t count = static_cast<uint32_t>(sectionPoints.size() / 2);
    if (count == 0) return;
    std::vector<uint8_t> consumed(count, 0);
    auto start = [&](uint32_t s) -> Vec3& { return sectionPoints[2 * s]; };
    auto end = [&](uint32_t s) -> Vec3& { return sectionPoints[2 * s + 1]; };
    auto consume = [&](uint32_t s) {
        consumed[s] = 1;
        start(s) = Vec3{};
        end(s) = Vec3{};
    };
    EndIndex starts(sectionTolerance_), ends(sectionTolerance_);
    for (uint32_t s = 0; s < count; ++s) {
        starts.add(start(s), s);
        ends.add(end(s), s);
    }
    // The next unconsumed segment whose start meets c's end (forward) or whose end meets c's start
    // (backward), skipping one that only leads back.
    auto follow = [&](uint32_t c, bool forward) -> int64_t {
        const Vec3 from = forward ? end(c) : start(c), back = forward ? start(c) : end(c);
        return (forward ? starts : ends).firstAfter(from, c, count, [&](uint32_t s) {
            return !consumed[s] && nearlyEqualXZ(forward ? start(s) : end(s), from, sectionTolerance_) &&
                   !nearlyEqualXZ(forward ? end(s) : start(s), back, sectionTolerance_);
        });
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (consumed[i] || start(i) == end(i)) continue;
        const Vec3 first = start(i);
        std::vector<float> loop{first.x, first.z};
        const size_t outlineStart = outlinePoints.size();
        if (forStretch) outlinePoints.push_back(outlinePoint(first));
        bool closed = false;
        uint32_t c = i;
        for (;;) {
            const int64_t v = follow(c, true);
            if (v < 0) break;
            const uint32_t next = static_cast<uint32_t>(v);
            if (c != i) consume(c);
            loop.push_back(start(next).x);
            loop.push_back(start(next).z);
            if (forStretch) outlinePoints.push_back(outlinePoint(start(next)));
            if (nearlyEqualXZ(end(next), first, sectionTolerance_)) {
                closed = true;
                break;
            }
            c = next;
        }
        if (forStretch && !closed) {
            std::vector<Vec3> backward;
            uint32_t b = i;
            for (;;) {
                const int64_t v = follow(b, false);
                if (v < 0) break;
                const uint32_t prev = static_cast<uint32_t>(v);
                if (b != i) consume(b);
                backward.push_back(outlinePoint(start(prev)));
                b = prev;
            }
            if (!backward.empty()) {
                std::reverse(backward.begin(), backward.end());
                outlinePoints.insert(outlinePoints.begin() + static_cast<std::ptrdiff_t>(outlineStart),
                                     backward.begin(), backward.end());
            }
        }
        consume(i);
        if (forStretch) {
            const size_t n = outlinePoints.size() - outlineStart;
            if (n < 3) {
                outlinePoints.resize(outlineStart);
            } else {
                if (closed) outlinePoints.push_back(outlinePoints[outlineStart]);
                outlineCounts.push_back(static_cast<uint32_t>(outlinePoints.size() - outlineStart));
            }
        }
        if (closed) capLoops.push_back(std::move(loop));
    }
}

void MeshPlaneSplit::buildCap() {
    if (capLoops.empty()) return;
    const Vec3 up = normalised(Vec3{toPlane.m[1], toPlane.m[4], toPlane.m[7]});
    double m[12];
    for (int k = 0; k < 12; ++k) m[k] = toPlane.m[k];
    // The corners as they are, projected in double precision: in floats the projection would
    // round away the difference between a sliver and its mirror image.
    auto project = [&](const Vec3& p) {
        return Vec2d{p.x * m[0] + p.y * m[3] + p.z * m[6] + m[9], p.x * m[2] + p.y * m[5] + p.z * m[8] + m[11]};
    };
    std::vector<Vec3> points;
    std::vector<uint32_t> cap;
    if (!capFromSection(points, cap, project)) {
        capFromLoops(points, cap, project);
    }
    // The negative half's cap faces the positive side. The triangulation turns all its triangles
    // one way, so the way is taken once, from the whole cap: a sliver along a straight run of the
    // outline turns by rounding alone, and turned on its own it would leave its sides unpaired.
    double facing = 0;
    for (size_t i = 0; i + 2 < cap.size(); i += 3)
        facing += dot(triangleNormalUnnormalised(points[cap[i]], points[cap[i + 1]], points[cap[i + 2]]), up);
    const size_t negativeFrom = negativeVertices.size(), positiveFrom = positiveVertices.size();
    for (size_t i = 0; i + 2 < cap.size(); i += 3) {
        Vec3 a = points[cap[i]], b = points[cap[i + 1]], c = points[cap[i + 2]];
        if (facing < 0) std::swap(b, c);
        for (const Vec3& p : {c, b, a}) {
            positiveHalf.addVertex(p);
            positiveNormals.push_back(-up);
        }
        for (const Vec3& p : {a, b, c}) {
            negativeHalf.addVertex(p);
            negativeNormals.push_back(up);
        }
    }
    placeBack(negativeHalf, negativeFrom);
    placeBack(positiveHalf, positiveFrom);
}

// The section's own edges as constraints of a triangulation with exact predicates over the
// projected corners: every triangle turns the same way in the plane, so no sliver folds over its
// neighbour, and the cap's sides are the halves' sides exactly.
bool MeshPlaneSplit::capFromSection(std::vector<Vec3>& points, std::vector<uint32_t>& cap,
                                    const std::function<Vec2d(const Vec3&)>& project) const {
    std::unordered_map<PositionKey, uint32_t, PositionHash> indexOf;
    std::vector<double> flat;
    std::vector<uint32_t> segments;
    std::vector<int> balance;
    segments.reserve(sectionEdges_.size());
    for (size_t k = 0; k < sectionEdges_.size(); ++k) {
        const Vec3& p = sectionEdges_[k];
        const auto [it, added] = indexOf.emplace(keyOf(p), static_cast<uint32_t>(points.size()));
        if (added) {
            points.push_back(p);
            const Vec2d q = project(p);
            flat.insert(flat.end(), {q.x, q.y});
            balance.push_back(0);
        }
        segments.push_back(it->second);
        balance[it->second] += k % 2 ? -1 : 1;
    }
    // Chains that do not close (a cracked model) are left to the chaining within the tolerance.
    const bool closed = std::all_of(balance.begin(), balance.end(), [](int b) { return b == 0; });
    if (closed && triangulateOddDepth(flat, segments, cap)) {
        // Section points along a straight run of a flat side lie on one line but for their
        // rounding; a triangle of three of them could fold into that side. It is flipped away
        // when lower than a few float steps of the corners, carried into the plane frame.
        float largest = farthest_;
        for (const Vec3& p : points) largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        double stretch = 0;  // the longest the projection makes a unit step
        for (int k : {0, 2})
            stretch = std::max(stretch, std::sqrt(double(toPlane.m[k]) * toPlane.m[k] + double(toPlane.m[k + 3]) * toPlane.m[k + 3] +
                                                  double(toPlane.m[k + 6]) * toPlane.m[k + 6]));
        std::vector<Vec2d> corners(points.size());
        for (size_t i = 0; i < points.size(); ++i) corners[i] = {flat[2 * i], flat[2 * i + 1]};
        flipToDelaunay(corners, cap, 4.0 * std::numeric_limits<float>::epsilon() * largest * stretch);
        return true;
    }
    points.clear();
    cap.clear();
    return false;
}

void MeshPlaneSplit::capFromLoops(std::vector<Vec3>& points, std::vector<uint32_t>& cap,
                                  const std::function<Vec2d(const Vec3&)>& project) const {
    std::vector<float> tris;
    if (const ContourTessellator& t = contourTessellator()) t(capLoops, &tris, false, kWindingOdd);
    // Cap corners are the halves' own section points, shared by index so that the slivers the
    // tessellator leaves along straight runs of the outline can be flipped away.
    std::unordered_map<PositionKey, uint32_t, PositionHash> indexOf;
    for (size_t v = 0; v + 2 < tris.size(); v += 3) {
        const Vec3 p = capVertex(tris[v], tris[v + 1]);
        const auto [it, added] = indexOf.emplace(keyOf(p), static_cast<uint32_t>(points.size()));
        if (added) points.push_back(p);
        cap.push_back(it->second);
    }
    cap.resize(cap.size() / 3 * 3);
    std::vector<Vec2d> flat;
    flat.reserve(points.size());
    for (const Vec3& p : points) flat.push_back(project(p));
    flipToDelaunay(flat, cap);
}
