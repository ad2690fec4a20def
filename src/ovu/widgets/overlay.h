#pragma once
// A floating container placed at an anchor point of another widget (its anchor), optionally
// sized from the anchor, kept inside its parent by shrinking or moving.
#include <memory>

#include "ovu/container.h"

namespace ovu {

class Overlay : public Container, public Anchored {
public:
    enum KeepInside { KeepNone = 0, KeepShrink = 1, KeepMove = 2, KeepMoveClamp = 3 };

    Overlay();

    bool resolveSize(int flags) override;
    void layout() override;
    bool readProperties(OvuReader& r) override;
    bool readNamedOverrides(OvuReader& r, bool skipOwn) override;
    bool isFloating() const override { return true; }
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    Widget* anchor() const override { return anchor_.lock().get(); }

    // Held weakly: the anchor belongs to its own parent, and owners such as a drop-down hold their
    // popup, so a strong anchor would keep both alive for ever.
    void setAnchor(const std::shared_ptr<Widget>& a) { anchor_ = a; }
    // Places the overlay (its layout position and size) without laying out its children.
    void place();

    bool anchorFromCurrent = false;
    float anchorPointX = 0, anchorPointY = 0;
    int flags = KeepMoveClamp;

private:
    void sizeFromAnchor();
    std::weak_ptr<Widget> anchor_;
};

}  // namespace ovu
