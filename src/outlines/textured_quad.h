#pragma once
// A 2D rectangle showing an image (or a plain colour), turned by quarter turns through its
// texture coordinates, highlighted when selected, hit-tested with a tolerance.
#include <cstdint>
#include <string>

#include "platform/matrix.h"

class CIwTexture;
class CIwMaterial;

class TexturedQuad {
public:
    int16_t primitive = 7;  // 7 quads, 3 closed outline
    Vec2 uv[4];
    Vec2 baseUV[4];
    Vec2 corners[5];
    uint32_t colour = 0xffffffffu;
    CIwTexture* texture = nullptr;
    CIwMaterial* material = nullptr;
    CIwMaterial* highlightMaterial = nullptr;
    uint8_t selected = 0;

    TexturedQuad();
    explicit TexturedQuad(const std::string& imagePath);
    TexturedQuad(const Vec2& position, const Vec2& size);
    TexturedQuad(const Vec2& position, const Vec2& size, const std::string& imagePath, uint32_t colour);
    TexturedQuad(const TexturedQuad&) = delete;
    TexturedQuad& operator=(const TexturedQuad&) = delete;
    ~TexturedQuad();

    void init(const Vec2& position, const Vec2& size, const std::string& imagePath, uint32_t colour);
    void setRect(const Vec2& position, const Vec2& size);
    // The empty path keeps the current texture.
    void setTexture(const std::string& imagePath, bool prepare);
    // Four bytes per pixel, rows top first.
    void setPixels(const uint8_t* pixels, int width, int height);
    void setTextureHandle(CIwTexture* handle);
    // uv[i] = baseUV[(i - quarterTurns) mod 4] (not for the outline primitive).
    void rotateUV(int quarterTurns);

    void draw(int quarterTurns);
    void drawPlain(int quarterTurns);
    bool hitTest(int x, int y, int tolerance) const;
};
