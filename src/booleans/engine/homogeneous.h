#pragma once
// Join, meet and dot of homogeneous points, lines and planes over any number type.
// Lines index the pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3); planes the triples
// (0,1,2) (0,1,3) (0,2,3) (1,2,3).
#include <cmath>

namespace homog {

template <class T>
struct Pt { T v[4]; };
template <class T>
struct Ln { T v[6]; };
template <class T>
struct Pl { T v[4]; };

template <class T>
Ln<T> join(const Pt<T>& a, const Pt<T>& b) {
    return {{a.v[0] * b.v[1] - b.v[0] * a.v[1], a.v[0] * b.v[2] - b.v[0] * a.v[2], a.v[0] * b.v[3] - b.v[0] * a.v[3],
             a.v[1] * b.v[2] - b.v[1] * a.v[2], a.v[1] * b.v[3] - b.v[1] * a.v[3], a.v[2] * b.v[3] - b.v[2] * a.v[3]}};
}

template <class T>
Pl<T> join(const Ln<T>& L, const Pt<T>& p) {
    return {{L.v[0] * p.v[2] - L.v[1] * p.v[1] + L.v[3] * p.v[0], L.v[0] * p.v[3] - L.v[2] * p.v[1] + L.v[4] * p.v[0],
             L.v[1] * p.v[3] - L.v[2] * p.v[2] + L.v[5] * p.v[0], L.v[3] * p.v[3] - L.v[4] * p.v[2] + L.v[5] * p.v[1]}};
}

template <class T>
Ln<T> meet(const Pl<T>& A, const Pl<T>& B) {
    return {{A.v[0] * B.v[1] - A.v[1] * B.v[0], A.v[0] * B.v[2] - A.v[2] * B.v[0], A.v[1] * B.v[2] - A.v[2] * B.v[1],
             A.v[0] * B.v[3] - A.v[3] * B.v[0], A.v[1] * B.v[3] - A.v[3] * B.v[1], A.v[2] * B.v[3] - A.v[3] * B.v[2]}};
}

template <class T>
Pt<T> meet(const Ln<T>& L, const Pl<T>& P) {
    return {{L.v[2] * P.v[0] - L.v[1] * P.v[1] + L.v[0] * P.v[2], L.v[4] * P.v[0] - L.v[3] * P.v[1] + L.v[0] * P.v[3],
             L.v[5] * P.v[0] - L.v[3] * P.v[2] + L.v[1] * P.v[3], L.v[5] * P.v[1] - L.v[4] * P.v[2] + L.v[2] * P.v[3]}};
}

template <class T>
T dot(const Ln<T>& a, const Ln<T>& b) {
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3] + a.v[4] * b.v[4] + a.v[5] * b.v[5];
}

template <class T>
T dot(const Pl<T>& a, const Pl<T>& b) {
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2] + a.v[3] * b.v[3];
}

// A double with a bound on its magnitude; the bound of a result comes from the bounds of
// its inputs only (differences add bounds).
struct Bounded {
    double v, m;
};
inline Bounded operator+(Bounded a, Bounded b) { return {a.v + b.v, a.m + b.m}; }
inline Bounded operator-(Bounded a, Bounded b) { return {a.v - b.v, a.m + b.m}; }
inline Bounded operator*(Bounded a, Bounded b) { return {a.v * b.v, a.m * b.m}; }

}  // namespace homog
