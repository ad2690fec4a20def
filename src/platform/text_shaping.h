#pragma once
// Text in its reading order and its shapes, for every text renderer of the program and the 3D
// text: the Unicode bidirectional algorithm (FriBidi) orders a line's runs, the paragraph reading
// right to left when its first strong character does; HarfBuzz shapes each run of one face and
// script (Arabic joining forms, lam-alef and other ligatures, mark positions). A line without a
// character that needs either keeps the face's own glyphs and advances, one per character.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// HarfBuzz fonts over FreeType faces (FT_Face as void*), made on first use and following each
// face's current size, and the advances of unshaped glyphs. Owned beside the faces it serves and
// destroyed before them; one owner per thread.
class ShapingFonts {
public:
    // FreeType load flags of the metrics (hinted or not, as the renderer draws).
    explicit ShapingFonts(int32_t loadFlags);
    ~ShapingFonts();
    ShapingFonts(const ShapingFonts&) = delete;
    ShapingFonts& operator=(const ShapingFonts&) = delete;

    int32_t loadFlags() const { return loadFlags_; }
    void* hbFont(void* face);  // hb_font_t* at the face's current size
    // Advance in pixels of a glyph at the face's current size.
    float advance(void* face, uint32_t glyph);

private:
    int32_t loadFlags_;
    std::map<void*, void*> fonts_;
    std::map<std::pair<void*, uint64_t>, float> advances_;  // (face, scale << 32 | glyph)
};

struct ShapedGlyph {
    void* face = nullptr;  // FT_Face
    uint32_t glyph = 0;    // glyph index in the face
    int cluster = 0;       // the first character (index into the text) the glyph draws
    float x = 0;           // pen position from the line's left end, pixels
    float advance = 0, xOffset = 0, yOffset = 0;  // pixels, y up
};

struct ShapedLine {
    std::vector<ShapedGlyph> glyphs;  // left to right
    float width = 0;
    bool rightToLeft = false;  // the paragraph's direction
    int first = 0, end = 0;    // the characters [first, end) of the text
    // Per character of the line: its part of the line, [left, right), and its reading direction.
    std::vector<float> left, right;
    std::vector<uint8_t> rtl;

    // The x of the caret before character `index` (first..end): the leading edge of that
    // character, after the last one its trailing edge.
    float caretX(int index) const;
    // The character index (first..end) whose caret lies nearest to x.
    int indexAt(float x) const;
    // The x ranges, left to right and merged, of the characters [from, to).
    std::vector<std::pair<float, float>> spans(int from, int to) const;
};

// The face (FT_Face) that draws a character; null: the primary face.
using FaceChooser = std::function<void*(char32_t)>;

// Characters [first, end) of `text` as one line (no line feed inside), its glyphs left to right.
// The paragraph is the whole text: its direction comes from its first strong character, and a
// line cut out of it keeps its levels.
ShapedLine shapeLine(const std::u32string& text, int first, int end, void* primaryFace, ShapingFonts& fonts,
                     const FaceChooser& faceFor = {});
inline ShapedLine shapeLine(const std::u32string& text, void* primaryFace, ShapingFonts& fonts,
                            const FaceChooser& faceFor = {}) {
    return shapeLine(text, 0, static_cast<int>(text.size()), primaryFace, fonts, faceFor);
}

// True when the text has a character that reads right to left or needs shaping.
bool needsShaping(const std::u32string& text);
// The text's direction by its first strong character (false without one).
bool readsRightToLeft(const std::u32string& text);

}  // namespace platform
