// Developer dump of an item tree: one line per contour point and one box line per item.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "import2d/svg/svg_reader.h"

namespace {

void boxLine(std::ofstream& box, const SvgBox& r) {
    box << r.minX << ',' << r.minY << ',' << (r.maxX - r.minX) << ',' << (r.maxY - r.minY) << '\n' << std::flush;
}

void dumpItemContours(const std::vector<std::unique_ptr<SVGItem>>& children, std::ofstream& points,
                      std::ofstream& box) {
    char line[256];
    for (const auto& child : children) {
        if (!child->children.empty()) {
            dumpItemContours(child->children, points, box);
        } else {
            const BezierContour& c = child->contour;
            for (size_t i = 0; i < c.points.size(); ++i) {
                std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", c.points[i].x, c.points[i].y,
                              c.inHandles[i].x, c.inHandles[i].y, c.outHandles[i].x, c.outHandles[i].y);
                points << line << std::flush;
            }
        }
        boxLine(box, child->region);
    }
}

}  // namespace

bool SVGContainer::dumpContours(const std::string& folder, const std::string& fileName) const {
    const std::filesystem::path dir(folder);
    std::ofstream points(dir / fileName, std::ios::trunc);
    std::ofstream box(dir / "box.txt", std::ios::trunc);
    if (!points || !box) return false;
    boxLine(box, region);
    dumpItemContours(children, points, box);
    return static_cast<bool>(points) && static_cast<bool>(box);
}
