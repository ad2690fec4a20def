/*
 * Tests text measuring, line breaking, hit testing and face loading with real font files and no
 * drawing surface. Expected ink widths come straight from FreeType through inkWidth, so they do
 * not depend on the code being tested. Two tests first call measureText, which makes the face for
 * that size current, and then hand currentFace to a TextLayout of their own to read line ranges
 * and caret boxes. That order matters, because the layout has to use the same size as the
 * measurement. The size adjustment is shared between fonts, so the fixture resets it after each
 * test.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ovu/font_face.h"
#include "ovu/font_ftgl.h"
#include "ovu/text_layout.h"

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Ink width of a text straight from FreeType: union of unhinted outline boxes along the advances.
float inkWidth(const std::string& path, const char* text, int size) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: size 10 is passed as
    // 640 and gives a 10 pixel em.
    FT_Set_Char_Size(face, 0, size * 64, 72, 72);
    // The range starts inverted so that the first glyph sets both ends. The text must not be
    // empty, or the result would be about -2e9.
    float pen = 0, lo = 1e9f, hi = -1e9f;
    for (const char* p = text; *p; ++p) {
        // Each byte is taken as one character code, so the text has to be ASCII. Hinting is off
        // because it could change outlines and advances, and bitmaps are off because the box is
        // read from the outline.
        FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        FT_BBox b;
        FT_Outline_Get_CBox(&face->glyph->outline, &b);
        lo = std::min(lo, pen + b.xMin / 64.f);
        hi = std::max(hi, pen + b.xMax / 64.f);
        pen += face->glyph->advance.x / 64.f;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return hi - lo;
}

bool validUtf8(const std::string& s) {
    // The three bytes are U+FFFD, the replacement character. A text cut inside a multi-byte
    // character would contain it after decoding and so fail to encode back to the same bytes.
    return s.find("\xEF\xBF\xBD") == std::string::npos && ovu::encodeUtf8(ovu::decodeUtf8(s)) == s;
}

class FontText : public ::testing::Test {
protected:
    // Without this, the adjustment of 2 set by the measuring test would enlarge the positive sizes
    // used in later tests.
    void TearDown() override { ovu::setFontMetrics(1.f, 0); }
};

}  // namespace

TEST_F(FontText, MeasureIsInkWidthPlusAFifthOfTheSize) {
    ovu::FtglFont font(kSans.c_str());
    Vec2 out;
    std::string abc = "abc";
    font.measureText(out, abc, 10, {1e6f, 100}, 0);
    // The 2 is a fifth of size 10. The box width of 1e6 keeps the text on one line.
    EXPECT_NEAR(out.x, inkWidth(kSans, "abc", 10) + 2.f, 1e-3f);
    EXPECT_NEAR(out.y, font.currentFace()->lineHeight(), 1e-4f);
    EXPECT_EQ(abc, "abc");

    Vec2 neg, adjusted, plain14;
    font.measureText(neg, abc, -12, {1e6f, 100}, 0);
    font.measureText(out, abc, 12, {1e6f, 100}, 0);
    EXPECT_EQ(neg.x, out.x);
    ovu::setFontMetrics(1.f, 2);
    font.measureText(adjusted, abc, 12, {1e6f, 100}, 0);
    font.measureText(plain14, abc, -14, {1e6f, 100}, 0);
    font.measureText(neg, abc, -12, {1e6f, 100}, 0);
    EXPECT_EQ(adjusted.x, plain14.x);
    // out still holds the width at size 12 from before the adjustment was set.
    EXPECT_EQ(neg.x, out.x);  // a negative size takes no adjustment
    // The three entries are 10, 12 and 14: -12 shares the entry of 12, and 12 adjusted by 2 shares
    // that of -14.
    EXPECT_EQ(font.cachedSizes(), 3u);

    // A box of zero width measures as nothing, in height as well as width.
    font.measureText(out, abc, 10, {0, 100}, 0);
    EXPECT_EQ(out.x, 0.f);
    EXPECT_EQ(out.y, 0.f);
}

TEST_F(FontText, LinesBreakAtBlanksNewlinesAndLongWords) {
    ovu::FontFace mono(kMono, 10, 72);
    // With a monospaced face, widths can be given in characters. The half in 5.5 keeps the limit
    // clear of rounding: five characters fit and six do not.
    const float a = mono.glyph('a').advance;
    struct Case {
        const char* text;
        float widthInChars;
        // First and last character index of each line, both inclusive. The blank or newline that
        // ends a line belongs to it, so "ab\ncd" starts with {0, 2}. A final newline opens an
        // empty line, whose last index is one below its first: {3, 2}.
        std::vector<std::pair<int, int>> lines;
    } cases[] = {
        {"aaa bbb ccc", 5.5f, {{0, 3}, {4, 7}, {8, 10}}},
        {"aaaaaaaaaa", 5.5f, {{0, 4}, {5, 9}}},
        {"ab\ncd", 50.f, {{0, 2}, {3, 4}}},
        {"ab\n", 50.f, {{0, 2}, {3, 2}}},
        {"aa bb", 50.f, {{0, 4}}},
        {"a bbbbbbbbb c", 5.5f, {{0, 1}, {2, 6}, {7, 11}, {12, 12}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ovu::TextLayout layout;
        layout.setFont(&mono);
        layout.setLineLength(c.widthInChars * a);
        layout.bbox(c.text);
        ASSERT_EQ(layout.lineCount(), static_cast<int>(c.lines.size()));
        for (int k = 0; k < layout.lineCount(); ++k) {
            EXPECT_EQ(layout.lineFirst(k), c.lines[k].first) << "line " << k;
            EXPECT_EQ(layout.lineLast(k), c.lines[k].second) << "line " << k;
        }
    }
}

TEST_F(FontText, LineLimitEndsWithAnEllipsis) {
    ovu::FtglFont font(kSans.c_str());
    ovu::FtglFont cjk(kCjk.c_str());
    struct Case {
        ovu::FtglFont* font;
        std::string text;
    } cases[] = {
        {&font, "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho"},
        {&font, "\xC3\xA9t\xC3\xA9 \xC3\xA0 l'\xC3\xAEle d\xC3\xA9j\xC3\xA0 vu \xC3\xA7\xC3\xA0 et l\xC3\xA0 "
                "\xC3\xA9l\xC3\xA8ve na\xC3\xAFve \xC3\xA9t\xC3\xA9 \xC3\xA0 l'\xC3\xAEle d\xC3\xA9j\xC3\xA0 vu"},
        {&cjk, "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC \xEB\xA7\x88\xEB\xB0\x94\xEC\x82\xAC "
               "\xEC\x95\x84\xEC\x9E\x90\xEC\xB0\xA8 \xEC\xB9\xB4\xED\x83\x80\xED\x8C\x8C\xED\x95\x98 "
               "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC \xEB\xA7\x88\xEB\xB0\x94\xEC\x82\xAC "
               "\xEC\x95\x84\xEC\x9E\x90\xEC\xB0\xA8 \xEC\xB9\xB4\xED\x83\x80"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Vec2 full;
        std::string whole = c.text;
        // The limit 0 means no limit on lines, and the box height of 0 does not cut the text
        // either.
        c.font->measureText(full, whole, 14, {90, 0}, 0);
        const float lh = c.font->currentFace()->lineHeight();
        ASSERT_GE(full.y, 5 * lh - 0.01f);  // at least five lines unlimited

        ovu::TextLayout layout;
        layout.setFont(c.font->currentFace());
        layout.setLineLength(90);
        layout.bbox(c.text);
        const int twoLines = layout.lineLast(1) + 1;  // characters on the first two lines

        std::string text = c.text;
        Vec2 cut;
        // With a limit of 2 the string itself is shortened in place, which is why each call gets
        // its own copy.
        c.font->measureText(cut, text, 14, {90, 0}, 2);
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), "...");
        EXPECT_TRUE(validUtf8(text));
        const std::string kept = text.substr(0, text.size() - 3);
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);
        // Counted in characters, not bytes, to compare with the layout's indices: a Hangul
        // syllable takes three bytes in UTF-8. At most two characters of the first two lines may
        // give way to the dots.
        const int keptChars = static_cast<int>(ovu::decodeUtf8(kept).size());
        EXPECT_GE(keptChars, twoLines - 2);
        EXPECT_LE(keptChars, twoLines);
        EXPECT_NEAR(cut.y, 2 * lh, 0.01f);
    }
}

TEST_F(FontText, EveryCaretPositionRoundTripsThroughHitTesting) {
    ovu::FtglFont font(kSans.c_str());
    const std::string text = "The quick brown fox\njumps over the lazy dog, again and again";
    const Vec2 box{150, 200};
    const int n = static_cast<int>(ovu::decodeUtf8(text).size());
    for (int align = 0; align < 3; ++align) {
        // measureText takes a string it may change, so it gets a copy and the text stays constant.
        std::string probe = text;
        Vec2 size;
        font.measureText(size, probe, 12, box, 0);
        ovu::TextLayout layout;
        layout.setFont(font.currentFace());
        layout.setLineLength(box.x);
        layout.setAlignment(static_cast<ovu::TextAlign>(align));
        layout.bbox(text);
        ASSERT_EQ(layout.lineCount(), 3);
        const float lh = static_cast<float>(static_cast<int>(font.currentFace()->lineHeight()));
        for (int i = 0; i < n; ++i) {
            layout.setCaretIndex(i);
            // The layout runs again after each setCaretIndex, before the caret box is read.
            layout.bbox(text);
            const ovu::LayoutBox cb = layout.caretBox();
            ASSERT_FALSE(cb.empty()) << i;
            const float cx = cb.x0 + std::max(cb.x1 - cb.x0, 0.f) / 2.f, cy = (cb.y0 + cb.y1) / 2.f;
            // A point given relative to the origin, y down.
            if (align == 0) {
                // This path goes through the font, whose y runs down, so lh - cy turns the
                // layout's upward y over. The other alignments ask the layout directly, in its own
                // coordinates.
                EXPECT_EQ(font.indexAtPoint(text, 12, {0, 0}, box, 0, 0, {cx, lh - cy}), i) << i;
            } else {
                EXPECT_EQ(layout.indexAtPoint(text, static_cast<int>(text.size()), {cx, cy}, box.x), i) << i;
            }
        }
        if (align != 0) continue;
        // Far above the first line lands on the first line, far below the last on the last.
        EXPECT_EQ(font.indexAtPoint(text, 12, {0, 0}, box, 0, 0, {0, -500}), 0);
        EXPECT_EQ(font.indexAtPoint(text, 12, {0, 0}, box, 0, 0, {0, 500}), layout.lineFirst(2));
        // A point far to the right gives n, the position after the last character, which the loop
        // above does not reach.
        EXPECT_EQ(font.indexAtPoint(text, 12, {0, 0}, box, 0, 0, {1e4f, 500}), n);
    }
}

TEST_F(FontText, FacesCollectionsAndMissingFiles) {
    // The "?1" suffix selects the second face of the collection; the bare path opens the first.
    ovu::FontFace face0(kCjk, 12, 72), face1(kCjk + "?1", 12, 72);
    ASSERT_TRUE(face0.ok() && face1.ok());
    EXPECT_NE(face0.familyName(), face1.familyName());
    EXPECT_EQ(face1.openedFile(), kCjk + "?1");

    LogCapture log;
    ovu::FontFace missing("/nonexistent/font.ttf", 12, 72), again("/nonexistent/font.ttf", 14, 72);
    EXPECT_TRUE(missing.ok());  // the UI face stands in
    EXPECT_GT(missing.glyph('a').advance, 0.f);
    int reports = 0;
    for (const auto& line : log.lines()) reports += line.find("/nonexistent/font.ttf") != std::string::npos;
    // Two failed opens of one path, at different sizes, are reported once.
    EXPECT_EQ(reports, 1);

    ovu::FtglFont font(kSans.c_str());
    Vec2 out;
    std::string t = "x";
    font.measureText(out, t, 10, {100, 0}, 0);
    font.measureText(out, t, 11, {100, 0}, 0);
    const int opens = ovu::FontFace::openCount();
    font.setFontFile(kSans.c_str());
    font.measureText(out, t, 10, {100, 0}, 0);
    font.measureText(out, t, 11, {100, 0}, 0);
    // Setting the same file again keeps both cached sizes, so nothing is reopened. A different
    // file empties the cache at once, before any measuring.
    EXPECT_EQ(ovu::FontFace::openCount(), opens);
    EXPECT_EQ(font.cachedSizes(), 2u);
    font.setFontFile(kMono.c_str());
    EXPECT_EQ(font.cachedSizes(), 0u);
    const uint16_t three = font.lineHeight(10, 3);
    // The line height is truncated before it is multiplied: 11.6 over three lines would give 33,
    // not 34.
    EXPECT_EQ(three, static_cast<uint16_t>(static_cast<int>(font.currentFace()->lineHeight()) * 3));
    EXPECT_GT(three, 0);
}

TEST_F(FontText, KoreanJapaneseAndChineseDrawFromASystemFaceWhereTheUiFaceHasNone) {
    ovu::FontFace sans(kSans, 12, 72);
    ASSERT_TRUE(sans.ok());
    std::vector<uint8_t> none, px;
    int w = 0, h = 0, l = 0, t = 0;
    sans.coverage(0xE000, none, w, h, l, t);  // a code point no face has: the missing-glyph box
    // 한국어 and 日本語 as the language list names them, and a kana.
    for (uint32_t cp : {0xD55Cu, 0xAD6Du, 0xC5B4u, 0x65E5u, 0x672Cu, 0x8A9Eu, 0x3042u}) {
        ASSERT_TRUE(sans.coverage(cp, px, w, h, l, t)) << std::hex << cp;
        // Returning true is not enough, since a missing glyph also has pixels; they must differ
        // from the box drawn for U+E000.
        EXPECT_NE(px, none) << "U+" << std::hex << cp << " drew as the missing-glyph box";
        EXPECT_GT(sans.glyph(cp).advance, 6.f) << std::hex << cp;
    }
    // Latin text keeps the UI face's own glyphs.
    ovu::FontFace alone(kSans, 12, 72);
    // By now sans has been asked for seven East Asian characters, while alone has not. Equal
    // pixels for "a" show that this left its Latin glyphs unchanged.
    std::vector<uint8_t> a1, a2;
    sans.coverage('a', a1, w, h, l, t);
    alone.coverage('a', a2, w, h, l, t);
    EXPECT_EQ(a1, a2);
}
