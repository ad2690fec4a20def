// kvq-gfx-demo OUT.png: draws the platform layer's test card off-screen and saves it.
// Left: every 2D primitive and a lit, textured cube drawn by the first window.
// Right: the same texture drawn by a second window on the shared context.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/texture.h"
#include "platform/window.h"

namespace {

// The card is 320 pixels wide: 240 for the left panel and the remaining 80 for the right one.
constexpr int kW = 320, kH = 240, kPanelW = 240;
constexpr float kPi = std::numbers::pi_v<float>;

// An 8x8 checker of orange and teal with a white corner texel.
void makeChecker(CIwTexture& tex) {
    std::vector<uint8_t> px(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &px[(y * 8 + x) * 4];
            // Neighbouring texels differ in the parity of x + y: (0,0) is even and gets teal,
            // (1,0) is odd and gets orange.
            const bool odd = (x + y) % 2;
            p[0] = odd ? 0xF0 : 0x1C;
            p[1] = odd ? 0x90 : 0x7C;
            p[2] = odd ? 0x20 : 0x8C;
            p[3] = 255;
        }
    std::memset(&px[0], 255, 4);
    tex.copyPixels(8, 8, 0, 4, px.data());
}

void drawPrimitives() {
    // Colours are packed with red in the lowest byte: 0xFF3030E0 is alpha FF, blue 30, green 30,
    // red E0.
    set2DColour(0xFF3030E0);  // red
    fill2DRect({10, 10}, {50, 30});
    set2DColourWithAlpha(0xFFE07020, 0.5f);  // half-transparent blue over it
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The negative width extends the rectangle leftwards from x 40 to 20. It covers y 25 to 50, so
    // it lies over the red one down to y 40 and over the background below that. Blending stays on
    // until drawCube turns it off.
    fill2DRect({40, 25}, {-20, 25});
    set2DColour(0xFFFFFFFF);
    // Outlines use half coordinates so that one-pixel lines run through pixel centres instead of
    // along the border between two pixels.
    draw2DRect({70.5f, 10.5f}, {40, 30});
    draw2DLine({120.5f, 10.5f}, {170.5f, 40.5f});
    set2DColourRGB(40, 200, 90);
    const Vec2 zig[] = {{180.5f, 40.5f}, {190.5f, 10.5f}, {200.5f, 40.5f}, {210.5f, 10.5f}, {220.5f, 40.5f}};
    draw2DPolyline(zig, 5, false);
    const Vec2 tri[] = {{10.5f, 90.5f}, {35.5f, 50.5f}, {60.5f, 90.5f}};
    draw2DPolyline(tri, 3, true);
    set2DColour(0xFF20C0F0);  // yellow
    const Vec2 hex[] = {{85, 50}, {105, 60}, {105, 80}, {85, 90}, {65, 80}, {65, 60}};
    fill2DPolygon(hex, 6);
    set2DColour(0xFFF0F0F0);
    draw2DArc({140, 70}, {20, 15}, -kPi / 2, kPi);
    set2DColour(0xFFC040C0);  // purple pie
    fill2DArc({195, 70}, {20, 20}, kPi / 4, 3 * kPi / 2);
}

// Draws the cube into the given viewport over what is already there. It leaves that viewport and
// its own projection behind, so a caller that goes on in 2D must set both again, as drawLeft does.
void drawCube(CIwTexture& tex, int vx, int vy, int vw, int vh) {
    // 6 faces x 4 vertices with their own normals and texture coordinates.
    static const float corners[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    };
    static const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<float> pos, nrm, uvs;
    std::vector<uint32_t> idx;
    for (int f = 0; f < 6; ++f) {
        // Corners are not shared between faces, because each face needs its own normal and texture
        // coordinates: 24 vertices in all. The factor 30 gives the cube edges of 60 units.
        for (int v = 0; v < 4; ++v) {
            for (int k = 0; k < 3; ++k) {
                pos.push_back(corners[f][v][k] * 30.f);
                nrm.push_back(normals[f][k]);
            }
            uvs.push_back(uv[v][0]);
            uvs.push_back(uv[v][1]);
        }
        // Each face becomes two triangles that share a diagonal: face 2 starts at vertex 8 and
        // gives 8, 9, 10 and 8, 10, 11.
        const uint32_t b = static_cast<uint32_t>(f * 4);
        for (uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) idx.push_back(i);
    }

    gfxSetViewport(vx, vy, vw, vh);
    // The cube's corners lie about 52 units from its centre, which sits 200 units away, so its
    // depths of roughly 148 to 252 fit well between 10 and 1000.
    gfxSetFarNear(1000.f, 10.f);
    gfxSetPerspective(200.f);
    // Only depth is cleared, which keeps the primitives already drawn in the panel.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const uint8_t ambient[4] = {70, 70, 70, 255}, diffuse[4] = {230, 230, 230, 255};
    gfxSetLightColour(0, ambient);
    gfxSetLightColour(1, diffuse);
    // Fixed-function GL turns a light's direction by the model matrix current when it is set. With
    // the identity here, the light stays fixed to the camera instead of turning with the cube.
    gfxSetModelMatrix(Matrix34Identity);
    gfxSetLightDirection(0, {0.4f, 0.6f, 1.f});
    gfxLightingOn();

    // Camera folded into the model matrix: spin, tilt, then move 200 units away.
    Matrix34 spin, tilt, away;
    // A turn of 0.6 radians about y, then 0.45 about x. Only the two changed axes are written, so
    // this relies on a new Matrix34 starting as the identity.
    spin.setAxis(0, {std::cos(0.6f), 0, -std::sin(0.6f)});
    spin.setAxis(2, {std::sin(0.6f), 0, std::cos(0.6f)});
    tilt.setAxis(1, {0, std::cos(0.45f), std::sin(0.45f)});
    tilt.setAxis(2, {0, -std::sin(0.45f), std::cos(0.45f)});
    away.setTranslation({0, 0, -200});
    gfxSetModelMatrix(spin.multiply(tilt).multiply(away));

    CIwMaterial material;
    material.setColour(0xFFFFFFFF);
    material.setSpecular(0xFF000000);
    material.texture = &tex;
    gfxSetMaterial(&material);
    gfxSetVertexStream(pos.data());
    gfxSetNormalStream(nrm.data());
    gfxSetUVStream(uvs.data());
    gfxSetColourStream(nullptr);
    gfxDrawElements(GL_TRIANGLES, idx.data(), static_cast<int>(idx.size()));

    // The arrays are locals of this function, and lighting, depth testing and the material would
    // disturb later 2D drawing, so they are all unset before returning.
    gfxSetNormalStream(nullptr);
    gfxSetUVStream(nullptr);
    gfxLightingOff();
    glDisable(GL_COLOR_MATERIAL);
    gfxSetMaterial(nullptr);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    gfxResetState();
}

bool renderPanel(PlatformWindow& w, int width, int height, std::vector<uint8_t>& out,
                 void (*draw)(CIwTexture&, int, int), CIwTexture& tex) {
    // Framebuffer objects are not shared between GL contexts, even when textures are, so the
    // window must be current before the buffer is created and until it is captured.
    w.makeCurrent();
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(width, height)) return false;
    // Without the depth test, 2D shapes cover each other in the order they are drawn.
    glDisable(GL_DEPTH_TEST);
    gfxSetClearColour(0x20, 0x24, 0x2C, 255);
    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gfxSetViewport(0, 0, width, height);
    gfxSetScreenOrtho();
    draw(tex, width, height);
    out = fbo.capture();
    return !out.empty();
}

void drawLeft(CIwTexture& tex, int width, int height) {
    drawPrimitives();
    drawCube(tex, 0, 0, width / 2, height / 2);
    // drawCube left a 120 by 120 viewport and a perspective projection; the quads below need the
    // whole panel in pixels again.
    gfxSetViewport(0, 0, width, height);
    gfxSetScreenOrtho();
    set2DColour(0xFFFFFFFF);
    draw2DTexturedQuad(&tex, {140, 130}, {80, 80}, nullptr);  // zero coordinates: the corner texel
    // One full pass of the texture. This quad is inset by 10 pixels on each side, so the white one
    // beneath shows as a frame.
    const float uvs[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    draw2DTexturedQuad(&tex, {150, 140}, {60, 60}, uvs);
}

void drawRight(CIwTexture& tex, int width, int height) {
    set2DColour(0xFF808080);
    draw2DRect({0.5f, 0.5f}, {static_cast<float>(width - 1), static_cast<float>(height - 1)});
    set2DColour(0xFFFFFFFF);
    // Coordinates up to 2 repeat the 8x8 checker twice each way, giving 16 by 16 cells in the
    // quad. This needs the repeat wrap mode set below, which belongs to the texture itself and so
    // holds in both windows.
    const float uvs[8] = {0, 0, 0, 2, 2, 2, 2, 0};
    glBindTexture(GL_TEXTURE_2D, tex.glName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    draw2DTexturedQuad(&tex, {10, 10}, {60, 220}, uvs);
}

}  // namespace

// Returns 2 for wrong arguments, 1 when there is no display or when drawing or saving fails, and 0
// only once the PNG is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "no X display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetGLAttributes(1, 0);
    // Sharing is switched on before either window is created, so that the second context can use
    // the first one's texture.
    setSharedGLContext(true);
    int status = 1;
    {
        // Locals are destroyed in reverse order, so the checker, declared after the windows, goes
        // before they do.
        PlatformWindow first, second;
        const uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        CIwTexture checker;
        makeChecker(checker);
        std::vector<uint8_t> left, right;
        if (first.create("kvq-gfx-demo", kPanelW, kH, flags, "") &&
            second.create("kvq-gfx-demo 2", kW - kPanelW, kH, flags, "") &&
            renderPanel(first, kPanelW, kH, left, drawLeft, checker) &&
            renderPanel(second, kW - kPanelW, kH, right, drawRight, checker)) {
            std::vector<uint8_t> card(static_cast<size_t>(kW) * kH * 4);
            // Joins the panels row by row. Row 1 of the card starts at byte 1280: it takes 960
            // bytes from the left panel, then 320 from the right one at byte 2240.
            for (int y = 0; y < kH; ++y) {
                std::memcpy(&card[(y * kW) * 4], &left[y * kPanelW * 4], kPanelW * 4);
                std::memcpy(&card[(y * kW + kPanelW) * 4], &right[y * (kW - kPanelW) * 4], (kW - kPanelW) * 4);
            }
            if (platform::saveRGBAasPNG(argv[1], card.data(), kW, kH)) status = 0;
        } else {
            std::fprintf(stderr, "drawing failed: %s\n", SDL_GetError());
        }
        first.makeCurrent();
        // checker is released here with the context still current.
    }
    setSharedGLContext(false);
    // No SDL_Quit: closing the X display can hang in Mesa's tear-down under Xvfb; exit frees it all.
    return status;
}
