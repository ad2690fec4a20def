#pragma once
// A minimal vector font for labels in a GL view: each printable character (33..125) is a few
// straight strokes on a 3 x 3 grid; rows run downward (window coordinates, y down).
#include <cstdint>
#include <string>

#include "platform/matrix.h"

// Where the strokes go: GL by default, a recorder in tests.
class StrokeRenderer {
public:
    virtual ~StrokeRenderer() = default;
    virtual void setColour(uint8_t r, uint8_t g, uint8_t b) = 0;
    // Vertices taken in pairs as separate line segments.
    virtual void drawLines(const Vec3* vertices, int count) = 0;
    virtual void drawTriangleFan(const Vec3* vertices, int count) = 0;
};

// The renderer the font draws through; null restores the GL one.
void setStrokeRenderer(StrokeRenderer* renderer);
StrokeRenderer& strokeRenderer();

// The glyph of a character code, or null outside 33..125.
const char* strokeGlyph(int code);

// Draws text at the pen (moved by width per byte) in colour (low byte red); returns the
// final pen x.
float drawStrokeText(std::string text, Vec3& pen, uint32_t colour, float width, float height);
void drawStrokeDot(const Vec3& centre, float radius);

struct StrokeTextLabel {
    float x = 0, y = 0, z = 0;
    float width = 0, height = 0;
    std::string text;
    uint32_t colour = 0;

    // A filled box with the text centred in it (character size 10 x 15, black).
    float draw() const;
};
