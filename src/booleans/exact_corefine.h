#pragma once
// Exact booleans by corefinement with exact constructions, for operands that touch exactly
// (shared or flush faces, edges or corners meeting), where the engine cannot decide.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"

// Which operands the caller has shown clear of crossing themselves (checked, or solid as built):
// those are not checked again.
struct OperandsClear {
    bool a = false, b = false;
};

// op: 0 a ∪ b, 1 a − b, 2 b − a, 3 a ∩ b. Inputs must be closed and free of self-intersections.
// On success out receives new arrays (none when the answer is empty); on failure out is
// untouched and why says what was wrong with the operands.
bool corefineExactly(const CorkTriMesh& a, const CorkTriMesh& b, int op, CorkTriMesh* out, std::string& why,
                     OperandsClear clear = {});
// The answer of op (as above) between the union of the operands marked in first and the union of
// the others, all corefined together and rounded to floats once: no union of some of them is made
// on the way, which would have to be a closed surface of sides of two triangles and keep clear of
// itself once rounded to be an operand again. clear, when given, tells each operand's as above.
// On failure (throwing only for memory or a cancel) out is untouched, why says what was wrong and
// blamed (when given) gets the index of the operand at fault, or operands.size() where none was.
// flushFirst: where operands lie nearly flush (shellsNearlyFlush), they are put flush before the
// first try (parts of one operand exported touching), not only once its answer crossed itself.
bool combineManyExactly(const std::vector<CorkTriMesh>& operands, const std::vector<char>& first, int op, CorkTriMesh* out,
                        std::string& why, const std::vector<char>& clear = {}, size_t* blamed = nullptr,
                        bool flushFirst = false);
// The union of two closed shells of one operand exported touching face to face, where rounding
// moved the corners of one a few float steps off the other's faces (they cross or part there by a
// sliver): those corners are put exactly onto the faces first, so that the faces lie flush and
// the union is one solid. False (out untouched) where no corner lay so near, or where the union
// is then no closed surface of sides of two triangles; the ordinary union decides those.
// nearlyFlush, when given, tells whether they lie so (shellsNearlyFlush).
bool uniteNearlyFlushShells(const CorkTriMesh& a, const CorkTriMesh& b, CorkTriMesh* out, OperandsClear clear = {},
                            bool* nearlyFlush = nullptr);
// Whether a corner of a lies where a corner of b does (the same position): the operands touch
// there.
bool operandsShareACorner(const CorkTriMesh& a, const CorkTriMesh& b);
// Whether a corner of one of the closed shells, no corner of another, lies within a few float steps
// of that other's face, or an edge of two such corners lies along it, its corners beyond the face
// (parts exported resting on each other's faces or edges, rounded a sliver apart or into each
// other). Shells apart by such a sliver are no sound operand: the answer's slit between them,
// thinner than a float step, folds once rounded.
bool shellsNearlyFlush(const std::vector<const CorkTriMesh*>& shells);
// How many operands the corefinement has checked for a surface crossing itself since the program
// started (those its caller showed clear are not).
size_t corefinementSelfCrossingChecks();
// How many corefinements since the program started had an operand's flat region that lies in a
// plane of the other's faces laid anew from its rim, its inner corners dropped (a cylinder's cap
// on a block's face): the same surfaces, far fewer pieces where they overlap.
size_t corefinementsWithFlatContactsRelaid();
// How many corefinements since the program started left out the triangles both operands share
// (the same three corners), deciding them by how their copies face: only the rest is clipped.
size_t corefinementsWithSharedTrianglesLeftOut();
// How many of those had the faces both operands hold in one plane (solids on one spot, a block
// standing on another) laid anew alike first, so that where they overlap they share triangles.
size_t corefinementsWithFlushFacesLaidAlike();
// How many faces of the operands since the program started went round the corefinement: those
// that meet none of the other's, which it cannot split; and how many corefinements they went round.
size_t facesLeftOutOfCorefinements();
size_t corefinementsOfNearParts();
// How many rounded answers since the program started were left with folds the mending could not
// undo, and so were remade as the union of their own parts or kept folded (or refused).
size_t roundedAnswersSettled();
// How many folded answers since the program started were answered again with one operand's
// corners put onto the other's corners they lie within a few float steps of (float coordinates
// kept), and how many corefinements first put corners onto the other's planes (exact fractions,
// far slower).
size_t foldedAnswersRetriedOnNearCorners();
size_t foldedAnswersRetriedOnNearPlanes();
// The operand made a solid: the union of its own parts where it crosses itself, triangles of no
// area flipped away. On failure out is untouched and why says what was wrong.
bool solidifyExactly(const CorkTriMesh& m, CorkTriMesh* out, std::string& why);
// Whether shells of the surface touch along an edge (more than two triangles on a side) or at a
// corner (its triangles, joined across sides, make more than one fan there): no operand CGAL's
// corefinement can take, which the exact routes refuse (kOperandTouchesItself).
bool surfaceTouchesItself(const CorkTriMesh& m);
// Whether each side of the surface is walked as often one way as the other (closed, its triangles
// turned alike); false also where a corner is out of range.
bool sidesWalkedBothWays(const CorkTriMesh& m);
// False only when the surface is shown not to cross itself (exact predicates), never where a
// triangle has no area; near linear for most meshes.
bool mayCrossItself(const CorkTriMesh& m);
// True when every two triangles near each other are shown to meet only in the corners or side
// they share (exact predicates); false also where it cannot tell (triangles of no area, or some
// far larger than most), which mayCrossItself then decides through CGAL's box intersection.
bool clearOfCrossingsPairwise(const CorkTriMesh& m);
// How many pairs of triangles the pairwise check finds meeting beyond the corners and side they
// share, on corners welded where they lie together, as the mending of a rounded answer finds
// them; -1 where it cannot tell (as above).
long crossingPairsPairwise(const CorkTriMesh& m);
// How many pairs of triangles the checks for a surface crossing itself have looked at with exact
// predicates since the program started (pairs of one flat region shown not to overlap itself are
// not looked at).
size_t crossingChecksPairsLookedAt();
// How many searches for crossings in a rounded answer since the program started looked only at
// the triangles near those the rounding changed, not at all of them.
size_t crossingSearchesNarrowed();
// The box of the corners the triangles use: low x, y, z, then high x, y, z.
std::array<float, 6> boxOfCorners(const CorkTriMesh& m);
// Whether box inner lies within box outer (their sides may meet).
bool boxWithin(const std::array<float, 6>& inner, const std::array<float, 6>& outer);
// Whether point p (three floats) lies inside the closed surface m, not on it (exact predicates).
bool surfaceHolds(const CorkTriMesh& m, const float* p);
// Where each point lies towards the closed surface m: 1 inside, 0 on it, -1 outside (all -1 where m
// is no surface); each told on its own as the exact routes tell their first pieces, by counting
// the surface's crossings along a segment from it (exact predicates).
std::vector<int> sidesOfSurface(const CorkTriMesh& m, const std::vector<std::array<double, 3>>& points);
// How a surface's triangles join into shells across their sides. Two triangles on a side join;
// where more share one, they (by index, the side from corner u to corner v, u < v) go to pair,
// which either leaves in around the ones to join, two by two (none to join none), and returns
// true, or returns false to join them all. gone, when given, marks triangles left out. Each triangle's shell, numbered in
// order of its first triangle (UINT32_MAX for those left out), goes to shellOf; returns how many.
using SidePairing = std::function<bool(uint32_t u, uint32_t v, std::vector<uint32_t>& around)>;
uint32_t shellsOf(const CorkTriMesh& m, const SidePairing& pair, std::vector<uint32_t>& shellOf,
                  const std::vector<char>* gone = nullptr);
// For closed shells clear of each other, each shell's smallest holder by sizes (their enclosed
// volumes' magnitudes): the index of the shell it lies inside, or shells.size() where none holds it.
std::vector<size_t> innermostHolders(const std::vector<const CorkTriMesh*>& shells, const std::vector<double>& sizes);
// How the closed shells of a surface that does not cross itself lie: each facing the other way
// from the smallest shell holding it, the outermost facing out (sound); all facing in (the whole
// surface is inside out, which the routes refuse as such: sound here); a shell facing in held by
// none or by one facing in (inside out); or, none inside out, a part facing out inside another
// facing out (nested parts). For nested parts, leftOut (when given) marks each such part and all
// it holds: those lie in the outer part's solid, and left out they leave the same solid.
enum class ShellNesting { kSound, kInsideOut, kNestedParts };
ShellNesting nestingOfShells(const std::vector<const CorkTriMesh*>& shells, std::vector<char>* leftOut = nullptr);
// The operand m as the corefinement and the engine take it: where its shells (joined across
// sides) nest a part inside a part, those parts are left out (the same solid), the rest held in
// points and triangles and viewed by kept; otherwise kept is m. CGAL's corefinement takes only
// operands that bound a volume, and crashes on parts nested so. False with why where a shell is
// turned inside out in no shell facing out. A surface that crosses itself is left as it is (clear:
// the caller has shown it does not).
bool withNestedPartsLeftOut(const CorkTriMesh& m, bool clear, CorkTriMesh& kept, std::vector<float>& points,
                            std::vector<uint32_t>& triangles, std::string& why);
// The volume a closed surface encloses, summed about its first corner (so that far from the
// origin it keeps its digits).
double enclosedVolume(const CorkTriMesh& m);
// The sign of the volume a closed surface encloses (exact): negative where it is turned inside out.
int enclosedVolumeSign(const CorkTriMesh& m);
// Triangles a and b (corner indices into vertices, three floats each), neither without area, meet
// nowhere but in the corners they share and the side between them (exact predicates).
bool trianglesApart(const uint32_t* a, const uint32_t* b, const float* vertices);
// Mends an answer whose exact corners were rounded to floats, where that turned thin triangles
// over onto a neighbour in nearly the same plane or flattened them to no area: the side the two
// share is turned, no corner moves. True when the surface then neither crosses itself nor holds a
// triangle of no area; false leaves it mended as far as it went. False also where parts enclose
// no volume at float precision (two triangles on one set of corners facing apart, a shell thinner
// than a few float steps): for the engine's answer, classified on nudged positions, such a part
// may be a misread contact, which the exact routes decide (where they drop such parts, and an
// answer that is only a sliver comes back empty).
// rounded, when given (one flag a corner, as corkLastRoundedCorners), marks the corners the
// rounding moved: the answer is the exact one elsewhere, and only triangles with such a corner
// are looked at for crossings.
bool mendRoundedFolds(CorkTriMesh& m, const std::vector<char>* rounded = nullptr);
// Why an answer is refused that still crosses itself once rounded (the exact routes throw it).
inline constexpr const char* kRoundedAnswerCrosses = "the answer crosses itself once its corners are rounded to floats";
// Why an answer is refused whose exact form holds something but whose every part is thinner than a
// float step where it lies: rounded to floats it encloses nothing.
inline constexpr const char* kAnswerBelowFloats = "every part of the answer is thinner than a float step where it lies";
// Why the corefinement refuses an operand whose shells touch along a side or at a corner (its
// union of overlapping parts, say): CGAL's corefinement cannot take such a surface.
inline constexpr const char* kOperandTouchesItself = "an operand's shells touch along an edge or at a corner";
