#include "model/mesh_maps.h"

#include <cmath>
#include <cstring>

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
    uint64_t operator()(const PosKey& k) const { return positionKeyHash(k.x, k.y, k.z); }
};
struct EdgeKey {
    uint32_t lo, hi;
    bool operator==(const EdgeKey& o) const { return lo == o.lo && hi == o.hi; }
};
struct EdgeHash {
    uint64_t operator()(const EdgeKey& k) const { return edgeKeyHash(k.lo, k.hi); }
};

// Open-addressing hash table (linear probing, power-of-two slots, never shrinks): one flat array
// instead of a node per key, for meshes of millions of vertices and edges.
template <typename Key, typename Hash>
class FlatMap {
public:
    explicit FlatMap(size_t expected) {
        size_t cap = 16;
        while (cap < expected * 2) cap <<= 1;
        slots_.resize(cap);
        used_.assign(cap, 0);
    }
    // The value stored under key, inserting value when the key is new; second is true then.
    std::pair<uint32_t, bool> tryEmplace(const Key& key, uint32_t value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        size_t i = slotOf(key);
        while (used_[i]) {
            if (slots_[i].key == key) return {slots_[i].value, false};
            i = (i + 1) & (slots_.size() - 1);
        }
        used_[i] = 1;
        slots_[i] = {key, value};
        ++size_;
        return {value, true};
    }

private:
    struct Slot {
        Key key;
        uint32_t value;
    };
    // The key's hash, its bits spread before the slot is taken from the low ones (the XOR of the
    // coordinate hashes leaves similar keys close together).
    size_t slotOf(const Key& key) const {
        uint64_t h = Hash()(key);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h) & (slots_.size() - 1);
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        std::vector<uint8_t> oldUsed = std::move(used_);
        slots_.assign(old.size() * 2, Slot{});
        used_.assign(old.size() * 2, 0);
        for (size_t j = 0; j < old.size(); ++j) {
            if (!oldUsed[j]) continue;
            size_t i = slotOf(old[j].key);
            while (used_[i]) i = (i + 1) & (slots_.size() - 1);
            used_[i] = 1;
            slots_[i] = old[j];
        }
    }
    std::vector<Slot> slots_;
    std::vector<uint8_t> used_;
    size_t size_ = 0;
};

// The grid position of c: trunc(r * c) * step with a 32-bit grid number. Beyond 2^31 steps the
// floats are spaced wider than the grid (a float step there is over a hundred grid steps), so c is
// its own grid position: a saturated grid number would send every such coordinate to one point.
float gridPosition(float c, float r, float step) {
    const float v = r * c;
    if (std::isnan(v)) return 0.f;
    if (std::fabs(v) < 2147483648.f) return static_cast<float>(static_cast<int32_t>(v)) * step;
    return c;
}

// keepFirst: each merged position keeps its first input coordinates instead of the key's.
template <typename Quantise>
void weld(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices, Quantise q,
          bool keepFirst = false) {
    const size_t count = in.size() / 3;
    // A closed mesh has about one position per six corners; the table grows when there are more.
    FlatMap<PosKey, PosHash> map(count / 6);
    std::vector<PosKey> order;
    outIndices.reserve(outIndices.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const PosKey k{q(in[3 * i]), q(in[3 * i + 1]), q(in[3 * i + 2])};
        const auto [value, inserted] = map.tryEmplace(k, static_cast<uint32_t>(order.size()));
        if (inserted) order.push_back(keepFirst ? PosKey{in[3 * i], in[3 * i + 1], in[3 * i + 2]} : k);
        outIndices.push_back(value);
    }
    outPoints.resize(order.size() * 3);
    for (size_t n = 0; n < order.size(); ++n) {
        outPoints[3 * n] = order[n].x;
        outPoints[3 * n + 1] = order[n].y;
        outPoints[3 * n + 2] = order[n].z;
    }
}

// Counts an edge used by `uses` triangles: open with one, shared with three or more.
int tallyEdge(uint32_t uses, int32_t& open, int32_t& shared) {
    if (uses < 2) {
        ++open;
        return 1;
    }
    if (uses > 2) {
        ++shared;
        return 2;
    }
    return 0;
}

}  // namespace

uint64_t positionKeyHash(float x, float y, float z) { return floatHash(x) ^ floatHash(y) ^ floatHash(z); }

uint64_t edgeKeyHash(uint32_t lo, uint32_t hi) { return uintHash(lo) ^ floatHash(static_cast<float>(hi)); }

void weldVerticesOnGrid(const std::vector<float>& in, std::vector<float>& outPoints, std::vector<uint32_t>& outIndices,
                        float step) {
    const float r = 1.f / step;
    weld(in, outPoints, outIndices, [r, step](float c) { return gridPosition(c, r, step); });
}

void weldVerticesNearGrid(const std::vector<float>& in, std::vector<float>& outPoints,
                          std::vector<uint32_t>& outIndices, float step) {
    const float r = 1.f / step;
    weld(in, outPoints, outIndices, [r, step](float c) { return gridPosition(c, r, step); }, true);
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
    FlatMap<EdgeKey, EdgeHash> map(indices.size() / 2 + 16);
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
            const auto [edge, inserted] = map.tryEmplace(k, static_cast<uint32_t>(table.size() - base));
            if (inserted) {
                table.emplace_back();
                table.back().reserve(6);  // most edges are shared by two triangles
                table.back().insert(table.back().end(), {t, p[0], p[1]});
            } else {
                table[base + edge].insert(table[base + edge].end(), {t, p[0], p[1]});
            }
        }
    }
    open = 0;
    shared = 0;
    int flags = 0;
    for (const auto& e : table) flags |= tallyEdge(static_cast<uint32_t>(e.size() / 3), open, shared);
    return flags;
}

int countEdgeUses(const std::vector<uint32_t>& indices, int32_t& open, int32_t& shared) {
    FlatMap<EdgeKey, EdgeHash> map(indices.size() / 2 + 16);
    std::vector<uint32_t> uses;
    uses.reserve(indices.size() / 2);
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t va = indices[i + k], vb = indices[i + (k + 1) % 3];
            const EdgeKey key{std::min(va, vb), std::max(va, vb)};
            const auto [edge, inserted] = map.tryEmplace(key, static_cast<uint32_t>(uses.size()));
            if (inserted) uses.push_back(1);
            else ++uses[edge];
        }
    }
    open = 0;
    shared = 0;
    int flags = 0;
    for (uint32_t u : uses) flags |= tallyEdge(u, open, shared);
    return flags;
}

int checkEdges(const std::vector<uint32_t>& indices) {
    int32_t open = 0, shared = 0;
    return countEdgeUses(indices, open, shared);
}
