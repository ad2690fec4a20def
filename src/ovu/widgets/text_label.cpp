/*
 * Measures and draws a label's text along one of two paths. With a font, the font object measures
 * and draws, keeping its result in a cached texture; without one, the text is split into lines
 * here and each goes to the UI text renderer. Text from properties, a key or a retranslation
 * passes through setText, which drops the texture when the text differs. measureContent fills the
 * content-sized directions, layout drops a texture that no longer matches the label's size, and
 * drawContent then draws. Measuring and drawing split lines with the same helpers, so both count
 * the same number of them.
 */
#include "ovu/widgets/text_label.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ovu/reader.h"
#include "ovu/texture.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {

namespace {
Font* g_defaultFont = nullptr;
// Both lists keep the order of HAlign and VAlign, whose numbers drawContent tests: entry 1 is
// centred, entry 2 is right or bottom. Change lists and enums together.
const char* const kHAlignNames[] = {"Left", "Center", "Right", nullptr};
const char* const kVAlignNames[] = {"Top", "Middle", "Bottom", nullptr};
constexpr float kUnbounded = 1000000.f;

// The text's paragraphs: its lines as the line feeds break them.
std::vector<std::string> paragraphs(const std::string& text) {
    // Holds one entry more than there are line feeds: "a\n" gives "a" and "", and an empty text
    // gives one empty line, so callers can rely on at least one.
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The text in lines for the UI text renderer (labels without a font): broken at line feeds and
// at spaces so that each line fits maxWidth; a word wider than that is broken between characters.
std::vector<std::string> rendererLines(const std::string& text, float maxWidth, int pixelSize) {
    // Text that already fits is returned untouched, with its spaces. Text that goes through the
    // loop loses the leading spaces of a paragraph and one trailing space.
    if (text.find('\n') == std::string::npos && uiTextRenderer().measure(text, pixelSize).x <= maxWidth) return {text};
    auto fits = [&](const std::string& s) { return uiTextRenderer().measure(s, pixelSize).x <= maxWidth; };
    std::vector<std::string> out;
    for (const std::string& para : paragraphs(text)) {
        std::string line;
        size_t i = 0;
        while (i < para.size()) {
            const size_t space = para.find(' ', i);
            std::string word = para.substr(i, space == std::string::npos ? std::string::npos : space - i);
            const std::string joined = line.empty() ? word : line + " " + word;
            if (fits(joined)) {
                line = joined;
            } else {
                // With room for 5 equally wide characters, "ab cde fgh" becomes "ab", "cde",
                // "fgh": "ab cde" would need 6, so "ab" is closed before "cde" is placed.
                if (!line.empty()) out.push_back(line);
                line.clear();
                // A word too wide for a line of its own goes on in pieces, each at least one character.
                while (!fits(word)) {
                    size_t cut = 0;
                    for (size_t next = 0; next < word.size();) {
                        // Steps over UTF-8 continuation bytes (10xxxxxx), so a cut never lands
                        // inside a character: "é" is C3 A9 and moves the end by two.
                        size_t end = next + 1;
                        while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
                        // The first character is taken without a width test, so each pass shortens
                        // the word even when the limit is narrower than one character.
                        if (cut != 0 && !fits(word.substr(0, end))) break;
                        cut = next = end;
                    }
                    // Reached when a single character is itself too wide: it stays whole as the
                    // line, and without this exit the word would be emptied into an extra line.
                    if (cut >= word.size()) break;
                    out.push_back(word.substr(0, cut));
                    word.erase(0, cut);
                }
                // What is left of a split word stays open for the next one: with room for 4
                // characters, "abcdefghij" closes "abcd" and "efgh", and "ij" can still be joined.
                line = word;
            }
            if (space == std::string::npos) break;
            i = space + 1;
        }
        // Pushed even when empty, so a blank paragraph keeps its line height.
        out.push_back(line);
    }
    return out;
}

// An eliding label's text on its one line: a line break shows as a space.
std::string oneLine(std::string text) {
    // Replaced byte by byte, so "\r\n" becomes two spaces.
    std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    return text;
}

}  // namespace

Font* defaultLabelFont() {
    return g_defaultFont;
}

void setDefaultLabelFont(Font* f) {
    // Labels that exist already keep their font, because the constructor copies this pointer once.
    g_defaultFont = f;
}

bool fontSizeFromDimension(float value, int32_t unit, float uiScale, int& size) {
    switch (unit) {
        // Fractions are cut off: 25 px at scale 2 gives 12. A scale of zero or less counts as 1.
        case UnitPx: size = static_cast<int>(value / (uiScale > 0 ? uiScale : 1.f)); return true;
        case UnitPt: size = static_cast<int>(value); return true;
        case UnitSmall: size = 12; return true;
        case UnitMedium: size = 15; return true;
        case UnitLarge: size = 18; return true;
        default: return false;
    }
}

TextLabel::TextLabel() : font_(g_defaultFont) {}

std::shared_ptr<Widget> TextLabel::clone() const {
    return std::make_shared<TextLabel>(*this);
}

void TextLabel::setText(const char* text) {
    const char* t = text ? text : "";
    if (text_ == t) return;
    text_ = t;
    textCache_.reset();
}

void TextLabel::setTextKey(const char* key) {
    if (!key) {
        textKey_.clear();
        return;
    }
    textKey_ = key;
    std::string shown = textKey_;
    UIManager* ui = UIManager::instance();
    if (!ui || !ui->translations().tryTranslate(shown, textKey_)) {
        // Also the path without a UI manager: the key is shown as plain text, and clearing it
        // makes retranslate skip this label.
        shown = textKey_;
        textKey_.clear();
    }
    setText(shown.c_str());
}

void TextLabel::retranslate() {
    if (textKey_.empty()) return;
    UIManager* ui = UIManager::instance();
    if (!ui) return;
    setText(ui->translations().translate(textKey_).c_str());
}

bool TextLabel::readProperties(OvuReader& r) {
    Widget::readProperties(r);
    std::string t;
    // Literal text and keys share this property; whether a translation is found decides which it
    // is.
    if (r.readString(t, "text")) setTextKey(t.c_str());
    float v = 0;
    int32_t unit = UnitPx;
    if (r.readDimension(v, unit, "fontSize")) {
        UIManager* ui = UIManager::instance();
        fontSizeFromDimension(v, unit, ui ? ui->uiScale() : 1.f, fontSize_);
    }
    r.readEnum(textAlignment_, "textAlignment", kHAlignNames);
    r.readEnum(verticalTextAlignment_, "verticalTextAlignment", kVAlignNames);
    r.readBool(elideMiddle_, "elideMiddle");
    return true;
}

void TextLabel::copyPropertiesTo(Widget* target) const {
    Widget::copyPropertiesTo(target);
    auto* l = dynamic_cast<TextLabel*>(target);
    if (!l) return;
    l->textKey_ = textKey_;
    l->text_ = text_;
    l->font_ = font_;
    l->fontSize_ = fontSize_;
    l->textAlignment_ = textAlignment_;
    l->verticalTextAlignment_ = verticalTextAlignment_;
    // The texture is shared, not duplicated; when either label resets its pointer, the other keeps
    // its own reference.
    l->textCache_ = textCache_;
    l->elideMiddle_ = elideMiddle_;
}

const std::string& TextLabel::drawnText() {
    if (!elideMiddle_ || widthUnit == UnitContent || width <= 0) return text_;
    // The starting elidedWidth_ of -1 can't equal a positive width, so the first call builds the
    // cut text.
    if (elidedWidth_ != width || elidedFrom_ != text_) {
        elided_ = elideMiddle(oneLine(text_), width, [this](const std::string& s) { return lineWidth(s); });
        elidedFrom_ = text_;
        elidedWidth_ = width;
    }
    return elided_;
}

void TextLabel::measureText(const std::string& text, float& w, float& h, int maxLines) {
    const bool wc = widthUnit == UnitContent, hc = heightUnit == UnitContent;
    if (!font_) {
        // A fixed width is the wrapping limit here too.
        if (wc) {
            // Without a width limit only the line feeds break lines.
            const std::vector<std::string> lines = paragraphs(text);
            const float lineHeight = uiTextRenderer().measure(std::string(), fontSize_).y;
            w = 0;
            for (const std::string& line : lines) w = std::max(w, uiTextRenderer().measure(line, fontSize_).x);
            if (hc) h = lines.size() == 1 ? uiTextRenderer().measure(text, fontSize_).y
                                          : lineHeight * static_cast<float>(lines.size());
        } else if (hc) {
            const float lineHeight = uiTextRenderer().measure(std::string(), fontSize_).y;
            h = lineHeight * static_cast<float>(rendererLines(text, w, fontSize_).size());
        }
        return;
    }
    // A fixed direction passes the caller's value in as the limit and is not written back below.
    Vec2 box{wc ? kUnbounded : w, hc ? kUnbounded : h};
    std::string copy = text;
    Vec2 out{0, 0};
    font_->measureText(out, copy, static_cast<int16_t>(static_cast<uint16_t>(fontSize_)), box, maxLines);
    // Whole pixels, rounded up: the font lays the text out again within the box it is given
    // and must not break a line that measured to fit.
    if (wc) w = std::ceil(out.x);
    if (hc) h = std::ceil(out.y);
}

float TextLabel::lineWidth(const std::string& text) {
    if (!font_) return uiTextRenderer().measure(text, fontSize_).x;
    std::string copy = text;
    Vec2 out{0, 0};
    font_->measureText(out, copy, static_cast<int16_t>(static_cast<uint16_t>(fontSize_)), Vec2{kUnbounded, kUnbounded}, 1);
    // Rounded up as in measureText; drawnText hands this function to elideMiddle as its ruler.
    return std::ceil(out.x);
}

void TextLabel::measureContent() {
    if (elideMiddle_ && widthUnit != UnitContent) {
        // One line high, however long the text: measured as one unbroken line.
        float w = 0;
        // measureText reads widthUnit, so it is switched for the call to lift the width limit and
        // must be restored before leaving. The measured w is discarded; height changes only if it
        // is content-sized.
        const int32_t unit = widthUnit;
        widthUnit = UnitContent;
        measureText(oneLine(text_), w, height, 1);
        widthUnit = unit;
        return;
    }
    measureText(text_, width, height, 0);
}

// Sizes are compared as whole pixels: going from 100.2 to 100.9 keeps the texture, going to 101
// drops it.
void TextLabel::layout() {
    if (textCache_ && (textCache_->width != static_cast<int>(width) || textCache_->height != static_cast<int>(height)))
        textCache_.reset();
}

void TextLabel::drawContent() {
    const uint32_t c = scaleAlpha(colour, effectiveOpacity);
    if (!font_) {
        // Placed in the label's box by its alignments, as the font would place it; text taller
        // than the box starts at its top.
        const std::string& text = drawnText();
        const std::vector<std::string> lines =
            widthUnit == UnitContent ? paragraphs(text) : rendererLines(text, width, fontSize_);
        const float lineHeight = uiTextRenderer().measure(std::string(), fontSize_).y;
        // For a height of 50 and two lines of 14, 22 is spare: middle starts 11 down, bottom 22.
        const float spare = std::max(0.f, height - lineHeight * static_cast<float>(lines.size()));
        float y = drawnY + (verticalTextAlignment_ == 1 ? std::floor(spare / 2) : verticalTextAlignment_ == 2 ? spare : 0);
        for (const std::string& line : lines) {
            // Negative for a line wider than the label, which then starts left of it when centred
            // or right-aligned. A width of 100 and a line of 61 leave 39, so centring moves it 19,
            // a whole number.
            const float free = width - uiTextRenderer().measure(line, fontSize_).x;
            const float x = drawnX + (textAlignment_ == 1 ? std::floor(free / 2) : textAlignment_ == 2 ? free : 0);
            uiTextRenderer().draw(line, x, y, c, fontSize_);
            y += lineHeight;
        }
        return;
    }
    font_->drawText(drawnText(), static_cast<int16_t>(static_cast<uint16_t>(fontSize_)), Vec2{drawnX, drawnY},
                    Vec2{width, height}, c, textAlignment_, verticalTextAlignment_, textCache_,
                    widthUnit != UnitContent, -1, 0xff000000, -1, 0xff000000, nullptr);
}

}  // namespace ovu
