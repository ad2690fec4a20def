#pragma once
// Snap-point markers and the pairing of a dragged model's point with a resting one.
#include <string>
#include <vector>

#include "model/scene.h"

class CIwMaterial;

// Display size of a marker at a screen distance from the pointer: 50 / dist within [1, 3].
float snapMarkerSize(float screenDistance);

// Draws (unless noDraw) and with collect appends projected copies of one node's points.
void drawSnapPoints(SceneModel& node, const Matrix34& parent, const Matrix34& view, bool collect, const Vec2& pointer,
                    bool keepWeight, int32_t ownerCode, std::vector<SnapPoint>& out, CIwMaterial* material,
                    bool noDraw, bool orthographic);

struct SnapPairing {
    int first = -1, second = -1;  // indices into the collected copies
    float cost = 100000.f;
};
// Cheapest compatible pair of collected copies (negative owner codes are selected models).
SnapPairing pairSnapPoints(const std::vector<SnapPoint>& copies, int selectedCount);

// The renderer's snap pass: markers of every group and text node, then the best pair within
// 200 * scale joined by a thick line. The outs get the selected model's point (moving) and the
// other (fixed); both keep ownerCode -1 without a pair.
void drawAndPairSnapPoints(Scene& scene, const Matrix34& view, float scale, bool collect, const Vec2& pointer,
                           bool keepWeights, SnapPoint& moving, SnapPoint& fixed, CIwMaterial* material,
                           bool skipPointDrawing, bool orthographic);

// Debug image of the band n/10 to (n + s)/10 mm, seen from below at 10 px/mm, saved as PNG at
// outPath. False when the framebuffer cannot be made or the file not written.
bool renderSliceImage(const std::string& outPath, Scene& scene, MeshPool& pool, int widthMm, int depthMm,
                      float nearOffset, float thickness);
