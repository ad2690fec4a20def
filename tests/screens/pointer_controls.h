#pragma once
// What a pointer can use in a window as the in-process layout draws it: the oracle of the
// keyboard walks (every such control is a Tab stop with the focus ring).
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ovu/container.h"
#include "ovu/menu_bar.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/scroll_bar.h"

namespace window_walk {

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << (b.x1 - b.x0 + 1) << "x" << (b.y1 - b.y0 + 1) << "+" << b.x0 << "+" << b.y0;
}

// Whether a widget's own handlers take a press, a release or a click.
inline bool takesPointer(const ovu::Widget& w) {
    if (!w.hasHandlers()) return false;
    for (const auto& n : w.handlerList()->nodes())
        if (n.code == ovu::code::Press || n.code == ovu::code::Release || n.code == ovu::code::Click) return true;
    return false;
}

// What a press lands on: a widget without parts, or a box that keeps its parts from the pointer.
inline bool pressTarget(const ovu::Widget& w) {
    auto* c = dynamic_cast<const ovu::Container*>(&w);
    return !c || !c->childrenTouch;
}

// What a pointer can use in a window as the in-process layout draws it, each in its outermost
// box: a keyboard control, anything that takes a press, a release or a click, and a view that
// scrolls more than it shows. The scroll bars and the caption's drag area are pointer aids: their
// views and the window move by keys otherwise, as a number field's step arrows are its field's Up
// and Down; the menu bar is the keyboard's through F10. A bar that takes presses for what it holds
// (a tool bar) is no control itself: its controls are, and so is every press target in it that
// answers the pointer with a look of its own or a tool tip (an icon button the bar's handler
// acts on by name).
inline std::vector<Box> pointerControls(ovu::Widget& window, int windowWidth, int windowHeight,
                                 const std::shared_ptr<ovu::Widget>& dragArea) {
    std::vector<Box> out;
    std::function<void(ovu::Widget*, bool)> visit = [&](ovu::Widget* w, bool inBar) {
        if (!w->isDrawn() || w->width <= 0 || w->height <= 0 || !w->isEnabled()) return;
        if (w == dragArea.get() || dynamic_cast<ovu::SolidScrollbar*>(w) || dynamic_cast<ovu::MenuBar*>(w)) return;
        if (auto* number = dynamic_cast<ovu::NumberField*>(w)) {
            for (const auto& part : number->children())
                if (dynamic_cast<ovu::FormItem*>(part.get())) visit(part.get(), inBar);
            return;
        }
        bool control = w != &window && dynamic_cast<ovu::FormItem*>(w);
        bool holdsControls = false;
        if (auto* c = dynamic_cast<ovu::Container*>(w))
            ovu::forEachDescendant(c, [&](ovu::Widget* d) { holdsControls = holdsControls || (d != w && dynamic_cast<ovu::FormItem*>(d)); });
        const bool pointer = w != &window && takesPointer(*w);
        control = control || (pointer && !holdsControls);
        const bool answersPointer = (w->templateSet() && w->templateSet()->over) || !w->toolTip.empty();
        control = control || (inBar && pressTarget(*w) && answersPointer);
        if (auto* c = dynamic_cast<ovu::Container*>(w); c && c->scrollYEnabled && c->maxScrollY - c->minScrollY >= 1.f)
            control = true;
        if (control) {
            const int x0 = std::max(0, static_cast<int>(w->drawnX)), y0 = std::max(0, static_cast<int>(w->drawnY));
            const int x1 = std::min(windowWidth - 1, static_cast<int>(w->drawnX + w->width) - 1);
            const int y1 = std::min(windowHeight - 1, static_cast<int>(w->drawnY + w->height) - 1);
            if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1, y1});
            return;
        }
        if (auto* c = dynamic_cast<ovu::Container*>(w))
            for (const auto& child : c->children()) visit(child.get(), (inBar || pointer) && c->childrenTouch);
    };
    visit(&window, false);
    return out;
}

}  // namespace window_walk
