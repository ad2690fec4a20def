// The toolkit's plain text renderer draws Korean, Japanese and Chinese characters from the system's
// faces for them when its own face lacks them: each draws otherwise than the missing-glyph box.
#include "app/core/text.h"
#include "ovu/font_face.h"
#include "ovu/ui_text_freetype.h"
#include "ovu_gl_fixture.h"
#include "utf8_cases.h"

namespace {

class UiTextFallback : public OvuGl {
protected:
    // The pixels of one character drawn white on black.
    std::vector<uint32_t> drawn(ovu::FreeTypeUiText& text, const std::string& s) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        text.draw(s, 10, 10, 0xFFFFFFFF, 32);
        return grab();
    }
    static bool inked(const std::vector<uint32_t>& px) {
        for (uint32_t p : px)
            if ((p & 0xFF) > 128) return true;
        return false;
    }
};

TEST_F(UiTextFallback, CjkCharactersDrawTheirGlyphsNotTheMissingBox) {
    ovu::FreeTypeUiText text;
    ASSERT_TRUE(text.ok());
    // A private-use character no face has: the face's missing-glyph box.
    const std::vector<uint32_t> missing = drawn(text, "\xEE\x80\x80");
    for (const char* s : {"\xE3\x82\xAB" /* katakana ka */, "\xE3\x81\x82" /* hiragana a */,
                          "\xE6\x97\xA5" /* kanji sun */, "\xEA\xB0\x80" /* hangul ga */}) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> px = drawn(text, s);
        EXPECT_TRUE(inked(px));
        EXPECT_NE(px, missing) << "drawn as the missing-glyph box";
    }
}

// Widths are remembered between calls: a width must follow the size asked and the face that draws
// each character (its own or a fallback), whatever was measured before.
TEST(UiTextMeasure, RepeatedMeasuresMatchAFreshRenderersAtEverySize) {
    ovu::FreeTypeUiText kept;
    ASSERT_TRUE(kept.ok());
    const char* texts[] = {"Unite", "Help improve", "\xE6\x97\xA5\xE3\x82\xAB mixed", "WWW iii"};
    for (int round = 0; round < 2; ++round)
        for (int size : {12, 18, 12, 32, 15, 18})
            for (const char* t : texts) {
                SCOPED_TRACE(std::string(t) + " at " + std::to_string(size));
                ovu::FreeTypeUiText fresh;
                const ovu::Point2 a = kept.measure(t, size), b = fresh.measure(t, size);
                EXPECT_EQ(a.x, b.x);
                EXPECT_EQ(a.y, b.y);
                EXPECT_LT(kept.measure(t, 12).x, kept.measure(t, 32).x);
            }
}

}  // namespace

// The renderer reads a text's characters with the program's one decoder: ill-formed UTF-8 (a file
// name in Latin-1, say) draws and measures as its replacement characters, never as another
// character made of the bytes (before, "latin1_\xE9t\xE9" showed as "latin1_" and one CJK sign).
TEST(UiTextMeasure, IllFormedUtf8ReadsAsReplacementCharactersEverywhere) {
    ovu::FreeTypeUiText text;
    ASSERT_TRUE(text.ok());
    for (const Utf8Case& c : utf8Cases()) {
        SCOPED_TRACE(c.name);
        const std::u32string expected(c.codePoints.begin(), c.codePoints.end());
        EXPECT_EQ(ovu::decodeUtf8(c.bytes), expected);
        EXPECT_EQ(utf8ToCodePoints(c.bytes), expected);
        const std::string clean = ovu::encodeUtf8(expected);
        EXPECT_EQ(text.measure(c.bytes, 20).x, text.measure(clean, 20).x);
    }
}
