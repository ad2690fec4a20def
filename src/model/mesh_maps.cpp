#include "model/mesh_maps.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace {

uint64_t fnv1a(const unsigned char* bytes, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t floatHash(float f) {
    if (f == 0.f) f = 0.f;  // -0 hashes like +0
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const unsigned char b[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    return fnv1a(b, 4);
}

uint64_t uintHash(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return fnv1a(b, 4);
}

struct PosKey {
    float x, y, z;
    bool operator==(const PosKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PosHash {
    size_t operator()(const PosKey& k) const { return static_cast<size_t>(positionKeyHash(k.x, k.y, k.z)); }
};
struct EdgeKey {
    uint32_t lo, hi;
    bool operator==(const EdgeKey& o) const { return lo == o.lo && hi == o.hi; }
};
struct EdgeHash {
    size_t operator()(const EdgeKey& k) const { return static_cast<size_t>(edgeKeyHash(k.lo, k.hi)); }
};

// trunc(v) as a 32-bit integer; NaN gives 0 and out-of-range values saturate.
int32_t truncSaturated(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

template <typename Quantise>
void weld(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices, Quantise q) {
    std::unordered_map<PosKey, uint32_t, PosHash> map;
    std::vector<PosKey> order;
    const size_t count = in.size() / 3;
    map.reserve(count);
    outIndices.reserve(outIndices.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const PosKey k{q(in[3 * i]), q(in[3 * i + 1]), q(in[3 * i + 2])};
        const auto [it, inserted] = map.try_emplace(k, static_cast<uint32_t>(order.size()));
        if (inserted) order.push_back(k);
        outIndices.push_back(it->second);
    }
    outPoints.resize(order.size() * 3);
    for (size_t n = 0; n < order.size(); ++n) {
        outPoints[3 * n] = order[n].x;
        outPoints[3 * n + 1] = order[n].y;
        outPoints[3 * n + 2] = order[n].z;
    }
}

}  // namespace

uint64_t positionKeyHash(float x, float y, float z) { return floatHash(x) ^ floatHash(y) ^ floatHash(z); }

uint64_t edgeKeyHash(uint32_t lo, uint32_t hi) { return uintHash(lo) ^ floatHash(static_cast<float>(hi)); }

void weldVerticesOnGrid(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices,
                        float step) {
    const float r = 1.f / step;
    weld(in, outPoints, outIndices,
         [r, step](float c) { return static_cast<float>(truncSaturated(r * c)) * step; });
}

void weldVerticesExact(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices) {
    weld(in, outPoints, outIndices, [](float c) { return c; });
}

void appendNonDegenerateTriangles(const std::vector<uint32_t>& in, std::vector<uint32_t>& out) {
    for (size_t i = 0; i + 2 < in.size(); i += 3) {
        const uint32_t a = in[i], b = in[i + 1], c = in[i + 2];
        if (a != b && a != c && b != c) out.insert(out.end(), {a, b, c});
    }
}

int countOpenAndSharedEdges(const std::vector<uint32_t>& indices, std::vector<std::vector<uint32_t>>& table,
                            int32_t& open, int32_t& shared) {
    std::unordered_map<EdgeKey, uint32_t, EdgeHash> map;
    map.reserve(indices.size());
    const size_t base = table.size();
    uint32_t t = 0;
    for (size_t i = 0; i + 2 < indices.size(); i += 3, ++t) {
        const uint32_t pos[3][2] = {{static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)},
                                    {static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i + 2)},
                                    {static_cast<uint32_t>(i + 2), static_cast<uint32_t>(i)}};
        for (const auto& p : pos) {
            // The third edge joins corners i and i+2; its key is the sorted vertex pair.
            const uint32_t va = indices[p[0]], vb = indices[p[1]];
            const EdgeKey k{std::min(va, vb), std::max(va, vb)};
            const auto [it, inserted] = map.try_emplace(k, static_cast<uint32_t>(table.size() - base));
            if (inserted)
                table.push_back({t, p[0], p[1]});
            else
                table[base + it->second].insert(table[base + it->second].end(), {t, p[0], p[1]});
        }
    }
    open = 0;
    shared = 0;
    int flags = 0;
    for (const auto& e : table) {
        if (e.size() < 6) {
            ++open;
            flags |= 1;
        } else if (e.size() > 6) {
            ++shared;
            flags |= 2;
        }
    }
    return flags;
}

int checkEdges(const std::vector<uint32_t>& indices) {
    std::vector<std::vector<uint32_t>> table;
    int32_t open = 0, shared = 0;
    return countOpenAndSharedEdges(indices, table, open, shared);
}
