/*
 * Draws text as straight line segments through a replaceable renderer, OpenGL unless another is
 * set. A character code picks a string from a table; each digit in it names a grid point that
 * joins to the one before, and a full stop lifts the pen. The label method paints a filled box
 * first and then runs the same text routine over it. Dots set no colour of their own and take the
 * one set last.
 */
#include "model/stroke_font.h"

#include "platform/gfx.h"
#include "platform/gl.h"

namespace {

// Entry i belongs to character code 33 + i, so the order is fixed and the 93 entries must match
// the range test in strokeGlyph (125 - 33 + 1 = 93).
const char* const kGlyphs[93] = {
    "34.5",    "34.67",     "23.56.17", "25713635", "0130.62.7857", "81034257", "34",      "513",
    "375",     "35426408",  "17.35",    "4.42",     "47",           "5.",       "62",      "286026",
    "03528",   "067428",    "0674782",  "01768",    "601482",       "6312871",  "065",     "1068217",
    "2576017", "4.5",       "3.42",     "618",      "17.28",        "072",      "064.5",   "63128745",
    "2137871", "213478214", "8206",     "037520",   "6017128",      "60217",    "60287",   "021768",
    "063528",  "06752",     "02648",    "028",      "20468",        "2086",     "06820",   "20671",
    "860284",  "206718",    "601782",   "0635",     "0286",         "01576",    "02486",   "08462",
    "04645",   "0628",      "6358",     "08",       "0352",         "137",      "28",      "43",
    "368217",  "02871",     "7125",     "68217",    "176028",       "635.17",   "7106752", "02178",
    "54.3",    "254.3",     "02.718",   "358",      "2178.45",      "2178",     "17821",   "20671",
    "853014",  "712",       "631752",   "358.17",   "1287",         "157",      "12487",   "18.72",
    "2576740", "1728",      "63158",    "35",       "03752",
};

class GlStrokeRenderer : public StrokeRenderer {
public:
    void setColour(uint8_t r, uint8_t g, uint8_t b) override { glColor4ub(r, g, b, 255); }
    void drawLines(const Vec3* v, int count) override { draw(GL_LINES, v, count); }
    void drawTriangleFan(const Vec3* v, int count) override { draw(GL_TRIANGLE_FAN, v, count); }

private:
    static void draw(uint16_t mode, const Vec3* v, int count) {
        gfxSetNormalStream(nullptr);
        gfxSetVertexStream(&v->x, count);
        gfxDrawElements(mode, nullptr, count);
        gfxFlush();
    }
};

GlStrokeRenderer glRenderer;
StrokeRenderer* current = nullptr;

}  // namespace

// The pointer is kept, not owned, so the renderer must outlive its use here or be replaced first.
void setStrokeRenderer(StrokeRenderer* renderer) { current = renderer; }
StrokeRenderer& strokeRenderer() { return current ? *current : glRenderer; }

const char* strokeGlyph(int code) { return code >= 33 && code <= 125 ? kGlyphs[code - 33] : nullptr; }

void drawStrokeDot(const Vec3& c, float r) {
    const Vec3 pts[5] = {c, c + Vec3{-r, 0, -1}, c + Vec3{0, -r, -1}, c + Vec3{r, 0, -1}, c + Vec3{-r, 0, -1}};
    strokeRenderer().drawLines(pts, 4);  // pairs: the fifth point has no partner
}

float drawStrokeText(std::string text, Vec3& pen, uint32_t colour, float w, float h) {
    StrokeRenderer& out = strokeRenderer();
    out.setColour(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16));
    for (const char ch : text) {
        // The signed cast turns bytes above 127 negative, so they get no glyph and only advance
        // the pen.
        if (const char* glyph = strokeGlyph(static_cast<signed char>(ch))) {
            bool penUp = true, lonePoint = false;
            Vec3 offset;
            for (const char* g = glyph; *g; ++g) {
                if (*g == '.') {
                    // A point no segment reached becomes a dot: "34.5" draws a line from 3 to 4,
                    // lifts, and the test after the loop dots 5.
                    if (penUp || lonePoint) drawStrokeDot(pen + offset, w / 9);
                    penUp = true;
                    continue;
                }
                const int u = *g - '0';
                // Column is digit / 3 and row is digit % 3: with w 10 and h 15, digit 7 lies at x
                // 6.67, y 7.5. Columns end at two thirds of w, which leaves a gap before the next
                // character.
                const Vec3 p{static_cast<float>(u / 3) * w / 3, static_cast<float>(u % 3) * h / 2, 0};
                if (penUp) {
                    penUp = false;
                    lonePoint = true;
                } else {
                    const Vec3 seg[2] = {pen + offset, pen + p};
                    out.drawLines(seg, 2);
                    lonePoint = false;
                }
                offset = p;
            }
            if (penUp || lonePoint) drawStrokeDot(pen + offset, w / 9);
        }
        pen.x += w;
    }
    return pen.x;
}

float StrokeTextLabel::draw() const {
    StrokeRenderer& out = strokeRenderer();
    out.setColour(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16));
    const Vec3 quad[4] = {{x, y, z}, {x + width, y, z - 1}, {x + width, y + height, z - 1}, {x, y + height, z - 1}};
    out.drawTriangleFan(quad, 4);
    // Centres by byte count: four characters in a box 100 wide start 30 in. Text wider than the
    // box starts left of it.
    Vec3 pen{(width - 10.f * static_cast<float>(text.size())) / 2 + x, (height - 15.f) / 2 + y, z};
    return drawStrokeText(text, pen, 0, 10, 15);
}
