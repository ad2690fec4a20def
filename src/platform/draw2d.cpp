/*
 * Draws flat shapes through OpenGL's client-side arrays. A shape writes its corners into a
 * VertexSink, whose draw puts the stored colour and line width into GL and then issues the draw
 * call; arcs are first turned into points and go on through the polyline or polygon function.
 * Colour, line width, vertices and indices are file-wide state without locking, so all calls
 * belong on the thread that holds the GL context. Setting a colour or a width only stores it until
 * the next draw or apply2DColour.
 */
#include "platform/draw2d.h"

#include <cmath>
#include <vector>

#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"

namespace {

// Depth of each vertex the sink writes; it lies inside the -1 to 1 range of the screen projection,
// so nothing is clipped by depth.
constexpr float kZ = -0.9f;
// Radians between neighbouring arc points.
constexpr float kArcStep = 0.1f;
// Arcs with more points than this are refused (a runaway angle span, not a drawing).
constexpr double kMaxArcPoints = 1e6;

uint8_t g_colour[4] = {0, 0, 0, 255};
float g_lineWidth = 0.8f;
// Shared by all draws that fit: each one overwrites the vertices of the one before, from index 0
// on.
float g_vertices[k2DVertexCapacity * 3] = {};
uint16_t g_indices[k2DIndexCount] = {};
const float g_zeroUVs[16] = {};

// Fills the index buffer during static initialisation, so drawing needs no explicit init call.
struct IndexInit {
    IndexInit() { init2DIndices(); }
} g_indexInit;

// Switches the texture-coordinate array off as well, so a textured draw must enable it after this
// call.
void applyTail() {
    glColor4ub(g_colour[0], g_colour[1], g_colour[2], g_colour[3]);
    glLineWidth(g_lineWidth);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Vertex storage for one call: the static buffer when it fits, else a buffer of its own.
class VertexSink {
public:
    explicit VertexSink(size_t n) : n_(n) {
        // n counts vertices of three floats each: 10000 still use the static buffer, 10001 get a
        // heap buffer of 30003 floats. An empty heap_ is what marks the static case later.
        if (n > static_cast<size_t>(k2DVertexCapacity)) heap_.resize(n * 3);
    }
    float* data() { return heap_.empty() ? g_vertices : heap_.data(); }
    void set(size_t i, float x, float y) {
        float* v = data() + 3 * i;
        v[0] = x;
        v[1] = y;
        v[2] = kZ;
    }
    void draw(GLenum mode) {
        applyTail();
        if (heap_.empty()) {
            glVertexPointer(3, GL_FLOAT, 0, g_vertices);
            // Sixteen-bit indices reach every vertex of the static buffer; the heap case draws
            // without indices because its count may exceed them.
            glDrawElements(mode, static_cast<GLsizei>(n_), GL_UNSIGNED_SHORT, g_indices);
        } else {
            glVertexPointer(3, GL_FLOAT, 0, heap_.data());
            glDrawArrays(mode, 0, static_cast<GLsizei>(n_));
            // Never leave GL pointing at memory about to be freed.
            glVertexPointer(3, GL_FLOAT, 0, g_vertices);
        }
    }

private:
    size_t n_;
    std::vector<float> heap_;
};

// t = 0 gives (c.x, c.y - r.y), the top; a quarter turn gives (c.x + r.x, c.y), the right-hand
// side.
Vec2 arcPoint(Vec2 c, Vec2 r, float t) { return {c.x + r.x * std::sin(t), c.y - r.y * std::cos(t)}; }

// Number of steps of kArcStep in span, or -1 when the span is not drawable.
long arcSteps(float lo, float hi) {
    // Infinity or NaN must not reach the conversion to long below, which would be undefined.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return -1;
    // A span of 0.25 gives floor(2.5) = 2. Callers pass lo <= hi, so the result is not negative
    // and -1 stays free to mean refusal.
    const double k = std::floor((static_cast<double>(hi) - lo) / kArcStep);
    if (k > kMaxArcPoints) {
        logError("2D arc of %g radians refused", static_cast<double>(hi) - lo);
        return -1;
    }
    return static_cast<long>(k);
}

}  // namespace

void set2DColour(uint32_t colour) {
    // The lowest byte is red: 0x80112233 stores R 0x33, G 0x22, B 0x11 and A 0x80.
    for (int i = 0; i < 4; ++i) g_colour[i] = static_cast<uint8_t>(colour >> (8 * i));
}

void set2DColourWithAlpha(uint32_t colour, float factor) {
    set2DColour(colour);
    // Alpha 200 with factor 0.5 gives 100; with factor 2 the product 400 keeps its low 8 bits,
    // 144, so it wraps instead of saturating.
    g_colour[3] = static_cast<uint8_t>(static_cast<int>(g_colour[3] * factor) & 0xFF);
}

void set2DColourRGB(uint8_t r, uint8_t g, uint8_t b) {
    g_colour[0] = r;
    g_colour[1] = g;
    g_colour[2] = b;
    g_colour[3] = 255;
}

void apply2DColour() { glColor4ub(g_colour[0], g_colour[1], g_colour[2], g_colour[3]); }
void set2DLineWidth(float width) { g_lineWidth = width; }
void set2DTransform(const float*) {}
std::array<float, 6> identity2DTransform() { return {1, 0, 0, 1, 0, 0}; }
uint8_t* get2DColour() { return g_colour; }

void init2DIndices() {
    // Entry i is i, so an indexed draw takes the vertices in stored order; the last value, 65534,
    // still fits 16 bits.
    for (int i = 0; i < k2DIndexCount; ++i) g_indices[i] = static_cast<uint16_t>(i);
}

void draw2DVertices(uint32_t mode, int count) {
    if (count <= 0) return;
    if (count > k2DVertexCapacity) {
        logError("2D draw of %d vertices refused", count);
        return;
    }
    // Writes no vertices: the check above makes the sink choose the static buffer, whose present
    // contents are drawn.
    VertexSink(static_cast<size_t>(count)).draw(mode);
}

void draw2DLine(Vec2 from, Vec2 to) {
    VertexSink s(2);
    s.set(0, from.x, from.y);
    s.set(1, to.x, to.y);
    s.draw(GL_LINE_STRIP);
}

void fill2DRect(Vec2 p, Vec2 size) {
    VertexSink s(4);
    s.set(0, p.x, p.y);
    s.set(1, p.x, p.y + size.y);
    s.set(2, p.x + size.x, p.y + size.y);
    s.set(3, p.x + size.x, p.y);
    s.draw(GL_TRIANGLE_FAN);
}

void draw2DRect(Vec2 p, Vec2 size) {
    VertexSink s(5);
    s.set(0, p.x, p.y);
    s.set(1, p.x + size.x, p.y);
    s.set(2, p.x + size.x, p.y + size.y);
    s.set(3, p.x, p.y + size.y);
    // A line strip does not close itself, so the first corner is repeated.
    s.set(4, p.x, p.y);
    s.draw(GL_LINE_STRIP);
}

void draw2DPolyline(const Vec2* points, int n, bool closed) {
    if (!points || n <= 0) return;
    // A closed triangle has 3 points but 4 vertices, the last repeating the first.
    const size_t count = static_cast<size_t>(n) + (closed ? 1 : 0);
    VertexSink s(count);
    for (int i = 0; i < n; ++i) s.set(i, points[i].x, points[i].y);
    if (closed) s.set(n, points[0].x, points[0].y);
    s.draw(GL_LINE_STRIP);
}

void fill2DPolygon(const Vec2* points, int n) {
    if (!points || n <= 0) return;
    VertexSink s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s.set(i, points[i].x, points[i].y);
    s.draw(GL_TRIANGLE_FAN);
}

void draw2DArc(Vec2 centre, Vec2 radii, float a, float b) {
    const float lo = std::fmin(a, b), hi = std::fmax(a, b);
    const long k = arcSteps(lo, hi);
    if (k < 0) return;
    std::vector<Vec2> pts(static_cast<size_t>(k) + 1);
    for (long i = 0; i < k; ++i) pts[i] = arcPoint(centre, radii, lo + kArcStep * static_cast<float>(i));
    // The end point is exact, not a multiple of the step: a span of 0.25 has k = 2 and gives
    // points at lo, lo + 0.1 and hi.
    pts[k] = arcPoint(centre, radii, hi);
    draw2DPolyline(pts.data(), static_cast<int>(pts.size()), false);
}

void fill2DArc(Vec2 centre, Vec2 radii, float a, float b) {
    if (a > b) std::swap(a, b);
    const long steps = arcSteps(a, b);
    if (steps < 0) return;
    // One slot more than in draw2DArc, for the centre that the fan turns around: a span of 0.25
    // gives centre, a, a + 0.1 and b.
    const long k = steps + 1;
    std::vector<Vec2> pts(static_cast<size_t>(k) + 1);
    pts[0] = centre;
    for (long i = 0; i + 1 < k; ++i) pts[i + 1] = arcPoint(centre, radii, a + kArcStep * static_cast<float>(i));
    pts[k] = arcPoint(centre, radii, b);
    fill2DPolygon(pts.data(), static_cast<int>(pts.size()));
}

void draw2DTexturedQuad(CIwTexture* texture, Vec2 p, Vec2 size, const float* uvs) {
    if (!texture || texture->glName == 0) return;
    // The caller's texture binding is remembered here and put back at the end. Blending and its
    // function stay as set below.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (static_cast<GLuint>(previous) != texture->glName) glBindTexture(GL_TEXTURE_2D, texture->glName);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    VertexSink s(4);
    s.set(0, p.x, p.y);
    s.set(1, p.x, p.y + size.y);
    s.set(2, p.x + size.x, p.y + size.y);
    s.set(3, p.x + size.x, p.y);
    applyTail();
    // Four vertices always fit the static buffer, so it can be named directly.
    glVertexPointer(3, GL_FLOAT, 0, g_vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs ? uvs : g_zeroUVs);
    // Has to follow applyTail, which switches this array off.
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, g_indices);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (static_cast<GLuint>(previous) != texture->glName) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glDisable(GL_TEXTURE_2D);
}
