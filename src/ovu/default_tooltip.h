#pragma once
// The toolkit's plain tooltip: a small content-sized text box that keeps itself inside its
// screen. The widget library's "DefaultToolTip" (a text button) takes its place when installed.
#include <string>

#include "ovu/widget.h"

namespace ovu {

class PlainToolTip : public Widget, public TextKeyed {
public:
    PlainToolTip();
    std::shared_ptr<Widget> clone() const override { return std::make_shared<PlainToolTip>(*this); }
    void measureContent() override;
    void drawContent() override;
    void layout() override;

    void setTextKey(const char* key) override;
    void retranslate() override;
    const std::string& textKey() const override { return key_; }
    const std::string& shownText() const override { return text_; }

    Padding padding;

private:
    std::string key_, text_;
};

// Keeps a tooltip on a screen inside it through its draw offset: left by the overflow plus one
// (to the screen's left edge when wider than it), above the pointer (height + 48) when it would
// pass the bottom.
void keepToolTipInScreen(Widget& tip);

}  // namespace ovu
