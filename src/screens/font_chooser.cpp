/*
 * Draws the visible rows of a font list in their own faces, at most one new preview per frame. The
 * list lends a row a font (previewState 1), renders it, and the row then keeps the cached picture
 * (previewState 2) and skips sizing and layout. New text or cloning from a template puts a row
 * back to 0.
 */
#include "screens/font_chooser.h"

#include <cmath>

#include "formats/document/fonts_provider.h"
#include "ovu/font_toolkit.h"
#include "ovu/font_win.h"
#include "ovu/widgets/text_label.h"

FontName::~FontName() = default;

std::shared_ptr<ovu::Widget> FontName::clone() const { return std::make_shared<FontName>(*this); }

std::shared_ptr<ovu::Widget> FontName::cloneFromTemplate() const {
    auto w = ovu::TextButton::cloneFromTemplate();
    if (auto* f = dynamic_cast<FontName*>(w.get())) {
        f->previewState = 0;
        f->textCache_.reset();
    }
    return w;
}

void FontName::copyPropertiesTo(ovu::Widget* target) const {
    ovu::TextButton::copyPropertiesTo(target);
    if (auto* f = dynamic_cast<FontName*>(target)) f->previewState = previewState;
}

void FontName::setText(const char* text) {
    ovu::TextButton::setText(text);
    previewState = 0;
}

// The kept picture was measured in the preview face; measuring again would use the default font
// that finishPreview put back.
bool FontName::resolveSize(int flags) {
    if (previewState == 2) return true;
    return ovu::TextButton::resolveSize(flags);
}

void FontName::layout() {
    if (previewState == 2) return;
    ovu::TextButton::layout();
}

void FontName::setPreviewFont(ovu::Font* font) {
    font_ = font;
    textCache_.reset();
    previewState = 1;
}

// Without a cached picture the state returns to 0, so a later frame tries the row again.
void FontName::finishPreview() {
    previewState = textCache_ ? 2 : 0;
    // A font draws a cached picture as it is, so the preview face stays on screen.
    font_ = ovu::defaultLabelFont() ? ovu::defaultLabelFont() : &ovu::toolkitDefaultFont();
}

namespace ovu {

FontNameList::~FontNameList() = default;

std::shared_ptr<Widget> FontNameList::clone() const {
    auto c = std::make_shared<FontNameList>(*this);
    cloneChildrenInto(*c);
    return c;
}

void FontNameList::copyPropertiesTo(Widget* target) const {
    SelectionList::copyPropertiesTo(target);
    if (auto* l = dynamic_cast<FontNameList*>(target)) l->fontsProvider = fontsProvider;
}

void FontNameList::renderChildren(Point2 origin) {
    // Iterating over a copy keeps the loop valid should relayout or a render change children_.
    const WidgetList rows = children_;
    bool previewedThisFrame = false;
    for (const auto& c : rows) {
        const Point2 at{origin.x + scrollX + c->drawOffsetX, origin.y + scrollY + c->drawOffsetY};
        const float x = at.x + c->layoutX, y = at.y + c->layoutY;
        // Any overlap counts: in a list drawn at y 100 with height 200, a 24 high row at y 90 ends
        // at 114 and is visible.
        const bool visible = x < drawnX + width && x + c->width > drawnX && y < drawnY + height && y + c->height > drawnY;
        if (!visible) {
            c->drawnX = std::round(x);
            c->drawnY = std::round(y);
            continue;
        }
        auto* row = dynamic_cast<FontName*>(c.get());
        // With three new rows in view, the second and third are drawn as they are and get their
        // previews on the next two frames.
        if (!row || row->hasPreview() || previewedThisFrame) {
            c->render(at, effectiveOpacity);
            continue;
        }
        previewedThisFrame = true;
        ++previewsMade;
        const std::string family = row->getText();
        std::unique_ptr<Font> font;
        if (row->userData != 0 && fontsProvider) {
            const std::string file = fontsProvider->findFontFile(family, "");
            font = std::make_unique<FtglBufferFont>(file.c_str());
        } else {
            font.reset(makeWinFont(family));
        }
        row->setPreviewFont(font.get());
        // Must come between setPreviewFont and finishPreview: in state 2 the row would ignore the
        // new measurements. The font dies at the end of this pass, after finishPreview has pointed
        // the row elsewhere.
        relayout(1);
        row->render(at, effectiveOpacity);
        row->finishPreview();
    }
}

}  // namespace ovu
