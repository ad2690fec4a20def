// Text order and shapes against the command-line tools of the two libraries: the visual order of
// a line's characters from `fribidi`, and the glyphs, clusters and advances of each visual run
// from `hb-shape` on the same face, over a table of mixed texts (Hebrew, Arabic with its joining
// forms and lam-alef, digits and Latin inside right-to-left text, neutrals and brackets, marks).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

#include "platform/text_shaping.h"
#include "run_process.h"

namespace {

constexpr const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u32string codePoints(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<int> numbers(const std::string& line) {
    std::vector<int> out;
    std::istringstream in(line);
    for (int v; in >> v;) out.push_back(v);
    return out;
}

struct Expected {
    uint32_t glyph;
    int cluster;
    int advance;
};

// fribidi's visual order cut into runs of one level, each shaped by hb-shape in its direction.
std::vector<Expected> oracle(const std::string& text) {
    const ProcessResult bidi =
        runProcess({"fribidi", "--nopad", "--nobreak", "--novisual", "--vtol", "--levels"}, 30000, text + "\n");
    EXPECT_EQ(bidi.exitStatus, 0) << bidi.err;
    std::istringstream lines(bidi.out);
    std::string l1, l2;
    std::getline(lines, l1);
    std::getline(lines, l2);
    const std::vector<int> vtol = numbers(l1), levels = numbers(l2);
    const std::u32string cps = codePoints(text);
    EXPECT_EQ(vtol.size(), cps.size());
    EXPECT_EQ(levels.size(), cps.size());
    std::vector<Expected> out;
    const std::regex glyph(R"(\{"g":(\d+),"cl":(\d+),"dx":-?\d+,"dy":-?\d+,"ax":(-?\d+))");
    auto shape = [&](int begin, int end, bool rtl) {
        const ProcessResult shaped =
            runProcess({"hb-shape", kFace, "--no-glyph-names", "--output-format=json",
                        rtl ? "--direction=rtl" : "--direction=ltr", "--", utf8(cps.substr(begin, end - begin))});
        EXPECT_EQ(shaped.exitStatus, 0) << shaped.err;
        for (std::sregex_iterator it(shaped.out.begin(), shaped.out.end(), glyph), e; it != e; ++it)
            out.push_back({static_cast<uint32_t>(std::stoul((*it)[1])), begin + std::stoi((*it)[2]), std::stoi((*it)[3])});
    };
    // Hebrew and Arabic letters are shaped apart: one script per call.
    auto block = [](char32_t c) { return c >= 0x0590 && c < 0x0600 ? 1 : c >= 0x0600 && c < 0x0800 ? 2 : 0; };
    for (size_t v = 0; v < vtol.size();) {
        // A run: visually adjacent characters of one level (marks may stand after their letter).
        const int level = levels[vtol[v]];
        size_t w = v + 1;
        while (w < vtol.size() && levels[vtol[w]] == level) ++w;
        int begin = vtol[v], end = vtol[v];
        for (size_t k = v; k < w; ++k) begin = std::min(begin, vtol[k]), end = std::max(end, vtol[k]);
        ++end;
        std::vector<std::pair<int, int>> pieces;
        int script = 0;
        for (int i = begin; i < end; ++i) {
            const int b = block(cps[i]);
            if (pieces.empty() || (b && script && b != script)) pieces.push_back({i, i});
            if (b) script = b;
            pieces.back().second = i + 1;
        }
        if (level & 1) std::reverse(pieces.begin(), pieces.end());
        for (const auto& [b, e] : pieces) shape(b, e, level & 1);
        v = w;
    }
    return out;
}

class TextShaping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
        ASSERT_EQ(FT_New_Face(lib_, kFace, 0, &face_), 0);
        // One pixel per font unit: advances compare with hb-shape's in font units.
        ASSERT_EQ(FT_Set_Char_Size(face_, 0, face_->units_per_EM * 64, 72, 72), 0);
    }
    void TearDown() override {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

const char* const kMixedTexts[] = {
    "שלום",                        // Hebrew alone
    "سلام عليكم",                  // Arabic: initial, medial and final forms
    "لا إله",                      // lam-alef ligatures
    "שלום 123 עולם",               // digits inside right-to-left text
    "abc שלום def",                // Hebrew inside left-to-right text
    "مرحبا hello world عالم",      // Latin inside Arabic
    "(שלום) [abc] {ب}!",           // brackets mirrored, neutrals between runs
    "عدد ١٢٣ و 45.6%",             // Arabic-Indic and European digits with their separators
    "עברית العربية",               // Hebrew and Arabic in one run
    "Kelm: שלום, עולם!",           // punctuation at run ends
    "بِسْمِ اللّٰهِ",                 // marks over Arabic letters
    "a - b",                       // no strong right-to-left character: the plain path
};

TEST_F(TextShaping, GlyphsOrderAndAdvancesMatchFribidiAndHbShape) {
    platform::ShapingFonts fonts(FT_LOAD_NO_HINTING);
    for (const char* text : kMixedTexts) {
        SCOPED_TRACE(text);
        const std::u32string cps = codePoints(text);
        const platform::ShapedLine line = platform::shapeLine(cps, face_, fonts);
        const std::vector<Expected> expected = oracle(text);
        ASSERT_EQ(line.glyphs.size(), expected.size());
        float x = 0;
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(line.glyphs[k].glyph, expected[k].glyph);
            EXPECT_EQ(line.glyphs[k].cluster, expected[k].cluster);
            EXPECT_NEAR(line.glyphs[k].advance, expected[k].advance, 1.0);
            EXPECT_NEAR(line.glyphs[k].x, x, 0.01);
            x += line.glyphs[k].advance;
        }
        EXPECT_NEAR(line.width, x, 0.01);
    }
}

// The caret stands at the visual place of each logical index: the leading edge of the character
// after it; a click finds the index back; a selection covers exactly its characters' glyphs.
TEST_F(TextShaping, CaretIndexAndSelectionFollowTheReadingDirection) {
    platform::ShapingFonts fonts(FT_LOAD_NO_HINTING);
    const std::u32string text = codePoints("אב cd גד");
    const platform::ShapedLine line = platform::shapeLine(text, face_, fonts);
    ASSERT_TRUE(line.rightToLeft);
    // Visual order: "דג cd בא": the first letter rightmost, the Latin word read left to right.
    EXPECT_NEAR(line.caretX(0), line.width, 0.01);
    EXPECT_LT(line.caretX(1), line.caretX(0));
    EXPECT_LT(line.caretX(3), line.caretX(4));  // "c" before "d"
    EXPECT_GT(line.caretX(6), line.caretX(7));
    EXPECT_GT(line.caretX(3), line.caretX(7));  // the Latin word between the two Hebrew ones
    EXPECT_NEAR(line.caretX(8), 0.f, 0.01);
    for (int i = 0; i <= static_cast<int>(text.size()); ++i) {
        SCOPED_TRACE(i);
        if (i < static_cast<int>(text.size())) EXPECT_GT(line.right[i], line.left[i]);
        // A distinct place for each index, found back from its x.
        if (i == 5) continue;  // after "d" and its space: the place before "c" too
        EXPECT_EQ(line.indexAt(line.caretX(i)), i);
    }
    // The glyphs of a selection lie in its spans and no other glyph does.
    const auto spans = line.spans(2, 6);
    for (const platform::ShapedGlyph& g : line.glyphs) {
        const float mid = g.x + g.advance / 2;
        bool inside = false;
        for (const auto& [l, r] : spans) inside = inside || (mid >= l && mid <= r);
        EXPECT_EQ(inside, g.cluster >= 2 && g.cluster < 6) << g.cluster;
    }
}

}  // namespace
