/*
 * Keeps a frame described by centre, size, scale and angle, and turns it into matrices for the
 * shapes inside. dragHandle changes these values from pointer movement, and apply, applyForDrawing
 * and inverseMapping build matrices from the result. handlePoints is the one source of handle
 * positions for hit testing, dragging and drawing. hitHandle depends on handleSize, which draw
 * sets from the zoom. The pivot is the place the frame started from and the centre is where it is
 * now.
 */
#include "import2d/plenara/selection_frame.h"

#include <cmath>

#include "platform/draw2d.h"

namespace {
constexpr float kDegreesPerRadian = 57.29578f;
// Small enough to act as zero scale, yet its reciprocal, about 8.5e37, still fits a float, so
// inverseMapping can divide by it.
constexpr float kSmallestNormal = 1.1754944e-38f;

Matrix34 translation34(float x, float y) {
    Matrix34 m;
    m.setTranslation({x, y, 0.f});
    return m;
}

// False for zero, subnormal, infinite and NaN values. Negative values pass, which mirrored scales
// need.
bool usable(float v) { return std::isnormal(v); }
}  // namespace

float usableScale(float v) { return usable(v) ? v : kSmallestNormal; }

// At 90 degrees the x axis becomes (0, 1) and the y axis (-1, 0).
Matrix34 frameRotation(float degrees) {
    const float t = degrees / kDegreesPerRadian;
    Matrix34 r;
    r.setAxis(0, {std::cos(t), std::sin(t), 0.f});
    r.setAxis(1, {-std::sin(t), std::cos(t), 0.f});
    return r;
}

// The margins form an upright box and include its edge. On an equal distance the earlier candidate
// wins, and best changes only when the result is true.
bool pointNearer(const Vec2& p, const Vec2& q, float mx, float my, float& best) {
    if (std::fabs(p.x - q.x) > mx || std::fabs(p.y - q.y) > my) return false;
    const float d = (p - q).length();
    if (d >= best) return false;
    best = d;
    return true;
}

Vec2 turnedOffset(const Vec2& p, const Vec2& v, float degrees) {
    const Vec3 t = frameRotation(degrees).transformDirection({v.x, v.y, 0.f});
    return {p.x + t.x, p.y + t.y};
}

SelectionFrame::SelectionFrame(const Vec2& c, const Vec2& s, float a)
    : centre(c), size(s), pivot(c), startSize(s), startAngle(a), angle(a) {}

// Starts a new gesture: the start values equal the current ones and the scales return to 1.
// moveOnly, singleHandle, activeHandle and the drawing sizes are not touched, so they carry over
// from earlier use.
void SelectionFrame::init(const Vec2& c, const Vec2& s, const Vec2& p, bool isVisible, bool isDragging, float a) {
    centre = c;
    size = startSize = s;
    pivot = p;
    visible = isVisible;
    dragging = isDragging;
    angle = startAngle = a;
    scale = previousScale = scaleSum = Vec2(1.f, 1.f);
    spareValueA = 1.f;
    spareValueB = 0.f;
    handlesEnabled = spareFlag = true;
    pivotMatrix = Matrix34();
    spareMatrix = Matrix34();
}

// Everything except centre and size returns to its member default, including pivot, startSize,
// moveOnly and visibility. Call init before using apply again if those matter.
void SelectionFrame::resetKeepingPlace() {
    SelectionFrame fresh;
    fresh.centre = centre;
    fresh.size = size;
    *this = fresh;
}

void SelectionFrame::setShown(bool isVisible, bool isDragging) {
    visible = isVisible;
    dragging = isDragging;
}

static Matrix34 rotationAndScale(const SelectionFrame& f) {
    const Matrix34 r = frameRotation(f.angle);
    // A moveOnly frame turns its content but does not scale it.
    if (f.moveOnly) return r;
    Matrix34 s;
    s.setAxis(0, {usableScale(f.scale.x), 0.f, 0.f});
    s.setAxis(1, {0.f, usableScale(f.scale.y), 0.f});
    return r.multiply(s);
}

Matrix34 SelectionFrame::apply(const Matrix34& m) {
    if (moveOnly && singleHandle) {
        Matrix34 out = m;
        // Moves the content by the shift of the left edge, without rotation or scale. With a start
        // width of 100, a width of 140 and a centre moved from 50 to 70, the sum is (100 - 140) /
        // 2 + 20 = 0, so widening to the right leaves the content in place.
        out[9] += (startSize.x - size.x) / 2.f + centre.x - pivot.x;
        out[10] += (startSize.y - size.y) / 2.f + centre.y - pivot.y;
        return out;
    }
    // The pivot goes to the origin before the turn and scale, and the centre is added last, so a
    // point at the pivot ends at the centre. The shift is also kept in pivotMatrix, which is why
    // this method is not const.
    pivotMatrix = translation34(-pivot.x, -pivot.y);
    Matrix34 out = m.multiply(pivotMatrix).multiply(rotationAndScale(*this));
    out[9] += centre.x;
    out[10] += centre.y;
    return out;
}

Matrix34 SelectionFrame::applyForDrawing(const Matrix34& m, const Matrix34& parent) {
    if (moveOnly && angle == 0.f) return m;
    // Pivot and centre are carried through the parent matrix first, so the turn happens about
    // their places in the parent's space.
    const Vec3 p = parent.transformPoint({pivot.x, pivot.y, 0.f});
    const Vec3 c = parent.transformPoint({centre.x, centre.y, 0.f});
    pivotMatrix = translation34(-p.x, -p.y);
    Matrix34 out = m.multiply(pivotMatrix).multiply(rotationAndScale(*this));
    out[9] += c.x;
    out[10] += c.y;
    return out;
}

// Sends the centre back to the pivot. usableScale keeps both divisions finite when a scale is
// zero.
Matrix34 SelectionFrame::inverseMapping() const {
    Matrix34 s;
    s.setAxis(0, {1.f / usableScale(scale.x), 0.f, 0.f});
    s.setAxis(1, {0.f, 1.f / usableScale(scale.y), 0.f});
    return translation34(-centre.x, -centre.y).multiply(frameRotation(-angle)).multiply(s).multiply(
        translation34(pivot.x, pivot.y));
}

void SelectionFrame::rotationDelta(float out[4]) const {
    // Measured from startAngle: a start of 30 and an angle of 75 give a 45 degree turn, however
    // often this is called.
    const float t = (angle - startAngle) / kDegreesPerRadian;
    out[0] = std::cos(t);
    out[1] = std::sin(t);
    out[2] = -std::sin(t);
    out[3] = std::cos(t);
}

void SelectionFrame::scaleDelta(float out[4]) {
    // A difference, not a ratio: going from 1 to 1.5 gives 1.5, and going on from 1.5 to 2 gives
    // 1.5 again. scaleSum is then 2. A repeated call without a change gives 1, because
    // previousScale has caught up.
    const float dx = scale.x - previousScale.x, dy = scale.y - previousScale.y;
    out[0] = 1.f + dx;
    out[1] = 0.f;
    out[2] = 0.f;
    out[3] = 1.f + dy;
    scaleSum.x += dx;
    scaleSum.y += dy;
    previousScale = scale;
}

void SelectionFrame::handlePoints(Vec2 out[8]) const {
    const float w = size.x / 2.f, h = size.y / 2.f;
    // Corners come first, then side middles. dragHandle, hitHandle and draw use these positions by
    // index, so the order must not change.
    const Vec2 local[8] = {{-w, h}, {w, h}, {w, -h}, {-w, -h}, {0.f, h}, {w, 0.f}, {0.f, -h}, {-w, 0.f}};
    for (int i = 0; i < 8; ++i) out[i] = turnedOffset(centre, local[i], angle);
}

int SelectionFrame::hitHandle(const Vec2& p) const {
    // 0 means no handle. Results are at most 8; dragHandle also takes 9 and 10, which do not come
    // from here.
    if (!handlesEnabled) return 0;
    Vec2 pts[8];
    handlePoints(pts);
    if (moveOnly) {
        float best = 1000.f;
        // A moveOnly frame offers handle 6 alone, with a vertical margin of the whole frame
        // height.
        return pointNearer(p, pts[5], handleSize, size.y, best) ? 6 : 0;
    }
    float best = 1000.f;
    int found = 0;
    for (int k = 0; k < 8; ++k)
        if (pointNearer(p, pts[k], handleSize, handleSize, best)) found = k + 1;
    return found;
}

void SelectionFrame::dragHandle(int handle, const Vec2& p, const Vec2& previous) {
    const Vec2 delta = p - previous;
    Vec2 pts[8];
    handlePoints(pts);
    if (handle >= 1 && handle <= 8) {
        // Handle numbers start at 1 and so do the entries: handle 1 faces 3, and handle 5 faces 7.
        static const int opposite[8] = {3, 4, 1, 2, 7, 8, 5, 6};
        const bool width = handle <= 4 || handle == 6 || handle == 8;
        const bool height = handle <= 4 || handle == 5 || handle == 7;
        const Vec2 v = pts[handle - 1] - pts[opposite[handle - 1] - 1];
        const float lv = v.length();
        if (!usable(lv)) return;
        // Scales along the line from the opposite handle, which stays in place. For a length of
        // 100 and a drag of 20 along it, r is 1.1 and f is 1.2: the size grows to 120 and the
        // centre moves by 10. A corner uses the same f for both directions, so the proportions
        // hold.
        const float r = (v + delta * 0.5f).length() / lv;
        const float f = 2.f * r - 1.f;
        // Results are built in local copies and stored after all checks, so a rejected drag leaves
        // the frame unchanged.
        Vec2 newSize = size, newScale = scale;
        if (width) {
            newSize.x *= f;
            newScale.x *= f;
            if (!usable(newSize.x) || !usable(newScale.x)) return;
        }
        if (height) {
            newSize.y *= f;
            newScale.y *= f;
            if (!usable(newSize.y) || !usable(newScale.y)) return;
        }
        const Vec2 newCentre = centre + v * (r - 1.f);
        if (!std::isfinite(newCentre.x) || !std::isfinite(newCentre.y)) return;
        size = newSize;
        scale = newScale;
        centre = newCentre;
    } else if (handle == 9) {
        // The 45 degrees make a pointer at direction -45 mean angle 0, which is where handle 3
        // lies on an unturned square frame.
        angle = std::atan2(p.y - centre.y, p.x - centre.x) * kDegreesPerRadian + 45.f;
    } else if (handle == 10) {
        // Scales width and height independently, with handle 3 as the fixed corner of an unturned
        // frame. For a width of 100, dx is -100; a drag of -20 gives rx = 1.1, a width of 120 and
        // a centre shift of -10. A zero dx yields an infinite or NaN size, which the check below
        // rejects.
        const float dx = pts[0].x - pts[2].x, dy = pts[0].y - pts[2].y;
        const float rx = (delta.x / 2.f + dx) / dx, ry = (delta.y / 2.f + dy) / dy;
        const Vec2 newSize(size.x * (2.f * rx - 1.f), size.y * (2.f * ry - 1.f));
        const Vec2 newScale(scale.x * (2.f * rx - 1.f), scale.y * (2.f * ry - 1.f));
        if (!usable(newSize.x) || !usable(newSize.y) || !usable(newScale.x) || !usable(newScale.y)) return;
        const Vec2 newCentre(centre.x + (rx - 1.f) * dx, centre.y + (ry - 1.f) * dy);
        if (!std::isfinite(newCentre.x) || !std::isfinite(newCentre.y)) return;
        size = newSize;
        scale = newScale;
        centre = newCentre;
    }
}

// A rectangle turned with the frame: half extents along the frame's x and y axes.
static void drawTurnedBox(const Vec2& at, float hx, float hy, float degrees, uint32_t fill) {
    const Vec2 q[4] = {turnedOffset(at, {-hx, -hy}, degrees), turnedOffset(at, {hx, -hy}, degrees),
                       turnedOffset(at, {hx, hy}, degrees), turnedOffset(at, {-hx, hy}, degrees)};
    set2DColour(fill);
    fill2DPolygon(q, 4);
    set2DColour(0xff000000u);
    draw2DPolyline(q, 4, true);
}

void SelectionFrame::draw(float zoom) {
    // A zero zoom would make the divisions below infinite.
    if (!visible || zoom == 0.f) return;
    pixel = 1.f / zoom;
    // Dividing by the zoom keeps handles the same size on screen: at zoom 2 they are 2.5 units, or
    // 5 after scaling.
    handleSize = gap = 5.f / zoom;
    Vec2 pts[8];
    handlePoints(pts);
    // Corner, side middle, next corner: 1-5-2, 2-6-3, 3-7-4, 4-8-1.
    static const int ring[8][2] = {{0, 4}, {4, 1}, {1, 5}, {5, 2}, {2, 6}, {6, 3}, {3, 7}, {7, 0}};
    set2DColour(0xff000000u);
    for (const auto& piece : ring) {
        const Vec2 a = pts[piece[0]], b = pts[piece[1]];
        const Vec2 d = b - a;
        const float len = d.length();
        // A piece shorter than its two end gaps would be drawn backwards, so it is left out.
        if (len < 2.f * gap) continue;
        const Vec2 u = d * (1.f / len);
        draw2DLine(a + u * gap, b - u * gap);
    }
    if (!handlesEnabled) return;
    if (!moveOnly) {
        Vec2 side[4] = {pts[4], pts[5], pts[6], pts[7]};
        if (size.x < 2.f * handleSize) {
            // Keeps the side boxes apart on a narrow frame. With a width of 4 and a handle size of
            // 5, the push is 3 and each box sits 5 from the centre.
            const float push = (2.f * handleSize - size.x) / 2.f;
            side[1] = turnedOffset(side[1], {push, 0.f}, angle);
            side[3] = turnedOffset(side[3], {-push, 0.f}, angle);
        }
        if (size.y < 2.f * handleSize) {
            const float push = (2.f * handleSize - size.y) / 2.f;
            side[0] = turnedOffset(side[0], {0.f, push}, angle);
            side[2] = turnedOffset(side[2], {0.f, -push}, angle);
        }
        for (int i = 0; i < 4; ++i) {
            // side[0] is handle 5, hence the offset when comparing with activeHandle.
            const uint32_t fill = activeHandle == i + 5 ? 0xff00ffffu : 0xffffffffu;
            drawTurnedBox(side[i], handleSize / 3.f, handleSize / 3.f, angle, fill);
        }
        set2DColour(0xffcdb454u);
        for (int i = 0; i < 4; ++i) fill2DArc(pts[i], {handleSize, handleSize}, 0.f, 6.2831855f);
    } else if (singleHandle) {
        const uint32_t fill = activeHandle == 6 ? 0xff00ffffu : 0xffffffffu;
        drawTurnedBox(pts[5], handleSize / 3.f, size.y / 2.f + handleSize / 3.f, angle, fill);
    }
}
