#pragma once
// Modal things opened on top of the current view, each push saving what to go back to.
#include <deque>
#include <memory>

#include "ovu/events.h"

namespace ovu {

class Screen;
class Container;
class Widget;

struct ScreenStackEntry {
    std::shared_ptr<Screen> screen;
    int32_t state = 0;
    std::shared_ptr<Container> overlay;
};

class ScreenStack {
public:
    void pushOverlay(std::shared_ptr<Widget> w, bool dimmed);
    void pushState(int32_t state);
    void pushWindow(const std::shared_ptr<Screen>& screen);
    void pop();
    static ScreenStackEntry makeEntry(const std::shared_ptr<Screen>& s);

    // Pops on a release only when the pressed widget is the event's origin, at once otherwise;
    // the event is consumed either way.
    static void popHandler(Event* e);
    void popOnActivate(Widget* w);
    void popOnTouch(Widget* w, bool onRelease);
    void unbindPop(Widget* w);

    size_t size() const { return entries_.size(); }

private:
    std::deque<ScreenStackEntry> entries_;
};

}  // namespace ovu
