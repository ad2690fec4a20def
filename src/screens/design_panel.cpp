/*
 * Looks up the panel's three grids among its children and the shapes panel bar among the owner's
 * named widgets.
 */
#include "screens/design_panel.h"

#include "screens/design_screen.h"

void DesignPanel::attach(DesignScreen* o) {
    owner = o;
    shapesGrid = getChild("shapesGrid");
    snapPointsGrid = getChild("snapPointsGrid");
    toolsGrid = getChild("toolsGrid");
    auto it = o ? o->namedWidgets.find("shapesPanelBar") : ovu::NamedWidgets::iterator{};
    // The owner is tested first: without one the iterator belongs to no map and must not be
    // compared.
    shapesPanelBar = o && it != o->namedWidgets.end() ? it->second.get() : nullptr;
}
