/*
 * Sorts a mesh's triangles so that near neighbours share a run, then uses the run boxes to shorten
 * picking. build gives each triangle centre a 30-bit Morton code, sorts by it and lets
 * refreshBounds box the corners of each run. pickByChunks projects those boxes and passes only the
 * triangles of runs that may hold the point to pickTriangle. Moved vertices need refreshBounds
 * before the next pick, changed indices a new build.
 */
#include "model/mesh_chunks.h"

#include <algorithm>
#include <cmath>

namespace {

// Ten bits of v spread to every third bit.
uint32_t spread3(uint32_t v) {
    // Each step copies the upper part of the bits higher up and masks out the leftovers, until two
    // zero bits follow each input bit: 3 (binary 11) becomes 9 (binary 1001).
    v &= 0x3ffu;
    v = (v | v << 16) & 0x030000ffu;
    v = (v | v << 8) & 0x0300f00fu;
    v = (v | v << 4) & 0x030c30c3u;
    v = (v | v << 2) & 0x09249249u;
    return v;
}

// Stable least-significant-digit sort of (key << 32 | value) by the 30 key bits.
void sortByKey(std::vector<uint64_t>& items) {
    std::vector<uint64_t> spare(items.size());
    // Three passes of ten bits. Each pass keeps the order of equal digits, so the earlier passes
    // survive and triangles with the same code stay in index order.
    for (int shift = 32; shift < 62; shift += 10) {
        // Counting one slot higher makes count[d], after the running sum, the first place for
        // digit d. Digits 2, 0, 2 put the 0 at place 0 and the 2s from place 1.
        size_t count[1025] = {};
        for (uint64_t x : items) ++count[((x >> shift) & 0x3ffu) + 1];
        for (size_t i = 1; i < 1025; ++i) count[i] += count[i - 1];
        for (uint64_t x : items) spare[count[(x >> shift) & 0x3ffu]++] = x;
        items.swap(spare);
    }
}

}  // namespace

uint32_t MeshChunks::runLength(size_t run) const {
    // 1200 triangles give runs of 512, 512 and 176. run must be below runs.size(), as past the end
    // the unsigned subtraction can wrap.
    const size_t start = static_cast<size_t>(run) * kRun;
    return static_cast<uint32_t>(std::min<size_t>(kRun, order.size() - start));
}

void MeshChunks::build(const PLXRmesh& mesh) {
    order.clear();
    runs.clear();
    const auto& v = mesh.vertices;
    const auto& idx = mesh.indices;
    const size_t nv = v.size();
    const size_t n = std::min<size_t>(mesh.elementCount, idx.size()) / 3 * 3;
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    std::vector<Vec3> centres;
    centres.reserve(n / 3);
    order.reserve(n / 3);
    for (size_t i = 0; i < n; i += 3) {
        // This check lets refreshBounds read the corners through order without testing the indices
        // again.
        if (idx[i] >= nv || idx[i + 1] >= nv || idx[i + 2] >= nv) continue;
        const Vec3 c = (v[idx[i]] + v[idx[i + 1]] + v[idx[i + 2]]) * (1.f / 3.f);
        // A centre that is not finite sorts to the start; its run bounds still hold its corners.
        const Vec3 f{std::isfinite(c.x) ? c.x : 0.f, std::isfinite(c.y) ? c.y : 0.f, std::isfinite(c.z) ? c.z : 0.f};
        lo = {std::min(lo.x, f.x), std::min(lo.y, f.y), std::min(lo.z, f.z)};
        hi = {std::max(hi.x, f.x), std::max(hi.y, f.y), std::max(hi.z, f.z)};
        centres.push_back(f);
        order.push_back(static_cast<uint32_t>(i));
    }
    if (order.empty()) return;
    const Vec3 size = hi - lo;
    // One scale for all axes keeps the grid cells cubic, and the floor avoids a division by zero
    // when all centres coincide. With an extent of 50, a centre 25 above lo lands in cell 511.
    const float extent = std::max({size.x, size.y, size.z, 1e-30f});
    const float q = 1023.f / extent;
    std::vector<uint64_t> items(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const Vec3 d = (centres[k] - lo) * q;
        const uint32_t code = spread3(static_cast<uint32_t>(d.x)) | spread3(static_cast<uint32_t>(d.y)) << 1 |
                              spread3(static_cast<uint32_t>(d.z)) << 2;
        // The code takes bits 32 to 61, just those sortByKey reads; the low half carries the index
        // position, which the cast after the sort gets back.
        items[k] = static_cast<uint64_t>(code) << 32 | order[k];
    }
    std::vector<Vec3>().swap(centres);
    sortByKey(items);
    for (size_t k = 0; k < items.size(); ++k) order[k] = static_cast<uint32_t>(items[k]);
    refreshBounds(mesh);
}

void MeshChunks::refreshBounds(const PLXRmesh& mesh) {
    const auto& v = mesh.vertices;
    const auto& idx = mesh.indices;
    // Rounds up, so 1025 entries make three runs, the last with one triangle.
    runs.assign((order.size() + kRun - 1) / kRun, {});
    for (size_t r = 0; r < runs.size(); ++r) {
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        const uint32_t start = runStart(r), end = start + runLength(r);
        for (uint32_t k = start; k < end; ++k)
            for (uint32_t c = 0; c < 3; ++c) {
                const Vec3& p = v[idx[order[k] + c]];
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        runs[r] = {lo, hi};
    }
}

namespace {

// Whether the run may hold a triangle whose screen box (x f / z, y f / z) contains the point.
bool runMayHoldPoint(const MeshChunks::Bounds& b, const Matrix34& mv, const Vec2& point, float focal) {
    // Bounds that are not finite (a corner far out or NaN) are always tried.
    if (!(b.max.x - b.min.x < 3e38f) || !(b.max.y - b.min.y < 3e38f) || !(b.max.z - b.min.z < 3e38f)) return true;
    // The box around the eight projected corners covers the whole run as long as they all lie in
    // front of the eye, at negative z. The bits of i pick the side per axis: 5 is max x, min y,
    // max z.
    float x0 = 3e38f, x1 = -3e38f, y0 = 3e38f, y1 = -3e38f;
    for (int i = 0; i < 8; ++i) {
        const Vec3 c{i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z};
        const Vec3 e = mv.transformPoint(c);
        if (!(e.z < 0)) return true;  // reaches the eye: no screen box
        const float sx = e.x * focal / e.z, sy = e.y * focal / e.z;
        x0 = std::min(x0, sx);
        x1 = std::max(x1, sx);
        y0 = std::min(y0, sy);
        y1 = std::max(y1, sy);
    }
    // Rounding of the corners' own projections is covered by a margin.
    const float mx = 1e-3f + 1e-5f * std::max(std::fabs(x0), std::fabs(x1));
    const float my = 1e-3f + 1e-5f * std::max(std::fabs(y0), std::fabs(y1));
    return point.x >= x0 - mx && point.x <= x1 + mx && point.y >= y0 - my && point.y <= y1 + my;
}

}  // namespace

bool pickByChunks(const PLXRmesh& mesh, const MeshChunks& chunks, const Vec2& point, PickHit& hit,
                  const Matrix34& model, const Matrix34& view, float focal) {
    const Matrix34 mv = model.multiply(view);
    std::vector<uint32_t> candidates;
    for (size_t r = 0; r < chunks.runs.size(); ++r) {
        if (!runMayHoldPoint(chunks.runs[r], mv, point, focal)) continue;
        const uint32_t start = chunks.runStart(r);
        candidates.insert(candidates.end(), chunks.order.begin() + start,
                          chunks.order.begin() + start + chunks.runLength(r));
    }
    std::sort(candidates.begin(), candidates.end());
    for (uint32_t i : candidates) mesh.pickTriangle(i, point, hit, model, mv, focal);
    // hit is not cleared here, so a record that comes in with a vertexIndex of 0 or more can give
    // true without any candidate.
    return hit.vertexIndex >= 0;
}
