/*
 * Gives GMP integers object lifetime, so vectors of them are set up, deep-copied and freed with
 * their owner. The kernels write into vectors the caller provides and work on the raw integers
 * through get, which spares the temporaries the operators return.
 */
#pragma once
// Arbitrary-precision homogeneous vectors (GMP mpz) and their join and meet kernels.
#include <gmp.h>

#include <cstdint>

// One GMP integer with value semantics, for the homogeneous algebra.
class GmpInt {
public:
    GmpInt() { mpz_init(v_); }
    GmpInt(long x) { mpz_init_set_si(v_, x); }
    GmpInt(const GmpInt& o) { mpz_init_set(v_, o.v_); }
    GmpInt& operator=(const GmpInt& o) {
        mpz_set(v_, o.v_);
        return *this;
    }
    ~GmpInt() { mpz_clear(v_); }
    mpz_ptr get() { return v_; }
    mpz_srcptr get() const { return v_; }
    // mpz_get_d cuts towards zero instead of rounding to nearest.
    double toDouble() const { return mpz_get_d(v_); }
    int sign() const { return mpz_sgn(v_); }

    friend GmpInt operator+(const GmpInt& a, const GmpInt& b) {
        GmpInt r;
        mpz_add(r.v_, a.v_, b.v_);
        return r;
    }
    friend GmpInt operator-(const GmpInt& a, const GmpInt& b) {
        GmpInt r;
        mpz_sub(r.v_, a.v_, b.v_);
        return r;
    }
    friend GmpInt operator*(const GmpInt& a, const GmpInt& b) {
        GmpInt r;
        mpz_mul(r.v_, a.v_, b.v_);
        return r;
    }

private:
    mpz_t v_;
};

// Holds a point (x, y, z, w) or a plane; the type does not tell them apart.
struct GmpVec4 {
    GmpInt v[4];
};
// A line, by index pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3).
struct GmpVec6 {
    GmpInt v[6];
};

void gmpDiffOfProducts(GmpInt& r, const GmpInt& a, const GmpInt& b, const GmpInt& c, const GmpInt& d);
void gmpJoinPoints(GmpVec6& line, const GmpVec4& a, const GmpVec4& b);
void gmpJoinLinePoint(GmpVec4& plane, const GmpVec6& line, const GmpVec4& p);
void gmpMeetPlanes(GmpVec6& line, const GmpVec4& A, const GmpVec4& B);
void gmpMeetLinePlane(GmpVec4& point, const GmpVec6& line, const GmpVec4& T);
