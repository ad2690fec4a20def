#include "ovu/default_tooltip.h"

#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {
namespace {
struct NullText : UiTextRenderer {};
UiTextRenderer* g_text = nullptr;
}  // namespace

UiTextRenderer& uiTextRenderer() {
    static NullText null;
    return g_text ? *g_text : null;
}

void setUiTextRenderer(UiTextRenderer* r) {
    g_text = r;
}

DefaultToolTip::DefaultToolTip() {
    colour = borderColour = 0xFF000000;
    for (auto& s : sideColours) s = 0xFF000000;
    backgroundColour = 0xFFF7F2F1;
    widthUnit = heightUnit = UnitContent;
    widthValue = heightValue = 1;
    visibility = Overlapping;
    padding.top = padding.bottom = 1;
    padding.left = padding.right = 4;
}

void DefaultToolTip::measureContent() {
    Point2 s = uiTextRenderer().measure(text_);
    width = s.x + padding.left + padding.right;
    height = s.y + padding.top + padding.bottom;
}

void DefaultToolTip::drawContent() {
    uiTextRenderer().draw(text_, drawnX + padding.left, drawnY + padding.top, scaleAlpha(colour, effectiveOpacity));
}

// Keeps the tooltip inside its screen: left by the overflow plus one, above the pointer
// (height + 48) when it would pass the bottom. Placement lives in the draw offset.
void DefaultToolTip::layout() {
    auto* s = dynamic_cast<Screen*>(parent);
    if (!s) return;
    const float x = layoutX + drawOffsetX, y = layoutY + drawOffsetY;
    if (width > s->width)
        drawOffsetX = s->layoutX - layoutX;
    else if (x + width > s->layoutX + s->width)
        drawOffsetX -= x + width - (s->layoutX + s->width) + 1;
    if (y + height >= s->layoutY + s->height + 1) drawOffsetY -= height + 48;
}

void applyTextKey(const char* key, std::string& storedKey, std::string& shown) {
    if (!key) {
        storedKey.clear();
        shown.clear();
        return;
    }
    std::string k = key;
    UIManager* ui = UIManager::instance();
    if (ui && ui->translations().has(k)) {
        storedKey = k;
        shown = ui->translations().translate(k);
    } else {
        storedKey.clear();
        shown = k;
    }
}

void DefaultToolTip::setTextKey(const char* key) {
    applyTextKey(key, key_, text_);
    width = height = -1;
}

void DefaultToolTip::retranslate() {
    if (!key_.empty()) setTextKey(std::string(key_).c_str());
}

}  // namespace ovu
