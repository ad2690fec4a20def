// Drawing of the transform manipulator's handles, in pick ids or as the user sees them.
#include <cmath>

#include "model/geometry.h"
#include "model/scene.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "view/draw_primitives.h"
#include "view/scene_editor.h"
#include "view/transform_manipulator.h"
#include "view/ui_shapes.h"

namespace {

constexpr float kStep = 0.02f;
constexpr float kTurn = 6.2831855f;

struct Projector {
    const Matrix34& view;
    bool ortho;
    Vec3 operator()(const Vec3& p) const { return projectPoint(p, view, ortho); }
};

// Writes vertices into the shared array, at most its size.
struct VertexWriter {
    // Each writer starts again at the front of the same array, so a shape has to be drawn before
    // the next writer is filled.
    float* v = shapes::writableVertices();
    int n = 0;
    void put(const Vec3& p) {
        // Surplus vertices are dropped without notice, so loops that need a closing pair stop
        // early to leave room for it.
        if (n >= shapes::kArraySize) return;
        v[3 * n] = p.x;
        v[3 * n + 1] = p.y;
        v[3 * n + 2] = p.z;
        ++n;
    }
};

// The two directions spanning the circle of an axis code, and its axis.
void circleFrame(int code, const Matrix34& r, Vec3& u, Vec3& w, Vec3& axis) {
    const Vec3 x = r.axis(0), y = r.axis(1), z = r.axis(2);
    // Codes are not axis numbers: 0 turns about y, 1 about z, others about x. Angle 0 lies along u
    // and a quarter turn along w. For code 0 that runs from x to z, against the right-handed sense
    // of the other two, and ring 14 takes its swept angle negated.
    if (code == 0) u = x, w = z, axis = y;
    else if (code == 1) u = x, w = y, axis = z;
    else u = y, w = z, axis = x;
}

// across sets the two points apart along the axis, like the wall of a drum; otherwise they lie
// along the radius, so radius 10 and width 2 give 9 and 11. Width 0 makes them coincide, which
// forms an arrow tip.
void writeArcVertexPair(VertexWriter& out, const Vec3& centre, float angle, float radius, float width, bool across,
                        int code, const Projector& project, const Matrix34& r) {
    Vec3 u, w, axis;
    circleFrame(code, r, u, w, axis);
    const Vec3 dir = u * std::cos(angle) + w * std::sin(angle);
    if (across) {
        const Vec3 p = centre + dir * radius;
        out.put(project(p - axis * (width / 2.f)));
        out.put(project(p + axis * (width / 2.f)));
    } else {
        out.put(project(centre + dir * (radius - width / 2.f)));
        out.put(project(centre + dir * (radius + width / 2.f)));
    }
}

// One strip runs tip, head, shaft, head, tip. f is the angle each head covers beyond start and
// end, g is the head's width, and the shaft is c / 2 wide. Start and end are written with both
// widths, which makes the square shoulder between head and shaft.
void drawCurvedArrowBand(bool across, int code, const Vec3& centre, float radius, float c, float start, float end,
                         float f, float g, const Projector& project, const Matrix34& r) {
    VertexWriter out;
    writeArcVertexPair(out, centre, start - f, radius, 0.f, across, code, project, r);
    writeArcVertexPair(out, centre, start, radius, g, across, code, project, r);
    // The margin of 8 leaves room for the pair written here and the three pairs after the loop.
    for (float a = start; a < end && out.n < shapes::kArraySize - 8; a += kStep)
        writeArcVertexPair(out, centre, a, radius, c / 2.f, across, code, project, r);
    writeArcVertexPair(out, centre, end, radius, c / 2.f, across, code, project, r);
    writeArcVertexPair(out, centre, end, radius, g, across, code, project, r);
    writeArcVertexPair(out, centre, end + f, radius, 0.f, across, code, project, r);
    shapes::drawVertices(GL_TRIANGLE_STRIP, out.n);
}

// Two bands at right angles, since a single flat one would vanish when seen edge on.
void drawCurvedDoubleArrow(int code, const Vec3& centre, float radius, float c, float start, float end, float f,
                           float g, const Projector& project, const Matrix34& r) {
    drawCurvedArrowBand(true, code, centre, radius, c, start, end, f, g, project, r);
    drawCurvedArrowBand(false, code, centre, radius, c, start, end, f, g, project, r);
}

void reduceAngles(float& from, float& to) {
    // The divisor is 0.001 above a full turn, so 6.2831855 survives where an exact modulus would
    // make it 0 and collapse the ring. fmod keeps the sign and the swap orders the pair: 0 and
    // -0.5 become -0.5 and 0.
    from = std::fmod(from, 6.2841854f);
    to = std::fmod(to, 6.2841854f);
    if (from > to) std::swap(from, to);
}

Vec3 circlePoint(const Vec3& centre, int code, const Matrix34& r, float a, float radius) {
    Vec3 u, w, axis;
    circleFrame(code, r, u, w, axis);
    return centre + (u * std::cos(a) + w * std::sin(a)) * radius;
}

void drawAnnulusSector(const Vec3& centre, float from, float to, float ri, float ro, int code, const Projector& project,
                       const Matrix34& r) {
    reduceAngles(from, to);
    VertexWriter out;
    for (float a = from; a < to && out.n < shapes::kArraySize - 4; a += kStep) {
        out.put(project(circlePoint(centre, code, r, a, ri)));
        out.put(project(circlePoint(centre, code, r, a, ro)));
    }
    // Closes the sector exactly at its end angle, which the steps need not hit.
    out.put(project(circlePoint(centre, code, r, to, ri)));
    out.put(project(circlePoint(centre, code, r, to, ro)));
    shapes::drawVertices(GL_TRIANGLE_STRIP, out.n);
}

// With step 0 only the line at the end angle is drawn, which is how single radial lines are made.
// A full turn at step 0.2617994 gives 24 ticks plus the closing one on top of the first, so 25 is
// returned.
int drawRadialTicks(const Vec3& centre, float from, float to, float ri, float ro, float step, int code,
                    const Projector& project, const Matrix34& r) {
    reduceAngles(from, to);
    VertexWriter out;
    // Whole steps counted from `from`, so rounding never adds a tick just short of `to`.
    if (step > 0.f)
        for (int k = 0; out.n < shapes::kArraySize - 4; ++k) {
            const float a = from + static_cast<float>(k) * step;
            if (!(a < to - 1e-4f)) break;
            out.put(project(circlePoint(centre, code, r, a, ri)));
            out.put(project(circlePoint(centre, code, r, a, ro)));
        }
    out.put(project(circlePoint(centre, code, r, to, ri)));
    out.put(project(circlePoint(centre, code, r, to, ro)));
    shapes::drawVertices(GL_LINES, out.n);
    return out.n / 2;
}

// a is the gap above base, b the shaft's height and c its half-width, d the head's height and e
// its half-width. With a = 5, b = 3 and d = 3 the apex is 11 above base.
void drawLiftArrow(const Vec3& base, float a, float b, float c, float d, float e, const Projector& project) {
    static const float kCorners[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    VertexWriter out;
    for (const auto& k : kCorners) {
        out.put(project(base + Vec3{k[0] * c, a, k[1] * c}));
        out.put(project(base + Vec3{k[0] * c, a + b, k[1] * c}));
    }
    const Vec3 apex = base + Vec3{0, a + b + d, 0};
    for (const auto& k : kCorners) {
        out.put(project(base + Vec3{k[0] * e, a + b, k[1] * e}));
        out.put(project(apex));
    }
    shapes::drawVertices(GL_TRIANGLE_STRIP, out.n);
}

void drawScreenSquare(const Vec3& p, float w, float h, const Matrix34& view, bool filled, bool ortho) {
    if (view.transformPoint(p).z > 1.f) return;
    const Vec3 q = projectPoint(p, view, ortho);
    VertexWriter out;
    // The size is added after projection, so the square does not shrink with distance.
    out.put({q.x - w / 2, q.y - h / 2, q.z});
    out.put({q.x + w / 2, q.y - h / 2, q.z});
    out.put({q.x + w / 2, q.y + h / 2, q.z});
    out.put({q.x - w / 2, q.y + h / 2, q.z});
    if (!filled) out.put({q.x - w / 2, q.y - h / 2, q.z});
    shapes::drawVertices(filled ? GL_TRIANGLE_FAN : GL_LINE_STRIP, out.n);
}

void colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { glColor4ub(r, g, b, a); }

// Where handle id sits on the box tb (model space when attached): the scale squares, and the
// centres of the rotation rings (13 about x, 14 about y, 15 about z).
Vec3 handleAnchor(int id, const Box3& tb) {
    const Vec3 c = tb.centre();
    // Ids 1 to 4 are bottom corners, 16 to 19 middles of the bottom edges and 5 the top centre.
    // For a box from 0 to 10 on each axis, 4 is (10, 0, 10) and 17 is (10, 0, 5).
    switch (id) {
        case 1: return {tb.min.x, tb.min.y, tb.min.z};
        case 2: return {tb.max.x, tb.min.y, tb.min.z};
        case 3: return {tb.min.x, tb.min.y, tb.max.z};
        case 4: return {tb.max.x, tb.min.y, tb.max.z};
        case 5: return {c.x, tb.max.y, c.z};
        case 16: return {tb.min.x, tb.min.y, c.z};
        case 17: return {tb.max.x, tb.min.y, c.z};
        case 18: return {c.x, tb.min.y, tb.min.z};
        case 19: return {c.x, tb.min.y, tb.max.z};
        case 13: return {tb.min.x, tb.min.y, c.z};
        case 14: return {c.x, tb.min.y, c.z};
        case 15: return {c.x, tb.min.y, tb.min.z};
        default: return c;
    }
}

bool sideView(const Matrix34& m) {
    // True from 45 to 135 and from 225 to 315 degrees, where the x axis points more nearly along
    // the view than z does.
    const float y = m.eulerAngles().y;
    return (y > 0.7853982f && y < 2.3561945f) || (y > 3.926991f && y < 5.4977875f);
}

}  // namespace

// Both choices are vertical planes, so a lift can follow y; the one facing the camera more keeps
// the pointer's ray from running along the plane.
Vec3 TransformManipulator::liftPlaneNormal(const Matrix34& view) { return sideView(view) ? Vec3{1, 0, 0} : Vec3{0, 0, 1}; }

// Gives the plane in which a drag of handle h runs. An attached index outside the scene counts as
// unattached, and then box and the world axes are used. For any other handle it returns false with
// normal and point untouched.
bool TransformManipulator::handlePlane(int32_t h, const Box3& box, const Scene& scene, const Matrix34& view,
                                       Vec3& normal, Vec3& point) const {
    const bool valid = attachedModel >= 0 && static_cast<size_t>(attachedModel) < scene.models.size();
    const SceneModel* node = valid ? &scene.models[static_cast<size_t>(attachedModel)] : nullptr;
    const Matrix34 f = node ? node->localTransform : Matrix34{};
    const Box3 tb = node ? node->modelBox : box;
    const Matrix34 r = f.rotationOnly();
    if (h == 6) {
        const Vec3 o = box.bottomCentre();
        normal = liftPlaneNormal(view);
        point = {o.x, o.y + worldBox.transformed(r).size().y, o.z};
        return true;
    }
    if (h >= 13 && h <= 15) {
        normal = r.axis(h - 13);
    } else if (h == 5) {
        // Handle 5 sits above the model's centre and its plane has to contain the model's y axis,
        // so the normal is x or z, whichever faces the camera more.
        normal = sideView(f.multiply(view)) ? r.axis(0) : r.axis(2);
    } else if ((h >= 1 && h <= 4) || (h >= 16 && h <= 19)) {
        normal = r.axis(1);
    } else {
        return false;
    }
    point = f.transformPoint(handleAnchor(h, tb));
    return true;
}

// drawnHandles is rebuilt here in drawing order. The shapes built in this method use whichever
// colour was set last, so one must be set before each: the handle's id in red when picking,
// otherwise green for the active handle and black or white for the rest.
void TransformManipulator::draw(const Box3& box, const Vec2& angles, float s, const Scene& scene,
                                const Matrix34& view, bool ortho, bool picking, bool shiftHeld) {
    drawnHandles.clear();
    gfxSetUVStream(nullptr);
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    glDisable(GL_CULL_FACE);
    // Flat colours: ids must read back exactly and handles look the same from every side.
    gfxLightingOff();
    glDisable(GL_TEXTURE_2D);

    // Distance of the view's origin in front of the camera. With a radius below 0.025 d, which is
    // 20 at d = 800, transform mode keeps only handle 5 and the lift arrow.
    const float d = -view.m[11];
    const bool tooSmall = d > 0.f ? box.radius / d < 0.025f : true;
    const Vec3 o = box.bottomCentre();
    // Scene length of one handle unit. It grows with distance so that handles keep their size on
    // screen: at d = 800 and s = 1 it is 15 in perspective and 7.5 in orthographic view.
    const float u = ortho ? 7.5f * d / 800.f : 15.f * s * d / 800.f;
    const bool valid = attachedModel >= 0 && static_cast<size_t>(attachedModel) < scene.models.size();
    const SceneModel* node = valid ? &scene.models[static_cast<size_t>(attachedModel)] : nullptr;
    const Matrix34 f = node ? node->localTransform : Matrix34{};
    const Box3 tb = node ? node->modelBox : box;
    const float alpha = node ? appliedAngle : -appliedAngle;
    const Matrix34 mv = f.multiply(view);
    const Matrix34 r = f.rotationOnly();
    const Vec3 ext = worldBox.transformed(r).size();
    float a = angles.y;
    if (a > kTurn) a -= kTurn;
    // The quarter turn the view angle falls in: 2.0 gives floor(1.27) = 1. The align icons choose
    // their edges by it.
    const int q = static_cast<int>(std::floor(a / 3.1415927f * 2.f));
    const Projector project{view, ortho};

    const auto liftArrow = [&](float half, float headLength, float headHalf) {
        drawnHandles.push_back(6);
        drawLiftArrow({o.x, o.y + ext.y, o.z}, 5.f * u, 3.f * u, half * u, headLength * u, headHalf * u, project);
    };

    const auto scaleHandles = [&](float size, bool visible) {
        static const int kSquares[9] = {1, 2, 4, 3, 16, 17, 18, 19, 5};
        for (const int id : kSquares) {
            if (id != 5 && !visible) continue;
            drawnHandles.push_back(id);
            const Vec3 p = handleAnchor(id, tb);
            if (picking) {
                colour(static_cast<uint8_t>(id), 0, 0, 255);
                drawScreenSquare(p, size, size, mv, true, ortho);
            } else {
                if (id == activeHandle) colour(0, 255, 0, 255);
                else colour(255, 255, 255, 255);
                // With s = 1 the visible square is 16 wide and its pick target 40, which makes it
                // easier to hit.
                drawScreenSquare(p, 0.8f * size, 0.8f * size, mv, true, ortho);
            }
        }
    };

    const auto rotationHandles = [&](float bandWidth, float halfSpan, float headLength, float headWidth) {
        const Vec3 sc = f.scale();
        const Vec3 c = tb.centre();
        const Vec3 dd = tb.size();
        const float radius = 3.2f * u;
        struct Axis {
            int id, a, code;
            Vec3 ring;
            float r, inner, outer, rim;
            float sectorFrom, sectorTo, lineA, lineB, sectorInner, sectorOuter, lineOuter;
            Vec3 grip;
            float gripCentre;
            Vec3 cross;
        };
        // The box is in unscaled model space, so its extents are multiplied by the scale first. A
        // base of 6 by 8 at scale 1 gives ry = 0.5 * 10 = 5.
        const float ry = 0.5f * std::sqrt(dd.x * sc.x * dd.x * sc.x + dd.z * sc.z * dd.z * sc.z);
        const float rx = 0.9f * std::sqrt(dd.z * sc.z * dd.z * sc.z + dd.y * sc.y * dd.y * sc.y);
        const float rz = 0.9f * std::sqrt(dd.y * sc.y * dd.y * sc.y + dd.x * sc.x * dd.x * sc.x);
        const float halfPi = 1.5707964f;
        // Angle 0 points along the model's x for ring 14 and along y for ring 13; ring 15 starts
        // at a quarter turn, which in its frame is y too. The grip arrows are centred on the same
        // directions, so they bulge away from the box.
        const Axis axes[3] = {
            {14, 1, 0, f.transformPoint(handleAnchor(14, tb)), ry, ry, ry + 5, ry + 4.6f, -alpha, 0.f, 0.f, -alpha,
             ry / 2, ry + 6, ry + 7, f.transformPoint({tb.max.x, tb.min.y, c.z}) + r.axis(0) * 1.5f, 0.f, {3, 0, 3}},
            {13, 0, 2, f.transformPoint(handleAnchor(13, tb)), rx, rx + 2, rx + 7, rx + 6.6f, 0.f, alpha, 0.f,
             alpha, rx / 2 + 2, rx + 8, rx + 9, f.transformPoint({tb.min.x, tb.max.y, c.z}) + r.axis(1) * 3.f,
             picking ? 6.28f : kTurn, {0, 3, 3}},
            {15, 2, 1, f.transformPoint(handleAnchor(15, tb)), rz, rz + 2, rz + 7, rz + 6.6f, halfPi,
             alpha + halfPi, halfPi, alpha + halfPi, rz / 2 + 2, rz + 8, rz + 9,
             f.transformPoint({c.x, tb.max.y, tb.min.z}) + r.axis(1) * 3.f, halfPi, {3, 3, 0}},
        };
        for (const Axis& ax : axes) {
            drawnHandles.push_back(ax.id);
            if (picking) {
                colour(static_cast<uint8_t>(ax.id), 0, 0, 255);
            } else if (ax.id == activeHandle) {
                const float step = shiftHeld ? 0.2617994f : 0.017453292f;
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                colour(20, 100, 200, 128);
                drawAnnulusSector(ax.ring, 0.f, kTurn, ax.inner, ax.outer, ax.code, project, r);
                // The rim is covered a second time, so blending makes it stand out from the rest
                // of the ring.
                drawAnnulusSector(ax.ring, 0.f, kTurn, ax.rim, ax.outer, ax.code, project, r);
                lastTickLines = drawRadialTicks(ax.ring, 0.f, kTurn, ax.inner, ax.outer, step, ax.code, project, r);
                drawAnnulusSector(ax.ring, ax.sectorFrom, ax.sectorTo, ax.sectorInner, ax.sectorOuter, ax.code,
                                  project, r);
                colour(20, 100, 200, 255);
                drawRadialTicks(ax.ring, ax.lineA, ax.lineA, ax.sectorInner, ax.lineOuter, 0.f, ax.code, project, r);
                drawRadialTicks(ax.ring, ax.lineB, ax.lineB, ax.sectorInner, ax.lineOuter, 0.f, ax.code, project, r);
                colour(0, 255, 0, 255);
                for (int k = 0; k < 3; ++k) {
                    const float len = ax.cross[k];
                    if (len == 0.f) continue;
                    const Vec3 p0 = project(ax.ring - r.axis(k) * len), p1 = project(ax.ring + r.axis(k) * len);
                    drawLine({p0.x, p0.y, -100.f}, {p1.x, p1.y, -100.f});
                }
            } else {
                colour(0, 0, 0, 255);
            }
            drawCurvedDoubleArrow(ax.code, ax.grip, radius, bandWidth, ax.gripCentre - halfSpan,
                                  ax.gripCentre + halfSpan, headLength, headWidth, project, r);
        }
    };

    const auto icons = [&](bool touch) {
        if (!shapes) return;
        const auto icon = [&](int id, const char* name, const Vec3& p, int orientation) {
            drawnHandles.push_back(id);
            shapes->drawShapeTransformed(name, p, orientation, view, Matrix34Identity, u, ortho,
                                         picking ? static_cast<uint32_t>(id) : 0u, !picking && activeHandle == id);
        };
        if (mode == kManipulatorMirror) {
            const char* m = "MirrorArrow";
            icon(24, m, {o.x, o.y + ext.y, o.z}, 0);
            icon(25, m, o, 1);
            icon(23, m, {o.x, o.y + ext.y / 2, o.z + ext.z / 2}, 4);
            icon(22, m, {o.x, o.y + ext.y / 2, o.z - ext.z / 2}, 5);
            icon(21, m, {o.x + ext.x / 2, o.y + ext.y / 2, o.z}, 8);
            icon(20, m, {o.x - ext.x / 2, o.y + ext.y / 2, o.z}, 9);
            return;
        }
        const char* names[3] = {touch ? "LeftJustifyTouch" : "LeftJustify",
                                touch ? "CentreJustifyTouch" : "CentreJustify",
                                touch ? "RightJustifyTouch" : "RightJustify"};
        const bool xBack = q == 1 || q == 2;
        const int xo = xBack ? 5 : 4;
        const float t = xBack ? -0.5f : 0.5f;
        for (int k = 0; k < 3; ++k)
            icon(26 + k, names[k], {o.x + (k - 1) * ext.x / 2, o.y, o.z + t * ext.z}, xo);
        // The upright row stands at the end of the x row that the z row does not touch, so those
        // two stay apart. In quarter 0 that is the (-x, +z) corner with the z row on +x; in
        // quarter 2 it is (+x, -z) with the z row on -x.
        int yo = xo;
        float yoff = 0.5f, yt = t;
        if (q == 0) yo = 6, yoff = 0.5f, yt = 0.5f;
        else if (q == 1) yo = 7, yoff = 0.5f, yt = -0.5f;
        else if (q == 2) yo = 7, yoff = -0.5f, yt = -0.5f;
        else if (q == 3) yo = 6, yoff = -0.5f, yt = 0.5f;
        for (int k = 0; k < 3; ++k)
            icon(29 + k, names[k], {o.x - yoff * ext.x, o.y + 0.5f * k * ext.y, o.z + yt * ext.z}, yo);
        const bool zLeft = q == 2 || q == 3;
        const int zo = zLeft ? 9 : 8;
        const float za = zLeft ? -0.5f : 0.5f;
        for (int k = 0; k < 3; ++k)
            icon(32 + k, names[k], {o.x + za * ext.x, o.y, o.z + (k - 1) * ext.z / 2}, zo);
    };

    if (picking) {
        // With the depth test off, the handle drawn last owns a shared pixel: in transform mode
        // the rotation bands beat the scale squares, and the lift arrow beats both.
        glDisable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        if (mode == kManipulatorTransform) {
            scaleHandles(40.f * s, !tooSmall);
            // The arrow reaches 1.5 + 2.0 = 3.5 radians to each side of its centre, more than half
            // a turn, so the pick target closes round the whole grip circle.
            if (!tooSmall) rotationHandles(2.f * u, 1.5f, 2.0f, u);
            colour(6, 0, 0, 255);
            liftArrow(0.5f, 3.f, 1.f);
        } else if (mode == kManipulatorMirror || (mode == kManipulatorAlign && selectedCount >= 2)) {
            icons(true);
        }
    } else {
        colour(0, 0, 0, 255);
        if (mode != kManipulatorHidden) {
            drawnHandles.push_back(0);  // the box outline
            // Drawn before the depth test goes off, so the scene can still hide parts of the
            // outline if the caller had the test on.
            drawProjectedWireBox(tb.min, tb.max, mv, ortho);
        }
        glDisable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        if (mode == kManipulatorTransform) {
            if (!tooSmall) rotationHandles(0.5f * u, 1.0f, 0.4f, u);
            scaleHandles(20.f * s, !tooSmall);
            if (activeHandle == 6) colour(0, 255, 0, 255);
            else colour(0, 0, 0, 255);
            liftArrow(0.15f, 2.5f, 0.4f);
        } else if (mode == kManipulatorMirror || (mode == kManipulatorAlign && selectedCount >= 2)) {
            icons(false);
        }
    }
    // This method itself turns only culling back on; it leaves the depth test, lighting and 2D
    // texturing off for whatever is drawn next.
    glEnable(GL_CULL_FACE);
}
