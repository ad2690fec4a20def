// Developer dump of the items as scanned: one line per contour point and one box line per item.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "import2d/svg/svg_reader.h"

namespace {

void boxLine(std::ostream& box, const SvgBox& r) {
    box << r.minX << ',' << r.minY << ',' << (r.maxX - r.minX) << ',' << (r.maxY - r.minY) << '\n';
}

// Items in the order the outlines come: shapes as read, each group after its items.
struct DumpSink : SVGContainer::Sink {
    std::ofstream& points;
    std::ostringstream boxes;
    explicit DumpSink(std::ofstream& p) : points(p) {}

    void item(SVGItem& item, bool) override {
        write(item.contour, false);
        boxLine(boxes, item.region);
    }
    // Each subpath as an item of its own, handles absolute again.
    void shapeContour(BezierContour& c, bool, bool) override {
        write(c, true);
        boxLine(boxes, {c.bounds.minX, c.bounds.minY, c.bounds.maxX, c.bounds.maxY});
    }
    void write(const BezierContour& c, bool handleOffsets) {
        char line[256];
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Vec2 base = handleOffsets ? c.points[i] : Vec2();
            const Vec2 in = c.inHandles[i] + base, out = c.outHandles[i] + base;
            std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", c.points[i].x, c.points[i].y, in.x,
                          in.y, out.x, out.y);
            points << line;
        }
    }
};

}  // namespace

bool SVGContainer::dumpContours(const std::string& folder, const std::string& fileName) {
    const std::filesystem::path dir(folder);
    std::ofstream points(dir / fileName, std::ios::trunc);
    std::ofstream box(dir / "box.txt", std::ios::trunc);
    if (!points || !box) return false;
    DumpSink sink(points);
    const bool read = scan(sink);
    // The root's box is final once every item is in.
    boxLine(box, region);
    box << sink.boxes.str();
    return read && static_cast<bool>(points) && static_cast<bool>(box);
}
