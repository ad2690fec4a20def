// ovu-text-demo OUT.png: wrapped, ellipsised, selected and caret-marked text in DejaVu Sans and
// in face 1 of the WenQuanYi collection, through the toolkit's fonts, drawn off-screen.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ovu/font_ftgl.h"
#include "ovu/font_win.h"
#include "ovu/texture.h"
#include "platform/draw2d.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/offscreen_canvas.h"

namespace {

constexpr int kW = 360, kH = 240;
const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kCjkFace1 = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc?1";

void frame(float x, float y, float w, float h) {
    set2DColour(0xFF505050);
    draw2DRect({x + 0.5f, y + 0.5f}, {w - 1, h - 1});
}

void drawCard() {
    ovu::FtglFont sans(kSans);
    ovu::FtglFont cjk(kCjkFace1);
    ovu::WinFont system("DejaVu Sans");
    std::shared_ptr<ovu::Texture> none, label, list;
    const uint32_t white = 0xFFFFFFFF, caret = 0xFF3CC8FF, selection = 0xFF804020;

    // Wrapped paragraph with a selection across the line break.
    frame(8, 8, 170, 70);
    sans.drawText("The quick brown fox jumps over the lazy dog again", 12, {10, 10}, {166, 66}, white, 0, 0, none,
                  true, 30, caret, 10, selection, nullptr);
    // A caret and right alignment.
    frame(182, 8, 170, 40);
    sans.drawText("Caret here", 14, {184, 10}, {166, 36}, 0xFF80FF80, 2, 1, none, true, 5, caret, -1, selection,
                  nullptr);
    // Ellipsised to two lines.
    std::string longText = "An ellipsis ends this text, which is far too long for two lines of the box";
    Vec2 size;
    sans.measureText(size, longText, 12, {166, 0}, 2);
    frame(182, 52, 170, 40);
    sans.drawText(longText, 12, {184, 54}, {166, 36}, 0xFFFFD080, 0, 0, none, true, -1, 0xFF000000, -1, 0xFF000000,
                  nullptr);
    // Face 1 of the CJK collection with a caret.
    frame(8, 96, 344, 34);
    cjk.drawText("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE4\xBD\x93 Mono 0123", 16, {10, 97}, {340, 32}, white, 1, 1,
                 none, true, 4, caret, -1, selection, nullptr);
    // System UI text: wrapped and ellipsised labels.
    frame(8, 134, 170, 98);
    std::string labelText = "System text wraps at blanks and ends with an ellipsis when it is cut short here";
    system.measureText(size, labelText, 13, {166, 94}, 3);
    system.drawText(labelText, 13, {10, 136}, {166, 94}, 0xFFC0C0FF, 0, 0, label, true, -1, 0, -1, 0, nullptr);
    // A buffer font drawn from its cache.
    ovu::FtglBufferFont buffered(kSans);
    frame(182, 134, 170, 98);
    buffered.drawText("Cached once,\ndrawn as a texture", 13, {184, 136}, {166, 94}, 0xFFFFFFFF, 1, 1, list, true,
                      -1, 0xFF000000, -1, 0xFF000000, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    platform::OffscreenCanvas canvas;
    if (!canvas.open("ovu-text-demo", kW, kH)) {
        std::fprintf(stderr, "no GL window on the X display: %s\n", SDL_GetError());
        return 1;
    }
    gfxSetClearColour(0x20, 0x24, 0x2C, 255);
    gfxClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawCard();
    const auto px = canvas.target().capture();
    return platform::saveRGBAasPNG(argv[1], px.data(), kW, kH) ? 0 : 1;
}
