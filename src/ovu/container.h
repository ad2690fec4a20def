#pragma once
// A widget holding other widgets: children, scrolling, hit testing and the layout engine.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovu/widget.h"

namespace ovu {

class TouchEvent;

// Form record hook (tab order and default button of the focusable widgets inside).
class FormRecord {
public:
    virtual ~FormRecord() = default;
    virtual std::unique_ptr<FormRecord> copy() const = 0;
};
// Builds and stores a form record for a container; installed by the widget library.
using FormBuilder = void (*)(class Container& c);
void setFormBuilder(FormBuilder b);

using WidgetList = std::vector<std::shared_ptr<Widget>>;
using IdMap = std::map<std::string, std::shared_ptr<Widget>>;

class Container : public Widget {
public:
    Container();
    Container(const Container& o);
    ~Container() override;

    void renderChildren(Point2 origin) override;
    // What scrolls out of a scrolling container is not drawn over its neighbours.
    bool clipsToItsBox() const override { return scrollXEnabled || scrollYEnabled; }
    void measureContent() override;
    bool resolveSize(int flags) override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    bool readNamedOverrides(OvuReader& r, bool skipOwn) override;
    void copyStyle(const Widget* from) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    std::shared_ptr<Widget> cloneFromTemplate() const override;
    void handleEvent(Event* e) override;
    virtual void relayout(int flags);
    virtual void retranslate();

    std::shared_ptr<Widget> addChild(std::shared_ptr<Widget> w);
    std::shared_ptr<Widget> adoptChild(Widget* w);
    std::shared_ptr<Widget> insertChild(std::shared_ptr<Widget> w, size_t index);
    void removeChild(const Widget* w);
    void removeAllChildren();
    void replaceChild(const Widget* oldW, std::shared_ptr<Widget> newW);
    std::shared_ptr<Widget> getChild(const std::string& name) const;
    // Checked conversion: a child of another class gives null, as a missing one does.
    template <class T>
    T* findChildRaw(const std::string& name) const {
        return dynamic_cast<T*>(getChild(name).get());
    }
    std::shared_ptr<Widget> sharedChild(const Widget* w) const;
    WidgetList::const_iterator findChildEntry(const Widget* w) const;
    using Predicate = std::function<bool(const std::shared_ptr<Widget>&)>;
    std::shared_ptr<Widget> nextChild(const Widget* current, const Predicate& p = {}) const;
    std::shared_ptr<Widget> previousChild(const Widget* current, const Predicate& p = {}) const;
    bool forEachChild(const std::function<bool(const std::shared_ptr<Widget>&)>& f) const;
    const WidgetList& children() const { return children_; }

    void setScrollX(float v);
    void setScrollY(float v);
    bool clampScrollX();
    bool clampScrollY();
    void scrollToShow(const Widget* child);
    // Shows child (one of this container's own) overlapping the other children, laid over target
    // (a widget inside this container) with target's width: an in-place editor over the text it
    // edits. Placed from layout positions and the scrolling between the two, so a target laid out
    // but not yet drawn is found where it will be drawn.
    void showOverlappingOver(Widget& child, const Widget& target);
    void scrollYToShowRange(float start, float length);
    void setScrollEnabled(bool x, bool y);

    std::shared_ptr<Widget> cloneWithIdMap(IdMap* map) const;
    void setFormRecord(std::unique_ptr<FormRecord> f) { form_ = std::move(f); }
    FormRecord* formRecord() const { return form_.get(); }
    void invalidateSizes() { sizesResolved = false; }
    void removeOverlaysAnchoredTo(const Widget* anchor);

    // Routes a pointer event to the topmost child under it; returns the depth reached.
    int hitTest(TouchEvent* e, std::shared_ptr<Widget>& hit, std::shared_ptr<Widget>& captured, int depth);

    bool isVertical() const { return layoutKind == Vertical || layoutKind == VerticalGrid; }
    bool isGrid() const { return layoutKind == HorizontalGrid || layoutKind == VerticalGrid; }

    Padding padding;
    mutable IdMap* cloneIdMap = nullptr;
    int32_t layoutKind = Vertical;
    float scrollX = 0, scrollY = 0;
    float minScrollX = 0, minScrollY = 0;
    float maxScrollX = 0, maxScrollY = 0;
    bool scrollXEnabled = false, scrollYEnabled = false;
    bool sizesResolved = false;
    bool childrenTouch = true;

protected:
    bool resolveChildSizes(const WidgetList& list, int flags);
    void arrangeChildren();
    void cloneChildrenInto(Container& target) const;
    static void scrollHandler(Event* e);

    WidgetList children_;
    std::unique_ptr<FormRecord> form_;
};

// Every descendant of a container, depth first, children in order.
void forEachDescendant(Widget* w, const std::function<void(Widget*)>& f);

}  // namespace ovu
