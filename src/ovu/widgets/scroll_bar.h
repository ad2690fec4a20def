#pragma once
// A scroll bar for another container (its target): arrow images step the offset with
// auto-repeat; the channel draws a cursor sized to the visible fraction, pages on presses beside
// it and scrolls while it is dragged. The bar collapses while the target has nothing to scroll.
#include <cstdint>
#include <memory>

#include "ovu/container.h"

namespace ovu {

class Image;
class SolidScrollbarChannel;

class SolidScrollbar : public Container {
public:
    void drawContent() override;  // the per-frame auto-repeat tick
    bool resolveSize(int flags) override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    bool readNamedOverrides(OvuReader& r, bool skipOwn) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void setTarget(std::shared_ptr<Container> t) { target = std::move(t); }
    // One arrow step; true when the clamp had to move the offset (an end was reached).
    bool stepArrow(Widget* arrow);
    void arrowPressed(Widget* arrow, TouchEvent& e);
    void repeatTick();
    void updateVisibility();

    bool targetFromCurrent = false;
    std::shared_ptr<Container> target;
    float step = 0;
    uint64_t repeatTime = 0;
    Image* firstArrow = nullptr;
    Image* secondArrow = nullptr;
    Widget* pressedArrow = nullptr;
    SolidScrollbarChannel* channel = nullptr;
    bool vertical = false;
    int32_t resolvedVisibility = Visible;  // what the parent placed this bar with
    int32_t shownVisibility = Visible;

private:
    void bindChildren();
};

class SolidScrollbarChannel : public Widget {
public:
    SolidScrollbarChannel();
    void drawContent() override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    // Cursor rectangle for the current offset (what drawing fills).
    void placeCursor();
    void touched(TouchEvent& e);

    std::shared_ptr<Container> target;
    bool vertical = false;
    float cursorWidth = 0, cursorHeight = 0;
    float cursorX = 0, cursorY = 0;
    float minCursorLength = 0;
    float dragStartPointer = 0, dragStartOffset = 0;
    bool dragging = false;
};

}  // namespace ovu
