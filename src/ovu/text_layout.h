#pragma once
// Simple text layout over a FontFace: lines broken at the last blank before the glyph that
// would pass the line length (at that glyph when the line has no blank) and at "\n", each line
// drawn in its reading order and shaped; per-line character ranges and boxes, a caret box (at
// the visual place of its index) and the character index at a point. Layout coordinates: x to
// the right from the text's start, y up from the first line's baseline. Character indices count
// code points.
#include <string>
#include <vector>

#include "ovu/font_face.h"
#include "platform/matrix.h"

namespace ovu {

// The blanks at which lines break.
inline bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

struct LayoutBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 < x0 || y1 < y0; }
};

enum class TextAlign { Left, Centre, Right };

class TextLayout {
public:
    void setFont(FontFace* face) { face_ = face; }
    void setLineLength(float length) { lineLength_ = length; }
    void setAlignment(TextAlign a) { align_ = a; }
    void setLineSpacing(float s) { lineSpacing_ = s; }
    float lineSpacing() const { return lineSpacing_; }
    // The caret index whose box the next bbox or render reports.
    void setCaretIndex(int index) { caretIndex_ = index; }

    LayoutBox bbox(const std::string& text);
    // Draws the glyphs at the layout origin in the current GL colour (context current).
    void render(const std::string& text);

    int lineCount() const { return static_cast<int>(lines_.size()); }
    int lineFirst(int k) const { return lines_[k].first; }
    int lineLast(int k) const { return lines_[k].last; }
    LayoutBox lineBox(int k) const { return lines_[k].box; }
    float lineBaseline(int k) const { return lines_[k].baseline; }
    // Empty (upper corner below the lower one) when the index was never reached.
    LayoutBox caretBox() const { return caretBox_; }
    // The x ranges of the characters [from, to) on line k, left to right (after a bbox or render).
    std::vector<std::pair<float, float>> lineSpans(int k, int from, int to) const;
    // Index under a point in layout coordinates, lines aligned within width: characters whose
    // advance midpoint lies before the point are passed.
    int indexAtPoint(const std::string& text, int length, Vec2 point, float width);

private:
    struct Line {
        int first = 0, last = -1;  // code point indices, last < first for an empty line
        float width = 0;           // advance up to the last non-blank character
        float offset = 0;          // alignment within the line length
        float baseline = 0;
        LayoutBox box;
        platform::ShapedLine shaped;  // the characters up to the last non-blank one
    };
    void layout(const std::u32string& cps);
    // The caret's x on a line, from the line's start (before its alignment).
    float xOf(const Line& line, int index) const;
    float alignedOffset(float width, float within) const;

    FontFace* face_ = nullptr;
    float lineLength_ = 100.f;
    float lineSpacing_ = 1.f;
    TextAlign align_ = TextAlign::Left;
    int caretIndex_ = -1;
    std::vector<Line> lines_;
    std::vector<float> advances_;
    LayoutBox caretBox_{0, 0, -1, -1};
    LayoutBox total_;
};

}  // namespace ovu
