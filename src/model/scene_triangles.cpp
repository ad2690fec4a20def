// Flattening the model tree into world-space triangle lists and indexed meshes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/layer_slicer.h"
#include "model/scene.h"
#include "model/world_meshes.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Where a facet's second and third corners are read from so that it faces out in world space:
// a transform that mirrors turns every facet inside out, so those two swap.
struct CornerOrder {
    // Offsets added to a facet's first index position: 1 and 2 keep the stored order, 2 and 1
    // reverse it. The first corner never moves.
    size_t second, third;
    explicit CornerOrder(const Matrix34& m) {
        // A negative determinant means the matrix mirrors. Scaling by (-1, 1, 1) gives -1, so
        // corners are read 0, 2, 1. A determinant of zero counts as not mirrored.
        const bool mirrored = m.determinant() < 0;
        second = mirrored ? 2 : 1;
        third = mirrored ? 1 : 2;
    }
};

// The facet at index i's three corners, in world-outward order.
void appendFacetIndices(const std::vector<uint32_t>& indices, size_t i, const CornerOrder& order, uint32_t base,
                        std::vector<uint32_t>& out) {
    // The base shifts mesh-local indices past the vertices already gathered: with base 8, a
    // mirrored facet 0, 1, 2 comes out as 8, 10, 9. The caller must make sure i + 2 is inside the
    // list.
    out.push_back(indices[i] + base);
    out.push_back(indices[i + order.second] + base);
    out.push_back(indices[i + order.third] + base);
}

// Turns (1, 2, 3) into (1, -3, 2). This is a pure rotation, so it leaves the winding alone and
// CornerOrder need look only at the world matrix.
Vec3 axes(const Vec3& v, bool zUp) { return zUp ? Vec3{v.x, -v.z, v.y} : v; }

void put(std::vector<float>& out, const Vec3& v) {
    out.push_back(v.x);
    out.push_back(v.y);
    out.push_back(v.z);
}

// Bed and selection are tested at depth 0 only, so a top-level group that passes brings its
// children along whatever their own flags say. Liveness is tested at each depth, so a dead child
// is still dropped with everything below it.
bool passesTopFilter(const SceneModel& n, bool selectedOnly, bool bedLayout, int bedIndex, int depth) {
    if (!n.isLive()) return false;
    if (depth == 0 && bedLayout && n.bedIndex != bedIndex) return false;
    if (depth == 0 && selectedOnly && !n.selected) return false;
    return true;
}

// Only a top-level node swaps its local transform for the bed one. Deeper nodes are placed
// relative to their parent, so they follow it onto the bed with their usual local transform.
Matrix34 nodeWorld(const SceneModel& n, const Matrix34& parent, bool bedLayout, int depth) {
    return (bedLayout && depth == 0 ? n.bedTransform : n.localTransform).multiply(parent);
}

// Triangles appendWorldTriangles would visit under the same filters, so the caller reserves once.
size_t worldTriangleCount(const SceneModel& n, const MeshPool& pool, bool selectedOnly, bool bedLayout, int bedIndex,
                          int depth) {
    if (!passesTopFilter(n, selectedOnly, bedLayout, bedIndex, depth)) return 0;
    size_t count = 0;
    if (n.modelType == kMeshModel) {
        // A node whose mesh is not found in the pool counts as zero, matching the walk that skips
        // it.
        if (const PLXRmesh* m = n.poolMesh(pool)) count = m->triangleCount();
    } else if (n.modelType == kGroupModel) {
        // Going one level deeper switches off the bed and selection tests for the children.
        for (const SceneModel& c : n.children) count += worldTriangleCount(c, pool, selectedOnly, bedLayout, bedIndex, depth + 1);
    } else if (n.modelType == kTextModel) {
        for (const PLXRmesh& l : n.text.letters) count += l.triangleCount();
    }
    return count;
}

}  // namespace

namespace {

// Four floats that the compiler keeps in one vector register. Every operation on them is the
// IEEE one of the scalar code it stands for, lane by lane, so the results are the same floats.
typedef float F4 __attribute__((vector_size(16)));
// Comparing two F4 values gives this type, with -1 (all bits set) in a lane that holds and 0 in
// one that doesn't. That is what lets a result act as a lane selector or be combined with &.
typedef int32_t I4 __attribute__((vector_size(16)));

F4 load3(const Vec3& v) { return F4{v.x, v.y, v.z, 0.f}; }

F4 sqrt4(F4 v) {
#if defined(__SSE2__)
    return reinterpret_cast<F4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// True when any lane of a comparison result is set.
bool anyLane(I4 v) {
#if defined(__SSE2__)
    // The mask collects the sign bit of each lane, which is enough because a comparison sets all
    // the bits of a lane or none.
    return _mm_movemask_ps(reinterpret_cast<__m128>(v)) != 0;
#else
    return (v[0] | v[1] | v[2] | v[3]) != 0;
#endif
}

// (x, y, z) written Z-up: (x, -z, y), the sign flipped as unary minus flips it.
F4 zUpAxes(F4 v) {
    // Lanes become (x, z, y, w), then the XOR flips the sign bit of lane 1 alone. A zero there
    // turns into -0, as unary minus makes it, where subtracting from zero would give +0.
    const F4 s = __builtin_shufflevector(v, v, 0, 2, 1, 3);
    return reinterpret_cast<F4>(reinterpret_cast<I4>(s) ^ I4{0, INT32_MIN, 0, 0});
}

// What transformPoint and then + offset give, in the same order of operations.
struct Placement {
    // The rows of the matrix: a point is multiplied as a row vector, with the translation t in
    // elements 9 to 11.
    F4 x, y, z, t, offset;
    Placement(const Matrix34& m, const Vec3& o)
        : x(F4{m.m[0], m.m[1], m.m[2], 0.f}), y(F4{m.m[3], m.m[4], m.m[5], 0.f}), z(F4{m.m[6], m.m[7], m.m[8], 0.f}),
          t(F4{m.m[9], m.m[10], m.m[11], 0.f}), offset(load3(o)) {}
    F4 operator()(F4 p) const {
        // Each coordinate is spread over a whole register to scale its matrix row. The fourth lane
        // of p is never read, so it may hold anything.
        const F4 px = __builtin_shufflevector(p, p, 0, 0, 0, 0), py = __builtin_shufflevector(p, p, 1, 1, 1, 1),
                 pz = __builtin_shufflevector(p, p, 2, 2, 2, 2);
        // The brackets fix the order of the additions. Float addition is not associative, so
        // regrouping them, for example adding t and offset first, could change the last bits.
        return (((px * x + py * y) + pz * z) + t) + offset;
    }
};

}  // namespace

// Sets up for get by transforming each vertex once when that saves work. Without the cache, get
// produces the same corners from the mesh's vertices, only with more arithmetic.
WorldTriangles::WorldTriangles(const PLXRmesh& mesh, const Matrix34& m, bool zUp, const Vec3& offset)
    : mesh_(mesh), m_(m), offset_(offset), zUp_(zUp) {
    const size_t nv = mesh.vertices.size();
    // Caching pays only when corners outnumber vertices. A cube with 8 vertices and 36 indices is
    // cached; the same cube with 36 separate vertices is not, nor is an empty mesh.
    if (mesh.indices.size() <= nv) return;
    // Three floats a corner and one more at the end: each corner is read and written as four.
    corners_.reset(new (std::nothrow) float[3 * nv + 1]);
    if (!corners_) return;  // each facet transforms its own corners
    const Placement place(m, offset);
    float* to = corners_.get();
    for (const Vec3& v : mesh.vertices) {
        const F4 c = place(load3(v));
        // Copies four floats but moves on by three, so each spare lane is overwritten by the next
        // vertex. With two vertices the writes cover floats 0-3 and 3-6, which is why the buffer
        // holds 7.
        std::memcpy(to, &c, sizeof c);
        to += 3;
    }
}

// Writes one record for each usable facet in [first, end) and returns how many were written, which
// can be fewer than asked for. A record is 36 bytes, or 48 with the normal in front; stride must
// be at least that, and bytes beyond it are left alone. The caller keeps end within the index list
// and gives out room for end - first records.
size_t WorldTriangles::get(size_t first, size_t end, bool withNormals, char* out, size_t stride) const {
    // Clamped so that the narrowing cast can't wrap to a small number; indices are 32-bit, so the
    // comparison below loses nothing that matters.
    const uint32_t nv = static_cast<uint32_t>(std::min<size_t>(mesh_.vertices.size(), UINT32_MAX));
    const uint32_t* idx = mesh_.indices.data();
    const Vec3* vertices = mesh_.vertices.data();
    const float* shared = corners_.get();
    const Placement place(m_, offset_);
    const CornerOrder order(m_);
    const char* start = out;
    // One loop for each choice, so that none asks per facet. Facets go in fours: the roots and
    // divisions of four normals are one instruction each.
    auto run = [&](auto zUp, auto normals, auto cached) {
        // A cached corner carries the next vertex's x in its fourth lane. That does no harm, since
        // only the first three lanes reach the final output.
        auto corner = [&](uint32_t i) {
            F4 c;
            if (cached)
                std::memcpy(&c, shared + 3 * i, sizeof c);
            else
                c = place(load3(vertices[i]));
            return c;
        };
        auto turned = [&](F4 v) { return zUp ? zUpAxes(v) : v; };
        F4 n[4];
        uint32_t lead[4];
        char* record[4];
        for (size_t t = first; t < end;) {
            // Each facet's corners are written at once; its normal, unnormalised, waits for three more.
            int k = 0;
            for (; k < 4 && t < end; ++t) {
                // Reading corners two and three through the order makes both the written winding
                // and the cross product face outward under a mirroring matrix.
                const uint32_t i0 = idx[3 * t], i1 = idx[3 * t + order.second], i2 = idx[3 * t + order.third];
                // Skipping before out and k advance keeps the records packed, so a bad facet
                // leaves no gap and uses up none of the four lanes.
                if (i0 >= nv || i1 >= nv || i2 >= nv) continue;  // names no vertex: left out
                const F4 a = corner(i0), b = corner(i1), c = corner(i2);
                char* to = out;
                out += stride;
                if (normals) {
                    // (b - a) x (c - a), each lane the products and difference Vec3::cross takes.
                    const F4 e1 = b - a, e2 = c - a;
                    // The subtraction yields the cross product as (z, x, y), and the shuffle below
                    // restores (x, y, z). For edges (1, 0, 0) and (0, 1, 0), r is (1, 0, 0) and
                    // the normal becomes (0, 0, 1).
                    const F4 r = e1 * __builtin_shufflevector(e2, e2, 1, 2, 0, 3) -
                                 __builtin_shufflevector(e1, e1, 1, 2, 0, 3) * e2;
                    n[k] = __builtin_shufflevector(r, r, 1, 2, 0, 3);
                    // Kept so that a collapsed facet can look up the stored normal of its first
                    // corner later, when the batch is finished.
                    lead[k] = i0;
                    record[k] = to;
                    // Leaves 12 bytes at the front of the record for the normal, filled through
                    // record once the batch has been normalised.
                    to += 12;
                }
                ++k;
                const F4 wa = turned(a), wb = turned(b), wc = turned(c);
                std::memcpy(to, &wa, sizeof wa);  // each fourth float is overwritten by the next
                std::memcpy(to + 12, &wb, sizeof wb);
                // The last corner copies just 12 bytes, since a fourth float would run past the
                // record, into the next one or off the end of the buffer.
                std::memcpy(to + 24, &wc, 12);
            }
            // k is zero when all the facets left in the range were skipped; n[0] would then be
            // unset.
            if (!normals || k == 0) continue;
            // A short last batch fills its idle lanes with the first normal so the arithmetic
            // reads no unset values. Those lanes are computed but never written out.
            for (int j = k; j < 4; ++j) n[j] = n[0];
            // The four normals' x, y and z side by side, made unit length as Vec3::length and
            // *= give it.
            const F4 lo01 = __builtin_shufflevector(n[0], n[1], 0, 4, 1, 5),
                     lo23 = __builtin_shufflevector(n[2], n[3], 0, 4, 1, 5),
                     hi01 = __builtin_shufflevector(n[0], n[1], 2, 6, 3, 7),
                     hi23 = __builtin_shufflevector(n[2], n[3], 2, 6, 3, 7);
            // Transposes four normals into one register per coordinate: lo01 holds x0, x1, y0, y1,
            // so x ends up as x0, x1, x2, x3. The unused fourth lanes drop out here.
            F4 x = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5), y = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7),
               z = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
            const F4 length = sqrt4(x * x + y * y + z * z);
            // Selects per lane in place of a branch. A zero length makes scale infinite, but that
            // lane keeps its old value, so no NaN from zero times infinity gets through. A normal
            // (0, 0, 4) has scale 0.25 and becomes (0, 0, 1).
            const I4 positive = length > 0.f;
            const F4 scale = 1.f / length;
            x = positive ? x * scale : x;
            y = positive ? y * scale : y;
            z = positive ? z * scale : z;
            // A collapsed facet falls back to its turned stored normal, made unit length.
            const I4 zero = (x == 0.f) & (y == 0.f) & (z == 0.f);
            // Checked for the whole batch first, as collapsed facets are handled one by one. If
            // the mesh has no stored normal at that index, the normal stays zero.
            if (anyLane(zero))
                for (int j = 0; j < k; ++j)
                    if (zero[j] && lead[j] < mesh_.normals.size()) {
                        // Only the world transform is applied here, because the Z-up turn below
                        // covers all four lanes, these included.
                        const Vec3 s = normalised(m_.transformDirection(mesh_.normals[lead[j]]));
                        x[j] = s.x;
                        y[j] = s.y;
                        z[j] = s.z;
                    }
            // Back to one normal a facet, in the written axes.
            const F4 r0 = x, r1 = zUp ? -z : y, r2 = zUp ? y : z;
            // The reverse transpose: u0 holds x0, y0, x1, y1 and u1 holds z0, z0, z1, z1, so n[0]
            // is x0, y0, z0 plus a spare z0 that the 12-byte copy leaves behind.
            const F4 u0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), u1 = __builtin_shufflevector(r2, r2, 0, 4, 1, 5),
                     u2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), u3 = __builtin_shufflevector(r2, r2, 2, 6, 3, 7);
            n[0] = __builtin_shufflevector(u0, u1, 0, 1, 4, 5);
            n[1] = __builtin_shufflevector(u0, u1, 2, 3, 6, 7);
            n[2] = __builtin_shufflevector(u2, u3, 0, 1, 4, 5);
            n[3] = __builtin_shufflevector(u2, u3, 2, 3, 6, 7);
            for (int j = 0; j < k; ++j) std::memcpy(record[j], &n[j], 12);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    // Turns the runtime flags into types, one after another, so that run is compiled separately
    // for each of the eight combinations and its tests are constants inside the loop.
    auto byNormals = [&](auto zUp, auto cached) { withNormals ? run(zUp, Yes(), cached) : run(zUp, No(), cached); };
    auto byAxes = [&](auto cached) { zUp_ ? byNormals(Yes(), cached) : byNormals(No(), cached); };
    shared ? byAxes(Yes()) : byAxes(No());
    return static_cast<size_t>(out - start) / stride;
}

// Appends the facets in [firstTriangle, endTriangle), with the end clamped to the mesh. If memory
// runs out, out returns to its former size and the result is false; an empty range succeeds and
// adds nothing.
bool appendWorldTriangleRange(const PLXRmesh& mesh, const Matrix34& m, std::vector<float>& out, bool zUp,
                              bool withNormals, const Vec3& offset, size_t firstTriangle, size_t endTriangle) {
    const size_t start = out.size();
    const size_t end = std::min(mesh.indices.size() / 3, endTriangle);
    // Floats per facet: three corners of three, plus three for the normal when asked for.
    const size_t width = withNormals ? 12 : 9;
    const WorldTriangles triangles(mesh, m, zUp, offset);
    try {
        // Growth stays geometric: an exact reservation per mesh would copy the whole buffer
        // once per mesh when many small meshes (text letters) are gathered.
        const size_t need = start + (end > firstTriangle ? end - firstTriangle : 0) * width;
        // With capacity 900 and a need of 909, this reserves 1800, so the next small meshes fit
        // without another copy.
        if (out.capacity() < need) out.reserve(std::max(need, out.capacity() * 2));
        constexpr size_t kRun = 256;
        float run[kRun * 12];
        // Goes through a fixed stack buffer, so out never has to hold unset floats. 600 facets
        // take three rounds: 0-256, 256-512 and 512-600.
        for (size_t t = firstTriangle; t < end; t += kRun) {
            const size_t n = triangles.get(t, std::min(end, t + kRun), withNormals, reinterpret_cast<char*>(run),
                                           width * sizeof(float));
            // Inserts by the count returned, not the count requested, so skipped facets leave no
            // stale floats from an earlier round.
            out.insert(out.end(), run, run + n * width);
        }
    } catch (const std::bad_alloc&) {
        out.resize(start);
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    return true;
}

bool PLXRmesh::appendWorldTriangles(const Matrix34& m, std::vector<float>& out, bool zUp, bool withNormals,
                                    const Vec3& offset) const {
    return appendWorldTriangleRange(*this, m, out, zUp, withNormals, offset, 0, indices.size() / 3);
}

// Applies the same index test as WorldTriangles::get, so the result is the number of records get
// writes for the whole mesh. One or two leftover indices at the end are ignored.
size_t worldTriangleCount(const PLXRmesh& mesh) {
    const size_t nv = mesh.vertices.size();
    const std::vector<uint32_t>& idx = mesh.indices;
    size_t n = 0;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) n += idx[i] < nv && idx[i + 1] < nv && idx[i + 2] < nv;
    return n;
}

// Appends shared vertices instead of separate corners. On entry base must equal the number of
// positions already gathered, or the new indices point at the wrong vertices.
void PLXRmesh::appendWorldVertices(const Matrix34& m, std::vector<Vec3>& positions, std::vector<Vec3>& normalsOut,
                                   std::vector<uint32_t>& indicesOut, uint32_t& base, bool zUp,
                                   bool withNormals) const {
    const CornerOrder order(m);
    for (const Vec3& v : vertices) positions.push_back(axes(m.transformPoint(v), zUp));
    if (withNormals)
        for (const Vec3& n : normals) normalsOut.push_back(axes(m.transformDirection(n), zUp));
    for (size_t i = 0; i + 2 < indices.size(); i += 3) appendFacetIndices(indices, i, order, base, indicesOut);
    // Moves on only after the indices are written, since they need the old value. Meshes of 4 and
    // 8 vertices, starting from 0, use bases 0 and 4 and leave 12.
    base += static_cast<uint32_t>(vertices.size());
}

// Adds the whole mesh or nothing: on failure both lists are cut back to their old sizes and base
// is unchanged, so the three stay in step.
bool PLXRmesh::appendWorldIndexedMesh(const Matrix34& m, std::vector<float>& points, std::vector<uint32_t>& indicesOut,
                                      uint32_t& base) const {
    const size_t p0 = points.size(), i0 = indicesOut.size();
    const CornerOrder order(m);
    try {
        // Three floats go in per vertex, while base counts vertices: after a 4-vertex mesh, points
        // has grown by 12 and base by 4.
        for (const Vec3& v : vertices) put(points, m.transformPoint(v));
        for (size_t i = 0; i + 2 < indices.size(); i += 3) appendFacetIndices(indices, i, order, base, indicesOut);
    } catch (const std::bad_alloc&) {
        points.resize(p0);
        indicesOut.resize(i0);
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    base += static_cast<uint32_t>(vertices.size());
    return true;
}

// Walks depth first, handing visit each mesh with its world matrix. False means that visit asked
// to stop, and it ends the walk at all levels; filtered nodes and nodes without a pool mesh return
// true so that their siblings still get their turn.
bool forEachWorldMesh(const SceneModel& node, const MeshPool& pool, const Matrix34& parent, bool selectedOnly,
                      bool bedLayout, int bedIndex, int depth, const WorldMeshVisit& visit) {
    if (!passesTopFilter(node, selectedOnly, bedLayout, bedIndex, depth)) return true;
    const Matrix34 w = nodeWorld(node, parent, bedLayout, depth);
    if (node.modelType == kMeshModel) {
        if (const PLXRmesh* m = node.poolMesh(pool)) return visit(*m, w);
    } else if (node.modelType == kGroupModel) {
        for (const SceneModel& c : node.children)
            if (!forEachWorldMesh(c, pool, w, selectedOnly, bedLayout, bedIndex, depth + 1, visit)) return false;
    } else if (node.modelType == kTextModel) {
        // The letters of a text share the node's matrix; no transform of their own is applied.
        for (const PLXRmesh& l : node.text.letters)
            if (!visit(l, w)) return false;
    }
    return true;
}

bool SceneModel::appendWorldTriangles(const MeshPool& pool, const Matrix34& parent, std::vector<float>& out, bool zUp,
                                      bool withNormals, bool selectedOnly, bool bedLayout, int bedIndex, int depth,
                                      const Vec3& offset) const {
    return forEachWorldMesh(*this, pool, parent, selectedOnly, bedLayout, bedIndex, depth,
                            [&](const PLXRmesh& m, const Matrix34& w) {
                                return m.appendWorldTriangles(w, out, zUp, withNormals, offset);
                            });
}

// Same filters and matrices as forEachWorldMesh. base is passed by reference through the
// recursion, so each mesh numbers its vertices after those of the mesh before it.
void SceneModel::appendWorldVertices(uint32_t& base, const MeshPool& pool, const Matrix34& parent,
                                     std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                                     std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                                     bool bedLayout, int bedIndex, int depth) const {
    if (!passesTopFilter(*this, selectedOnly, bedLayout, bedIndex, depth)) return;
    const Matrix34 w = nodeWorld(*this, parent, bedLayout, depth);
    if (modelType == kMeshModel) {
        if (const PLXRmesh* m = poolMesh(pool))
            m->appendWorldVertices(w, positions, normals, indices, base, zUp, withNormals);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            c.appendWorldVertices(base, pool, w, positions, normals, indices, zUp, withNormals, selectedOnly, bedLayout,
                                  bedIndex, depth + 1);
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters) l.appendWorldVertices(w, positions, normals, indices, base, zUp, withNormals);
    }
}

bool SceneModel::appendWorldIndexedMesh(const MeshPool& pool, const Matrix34& parent, std::vector<float>& points,
                                        std::vector<uint32_t>& indices, uint32_t& base, bool selectedOnly,
                                        int depth) const {
    // Bed layout is off here, so the 0 for the bed is never compared, and local transforms apply
    // at every depth.
    if (!passesTopFilter(*this, selectedOnly, false, 0, depth)) return true;
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kMeshModel) {
        if (const PLXRmesh* m = poolMesh(pool)) return m->appendWorldIndexedMesh(w, points, indices, base);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            if (!c.appendWorldIndexedMesh(pool, w, points, indices, base, selectedOnly, depth + 1)) return false;
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters)
            if (!l.appendWorldIndexedMesh(w, points, indices, base)) return false;
    }
    return true;
}

bool Scene::mergeTriangles(const MeshPool& pool, std::vector<float>& out, bool zUp, bool withNormals,
                           bool selectedOnly, bool bedLayout, int bedIndex, const Vec3& offset) const {
    logInfo("No of models to merge triangles = %d", static_cast<int>(models.size()));
    const uint64_t start = platform::clock().now();
    size_t total = 0;
    // Counted with the same filters as the gathering below, so one reservation should cover it and
    // the buffer isn't copied as it grows.
    for (const SceneModel& m : models) total += worldTriangleCount(m, pool, selectedOnly, bedLayout, bedIndex, 0);
    try {
        // Adds to what out already holds. If this fails, out is unchanged.
        out.reserve(out.size() + total * (withNormals ? 12 : 9));
    } catch (const std::bad_alloc&) {
        logError("Not enough memory to create triangle mesh");
        return false;
    }
    // A failing mesh takes back only its own floats, so after false the meshes appended before it
    // are still in out.
    for (const SceneModel& m : models)
        if (!m.appendWorldTriangles(pool, localTransform, out, zUp, withNormals, selectedOnly, bedLayout, bedIndex, 0,
                                    offset))
            return false;
    logInfo("Time taken to merge triangles: %d", static_cast<int>(platform::clock().now() - start));
    return true;
}

bool forEachWorldMesh(const Scene& scene, const MeshPool& pool, bool selectedOnly, bool bedLayout, int bedIndex,
                      const WorldMeshVisit& visit) {
    for (const SceneModel& m : scene.models)
        if (!forEachWorldMesh(m, pool, scene.localTransform, selectedOnly, bedLayout, bedIndex, 0, visit)) return false;
    return true;
}

void Scene::appendWorldVertices(const MeshPool& pool, std::vector<Vec3>& positions, std::vector<Vec3>& normals,
                                std::vector<uint32_t>& indices, bool zUp, bool withNormals, bool selectedOnly,
                                bool bedLayout, int bedIndex) const {
    // Numbering starts at zero whatever positions already holds, so the lists should come in empty
    // for the indices to match.
    uint32_t base = 0;
    for (const SceneModel& m : models)
        m.appendWorldVertices(base, pool, localTransform, positions, normals, indices, zUp, withNormals, selectedOnly,
                              bedLayout, bedIndex, 0);
}

bool Scene::appendWorldIndexedMesh(const MeshPool& pool, std::vector<float>& points, std::vector<uint32_t>& indices,
                                   bool selectedOnly) const {
    // As with the vertex lists, points should be empty on entry, because indices are numbered from
    // zero.
    uint32_t base = 0;
    for (const SceneModel& m : models)
        if (!m.appendWorldIndexedMesh(pool, localTransform, points, indices, base, selectedOnly, 0)) return false;
    return true;
}

bool Scene::appendWorldTriangles(const SceneModel& model, const MeshPool& pool, std::vector<float>& out) const {
    // Z-up, no normals, no offset, and the selection and bed filters off. Liveness is still
    // tested, so a dead model adds nothing and the call succeeds.
    return model.appendWorldTriangles(pool, localTransform, out, true, false, false, false, 0, 0, {0, 0, 0});
}

// Returns a reference to the one combiner shared by all scenes, so assigning through it installs
// the operation that booleanConversion calls. It is created on the first call.
Scene::BooleanCombiner& Scene::booleanCombiner() {
    static BooleanCombiner combiner;
    return combiner;
}

bool Scene::booleanConversion(MeshPool& pool, int op, uint32_t colour) {
    logInfo("*************** BOOLEAN CONVERSION *******************");
    std::vector<SceneModel> operands;
    // Operands are copies, so whatever the combiner does to them leaves the scene's own models as
    // they were.
    for (const SceneModel& m : models)
        if (m.selected && m.isLive()) operands.push_back(m);
    const BooleanCombiner& combine = booleanCombiner();
    // Testing for an unset combiner first keeps it from being called. On either failure the
    // operands stay selected and undeleted, so the user's selection survives.
    if (!combine || !combine(operands, pool, op, colour)) {
        logInfo("*************** ERROR IN BOOLEAN CONVERSION *******************");
        return false;
    }
    for (SceneModel& m : models)
        if (m.selected && m.isLive()) {
            // Operands are flagged, not erased, so positions in models don't shift. This waits
            // until the combiner has succeeded.
            m.selected = 0;
            m.deleted = 1;
        }
    logInfo("*************** BOOLEAN CONVERSION COMPLETE *******************");
    return true;
}

void Scene::sliceAtHeight(float thickness, const MeshPool& pool, int bedIndex) const {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;
    // Gathers the models of one bed in their bed placement, selected or not, without the Z-up
    // turn. No normals are requested, so that list stays empty.
    appendWorldVertices(pool, positions, normals, indices, false, false, false, true, bedIndex);
    std::vector<SliceLayer> layers;
    sliceMeshToLayers(layers, thickness, positions, indices, indices.size());
}
