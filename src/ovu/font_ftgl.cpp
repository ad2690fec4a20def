/*
 * Lays out, measures, hit-tests and draws wrapped text with FreeType faces through OpenGL.
 * Measuring, hit testing and direct drawing pass through layoutText, which selects the face for
 * the size, wraps at the box width and moves the position to the first baseline, so they agree on
 * where characters stand. The buffered font runs the direct drawing once into an off-screen
 * texture held by the caller and afterwards draws that picture.
 */
#include "ovu/font_ftgl.h"

#include <algorithm>
#include <cmath>

#include "ovu/font_face.h"
#include "ovu/text_layout.h"
#include "ovu/texture.h"
#include "platform/draw2d.h"
#include "platform/gl.h"

namespace ovu {

namespace {

float g_displayScale = 1.f;
int16_t g_sizeAdjustment = 0;


TextAlign alignmentOf(int code) {
    return code == 1 ? TextAlign::Centre : code == 2 ? TextAlign::Right : TextAlign::Left;
}

}  // namespace

// A scale of 0 or less becomes 1. Faces a font has already opened keep their dpi, because
// selectSize reads the scale only while opening one; set the scale before text is laid out.
void setFontMetrics(float displayScale, int16_t sizeAdjustment) {
    g_displayScale = displayScale > 0 ? displayScale : 1.f;
    g_sizeAdjustment = sizeAdjustment;
}
float fontDisplayScale() { return g_displayScale; }
int16_t fontSizeAdjustment() { return g_sizeAdjustment; }

// With an adjustment of 2, size 12 becomes 14, while -12 becomes 12.
int16_t normaliseFontSize(int16_t size) {
    if (size < 0) return static_cast<int16_t>(-size);
    return static_cast<int16_t>(size + g_sizeAdjustment);
}

FtglFont::FtglFont(const char* path) : Font(path) {}
FtglFont::~FtglFont() = default;

// Faces are kept per size. face_ borrows from the map, whose unique_ptr entries keep a face in
// place while other sizes are added. The dpi is truncated: a scale of 1.3 gives 93.
void FtglFont::selectSize(int16_t size) {
    if (size == currentSize_ && face_) return;
    currentSize_ = size;
    auto& slot = faces_[size];
    if (!slot) slot = std::make_unique<FontFace>(source, size, static_cast<int>(g_displayScale * 72.f));
    face_ = slot.get();
    lineHeight_ = static_cast<int>(face_->lineHeight());
}

void FtglFont::setFontFile(const char* path) {
    const std::string p = path ? path : "";
    if (p == source) return;
    // Clearing the map destroys the old file's faces, so face_ must be reset with it; the null
    // pointer also makes selectSize open a face again.
    faces_.clear();
    face_ = nullptr;
    source = p;
    currentSize_ = -1;
}

uint16_t FtglFont::lineHeight(int16_t size, int16_t lines) {
    selectSize(size);
    return static_cast<uint16_t>((static_cast<int>(face_->lineHeight()) % 65536) * lines);
}

Vec2 FtglFont::layoutText(std::string& text, int16_t size, Vec2* position, Vec2 box, int hAlign, int vAlign,
                          int maxLines, TextLayout& layout) {
    const int16_t normalised = normaliseFontSize(size);
    if (box.x <= 0) return {0, 0};
    selectSize(normalised);
    layout.setFont(face_);
    layout.setLineLength(box.x);
    layout.setAlignment(alignmentOf(hAlign));
    LayoutBox bb = layout.bbox(text);

    // Too many lines: cut after the last allowed one and try "..." there. e stays i + 1, so a
    // candidate keeps the characters up to and including i. With end 19 the tries keep 20, 19 and
    // 18 characters, stopping once the text fits; a last try that still does not fit is kept.
    if (maxLines > 0 && layout.lineCount() > maxLines) {
        const int end = layout.lineLast(maxLines - 1);
        if (end < 0 || (maxLines > 1 && end < layout.lineFirst(maxLines - 2))) {
            text.clear();
            return {0, 0};
        }
        const std::u32string cps = decodeUtf8(text);
        int e = end + 1;
        const int lower = std::max(e - 3, 1);
        std::string candidate;
        bool made = false;
        for (int i = e - 1; i >= lower; --i, --e) {
            if (i >= static_cast<int>(cps.size()) || isBlank(cps[i])) continue;
            candidate = encodeUtf8(cps.substr(0, static_cast<size_t>(e))) + "...";
            made = true;
            // Laying the candidate out again makes the box, the line count and the layout handed
            // back describe the shortened text.
            bb = layout.bbox(candidate);
            if (layout.lineCount() <= maxLines) break;
        }
        text = made ? candidate : std::string();
    }

    const float h = face_->lineHeight() * layout.lineSpacing() * static_cast<float>(layout.lineCount());
    if (position) {
        // From the top of the box to the first baseline: ascender 12, text height 16 and box
        // height 40 move a centred text by 12 + 12 = 24. Text taller than its box gets a negative
        // alignment step.
        position->y += face_->ascender();
        if (vAlign == 1) position->y += (box.y - h) / 2.f;
        if (vAlign == 2) position->y += box.y - h;
        // The baseline on a whole pixel: glyph quads between pixel rows lose a row of their bitmap
        // (the foot of "E" and "L") to the texture's nearest-pixel sampling.
        position->y = std::round(position->y);
    }
    // A fifth of the size is added as slack: size 20 and a layout 50 wide give 54.
    const float w = static_cast<float>(normalised) * 0.2f + (bb.x1 - bb.x0);
    return {w, h};
}

Vec2& FtglFont::measureText(Vec2& out, std::string& text, int16_t size, Vec2 box, int maxLines) {
    TextLayout layout;
    out = layoutText(text, size, nullptr, box, 0, 0, maxLines, layout);
    return out;
}

int FtglFont::indexAtPoint(const std::string& text, int16_t size, Vec2 origin, Vec2 box, int hAlign, int vAlign,
                           Vec2 point) {
    TextLayout layout;
    std::string copy = text;
    Vec2 moved = origin;
    const Vec2 measured = layoutText(copy, size, &moved, box, hAlign, vAlign, 0, layout);
    // The point counts downwards and the layout upwards: with line height 16, y 20 becomes -4.
    // layoutText must come first, since it sets lineHeight_ for this size.
    const Vec2 local{point.x, static_cast<float>(lineHeight_) - point.y};
    return layout.indexAtPoint(text, static_cast<int>(text.size()), local, measured.x);
}

void FtglFont::drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour, int hAlign,
                        int vAlign, std::shared_ptr<Texture>&, bool, int caret, uint32_t caretColour, int anchor,
                        uint32_t selectionColour, Vec2* caretOut) {
    // A negative caret or anchor means there is none. Caret 2 and anchor 5 select characters 2 to
    // 4, and the caret box is then taken at 5.
    const bool selection = caret >= 0 && anchor >= 0 && caret != anchor;
    const int lo = std::min(caret, anchor), hi = std::max(caret, anchor);
    const bool caretVisible = (caretColour >> 24) != 0;
    std::string work = text;
    TextLayout layout;
    const int caretIndex = selection ? hi : caret;
    layout.setCaretIndex(caretIndex);
    const Vec2 r = layoutText(work, size, &position, box, hAlign, vAlign, 0, layout);
    if (r.x == 0 && r.y == 0) return;
    const LayoutBox cb = layout.caretBox();

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Turning half round the x axis makes y run upwards, as the layout has it; the downward
    // position is negated to match.
    glRotatef(180.f, 1.f, 0.f, 0.f);
    glTranslatef(position.x, -position.y, 0.f);

    if (selection) {
        // Each line's selected characters where they stand as the line reads, the height of the
        // caret, with a bar under them in the caret colour.
        const float ascender = face_->ascender(), lineH = face_->lineHeight();
        for (int k = 0; k < layout.lineCount(); ++k) {
            if (layout.lineLast(k) < lo || layout.lineFirst(k) >= hi) continue;
            const float bottom = layout.lineBaseline(k) - lineH + ascender, top = layout.lineBaseline(k) + ascender;
            for (const auto& [left, right] : layout.lineSpans(k, lo, hi)) {
                set2DColour(selectionColour);
                fill2DRect({left, bottom}, {right - left, top - bottom});
                if (caretVisible) {
                    set2DColour(caretColour);
                    fill2DRect({left, bottom}, {right - left, g_displayScale});
                }
            }
        }
    }

    // Red is the lowest byte and alpha the highest, so 0xFF0000FF is opaque red. The text follows
    // the selection quads to lie on top of them.
    glColor4ub(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24);
    layout.render(work);

    if (caretIndex >= 0 && !cb.empty()) {
        // The caret's place relative to the text, not to position, with y turned downwards: y0 -4
        // and line height 16 give -12.
        if (caretOut) *caretOut = {cb.x0, -static_cast<float>(lineHeight_) - cb.y0};
        if (caretVisible && !selection) {
            set2DColour(caretColour);
            fill2DRect({cb.x0, cb.y0}, {g_displayScale > 1.f ? g_displayScale : 1.f, cb.y1 - cb.y0});
        }
    }
    glPopMatrix();
}

// Without a selection, a filled cache is drawn as it is: text, size and caret are not compared, so
// the caller must empty it when they change, and caretOut is then not written.
void FtglBufferFont::drawText(const std::string& text, int16_t size, Vec2 position, Vec2 box, uint32_t colour,
                              int hAlign, int vAlign, std::shared_ptr<Texture>& cache, bool wrap, int caret,
                              uint32_t caretColour, int anchor, uint32_t selectionColour, Vec2* caretOut) {
    if (caret >= 0 && anchor >= 0 && caret != anchor) {
        // A selection: its bar in the selection colour under the text, drawn directly (a cached
        // picture is tinted with the text colour as a whole).
        FtglFont::drawText(text, size, position, box, colour, hAlign, vAlign, cache, wrap, caret, caretColour, anchor,
                           selectionColour, caretOut);
        return;
    }
    const int w = static_cast<int>(box.x), h = static_cast<int>(box.y);
    if (!cache && w > 0 && h > 0 && glGenFramebuffers) {
        GLint previousFbo = 0, viewport[4] = {0, 0, 0, 0}, previousTexture = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        GLuint tex = 0, fbo = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);

        // The box's own viewport; y up so the top of the text lands in the texture's first row.
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        // A scissor rectangle set for the window would clip the picture.
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // On the cleared target, alpha is stored unscaled: coverage 0.5 stays 0.5. The plain blend
        // function would multiply it by itself and store 0.25.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        FtglFont::drawText(text, size, {0, 0}, box, colour, hAlign, vAlign, cache, wrap, caret, caretColour, anchor,
                           selectionColour, caretOut);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        if (scissor) glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
        glDeleteFramebuffers(1, &fbo);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        cache = std::make_shared<Texture>(tex, w, h);
    }
    if (!cache) return;
    set2DColour(colour);
    apply2DColour();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Whole pixels keep the linear filter from blurring the text: x 10.7 is drawn at 10.
    cache->draw(std::floor(position.x), std::floor(position.y));
}

}  // namespace ovu
