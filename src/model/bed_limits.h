#pragma once
// The part of a print bed a model may use, and the one rule that fits a box into it. The bed check
// of the scene editor and every fit to the bed (drawing builders, lithophanes, the editor's own
// scaling) take their limits from here, so that what is fitted also passes the check.
#include <cstdint>

#include "model/geometry.h"

struct BedLimits {
    int32_t kind = 0;       // 0 round, otherwise rectangular
    Vec3 size;              // as the bed grid's: radius or width, depth (along z), height (along y)
    float clearance = 0.f;  // kept free inside the bed's edge

    static BedLimits round(float radius, float height, float clearance = 0.f) {
        return {0, Vec3(radius, radius, height), clearance};
    }
    static BedLimits rectangle(float width, float depth, float height, float clearance = 0.f) {
        return {1, Vec3(width, depth, height), clearance};
    }

    bool isRound() const { return kind == 0; }
    // How far from the centre line a point of a round bed may lie.
    float reach() const { return size.x - clearance; }
    // How far from the centre a point of a rectangular bed may lie along x and along z.
    float halfWidth() const { return size.x * 0.5f - clearance; }
    float halfDepth() const { return size.y * 0.5f - clearance; }
};

// The largest factor for x and z at which a box, centred on the bed, lies within its limits: a
// round bed bounds the box's radius, a rectangular one its width and depth. A hair below the
// exact factor, so that the scaled corners' rounding keeps them inside. Infinity when the box
// has no horizontal size; 0 or less when the bed leaves no room.
float horizontalScaleToFit(const BedLimits& bed, const Box3& box);
// The same with the height bounded too; 1 for an empty box or a point.
float uniformScaleToFit(const BedLimits& bed, const Box3& box);
