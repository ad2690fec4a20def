#pragma once
// The print bed under the scene: fine and division grid lines, a rim along the edge, an
// optional brim outline and a translucent bed surface, in the x-z plane at y = 0.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/matrix.h"

class CIwMaterial;

class grid3d {
public:
    std::shared_ptr<CIwMaterial> material;
    Vec3 centreOffset;
    Vec3 origin;
    Vec3 size;  // x, depth (drawn along z), height; x is the radius of a round bed
    Vec2 largeSpacing;
    Vec2 smallSpacing;  // also the snap step of pointer moves
    uint8_t gridColour[4] = {}, gridDivColour[4] = {}, gridRimColour[4] = {}, gridBrimColour[4] = {};
    uint8_t gridPlateColour[4] = {255, 255, 255, 160};  // the translucent plate inside the rim
    uint32_t divisionPointCount = 0, finePointCount = 0;
    int32_t kind = 0;  // 0 round, otherwise rectangular
    float radius = 0.f;
    bool snap = false;  // pointer moves snap to smallSpacing.x ("gridSnap")

    grid3d() = default;
    // Colours are packed 0xAABBGGRR.
    grid3d(int32_t kind, const Vec3& origin, const Vec3& size, const Vec2& large, const Vec2& small, uint32_t grid,
           uint32_t div, uint32_t rim, uint32_t brim);
    void setUp(int32_t kind, const Vec3& origin, const Vec3& size, const Vec2& large, const Vec2& small,
               uint32_t grid, uint32_t div, uint32_t rim, uint32_t brim);
    void setColours(uint32_t grid, uint32_t div, uint32_t rim, uint32_t brim);
    void setPlateColour(uint32_t plate);
    void draw(float rimWidth, float brimWidth, bool drawBrim, bool drawGridLines);

    // Line sets as point pairs (GL lines); the counts drawn.
    int buildRoundBedPoints(const Vec2& spacing, std::vector<Vec3>& points) const;
    int buildRectangularPoints(const Vec2& spacing, std::vector<Vec3>& points) const;
};
