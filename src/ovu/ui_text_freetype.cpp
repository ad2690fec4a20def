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

namespace ovu {
namespace {

uint32_t nextCodePoint(const std::string& s, size_t& i) { return utf8Decode(s.data(), s.size(), i); }

struct Cached {
    GLuint tex = 0;
    int w = 0, h = 0;
};

}  // namespace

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
    // Advances in 26.6 pixels keyed by size and code point: labels measure their text on every
    // frame, and loading a glyph runs the face's hinting program each time.
    std::unordered_map<uint64_t, long> advances;

    long advance(uint32_t codePoint) {
        const uint64_t key = (static_cast<uint64_t>(size) << 32) | codePoint;
        if (auto it = advances.find(key); it != advances.end()) return it->second;
        FT_Face f = faceFor(codePoint);
        const long a = FT_Load_Char(f, codePoint, FT_LOAD_DEFAULT) == 0 ? f->glyph->advance.x : 0;
        advances.emplace(key, a);
        return a;
    }

    // The face that draws a code point, set to the current size.
    FT_Face faceFor(uint32_t codePoint) {
        auto* f = static_cast<FT_Face>(fallbacks.faceFor(face, file, codePoint));
        if (f != face) FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size));
        return f;
    }

    // Sets the face to a pixel size (0: the default) with its metrics.
    void use(int pixelSize) {
        if (pixelSize <= 0 || pixelSize > 400) pixelSize = defaultSize;
        if (pixelSize == size || !face) return;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize))) return;
        size = pixelSize;
        ascender = static_cast<int>(face->size->metrics.ascender >> 6);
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
    for (const auto& c : candidates)
        if (access(c.c_str(), R_OK) == 0 && FT_New_Face(d_->lib, c.c_str(), 0, &d_->face) == 0) {
            d_->file = c;
            break;
        }
    if (!d_->face) return;
    if (pixelSize > 0) d_->defaultSize = pixelSize;
    d_->use(0);
}

FreeTypeUiText::~FreeTypeUiText() {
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
    if (!d_->face || text.empty()) return {0, d_->face ? static_cast<float>(d_->lineHeight) : 0.f};
    long adv = 0;
    for (size_t i = 0; i < text.size();) adv += d_->advance(nextCodePoint(text, i));
    return {static_cast<float>((adv + 63) >> 6), static_cast<float>(d_->lineHeight)};
}

void FreeTypeUiText::draw(const std::string& text, float x, float y, uint32_t colour, int pixelSize) {
    if (!d_->face || text.empty() || !(colour >> 24)) return;
    d_->use(pixelSize);
    const std::string key = std::to_string(d_->size) + '\x1f' + text;
    auto it = d_->cache.find(key);
    if (it == d_->cache.end()) {
        Point2 s = measure(text, d_->size);
        Cached c;
        c.w = std::max(1, static_cast<int>(s.x));
        c.h = std::max(1, d_->lineHeight);
        std::vector<uint8_t> alpha(static_cast<size_t>(c.w) * static_cast<size_t>(c.h), 0);
        long pen = 0;
        for (size_t i = 0; i < text.size();) {
            const uint32_t cp = nextCodePoint(text, i);
            FT_Face f = d_->faceFor(cp);
            if (FT_Load_Char(f, cp, FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot g = f->glyph;
            const int gx = static_cast<int>(pen >> 6) + g->bitmap_left;
            const int gy = d_->ascender - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int px = gx + static_cast<int>(col), py = gy + static_cast<int>(r);
                    if (px < 0 || py < 0 || px >= c.w || py >= c.h) continue;
                    uint8_t& dst = alpha[static_cast<size_t>(py) * static_cast<size_t>(c.w) + static_cast<size_t>(px)];
                    dst = std::max(dst, g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + col]);
                }
            pen += g->advance.x;
        }
        glGenTextures(1, &c.tex);
        glBindTexture(GL_TEXTURE_2D, c.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, c.w, c.h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
        it = d_->cache.emplace(key, c).first;
    }
    const Cached& c = it->second;
    const float x0 = std::round(x), y0 = std::round(y), x1 = x0 + static_cast<float>(c.w), y1 = y0 + static_cast<float>(c.h);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, c.tex);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
