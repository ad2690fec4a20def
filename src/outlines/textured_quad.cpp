/*
 * Keeps a rectangle as five corners plus four texture coordinates and draws it through the gfx
 * streams. Turning the image moves the texture coordinates and leaves the corners alone, so hit
 * tests are not affected by it. The quad owns its texture and both materials, and
 * material->texture has to follow each change of texture.
 */
#include "outlines/textured_quad.h"

#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/texture.h"

namespace {

const Vec2 kBaseUV[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};

// The corners as a real vertex array (x, y, 0) for the duration of one draw.
void drawCorners(const Vec2* uv, const Vec2* corners, uint16_t mode, int count) {
    // Five points are always filled, the fifth with the first one's texture coordinates. Quads use
    // the first four; the outline needs the fifth to return to its start.
    float xyz[15];
    for (int i = 0; i < 5; ++i) {
        xyz[3 * i] = corners[i].x;
        xyz[3 * i + 1] = corners[i].y;
        xyz[3 * i + 2] = 0.0f;
    }
    float tex[10] = {};
    for (int i = 0; i < 5; ++i) {
        tex[2 * i] = uv[i % 4].x;
        tex[2 * i + 1] = uv[i % 4].y;
    }
    gfxSetUVStream(tex);
    gfxSetVertexStream(xyz);
    gfxDrawElements(mode, nullptr, count);
    // The arrays live on this stack frame, so the streams must let go of them before the function
    // returns.
    gfxSetVertexStream(nullptr);
    gfxSetUVStream(nullptr);
}

}  // namespace

TexturedQuad::TexturedQuad() { init({0, 0}, {1, 1}, std::string(), 0xffffffffu); }
TexturedQuad::TexturedQuad(const std::string& imagePath) { init({0, 0}, {1, 1}, imagePath, 0xffffffffu); }
TexturedQuad::TexturedQuad(const Vec2& position, const Vec2& size) { init(position, size, std::string(), 0xffffffffu); }
TexturedQuad::TexturedQuad(const Vec2& position, const Vec2& size, const std::string& imagePath, uint32_t c) {
    init(position, size, imagePath, c);
}

TexturedQuad::~TexturedQuad() {
    delete texture;
    delete material;
    delete highlightMaterial;
}

void TexturedQuad::init(const Vec2& position, const Vec2& size, const std::string& imagePath, uint32_t c) {
    primitive = 7;
    for (int i = 0; i < 4; ++i) uv[i] = baseUV[i] = kBaseUV[i];
    setRect(position, size);
    colour = c;
    delete material;
    material = new CIwMaterial;
    material->setColour(colour);
    delete highlightMaterial;
    highlightMaterial = new CIwMaterial;
    // Must come after the new material, since setTexture writes into it.
    if (!imagePath.empty()) setTexture(imagePath, false);
}

// Position (10, 20) and size (30, 40) give (10, 20), (10, 60), (40, 60), (40, 20) and again (10,
// 20). hitTest relies on corners 0 and 2 being opposite.
void TexturedQuad::setRect(const Vec2& p, const Vec2& s) {
    corners[0] = p;
    corners[1] = {p.x, p.y + s.y};
    corners[2] = {p.x + s.x, p.y + s.y};
    corners[3] = {p.x + s.x, p.y};
    corners[4] = p;
}

void TexturedQuad::setTexture(const std::string& imagePath, bool prepare) {
    if (imagePath.empty()) return;
    auto* t = new CIwTexture;
    if (prepare) {
        gfxNoOpA(t, false);
        gfxNoOpB(t, false);
    }
    if (!t->loadImage(imagePath)) logError("Textured quad: cannot load %s", imagePath.c_str());
    // Cleared before the delete so that the material never points to a deleted texture.
    material->texture = nullptr;
    delete texture;
    texture = t;
    material->texture = texture;
    texture->upload();
}

void TexturedQuad::setPixels(const uint8_t* pixels, int width, int height) {
    material->texture = nullptr;
    delete texture;
    texture = new CIwTexture;
    gfxNoOpA(texture, false);
    gfxNoOpB(texture, false);
    // The sizes are narrowed to 16 bits in the call; without the upper limit a width of 65537
    // would pass as 1.
    if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff ||
        !texture->copyPixels(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 14, 4, pixels))
        logError("Textured quad: pixels of %dx%d refused", width, height);
    material->texture = texture;
    texture->upload();
}

void TexturedQuad::setTextureHandle(CIwTexture* handle) {
    // Setting the current texture again must do nothing, or it would be deleted and then kept. Any
    // other handle becomes the quad's own and is deleted by it later.
    if (handle == texture) return;
    material->texture = nullptr;
    delete texture;
    texture = handle;
    material->texture = texture;
}

void TexturedQuad::rotateUV(int quarterTurns) {
    // Reads baseUV, so turns replace each other instead of adding up. The added 4 handles negative
    // remainders: for i = 0 and one turn, -1 becomes 3 and uv[0] takes baseUV[3].
    for (int i = 0; i < 4; ++i) uv[i] = baseUV[(((i - quarterTurns) % 4) + 4) % 4];
}

void TexturedQuad::draw(int quarterTurns) {
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    uint32_t next = colour;
    if (selected) {
        highlightMaterial->setColour(0xffffffffu);
        gfxSetMaterial(highlightMaterial);
        drawCorners(uv, corners, 7, 4);
        // A selected quad is drawn twice: white with the highlight material, then with its own
        // material in this colour instead of its own.
        next = 0xff444444u;
    }
    material->setColour(next);
    gfxSetMaterial(material);
    int count = 5;
    if (primitive != 3) {
        rotateUV(quarterTurns);
        count = 4;
    }
    drawCorners(uv, corners, static_cast<uint16_t>(primitive), count);
}

// Sets no material, so the caller's current one applies. Zero turns keep the uv of the last
// rotation, whereas draw sets it anew.
void TexturedQuad::drawPlain(int quarterTurns) {
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
    if (quarterTurns != 0) rotateUV(quarterTurns);
    drawCorners(uv, corners, static_cast<uint16_t>(primitive), 4);
}

bool TexturedQuad::hitTest(int x, int y, int tolerance) const {
    // The limits are exclusive: for x from 10 to 40 and tolerance 5, 6 to 44 hit while 5 and 45
    // miss.
    return corners[0].x - tolerance < x && x < corners[2].x + tolerance && corners[0].y - tolerance < y &&
           y < corners[2].y + tolerance;
}
