/*
 * Breaks text into lines, shapes and places them, and answers for boxes, caret, selection spans
 * and hit tests. bbox, render and indexAtPoint each decode the text and run layout() afresh, which
 * replaces the lines, advances, total box and caret box; the line accessors and lineSpans read
 * what the last run left. Settings therefore take effect at the next of those three calls. Without
 * a font there are no lines, and the callers handle that case themselves.
 */
#include "ovu/text_layout.h"

#include <algorithm>

#include "platform/gl.h"

namespace ovu {

namespace {


// The first box is copied rather than merged, since a merge with the default box at 0,0 would
// stretch the result to the origin: {5,2,9,7} would come out as {0,0,9,7}.
void grow(LayoutBox& into, const LayoutBox& b, bool& any) {
    if (!any) {
        into = b;
        any = true;
        return;
    }
    into.x0 = std::min(into.x0, b.x0);
    into.y0 = std::min(into.y0, b.y0);
    into.x1 = std::max(into.x1, b.x1);
    into.y1 = std::max(into.y1, b.y1);
}

}  // namespace

// For a width of 60 within 100 this gives 20 centred, 40 right and 0 left. Text wider than the
// space gets a negative offset when centred or right-aligned.
float TextLayout::alignedOffset(float width, float within) const {
    switch (align_) {
        case TextAlign::Centre: return (within - width) / 2.f;
        case TextAlign::Right: return within - width;
        default: return 0.f;
    }
}

void TextLayout::layout(const std::u32string& cps) {
    lines_.clear();
    advances_.assign(cps.size(), 0.f);
    total_ = {};
    caretBox_ = {0, 0, -1, -1};
    if (!face_) return;
    const int n = static_cast<int>(cps.size());
    // Each character's part of its paragraph as shaped: the widths the lines break by.
    advances_ = face_->characterWidths(cps);

    // Closes a line; last is inclusive. The range keeps trailing blanks and the newline, but
    // shaping stops at the last ink, so they do not shift centred or right-aligned text. For "ab
    // \n" the line is 0 to 3 and characters 0 and 1 are shaped.
    auto finish = [&](int first, int last) {
        Line line;
        line.first = first;
        line.last = last;
        int lastInk = last;
        while (lastInk >= first && (isBlank(cps[lastInk]) || cps[lastInk] == '\n')) --lastInk;
        line.shaped = face_->shape(cps, first, lastInk + 1);
        line.width = line.shaped.width;
        lines_.push_back(std::move(line));
    };

    int lineStart = 0, lastBlank = -1;
    float pen = 0;
    // No increment here: after a break the same character is tested again on the new line.
    for (int i = 0; i < n;) {
        const char32_t c = cps[i];
        if (c == '\n') {
            finish(lineStart, i);
            lineStart = i + 1;
            pen = 0;
            lastBlank = -1;
            ++i;
            continue;
        }
        // With advances of 10 and a length of 45, "ab cd" overflows at the d (40 + 10). The break
        // goes after the blank at 2, the c is carried over with pen 10, and the d then fits.
        // Requiring i > lineStart keeps a break from producing a line with no characters.
        if (pen + advances_[i] > lineLength_ && i > lineStart) {
            // With no blank on this line, it ends just before the character that does not fit.
            const int breakAfter = lastBlank >= lineStart ? lastBlank : i - 1;
            finish(lineStart, breakAfter);
            lineStart = breakAfter + 1;
            pen = 0;
            lastBlank = -1;
            // Adds up the characters carried over to the new line, and finds any blank among them.
            for (int k = lineStart; k < i; ++k) {
                pen += advances_[k];
                if (isBlank(cps[k])) lastBlank = k;
            }
            // A character too wide even for an empty line falls through and is placed there, so
            // the loop still moves on.
            if (lineStart < i || pen + advances_[i] <= lineLength_) continue;
        }
        if (isBlank(c)) lastBlank = i;
        pen += advances_[i];
        ++i;
    }
    // Empty text still gets one line, and a final newline opens an empty one: "a\n" gives 0 to 1
    // and then 2 to 1, where last < first. The n == 0 test must precede back(), which is undefined
    // on an empty string.
    if (lineStart < n || n == 0 || cps.back() == '\n') finish(lineStart, n - 1);

    const float step = face_->lineHeight() * lineSpacing_;
    bool anyInk = false;
    for (size_t k = 0; k < lines_.size(); ++k) {
        Line& line = lines_[k];
        line.baseline = -static_cast<float>(k) * step;
        line.offset = alignedOffset(line.width, lineLength_);
        bool lineInk = false;
        for (const platform::ShapedGlyph& sg : line.shaped.glyphs) {
            const GlyphBox& g = face_->glyph(sg).box;
            const float x = line.offset + sg.x + sg.xOffset, y = line.baseline + sg.yOffset;
            // Glyphs without an area, such as blanks, do not widen the box.
            if (g.x1 > g.x0 && g.y1 > g.y0) grow(line.box, {x + g.x0, y + g.y0, x + g.x1, y + g.y1}, lineInk);
        }
        // A line without ink gets a zero-sized box at its start, and it is left out of the total.
        if (!lineInk) line.box = {line.offset, line.baseline, line.offset, line.baseline};
        if (lineInk) grow(total_, line.box, anyInk);
    }
    if (!anyInk && !lines_.empty()) total_ = lines_.front().box;

    // Caret box of the requested index.
    if (caretIndex_ < 0 || caretIndex_ > n || lines_.empty()) return;
    const Line* on = nullptr;
    for (const Line& line : lines_)
        if (caretIndex_ >= line.first && caretIndex_ <= line.last) {
            on = &line;
            break;
        }
    // The index after the last character lies in no line's range; its caret stands on the last
    // line.
    if (!on && caretIndex_ == n) on = &lines_.back();
    if (!on) {
        // The first character of an empty line (after "\n").
        for (const Line& line : lines_)
            if (line.last < line.first && caretIndex_ == line.first) on = &line;
    }
    if (!on) return;
    const float x = on->offset + xOf(*on, caretIndex_);
    float w = 2.f;
    if (caretIndex_ < n) {
        // Ink width, at most the character's part, so the box's centre hit-tests back to its own
        // character.
        w = advances_[caretIndex_];
        for (const platform::ShapedGlyph& sg : on->shaped.glyphs)
            if (sg.cluster == caretIndex_) w = std::min(face_->glyph(sg).box.x1 - face_->glyph(sg).box.x0, w);
        if (caretIndex_ >= on->shaped.end) w = std::min(face_->glyph(cps[caretIndex_]).box.x1 - face_->glyph(cps[caretIndex_]).box.x0, w);
    }
    // One line height tall: with baseline 0, line height 20 and ascender 15 it reaches from -5 to
    // 15.
    caretBox_ = {x, on->baseline - face_->lineHeight() + face_->ascender(), x + w, on->baseline + face_->ascender()};
}

float TextLayout::xOf(const Line& line, int index) const {
    const int inkEnd = line.shaped.end;
    if (index <= inkEnd) return line.shaped.caretX(index);
    // Blanks after the last ink stand after it.
    float x = line.shaped.width;
    // If "ab" is 20 wide and two blanks of 5 follow, index 4 lies at 30.
    for (int i = inkEnd; i < index && i < static_cast<int>(advances_.size()); ++i) x += advances_[i];
    return x;
}

std::vector<std::pair<float, float>> TextLayout::lineSpans(int k, int from, int to) const {
    const Line& line = lines_[k];
    std::vector<std::pair<float, float>> out = line.shaped.spans(from, to);
    // Shaping left the trailing blanks out, so a selection that reaches them gets one more span to
    // the right of the ink.
    if (to > line.shaped.end && from <= line.last) {
        const int a = std::max(from, line.shaped.end), b = std::min(to, line.last + 1);
        if (b > a) out.emplace_back(xOf(line, a), xOf(line, b));
    }
    // The spans so far count from the line's start; the alignment is added once, at the end.
    for (auto& [l, r] : out) l += line.offset, r += line.offset;
    return out;
}

LayoutBox TextLayout::bbox(const std::string& text) {
    layout(decodeUtf8(text));
    return total_;
}

void TextLayout::render(const std::string& text) {
    const std::u32string cps = decodeUtf8(text);
    layout(cps);
    if (!face_ || lines_.empty()) return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Modulating tints the glyph texture with the current GL colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const Line& line : lines_) {
        for (const platform::ShapedGlyph& sg : line.shaped.glyphs) {
            const GlyphInfo& g = face_->rasterised(sg);
            const float pen = line.offset + sg.x + sg.xOffset;
            if (g.texture) {
                const float x0 = pen + static_cast<float>(g.left), x1 = x0 + static_cast<float>(g.width);
                const float top = line.baseline + sg.yOffset + static_cast<float>(g.top),
                            bottom = top - static_cast<float>(g.height);
                // A texture cannot be bound between glBegin and glEnd, so every glyph gets its own
                // quad.
                glBindTexture(GL_TEXTURE_2D, g.texture);
                glBegin(GL_QUADS);
                // y points up while texture row 0 is the glyph's top row, so t = 0 goes with top.
                glTexCoord2f(0, 0);
                glVertex2f(x0, top);
                glTexCoord2f(0, 1);
                glVertex2f(x0, bottom);
                glTexCoord2f(1, 1);
                glVertex2f(x1, bottom);
                glTexCoord2f(1, 0);
                glVertex2f(x1, top);
                glEnd();
            }
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

int TextLayout::indexAtPoint(const std::string& text, int length, Vec2 point, float width) {
    const std::u32string cps = decodeUtf8(text);
    layout(cps);
    if (lines_.empty() || !face_) return length - 1;
    const float asc = face_->ascender(), lh = face_->lineHeight();
    const Line* on = nullptr;
    // Points above the first line or below the last one count as on that line.
    if (point.y > lines_.front().baseline + asc) on = &lines_.front();
    if (!on && point.y < lines_.back().baseline - lh + asc) on = &lines_.back();
    for (const Line& line : lines_)
        if (!on && point.y >= line.baseline - lh + asc && point.y <= line.baseline + asc) on = &line;
    // Line spacing above 1 leaves gaps that belong to no line; a point there gives length - 1.
    if (!on) return length - 1;
    // Aligns within the caller's width, not the line length, so the stored line offset is not
    // used.
    float pen = alignedOffset(on->width, width);
    if (point.x < pen + on->shaped.width && on->shaped.end > on->shaped.first)
        return on->shaped.indexAt(point.x - pen);
    // Past the ink: the trailing blanks and the line's end.
    pen += on->shaped.width;
    int i = std::max(on->shaped.end, on->first);
    for (; i <= on->last; ++i) {
        // With pen at 20 and a blank of 10, x = 24 stops at this blank and x = 26 passes it.
        if (pen + advances_[i] / 2.f >= point.x) break;
        pen += advances_[i];
    }
    return i;
}

}  // namespace ovu
