/*
 * Draws small shapes by writing their points into one set of static arrays and sending them to the
 * gfx layer. A drawer fills g_vertices through put, sets or clears the normal stream where it
 * needs to, then calls draw, which also notes mode and count for lastDraw. Shapes of fixed size
 * index with kSequential; those whose size varies fill g_indices first. Because the arrays are
 * shared, one shape must be sent before the next is written.
 */
#include "view/draw_primitives.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "model/geometry.h"
#include "model/snap_point.h"
#include "platform/gfx.h"
#include "platform/gl.h"

namespace {

using shapes::kArraySize;

float g_normals[kArraySize * 3];
float g_vertices[kArraySize * 3];
uint32_t g_indices[kArraySize];
shapes::LastDraw g_last;

// Ready-made indices 0 to 47 for shapes with a fixed count; the largest here is the filled marker
// letter with 30. A shape with more than 48 vertices needs fillIndices and g_indices.
struct Sequential {
    uint32_t v[48];
    Sequential() {
        for (uint32_t i = 0; i < 48; ++i) v[i] = i;
    }
};
const Sequential kSequential;

void put(int i, const Vec3& p) {
    g_vertices[3 * i] = p.x;
    g_vertices[3 * i + 1] = p.y;
    g_vertices[3 * i + 2] = p.z;
}

void putNormal(int i, const Vec3& n) {
    g_normals[3 * i] = n.x;
    g_normals[3 * i + 1] = n.y;
    g_normals[3 * i + 2] = n.z;
}

void fillIndices(int count) {
    for (int i = 0; i < count; ++i) g_indices[i] = static_cast<uint32_t>(i);
}

void draw(uint16_t mode, int count, const uint32_t* indices, bool flush = true) {
    gfxSetVertexStream(g_vertices, count);
    gfxDrawElements(mode, indices, count);
    g_last = {mode, count};
    if (flush) glFlush();
}

// At most `limit` samples; the last is end exactly.
int sampleAngles(float start, float end, int limit, float* out) {
    // Steps on from start while below end and keeps one slot for end: 0 to 0.05 gives 0, 0.02,
    // 0.04, 0.05. With start at or past end, the result is end alone. Where asserts are off, a
    // span too long for limit is sampled up to the limit and then jumps straight to end.
    int n = 0;
    for (float a = start; a < end && n < limit - 1; a += shapes::kAngleStep) out[n++] = a;
    assert(!(start + shapes::kAngleStep * static_cast<float>(n) < end) && "angle span beyond the shape arrays");
    out[n++] = end;
    return n;
}

float g_angles[kArraySize];

// One line strip through all 12 edges of a box: the z = min face, a step across, the z = max face,
// then the joining edges still undrawn. Three of its 15 segments retrace an edge.
constexpr int kBoxOrder[16][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1},
                                  {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                  {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {1, 0, 0}};

Vec3 boxCorner(const Vec3& min, const Vec3& max, int i) {
    return {kBoxOrder[i][0] ? max.x : min.x, kBoxOrder[i][1] ? max.y : min.y, kBoxOrder[i][2] ? max.z : min.z};
}

}  // namespace

namespace shapes {
const LastDraw& lastDraw() { return g_last; }
const float* vertexArray() { return g_vertices; }
float* writableVertices() { return g_vertices; }
void drawVertices(uint16_t mode, int count) {
    count = std::min(count, kArraySize);
    fillIndices(count);
    gfxSetNormalStream(nullptr);
    draw(mode, count, g_indices);
}
int angleSampleCount(float start, float end) {
    // Same loop as in sampleAngles with the full array as the limit, so the two must change
    // together. drawRingSector stops at half of that and can use fewer.
    int n = 0;
    for (float a = start; a < end && n < kArraySize - 1; a += kAngleStep) ++n;
    return n + 1;
}
}  // namespace shapes

void drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    put(0, a);
    put(1, b);
    put(2, c);
    draw(GL_TRIANGLES, 3, kSequential.v);
}

void drawLine(const Vec3& a, const Vec3& b) {
    put(0, a);
    put(1, b);
    draw(GL_LINE_STRIP, 2, kSequential.v);
}

void drawWireBox(const Vec3& min, const Vec3& max) {
    for (int i = 0; i < 16; ++i) put(i, boxCorner(min, max, i));
    gfxSetNormalStream(nullptr);
    draw(GL_LINE_STRIP, 16, kSequential.v);
}

void drawProjectedWireBox(const Vec3& min, const Vec3& max, const Matrix34& view, bool orthographic) {
    for (int i = 0; i < 16; ++i) put(i, projectPoint(boxCorner(min, max, i), view, orthographic));
    draw(GL_LINE_STRIP, 16, kSequential.v);
}

void drawSolidBox(const Vec3& centre, const Vec3& half) {
    // Faces back, right, front, left, bottom, top; four corners each.
    static const float kFaces[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
        {{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
    };
    static const Vec3 kNormals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    // Each corner is written three times, once per face it touches, because each face needs its
    // own flat normal; hence 24 vertices, not 8. kNormals must keep the order of kFaces.
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            const float* c = kFaces[f][k];
            put(4 * f + k, {centre.x + c[0] * half.x, centre.y + c[1] * half.y, centre.z + c[2] * half.z});
            putNormal(4 * f + k, kNormals[f]);
        }
    gfxSetNormalStream(g_normals, 24);
    draw(GL_QUADS, 24, kSequential.v);
}

void drawArc(const Vec3& c, float radius, float start, float end) {
    const int n = sampleAngles(start, end, kArraySize, g_angles);
    for (int i = 0; i < n; ++i) put(i, {c.x + radius * std::cos(g_angles[i]), c.y + radius * std::sin(g_angles[i]), c.z});
    fillIndices(n);
    gfxSetNormalStream(g_normals, n);
    draw(GL_LINE_STRIP, n, g_indices);
}

void drawFilledArc(const Vec3& c, float radius, float start, float end) {
    // One sample fewer than the array holds, as the centre takes entry 0.
    const int n = sampleAngles(start, end, kArraySize - 1, g_angles);
    put(0, c);
    for (int i = 0; i < n; ++i)
        put(i + 1, {c.x + radius * std::cos(g_angles[i]), c.y + radius * std::sin(g_angles[i]), c.z});
    fillIndices(n + 1);
    gfxSetNormalStream(nullptr);
    draw(GL_TRIANGLE_FAN, n + 1, g_indices);
}

void drawRingSector(const Vec3& c, int axis, float ra, float rb, float start, float end) {
    if (axis < 0 || axis > 2) return;
    // Two vertices go in per angle, so 500 angles already fill all 1000 entries.
    const int n = sampleAngles(start, end, kArraySize / 2, g_angles);
    for (int i = 0; i < n; ++i) {
        const float ca = std::cos(g_angles[i]), sa = std::sin(g_angles[i]);
        Vec3 p, q;
        if (axis == 0) {
            p = {c.x + ra * ca, c.y, c.z + ra * sa};
            q = {c.x + rb * ca, c.y, c.z + rb * sa};
        } else if (axis == 1) {
            // The two radii swap places here, which reverses the strip's winding compared with
            // writing ra first.
            p = {c.x + rb * ca, c.y + rb * sa, c.z};
            q = {c.x + ra * ca, c.y + ra * sa, c.z};
        } else {
            p = {c.x, c.y + ra * ca, c.z + ra * sa};
            q = {c.x, c.y + rb * ca, c.z + rb * sa};
        }
        put(2 * i, p);
        put(2 * i + 1, q);
        putNormal(2 * i, {0, 1, 0});
        putNormal(2 * i + 1, {0, 1, 0});
    }
    fillIndices(2 * n);
    gfxSetNormalStream(g_normals, 2 * n);
    draw(GL_TRIANGLE_STRIP, 2 * n, g_indices);
}

void drawQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, bool filled) {
    put(0, a);
    put(1, b);
    put(2, c);
    put(3, d);
    if (filled) {
        draw(GL_QUADS, 4, kSequential.v, false);
        return;
    }
    // A strip does not close itself, so the first corner is repeated as a fifth point.
    put(4, a);
    draw(GL_LINE_STRIP, 5, kSequential.v, false);
}

void drawThickLine(const Vec3& p0, const Vec3& p1, float w) {
    Vec2 d{p1.x - p0.x, p1.y - p0.y};
    const float len = d.length();
    // Scales the x-y direction to length w; its perpendicular then offsets both ends. From (0,0)
    // to (10,0) with w = 2 the corners lie at y = 2 and y = -2, a band 4 wide. Ends with the same
    // x and y get a zero offset instead of a division by zero.
    d = len > 0.f ? d * (w / len) : Vec2{0.f, 0.f};
    put(0, {p0.x - d.y, p0.y + d.x, p0.z});
    put(1, {p0.x + d.y, p0.y - d.x, p0.z});
    put(2, {p1.x - d.y, p1.y + d.x, p1.z});
    put(3, {p1.x + d.y, p1.y - d.x, p1.z});
    draw(GL_TRIANGLE_STRIP, 4, kSequential.v);
}

void drawMarkerMesh(const Vec3& pos, const SnapPoint& point, float scale, bool filled) {
    if (point.showsLetter) {
        // Points 0 to 3 are the inner triangle and 4 to 11 the outer outline. Each contour ends by
        // repeating its first point, which the unfilled branch relies on to tell them apart.
        static const Vec2 kLetter[12] = {{-1, 0}, {0, 3},   {1, 0},   {-1, 0}, {-2, -2}, {-3, -5},
                                         {-5, -5}, {0, 7}, {5, -5}, {3, -5}, {2, -2},  {-2, -2}};
        static const int kTriangles[10][3] = {{6, 5, 4},  {6, 4, 0},  {6, 0, 7}, {0, 1, 7}, {1, 2, 7},
                                              {8, 7, 2}, {10, 8, 2}, {9, 8, 10}, {10, 2, 0}, {4, 10, 0}};
        const float f = scale * point.markerSize * 4.f;
        const Vec3 at{pos.x + 10.f * scale, pos.y - 10.f * scale, pos.z};
        auto letterPoint = [&](int i) { return Vec3{at.x + kLetter[i].x * f, at.y + kLetter[i].y * f, at.z}; };
        if (filled) {
            for (int t = 0; t < 10; ++t)
                for (int k = 0; k < 3; ++k) put(3 * t + k, letterPoint(kTriangles[t][k]));
            gfxSetNormalStream(nullptr);
            draw(GL_TRIANGLES, 30, kSequential.v);
        } else {
            int contourStart = 0;
            for (int i = 1; i < 12; ++i) {
                // At i = 4, point 3 equals point 0, so no line is drawn from 3 to 4 and point 4
                // starts the next contour.
                if (i - 1 != contourStart && kLetter[i - 1] == kLetter[contourStart]) {
                    contourStart = i;  // the previous point closed its contour
                    continue;
                }
                drawLine(letterPoint(i - 1), letterPoint(i));
            }
        }
    }
    const float r = 8.f * scale * point.markerSize;
    const int n = sampleAngles(0.f, 6.28f, kArraySize - 1, g_angles);
    int k = 0;
    if (filled) put(k++, pos);
    for (int i = 0; i < n; ++i) put(k++, {pos.x + r * std::cos(g_angles[i]), pos.y + r * std::sin(g_angles[i]), pos.z});
    fillIndices(k);
    gfxSetNormalStream(nullptr);
    draw(filled ? GL_TRIANGLE_FAN : GL_LINE_STRIP, k, g_indices);
}
