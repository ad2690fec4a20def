#pragma once
// The print panel as the rest of the program sees it: an abstract container whose operations
// the design screen, the profile bar and the bed layout panel call through the program-wide
// PrintPanelsManager. No panel is current until one is set.
#include <memory>

#include "ovu/container.h"

namespace printing {

class PrintPanel : public ovu::Container {
public:
    virtual float bedClearance() = 0;
    // Adds a row (name, plain label text) to the panel's profile drop-down.
    virtual void addProfileItem(const char* name, const char* label) = 0;
    // Removes the row of that name; collapses the user header when no row follows it.
    virtual void removeProfileItem(const char* name) = 0;
    // Selects the row without an event; with reslice, slices the current job again.
    virtual void selectProfile(const char* name, bool reslice) = 0;
    virtual void showPrintView() = 0;
    virtual void showCanvasOrPreview() = 0;
    virtual void noOperation() = 0;
    virtual const char* selectedProfileName() = 0;
    virtual void refresh() = 0;
};

class MultiPrintPanel;
class PrinterInfoList;
class PrintPanelHost;

class PrintPanelsManager {
public:
    static std::shared_ptr<PrintPanelsManager> instance();
    // Binds the host's "multiPrintPanel" and "printerInfoList": the panel joins the host's
    // "mainScreen", is attached, becomes the current panel and is refreshed. Once per program
    // run; false when the host's layout has no multi-print panel.
    bool setup(PrintPanelHost* host);
    PrintPanel* currentPanel() const { return current_; }
    // The panel the program's start-up found (null: none).
    void setCurrentPanel(PrintPanel* panel) { current_ = panel; }

    PrinterInfoList* printerInfoList = nullptr;
    PrintPanelHost* screen = nullptr;
    MultiPrintPanel* multiPrintPanel = nullptr;

private:
    PrintPanel* current_ = nullptr;
};

}  // namespace printing
