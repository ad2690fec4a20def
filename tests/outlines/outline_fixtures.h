#pragma once
// Loading the hand-written outline fixtures and small geometry helpers for the outline tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "outlines/bezier_path.h"
#include "outlines/outline_json.h"

inline std::string outlineFixturePath(const std::string& name) { return std::string(KVQ_OUTLINE_FIXTURES) + "/" + name; }

inline BezierPath loadFixturePath(const std::string& name, size_t index = 0) {
    std::vector<BezierPath> paths;
    std::string error;
    EXPECT_TRUE(loadOutlineJson(outlineFixturePath(name), paths, error)) << error;
    if (paths.size() <= index) {
        ADD_FAILURE() << name << " has no path " << index;
        return BezierPath();
    }
    return paths[index];
}

inline BezierContour squareContour(float x0, float y0, float side, bool ccw = true) {
    BezierContour c;
    if (ccw) {
        c.addPoint({x0, y0});
        c.addPoint({x0 + side, y0});
        c.addPoint({x0 + side, y0 + side});
        c.addPoint({x0, y0 + side});
    } else {
        c.addPoint({x0, y0});
        c.addPoint({x0, y0 + side});
        c.addPoint({x0 + side, y0 + side});
        c.addPoint({x0 + side, y0});
    }
    c.closed = 1;
    return c;
}

// Area of the flattened contour (absolute shoelace).
inline double flattenedArea(const BezierContour& c) { return std::fabs(c.toPolygon().doubledArea()) * 0.5; }
