#pragma once
// Keys along a Morton (Z-order) curve, which keep things near each other in space near each
// other in order: boxes sorted by their centres' keys for a tree of them or for merging them
// in groups.
#include <cstdint>

namespace morton {

// Cells a side: 21 bits each, three coordinates to a 64-bit key.
constexpr uint64_t kCells = uint64_t(1) << 21;

// The 21 low bits of v with two zero bits after each: one coordinate of a key, shifted by its
// axis (0, 1 or 2) before the coordinates are or'ed together.
inline uint64_t spread(uint64_t v) {
    v &= kCells - 1;
    v = (v | v << 32) & 0x1f00000000ffffULL;
    v = (v | v << 16) & 0x1f0000ff0000ffULL;
    v = (v | v << 8) & 0x100f00f00f00f00fULL;
    v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
    v = (v | v << 2) & 0x1249249249249249ULL;
    return v;
}

// The cell of x on a side from lo to hi, held within the side; 0 where the side has no length or
// x is no number.
inline uint64_t cell(double x, double lo, double hi) {
    const double top = double(kCells - 1), at = hi > lo ? (x - lo) / (hi - lo) * top : 0;
    return at >= 0 && at <= top ? uint64_t(at) : at > top ? kCells - 1 : 0;
}

}  // namespace morton
