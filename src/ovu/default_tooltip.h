#pragma once
// The toolkit's tooltip: a small content-sized text box that keeps itself inside its screen.
#include <string>

#include "ovu/widget.h"

namespace ovu {

class DefaultToolTip : public Widget, public TextKeyed {
public:
    DefaultToolTip();
    std::shared_ptr<Widget> clone() const override { return std::make_shared<DefaultToolTip>(*this); }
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

}  // namespace ovu
