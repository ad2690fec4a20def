#pragma once
// The row of file, clipboard, history, selection, view and zoom buttons above the canvas, with
// the panels tool bar that switches between the design view and the print preview and opens the
// store; and the navigation bar, a plain container of the library's path bar.
#include <memory>
#include <string>

#include "ovu/container.h"

class DesignScreen;
class ObjectTabBar;
namespace ovu {
class SelectionList;
}

class TopToolbar : public ovu::Container {
public:
    ~TopToolbar() override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(DesignScreen* screen);
    void onButton(ovu::Event* e);
    void onDesignPrintSwitch(ovu::Event* e);
    void onStoreButton(ovu::Event* e);
    // The selected row of the panels tool bar ("designButton", "printButton").
    std::string mode() const;
    // Selects a row of the panels tool bar without a change event.
    void selectMode(const std::string& button);

    DesignScreen* designScreen = nullptr;
    std::shared_ptr<ovu::Widget> printPanel, printBedLayoutPanel;
    ovu::SelectionList* panelsToolbar = nullptr;
    ovu::Container* topToolbar = nullptr;
    ObjectTabBar* objectTabBar = nullptr;
};

class NavigationBar : public ovu::Container {
public:
    std::shared_ptr<ovu::Widget> clone() const override;
};

// Chooses an item of the main window's File menu as the menu bar would ("New", "Open", "Save").
void runFileMenuItem(DesignScreen& screen, const std::string& item);
