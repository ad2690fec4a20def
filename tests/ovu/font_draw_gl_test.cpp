#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "font_gl_fixture.h"
#include "ovu_gl_fixture.h"
#include "ovu/font_face.h"
#include "ovu/font_ftgl.h"
#include "ovu/text_layout.h"
#include "ovu/texture.h"

namespace {

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontDraw : public FontGlCanvas<160, 80> {
protected:
    // Pixels of exactly this colour: their x and y ranges and count.
    struct Extent {
        int count = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    };
    static Extent extentOf(const std::vector<uint32_t>& px, uint32_t colour) {
        Extent e;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (px[y * kW + x] == colour) {
                    ++e.count;
                    e.x0 = std::min(e.x0, x);
                    e.x1 = std::max(e.x1, x);
                    e.y0 = std::min(e.y0, y);
                    e.y1 = std::max(e.y1, y);
                }
        return e;
    }
    static int inked(const std::vector<uint32_t>& px) {
        return static_cast<int>(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }));
    }
};

}  // namespace

TEST_F(FontDraw, CaretWithoutSelection) {
    ovu::FtglFont font(kSans);
    std::shared_ptr<ovu::Texture> cache;
    Vec2 caretOut{-1, -1};
    font.drawText("Hello there", 14, {10, 10}, {140, 40}, kWhite, 0, 0, cache, true, 3, kRed, 3, kGreen, &caretOut);
    const auto px = grab();
    const Extent red = extentOf(px, kRed);
    ASSERT_GT(red.count, 0);
    EXPECT_EQ(red.x0, red.x1);  // one pixel wide
    EXPECT_NEAR(red.y1 - red.y0 + 1, static_cast<int>(font.currentFace()->lineHeight()), 1);
    EXPECT_EQ(extentOf(px, kGreen).count, 0);
    EXPECT_GT(inked(px), red.count);  // the text itself
    EXPECT_GT(caretOut.x, 0.f);
    EXPECT_EQ(cache, nullptr);  // the direct font keeps no texture

    // The caret sits after the third character: right of "Hel"'s ink, left of "lo".
    ovu::TextLayout layout;
    layout.setFont(font.currentFace());
    layout.setLineLength(140);
    layout.setCaretIndex(3);
    layout.bbox("Hello there");
    EXPECT_NEAR(red.x0, 10 + layout.caretBox().x0, 1.0);
}

TEST_F(FontDraw, SelectionHighlightWithBars) {
    ovu::FtglFont font(kSans);
    std::shared_ptr<ovu::Texture> cache;
    // Two lines: the selection 2..12 crosses the line break.
    const std::string text = "abcdefgh ijkl mnop";
    font.drawText(text, 14, {5, 5}, {80, 60}, 0x00FFFFFF, 0, 0, cache, true, 12, kRed, 2, kGreen, nullptr);
    const auto px = grab();
    const Extent green = extentOf(px, kGreen), red = extentOf(px, kRed);
    ASSERT_GT(green.count, 0);
    ASSERT_GT(red.count, 0);
    // One bar of display-scale (1 px) height under each of the two highlighted lines.
    std::set<int> barRows;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (px[y * kW + x] == kRed) barRows.insert(y);
    EXPECT_EQ(barRows.size(), 2u);
    EXPECT_GT(green.y1 - green.y0, static_cast<int>(font.currentFace()->lineHeight()));

    // A caret colour with alpha 0: no bar and no caret, the position still reported.
    clear();
    Vec2 caretOut{-1, -1};
    font.drawText(text, 14, {5, 5}, {80, 60}, kWhite, 0, 0, cache, true, 4, 0x000000FF, 4, kGreen, &caretOut);
    const auto quiet = grab();
    EXPECT_EQ(extentOf(quiet, kRed).count, 0);
    EXPECT_EQ(extentOf(quiet, kGreen).count, 0);
    EXPECT_GT(caretOut.x, 0.f);
}

TEST_F(FontDraw, BufferFontDrawsItsCacheAndWholeBoxes) {
    ovu::FtglBufferFont font(kSans);
    std::shared_ptr<ovu::Texture> cache;
    font.drawText("Cached text", 14, {4, 4}, {120, 30}, kWhite, 0, 0, cache, true, -1, 0xFF000000, -1, 0xFF000000,
                  nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->width, 120);
    EXPECT_EQ(cache->height, 30);
    const auto first = grab();
    EXPECT_GT(inked(first), 20);

    clear();
    font.drawText("Different!", 14, {4, 4}, {120, 30}, kWhite, 0, 0, cache, true, -1, 0xFF000000, -1, 0xFF000000,
                  nullptr);
    EXPECT_EQ(grab(), first);  // the filled cache is drawn, whatever the text

    // A box wider than the window renders whole into its texture.
    std::shared_ptr<ovu::Texture> wide;
    const std::string longText = "A line of text that is far wider than the little window it is drawn in";
    font.drawText(longText, 14, {0, 0}, {600, 30}, kWhite, 0, 0, wide, true, -1, 0xFF000000, -1, 0xFF000000,
                  nullptr);
    ASSERT_NE(wide, nullptr);
    std::vector<uint8_t> texels(600 * 30 * 4);
    glBindTexture(GL_TEXTURE_2D, wide->id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int farInk = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 400; x < 600; ++x) farInk += texels[(y * 600 + x) * 4 + 3] > 128;
    EXPECT_GT(farInk, 10);
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    EXPECT_NE(fb, 0);  // the caller's frame buffer is bound again
}

// Text is laid out on whole pixels: wherever the alignment puts it in its box, a glyph keeps all
// its rows (a baseline between pixel rows lost the foot of "E" and "L" to nearest sampling).
TEST_F(FontDraw, AGlyphKeepsEveryRowWhereverItsBoxPutsIt) {
    ovu::FtglFont direct(kSans);
    ovu::FtglBufferFont buffered(kSans);
    auto inkRows = [](const std::vector<uint32_t>& px) {
        int rows = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((px[y * kW + x] & 0xFF) > 96) {
                    ++rows;
                    break;
                }
        return rows;
    };
    for (ovu::FtglFont* font : {&direct, static_cast<ovu::FtglFont*>(&buffered)})
    for (int16_t size : {12, 13, 14, 15, 17}) {
        std::set<int> heights;
        for (float boxH : {30.f, 31.f, 32.f, 33.f}) {
            for (int v : {0, 1, 2}) {
                clear();
                std::shared_ptr<ovu::Texture> cache;
                font->drawText("ELE", size, {10, 10}, {120, boxH}, kWhite, 0, v, cache, true, -1, 0xFF000000, -1,
                              0xFF000000, nullptr);
                heights.insert(inkRows(grab()));
            }
        }
        EXPECT_EQ(heights.size(), 1u) << (font == &direct ? "direct" : "buffered") << " size " << size << ": ink heights from " << *heights.begin() << " to "
                                      << *heights.rbegin();
    }
}
