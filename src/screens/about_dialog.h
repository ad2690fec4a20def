#pragma once
// Help > About: the product name with its version, the build number, a link to the maker's web
// site and an OK button. The layout's "aboutDialog" is this class; its handlers are bound once.
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"

namespace ovu {
class TextLabel;
}

class AboutDialog : public OWindow {
public:
    AboutDialog() = default;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<AboutDialog>(*this); }

    // Builds the dialog on its first showing and creates its native window.
    void show(ovu::Screen* owner);
    void onWebsiteLinkClicked();
    void onOkClicked();

    ovu::Screen* owner = nullptr;
    std::shared_ptr<ovu::Widget> link;
    ovu::TextLabel* nameAndVersion = nullptr;
    int bindings = 0;  // times the handlers were bound
};
