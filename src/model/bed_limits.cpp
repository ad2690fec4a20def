#include "model/bed_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Corners scaled by the exact factor may round a float step past the limit the check compares
// them with; this keeps them inside by far less than anything a printer resolves.
constexpr double kInside = 1.0 - 1e-5;

double ratio(double room, double length) {
    return length > 0.0 ? room / length * kInside : std::numeric_limits<double>::infinity();
}

}  // namespace

float horizontalScaleToFit(const BedLimits& bed, const Box3& box) {
    if (box.isEmpty()) return std::numeric_limits<float>::infinity();
    const Vec3 extent = box.size();
    const double s = bed.isRound()
                         ? ratio(bed.reach(), box.radius)
                         : std::min(ratio(2.0 * bed.halfWidth(), extent.x), ratio(2.0 * bed.halfDepth(), extent.z));
    return static_cast<float>(s);
}

float uniformScaleToFit(const BedLimits& bed, const Box3& box) {
    if (box.isEmpty()) return 1.f;
    const double s = std::min(double(horizontalScaleToFit(bed, box)), ratio(bed.size.z, box.size().y));
    return std::isfinite(s) ? static_cast<float>(s) : 1.f;  // a point has no size to fit
}
