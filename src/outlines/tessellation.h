#pragma once
// Closed 2D contours (flat x, y lists, the first point not repeated) into triangles ((x, y, -0.9)
// per vertex, 9 floats per triangle) or into the boundary loops of the region they enclose under
// the odd or nonzero rule: the GLU polygon tessellator as such (tessellateContours), and the
// merges and caps of outlines through Clipper and a constrained triangulation. No GL context needed.
#include <cstddef>
#include <cstdint>
#include <vector>

using ContourList = std::vector<std::vector<float>>;

constexpr double kTessWindingOdd = 100130.0;
constexpr double kTessWindingNonzero = 100131.0;
constexpr double kTessWindingNegative = 100133.0;

void tessellateContours(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
                        bool boundaryOnly, double windingRule);
// The same pass with the plane fixed to +z: windings count counter-clockwise as positive whatever
// the input's total area (GLU otherwise turns its plane by that sign).
void tessellateInPlane(const ContourList* contours, std::vector<float>* triangleOut, ContourList* boundaryOut,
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
// With `apart`, a flag for each loop appended: 1 for a contour that is its own boundary (a simple
// contour, or a simple outline with simple holes inside it, whose box meets no other contour's
// box), as given: no corner of it lies on another loop's edge or on a corner of another loop, and
// no other loop's corner lies on its edges.
void windingBoundary(const ContourList& contours, ContourList& out, double windingRule, std::vector<uint8_t>* apart = nullptr);
// The same, letting go of the contours (left empty) once they are on its grid, before the merge.
void windingBoundary(ContourList&& contours, ContourList& out, double windingRule, std::vector<uint8_t>* apart = nullptr);
// The loops of windingBoundary's merge as one pass over vertical strips of the contours, each
// strip's loops joined to its neighbours' across the cuts (unlike windingBoundary, contours that
// are their own boundary go through the pass too, and loops sharing a stretch stay as they are).
// False, nothing appended, where the contours are too few for strips or the strips do not join.
// A piece of a contour in a strip is closed along the cuts, and where the strips then do not join,
// round bands beyond them (alongCutsThenBands); along the cuts alone (alongCutsOnly); or the same
// contours go through one pass over them all instead (onePass: what the strips must come to).
enum class StripPass { alongCutsThenBands, alongCutsOnly, onePass };
bool windingBoundaryInStrips(const ContourList& contours, ContourList& out, double windingRule,
                             StripPass pass = StripPass::alongCutsThenBands);
// The triangles ((x, y, -0.9) per corner) of the region that the loops from `first` on enclose
// (loops that do not cross; odd nesting), turning as the loops do on the whole, with the loops'
// points as their only corners. False, nothing appended, when two loop edges cross.
bool triangulateBoundaryLoops(const ContourList& loops, size_t first, std::vector<float>& triangles);
// The nonzero boundary loops of `contours` by GLU passes, appended to `out`. Inputs of kNonzeroPartsFrom points
// or more whose edges cross at least once per kNonzeroCrossingShare points, which make one GLU
// sweep slow, go through nonzeroBoundaryInParts (many small contours) or nonzeroBoundaryInTiles
// (a few long ones) when those accept them.
constexpr size_t kNonzeroPartsFrom = 4096;
constexpr size_t kNonzeroCrossingShare = 8;
constexpr size_t kNonzeroLeafPoints = 512;
constexpr double kNonzeroTilePoints = 64.0;
void nonzeroBoundary(const ContourList& contours, ContourList& out);
// The triangles of the loops from `first` on (non-crossing, winding 0 or 1) tile by tile, for
// kNonzeroPartsFrom points or more with a positive total. The loops gain the points where they cross
// the cuts, so that walls built on them meet the caps. False (nothing changed) otherwise, or when two
// such points round to one.
bool triangulateLoopsInTiles(ContourList& loops, size_t first, std::vector<float>& triangles);
// Proper crossings between edges of the closed contours (shared ends do not count), counted up to
// `limit` with a uniform grid.
size_t countEdgeCrossings(const ContourList& contours, size_t limit);
// The same loops as one pass, as the pairwise union of the loops of spatial groups of about
// `leafPoints` points: far fewer crossings per pass when the contours overlap a lot. Declines
// (false, `out` untouched) for fewer than two contours, a total area that is not positive, or a
// group that stays wound negatively somewhere (whose cancellation a union would lose).
bool nonzeroBoundaryInParts(const ContourList& contours, ContourList& out, size_t leafPoints);
// The union of two lists of loops, each winding 0 or 1 with no loop crossing another of its list
// (the boundary loops of nonzero passes). Only the loops that meet the other
// list's edges, with the loops of their own list around them, go through a GLU pass; every other
// loop is kept as it is or dropped, by which side of the other list it lies on.
ContourList unionOfLoopLists(ContourList a, ContourList b);
// The same region cut into tiles x tiles tiles (each contour clipped to a tile keeps its winding
// there), each tile's loops found on their own, then merged pairwise. The loops gain a point
// wherever they cross a cut. Declines for a total area that is not positive or an empty box.
bool nonzeroBoundaryInTiles(const ContourList& contours, ContourList& out, int tiles);
// The region `subject` encloses under the odd rule, less the region `cut` winds (it winds 0 or
// more everywhere, and the subject's edges lie inside its region but for their ends: the pieces of
// a stroke of the subject, merged a few at a time) and less the nonzero region of
// `pieces`, appended to `out` as windingBoundary gives loops (outer loops counter-clockwise, points
// on the same grid, tidied). A piece goes into the second difference only where its box meets an
// edge of what the first one leaves: pieces heaped along the cut that reach past it only here and
// there cost little.
void regionLessCuts(const ContourList& subject, const ContourList& cut, const ContourList& pieces, ContourList& out);
// Whether regionLessCuts takes cuts and pieces of `points` points in all in one pass (the subject
// less them all): there the subject's edges may also bound the cut's region.
bool regionLessCutsInOnePass(size_t points);
// The area where the contours wind twice or more either way round (by Clipper's unions).
double multiplyWoundArea(const ContourList& contours);
// Loops from `first` on (winding 0 or 1, or 0 and -1, as windingBoundary gives them) whose edges
// overlap along a stretch of one line (two regions bounded along it on both sides, or a sliver
// without area, left where a narrow empty sliver between them was rounded or merged away) are
// replaced by their nonzero union, turned as they were: the same region, each stretch bounded
// once. Loops whose edges overlap nowhere stay as they are. With `moved` (a flag per loop from
// `first` on), only stretches along an edge of a flagged loop are looked for: the loops not
// flagged must share none with each other (a merge's loops, some of them changed since).
void uniteLoopsSharingStretches(ContourList& loops, size_t first, const std::vector<uint8_t>* moved = nullptr);
// Takes out of a list with a positive total area the simple contours wound clockwise that no other
// contour's edge comes near, that hold no other contour, and where the others wind nonzero: the
// others wind one number all over such a contour's inside, which is in the region without it, so
// the region's outer loops under the nonzero rule stay as they are and only its hole (where the
// others wind 1) goes.
void dropHolesApart(ContourList& contours);
// Takes out of a list of simple contours the clockwise ones (holes) that lie inside a counter-
// clockwise one with room between them (a wall), where every hole has such a wall and holes in one
// wall do not overlap, and that hold no counter-clockwise contour: no contour then winds the region
// below 0, every wall stays in it, and what goes is the hole and only what lies inside it, which
// the region's outer loops under the nonzero rule do not see (an island inside keeps its hole).
// The region itself changes: only for callers that keep the outer loops alone.
void dropHolesInWalls(ContourList& contours);
// Odd-rule boundary loops and their triangles, as tessellateNonzero makes them.
void tessellateOdd(const ContourList& contours, std::vector<float>* triangleOut, ContourList* boundaryOut);
// Odd-rule boundary loops, keeping those of one orientation with |doubled area| >= 10.
void boundaryByOrientation(const ContourList& contours, ContourList& out, bool clockwise);

// A boundary loop after its points were rounded to float: repeated points and spikes (a point
// where the loop turns straight back) removed. False when fewer than three points or no area are
// left.
bool tidyBoundaryLoop(std::vector<float>& loop);
// Twice the signed area, positive counter-clockwise.
double contourShoelaceSum(const std::vector<float>& contour);
// Whether no two edges of a closed contour meet but neighbours at their shared end (an edge's end
// on another edge counts as meeting; the contour may pass one point twice).
bool contourIsSimple(const std::vector<float>& contour);
// Whether a contour (x, y pairs) holds one point more than once.
bool passesAPointTwice(const std::vector<float>& contour);
void makeContourCounterClockwise(std::vector<float>& contour);
void reverseContour(std::vector<float>& contour);

// Puts tessellateContours behind the mesh plane split's tessellation seam.
void installOutlineTessellator();
