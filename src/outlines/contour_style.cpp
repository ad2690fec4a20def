/*
 * Holds the colours, materials and textures a contour is drawn with, and hands the materials to
 * the graphics layer. Setting the colours starts afresh with new materials and no textures, so it
 * must come before the texture setters. Those load the image, point the material at it, upload it
 * and raise its flag last. The material has only a plain pointer; the style's shared pointer keeps
 * the texture alive.
 */
#include "outlines/contour_style.h"

#include "platform/log.h"
#include "platform/texture.h"

ContourStyle::ContourStyle() { setColours(0, 0xff0000ffu, 0.0f); }

ContourStyle::ContourStyle(uint32_t fill, uint32_t stroke, float width) { setColours(fill, stroke, width); }

// Members go in reverse order: fill material, stroke material, fill texture, stroke texture, dashes.
ContourStyle::~ContourStyle() = default;

// New materials are made instead of changing the old ones, since copies of a style share them. The
// dashes are left as they are.
void ContourStyle::setColours(uint32_t fill, uint32_t stroke, float width) {
    fillColour = fill;
    strokeColour = stroke;
    strokeWidth = width;
    strokeTextureRepeat = 0.0f;
    strokeMaterial = std::make_shared<CIwMaterial>();
    strokeMaterial->setColour(stroke);
    fillMaterial = std::make_shared<CIwMaterial>();
    fillMaterial->setColour(fill);
    strokeTexture.reset();
    fillTexture.reset();
    hasStrokeTexture = 0;
    hasFillTexture = 0;
}

namespace {

// Loads and uploads an image; null (with a log line) when it cannot be read.
std::shared_ptr<CIwTexture> loadTexture(const std::string& path) {
    auto texture = std::make_shared<CIwTexture>();
    if (!texture->loadImage(path) || !texture->pixels) {
        logError("Contour style: cannot load image %s", path.c_str());
        return nullptr;
    }
    return texture;
}

}  // namespace

void ContourStyle::setFillTexture(const std::string& imagePath) {
    // The material never keeps a pointer to a released texture.
    fillMaterial->texture = nullptr;
    fillTexture.reset();
    hasFillTexture = 0;
    if (imagePath.empty()) return;
    fillTexture = loadTexture(imagePath);
    if (!fillTexture) return;
    // Colour 0 means no fill, and BezierContour::draw would skip the shape, so it becomes opaque
    // white.
    if (fillColour == 0) {
        fillColour = 0xffffffffu;
        fillMaterial->setColour(fillColour);
    }
    fillMaterial->texture = fillTexture.get();
    fillTexture->upload();
    hasFillTexture = 1;
}

void ContourStyle::setStrokeTexture(const std::string& imagePath, float repeat) {
    strokeMaterial->texture = nullptr;
    strokeTexture.reset();
    hasStrokeTexture = 0;
    if (imagePath.empty()) return;
    // Kept even when the image then fails to load; the empty path leaves the old repeat in place.
    strokeTextureRepeat = repeat;
    strokeTexture = loadTexture(imagePath);
    if (!strokeTexture) return;
    if (strokeColour == 0) {
        strokeColour = 0xffffffffu;
        strokeMaterial->setColour(strokeColour);
    }
    strokeMaterial->texture = strokeTexture.get();
    strokeTexture->upload();
    hasStrokeTexture = 1;
}

Vec2 ContourStyle::fillTextureSize() const {
    if (!hasFillTexture || !fillTexture) return {1.0f, 1.0f};
    return {static_cast<float>(fillTexture->width), static_cast<float>(fillTexture->height)};
}

// The 1 x 1 fallback gives callers that divide width by height a ratio of 1.
Vec2 ContourStyle::strokeTextureSize() const {
    if (!hasStrokeTexture || !strokeTexture) return {1.0f, 1.0f};
    return {static_cast<float>(strokeTexture->width), static_cast<float>(strokeTexture->height)};
}

void ContourStyle::applyFillMaterial() const { gfxSetMaterial(fillMaterial.get()); }

void ContourStyle::applyStrokeMaterial() const { gfxSetMaterial(strokeMaterial.get()); }
