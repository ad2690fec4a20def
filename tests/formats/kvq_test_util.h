#pragma once
// Scene and document builders shared by the native document tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include "fake_clock.h"
#include "formats/document/kvq_document.h"
#include "formats/document/kvq_dump.h"
#include "model/mesh_pool.h"
#include "model/scene.h"

namespace kvqtest {

// Fixed wall time (14-Nov-2023 22:13:20 UTC), UTC, C locale for the HEAD date.
class FixedTime {
public:
    FixedTime() : clock_(1000, 1700000000) {
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        tzset();
    }

private:
    FakeClock clock_;
};

// A triangle soup of n triangles, one vertex per corner.
inline PLXRmesh soup(int triangles, const std::string& name = "m", float z = 0.f) {
    PLXRmesh m(name, 0, 0xff808080u);
    for (int t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c) {
            m.vertices.push_back({float(t + c), float(c), z + float(t % 7)});
            m.indices.push_back(static_cast<uint32_t>(m.indices.size()));
        }
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    m.box.fromVertices(m.vertices);
    return m;
}

inline SceneModel meshModel(MeshPool& pool, int index) {
    SceneModel m(index, pool);
    return m;
}

inline std::string write(MeshPool& pool, Scene& scene, bool selectionOnly = false, const std::string& profile = "",
                         const std::string& author = "") {
    kvq::KvqDocumentContext ctx;
    std::stringstream out;
    kvq::writeKvqDocument(ctx, out, pool, scene, profile, selectionOnly, author);
    return out.str();
}

struct ReadResult {
    kvq::KvqDocumentContext ctx;
    std::string profile = "unchanged";
};

inline void read(const std::string& bytes, MeshPool& pool, Scene& scene, ReadResult& r) {
    std::istringstream in(bytes);
    kvq::readKvqDocumentStream(r.ctx, in, static_cast<int64_t>(bytes.size()), pool, scene, r.profile);
}

inline std::string dump(const std::string& bytes) {
    std::istringstream in(bytes);
    return kvq::dumpKvqTree(in, static_cast<int64_t>(bytes.size()));
}

inline size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// Offset of the payload of the first chunk with the tag (after its size field).
inline size_t payloadOf(const std::string& bytes, const std::string& tag, size_t from = 0) {
    const size_t p = bytes.find(tag, from);
    return p == std::string::npos ? p : p + 8;
}

inline uint32_t u32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}
inline void putU32(std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

// Removes the chunk that starts at pos and shrinks the sizes of every chunk holding it.
inline void eraseChunk(std::string& b, size_t pos) {
    const uint32_t removed = 4 + u32At(b, pos + 4);
    std::istringstream lines(dump(b));
    std::vector<std::pair<size_t, size_t>> stack;  // (depth, offset) of the open ancestors
    std::string line;
    while (std::getline(lines, line)) {
        const size_t depth = line.find_first_not_of(' ') / 2;
        const size_t at = std::stoul(line.substr(line.find('@') + 1));
        while (!stack.empty() && stack.back().first >= depth) stack.pop_back();
        if (at == pos) break;
        stack.emplace_back(depth, at);
    }
    for (const auto& [depth, at] : stack) putU32(b, at + 4, u32At(b, at + 4) - removed);
    b.erase(pos, removed);
}

}  // namespace kvqtest
