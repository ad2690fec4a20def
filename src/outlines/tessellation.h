#pragma once
// The one door to the GLU polygon tessellator: closed 2D contours (flat x, y lists, the first
// point not repeated) into triangles ((x, y, -0.9) per vertex, 9 floats per triangle) or into the
// boundary loops of the region they enclose under the odd or nonzero rule. No GL context needed.
#include <vector>

using ContourList = std::vector<std::vector<float>>;

constexpr double kTessWindingOdd = 100130.0;
constexpr double kTessWindingNonzero = 100131.0;

void tessellateContours(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                        bool boundaryOnly, double windingRule);
// Boundary loops under the rule, then the triangles of those loops (a second pass is skipped
// when no triangle output is wanted).
void tessellateNonzero(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut);
void tessellateOdd(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut);
// Odd-rule boundary loops, keeping those of one orientation with |doubled area| >= 10.
void boundaryByOrientation(const ContourList& contours, ContourList& out, bool clockwise);

// Twice the signed area, positive counter-clockwise.
double contourShoelaceSum(const std::vector<float>& contour);
void makeContourCounterClockwise(std::vector<float>& contour);

// Puts tessellateContours behind the mesh plane split's tessellation seam.
void installOutlineTessellator();
