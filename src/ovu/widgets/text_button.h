#pragma once
// The toolkit's text button: a label with padding, minimum size, a line limit, word wrap, a
// default flag and a rotation in quarter turns. A release on it after a press that started on
// it, or Return, Space or keypad Enter while focused, sends the action event (code 0).
#include <string>

#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_label.h"

namespace ovu {

class TextButton : public TextLabel, public FormItem {
public:
    TextButton() = default;
    TextButton(const TextButton& o);

    void drawContent() override;
    void measureContent() override;
    bool resolveSize(int flags) override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    void setText(const char* text) override;
    virtual void bindTouchHandlers();
    void attachToForm(WidgetFormRecord& form) override;

    const std::string& displayText() const { return wrappedText.empty() ? text_ : wrappedText; }
    // Where the toolkit's text renderer (used without a font) puts the first line of `t` in the
    // text box, honouring the alignments.
    Point2 uiTextOrigin(const std::string& t) const;

    // Stored quarter turns for a "rotation" in degrees: degrees / 90 when that quotient, taken
    // unsigned, is below 4, else 0.
    static int quarterTurns(int degrees);

    int maxLines = 0;
    bool wordWrap = true;
    Padding padding;
    float minWidth = 0, minHeight = 0;
    float textWidth = 0, textHeight = 0;
    float paddingLeftPx = 0, paddingTopPx = 0;
    std::string wrappedText;
    int rotation = 0;
    bool isDefault = false;

private:
    void copyButtonFields(TextButton& to) const;
};

}  // namespace ovu
