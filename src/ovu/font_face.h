#pragma once
// One font face at one size, over FreeType: metrics, per-glyph advances and ink boxes, and
// glyph textures for drawing. Opens "path?n" as face n of a collection. A file that cannot be
// opened logs once per path and falls back to the UI face (fontconfig's sans-serif).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_shaping.h"

namespace ovu {

struct GlyphBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // ink box relative to the pen, y up; empty glyphs are all 0
};

struct GlyphInfo {
    float advance = 0;
    GlyphBox box;
    // Drawing: an alpha texture of the coverage, placed at (pen + left, baseline + top) going down.
    uint32_t texture = 0;
    int width = 0, height = 0, left = 0, top = 0;
    bool rasterised = false;
};

// The faces the system offers for Korean, Japanese and Chinese text, opened on first need: the
// one fallback of the toolkit's text renderers for characters their own face lacks. The faces
// come unsized: the caller sets the size it draws at before loading a glyph.
class FallbackFaces {
public:
    FallbackFaces() = default;
    ~FallbackFaces();
    FallbackFaces(const FallbackFaces&) = delete;
    FallbackFaces& operator=(const FallbackFaces&) = delete;
    // The face to load the code point from (FT_Face): `primary` when it has the glyph (or the
    // character is not one the fallbacks serve), else the first fallback that has it, else
    // `primary` again (its missing-glyph box). `primarySpec` is not opened twice.
    void* faceFor(void* primary, const std::string& primarySpec, uint32_t codePoint);

private:
    std::vector<void*> faces_;  // FT_Face
    bool opened_ = false;
};

class FontFace {
public:
    // size in points at dpi dots per inch.
    FontFace(const std::string& path, int size, int dpi);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool ok() const { return face_ != nullptr; }
    // The file actually opened ("" when none) and its family name.
    const std::string& openedFile() const { return opened_; }
    std::string familyName() const;
    float ascender() const { return ascender_; }
    float descender() const { return descender_; }
    float lineHeight() const { return lineHeight_; }
    // Metrics of one code point (no texture).
    const GlyphInfo& glyph(uint32_t codePoint);
    // The same with its texture made (needs a current GL context).
    const GlyphInfo& rasterised(uint32_t codePoint);
    // Grayscale coverage of one glyph, rows top first (no GL); false for an empty glyph.
    bool coverage(uint32_t codePoint, std::vector<uint8_t>& pixels, int& width, int& height, int& left, int& top);

    // The characters [first, end) of a text as one line, in its reading order and shaped, with
    // this face's unhinted metrics and its fallbacks; and the same queries by shaped glyph.
    platform::ShapedLine shape(const std::u32string& text, int first, int end);
    // Each character's width in its paragraph (up to a line feed) as shaped; 0 for a line feed.
    std::vector<float> characterWidths(const std::u32string& text);
    const GlyphInfo& glyph(const platform::ShapedGlyph& g) { return byIndex(g.face, g.glyph, false); }
    const GlyphInfo& rasterised(const platform::ShapedGlyph& g) { return byIndex(g.face, g.glyph, true); }
    bool coverage(const platform::ShapedGlyph& g, std::vector<uint8_t>& pixels, int& width, int& height, int& left,
                  int& top);
    // How many faces were opened by this process (tests count re-opens).
    static int openCount();

private:
    struct FtHandles;
    // The face that has a glyph for the code point: this one, or a face the system offers for
    // Korean, Japanese or Chinese text (opened on first need at the same size), or this one
    // again (its missing-glyph box).
    void* faceFor(uint32_t codePoint);
    // Metrics of a glyph of one of the faces, its texture made too when asked.
    const GlyphInfo& byIndex(void* face, uint32_t index, bool texture);
    void* face_ = nullptr;  // FT_Face
    FallbackFaces fallbacks_;
    std::unique_ptr<platform::ShapingFonts> shaping_;
    int size_ = 0, dpi_ = 0;
    std::string opened_;
    float ascender_ = 0, descender_ = 0, lineHeight_ = 0;
    std::map<std::pair<void*, uint32_t>, GlyphInfo> glyphs_;  // by face and glyph index
    uint32_t generation_ = 0;
};

// UTF-8 as code points (the program's character stepping) and back.
std::u32string decodeUtf8(const std::string& text);
std::string encodeUtf8(const std::u32string& text);

}  // namespace ovu
