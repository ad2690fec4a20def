#pragma once
// The toolkit's text widget: one UTF-8 text, optionally bound to a translation key, drawn in
// one font and size with horizontal and vertical alignment, rendered once into a cached texture.
#include <cstdint>
#include <memory>
#include <string>

#include "ovu/font_ftgl.h"
#include "ovu/widget.h"

namespace ovu {

class Texture;

// Font that new labels take (not owned; null: the toolkit's plain UI text renderer is used).
Font* defaultLabelFont();
void setDefaultLabelFont(Font* f);

class TextLabel : public Widget, public TextKeyed {
public:
    enum HAlign { Left = 0, Centre = 1, Right = 2 };
    enum VAlign { Top = 0, Middle = 1, Bottom = 2 };

    TextLabel();

    void drawContent() override;
    void measureContent() override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    // Replaces the text and drops the cached texture unless the text is unchanged.
    virtual void setText(const char* text);
    // Null clears only the key; otherwise the key's translation (the key itself when there is
    // none, and then no key is kept) goes through setText.
    void setTextKey(const char* key) override;
    void retranslate() override;
    virtual const std::string& getText() const { return text_; }
    const std::string& textKey() const override { return textKey_; }
    const std::string& shownText() const override { return text_; }
    // "elideMiddle": one line that keeps the text's start and end with "..." between them when
    // the text is wider than the label (a long file name in a row); getText() stays whole.
    bool elidesMiddle() const { return elideMiddle_; }
    void setElideMiddle(bool on) { elideMiddle_ = on; }
    // The text as drawn at the label's width.
    const std::string& drawnText();

    Font* getFont() const { return font_; }
    void setFont(Font* f) { font_ = f; }
    int getFontSize() const { return fontSize_; }
    void setFontSize(int s) { fontSize_ = s; }
    int textAlignment() const { return textAlignment_; }
    void setTextAlignment(int a) { textAlignment_ = a; }
    int verticalTextAlignment() const { return verticalTextAlignment_; }
    void setVerticalTextAlignment(int a) { verticalTextAlignment_ = a; }
    const std::shared_ptr<Texture>& textCache() const { return textCache_; }

    // Measures any text in this label's font and size: a content direction measures without
    // limit and takes the extent; the other direction's size is the wrapping limit, unchanged.
    void measureText(const std::string& text, float& w, float& h, int maxLines);
    // The width of text in one line in this label's font and size, whatever the label's own width.
    float lineWidth(const std::string& text);

protected:
    std::string textKey_;
    std::string text_;
    Font* font_ = nullptr;
    int fontSize_ = 12;
    int textAlignment_ = Left;
    int verticalTextAlignment_ = Middle;
    std::shared_ptr<Texture> textCache_;
    bool elideMiddle_ = false;
    std::string elided_, elidedFrom_;  // the drawn text and the text it was cut from
    float elidedWidth_ = -1;
};

// "fontSize" as the label stores it: px divided by the UI scale, pt as given, small 12,
// medium 15, large 18; false (size unchanged) for any other unit.
bool fontSizeFromDimension(float value, int32_t unit, float uiScale, int& size);

}  // namespace ovu
