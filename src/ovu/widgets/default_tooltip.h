#pragma once
// The tooltip the UI manager shows over a resting pointer: a content-sized text button in the
// menus' colours that keeps itself inside its screen.
#include <memory>

#include "ovu/widgets/text_button.h"

namespace ovu {

class DefaultToolTip : public TextButton {
public:
    DefaultToolTip();
    std::shared_ptr<Widget> clone() const override;
    void layout() override;
    // Touches go to what lies below.
    void bindTouchHandlers() override {}
};

}  // namespace ovu
