#pragma once
// PagesContainer shows one child page at a time and keeps the height of its tallest page; a
// keyboard focus in a page it hides moves to the page it shows (a keyboard user is not left on
// controls that are gone);
// MultiStateButton cycles its "image" strip on each release that ends a press on it; it is a Tab
// stop, and Space pressed on it does what a click does.
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/widgets/form_item.h"

namespace ovu {

class ImageArray;

class PagesContainer : public Container {
public:
    bool resolveSize(int flags) override;
    // Lays the pages out; a focus left in a page that was hidden then moves to the shown page.
    void layout() override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    bool showPage(const std::shared_ptr<Widget>& page);
    bool showPageByName(const std::string& name);
    const std::shared_ptr<Widget>& getCurrentPage() const { return currentPage; }
    void fitHeightToTallestPage();

    std::shared_ptr<Widget> currentPage;
    bool pagesCollapsed = false;

private:
    // The page shown took the place of the one holding the focus: once laid out, the shown page's
    // first control takes the focus, with the focus ring when the ring was shown.
    bool focusToShownPage_ = false;
    bool focusRingWanted_ = false;
};

// Flag of the screen's first sizing pass.
constexpr int kFirstSizingPass = 8;

class MultiStateButton : public Container, public FormItem {
public:
    MultiStateButton();
    void layout() override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    int getState();
    ImageArray* setState(int state);
    ImageArray* imageChild();
    void releaseCycle(TouchEvent& e);

private:
    ImageArray* image_ = nullptr;
    bool looked_ = false;
};

}  // namespace ovu
