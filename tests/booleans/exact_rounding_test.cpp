// The exact route rounds each corner of its answer to the float nearest the exact point. Where the
// exact coordinate lies within half a double's step of the midpoint between two floats, rounding
// it to the nearest double first lands on that midpoint, and ties-to-even may then pick the
// farther float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "booleans/boolean_driver.h"
#include "booleans/exact_corefine.h"
#include "cork_fixtures.h"

namespace {

// A tetrahedron with corner p = (-a 2^-31, 0, 0) just outside the box's face x = 0 and the others
// at x = 1 inside. Its side p q, q = (1, b 2^-23, 0), crosses the face at y = a b / ((2^31 + a) 2^23),
// z = 0: with a and b picked so, that y is within half a double step of a float midpoint.
struct MidpointCase {
    uint32_t a, b;
};

FlatMesh pokingTetrahedron(const MidpointCase& c) {
    FlatMesh m;
    m.addVert(-std::ldexp(float(c.a), -31), 0, 0);
    m.addVert(1, std::ldexp(float(c.b), -23), 0);
    m.addVert(1, 0, 0.5f);
    m.addVert(1, 0, -0.5f);
    const uint32_t tris[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    for (const auto& t : tris) m.addTri(t[0], t[1], t[2]);
    if (volumeOf(m) < 0)
        for (size_t i = 0; i < m.tris.size(); i += 3) std::swap(m.tris[i + 1], m.tris[i + 2]);
    return m;
}

// How far y is from the float f, as a multiple of 1 / ((2^31 + a) 2^31): exact in integers, as
// f is a multiple of 2^-31 in the range the cases put y in.
__int128 offFrom(const MidpointCase& c, float f) {
    const __int128 scaledF = static_cast<__int128>(std::ldexp(double(f), 31));
    const __int128 d = __int128(c.a) * c.b * 256 - scaledF * (__int128(1) << 31 | c.a);
    return d < 0 ? -d : d;
}

TEST(ExactRounding, CornersNearAFloatMidpointGoToTheNearerFloat) {
    // Found by solving a b 2^9 = m (2^31 + a) +- 1 or 3 for odd m: the first three have the exact
    // value on the side of the midpoint away from the even float, the last two towards it.
    const MidpointCase cases[] = {
        {8388609, 12681408}, {8388965, 15477847}, {8389015, 8719826}, {8388807, 15406157}, {8388979, 10666419},
    };
    FlatMesh box = boxMesh(0, -1, -1, 2, 3, 1);
    for (const MidpointCase& c : cases) {
        FlatMesh tet = pokingTetrahedron(c);
        const double y = double(c.a) * c.b / ((std::ldexp(1.0, 31) + c.a) * std::ldexp(1.0, 23));
        // The case holds what it says: its nearest double is a midpoint between two floats.
        const float tied = float(y), other = std::nextafter(tied, double(tied) < y ? 1.f : -1.f);
        const float below = std::min(tied, other), above = std::max(tied, other);
        ASSERT_EQ(y, (double(below) + double(above)) / 2) << c.a;
        const __int128 offBelow = offFrom(c, below), offAbove = offFrom(c, above);
        ASSERT_NE(offBelow, offAbove) << c.a;
        const float nearest = offBelow < offAbove ? below : above;
        for (int op : {0, 1, 2, 3}) {
            SCOPED_TRACE("a " + std::to_string(c.a) + ", op " + std::to_string(op));
            CorkResult out;
            std::string why;
            ASSERT_TRUE(corefineExactly(tet.view(), box.view(), op, &out.mesh, why)) << why;
            // Each answer keeps the point where the side p q crosses the face x = 0.
            int found = 0;
            for (uint32_t v = 0; v < out.mesh.n_vertices; ++v) {
                const float* p = out.mesh.vertices + 3 * v;
                if (p[0] != 0 || p[2] != 0 || p[1] <= 0) continue;
                ++found;
                EXPECT_EQ(p[1], nearest) << "below " << below << " above " << above;
            }
            EXPECT_EQ(found, 1);
        }
    }
}

// Whether casts round to nearest now. fegetround cannot tell: on x86-64 it reads the x87 control
// word, while CGAL's interval arithmetic sets SSE's rounding, which the casts follow. 1 + 2^-30 is
// a sliver above a float, 1 + 3 2^-25 three quarters of a step: upward, downward or toward zero
// moves one of them or their negatives elsewhere.
bool castsRoundToNearest() {
    volatile double sliver = 1 + 0x1p-30, most = 1 + 0x3p-25;
    return float(sliver) == 1.f && float(-sliver) == -1.f && float(most) == 1 + 0x1p-23f && float(-most) == -1 - 0x1p-23f;
}

TEST(ExactRounding, TheProbeTellsEachOtherRoundingMode) {
    ASSERT_TRUE(castsRoundToNearest());
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        const bool nearest = castsRoundToNearest();
        std::fesetround(FE_TONEAREST);
        EXPECT_FALSE(nearest) << mode;
    }
}

// The engine and the exact routes round their answers by casts, so whatever they run of CGAL must
// leave the rounding mode as it found it, through the engine, the exact routes and the checks.
TEST(ExactRounding, CallsIntoCgalLeaveCastsRoundingToNearest) {
    FlatMesh box = boxMesh(0, -1, -1, 2, 3, 1), tet = pokingTetrahedron({8388609, 12681408});
    FlatMesh beside = boxMesh(2, -1, -1, 3, 3, 1), both = joined(box, tet);
    const float inside[3] = {1, 0, 0};
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"the engine", [&] { CorkResult out; exactBoolean(kBooleanUnion, box.view(), tet.view(), &out.mesh); }},
        {"the engine, shared face",
         [&] { CorkResult out; exactBoolean(kBooleanUnion, box.view(), beside.view(), &out.mesh); }},
        {"corefinement", [&] { CorkResult out; std::string why; corefineExactly(box.view(), tet.view(), 3, &out.mesh, why); }},
        {"flush shells", [&] { CorkResult out; uniteNearlyFlushShells(box.view(), beside.view(), &out.mesh); }},
        {"self union", [&] { CorkResult out; std::string why; solidifyExactly(both.view(), &out.mesh, why); }},
        {"self crossing", [&] { mayCrossItself(both.view()); }},
        {"pairwise crossing", [&] { clearOfCrossingsPairwise(both.view()); }},
        {"inside", [&] { surfaceHolds(box.view(), inside); }},
        {"volume sign", [&] { enclosedVolumeSign(tet.view()); }},
        {"folds", [&] { FlatMesh m = box; CorkTriMesh v = m.view(); mendRoundedFolds(v); }},
    };
    for (const auto& [name, call] : calls) {
        ASSERT_TRUE(castsRoundToNearest()) << "before " << name;
        testing::internal::CaptureStderr();
        call();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(castsRoundToNearest()) << "after " << name;
        std::fesetround(FE_TONEAREST);
    }
}

}  // namespace
