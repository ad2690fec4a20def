#pragma once
// The header bar of a drawer (a collapsible side panel): its "arrow" child opens and closes the
// drawer; a movable bar also moves the boundary between the drawer and the panel above it when
// dragged.
#include <memory>

#include "ovu/container.h"

class DrawerWidget;

class PanelBar : public ovu::Container {
public:
    PanelBar() = default;
    PanelBar(const PanelBar& o) = default;
    ~PanelBar() override;

    bool readProperties(ovu::OvuReader& r) override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    void layout() override;

    // Shows the arrow's state and opens or closes the drawer at once; the drawer's answer.
    bool setExpanded(bool expanded);

    void onArrowClick(ovu::Event* e);
    void onDragStart(ovu::Event* e);
    void onDragMove(ovu::Event* e);
    void onDragEnd(ovu::Event* e);

    DrawerWidget* drawer() const;
    // The panel above the drawer; a movable bar takes the widget before its drawer at its first
    // layout when none was given.
    std::shared_ptr<ovu::Widget> neighbour;
    bool movable = false;
    float dragStartY = 0, barStartY = 0, drawerStartY = 0;
    float neighbourStartHeight = 0, drawerStartHeight = 0;

private:
    void bindHandlers();
    bool neighbourLookedUp_ = false;
};
