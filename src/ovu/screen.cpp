#include "ovu/screen.h"

namespace ovu {

Screen::Screen() {
    widthValue = heightValue = 1;
    widthUnit = heightUnit = UnitContent;
}

// The native window belongs to exactly one screen: copies do not take it over.
Screen::Screen(const Screen& o) : Container(o), title_(o.title_), titleKey_(o.titleKey_) {}

Screen::~Screen() {
    if (window_ && window_->exists()) window_->destroy();
}

std::shared_ptr<Widget> Screen::clone() const {
    auto s = std::make_shared<Screen>(*this);
    cloneChildrenInto(*s);
    return s;
}

void Screen::relayoutScreen() {
    if (window_ && laidOut) {
        width = static_cast<float>(window_->width());
        height = static_cast<float>(window_->height());
    }
    relayout(laidOut ? 7 : 15);
    if (!laidOut) {
        laidOut = true;
        if (showPending && window_) {
            showPending = false;
            window_->show();
        }
    }
    needsLayout = false;
}

bool Screen::skipsDrawing() const {
    if (!window_ || !window_->exists()) return true;
    if (!window_->isHidden() && !window_->isMinimized()) return false;
    return !(!laidOut && showPending);
}

void Screen::showWindow() {
    if (!window_) return;
    if (laidOut)
        window_->show();
    else
        showPending = true;
    if (auto* owner = dynamic_cast<Screen*>(parent); owner && owner->window_) owner->window_->setEnabled(false);
}

void Screen::hideWindow() {
    if (!window_) return;
    if (auto* owner = dynamic_cast<Screen*>(parent); owner && owner->window_) {
        owner->window_->setEnabled(true);
        owner->window_->raise();
    }
    window_->hide();
}

void Screen::closeWindow() {
    if (auto* owner = dynamic_cast<Screen*>(parent); owner && owner->window_) {
        owner->window_->setEnabled(true);
        owner->window_->raise();
    }
    if (window_ && window_->exists()) window_->destroy();
}

void Screen::setWindowTitleText(const std::string& t) {
    title_ = t;
    titleKey_.clear();
    if (window_ && window_->exists()) window_->setTitle(t.c_str());
}

}  // namespace ovu
