/*
 * Turns Bézier contours into command text for a cutting plotter. write() resets the state,
 * flattens the contours into polylines, puts inner ones first, then maps and clips each edge;
 * segment() works out what is left of the edge and passes it to moveTo and lineTo, which append to
 * text_. Pen state, last position and open binary run carry over from call to call, so setPosition
 * must come before the first lineToClipped of a polyline. buildCutterJob puts the set-up commands
 * in front of finished text.
 */
#include "import2d/plenara/cutter.h"

#include <algorithm>
#include <cmath>

#include "platform/window.h"

// 1.26 gives 25.2 and then 25, -1.26 gives -25. The limits are symmetric, so -2147483648 is never
// returned.
int32_t cutterUnits(float v) {
    const double u = std::trunc(static_cast<double>(v) * 20.0);
    if (!(u > -2147483647.0)) return -2147483647;  // also NaN
    if (u > 2147483647.0) return 2147483647;
    return static_cast<int32_t>(u);
}

CutterCommandWriter::CutterCommandWriter(std::string folder) : folder_(std::move(folder)) { reset(); }

// Looks for the marker file each time, so a change to it takes effect at the next write. binary_
// keeps its value.
void CutterCommandWriter::reset() {
    text_.clear();
    transform_ = Matrix2D();
    relative_ = isExistingFile(folder_.empty() ? std::string(kRelativeMarker) : folder_ + "/" + kRelativeMarker);
    run_ = 0;
    penUp_ = true;
    position_ = Vec2();
    lastX_ = lastY_ = 0;
    clip_.reset();
}

// Run 0 means that no binary run is open. Draws of the same kind continue the open run without a
// new lead.
void CutterCommandWriter::openRun(int run, const char* name) {
    if (run_ == run) return;
    if (run_ != 0) text_ += kEtx;
    text_ += name;
    run_ = run;
}

// Writes v in base 224, lowest digit first, each digit raised by 32, which keeps the bytes clear
// of ETX: 300 in three digits is 76, 1, 0 and gives bytes 108, 33, 32. Whatever exceeds the given
// digits is dropped.
void CutterCommandWriter::appendDigits(uint64_t v, int digits) {
    for (int i = 0; i < digits; ++i) {
        text_ += static_cast<char>(static_cast<uint8_t>(v % 224 + 32));
        v /= 224;
    }
}

void CutterCommandWriter::appendPair(const char* lead, int64_t first, int64_t second) {
    text_ += lead;
    text_ += std::to_string(first);
    text_ += ',';
    text_ += std::to_string(second);
}

// Coordinates go out y first. In absolute mode moveTo(1, 2) gives M40,20, ETX, D40,20, and lineTo
// adds further pairs; in relative mode the point becomes the base of the next difference.
void CutterCommandWriter::moveTo(float x, float y) {
    const int32_t X = cutterUnits(x), Y = cutterUnits(y);
    // Run data can contain the byte for M, so an open run must end before the command.
    if (run_ != 0) {
        text_ += kEtx;
        run_ = 0;
    }
    appendPair("M", Y, X);
    text_ += kEtx;
    if (relative_) {
        lastX_ = X;
        lastY_ = Y;
        if (!binary_) text_ += "E0,0";
    } else {
        appendPair("D", Y, X);
    }
}

void CutterCommandWriter::lineTo(float x, float y) {
    const int32_t X = cutterUnits(x), Y = cutterUnits(y);
    if (!relative_) {
        appendPair(",", Y, X);
        return;
    }
    // Differences are taken between truncated units, so rounding does not build up along a
    // polyline, and in 64 bits, since two int32 values can lie further apart than an int32 holds.
    const int64_t dX = static_cast<int64_t>(X) - lastX_, dY = static_cast<int64_t>(Y) - lastY_;
    if (!binary_) {
        appendPair(",", dY, dX);
    } else if (std::llabs(dY) <= 111 && std::llabs(dX) <= 111) {
        openRun(1, "BE1");
        text_ += static_cast<char>(static_cast<uint8_t>(dY + 144));
        text_ += static_cast<char>(static_cast<uint8_t>(dX + 144));
    } else if (std::llabs(dY) > 1675 || std::llabs(dX) > 1675) {
        openRun(3, "BE3");
        // Long draws hold the absolute position, not the difference. For coordinates from -375482
        // to 375481 the packed value stays below 224 to the fifth power, so five digits hold it.
        const int64_t v = (static_cast<int64_t>(X) + 375482) * 750964 + (static_cast<int64_t>(Y) + 375482);
        appendDigits(static_cast<uint64_t>(v), 5);
    } else {
        openRun(2, "BE2");
        // The largest value is 3352 * 3352 - 1 = 11235903, just under 224 cubed (11239424), so
        // three digits are enough.
        appendDigits(static_cast<uint64_t>((dX + 1676) * 3352 + (dY + 1676)), 3);
    }
    lastX_ = X;
    lastY_ = Y;
}

// Clips against one side at a time, each step using the ends left by the one before. With a box
// from 0 to 10, the edge (-4, 2) to (6, 12) becomes (0, 6) to (6, 12), then (0, 6) to (4, 10).
void CutterCommandWriter::segment(float x0, float y0, float x1, float y1) {
    const boundingBox& b = clip_;
    auto outside = [&] {
        return (x0 < b.minX && x1 < b.minX) || (y0 < b.minY && y1 < b.minY) || (x0 >= b.maxX && x1 >= b.maxX) ||
               (y0 >= b.maxY && y1 >= b.maxY);
    };
    if (outside()) return;
    bool startMoved = false;
    if (!(x0 == x1 && y0 == y1)) {
        // Moves one end onto the line coord = edge, interpolating the other coordinate.
        auto atX = [&](float edge, bool start) {
            // Worked out before the end moves, because it needs the old x0. The conditions below
            // put the edge strictly between both ends, so the divisor is not zero.
            const float y = y0 + (y1 - y0) * (edge - x0) / (x1 - x0);
            if (start) {
                x0 = edge;
                y0 = y;
                startMoved = true;
            } else {
                x1 = edge;
                y1 = y;
            }
        };
        auto atY = [&](float edge, bool start) {
            const float x = x0 + (x1 - x0) * (edge - y0) / (y1 - y0);
            if (start) {
                y0 = edge;
                x0 = x;
                startMoved = true;
            } else {
                y1 = edge;
                x1 = x;
            }
        };
        if (x0 < b.minX && b.minX < x1) atX(b.minX, true);
        else if (b.minX < x0 && x1 < b.minX) atX(b.minX, false);
        if (x0 < b.maxX && b.maxX < x1) atX(b.maxX, false);
        else if (x0 > b.maxX && b.maxX > x1) atX(b.maxX, true);
        if (y0 < b.minY && b.minY < y1) atY(b.minY, true);
        else if (b.minY < y0 && y1 < b.minY) atY(b.minY, false);
        if (y0 < b.maxY && b.maxY < y1) atY(b.maxY, false);
        else if (y0 > b.maxY && b.maxY > y1) atY(b.maxY, true);
    }
    // Catches edges that pass a corner: (-4, 8) to (6, 18) is cut to (0, 12) to (6, 18), which
    // lies wholly above 10.
    if (outside()) return;
    // A clipped start is not where the pen stands, so it needs a move even in mid-polyline.
    if (penUp_ || startMoved) moveTo(x0, y0);
    lineTo(x1, y1);
}

void CutterCommandWriter::setPosition(const Vec2& p) {
    position_ = p;
    penUp_ = true;
}

void CutterCommandWriter::lineToClipped(const Vec2& p) {
    segment(position_.x, position_.y, p.x, p.y);
    // The unclipped end is kept, so the next edge starts at the true point.
    position_ = p;
    penUp_ = false;
}

std::vector<CutterPolyline> flattenForCutter(const BezierPath& path) {
    std::vector<CutterPolyline> lines;
    for (const BezierContour& c : path.contours) {
        const size_t n = c.points.size();
        if (n < 2) continue;
        CutterPolyline line;
        const size_t pieces = c.closed ? n : n - 1;
        for (size_t k = 0; k < pieces; ++k) {
            const size_t next = (k + 1) % n;
            line.polygon.addCubicSegment(c.points[k], c.points[k] + c.outHandles[k], c.points[next] + c.inHandles[next],
                                         c.points[next]);
        }
        // The flattened pieces stop short of their end point: the last one is added here, so an
        // open contour of n points gives n - 1 pieces and a closed one returns to its start.
        line.polygon.addPoint(c.closed ? c.points[0] : c.points[n - 1]);
        lines.push_back(std::move(line));
    }
    auto strictlyInside = [](const boundingBox& in, const boundingBox& out) {
        return out.minX < in.minX && in.maxX < out.maxX && out.minY < in.minY && in.maxY < out.maxY;
    };
    auto area = [](const boundingBox& b) { return b.width() * b.height(); };
    // Nesting goes by bounding box, not outline, and equal boxes do not nest. With boxes of area
    // 100, 25 and 4 inside each other, the third gets the first as parent, then the second. It
    // also stays in the first one's children, so parent is the field to go by.
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const boundingBox& bi = lines[i].polygon.bounds;
            const boundingBox& bj = lines[j].polygon.bounds;
            // Each polyline ends under its tightest container: both directions compare with the
            // container's area.
            if (strictlyInside(bj, bi) && lines[j].parentArea > area(bi)) {
                lines[j].parent = static_cast<int32_t>(i);
                lines[j].parentArea = area(bi);
                lines[i].children.push_back(static_cast<uint32_t>(j));
                ++lines[i].childCount;
            } else if (strictlyInside(bi, bj) && lines[i].parentArea > area(bj)) {
                lines[i].parent = static_cast<int32_t>(j);
                lines[i].parentArea = area(bj);
                lines[j].children.push_back(static_cast<uint32_t>(i));
                ++lines[j].childCount;
            }
        }
    }
    return lines;
}

std::vector<uint32_t> cutterOrder(std::vector<CutterPolyline>& lines) {
    // The tree by final parent: each polyline under its tightest container, children by index.
    std::vector<std::vector<uint32_t>> kids(lines.size());
    std::vector<uint32_t> top;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (lines[i].parent < 0) top.push_back(i);
        else kids[static_cast<size_t>(lines[i].parent)].push_back(i);
    }
    std::stable_sort(top.begin(), top.end(), [&](uint32_t a, uint32_t b) {
        const boundingBox& ba = lines[a].polygon.bounds;
        const boundingBox& bb = lines[b].polygon.bounds;
        return ba.minY < bb.minY || (ba.minY == bb.minY && ba.minX < bb.minX);
    });
    for (CutterPolyline& l : lines)
        if (l.children.size() > 1) std::sort(l.children.begin(), l.children.end());
    // Depth first, inner before outer, without recursion.
    std::vector<uint32_t> order;
    order.reserve(lines.size());
    // If 0 holds 1 and 2, and 1 holds 3, the order is 3, 1, 2, 0.
    for (uint32_t root : top) {
        std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < kids[node].size()) {
                // next is advanced before the push, because push_back can move the stack's storage
                // and leave node and next dangling.
                const uint32_t child = kids[node][next++];
                stack.push_back({child, 0});
            } else {
                order.push_back(node);
                stack.pop_back();
            }
        }
    }
    return order;
}

std::string CutterCommandWriter::write(const BezierPath& path, const Vec2& offset, float scale,
                                       const boundingBox& clip, bool) {
    reset();
    // Must follow reset(), which clears the clip box.
    clip_ = clip;
    std::vector<CutterPolyline> lines = flattenForCutter(path);
    for (uint32_t index : cutterOrder(lines)) {
        const std::vector<Vec2>& pts = lines[index].polygon.points;
        // Clipping comes after this mapping, so clip is in mapped coordinates. With scale 1 and no
        // offset, (10, 10) becomes (10, 9.94), which is 200 and 198 units.
        auto mapped = [&](const Vec2& p) { return Vec2(scale * p.x + offset.x, offset.y + 0.994f * scale * p.y); };
        setPosition(mapped(pts[0]));
        for (size_t k = 1; k < pts.size(); ++k) lineToClipped(mapped(pts[k]));
    }
    return text_;
}

// With flagA set, valueF 20, valueS 3 and flagC clear, body is preceded by FX20,0 then FY0, !3,0
// and FC0, each ended by ETX. A valueF of 18 would give FY1.
std::string buildCutterJob(const std::string& body, bool flagA, uint32_t valueF, uint32_t valueS, bool flagC) {
    std::string t = "FX";
    t += std::to_string(valueF);
    t += ",0";
    t += kEtx;
    t += flagA && valueF > 18 ? "FY0" : "FY1";
    t += kEtx;
    t += '!';
    t += std::to_string(valueS);
    t += ",0";
    t += kEtx;
    t += flagC ? "FC18" : "FC0";
    t += kEtx;
    t += body;
    return t;
}
