#pragma once
// How a contour is drawn: fill and stroke colours (packed 0xAABBGGRR, 0 = none), stroke width
// (0: one-pixel line, above 0: a band reaching that far to each side), dash pattern with its
// running state, and optional fill/stroke textures with their materials.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/matrix.h"

class CIwTexture;
class CIwMaterial;

class ContourStyle {
public:
    std::vector<float> dashes;  // drawn (even index) and gap (odd index) lengths
    float dashRemaining = 0.0f;
    int32_t dashIndex = 0;
    float strokeWidth = 0.0f;
    uint32_t fillColour = 0;
    uint32_t strokeColour = 0;
    float strokeTextureRepeat = 0.0f;
    uint8_t hasStrokeTexture = 0;
    uint8_t hasFillTexture = 0;
    std::shared_ptr<CIwTexture> strokeTexture;
    std::shared_ptr<CIwTexture> fillTexture;
    std::shared_ptr<CIwMaterial> strokeMaterial;
    std::shared_ptr<CIwMaterial> fillMaterial;

    ContourStyle();
    ContourStyle(uint32_t fill, uint32_t stroke, float width);
    ~ContourStyle();

    void setColours(uint32_t fill, uint32_t stroke, float width);
    void clearDashes() { std::vector<float>().swap(dashes); }

    // Texture setters load and upload (GL context needed); the empty path releases the texture.
    void setFillTexture(const std::string& imagePath);
    void setStrokeTexture(const std::string& imagePath, float repeat);
    Vec2 fillTextureSize() const;
    Vec2 strokeTextureSize() const;

    void resetDashes() {
        dashIndex = 0;
        if (!dashes.empty()) dashRemaining = dashes[0];
    }
    void nextDash() {
        if (dashes.empty()) return;
        dashIndex = (dashIndex + 1) % static_cast<int32_t>(dashes.size());
        dashRemaining += dashes[dashIndex];
    }
    bool isDashDrawn() const { return dashIndex % 2 == 0; }

    void applyFillMaterial() const;
    void applyStrokeMaterial() const;
};
