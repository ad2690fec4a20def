/*
 * Checks fixed-width integers and the geometric kernels built on them against GMP, comparing both
 * as decimal strings. Hand-picked corners cover sign extension, carries and negation. Random
 * points then go through chains of joins and meets, once in FixedInt and once in GmpInt, where
 * each stage feeds later ones and is compared on its own, so the first mismatch shows where the
 * two part.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "booleans/engine/fixed_int.h"
#include "booleans/engine/gmp_vec.h"
#include "booleans/engine/homogeneous.h"

namespace {

using namespace fixed;
using Z = GmpInt;

// mpz_import reads the limbs as unsigned, lowest first, so a negative value comes out 2^(64 N) too
// large and that is subtracted: one limb holding -1 reads as 2^64 - 1, less 2^64 gives -1.
template <int N>
std::string str(const FixedInt<N>& a) {
    mpz_t z, m;
    mpz_inits(z, m, nullptr);
    mpz_import(z, N, -1, sizeof(mp_limb_t), 0, 0, a.limb);
    if (a.negative()) {
        mpz_ui_pow_ui(m, 2, 64 * N);
        mpz_sub(z, z, m);
    }
    char* s = mpz_get_str(nullptr, 10, z);
    std::string out(s);
    free(s);
    mpz_clears(z, m, nullptr);
    return out;
}

std::string str(const Z& z) {
    char* s = mpz_get_str(nullptr, 10, z.get());
    std::string out(s);
    free(s);
    return out;
}

// K comes from the array, 4 for points and planes and 6 for lines; g.v must hold as many
// components in the same order.
template <int N, size_t K, class G>
void expectSame(const FixedInt<N> (&f)[K], const G& g, const char* what) {
    for (size_t i = 0; i < K; ++i) EXPECT_EQ(str(f[i]), str(g.v[i])) << what << " component " << i;
}

TEST(FixedInt, Corners) {
    const FixedInt<1> m1 = FixedInt<1>::fromInt64(-1);
    EXPECT_EQ(str(mul<1>(m1, m1)), "1");
    EXPECT_EQ(str(mul<2>(m1, m1)), "1");

    const FixedInt<1> big = FixedInt<1>::fromInt64(-(int64_t(1) << 62));
    const FixedInt<3> three = FixedInt<3>::fromInt64(3);
    // The product is below -2^63, so it needs a second limb; the limbs above the lowest must be
    // filled with the sign.
    const FixedInt<3> p = mul<3>(big, three);
    EXPECT_EQ(str(p), "-13835058055282163712");  // -3 * 2^62
    EXPECT_EQ(p.limb[1], ~mp_limb_t(0));
    EXPECT_EQ(p.limb[2], ~mp_limb_t(0));

    const FixedInt<1> minv = FixedInt<1>::fromInt64(INT64_MIN);
    // The sum is -2^64: a zero low limb, with the sign held only by the high one.
    const FixedInt<2> s1 = wideSum(minv, minv);
    EXPECT_EQ(s1.limb[0], 0u);
    EXPECT_EQ(s1.limb[1], ~mp_limb_t(0));
    // 2^63 sets the top bit of the low limb; the zero limb above it keeps the value positive.
    const FixedInt<2> s2 = wideSum(FixedInt<1>::fromInt64(INT64_MAX), FixedInt<1>::fromInt64(1));
    EXPECT_EQ(s2.limb[0], mp_limb_t(1) << 63);
    EXPECT_EQ(s2.limb[1], 0u);

    FixedInt<3> ones;
    for (auto& l : ones.limb) l = ~mp_limb_t(0);
    EXPECT_EQ(sign(ones), -1);
    FixedInt<3> one = FixedInt<3>::fromInt64(1);
    EXPECT_EQ(sign(one), 1);
    EXPECT_EQ(sign(FixedInt<4>::fromInt64(0)), 0);
    negate(one);
    EXPECT_EQ(str(one), "-1");
}

// Every stage of both evaluations against the same formulas in arbitrary precision.
TEST(FixedInt, KernelsMatchGmpOnRandomInputs) {
    std::mt19937_64 rng(2024);
    const int64_t lim = int64_t(1) << 30;
    // Half the draws are exactly 2^30 or -2^30, which pushes the intermediate values towards their
    // largest sizes and often makes coordinates equal. The cast to int64_t comes before
    // subtracting lim, so the result can be negative.
    auto coord = [&]() -> int64_t {
        switch (rng() % 4) {
            case 0: return lim;
            case 1: return -lim;
            default: return int64_t(rng() % (2 * lim + 1)) - lim;
        }
    };
    for (int round = 0; round < 300; ++round) {
        FixedInt<1> P[5][4];
        homog::Pt<Z> G[5];
        for (int i = 0; i < 5; ++i) {
            for (int a = 0; a < 3; ++a) {
                const int64_t c = coord();
                P[i][a] = FixedInt<1>::fromInt64(c);
                G[i].v[a] = Z(long(c));
            }
            P[i][3] = FixedInt<1>::fromInt64(1);
            G[i].v[3] = Z(1);
        }
        // Edge E0 = P0, E1 = P1 against triangle P2, P3, P4.
        FixedInt<1> L[6], T01[6];
        // Line components are 2x2 minors: with coordinates up to 2^30 they stay within 2 * 2^60 =
        // 2^61, which fits one signed limb.
        joinPoints<1, 1>(L, P[0], P[1]);
        joinPoints<1, 1>(T01, P[2], P[3]);
        const auto gL = homog::join(G[0], G[1]);
        const auto gT01 = homog::join(G[2], G[3]);
        expectSame(L, gL, "line of 1");
        FixedInt<2> T[4];
        joinLinePoint<2>(T, T01, P[4]);
        const auto gT = homog::join(gT01, G[4]);
        expectSame(T, gT, "plane of 2");
        FixedInt<3> Q[4];
        meetLinePlane<3>(Q, L, T);
        const auto gQ = homog::meet(gL, gT);
        expectSame(Q, gQ, "point of 3");
        FixedInt<4> l4[6];
        joinPoints<3, 4>(l4, Q, P[1]);
        const auto gl4 = homog::join(gQ, G[1]);
        expectSame(l4, gl4, "line of 4 (3,1)");
        EXPECT_EQ(str(dotLine14(L, l4)), str(homog::dot(gL, gl4)));
        // Reuses l4 with the wide point second, as the operands' widths differ and both orders
        // need a check. The plane below is built from this line, not the one through P[1].
        joinPoints<3, 4>(l4, P[0], Q);
        expectSame(l4, homog::join(G[0], gQ), "line of 4 (1,3)");
        FixedInt<4> X[4];
        joinLinePoint<4>(X, l4, P[4]);
        const auto gX = homog::join(homog::join(G[0], gQ), G[4]);
        expectSame(X, gX, "plane of 4 (4,1)");
        EXPECT_EQ(str(dotPlane<6>(T, X)), str(homog::dot(gT, gX)));
        joinLinePoint<4>(X, T01, Q);
        expectSame(X, homog::join(gT01, gQ), "plane of 4 (1,3)");

        // Triple: planes of P0 P1 P2, P1 P3 P4 and P2 P4 P0.
        const int tri[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 0}};
        FixedInt<2> S[3][4];
        homog::Pl<Z> gS[3];
        for (int k = 0; k < 3; ++k) {
            FixedInt<1> l[6];
            joinPoints<1, 1>(l, P[tri[k][0]], P[tri[k][1]]);
            joinLinePoint<2>(S[k], l, P[tri[k][2]]);
            gS[k] = homog::join(homog::join(G[tri[k][0]], G[tri[k][1]]), G[tri[k][2]]);
        }
        // Here the point comes from three planes instead of a line and a plane, so it takes 5
        // limbs where Q took 3, and the lines and planes through it take 6.
        FixedInt<4> M[6];
        meetPlanes<3>(M, S[0], S[1]);
        const auto gM = homog::meet(gS[0], gS[1]);
        expectSame(M, gM, "meet of planes");
        FixedInt<5> Q5[4];
        meetLinePlane<5>(Q5, M, S[2]);
        const auto gQ5 = homog::meet(gM, gS[2]);
        expectSame(Q5, gQ5, "point of 5");
        FixedInt<6> l6[6], X6[4];
        joinPoints<6, 6>(l6, Q5, P[1]);
        expectSame(l6, homog::join(gQ5, G[1]), "line of 6 (5,1)");
        joinLinePoint<6>(X6, l6, P[2]);
        const auto gX6 = homog::join(homog::join(gQ5, G[1]), G[2]);
        expectSame(X6, gX6, "plane of 6 (6,1)");
        EXPECT_EQ(str(dotPlane<8>(S[0], X6)), str(homog::dot(gS[0], gX6)));
        joinPoints<6, 6>(l6, P[0], Q5);
        expectSame(l6, homog::join(G[0], gQ5), "line of 6 (1,5)");
        joinLinePoint<6>(X6, L, Q5);
        expectSame(X6, homog::join(gL, gQ5), "plane of 6 (1,5)");
        // The checks above are not fatal, so a bad round runs to its end; stopping here keeps one
        // fault from being reported in up to 300 rounds.
        if (HasFailure()) return;
    }
}

}  // namespace
