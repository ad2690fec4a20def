#pragma once
// The outline-to-3D builders that only fill the mesh pool: the cookie cutter and the stencil. The
// 2D import groups the new meshes into one model afterwards. Every builder works about the centre
// of the paths' box (centredPaths): unfitted, these two leave their meshes there, and the others
// move their models to the drawing's place.
#include <cstdint>
#include <string>
#include <vector>

#include "model/bed_limits.h"
#include "model/geometry.h"
#include "outlines/bezier_path.h"

class MeshPool;

// Flange 0-2 (half-width 5e), cutting wall 2-12 (0.5e), an edge of 8 slices narrowing to 0.10625e
// up to 14; e = max(1, radius / 55) with fit. Pool order: all flanges, all walls, then slice by slice.
// Self-crossing contours are walled as the loops they enclose.
void buildCookieCutter(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                       const BedLimits& bed);
// Cutter walls as an ASCII STL text ("solid cutterPaths"): every contour's strokes at half-width
// baseHalfWidth from 0 to baseHeight and at bladeHalfWidth up to totalHeight, united where they
// overlap as the cookie cutter unites its walls, so each wall is closed, faces outward and never
// crosses itself, whichever way the contours run. Outline x and y stay x and y, heights become z,
// every coordinate halved as in the stroke-band text. "" when no contour gives a wall.
std::string cutterWallsStlText(const BezierPath& path, float baseHalfWidth, float bladeHalfWidth, float baseHeight,
                               float totalHeight);
// The same text written to filePath through a temporary file; false, logged, when no wall or no file.
bool writeCutterWallsStl(const BezierPath& path, const std::string& filePath, float baseHalfWidth,
                         float bladeHalfWidth, float baseHeight, float totalHeight);
// A 2 mm plate with the outlines cut out (odd rule), framed 5 wide when asked.
void buildStencil(MeshPool& pool, const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const BedLimits& bed,
                  bool withFrame, float tolerance);

// Why a builder makes nothing of the paths, told to the user. kTooSmall comes with the factor the
// drawing must grow by before the builder's smallest shape counts.
struct BuildShortfall {
    enum Kind { kNone, kNoArea, kTooSmall, kTooManyPoints } kind = kNone;
    float scale = 1.0f;
    size_t droppedContours = 0;  // beyond the merged path's point limit
};
// For a build of `type` (OutlineConversionType) that made nothing: contours over the point limit,
// contours that enclose no area, or shapes below the builder's least area or size.
BuildShortfall diagnoseEmptyBuild(int type, const std::vector<BezierPath>& paths);
// How many contours one path merged from paths (in order, as the stencil, stencil-box and emboss
// builders merge them) leaves out under its point budget; 0 when all fit.
size_t contoursPastPointBudget(const std::vector<BezierPath>& paths);

class Scene;

// The builders that make scene models. They use only the editor's mesh pool and scene, so they take
// those two; the 2D import passes its editor's. Models are grouped from the new pool meshes.
void buildExtrusion(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& paths, float height, uint32_t colour,
                    bool fit, const BedLimits& bed, float tolerance);
void buildJewelBox(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& paths, float decorationHeight,
                   uint32_t colour, bool fit, const BedLimits& bed, bool stackDecorations, float tolerance);
void buildStencilBox(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                     const BedLimits& bed, float tolerance);
void buildEmboss(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                 const BedLimits& bed, float tolerance);
