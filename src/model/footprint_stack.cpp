// Footprint overlap of a group's children and the stacking of overlapping ones.
#include <algorithm>
#include <cmath>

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
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t k = i + 1; k < n; ++k) {
            SceneModel& a = children[i];
            SceneModel& b = children[k];
            if (childFootprintsOverlap(i, k) && a.worldBox.max.y > b.worldBox.min.y) {
                b.localTransform.m[10] = a.worldBox.max.y - bottom;
                b.update(nullptr, Matrix34Identity);
            }
        }
}
