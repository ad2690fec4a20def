/*
 * Turns dimensions with units into pixels and holds the name tables for the layout enumerations.
 * The Padding methods pick a side by axis and pass it to resolveDimension, which asks
 * displayMetrics for the scales at each call, so a change of scale shows the next time a size is
 * resolved.
 */
#include "ovu/layout_types.h"

#include <cmath>

#include "ovu/ui_manager.h"

namespace ovu {

const char* const kGravityNames[] = {"Start", "Center", "End", nullptr};
// A name's index is its enum value, so "" fills the unused 4 and 5 and keeps "ClippedOverlapping"
// at 6.
const char* const kVisibilityNames[] = {"Collapsed", "Hidden", "Overlapping", "Visible", "", "", "ClippedOverlapping", "Clipped", nullptr};
const char* const kLayoutNames[] = {"Horizontal", "Vertical", "HorizontalGrid", "VerticalGrid", nullptr};

DisplayMetrics displayMetrics() {
    DisplayMetrics m;
    // Without a UIManager the scales stay 1 and displayMin 0, so UnitPercentScreen then resolves
    // to 0.
    if (UIManager* ui = UIManager::instance()) {
        m.dpiScale = ui->dpiScale();
        m.uiScale = ui->uiScale();
        m.displayMin = ui->displayMinimum();
    }
    return m;
}

float resolveDimension(float value, int32_t unit, float parentSize) {
    switch (unit) {
        case UnitPx: return std::floor(value);
        case UnitPt: return std::floor(value * displayMetrics().dpiScale);
        case UnitSp: return std::floor(value * displayMetrics().uiScale);
        // The value is a fraction: 0.5 of a parent of 200 gives 100.
        case UnitPercent: return value * parentSize;
        case UnitPercentScreen: return value * static_cast<float>(displayMetrics().displayMin);
        default: return std::floor(value);
    }
}

float Padding::resolveStart(bool horizontal, float parentSize) const {
    return horizontal ? resolveDimension(left, leftUnit, parentSize) : resolveDimension(top, topUnit, parentSize);
}

float Padding::resolveEnd(bool horizontal, float parentSize) const {
    return horizontal ? resolveDimension(right, rightUnit, parentSize) : resolveDimension(bottom, bottomUnit, parentSize);
}

}  // namespace ovu
