// Reads arbitrary bytes as an SVG file; every emitted value must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "import2d/svg/svg_reader.h"

int kvqFuzzSvgReader(const uint8_t* data, size_t size) {
    auto reader = SVGContainer::fromText(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    std::vector<BezierPath> out;
    reader->collectOutlines(out);
    // A refused file appends nothing.
    if (reader->failed() && !out.empty()) __builtin_trap();
    for (const BezierPath& path : out)
        for (const BezierContour& c : path.contours) {
            if (c.inHandles.size() != c.points.size() || c.outHandles.size() != c.points.size()) __builtin_trap();
            for (size_t i = 0; i < c.points.size(); ++i)
                for (const Vec2* v : {&c.points[i], &c.inHandles[i], &c.outHandles[i]})
                    if (!std::isfinite(v->x) || !std::isfinite(v->y)) __builtin_trap();
        }
    return 0;
}
