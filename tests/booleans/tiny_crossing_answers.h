#pragma once
// What the boolean command must make of a tiny crossing united with its cutter, by CGAL.
#include "cgal_reference.h"
#include "tiny_crossings.h"

// Whether the parts near the origin cross themselves (the far part lies 50 mm off and is sound;
// CGAL would count its triangle of no area).
inline bool crossesItself(const TinyCrossing& c) {
    FlatMesh near = c.near();
    const long pairs = cgalSelfIntersectingPairs(near.view());
    EXPECT_GE(pairs, 0) << c.name;
    return pairs > 0;
}

// A fold through itself turns part of the surface inside out: no union of parts, refused.
inline bool mustBeRefused(const TinyCrossing& c) { return c.fold && crossesItself(c); }

// The union's volume: the operand made the union of its parts (at most two, CGAL's union), the
// cutter crossing only the first part, the far part apart from both.
inline double unionVolume(const TinyCrossing& c) {
    FlatMesh first = c.parts[0], cutter = c.cutter;
    double volume = volumeOf(first);
    if (c.parts.size() == 2) {
        FlatMesh second = c.parts[1];
        const CgalAnswer u = cgalBoolean(first.view(), second.view(), 0, true);
        EXPECT_TRUE(u.ok) << c.name;
        volume = u.volume;
    }
    const CgalAnswer cut = cgalBoolean(first.view(), cutter.view(), 3, true);
    EXPECT_TRUE(cut.ok) << c.name;
    return volume + volumeOf(cutter) - cut.volume + volumeOf(c.far);
}
