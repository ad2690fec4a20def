#pragma once
// Text measuring and drawing used by the toolkit's own text widgets. The default draws
// nothing and measures zero until a font back end is installed.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ovu/widget.h"

namespace ovu {

class UiTextRenderer {
public:
    virtual ~UiTextRenderer() = default;
    // pixelSize: the text's size in pixels; 0 (and a renderer of one size) takes the renderer's own.
    virtual Point2 measure(const std::string& /*text*/, int /*pixelSize*/) { return {}; }
    virtual void draw(const std::string& /*text*/, float /*x*/, float /*y*/, uint32_t /*colour*/, int /*pixelSize*/) {}
    // One line's caret places, as it reads: the x (from the line's left end) of the caret before
    // character `index` (0..length), the index whose place lies nearest to x, and the x ranges of
    // the characters [from, to). The defaults measure the text before the index.
    virtual float caretX(const std::string& text, int index, int pixelSize);
    virtual int indexAt(const std::string& text, float x, int pixelSize);
    virtual std::vector<std::pair<float, float>> spans(const std::string& text, int from, int to, int pixelSize);
    Point2 measure(const std::string& text) { return measure(text, 0); }
    void draw(const std::string& text, float x, float y, uint32_t colour) { draw(text, x, y, colour, 0); }
};

UiTextRenderer& uiTextRenderer();

// text as it fits in maxWidth pixels at pixelSize: whole when it fits, else its start and its end
// (where a path keeps its file name) with "..." between them, cut between characters.
std::string elideMiddle(const std::string& text, float maxWidth, int pixelSize);
// The same, measured by widthOf (a text's width in one line, in pixels).
std::string elideMiddle(const std::string& text, float maxWidth, const std::function<float(const std::string&)>& widthOf);

// The text-key rule of the toolkit's text widgets: a key with a translation is kept and its
// text shown; otherwise the key itself is shown and the stored key dropped; null clears both.
void applyTextKey(const char* key, std::string& storedKey, std::string& shown);
// Not owned; null restores the default.
void setUiTextRenderer(UiTextRenderer* r);

}  // namespace ovu
