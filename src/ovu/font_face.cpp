/*
 * Opens a FreeType face at one size, measures its glyphs and turns them into GL textures or plain
 * coverage bitmaps. A code point first goes to faceFor, which picks the primary face or a fallback
 * that has it; that face and the glyph index in it then key a cache that byIndex fills. Metrics
 * need no GL context, while textures wait until one is current and are deleted only if the context
 * generation is still the one noted at construction. Line layout goes through platform::shapeLine
 * with the same choice of face.
 */
#include "ovu/font_face.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "app/core/text.h"
#include "platform/gl.h"
#include "platform/installed_fonts.h"
#include "platform/log.h"
#include "platform/window.h"

namespace ovu {

namespace {

// Counts successful opens, fallback faces included, and is not lowered when a face closes.
std::atomic<int> g_opens{0};

// Initialised once on first use and kept for the whole run. A failed start is kept too: the null
// makes every later openFace fail.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// "path?n": the path and face n; a trailing "?" part that is not a number is part of the path.
void splitFacePath(const std::string& spec, std::string& path, long& index) {
    path = spec;
    index = 0;
    const size_t q = spec.rfind('?');
    if (q == std::string::npos || q + 1 >= spec.size()) return;
    long n = 0;
    for (size_t i = q + 1; i < spec.size(); ++i) {
        // Testing n before taking another digit keeps a long digit string from overflowing it.
        // Returning here leaves the whole text as the path with face 0, as set at the top:
        // "a.ttc?2" splits into "a.ttc" and 2, while "a?b.ttf" stays whole.
        if (spec[i] < '0' || spec[i] > '9' || n > 0xFFFF) return;
        n = n * 10 + (spec[i] - '0');
    }
    path = spec.substr(0, q);
    index = n;
}

// The caller owns the face and must release it with FT_Done_Face. Null stands for a missing
// library, an empty path or a file that FreeType cannot open.
FT_Face openFace(const std::string& spec) {
    FT_Library lib = library();
    if (!lib) return nullptr;
    std::string path;
    long index = 0;
    splitFacePath(spec, path, index);
    FT_Face face = nullptr;
    if (path.empty() || FT_New_Face(lib, path.c_str(), index, &face) != 0) return nullptr;
    ++g_opens;
    return face;
}

// insert() reports true only for a new entry, so a path that keeps failing is logged once. The
// lock guards the set, which all callers share.
bool firstFailure(const std::string& path) {
    static std::mutex m;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(m);
    return reported.insert(path).second;
}

}  // namespace

std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    // Up to the first NUL, as the text reaches the drawing code.
    for (size_t i = 0, n = std::strlen(s.c_str()); i < n;) out.push_back(utf8Decode(s.data(), n, i));
    return out;
}

std::string encodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) utf8EncodeCodePoint(out, c);
    return out;
}

// Falls back to the platform's sans-serif face when path does not open. opened_ records the spec
// that was really opened, which the fallback search later uses to avoid opening the same face
// twice.
FontFace::FontFace(const std::string& path, int size, int dpi) {
    FT_Face face = openFace(path);
    if (face) {
        opened_ = path;
    } else {
        if (firstFailure(path)) logError("Cannot open font %s; using the UI face", path.c_str());
        platform::MatchedFont m;
        if (platform::matchFont("sans-serif", m)) {
            const std::string spec = m.faceIndex > 0 ? m.file + "?" + std::to_string(m.faceIndex) : m.file;
            face = openFace(spec);
            if (face) opened_ = spec;
        }
    }
    if (!face) return;
    if (size < 1) size = 1;
    if (dpi < 1) dpi = 72;
    // FreeType takes the size in 1/64 point, and width 0 means the same as the height. Size 12 is
    // passed as 768 and comes to 16 pixels at 96 dpi.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi));
    size_ = size;
    dpi_ = dpi;
    face_ = face;
    // The scaled metrics are in 1/64 pixel. The descender is normally negative, as it lies below
    // the baseline.
    ascender_ = static_cast<float>(face->size->metrics.ascender) / 64.f;
    descender_ = static_cast<float>(face->size->metrics.descender) / 64.f;
    lineHeight_ = static_cast<float>(face->size->metrics.height) / 64.f;
    // Texture names mean something only in the context that made them, so the destructor compares
    // this number before deleting.
    generation_ = gfxContextGeneration();
    // Unhinted outlines: fractional advances and control boxes, as FTGL measures them.
    shaping_ = std::make_unique<platform::ShapingFonts>(FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
}

// The shaping fonts go first, while the face they were used with is still open. Textures are
// skipped when no context is current or the generation has changed, because their names could then
// belong to something else.
FontFace::~FontFace() {
    shaping_.reset();
    if (gfxHasCurrentContext() && generation_ == gfxContextGeneration()) {
        for (auto& [key, g] : glyphs_)
            if (g.texture) glDeleteTextures(1, &g.texture);
    }
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
}

FallbackFaces::~FallbackFaces() {
    for (void* f : faces_) FT_Done_Face(static_cast<FT_Face>(f));
}

// Code points below 0x1100 stay with the primary face even when it lacks them. For others, glyph
// index 0 means the face has no such character, and the fallbacks are asked in the order they were
// opened. If none has it, the primary is returned and its missing-glyph shape is used.
void* FallbackFaces::faceFor(void* primary, const std::string& primarySpec, uint32_t codePoint) {
    auto* face = static_cast<FT_Face>(primary);
    if (!face || codePoint < 0x1100 || FT_Get_Char_Index(face, codePoint) != 0) return primary;
    if (!opened_) {
        // Set before the search, so the fallbacks are looked for only once, even if none opens.
        opened_ = true;
        std::set<std::string> seen{primarySpec};
        for (const char* lang : {"ko", "ja", "zh-cn"}) {
            platform::MatchedFont m;
            if (!platform::matchFontForLanguage(lang, m)) continue;
            const std::string spec = m.faceIndex > 0 ? m.file + "?" + std::to_string(m.faceIndex) : m.file;
            // seen starts with the primary's spec, so neither that face nor one that serves two
            // languages is opened again.
            if (!seen.insert(spec).second) continue;
            if (FT_Face f = openFace(spec)) faces_.push_back(f);
        }
    }
    for (void* f : faces_)
        if (FT_Get_Char_Index(static_cast<FT_Face>(f), codePoint) != 0) return f;
    return primary;
}

// When the primary is chosen, or face_ is null, f equals face_ and no resizing takes place.
void* FontFace::faceFor(uint32_t codePoint) {
    void* f = fallbacks_.faceFor(face_, opened_, codePoint);
    // The fallback faces are shared by no other size: set to this face's size when used.
    if (f != face_)
        FT_Set_Char_Size(static_cast<FT_Face>(f), 0, static_cast<FT_F26Dot6>(size_) * 64, static_cast<FT_UInt>(dpi_),
                         static_cast<FT_UInt>(dpi_));
    return f;
}

std::string FontFace::familyName() const {
    if (!face_) return {};
    const char* f = static_cast<FT_Face>(face_)->family_name;
    // FreeType leaves family_name null when the font gives none, and a std::string cannot be built
    // from null.
    return f ? f : "";
}

int FontFace::openCount() { return g_opens.load(); }

// The callback lets shaping change face in the middle of a line, by the same rule that glyph()
// uses.
platform::ShapedLine FontFace::shape(const std::u32string& text, int first, int end) {
    return platform::shapeLine(text, first, end, face_, *shaping_, [this](char32_t c) { return faceFor(c); });
}

// Shapes each stretch between newlines on its own and leaves the newlines at width 0. For "ab\ncd"
// the ranges are 0 to 2 and 3 to 5; start then becomes 6, which is past n, and the loop ends.
std::vector<float> FontFace::characterWidths(const std::u32string& text) {
    const int n = static_cast<int>(text.size());
    std::vector<float> widths(text.size(), 0.f);
    for (int start = 0; start <= n;) {
        int end = start;
        while (end < n && text[end] != '\n') ++end;
        const platform::ShapedLine para = shape(text, start, end);
        // left and right count from the start of the shaped range, hence the subtraction.
        for (int i = start; i < end; ++i) widths[i] = para.right[i - start] - para.left[i - start];
        start = end + 1;
    }
    return widths;
}

// Gives metrics only and makes no texture, so it works without a GL context. A newline gets the
// empty record, as it has no shape to draw.
const GlyphInfo& FontFace::glyph(uint32_t codePoint) {
    static const GlyphInfo none;
    if (!face_ || codePoint == '\n') return none;
    void* face = faceFor(codePoint);
    return byIndex(face, FT_Get_Char_Index(static_cast<FT_Face>(face), codePoint), false);
}

const GlyphInfo& FontFace::rasterised(uint32_t codePoint) {
    static const GlyphInfo none;
    if (!face_ || codePoint == '\n') return none;
    void* face = faceFor(codePoint);
    return byIndex(face, FT_Get_Char_Index(static_cast<FT_Face>(face), codePoint), true);
}

// Keyed by face as well as index, because the same index means different glyphs in different
// faces. Metrics are loaded when the entry is made; a failed load leaves the defaults in place and
// is not repeated.
const GlyphInfo& FontFace::byIndex(void* f, uint32_t index, bool texture) {
    auto face = static_cast<FT_Face>(f);
    auto [it, made] = glyphs_.try_emplace({f, index});
    GlyphInfo& info = it->second;
    if (made && FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        info.advance = static_cast<float>(face->glyph->advance.x) / 64.f;
        // Glyphs without points, such as a space, keep the default box but still have an advance.
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0) {
            FT_BBox cbox;
            FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
            info.box = {cbox.xMin / 64.f, cbox.yMin / 64.f, cbox.xMax / 64.f, cbox.yMax / 64.f};
        }
    }
    // Without a current context the entry is not marked, so a later call can still make the
    // texture.
    if (!texture || info.rasterised || !gfxHasCurrentContext()) return info;
    // Marked before the attempt, so a glyph that fails to render or has no pixels is not tried on
    // every draw.
    info.rasterised = true;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return info;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return info;
    // FreeType rows lie pitch bytes apart and may be padded; the copy packs them to exactly width
    // bytes.
    std::vector<uint8_t> rows(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) rows[y * bm.width + x] = bm.buffer[y * bm.pitch + x];
    GLint unpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    // The default alignment of 4 would make GL read a row of 5 bytes as 8 and skew the image. The
    // old alignment and texture binding are put back below, so drawing code around this call is
    // not disturbed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &info.texture);
    glBindTexture(GL_TEXTURE_2D, info.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, static_cast<GLsizei>(bm.width), static_cast<GLsizei>(bm.rows), 0,
                 GL_ALPHA, GL_UNSIGNED_BYTE, rows.data());
    // The default minifying filter expects mipmaps, and only level 0 is uploaded here; without
    // this the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    info.width = static_cast<int>(bm.width);
    info.height = static_cast<int>(bm.rows);
    // Offsets from the pen position on the baseline: left to the first column, top up to the first
    // row.
    info.left = face->glyph->bitmap_left;
    info.top = face->glyph->bitmap_top;
    return info;
}

namespace {

// Renders without GL and without the cache. The outputs are written only after a grey bitmap
// exists, so a blank glyph such as a space returns false and leaves them as they were.
bool renderedCoverage(FT_Face face, FT_UInt index, std::vector<uint8_t>& pixels, int& width, int& height, int& left,
                      int& top) {
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    width = static_cast<int>(bm.width);
    height = static_cast<int>(bm.rows);
    left = face->glyph->bitmap_left;
    top = face->glyph->bitmap_top;
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = bm.buffer[y * bm.pitch + x];
    return true;
}

}  // namespace

bool FontFace::coverage(uint32_t codePoint, std::vector<uint8_t>& pixels, int& width, int& height, int& left,
                        int& top) {
    // Cleared first, so a false result always comes with zero sizes and no pixels.
    width = height = left = top = 0;
    pixels.clear();
    if (!face_ || codePoint == '\n') return false;
    FT_Face face = static_cast<FT_Face>(faceFor(codePoint));
    return renderedCoverage(face, FT_Get_Char_Index(face, codePoint), pixels, width, height, left, top);
}

// Takes the face and glyph index that shaping settled on. Going back through the code point would
// lose substitutions such as ligatures.
bool FontFace::coverage(const platform::ShapedGlyph& g, std::vector<uint8_t>& pixels, int& width, int& height,
                        int& left, int& top) {
    width = height = left = top = 0;
    pixels.clear();
    return g.face && renderedCoverage(static_cast<FT_Face>(g.face), g.glyph, pixels, width, height, left, top);
}

}  // namespace ovu
