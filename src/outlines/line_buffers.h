#pragma once
// The outline drawing's static buffers (UI thread only). Nothing is ever written at an index at
// or beyond the capacity; a piece that does not fit is dropped with "Exceeded Max poly points!".
#include <cstdint>

#include "outlines/bounding_box.h"
#include "platform/matrix.h"

class ContourStyle;

namespace outlinebuf {

constexpr int kLinePoints = 16000;   // x, y, z per entry
constexpr int kPieceSamples = 512;   // x, y per entry
constexpr int kFillEdges = 16000;    // flag, x, y per entry
constexpr float kStrokeZ = 4.0f;
constexpr float kMarkerZ = 8.0f;

float* linePoints();     // kLinePoints * 3
float* lineUV();         // kLinePoints * 2
Vec2* pieceSamples();    // kPieceSamples
float* fillEdges();      // kFillEdges * 3

// Entries written by the current stroke (mirrors the contour's lineCount while it strokes).
uint32_t& lineCount();

void logExceeded();

// Entry i of the line buffer.
inline Vec2 linePoint(int i) { return {linePoints()[3 * i], linePoints()[3 * i + 1]}; }

}  // namespace outlinebuf

// Band vertex pairs of one chord a-b (width w to each side); the end pair when asked.
void appendBandQuad(const Vec2& a, const Vec2& b, float w, float u0, float du, bool withEndPair);
// One chord of a dashed band: drawn dashes as band pairs, the dash state advanced by its length.
void appendDashedChord(const Vec2& a, const Vec2& b, float w, ContourStyle& style, float& u, float texScale);
// Appends a and b as two separate line points.
void pushLinePoints(const Vec2& a, const Vec2& b);
void appendDashedLine(const Vec2& a, const Vec2& b, ContourStyle& style);
// One (flag, x, y) fill-edge entry; false (nothing written) at capacity.
bool appendFillEdge(int& count, float flag, const Vec2& p, boundingBox& box);
