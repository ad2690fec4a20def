/*
 * Switches between child pages and cycles a button's image strip. showPage() changes visibility at
 * once but leaves the focus to the next layout(), handing over through focusToShownPage_ and
 * focusRingWanted_, so the new page is laid out before one of its controls takes the focus. On the
 * first sizing pass a content height becomes a fixed one, that of the tallest page.
 * MultiStateButton caches a raw pointer to its strip and searches again after a layout or a copy.
 */
#include "ovu/widgets/pages.h"

#include <algorithm>

#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/image_array.h"

namespace ovu {

namespace {

Screen* screenOf(Widget* w) {
    for (; w; w = w->getParent())
        if (auto* s = dynamic_cast<Screen*>(w)) return s;
    return nullptr;
}

// The child page of `pages` that holds `w`, or null when `w` is not inside `pages`.
Widget* pageHolding(const Container& pages, Widget* w) {
    for (; w; w = w->getParent())
        if (w->getParent() == &pages) return w;
    return nullptr;
}

}  // namespace

std::shared_ptr<Widget> PagesContainer::clone() const {
    auto c = std::make_shared<PagesContainer>(*this);
    cloneChildrenInto(*c);
    return c;
}

void PagesContainer::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* p = dynamic_cast<PagesContainer*>(target)) {
        p->currentPage = currentPage;
        p->pagesCollapsed = pagesCollapsed;
    }
}

bool PagesContainer::showPage(const std::shared_ptr<Widget>& page) {
    // Runs on the first call, even when the page is then refused; from there on a switch has to
    // change just two pages.
    if (!pagesCollapsed) {
        for (auto& c : children_) c->visibility = Collapsed;
        pagesCollapsed = true;
    }
    if (!page || page == currentPage) return false;
    if (std::find(children_.begin(), children_.end(), page) == children_.end()) return false;
    // The focus moves just when it sits in another page of this container; a focus outside it
    // stays where it is.
    if (Screen* s = screenOf(this); s && s->focusedWidget && pageHolding(*this, s->focusedWidget.get()) != page.get() &&
                                    pageHolding(*this, s->focusedWidget.get())) {
        focusToShownPage_ = true;
        UIManager* ui = UIManager::instance();
        focusRingWanted_ = ui && ui->focusRingShown() && ui->focusScreen().get() == s;
        s->setNeedsLayout();
    }
    if (currentPage) currentPage->visibility = Collapsed;
    currentPage = page;
    page->visibility = Visible;
    if (UIManager* ui = UIManager::instance()) ui->requestLayout();
    return true;
}

void PagesContainer::layout() {
    Container::layout();
    if (!focusToShownPage_) return;
    // Cleared before the early returns, so a switch gets one attempt.
    focusToShownPage_ = false;
    Screen* s = screenOf(this);
    UIManager* ui = UIManager::instance();
    if (!s || !ui || !currentPage) return;
    // Only when the focus is still where the switch left it (hidden, or dropped on a key since).
    Widget* focused = s->focusedWidget.get();
    if (focused && (focused->isShownOnScreen() || pageHolding(*this, focused) == currentPage.get())) return;
    std::shared_ptr<Widget> first;
    if (auto* page = dynamic_cast<Container*>(currentPage.get())) first = firstKeyboardControl(*page);
    else if (currentPage->takesKeyboardFocus()) first = currentPage;
    if (ui->focusScreen().get() != s || ui->currentScreen().get() != s) {
        // A window without the keyboard keeps the control for when it gets it back.
        s->focusedWidget = first;
        return;
    }
    // A page without a control arrives here with first null and takes the setFocus() branch, ring
    // wanted or not.
    if (focusRingWanted_ && first) ui->setKeyboardFocus(first);
    else ui->setFocus(first);
    if (auto* item = dynamic_cast<FormItem*>(first.get()); item && focusRingWanted_) item->focusedByTab();
}

bool PagesContainer::showPageByName(const std::string& n) {
    return showPage(getChild(n));
}

void PagesContainer::fitHeightToTallestPage() {
    // The unit changes from UnitContent to UnitPx, so a later resolveSize() skips the fit. Pages
    // 120 and 80 high with 10 of padding above and below give 140.
    heightUnit = UnitPx;
    heightValue = 0;
    height = 0;
    float tallest = 0;
    for (auto& c : children_) {
        // Such heights depend on the container, whose own height is still being worked out here.
        if (c->heightUnit == UnitPercent || c->heightUnit == UnitFill) continue;
        if (auto* cc = dynamic_cast<Container*>(c.get())) {
            cc->relayout(3);
        } else {
            c->resolveSize(3);
            c->layout();
        }
        tallest = std::max(tallest, c->height);
    }
    heightValue = tallest + padding.resolveStart(false, 0) + padding.resolveEnd(false, 0);
    height = heightValue;
}

bool PagesContainer::resolveSize(int flags) {
    const bool r = Container::resolveSize(flags);
    if ((flags & kFirstSizingPass) && heightUnit == UnitContent) fitHeightToTallestPage();
    return r;
}

namespace {
void onPagesRelease(Event* e) {
    if (auto* b = dynamic_cast<MultiStateButton*>(e->current)) b->releaseCycle(*static_cast<TouchEvent*>(e));
}
}  // namespace

MultiStateButton::MultiStateButton() {
    handlers().add(code::Release, onPagesRelease, nullptr);
}

std::shared_ptr<Widget> MultiStateButton::clone() const {
    auto c = std::make_shared<MultiStateButton>(*this);
    // The copied pointer still names the original's child; with looked_ false the clone searches
    // its own children.
    c->image_ = nullptr;
    c->looked_ = false;
    cloneChildrenInto(*c);
    return c;
}

void MultiStateButton::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    if (auto* b = dynamic_cast<MultiStateButton*>(target)) b->image_ = nullptr, b->looked_ = false;
}

ImageArray* MultiStateButton::imageChild() {
    // looked_ also remembers a failed search, so a strip added later is found after the next
    // layout().
    if (!looked_) {
        image_ = findChildRaw<ImageArray>("image");
        looked_ = true;
    }
    return image_;
}

void MultiStateButton::layout() {
    looked_ = false;
    imageChild();
    Container::layout();
}

int MultiStateButton::getState() {
    ImageArray* a = imageChild();
    return a ? static_cast<int>(a->currentIndex) : 0;
}

ImageArray* MultiStateButton::setState(int state) {
    ImageArray* a = imageChild();
    // Stored as given: the caller keeps state within 0 to count - 1.
    if (a) a->currentIndex = static_cast<uint32_t>(state);
    return a;
}

void MultiStateButton::releaseCycle(TouchEvent& e) {
    ImageArray* a = imageChild();
    UIManager* ui = UIManager::instance();
    // The release must belong to the widget the press began on and have the lowest button bit set.
    // The count test also keeps the remainder below from dividing by zero.
    if (!a || a->count == 0 || !ui || !ui->pressed || ui->pressed.get() != e.origin || !(e.buttons & 1)) return;
    // Advanced before the action goes out, so a listener calling getState() gets the new state.
    // With 3 images: 0, 1, 2, 0.
    a->currentIndex = (a->currentIndex + 1) % a->count;
    dispatchAction(this);
    e.current = this;
}

}  // namespace ovu
