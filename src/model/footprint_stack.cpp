// Footprint overlap of a group's children and the stacking of overlapping ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/scene_model.h"

namespace {

int truncIndex(double v, int limit) {
    if (!std::isfinite(v)) return v > 0 ? limit : 0;
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
}

}  // namespace

bool SceneModel::childFootprintsOverlap(size_t i, size_t k) const {
    if (i >= children.size() || k >= children.size()) return false;
    const SceneModel& qn = children[i];
    const SceneModel& pn = children[k];
    if (qn.footprint.empty() || pn.footprint.empty()) return false;
    const Box3& q = qn.worldBox;
    const Box3& p = pn.worldBox;
    if (p.min.x > q.max.x || p.min.z > q.max.z || q.min.x > p.max.x || q.min.z > p.max.z) return false;
    const double dx = static_cast<double>(q.max.x) - q.min.x, dz = static_cast<double>(q.max.z) - q.min.z;
    const double pdx = static_cast<double>(p.max.x) - p.min.x, pdz = static_cast<double>(p.max.z) - p.min.z;
    if (!(dx > 0.0) || !(dz > 0.0)) return false;
    const int qW = static_cast<int>(qn.footprintWidth), qH = static_cast<int>(qn.footprintHeight);
    const int pW = static_cast<int>(pn.footprintWidth), pH = static_cast<int>(pn.footprintHeight);
    if (static_cast<size_t>(qW) * qH > qn.footprint.size() || static_cast<size_t>(pW) * pH > pn.footprint.size())
        return false;

    int qStart, qEnd, pStart;
    if (p.min.x >= q.min.x && p.max.x >= q.max.x) {
        qStart = truncIndex((p.min.x - q.min.x) / dx * qW, qW);
        qEnd = qW;
        pStart = 0;
    } else if (p.min.x <= q.min.x) {
        qStart = 0;
        qEnd = p.max.x < q.max.x ? truncIndex((p.max.x - q.min.x) / dx * qW, qW) : qW;
        pStart = pdx > 0.0 ? truncIndex(pW * (q.min.x - p.min.x) / pdx, pW) : 0;
    } else {
        qStart = truncIndex((p.min.x - q.min.x) / dx * qW, qW);
        qEnd = truncIndex((1.0 - (q.max.x - p.max.x) / dx) * qW, qW);
        pStart = 0;
    }
    int qRowStart, qRowEnd, pRowStart;
    if (q.min.z <= p.min.z && q.max.z <= p.max.z) {
        qRowStart = truncIndex((p.min.z - q.min.z) / dz * qH, qH);
        qRowEnd = qH;
        pRowStart = 0;
    } else if (q.min.z >= p.min.z) {
        qRowStart = 0;
        qRowEnd = q.max.z > p.max.z ? truncIndex((p.max.z - q.min.z) / dz * qH, qH) : qH;
        pRowStart = pdz > 0.0 ? truncIndex(pH * (q.min.z - p.min.z) / pdz, pH) : 0;
    } else {
        qRowStart = truncIndex((p.min.z - q.min.z) / dz * qH, qH);
        qRowEnd = truncIndex((1.0 - (q.max.z - p.max.z) / dz) * qH, qH);
        pRowStart = 0;
    }
    for (int u = 0; u < qEnd - qStart - 2; ++u)
        for (int v = 0; v < qRowEnd - qRowStart - 1; ++v) {
            const int qc = qStart + u, qr = qRowStart + v;
            if (qc >= qW || qr >= qH) continue;
            if (!qn.footprint[static_cast<size_t>(qr) * qW + qc]) continue;
            const int pc = pStart + u, pr = pRowStart + v;
            if (pr < pH && pc < pW && pn.footprint[static_cast<size_t>(pr) * pW + pc] == 255) return true;
        }
    return false;
}

void SceneModel::stackOverlappingChildren() {
    if (weldedGroup || children.empty()) return;
    const float bottom = worldBox.min.y;
    const size_t n = children.size();
    // Every pair (i, k), i < k, in that order: child k is lifted onto child i where their
    // footprints overlap. A lift moves a child up only, so footprints can overlap only where the
    // children's x-z boxes meet, fixed from the start: only those pairs are looked at, found
    // through a grid of the boxes. For each k the i's come in rising order, and every lift of
    // child i (from a j < i) is made before child i is looked at, as in the loop over all pairs.
    struct Flat {
        float x0, z0, x1, z1;
    };
    std::vector<Flat> box(n);
    float x0 = std::numeric_limits<float>::max(), z0 = x0, x1 = -x0, z1 = -x0;
    size_t placed = 0;
    const auto finite = [](const Flat& f) {
        return std::isfinite(f.x0) && std::isfinite(f.z0) && std::isfinite(f.x1) && std::isfinite(f.z1);
    };
    for (size_t i = 0; i < n; ++i) {
        const Box3& b = children[i].worldBox;
        box[i] = {b.min.x, b.min.z, b.max.x, b.max.z};
        if (children[i].footprint.empty() || !finite(box[i]) || !(b.min.x <= b.max.x) || !(b.min.z <= b.max.z)) continue;
        x0 = std::min(x0, b.min.x), z0 = std::min(z0, b.min.z), x1 = std::max(x1, b.max.x), z1 = std::max(z1, b.max.z);
        ++placed;
    }
    if (placed < 2) return;
    const int cells = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(placed)), 1.0, 1024.0));
    const double w = std::max(1e-30, (static_cast<double>(x1) - x0) / cells), h = std::max(1e-30, (static_cast<double>(z1) - z0) / cells);
    const auto column = [&](double x) { return std::clamp(static_cast<int>((x - x0) / w), 0, cells - 1); };
    const auto row = [&](double z) { return std::clamp(static_cast<int>((z - z0) / h), 0, cells - 1); };
    std::vector<std::vector<uint32_t>> grid(static_cast<size_t>(cells) * cells);
    // Children whose boxes are not finite or cover many cells are looked at with every later one.
    constexpr int kWideCells = 64;
    std::vector<uint32_t> wide, candidates;
    for (size_t k = 0; k < n; ++k) {
        const SceneModel& c = children[k];
        const Flat& f = box[k];
        if (c.footprint.empty() || (finite(f) && (!(f.x0 <= f.x1) || !(f.z0 <= f.z1)))) continue;
        const bool spread = !finite(f);
        const int cx0 = spread ? 0 : column(f.x0), cx1 = spread ? cells - 1 : column(f.x1);
        const int cz0 = spread ? 0 : row(f.z0), cz1 = spread ? cells - 1 : row(f.z1);
        // The children before k whose boxes share a cell with k's, in rising order.
        candidates.assign(wide.begin(), wide.end());
        for (int z = cz0; z <= cz1; ++z)
            for (int x = cx0; x <= cx1; ++x) {
                const std::vector<uint32_t>& cell = grid[static_cast<size_t>(z) * cells + x];
                candidates.insert(candidates.end(), cell.begin(), cell.end());
            }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (uint32_t i : candidates) {
            SceneModel& a = children[i];
            SceneModel& b = children[k];
            if (childFootprintsOverlap(i, k) && a.worldBox.max.y > b.worldBox.min.y) {
                b.localTransform.m[10] = a.worldBox.max.y - bottom;
                b.update(nullptr, Matrix34Identity);
            }
        }
        if (spread || (cx1 - cx0 + 1) * (cz1 - cz0 + 1) > kWideCells) {
            wide.push_back(static_cast<uint32_t>(k));
            continue;
        }
        for (int z = cz0; z <= cz1; ++z)
            for (int x = cx0; x <= cx1; ++x) grid[static_cast<size_t>(z) * cells + x].push_back(static_cast<uint32_t>(k));
    }
}
