#pragma once
// Drawers: a container whose content area opens and closes with a 0.3 s height animation, the
// chest that moves the widgets below an animating drawer along with it, and a progress bar whose
// value the user sets by pointing.
#include <memory>

#include "ovu/container.h"
#include "ovu/tween.h"
#include "ovu/widgets/progress_bar.h"

class DrawerWidget : public ovu::Container {
public:
    DrawerWidget();
    DrawerWidget(const DrawerWidget& o);
    ~DrawerWidget() override;
    bool resolveSize(int flags) override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // True when an animation was started.
    bool setExpanded(bool expand, bool animate);
    float extraHeight() const;
    void reset();
    void onTweenEnd();
    bool animating() const { return heightTween != nullptr; }

    std::shared_ptr<ovu::Widget> attachment;
    ovu::Widget* content = nullptr;
    std::shared_ptr<IwTween::CTween> heightTween;
    float fullHeight = 0, contentHeight = 0, shiftOffset = 0;
    bool expanded = false;
    bool measured = false;

private:
    bool measuredHidden_ = false;
};

class DrawerChestWidget : public ovu::Container {
public:
    void renderChildren(ovu::Point2 origin) override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
};

class DraggableProgressBar : public ovu::ProgressBar {
public:
    DraggableProgressBar();
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    float getValue() const { return value; }
    void setValueFromPosition(float x);
};

namespace ovu {
// Registers "DrawerChestWidget", "DrawerWidget" and "DraggableProgressBar" with the factories.
void registerDrawerWidgets();
}  // namespace ovu
