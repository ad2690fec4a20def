#pragma once
// An image in a bar that hides the bar's children that do not fit, takes the place of the first
// hidden one and, when pressed, shows copies of the hidden children in a popup.
#include <functional>
#include <memory>

#include "ovu/widgets/image.h"

namespace ovu {

class Container;

class MoreButton : public Image {
public:
    MoreButton();
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    void pressed(TouchEvent& e);

    std::shared_ptr<Widget> popup;
    std::shared_ptr<Widget> separatorReplacement;
    std::shared_ptr<Widget> firstHidden;
    std::shared_ptr<Widget> collapsedGroup;
    float lastBarWidth = -1, lastBarHeight = -1;
    std::function<bool(Container&)> canCollapseInside;
    std::function<bool(Widget&)> isSeparator;

private:
    void walk(Container& c, Container& bar);
    bool separator(Widget& w) const { return isSeparator && isSeparator(w); }
    std::shared_ptr<Widget> fillStart_;
};

}  // namespace ovu
