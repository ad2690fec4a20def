/*
 * Draws single lines of text through FreeType and OpenGL, and answers width and caret questions
 * about them. The measuring, caret and span calls first pick the pixel size, then read the shaped
 * line for that size and text, so carets and widths agree with what is drawn. Drawing turns the
 * same shaped line into an alpha texture once, keeps it, and afterwards only draws a tinted quad.
 * Face size, metrics and both caches are shared state that changes with each call. Without a
 * usable face, measurements are zero and nothing is drawn.
 */
#include "ovu/ui_text_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "app/core/text.h"
#include "ovu/font_face.h"
#include "platform/gl.h"
#include "platform/text_shaping.h"

namespace ovu {
namespace {

struct Cached {
    GLuint tex = 0;
    int w = 0, h = 0;
};

}  // namespace

// The size, ascender and lineHeight fields always describe the same successful use() call. A size
// of 0 means none has been set yet, so the first use() is not skipped as a repeat.
struct FreeTypeUiText::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    int defaultSize = 13, size = 0;
    int ascender = 0, lineHeight = 0;
    std::string file;
    // Korean, Japanese and Chinese characters the face lacks come from the system's faces for them.
    FallbackFaces fallbacks;
    // Keyed by size and text.
    std::unordered_map<std::string, Cached> cache;
    // Hinted metrics, as the glyphs are drawn; it remembers advances (labels measure their text on
    // every frame, and loading a glyph runs the face's hinting program each time). Made after the
    // faces and let go before them.
    std::unique_ptr<platform::ShapingFonts> shaping = std::make_unique<platform::ShapingFonts>(FT_LOAD_DEFAULT);

    // Shaped lines by size and text: a frame measures, places the caret in and draws one text
    // several times.
    std::unordered_map<std::string, platform::ShapedLine> shaped;

    // The text as one line at the current size; valid until the next call.
    const platform::ShapedLine& shape(const std::string& text) {
        // The separator ends the size digits: size 1 with text "3a" and size 13 with text "a" get
        // different keys.
        std::string key = std::to_string(size) + '\x1f' + text;
        if (auto it = shaped.find(key); it != shaped.end()) return it->second;
        // Emptying the whole map at 256 lines bounds it without tracking age. It also destroys
        // lines handed out earlier, hence the short life of the returned reference.
        if (shaped.size() >= 256) shaped.clear();
        return shaped
            .emplace(std::move(key), platform::shapeLine(utf8ToCodePoints(text), face, *shaping,
                                                         [this](char32_t c) -> void* { return faceFor(c); }))
            .first->second;
    }

    // The face that draws a code point, set to the current size.
    FT_Face faceFor(uint32_t codePoint) {
        auto* f = static_cast<FT_Face>(fallbacks.faceFor(face, file, codePoint));
        // use() sizes only the main face, so a fallback face gets the current size here, before
        // shaping reads its metrics.
        if (f != face) FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size));
        return f;
    }

    // Sets the face to a pixel size (0: the default) with its metrics.
    void use(int pixelSize) {
        // Sizes outside 1 to 400 fall back to the default, so a request for 0 or 401 gives 13
        // unless the constructor was given another size.
        if (pixelSize <= 0 || pixelSize > 400) pixelSize = defaultSize;
        if (pixelSize == size || !face) return;
        // On failure the old size and metrics stay together, and cache keys still name the size in
        // effect.
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize))) return;
        size = pixelSize;
        ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        // FreeType metrics are in 1/64 pixel and the descender is negative, so subtracting adds
        // it: (768 + 192) >> 6 = 15 pixels.
        lineHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    }
};

FreeTypeUiText::FreeTypeUiText(const std::string& faceFile, int pixelSize) : d_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&d_->lib)) return;
    std::vector<std::string> candidates;
    if (!faceFile.empty()) candidates.push_back(faceFile);
    for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                          "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"})
        candidates.push_back(p);
    // The first readable file that FreeType can open wins; the caller's file is tried first and
    // the system faces serve as fallback.
    for (const auto& c : candidates)
        if (access(c.c_str(), R_OK) == 0 && FT_New_Face(d_->lib, c.c_str(), 0, &d_->face) == 0) {
            d_->file = c;
            break;
        }
    if (!d_->face) return;
    if (pixelSize > 0) d_->defaultSize = pixelSize;
    // Loads the metrics at once, after the default size is settled.
    d_->use(0);
}

FreeTypeUiText::~FreeTypeUiText() {
    d_->shaping.reset();
    // Deleting the textures needs the GL context they were made in to be current.
    for (auto& [k, c] : d_->cache)
        if (c.tex) glDeleteTextures(1, &c.tex);
    if (d_->face) FT_Done_Face(d_->face);
    if (d_->lib) FT_Done_FreeType(d_->lib);
}

bool FreeTypeUiText::ok() const {
    return d_->face != nullptr;
}

Point2 FreeTypeUiText::measure(const std::string& text, int pixelSize) {
    d_->use(pixelSize);
    // Empty text still has the line's height, so an empty label or field does not collapse.
    if (!d_->face || text.empty()) return {0, d_->face ? static_cast<float>(d_->lineHeight) : 0.f};
    return {std::ceil(d_->shape(text).width), static_cast<float>(d_->lineHeight)};
}

float FreeTypeUiText::caretX(const std::string& text, int index, int pixelSize) {
    d_->use(pixelSize);
    return d_->face ? d_->shape(text).caretX(index) : 0.f;
}

int FreeTypeUiText::indexAt(const std::string& text, float x, int pixelSize) {
    d_->use(pixelSize);
    return d_->face ? d_->shape(text).indexAt(x) : 0;
}

std::vector<std::pair<float, float>> FreeTypeUiText::spans(const std::string& text, int from, int to, int pixelSize) {
    d_->use(pixelSize);
    if (!d_->face) return {};
    return d_->shape(text).spans(from, to);
}

void FreeTypeUiText::draw(const std::string& text, float x, float y, uint32_t colour, int pixelSize) {
    if (!d_->face || text.empty() || !(colour >> 24)) return;
    d_->use(pixelSize);
    // Built from the size in effect, so requests for 0 and for the default share a texture. Colour
    // is left out because the texture holds coverage only.
    const std::string key = std::to_string(d_->size) + '\x1f' + text;
    auto it = d_->cache.find(key);
    if (it == d_->cache.end()) {
        const platform::ShapedLine& line = d_->shape(text);
        Cached c;
        // Rounded up as in measure(), 41.2 becoming 42, and at least 1 so that a line without
        // width still gives a valid texture.
        c.w = std::max(1, static_cast<int>(std::ceil(line.width)));
        c.h = std::max(1, d_->lineHeight);
        std::vector<uint8_t> alpha(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 0);
        for (const platform::ShapedGlyph& glyph : line.glyphs) {
            auto* f = static_cast<FT_Face>(glyph.face);
            if (FT_Load_Glyph(f, glyph.glyph, FT_LOAD_DEFAULT | FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot g = f->glyph;
            const int gx = static_cast<int>(std::floor(glyph.x + glyph.xOffset)) + g->bitmap_left;
            // Rows count down from the line's top with the baseline at the ascender: ascender 12
            // and bitmap_top 10 start the glyph at row 2. A positive yOffset raises it.
            const int gy = d_->ascender - g->bitmap_top - static_cast<int>(std::lround(glyph.yOffset));
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int px = gx + static_cast<int>(col), py = gy + static_cast<int>(r);
                    if (px < 0 || py < 0 || px >= c.w || py >= c.h) continue;
                    uint8_t& dst = alpha[static_cast<size_t>(py) * static_cast<size_t>(c.w) + static_cast<size_t>(px)];
                    // Where glyphs overlap, the stronger coverage stays, so a later glyph's blank
                    // edge cannot erase an earlier one.
                    dst = std::max(dst, g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + col]);
                }
        }
        glGenTextures(1, &c.tex);
        glBindTexture(GL_TEXTURE_2D, c.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Rows are packed without padding; the default alignment of 4 would misread widths such as
        // 13.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, c.w, c.h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        it = d_->cache.emplace(key, c).first;
    }
    const Cached& c = it->second;
    // Whole-pixel corners map each texel to one pixel, which keeps nearest filtering sharp.
    const float x0 = std::round(x), y0 = std::round(y), x1 = x0 + static_cast<float>(c.w), y1 = y0 + static_cast<float>(c.h);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, c.tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Red is the lowest byte and alpha the highest, so 0xFF0000FF is opaque red.
    glColor4ub(static_cast<GLubyte>(colour & 0xFF), static_cast<GLubyte>((colour >> 8) & 0xFF),
               static_cast<GLubyte>((colour >> 16) & 0xFF), static_cast<GLubyte>(colour >> 24));
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

}  // namespace ovu
