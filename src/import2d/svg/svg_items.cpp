// Shape items of the SVG reader: attributes to one contour with absolute handles.
#include <algorithm>
#include <cmath>

#include "import2d/svg/svg_reader.h"

namespace {
// A point counts as unset when both coordinates hold the sentinel; one real coordinate is enough
// to make it a position.
bool isUnset(const Vec2& p) { return p.x == kSvgUnset && p.y == kSvgUnset; }
}  // namespace

// The order matters: the points are made from the parsed fields, and the box is measured on the
// finished contour, which the buildPoints versions here leave already mapped by the matrix.
void SVGShape::build(const SvgAttributeMap& attributes) {
    parseAttributes(attributes);
    buildPoints();
    computeBounds();
}

// The box spans the contour's points and leaves the handles out of account. An empty contour keeps
// the unset box, so a shape that draws nothing is not taken for one at the origin.
void SVGShape::computeBounds() {
    region = SvgBox::unset();
    if (contour.points.empty()) return;
    const Vec2& f = contour.points.front();
    region = {f.x, f.y, f.x, f.y};
    for (const Vec2& p : contour.points) {
        if (p.x < region.minX) region.minX = p.x;
        if (p.x > region.maxX) region.maxX = p.x;
        if (p.y < region.minY) region.minY = p.y;
        if (p.y > region.maxY) region.maxY = p.y;
    }
}

// Keeps the three lists the same length, so one index serves a point and both its handles. An
// unset handle becomes the point itself, which a later setOutHandle can replace.
void SVGShape::addPoint(const Vec2& point, const Vec2& in, const Vec2& out) {
    contour.points.push_back(point);
    contour.inHandles.push_back(isUnset(in) ? point : in);
    contour.outHandles.push_back(isUnset(out) ? point : out);
}

// A negative index means the point added last, which is how lineTo reaches the point it starts
// from. An empty contour or an index past the end changes nothing.
void SVGShape::setOutHandle(const Vec2& position, int index) {
    if (contour.points.empty()) return;
    size_t i = index < 0 ? contour.points.size() - 1 : static_cast<size_t>(index);
    if (i >= contour.points.size()) return;
    if (isUnset(contour.inHandles[i]) && !isUnset(contour.outHandles[i])) contour.inHandles[i] = position;
    else contour.outHandles[i] = position;
}

// The field keeps the value it had when the attribute is absent, is a keyword such as auto, or
// does not read, so callers put their default in it first.
void SVGShape::readNumber(const char* name, const SvgAttributeMap& attributes, float& field, int axis) {
    auto it = attributes.find(name);
    if (it == attributes.end()) return;
    // The cast requires every parent to be a container. Without a parent the reference is 0, and
    // svgLength then takes a percentage as a plain number.
    const Vec2 v = parent ? static_cast<const SVGContainer*>(parent)->viewport : Vec2();
    // Percentages refer to the viewport's width for axis 0, its height for axis 1, and otherwise
    // to its diagonal over the root of two. In a 300 by 400 viewport that last one is about 353.6,
    // so r="10%" gives about 35.4.
    const float reference = axis == 0 ? v.x : axis == 1 ? v.y : std::sqrt((v.x * v.x + v.y * v.y) / 2);
    float value = 0;
    try {
        if (svgLength(it->second, reference, value)) field = value;
    } catch (const SvgConversionError&) {
        // A value that is no usable number is ignored: the attribute's default stands.
        if (unreadName.empty()) unreadName = name, unreadValue = it->second;
    }
}

void SVGCircle::parseAttributes(const SvgAttributeMap& a) {
    readNumber("cx", a, cx, 0);
    readNumber("cy", a, cy, 1);
    readNumber("r", a, r, 2);
}

// Four points in the order top, right, bottom, left, with handles along the tangents at kappa
// times the radius. The matrix is applied here, so the callers must not apply it again.
void SVGShape::addEllipsePoints(float cx, float cy, float rx, float ry, float kappa) {
    const float kx = rx * kappa, ky = ry * kappa;
    addPoint({cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry});
    addPoint({cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky});
    addPoint({cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry});
    addPoint({cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky});
    applyMatrixToContour(matrix, contour);
}

// A radius that is not positive draws nothing.
void SVGCircle::buildPoints() {
    if (r > 0) addEllipsePoints(cx, cy, r, r, kappa);
}

void SVGEllipse::parseAttributes(const SvgAttributeMap& a) {
    readNumber("cx", a, cx, 0);
    readNumber("cy", a, cy, 1);
    // A radius that is absent, auto or negative takes the other's value; neither set draws nothing.
    float r[2] = {-1, -1};
    readNumber("rx", a, r[0], 0);
    readNumber("ry", a, r[1], 1);
    // Both lines read the untouched r values, so one valid radius serves both axes: rx="-5" with
    // ry="4" gives 4 and 4. With neither set both stay at -1 and buildPoints adds nothing.
    rx = r[0] < 0 ? r[1] : r[0];
    ry = r[1] < 0 ? r[0] : r[1];
}

void SVGEllipse::buildPoints() {
    if (rx > 0 && ry > 0) addEllipsePoints(cx, cy, rx, ry, kappa);
}

void SVGLine::parseAttributes(const SvgAttributeMap& a) {
    readNumber("x1", a, x1, 0);
    readNumber("y1", a, y1, 1);
    readNumber("x2", a, x2, 0);
    readNumber("y2", a, y2, 1);
}

// Writes a straight side as a cubic with handles at one and two thirds of its length: from (0,0)
// to (9,0) they lie at x 3 and x 6. The start point must already be the last in the contour,
// because its out handle is set here and just the end point is added.
void SVGLine::lineTo(float ax, float ay, float bx, float by) {
    const float t = third;
    Vec2 h1(2 * t * ax + t * bx, 2 * t * ay + t * by);
    Vec2 h2(t * ax + 2 * t * bx, t * ay + 2 * t * by);
    setOutHandle(h1, -1);
    addPoint({bx, by}, h2, kSvgUnsetPoint);
}

void SVGLine::buildPoints() {
    const float t = third;
    addPoint({x1, y1}, {t * x1 + 2 * t * x2, t * y1 + 2 * t * y2}, kSvgUnsetPoint);
    lineTo(x1, y1, x2, y2);
    setOutHandle({(x2 + 2 * x1) / 3, (y2 + 2 * y1) / 3}, -1);
    applyMatrixToContour(matrix, contour);
}

void SVGRect::parseAttributes(const SvgAttributeMap& a) {
    readNumber("x", a, x, 0);
    readNumber("y", a, y, 1);
    readNumber("width", a, width, 0);
    readNumber("height", a, height, 1);
    // A radius that is absent or negative takes the other's value (0 when both are); neither
    // passes half the side it rounds.
    float r[2] = {-1, -1};
    readNumber("rx", a, r[0], 0);
    readNumber("ry", a, r[1], 1);
    if (r[0] < 0) r[0] = r[1];
    if (r[1] < 0) r[1] = r[0];
    // The clamp uses the absolute side because a negative width is not turned away until
    // buildPoints. A width of 10 with rx 8 gives 5.
    rx = std::min(std::max(r[0], 0.0f), std::fabs(width) / 2);
    ry = std::min(std::max(r[1], 0.0f), std::fabs(height) / 2);
}

void SVGRect::buildPoints() {
    // A side that is not positive draws nothing.
    if (!(width > 0 && height > 0)) return;
    // One zero radius is enough to make the corners square.
    if (rx != 0 && ry != 0) {
        buildRounded();
    } else {
        const float t = third;
        // The in handle belongs to the closing left side, a third of the way down from the top
        // corner: y 30 for a side from 0 to 90.
        addPoint({x, y}, {3 * t * x, (y + height) * t + 2 * t * y}, kSvgUnsetPoint);
        lineTo(x, y, x + width, y);
        lineTo(x + width, y, x + width, y + height);
        lineTo(x + width, y + height, x, y + height);
        // The left side adds no fifth point; it runs from the last corner back to the first
        // through their handles. For y 0 and height 90 this one lies at y 60.
        setOutHandle({x, y + 2 * height / 3}, -1);
    }
    applyMatrixToContour(matrix, contour);
}

void SVGRect::buildRounded() {
    const float ex = rx * 0.5523f, ey = ry * 0.5523f;
    const float r = x + width, b = y + height;
    // One side: its straight part from a to b between two corners; a side whose radii take it
    // whole is one point joining its corners.
    auto side = [&](Vec2 a, Vec2 in, Vec2 bEnd, Vec2 out) {
        // With width 100 and rx 50 the top side starts and ends at x 50. Two equal points would
        // leave a side of no length between the corners.
        if (a == bEnd) {
            addPoint(a, in, out);
            return;
        }
        addPoint(a, in, kSvgUnsetPoint);
        lineTo(a.x, a.y, bEnd.x, bEnd.y);
        // After lineTo the last point is the side's end, so this handle starts the corner that
        // leads to the next side's first point.
        setOutHandle(out, -1);
    };
    // Top, right, bottom, left: each side's out handle pairs with the next side's in handle to
    // form a corner, and the last pairs with the first. Changing the order would break these
    // pairs.
    side({x + rx, y}, {x + rx - ex, y}, {r - rx, y}, {r - rx + ex, y});
    side({r, y + ry}, {r, y + ry - ey}, {r, b - ry}, {r, b - ry + ey});
    side({r - rx, b}, {r - rx + ex, b}, {x + rx, b}, {x + rx - ex, b});
    side({x, b - ry}, {x, b - ry + ey}, {x, y + ry}, {x, y + ry - ey});
}

void SVGPolyline::build(const SvgAttributeMap& attributes) {
    parseAttributes(attributes);
    // buildPoints takes the front and back of the list, which must not be empty. Stopping here
    // also leaves the region as it was.
    if (points.empty()) return;
    buildPoints();
    computeBounds();
}

void SVGPolyline::parseAttributes(const SvgAttributeMap& a) {
    auto fill = a.find("fill");
    // An unfilled polyline stays open; otherwise the outline is closed back to its first point.
    if (fill != a.end() && svgKeyword(fill->second, "none")) closed = false;
    auto it = a.find("points");
    if (it != a.end()) parsePoints(it->second);
}

void SVGPolygon::parseAttributes(const SvgAttributeMap& a) {
    auto it = a.find("points");
    if (it != a.end()) parsePoints(it->second);
}

void SVGPolyline::parsePoints(std::string_view text) {
    // A list with an error or an unpaired last number draws nothing, as in rsvg.
    bool whole = true;
    const std::vector<float> n = splitNumbers(text, &whole);
    if (!whole || n.size() % 2 != 0) {
        unreadName = "points", unreadValue = text;
        return;
    }
    // Points are added after the whole list has been accepted, so a failed list leaves none
    // behind.
    for (size_t i = 0; i + 1 < n.size(); i += 2) points.emplace_back(n[i], n[i + 1]);
}

void SVGPolyline::buildPoints() {
    const float t = third;
    const Vec2 first = points.front(), last = points.back();
    if (closed) {
        addPoint(first, {2 * t * last.x + t * first.x, 2 * t * last.y + t * first.y}, kSvgUnsetPoint);
        for (size_t i = 0; i + 1 < points.size(); ++i)
            lineTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
        // The first point is added again as the end of the closing side, so n points give n + 1 in
        // the contour.
        lineTo(last.x, last.y, first.x, first.y);
    } else if (points.size() == 1) {
        addPoint(first, kSvgUnsetPoint, kSvgUnsetPoint);
    } else {
        const Vec2 second = points[1];
        addPoint(first, first, kSvgUnsetPoint);  // an open line's start has no incoming handle
        for (size_t i = 0; i + 1 < points.size(); ++i)
            lineTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    }
    applyMatrixToContour(matrix, contour);
}
