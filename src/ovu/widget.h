#pragma once
// Base class of every element of the toolkit: one rectangle in a widget tree.
#include <cstdint>
#include <memory>
#include <string>

#include "ovu/events.h"
#include "ovu/layout_types.h"

namespace ovu {

class OvuReader;
class Widget;

struct Point2 {
    float x = 0, y = 0;
};

// State looks: the template the widget came from and the pressed, over and disabled looks.
struct TemplateSet {
    std::shared_ptr<Widget> normal, pressed, over, disabled;
};

class Widget : public std::enable_shared_from_this<Widget> {
public:
    Widget();
    Widget(const Widget& other);
    Widget& operator=(const Widget& other);
    virtual ~Widget();

    virtual void drawContent() {}
    virtual void renderChildren(Point2 /*origin*/) {}
    // Drawn only inside its own box, whatever its visibility says (a scrolling container).
    virtual bool clipsToItsBox() const { return false; }
    virtual void measureContent() {}
    virtual bool resolveSize(int flags);
    virtual void layout() {}
    virtual bool readProperties(OvuReader& r);
    virtual bool readNamedOverrides(OvuReader& r, bool skipOwn);
    virtual void copyStyle(const Widget* from);
    virtual bool isFloating() const { return false; }
    virtual void copyPropertiesTo(Widget* target) const;
    virtual std::shared_ptr<Widget> clone() const;
    virtual std::shared_ptr<Widget> cloneFromTemplate() const;
    virtual void handleEvent(Event* e);
    // A widget that is no form control yet takes the keys as one (a 3D view): a Tab stop.
    virtual bool takesKeyboardFocus() const { return false; }

    void render(Point2 origin, float parentOpacity);
    void drawBorders();
    bool containsPoint(float x, float y) const;
    bool isShownWithArea() const;
    bool isShownOnScreen() const;

    HandlerList& handlers();
    bool hasHandlers() const { return handlers_ != nullptr; }
    const std::shared_ptr<HandlerList>& handlerList() const { return handlers_; }
    void setHandlers(std::shared_ptr<HandlerList> list) { handlers_ = std::move(list); }
    void dispatchEvent(Event* e, int32_t phase);
    void bubbleEvent(Event* e);

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled; }
    void applyStateTemplate();
    void applyTemplateTo(Widget* target) const;
    void setTemplates(std::unique_ptr<TemplateSet> t) { templates = std::move(t); }
    TemplateSet* templateSet() const { return templates.get(); }

    Widget* getParent() const { return parent; }
    void setParent(Widget* p) { parent = p; }
    uint32_t getColor() const { return colour; }
    void setColor(uint32_t c) { colour = c; }
    bool takesSpace() const { return (visibility & kVisTakesSpace) != 0; }
    bool isDrawn() const { return (visibility & kVisDrawn) != 0; }
    bool isOverlapping() const { return visibility == Overlapping || visibility == ClippedOverlapping; }

    // Own size from units (containers call it with useDefault true and default -1).
    static void resolveOwnDimension(float& out, float value, int32_t unit, bool useDefault, float defaultValue);

    // A weak reference to this widget, safe to copy on any thread once the widget is owned.
    std::weak_ptr<Widget> weakSelf() { return weak_from_this(); }

    // Fields are public: containers, the loader and the runtime work on them directly.
    Padding margin;
    uint32_t colour = 0xFFFFFFFF;
    uint32_t borderColour = 0;
    uint32_t sideColours[4] = {0, 0, 0, 0};  // top, right, bottom, left
    uint32_t backgroundColour = 0;
    int32_t widthUnit = UnitPx, heightUnit = UnitPx;
    int32_t visibility = Visible;
    int32_t gravity = Start;
    int32_t alignment = Start;
    float widthValue = 0, heightValue = 0;
    uint64_t userData = 0;
    std::unique_ptr<TemplateSet> templates;
    bool enabled = true;
    float drawnX = 0, drawnY = 0;
    float layoutX = 0, layoutY = 0;
    float width = 0, height = 0;
    float maxWidth = 0, maxHeight = 0;
    float drawOffsetX = 0, drawOffsetY = 0;
    float opacity = 1.f;
    Widget* parent = nullptr;
    int32_t styleSerial = 0;
    std::string id;
    // A clone's template (its id): the clone has no id of its own, and a theme switch restyles
    // it from that template.
    std::string styleTemplate;
    std::string name;
    std::string toolTip;
    float effectiveOpacity = 1.f;

protected:
    // Copies the base fields (the handler list pointer shared) without touching the self-reference.
    void copyBaseFields(const Widget& o);

private:
    std::shared_ptr<HandlerList> handlers_;
};

// Implemented by widgets that show a translated text (labels, buttons, the tooltip).
class TextKeyed {
public:
    virtual ~TextKeyed() = default;
    // Stores the key and shows its translation (the key itself when none, and then the key is
    // dropped); null clears key and text.
    virtual void setTextKey(const char* key) = 0;
    virtual void retranslate() = 0;
    virtual const std::string& textKey() const = 0;
    virtual const std::string& shownText() const = 0;
};

// Implemented by floating overlays anchored to another widget.
class Anchored {
public:
    virtual ~Anchored() = default;
    virtual Widget* anchor() const = 0;
};

// Multiplies the alpha byte of a 0xAABBGGRR colour by a factor.
uint32_t scaleAlpha(uint32_t colour, float factor);

}  // namespace ovu
