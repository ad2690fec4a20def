// Outline record files (paths in their 1001 envelopes) and the outline fixture JSON over arbitrary
// bytes; whatever is read is written back, flattened and filled.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "outlines/bezier_path.h"
#include "outlines/contour_style.h"
#include "outlines/outline_json.h"

int kvqFuzzOutlineRecords(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BezierPath> paths;
    {
        std::istringstream is(bytes);
        BinaryInStream in(&is);
        for (int i = 0; i < 4 && is.peek() != std::char_traits<char>::eof(); ++i) {
            BezierPath p;
            BinarySerializable::readVersioned(p, in);
            paths.push_back(std::move(p));
            if (is.fail()) break;
        }
    }
    std::string error;
    parseOutlineJson(bytes, paths, error);
    for (BezierPath& p : paths) {
        std::ostringstream os;
        BinaryOutStream out(&os);
        p.write(out);
        PolygonSet set;
        p.flattenAllInto(set);
        std::vector<uint32_t> pixels(64 * 64);
        p.renderToBitmap(pixels.data(), 64, 64, Vec2(), 0.1f, ContourStyle(0xffffffffu, 0, 0));
    }
    (void)outlineJsonText(paths);
    return 0;
}
