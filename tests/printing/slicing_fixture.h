#pragma once
// Shared pieces of the slicing tests: the committed cube as triangles and job driving.
#include "kvq_build_paths.h"
#include <cstring>
#include <string>
#include <vector>

#include "printing/printer_manager.h"
#include "printing_test_util.h"
#include "temp_xdg.h"

namespace printing_test {

// 12 floats per facet (normal, three vertices) from a binary STL file.
inline std::vector<float> readStlTriangles(const std::string& path) {
    std::string b = readFileOrEmpty(path);
    std::vector<float> out;
    if (b.size() < 84) return out;
    uint32_t n = 0;
    std::memcpy(&n, b.data() + 80, 4);
    for (uint32_t f = 0; f < n && 84 + (f + 1) * 50 <= b.size(); ++f)
        for (int i = 0; i < 12; ++i) {
            float v;
            std::memcpy(&v, b.data() + 84 + f * 50 + i * 4, 4);
            out.push_back(v);
        }
    return out;
}

inline std::vector<float> cubeTriangles() { return readStlTriangles(KVQ_PRINTING_TEST_DIR "/data/cube.stl"); }
// The same cube standing on the bed, as the print preview places a bed's models.
inline std::vector<float> cubeOnBedTriangles() {
    return readStlTriangles(KVQ_PRINTING_TEST_DIR "/data/cube_on_bed.stl");
}

// Steps the manager's jobs until cond holds (bounded).
inline bool stepUntil(printing::PrinterManager& m, const std::function<bool()>& cond, int boundMs = 30000) {
    return waitUntil(
        [&] {
            if (cond()) return true;
            m.advanceNextJob();
            return cond();
        },
        boundMs);
}

}  // namespace printing_test
