#pragma once
// Signed integers of a fixed number of 64-bit limbs (two's complement, least significant
// limb first) with the exact kernels of the engine's predicates. Stack only, no heap.
#include <gmp.h>

#include <cstdint>
#include <cstring>

template <int N>
struct FixedInt {
    static_assert(N >= 1 && N <= 8, "FixedInt width");
    mp_limb_t limb[N];

    static FixedInt fromInt64(int64_t v) {
        FixedInt r;
        r.limb[0] = static_cast<mp_limb_t>(v);
        for (int i = 1; i < N; ++i) r.limb[i] = v < 0 ? ~mp_limb_t(0) : 0;
        return r;
    }
    bool negative() const { return (limb[N - 1] >> 63) != 0; }
};

static_assert(sizeof(mp_limb_t) == 8, "64-bit limbs expected");

namespace fixed {

template <int N>
inline int sign(const FixedInt<N>& a) {
    if (a.negative()) return -1;
    for (int i = 0; i < N; ++i)
        if (a.limb[i]) return 1;
    return 0;
}

template <int N>
inline void negate(FixedInt<N>& a) {
    if constexpr (N == 1) a.limb[0] = 0 - a.limb[0];
    else mpn_neg(a.limb, a.limb, N);
}

// Product of an N-limb and an M-limb value, kept in R limbs (exact when the value fits).
template <int R, int N, int M>
inline FixedInt<R> mul(const FixedInt<N>& a, const FixedInt<M>& b) {
    static_assert(R <= N + M, "product width");
    FixedInt<R> r;
    if constexpr (N == 1 && M == 1) {
        unsigned __int128 p = static_cast<unsigned __int128>(a.limb[0]) * b.limb[0];
        mp_limb_t lo = static_cast<mp_limb_t>(p), hi = static_cast<mp_limb_t>(p >> 64);
        if (a.negative()) hi -= b.limb[0];
        if (b.negative()) hi -= a.limb[0];
        r.limb[0] = lo;
        if constexpr (R == 2) r.limb[1] = hi;
    } else {
        mp_limb_t p[N + M];
        if constexpr (N == M) mpn_mul_n(p, a.limb, b.limb, N);
        else if constexpr (N > M) mpn_mul(p, a.limb, N, b.limb, M);
        else mpn_mul(p, b.limb, M, a.limb, N);
        if (a.negative()) mpn_submul_1(p + N, b.limb, M, 1);
        if (b.negative()) mpn_submul_1(p + M, a.limb, N, 1);
        if constexpr (R == N + M) std::memcpy(r.limb, p, sizeof r.limb);
        else mpn_copyi(r.limb, p, R);
    }
    return r;
}

template <int N>
inline FixedInt<N> add(const FixedInt<N>& a, const FixedInt<N>& b) {
    FixedInt<N> r;
    if constexpr (N == 1) r.limb[0] = a.limb[0] + b.limb[0];
    else mpn_add_n(r.limb, a.limb, b.limb, N);
    return r;
}

// Exact sum in one more limb.
template <int N>
inline FixedInt<N + 1> wideSum(const FixedInt<N>& a, const FixedInt<N>& b) {
    FixedInt<N + 1> r;
    mp_limb_t c;
    if constexpr (N == 1) {
        r.limb[0] = a.limb[0] + b.limb[0];
        c = r.limb[0] < a.limb[0];
    } else {
        c = mpn_add_n(r.limb, a.limb, b.limb, N);
    }
    const mp_limb_t sx = static_cast<mp_limb_t>(a.negative() ^ b.negative());
    r.limb[N] = (c != sx) ? ~mp_limb_t(0) : 0;
    return r;
}

template <int N>
inline FixedInt<N> sub(const FixedInt<N>& a, FixedInt<N> b) {
    negate(b);
    return add(a, b);
}

template <int N>
inline FixedInt<N + 1> wideDiff(const FixedInt<N>& a, FixedInt<N> b) {
    negate(b);
    return wideSum(a, b);
}

// a - b + c at width N.
template <int N>
inline FixedInt<N> subAdd(const FixedInt<N>& a, const FixedInt<N>& b, const FixedInt<N>& c) {
    return add(sub(a, b), c);
}

}  // namespace fixed

// Homogeneous values of a given width.
template <int N>
using FPoint = FixedInt<N>[4];
template <int N>
using FLine = FixedInt<N>[6];
template <int N>
using FPlane = FixedInt<N>[4];

namespace fixed {

// Line through two points: products kept in P limbs, difference in R (R = P or P + 1).
template <int P, int R, int N, int M>
inline void joinPoints(FixedInt<R> (&out)[6], const FixedInt<N> (&a)[4], const FixedInt<M> (&b)[4]) {
    static const int pr[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        const int i = pr[k][0], j = pr[k][1];
        FixedInt<P> x = mul<P>(a[i], b[j]);
        FixedInt<P> y = mul<P>(b[i], a[j]);
        if constexpr (R == P) out[k] = sub(x, y);
        else out[k] = wideDiff(x, y);
    }
}

// Plane through a line and a point, products and sums kept in R limbs.
template <int R, int N, int M>
inline void joinLinePoint(FixedInt<R> (&out)[4], const FixedInt<N> (&L)[6], const FixedInt<M> (&p)[4]) {
    out[0] = subAdd(mul<R>(L[0], p[2]), mul<R>(L[1], p[1]), mul<R>(L[3], p[0]));
    out[1] = subAdd(mul<R>(L[0], p[3]), mul<R>(L[2], p[1]), mul<R>(L[4], p[0]));
    out[2] = subAdd(mul<R>(L[1], p[3]), mul<R>(L[2], p[2]), mul<R>(L[5], p[0]));
    out[3] = subAdd(mul<R>(L[3], p[3]), mul<R>(L[4], p[2]), mul<R>(L[5], p[1]));
}

// Common line of two planes: products kept in P, difference widened to P + 1.
template <int P, int N>
inline void meetPlanes(FixedInt<P + 1> (&out)[6], const FixedInt<N> (&A)[4], const FixedInt<N> (&B)[4]) {
    static const int pr[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        const int i = pr[k][0], j = pr[k][1];
        out[k] = wideDiff(mul<P>(A[i], B[j]), mul<P>(A[j], B[i]));
    }
}

// Common point of a line and a plane, kept in R limbs.
template <int R, int N, int M>
inline void meetLinePlane(FixedInt<R> (&out)[4], const FixedInt<N> (&L)[6], const FixedInt<M> (&T)[4]) {
    out[0] = subAdd(mul<R>(L[2], T[0]), mul<R>(L[1], T[1]), mul<R>(L[0], T[2]));
    out[1] = subAdd(mul<R>(L[4], T[0]), mul<R>(L[3], T[1]), mul<R>(L[0], T[3]));
    out[2] = subAdd(mul<R>(L[5], T[0]), mul<R>(L[3], T[2]), mul<R>(L[1], T[3]));
    out[3] = subAdd(mul<R>(L[5], T[1]), mul<R>(L[4], T[2]), mul<R>(L[2], T[3]));
}

// Dot of a 1-limb line with a 4-limb line: products in 4, pairs widened to 5, summed in 5.
inline FixedInt<5> dotLine14(const FixedInt<1> (&a)[6], const FixedInt<4> (&b)[6]) {
    FixedInt<5> p01 = wideSum(mul<4>(a[0], b[0]), mul<4>(a[1], b[1]));
    FixedInt<5> p23 = wideSum(mul<4>(a[2], b[2]), mul<4>(a[3], b[3]));
    FixedInt<5> p45 = wideSum(mul<4>(a[4], b[4]), mul<4>(a[5], b[5]));
    return add(add(p01, p23), p45);
}

// Dot of two planes, products and sum kept in R limbs.
template <int R, int N, int M>
inline FixedInt<R> dotPlane(const FixedInt<N> (&a)[4], const FixedInt<M> (&b)[4]) {
    return add(add(add(mul<R>(a[0], b[0]), mul<R>(a[1], b[1])), mul<R>(a[2], b[2])), mul<R>(a[3], b[3]));
}

template <int N, int K>
inline void negateAll(FixedInt<N> (&v)[K]) {
    for (int i = 0; i < K; ++i) negate(v[i]);
}

}  // namespace fixed
