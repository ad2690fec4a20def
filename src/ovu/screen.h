#pragma once
// Root of a widget tree and owner of one native window.
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/native_window.h"

namespace ovu {

class Screen : public Container {
public:
    Screen();
    Screen(const Screen& o);
    ~Screen() override;

    std::shared_ptr<Widget> clone() const override;

    NativeWindow* window() const { return window_.get(); }
    void setWindow(std::shared_ptr<NativeWindow> w) { window_ = std::move(w); }

    void setNeedsLayout() { needsLayout = true; }
    // relayout with 15 before the first layout and 7 after it.
    virtual void relayoutScreen();
    bool skipsDrawing() const;

    void showWindow();
    void hideWindow();
    void closeWindow();

    const std::string& title() const { return title_; }
    void setWindowTitleText(const std::string& t);

    std::shared_ptr<Widget> focusedWidget;
    bool needsLayout = true;
    bool laidOut = false;
    bool showPending = false;

protected:
    std::shared_ptr<NativeWindow> window_;
    std::string title_;
    std::string titleKey_;
};

}  // namespace ovu
