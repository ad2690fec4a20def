#pragma once
// An image that behaves as a button and a form item, and a text button that shows the hand
// cursor while the pointer is over it.
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/text_button.h"

namespace ovu {

class ImageButton : public Image, public FormItem {
public:
    ImageButton();
    ImageButton(const ImageButton& o);
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    void attachToForm(WidgetFormRecord& form) override;

    bool isDefault = false;
};

class LinkTextButton : public TextButton {
public:
    LinkTextButton();
    LinkTextButton(const LinkTextButton& o);
    std::shared_ptr<Widget> clone() const override;
};

// The cursor set while the pointer is over a link button, and the one it restores (SDL_Cursor*);
// null before any link button was entered.
void* linkHandCursor();

}  // namespace ovu
