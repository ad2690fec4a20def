/*
 * Exercises ovu::WinFont with real system fonts: which face gets chosen, where drawn ink lands in
 * its box, and how text is cut to a line limit. The tests measure or draw first and then ask for
 * currentFace() or currentLineHeight(), because those answers depend on the text call before them.
 * Ink is checked in two places, the alpha of the cached texture and the captured canvas, so both
 * horizontal and vertical alignment are judged from pixels.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "font_gl_fixture.h"
#include "ovu/font_face.h"
#include "ovu/font_win.h"
#include "ovu/texture.h"
#include "run_process.h"

namespace {

class SysFont : public FontGlCanvas<240, 100> {
protected:
    // Alpha channel of a cached text texture, rows top first.
    static std::vector<uint8_t> alphaOf(const ovu::Texture& t) {
        // Four bytes per pixel keep each row a multiple of 4, so GL's default pack alignment adds
        // no padding between rows.
        std::vector<uint8_t> rgba(static_cast<size_t>(t.width) * t.height * 4);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> a(rgba.size() / 4);
        for (size_t i = 0; i < a.size(); ++i) a[i] = rgba[4 * i + 3];
        return a;
    }
};

}  // namespace

TEST_F(SysFont, DefaultFaceAndSizes) {
    ovu::WinFont font(nullptr);
    // The expected family is asked of fontconfig at run time, so the test holds on machines with
    // different default fonts.
    const ProcessResult fc = runProcess({"fc-match", "-f", "%{family[0]}", "sans-serif"});
    ASSERT_EQ(fc.exitStatus, 0) << fc.err;
    EXPECT_EQ(font.name(), fc.out);
    EXPECT_FALSE(font.faceFile().empty());

    Vec2 a, b;
    std::string t = "Sizes";
    font.measureText(a, t, 12, {500, 100}, 0);
    ovu::FontFace* twelve = font.currentFace();
    // A negative size must select the same face and give the same width as its positive twin.
    font.measureText(b, t, -12, {500, 100}, 0);
    EXPECT_EQ(font.currentFace(), twelve);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(font.indexAtPoint(t, 12, {0, 0}, {100, 100}, 0, 0, {5, 5}), 0);
    EXPECT_EQ(font.lineHeight(12, 1), 0);

    const std::string before = font.faceFile();
    font.setFontFile("");  // the same (empty) name keeps the face
    EXPECT_EQ(font.currentFace(), twelve);
    // A different name shows in name() at once and leaves no current face, so the pointer in
    // twelve no longer stands for this font.
    font.setFontFile("DejaVu Serif");
    EXPECT_EQ(font.name(), "DejaVu Serif");
    EXPECT_EQ(font.currentFace(), nullptr);
}

TEST_F(SysFont, AlignmentInTheBoxAndTexture) {
    ovu::WinFont font("DejaVu Sans");
    std::shared_ptr<ovu::Texture> cache;
    font.drawText("Right", 14, {10, 10}, {200, 40}, 0xFFFFFFFF, 2, 0, cache, true, -1, 0, -1, 0, nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->width, 200);
    EXPECT_LE(cache->height, 40);
    EXPECT_EQ(cache->height, font.currentLineHeight());
    const auto a = alphaOf(*cache);
    // Both start outside the texture, so a blank one leaves x1 at -1 and fails the check below.
    int x0 = 1 << 20, x1 = -1;
    for (int y = 0; y < cache->height; ++y)
        for (int x = 0; x < cache->width; ++x)
            if (a[y * cache->width + x] > 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
    EXPECT_GE(x1, 195);  // ink against the right edge
    EXPECT_GT(x0, 120);

    // Vertical centring: one line in a 40-high box sits (40 - line height) / 2 down.
    const int size = 12;
    ovu::WinFont probe("DejaVu Sans");
    Vec2 m;
    std::string s = "Mid";
    probe.measureText(m, s, size, {500, 100}, 0);
    const int lh = probe.currentLineHeight();
    ASSERT_GT(lh, 8);
    // With a line height of 15, for example, this is 25 / 2 = 12 in whole pixels.
    const int down = (40 - lh) / 2;
    std::shared_ptr<ovu::Texture> mid;
    // The scan below covers the whole canvas, so ink from the first drawText must be gone.
    glClear(GL_COLOR_BUFFER_BIT);
    probe.drawText("|", size, {20, 30}, {100, 40}, 0xFFFFFFFF, 0, 1, mid, true, -1, 0, -1, 0,
                   nullptr);
    ASSERT_NE(mid, nullptr);
    const auto px = canvas_.target().capture();
    int top = kH, bottom = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (px[(y * kW + x) * 4] > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GE(top, 30 + down);
    EXPECT_LT(bottom, 30 + down + lh);
    EXPECT_LE(top, 30 + down + 3);  // the bar starts near the line's top
}

TEST_F(SysFont, LineLimitAndEmptyBoxes) {
    ovu::WinFont font("DejaVu Sans");
    const std::string five = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
    // measureText may shorten the string it is given, so each call gets a copy and five stays
    // whole for comparison.
    std::string all = five;
    Vec2 full;
    font.measureText(full, all, 12, {100, 0}, 0);
    const int lh = font.currentLineHeight();
    ASSERT_GE(full.y, 5.f * lh);
    EXPECT_LE(full.x, 100.f);

    std::string cut = five;
    Vec2 two;
    font.measureText(two, cut, 12, {100, 0}, 2);
    // Once text is cut, the reported width is the full box width.
    EXPECT_EQ(two.x, 100.f);
    EXPECT_LE(two.y, 2.f * lh);
    // With fewer than three characters, size() - 3 would wrap around to a huge unsigned value.
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    EXPECT_EQ(five.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
    // The shortened text fits in two lines of the box.
    Vec2 again;
    std::string copy = cut;
    font.measureText(again, copy, 12, {100, 0}, 0);
    EXPECT_LE(again.y, 2.f * lh);

    std::shared_ptr<ovu::Texture> cache;
    // Zero width and empty text must each leave the shared cache pointer null.
    font.drawText("text", 12, {0, 0}, {0, 40}, 0xFFFFFFFF, 0, 0, cache, true, -1, 0, -1, 0, nullptr);
    EXPECT_EQ(cache, nullptr);
    font.drawText("", 12, {0, 0}, {100, 40}, 0xFFFFFFFF, 0, 0, cache, true, -1, 0, -1, 0, nullptr);
    EXPECT_EQ(cache, nullptr);
}
