/*
 * Matches a face name to a font file, breaks text into lines and paints them in memory as white
 * pixels with coverage in alpha, which become one texture in the caller's cache. Measuring and
 * drawing both call selectSize before breakLines, which reads the widths of the selected face, and
 * both cut the box width to whole pixels, so they break lines alike. Once the cache is filled,
 * drawing skips the layout until the caller empties it.
 */
#include "ovu/font_win.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ovu/font_face.h"
#include "ovu/text_layout.h"
#include "ovu/texture.h"
#include "platform/draw2d.h"
#include "platform/gl.h"
#include "platform/installed_fonts.h"

namespace ovu {

namespace {


// A family name as a fontconfig pattern: its special characters escaped.
std::string familyPattern(const std::string& name) {
    std::string out;
    for (char c : name) {
        // fontconfig reads these as separators: an unescaped "A-B" would be family A with B as its
        // size, so it is passed as "A\-B".
        if (c == '-' || c == ':' || c == ',' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

WinFont::WinFont(const char* faceName) : Font(faceName) {
    const std::string name = source;
    source.clear();
    setFontFile(name.c_str());
}

WinFont::~WinFont() = default;

void WinFont::setFontFile(const char* faceName) {
    const std::string name = faceName ? faceName : "";
    // resolved_ tells an empty name already matched from one never matched, since source starts
    // out empty too; without it the sans-serif default would not be looked up.
    if (name == source && resolved_) return;
    faces_.clear();
    face_ = nullptr;
    currentSize_ = -1;
    source = name;
    resolved_ = true;
    platform::MatchedFont m;
    if (platform::matchFont(name.empty() ? std::string("sans-serif") : familyPattern(name), m)) {
        file_ = m.faceIndex > 0 ? m.file + "?" + std::to_string(m.faceIndex) : m.file;
        displayName = m.family;
    } else {
        file_.clear();
        displayName = name;
    }
}

void WinFont::selectSize(int16_t size) {
    const int16_t s = normaliseFontSize(size);
    if (s == currentSize_ && face_) return;
    currentSize_ = s;
    auto& slot = faces_[s];
    if (!slot) slot = std::make_unique<FontFace>(file_, s, 72);  // s points at 72 dpi: an em of s pixels
    face_ = slot.get();
    // Rounding both parts gives lines whole pixel rows: ascender 11.6 and descender -3.4 give 12
    // and a line height of 12 + 3 = 15.
    ascender_ = static_cast<int>(std::lround(face_->ascender()));
    lineHeight_ = ascender_ - static_cast<int>(std::lround(face_->descender()));
}

float WinFont::advanceOf(char32_t c) const { return face_ ? face_->glyph(c).advance : 0.f; }

std::vector<float> WinFont::partsOf(const std::u32string& cps) const {
    return face_ ? face_->characterWidths(cps) : std::vector<float>(cps.size(), 0.f);
}

// Greedy filling. With 10 per character and width 50, "ab cd ef" fits "ab cd" in 50, lets the next
// blank hang over, and at "e" goes back to break at that blank; the second line is "ef". Empty
// text gives no lines.
std::vector<WinFont::Line> WinFont::breakLines(const std::u32string& cps, float width) const {
    std::vector<Line> lines;
    const std::vector<float> parts = partsOf(cps);
    const int n = static_cast<int>(cps.size());
    auto push = [&](int first, int end) {
        // end keeps trailing blanks, but the width stops at the last visible character so that
        // alignment ignores them.
        Line l{first, end, 0.f};
        int inkEnd = end;
        while (inkEnd > first && isBlank(cps[inkEnd - 1])) --inkEnd;
        for (int k = first; k < inkEnd; ++k) l.width += parts[k];
        lines.push_back(l);
    };
    int i = 0;
    while (i < n) {
        const int start = i;
        float pen = 0;
        int lastBlank = -1, end = -1, next = -1;
        int j = i;
        for (; j < n && cps[j] != '\n'; ++j) {
            const float adv = parts[j];
            // j > start gives a line at least one character, so the loop advances even when the
            // box is narrower than a glyph.
            if (pen + adv > width && j > start && !isBlank(cps[j])) {
                if (lastBlank > start) {
                    end = lastBlank;
                    next = lastBlank;
                } else {
                    end = j;  // a word longer than the line breaks inside
                    next = j;
                }
                break;
            }
            if (isBlank(cps[j])) lastBlank = j;
            pen += adv;
        }
        // The line ran to a "\n" or the end. "a\n" gives [0, 1) and then the empty [2, 2).
        if (end < 0) {
            push(start, j);
            i = j + 1;  // past the "\n" (or the end)
            if (j < n && i == n) push(n, n);  // the empty line after a final "\n"
            continue;
        }
        push(start, end);
        i = next;
        while (i < n && isBlank(cps[i])) ++i;  // blanks at a wrap are dropped
    }
    return lines;
}

Vec2& WinFont::measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int maxLines) {
    selectSize(size);
    const std::u32string cps = decodeUtf8(text);
    const float width = static_cast<float>(static_cast<int>(box.x));
    const std::vector<Line> lines = breakLines(cps, width);
    if (maxLines == 0) {
        float widest = 0;
        for (const auto& l : lines) widest = std::max(widest, l.width);
        out = {std::ceil(widest), static_cast<float>(lineHeight_ * static_cast<int>(lines.size()))};
        return out;
    }
    const int shown = std::min(static_cast<int>(lines.size()), std::max(maxLines, 0));
    if (shown < static_cast<int>(lines.size()) && shown > 0) {
        const Line& last = lines[shown - 1];
        const float dots = 3 * advanceOf('.');
        const std::vector<float> parts = partsOf(cps);
        // Takes characters off until the dots fit and no blank stands before them: five characters
        // of 10 and dots of 15 in a width of 50 leave three, 30 + 15. The lines above stay in the
        // returned text, since end counts from its start.
        int end = last.end;
        auto lineWidth = [&](int e) {
            float w = 0;
            for (int k = last.first; k < e; ++k) w += parts[k];
            return w;
        };
        while (end > last.first && (lineWidth(end) + dots > width || isBlank(cps[end - 1]))) --end;
        text = encodeUtf8(cps.substr(0, static_cast<size_t>(end))) + "...";
    } else if (shown == 0) {
        text.clear();
    }
    out = {width, static_cast<float>(lineHeight_ * shown)};
    return out;
}

void WinFont::drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                       int vAlign, std::shared_ptr<Texture>& cache, bool, int, uint32_t, int, uint32_t, Vec2*) {
    const int w = static_cast<int>(box.x), h = static_cast<int>(box.y);
    if (w <= 0 || h <= 0) return;
    if (!cache) {
        selectSize(size);
        // The line height divides the box height below, so 0 must not get through.
        if (lineHeight_ <= 0) return;
        const std::u32string cps = decodeUtf8(text);
        const std::vector<Line> lines = breakLines(cps, static_cast<float>(w));
        const int shown = std::min(static_cast<int>(lines.size()), h / lineHeight_);  // whole lines only
        // A box 40 high with lines of 15 shows 2, and the picture is 30 rows high.
        const int d = std::min(h, shown * lineHeight_);
        if (d <= 0) return;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * d, 0);
        std::vector<uint8_t> cov;
        for (int k = 0; k < shown; ++k) {
            const Line& line = lines[k];
            const float pen = hAlign == 1 ? (w - line.width) / 2.f : hAlign == 2 ? w - line.width : 0.f;
            const int baseline = k * lineHeight_ + ascender_;
            int inkEnd = line.end;
            while (inkEnd > line.first && isBlank(cps[inkEnd - 1])) --inkEnd;
            // The line in its reading order, shaped.
            for (const platform::ShapedGlyph& glyph : face_->shape(cps, line.first, inkEnd).glyphs) {
                int gw, gh, left, top;
                if (!face_->coverage(glyph, cov, gw, gh, left, top)) continue;
                // top counts up from the baseline and rows count down: baseline 12 and top 9 start
                // at row 3.
                const int x0 = static_cast<int>(std::lround(pen + glyph.x + glyph.xOffset)) + left,
                          y0 = baseline - top - static_cast<int>(std::lround(glyph.yOffset));
                for (int y = 0; y < gh; ++y) {
                    const int py = y0 + y;
                    if (py < 0 || py >= d) continue;
                    for (int x = 0; x < gw; ++x) {
                        const int pxx = x0 + x;
                        if (pxx < 0 || pxx >= w) continue;
                        uint32_t& p = pixels[static_cast<size_t>(py) * w + pxx];
                        // Where glyphs overlap, the stronger coverage wins instead of adding up.
                        // Coverage 0x80 becomes 0x80FFFFFF, white with the coverage as alpha.
                        const uint32_t a = std::max<uint32_t>(p >> 24, cov[static_cast<size_t>(y) * gw + x]);
                        p = a ? (a << 24) | 0xFFFFFF : 0;
                    }
                }
            }
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, d, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        cache = std::make_shared<Texture>(tex, w, d);
    }
    // Vertical alignment moves the finished picture: box 40 and picture 30, centred, shift it down
    // 5, so it can change without rendering again.
    float offset = 0;
    if (vAlign == 1) offset = (box.y - static_cast<float>(cache->height)) / 2.f;
    if (vAlign == 2) offset = box.y - static_cast<float>(cache->height);
    // Multiplying white by the colour gives the text colour, so one picture serves whatever colour
    // is asked for.
    set2DColour(colour);
    apply2DColour();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    cache->draw(std::floor(position.x), std::floor(position.y + offset));
}

}  // namespace ovu
