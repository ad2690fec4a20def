#pragma once
// Closed 2D contours (flat x, y lists, the first point not repeated) into triangles ((x, y, -0.9)
// per vertex, 9 floats per triangle) or into the boundary loops of the region they enclose under
// the odd or nonzero rule: the GLU polygon tessellator as such (tessellateContours), and the
// merges and caps of outlines through Clipper and a constrained triangulation. No GL context needed.
#include <cstddef>
#include <vector>

using ContourList = std::vector<std::vector<float>>;

constexpr double kTessWindingOdd = 100130.0;
constexpr double kTessWindingNonzero = 100131.0;

void tessellateContours(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                        bool boundaryOnly, double windingRule);
// Boundary loops under the rule (windingBoundary), then the triangles of those loops
// (triangulateBoundaryLoops; a GLU pass where two loop edges cross). No triangle pass when no
// triangle output is wanted.
void tessellateNonzero(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut);
// The boundary loops of the region `contours` enclose under the rule (odd or nonzero), appended to
// `out`: outer loops counter-clockwise and holes clockwise, all reversed when the input's total
// area is negative (as a GLU pass without a fixed normal reports them). The loops do not cross;
// they may touch at corners. Their points are the input's own points (exactly) where the boundary
// passes an input point, else crossings of input edges rounded to float. Collinear points stay,
// repeated points, spikes and loops without area go (tidyBoundaryLoop). Contours with a point that is not finite are left out.
void windingBoundary(const ContourList& contours, ContourList& out, double windingRule);
// The triangles ((x, y, -0.9) per corner) of the region that the loops from `first` on enclose
// (loops that do not cross; odd nesting), turning as the loops do on the whole, with the loops'
// points as their only corners. False, nothing appended, when two loop edges cross.
bool triangulateBoundaryLoops(const ContourList& loops, size_t first, std::vector<float>& triangles);
// Odd-rule boundary loops and their triangles, both by GLU passes.
void tessellateOdd(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut);
// Odd-rule boundary loops, keeping those of one orientation with |doubled area| >= 10.
void boundaryByOrientation(const ContourList& contours, ContourList& out, bool clockwise);

// A boundary loop after its points were rounded to float: repeated points and spikes (a point
// where the loop turns straight back) removed. False when fewer than three points or no area are
// left.
bool tidyBoundaryLoop(std::vector<float>& loop);
// Twice the signed area, positive counter-clockwise.
double contourShoelaceSum(const std::vector<float>& contour);
void makeContourCounterClockwise(std::vector<float>& contour);

// Puts tessellateContours behind the mesh plane split's tessellation seam.
void installOutlineTessellator();
