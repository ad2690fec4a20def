#pragma once
// A panel of shapes, snap points and tools that keeps its three grids and the design screen's
// shapes panel bar. Nothing in the program makes one yet.
#include <memory>

#include "ovu/container.h"

class DesignScreen;

class DesignPanel : public ovu::Container {
public:
    ~DesignPanel() override = default;
    void attach(DesignScreen* owner);

    DesignScreen* owner = nullptr;
    std::shared_ptr<ovu::Widget> shapesGrid, snapPointsGrid, toolsGrid;
    ovu::Widget* shapesPanelBar = nullptr;
};
