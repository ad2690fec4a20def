/*
 * Measures, draws and places a small text box, and holds the text helpers that share one
 * replaceable renderer. Caret positions, hit indices and spans here all come down to measuring a
 * prefix of the text. The tooltip takes its size from the measured text plus padding, and its
 * layout step then shifts only the draw offset. Text given as a translation key keeps that key, so
 * the words can be looked up again later.
 */
#include "ovu/default_tooltip.h"

#include <algorithm>
#include <cmath>

#include "app/core/text.h"

#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {
namespace {
struct NullText : UiTextRenderer {};
UiTextRenderer* g_text = nullptr;
}  // namespace

UiTextRenderer& uiTextRenderer() {
    // Stands in while no renderer is set, so callers need no null check.
    static NullText null;
    return g_text ? *g_text : null;
}

// The index counts UTF-8 characters, not bytes; a negative one counts as 0.
float UiTextRenderer::caretX(const std::string& text, int index, int pixelSize) {
    return measure(text.substr(0, static_cast<size_t>(utf8PrefixBytes(text.c_str(), std::max(index, 0)))), pixelSize).x;
}

int UiTextRenderer::indexAt(const std::string& text, float x, int pixelSize) {
    int best = 0;
    float bestDistance = std::abs(x);
    for (int i = 1, n = utf8Length(text.c_str()); i <= n; ++i) {
        // Strictly nearer wins, so a tie keeps the earlier index: carets at 0, 10, 20 and x = 15
        // give 1.
        const float d = std::abs(x - caretX(text, i, pixelSize));
        if (d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

std::vector<std::pair<float, float>> UiTextRenderer::spans(const std::string& text, int from, int to, int pixelSize) {
    return {{caretX(text, from, pixelSize), caretX(text, to, pixelSize)}};
}

std::string elideMiddle(const std::string& text, float maxWidth, int pixelSize) {
    UiTextRenderer& r = uiTextRenderer();
    return elideMiddle(text, maxWidth, [&](const std::string& s) { return r.measure(s, pixelSize).x; });
}

std::string elideMiddle(const std::string& text, float maxWidth, const std::function<float(const std::string&)>& widthOf) {
    if (widthOf(text) <= maxWidth) return text;
    const int n = utf8Length(text.c_str());
    // k characters kept, the extra one at the start.
    auto kept = [&](int k) {
        // Five kept of "abcdefghij" give front 3, back 2: "abc...ij".
        const int front = (k + 1) / 2, back = k - front;
        return text.substr(0, static_cast<size_t>(utf8PrefixBytes(text.c_str(), front))) + "..." +
               text.substr(static_cast<size_t>(utf8PrefixBytes(text.c_str(), n - back)));
    };
    // Finds the largest count that fits, taking width to grow with it. Zero is never measured, so
    // "..." comes back even when it is too wide itself.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        // Rounded up: with lo 3 and hi 4, rounding down would try 3 forever.
        const int mid = (lo + hi + 1) / 2;
        if (widthOf(kept(mid)) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return kept(lo);
}

void setUiTextRenderer(UiTextRenderer* r) {
    g_text = r;
}

PlainToolTip::PlainToolTip() {
    colour = borderColour = 0xFF000000;
    for (auto& s : sideColours) s = 0xFF000000;
    backgroundColour = 0xFFF7F2F1;
    widthUnit = heightUnit = UnitContent;
    widthValue = heightValue = 1;
    visibility = Overlapping;
    padding.top = padding.bottom = 1;
    padding.left = padding.right = 4;
}

void PlainToolTip::measureContent() {
    Point2 s = uiTextRenderer().measure(text_);
    width = s.x + padding.left + padding.right;
    height = s.y + padding.top + padding.bottom;
}

void PlainToolTip::drawContent() {
    uiTextRenderer().draw(text_, drawnX + padding.left, drawnY + padding.top, scaleAlpha(colour, effectiveOpacity));
}

void keepToolTipInScreen(Widget& tip) {
    auto* s = dynamic_cast<Screen*>(tip.getParent());
    if (!s) return;
    const float x = tip.layoutX + tip.drawOffsetX, y = tip.layoutY + tip.drawOffsetY;
    if (tip.width > s->width)
        tip.drawOffsetX = s->layoutX - tip.layoutX;
    else if (x + tip.width > s->layoutX + s->width)
        tip.drawOffsetX -= x + tip.width - (s->layoutX + s->width) + 1;
    if (y + tip.height >= s->layoutY + s->height + 1) tip.drawOffsetY -= tip.height + 48;
}

void PlainToolTip::layout() {
    keepToolTipInScreen(*this);
}

void applyTextKey(const char* key, std::string& storedKey, std::string& shown) {
    if (!key) {
        storedKey.clear();
        shown.clear();
        return;
    }
    // Copied first, since key may point into one of the strings rewritten below.
    std::string k = key;
    UIManager* ui = UIManager::instance();
    if (ui && ui->translations().has(k)) {
        storedKey = k;
        shown = ui->translations().translate(k);
    } else {
        // Text that is no known key is shown as it stands, and retranslate() then leaves it alone.
        storedKey.clear();
        shown = k;
    }
}

void PlainToolTip::setTextKey(const char* key) {
    applyTextKey(key, key_, text_);
    width = height = -1;
}

void PlainToolTip::retranslate() {
    if (!key_.empty()) setTextKey(std::string(key_).c_str());
}

}  // namespace ovu
