/*
 * Styles a text button as a small floating label and reads the menu look at every layout, so
 * changed colours show from the next layout on.
 */
#include "ovu/widgets/default_tooltip.h"

#include "ovu/default_tooltip.h"
#include "ovu/menu_popup.h"

namespace ovu {

DefaultToolTip::DefaultToolTip() {
    widthUnit = heightUnit = UnitContent;
    widthValue = heightValue = 1;
    visibility = Overlapping;
    wordWrap = false;
    padding.left = padding.right = 8;
    padding.top = padding.bottom = 4;
    setFontSize(12);
}

std::shared_ptr<Widget> DefaultToolTip::clone() const {
    return std::make_shared<DefaultToolTip>(*this);
}

void DefaultToolTip::layout() {
    const MenuLook& look = menuLook();
    colour = look.text;
    backgroundColour = look.surface;
    for (auto& s : sideColours) s = look.border;
    TextButton::layout();
    // Runs last, after the base layout has dealt with size and position.
    keepToolTipInScreen(*this);
}

}  // namespace ovu
