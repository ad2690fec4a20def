/*
 * Edits, checks, hashes and picks indexed triangle meshes. Operations that change geometry take a
 * new number from a program-wide counter, which is how a drawn copy is found to be stale. What is
 * known of a surface's solidity is stored beside a hash of positions and indices, so an edit by
 * any path makes it read as unknown. For a sculpt stroke, a SculptTopology is built from the mesh,
 * each dab moves vertices and records where they started, and those records are in the form
 * swapVertices exchanges. Normals are flat and stored by vertex, with the last triangle to use a
 * vertex deciding its value.
 */
#include "model/mesh.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/log.h"

namespace {
// Starts at 1, so a stamp still at revision 0 has never been through changed().
std::atomic<uint64_t> g_nextRevision{1};
std::atomic<MeshDrawStamp::ReleaseHook> g_releaseHook{nullptr};

// Folds n bytes into h, eight at a time and then singly: 12 bytes make one word and four single
// steps. With n at 0 the pointer is never read and h comes back unchanged.
uint64_t mixBytes(uint64_t h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy lets the word be read from an address that is not aligned for 8 bytes.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        // Multiplication carries differences only towards the high bits; this shift brings them
        // back down to the low ones.
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

bool finiteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

void MeshDrawStamp::changed(bool topology) {
    // Relaxed order is enough because only the uniqueness of the number matters; no other data is
    // published through it. If a topology change takes 7 and a later move takes 8, the stamp reads
    // revision 8, topology 7.
    revision_ = g_nextRevision.fetch_add(1, std::memory_order_relaxed);
    if (topology) topology_ = revision_;
}

void MeshDrawStamp::setReleaseHook(ReleaseHook hook) { g_releaseHook.store(hook); }

// An id of 0 means none was given, so a second call does nothing. The id is dropped even when no
// hook is set.
void MeshDrawStamp::release() {
    if (id_ == 0) return;
    if (const ReleaseHook hook = g_releaseHook.load()) hook(id_);
    id_ = 0;
}

PLXRmesh::PLXRmesh() { reset("", 0, 0xff808080u); }

PLXRmesh::PLXRmesh(const std::string& meshName, int32_t id, uint32_t colour) { reset(meshName, id, colour); }

void PLXRmesh::reset(const std::string& meshName, int32_t id, uint32_t colour) {
    // Must come first, because clear() also blanks the name and modelId set below.
    clear();
    name = meshName;
    modelId = id;
    primitiveMode = 4;
    material.ambient = colour;
    material.diffuse = colour;
    material.specular = 0xff000000u;
    material.emissive = 0;
}

// Empties the arrays but keeps their capacity. The material, primitiveMode, tag and saveIndex are
// left as they were.
void PLXRmesh::clear() {
    drawStamp.changed(true);
    vertices.clear();
    texCoords.clear();
    normals.clear();
    colours.clear();
    indices.clear();
    lineIndices.clear();
    elementCount = 0;
    lineIndexCount = 0;
    box.reset();
    welded = 0;
    support = 0;
    name.clear();
    modelId = 0;
}

// Takes only what is listed here; the box, name, material and texture coordinates stay this mesh's
// own. The solidity can be copied with its print because the hashed arrays are copied too.
void PLXRmesh::copyGeometryFrom(const PLXRmesh& other) {
    drawStamp.changed(true);
    primitiveMode = other.primitiveMode;
    elementCount = other.elementCount;
    tag = other.tag;
    vertices = other.vertices;
    normals = other.normals;
    indices = other.indices;
    solidity_ = other.solidity_;
    solidityPrint_ = other.solidityPrint_;
}

void PLXRmesh::freeGeometry() {
    drawStamp.changed(true);
    // Swapping with an empty temporary gives the memory back, which clear() on a vector would not
    // do.
    std::vector<uint32_t>().swap(indices);
    std::vector<Vec3>().swap(normals);
    std::vector<Vec3>().swap(vertices);
}

bool PLXRmesh::isConsistent() const {
    if (elementCount != indices.size() || indices.size() % 3 != 0) return false;
    const size_t n = vertices.size();
    for (uint32_t i : indices)
        if (i >= n) return false;
    // Flat normals are sized to the index count, so both sizes are accepted.
    if (!normals.empty() && normals.size() < n) return false;
    if (!texCoords.empty() && texCoords.size() < n) return false;
    if (!colours.empty() && colours.size() < n) return false;
    return true;
}

size_t firstNonFinitePoint(const std::vector<Vec3>& points) {
    for (size_t i = 0; i < points.size(); ++i)
        if (!finiteVec(points[i])) return i;
    return points.size();
}

// Checks in a fixed order and reports the first break: points, then index count, then index range.
// Index 4 in a mesh of 4 vertices gives "index out of range (4 of 4 vertices)". Unlike
// isConsistent, it ignores elementCount and the normals.
std::string PLXRmesh::readFault() const {
    const size_t bad = firstNonFinitePoint(vertices);
    if (bad < vertices.size()) return "vertex " + std::to_string(bad) + " is not a finite point";
    if (indices.size() % 3 != 0)
        return "index count " + std::to_string(indices.size()) + " is not a whole number of triangles";
    const size_t n = vertices.size();
    for (uint32_t i : indices)
        if (i >= n) return "index out of range (" + std::to_string(i) + " of " + std::to_string(n) + " vertices)";
    return {};
}

// Triangles 0,1,2 and 0,2,3 give a list of six normals: entry 1 holds the first triangle's normal,
// entries 0, 2 and 3 the second's, and 4 and 5 belong to no vertex. An entry that no valid
// triangle writes keeps its earlier value.
void PLXRmesh::computeNormals() {
    if (vertices.empty()) return;
    drawStamp.changed(false);
    normals.resize(indices.size());
    const size_t nv = vertices.size();
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= nv || b >= nv || c >= nv) continue;
        const Vec3 n = triangleNormal(vertices[a], vertices[b], vertices[c]);
        // Normals are indexed by vertex; an index past the normal list is left alone.
        if (c < normals.size()) normals[c] = n;
        if (b < normals.size()) normals[b] = n;
        if (a < normals.size()) normals[a] = n;
    }
}

void PLXRmesh::translate(const Vec3& d) {
    // Read before the move, since afterwards the hash no longer matches and the answer would be
    // unknown.
    const MeshSolidity known = solidity();
    drawStamp.changed(false);
    for (Vec3& v : vertices) v += d;
    // Hashes the moved positions afresh. After an offset that is not finite this is skipped, and
    // the old print no longer vouches for the mesh.
    if (finiteVec(d)) setSolidity(known);
}

// Only the positions are scaled; the box and normals are left for the caller to renew.
void PLXRmesh::scale(const Vec3& s) {
    const MeshSolidity known = solidity();
    drawStamp.changed(false);
    for (Vec3& v : vertices) v = {v.x * s.x, v.y * s.y, v.z * s.z};
    // A mirror turns the facets inside out (their corners keep their order); a zero factor
    // flattens the solid.
    if (finiteVec(s) && double(s.x) * s.y * s.z > 0) setSolidity(known);
}

uint64_t PLXRmesh::geometryPrint() const {
    uint64_t h = mixBytes(0xcbf29ce484222325ull, vertices.data(), vertices.size() * sizeof(Vec3));
    h = mixBytes(h, indices.data(), indices.size() * sizeof(uint32_t));
    // The counts are hashed as well, so the split between the two arrays matters and not just
    // their joined bytes.
    const uint64_t sizes[2] = {vertices.size(), indices.size()};
    return mixBytes(h, sizes, sizeof sizes);
}

// Hashes the whole mesh on each call unless the stored value is already unknown, so keep the
// result rather than asking in a loop.
MeshSolidity PLXRmesh::solidity() const {
    if (solidity_ == MeshSolidity::kUnknown || solidityPrint_ != geometryPrint()) return MeshSolidity::kUnknown;
    return solidity_;
}

void PLXRmesh::setSolidity(MeshSolidity known) {
    solidity_ = known;
    solidityPrint_ = known == MeshSolidity::kUnknown ? 0 : geometryPrint();
}

// The brush point and radius are measured after the model transform, while the displacement is
// added in the mesh's own coordinates. The box is not refitted.
void PLXRmesh::sculptBrush(const SculptBrush& brush, const Matrix34& model, float radius, float strength,
                           std::vector<uint32_t>& touched, std::vector<uint32_t>& touchedIndices,
                           std::vector<Vec3>& savedPositions, const SculptTopology* topology) {
    // One bit per vertex, rounded up to whole words: 40 vertices need 2. Growing keeps the bits
    // already set by earlier dabs.
    if (touched.size() < (vertices.size() + 31) / 32) touched.resize((vertices.size() + 31) / 32, 0);
    const bool partial = topology && topology->fits(*this);
    drawStamp.changed(false);
    std::vector<uint32_t> moved;
    for (size_t j = 0; j < vertices.size(); ++j) {
        const Vec3 w = model.transformPoint(vertices[j]);
        const float d2 = (w - brush.point).lengthSquared();
        // Written as a negated comparison so that a distance that is not a number is skipped too.
        if (!(radius * radius > d2)) continue;
        const float dist = std::sqrt(d2);
        uint32_t& word = touched[j / 32];
        const uint32_t bit = 1u << (j % 32);
        // Only the first touch saves the position, so while the caller keeps these lists, later
        // dabs leave the starting positions intact. Entry k of touchedIndices belongs to entry k
        // of savedPositions.
        if (!(word & bit)) {
            savedPositions.push_back(vertices[j]);
            touchedIndices.push_back(static_cast<uint32_t>(j));
            word |= bit;
        }
        // The push falls off linearly to zero at the rim: with radius 10, distance 4 and strength
        // 0.5 the vertex moves by 3 times the direction.
        vertices[j] += brush.direction * ((radius - dist) * strength);
        if (partial) moved.push_back(static_cast<uint32_t>(j));
    }
    if (partial)
        updateNormalsAround(moved, *topology);
    else
        computeNormals();
}

// The topology must have been built from the present indices, because they are used here without a
// range check. All three corners are visited, as an unmoved neighbour may also carry the normal of
// a changed triangle.
void PLXRmesh::updateNormalsAround(const std::vector<uint32_t>& moved, const SculptTopology& t) {
    drawStamp.changed(false);
    const size_t nv = vertices.size();
    for (uint32_t v : moved) {
        if (v >= nv) continue;
        for (uint32_t k = t.firstTriangle[v]; k < t.firstTriangle[v + 1]; ++k) {
            const uint32_t i = t.triangles[k];
            const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
            const Vec3 n = triangleNormal(vertices[a], vertices[b], vertices[c]);
            // A corner keeps the normal of the last triangle that uses it.
            for (uint32_t w : {a, b, c})
                if (t.lastTriangle[w] == i && w < normals.size()) normals[w] = n;
        }
    }
}

void SculptTopology::clear() {
    firstTriangle.clear();
    triangles.clear();
    lastTriangle.clear();
    vertexCount = indexCount = 0;
}

// Groups triangles by vertex in two passes, counting and then filling. For triangles 0,1,2 and
// 0,2,3, firstTriangle becomes 0,2,3,5,6, triangles 0,3,0,0,3,3 and lastTriangle 3,0,3,3.
void SculptTopology::build(const PLXRmesh& mesh) {
    clear();
    const size_t nv = mesh.vertices.size();
    const auto& idx = mesh.indices;
    auto valid = [&](size_t i) { return idx[i] < nv && idx[i + 1] < nv && idx[i + 2] < nv; };
    firstTriangle.assign(nv + 1, 0);
    lastTriangle.assign(nv, kNone);
    // Triangles the normal pass skips (an index past the vertices) are left out here too.
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        if (!valid(i)) continue;
        for (int k = 0; k < 3; ++k) {
            // A corner repeated within one triangle is listed once.
            const uint32_t w = idx[i + static_cast<size_t>(k)];
            if ((k > 0 && w == idx[i]) || (k > 1 && w == idx[i + 1])) continue;
            // Counted one slot ahead, so that the running sum below turns each entry into the
            // start of its vertex's group.
            ++firstTriangle[w + 1];
            lastTriangle[w] = static_cast<uint32_t>(i);
        }
    }
    for (size_t v = 0; v < nv; ++v) firstTriangle[v + 1] += firstTriangle[v];
    triangles.resize(firstTriangle[nv]);
    // A write cursor for each vertex. The second pass must skip exactly what the first skipped, or
    // a group would run into the next.
    std::vector<uint32_t> fill(firstTriangle.begin(), firstTriangle.end() - 1);
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        if (!valid(i)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t w = idx[i + static_cast<size_t>(k)];
            if ((k > 0 && w == idx[i]) || (k > 1 && w == idx[i + 1])) continue;
            triangles[fill[w]++] = static_cast<uint32_t>(i);
        }
    }
    vertexCount = nv;
    indexCount = idx.size();
}

// Compares counts only, so indices edited without changing their number call for a new build. The
// normals must already be full size, because a partial update leaves the rest as they are.
bool SculptTopology::fits(const PLXRmesh& mesh) const {
    return vertexCount == mesh.vertices.size() && indexCount == mesh.indices.size() && vertexCount > 0 &&
           mesh.normals.size() == mesh.indices.size();
}

// The list must name each vertex once for a second call to restore both sides; the touched bits in
// sculptBrush ensure that for its lists.
void PLXRmesh::swapVertices(const std::vector<uint32_t>& list, std::vector<Vec3>& positions) {
    const size_t n = std::min(list.size(), positions.size());
    drawStamp.changed(false);
    for (size_t k = 0; k < n; ++k)
        if (list[k] < vertices.size()) std::swap(vertices[list[k]], positions[k]);
    box.fromVertices(vertices);
    computeNormals();
}

// Moves positions only; unlike swapVertices, it leaves the box and normals to the caller.
void PLXRmesh::subtractOffsets(const std::vector<uint32_t>& list, const std::vector<Vec3>& vectors) {
    const size_t n = std::min(list.size(), vectors.size());
    drawStamp.changed(false);
    for (size_t k = 0; k < n; ++k)
        if (list[k] < vertices.size()) vertices[list[k]] -= vectors[k];
}

void PLXRmesh::buildLineIndices() {
    // A filled cache is kept as it is; clear() empties it so that it can be built again.
    if (!lineIndices.empty()) return;
    const size_t count = std::min<size_t>(elementCount, indices.size());
    lineIndices.reserve(count * 2);
    for (size_t i = 0; i + 2 < count; i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Triangle 0,1,2 becomes the segments 0-1, 1-2 and 2-0. An edge shared by two triangles is
        // listed twice.
        lineIndices.insert(lineIndices.end(), {a, b, b, c, c, a});
    }
    lineIndexCount = 2 * elementCount;
}

bool PLXRmesh::pick(const Vec2& point, PickHit& hit, const Matrix34& model, const Matrix34& view,
                    float focal) const {
    const Matrix34 mv = model.multiply(view);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) pickTriangle(i, point, hit, model, mv, focal);
    // The record may hold a hit from an earlier mesh, so true does not mean that this mesh was the
    // one hit.
    return hit.vertexIndex >= 0;
}

void PLXRmesh::pickTriangle(size_t i, const Vec2& point, PickHit& hit, const Matrix34& model, const Matrix34& mv,
                            float focal) const {
    const size_t nv = vertices.size();
    const uint32_t idx[3] = {indices[i], indices[i + 1], indices[i + 2]};
    if (idx[0] >= nv || idx[1] >= nv || idx[2] >= nv) return;
    Vec3 s[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 v = mv.transformPoint(vertices[idx[k]]);
        // A corner at or behind the eye has no screen position.
        if (!(v.z < 0)) return;
        s[k] = {v.x * focal / v.z, v.y * focal / v.z, v.z};
    }
    // Corners that coincide leave no area to hit.
    if (s[0] == s[1] || s[1] == s[2] || s[0] == s[2]) return;
    // These four tests drop triangles whose screen box misses the pointer. The comparisons are
    // strict, so a pointer on the box's border goes on to the depth test.
    if (point.y > s[0].y && point.y > s[1].y && point.y > s[2].y) return;
    if (point.y < s[0].y && point.y < s[1].y && point.y < s[2].y) return;
    if (point.x > s[0].x && point.x > s[1].x && point.x > s[2].x) return;
    if (point.x < s[0].x && point.x < s[1].x && point.x < s[2].x) return;
    // Twice the signed screen area. Reversing the corner order flips both this sign and the cross
    // product below, so the reported normal does not depend on the winding.
    const float o = (s[2].x - s[1].x) * s[0].y - s[2].x * s[1].y + (s[1].y - s[2].y) * s[0].x + s[2].y * s[1].x;
    const float orient = o < 0 ? -1.f : 1.f;
    const Vec3 z = triangleZAtPoint(s[0], s[1], s[2], {point.x, point.y, 0.f});
    // Visible depths are negative and nearer ones are greater, so -5 replaces -8. On a tie the
    // earlier hit stays.
    if (z.z > hit.depth) {
        hit.screenPoint = point;
        hit.vertexIndex = static_cast<int32_t>(idx[0]);
        for (int k = 0; k < 3; ++k) hit.corners[k] = model.transformPoint(vertices[idx[k]]);
        Vec3 n = cross(hit.corners[1] - hit.corners[0], hit.corners[2] - hit.corners[0]);
        hit.normal = normalised(n) * orient;
        hit.modelMatrix = model;
        hit.depth = z.z;
    }
}

// The result must be a different mesh from the source, because reset empties it before the source
// is read. Vertices that no index names are not copied and keep their default value.
void PLXRmesh::offsetAlongNormals(const PLXRmesh& source, PLXRmesh& result, float dist) {
    result.reset("", 0, 0xff808080u);
    result.vertices.resize(source.vertices.size());
    result.normals = source.normals;
    result.indices = source.indices;
    for (uint32_t k : source.indices) {
        if (k >= source.vertices.size()) continue;
        const Vec3 n = k < source.normals.size() ? source.normals[k] : Vec3{};
        // Computed from the source each time, so a vertex named by several triangles is still
        // moved only once.
        result.vertices[k] = source.vertices[k] + n * dist;
    }
}

// Expects triangle soup, where vertex i is corner i: the old indices are dropped and one new index
// is written per old vertex. Six vertices of two triangles sharing an edge become four, with
// indices such as 0,1,2,0,2,3. Each vertex is compared with those already kept, so the time can
// grow with the square of the count.
void PLXRmesh::weldDuplicateVertices() {
    const size_t oldCount = vertices.size();
    if (oldCount == 0 || oldCount >= 65536) return;
    const bool withUv = !texCoords.empty() && texCoords.size() >= oldCount;
    const bool withNormals = normals.size() >= oldCount;
    std::vector<Vec3> keptV, keptN;
    std::vector<Vec2> keptT;
    std::vector<int> counts;
    std::vector<uint32_t> newIndices(oldCount);
    for (size_t i = 0; i < oldCount; ++i) {
        size_t found = keptV.size();
        for (size_t k = 0; k < keptV.size(); ++k) {
            if (keptV[k] == vertices[i] && (!withUv || keptT[k] == texCoords[i])) {
                found = k;
                break;
            }
        }
        if (found == keptV.size()) {
            keptV.push_back(vertices[i]);
            if (withUv) keptT.push_back(texCoords[i]);
            keptN.push_back(withNormals ? normals[i] : Vec3{});
            counts.push_back(1);
        } else {
            keptN[found] += withNormals ? normals[i] : Vec3{};
            ++counts[found];
        }
        newIndices[i] = static_cast<uint32_t>(found);
    }
    // Merged normals are averaged but not brought back to unit length: (1,0,0) and (0,1,0) give
    // (0.5,0.5,0).
    for (size_t k = 0; k < keptN.size(); ++k)
        if (counts[k] >= 2) keptN[k] = keptN[k] / static_cast<float>(counts[k]);
    const size_t per = sizeof(Vec3) * 2 + (withUv ? sizeof(Vec2) : 0);
    const size_t oldSize = oldCount * per, newSize = keptV.size() * per;
    logInfo("Duplicate vertices = %d, old verts = %d, new verts = %d, old size = %d, new size = %d, %f times smaller",
            static_cast<int>(oldCount - keptV.size()), static_cast<int>(oldCount), static_cast<int>(keptV.size()),
            static_cast<int>(oldSize), static_cast<int>(newSize),
            newSize ? static_cast<double>(oldSize) / static_cast<double>(newSize) : 0.0);
    drawStamp.changed(true);
    vertices = std::move(keptV);
    normals = std::move(keptN);
    if (withUv) texCoords = std::move(keptT);
    indices = std::move(newIndices);
    elementCount = static_cast<uint32_t>(indices.size());
}
