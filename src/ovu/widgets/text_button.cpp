/*
 * Sizes and draws a text inside a padded box, with minimum sizes, a line limit and quarter-turn
 * rotation. The size pass turns padding, units and text measurements into the text box fields, and
 * drawing places the text from those fields, so sizing has to come first. Text wrapped to a line
 * limit is kept beside the full text and takes precedence on display. A font draws through a
 * cached texture, which rotation needs; without a font the toolkit's renderer draws unrotated
 * text.
 */
#include "ovu/widgets/text_button.h"

#include <cmath>

#include "ovu/reader.h"
#include "ovu/texture.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"
#include "platform/draw2d.h"
#include "platform/gl.h"
#include "platform/window.h"

namespace ovu {

namespace {

// Stands in for a side that is sized by its content, so that the side does not limit the
// measurement.
constexpr float kUnboundedSide = 1000000.f;

}  // namespace

// FormItem is default-constructed on purpose of the initialiser list, so the copy does not take
// over the original's form state.
TextButton::TextButton(const TextButton& o) : TextLabel(o), FormItem() {
    o.copyButtonFields(*this);
}

std::shared_ptr<Widget> TextButton::clone() const {
    return std::make_shared<TextButton>(*this);
}

// Serves both the copy constructor and copyPropertiesTo: a new button field has to be added here,
// or copies made either way lose it.
void TextButton::copyButtonFields(TextButton& to) const {
    to.maxLines = maxLines;
    to.wordWrap = wordWrap;
    to.padding = padding;
    to.minWidth = minWidth;
    to.minHeight = minHeight;
    to.textWidth = textWidth;
    to.textHeight = textHeight;
    to.paddingLeftPx = paddingLeftPx;
    to.paddingTopPx = paddingTopPx;
    to.wrappedText = wrappedText;
    to.rotation = rotation;
    to.isDefault = isDefault;
}

void TextButton::copyPropertiesTo(Widget* target) const {
    TextLabel::copyPropertiesTo(target);
    if (auto* b = dynamic_cast<TextButton*>(target)) copyButtonFields(*b);
}

void TextButton::setText(const char* text) {
    TextLabel::setText(text);
    // displayText prefers a non-empty wrappedText, so a stale one would keep showing the old text.
    wrappedText.clear();
}

// The division truncates, so 135 gives 1. 360 gives 4 and -90 becomes a huge unsigned number; both
// end as 0.
int TextButton::quarterTurns(int degrees) {
    const unsigned q = static_cast<unsigned>(degrees / 90);
    return q < 4 ? static_cast<int>(q) : 0;
}

bool TextButton::readProperties(OvuReader& r) {
    TextLabel::readProperties(r);
    r.readSidesObject(padding, "padding");
    r.readPixels(minWidth, "minWidth");
    r.readPixels(minHeight, "minHeight");
    // A button without text shows its name, translated when a manager exists.
    if (text_.empty() && !name.empty()) {
        UIManager* ui = UIManager::instance();
        setText(ui ? ui->translations().translate(name).c_str() : name.c_str());
    }
    r.readInt(maxLines, "maxLines");
    r.readBool(wordWrap, "wordWrap");
    r.readBool(isDefault, "default");
    int32_t degrees = 0;
    if (r.readInt(degrees, "rotation")) rotation = quarterTurns(degrees);
    // A virtual call, made once the properties are in place, so a derived class can bind its own
    // handlers.
    bindTouchHandlers();
    return true;
}

void TextButton::bindTouchHandlers() {
    bindButtonTouchHandlers(*this);
}

void TextButton::attachToForm(WidgetFormRecord& form) {
    attachButtonToForm(*this, form, isDefault);
}

void TextButton::measureContent() {
    const float right = padding.resolveEnd(true, 0), bottom = padding.resolveEnd(false, 0);
    const bool turned = rotation == 1 || rotation == 3;
    if (widthUnit == UnitContent) {
        width = paddingLeftPx + textWidth + right;
        // The shortfall goes to the text box, so alignment works across the enlarged width. Text
        // 40 with padding 10 and 10 gives 60; a minimum of 100 makes the text box 80 and the width
        // 100. Quarter-turned text skips the minimum.
        if (!turned && minWidth != 0 && minWidth > width) {
            textWidth += minWidth - width;
            width = minWidth;
        }
    }
    if (heightUnit == UnitContent) {
        height = paddingTopPx + textHeight + bottom;
        if (!turned && minHeight != 0 && minHeight > height) {
            textHeight += minHeight - height;
            height = minHeight;
        }
    }
}

bool TextButton::resolveSize(int /*flags*/) {
    // A negative side means not yet resolved; the result tells whether both sides are known.
    if (visibility == Collapsed) return width >= 0 && height >= 0;
    // Starts again from the full text, so an earlier wrap does not carry over into this pass.
    if (maxLines != 0) wrappedText = text_;
    paddingLeftPx = padding.resolveStart(true, width);
    paddingTopPx = padding.resolveStart(false, height);
    const float right0 = padding.resolveEnd(true, 0), bottom0 = padding.resolveEnd(false, 0);
    if (width >= 0) textWidth = width - paddingLeftPx - right0;
    if (height >= 0) textHeight = height - paddingTopPx - bottom0;

    const bool turned = rotation == 1 || rotation == 3;
    // Text is measured unrotated, so a quarter turn swaps the sides and their units here. They are
    // swapped back after measuring; a return in between would leave the units exchanged.
    if (turned) {
        std::swap(textWidth, textHeight);
        std::swap(widthUnit, heightUnit);
    }
    int limit = maxLines;
    float boxW = textWidth, boxH = textHeight;
    // A single unwrapped line in a fixed width is measured without a line limit, against the
    // screen's size instead of its own box.
    if (!wordWrap && maxLines == 1 && widthUnit != UnitContent) {
        limit = 0;
        if (turned) boxH = static_cast<float>(gfxScreenHeight());
        else boxW = static_cast<float>(gfxScreenWidth());
    }
    {
        const bool wc = widthUnit == UnitContent, hc = heightUnit == UnitContent;
        if (font_) {
            Vec2 out{0, 0};
            // Measuring gets a copy, so the stored strings stay as they are.
            std::string t = displayText();
            font_->measureText(out, t, static_cast<int16_t>(static_cast<uint16_t>(fontSize_)),
                               Vec2{wc ? kUnboundedSide : boxW, hc ? kUnboundedSide : boxH}, limit);
            // Rounded up so that a fraction of a pixel is not cut off: 40.2 becomes 41.
            if (wc) textWidth = std::ceil(out.x);
            if (hc) textHeight = std::ceil(out.y);
        } else {
            float w = boxW, h = boxH;
            measureText(displayText(), w, h, limit);
            if (wc) textWidth = w;
            if (hc) textHeight = h;
        }
    }
    if (turned) {
        std::swap(textWidth, textHeight);
        std::swap(widthUnit, heightUnit);
    }
    measureContent();
    // Fixed sides get their text box from the final size, with the end padding now resolved
    // against that size instead of 0.
    if (widthUnit != UnitContent && (wordWrap || maxLines != 1))
        textWidth = width - paddingLeftPx - padding.resolveEnd(true, width);
    if (heightUnit != UnitContent) textHeight = height - paddingTopPx - padding.resolveEnd(false, height);
    // The line limit is applied to wrappedText once the final box is known, and just when both
    // sides are fixed.
    if (maxLines != 0 && widthUnit != UnitContent && heightUnit != UnitContent && font_) {
        Vec2 out{0, 0};
        font_->measureText(out, wrappedText, static_cast<int16_t>(static_cast<uint16_t>(fontSize_)),
                           Vec2{textWidth, textHeight}, maxLines);
    }
    return width >= 0 && height >= 0;
}

Point2 TextButton::uiTextOrigin(const std::string& t) const {
    const Point2 s = uiTextRenderer().measure(t, fontSize_);
    float x = drawnX + paddingLeftPx, y = drawnY + paddingTopPx;
    // Centring rounds down to a whole pixel offset: a 40 wide text in a 101 wide box starts at 30.
    // Values other than 1 and 2 keep the start edge.
    if (textAlignment_ == 1) x += std::floor((textWidth - s.x) / 2.f);
    if (textAlignment_ == 2) x += textWidth - s.x;
    if (verticalTextAlignment_ == 1) y += std::floor((textHeight - s.y) / 2.f);
    if (verticalTextAlignment_ == 2) y += textHeight - s.y;
    return {x, y};
}

void TextButton::drawContent() {
    const uint32_t c = scaleAlpha(colour, effectiveOpacity);
    const int16_t size = static_cast<int16_t>(static_cast<uint16_t>(fontSize_));
    if (rotation == 0) {
        drawBorders();
        if (!font_) {
            // The toolkit's text renderer, placed in the text box as the font would place it.
            const std::string& t = displayText();
            const Point2 at = uiTextOrigin(t);
            uiTextRenderer().draw(t, at.x, at.y, c, fontSize_);
            return;
        }
        font_->drawText(displayText(), size, Vec2{drawnX + paddingLeftPx, drawnY + paddingTopPx},
                        Vec2{textWidth, textHeight}, c, textAlignment_, verticalTextAlignment_, textCache_,
                        widthUnit != UnitContent, -1, 0xff000000, -1, 0xff000000, nullptr);
        return;
    }
    if (!font_) return;
    const bool turned = rotation == 1 || rotation == 3;
    if (!textCache_) {
        // Rendered into the cache only; shown from the next frame. The buffer font renders the
        // cache with scissoring off and then draws it, which an empty scissor box hides.
        GLint box0[4] = {0, 0, 0, 0};
        // The scissor box and its enabled state are saved together, since both are changed below
        // and must be put back for later drawing.
        glGetIntegerv(GL_SCISSOR_BOX, box0);
        const GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 0, 0);
        // The cache holds unrotated text, so a quarter turn hands over the box with its sides
        // exchanged.
        const Vec2 box = turned ? Vec2{textHeight, textWidth} : Vec2{textWidth, textHeight};
        const bool contentW = turned ? heightUnit == UnitContent : widthUnit == UnitContent;
        font_->drawText(displayText(), size, Vec2{drawnX, drawnY}, box, c, textAlignment_, verticalTextAlignment_,
                        textCache_, !contentW, -1, 0xff000000, -1, 0xff000000, nullptr);
        glScissor(box0[0], box0[1], box0[2], box0[3]);
        if (!scissorOn) glDisable(GL_SCISSOR_TEST);
        return;
    }
    const float W = static_cast<float>(textCache_->width), H = static_cast<float>(textCache_->height);
    // The texture point that lands on the translated position. For a half turn it is the middle,
    // so the turned image covers the same rectangle; quarter turns pick other points because the
    // sides trade places.
    float g = W / 2, e = H / 2;
    if (rotation == 1) g = 0, e = H - W / 2;
    if (rotation == 3) g = W, e = H / 2 + W / 2;
    set2DColourWithAlpha(colour, effectiveOpacity);
    apply2DColour();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Transforms reach the vertices in reverse order: the pivot moves to the origin, the image
    // turns, then it moves into place. The two depth shifts cancel out.
    glTranslatef(std::floor(drawnX + paddingLeftPx + W / 2), std::floor(drawnY + paddingTopPx + H / 2), -0.9f);
    glRotatef(static_cast<float>(rotation) * 90.f, 0, 0, 1);
    glTranslatef(-std::floor(g), -std::floor(e), 0.9f);
    textCache_->draw(0, 0);
    glPopMatrix();
}

}  // namespace ovu
