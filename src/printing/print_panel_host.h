#pragma once
// What the print panel, the printer list and the bed layout panel ask of the screen that hosts
// them (the design screen), beyond what the G-code preview asks. Every answer has a harmless
// default, so tests and tools implement only what they look at.
#include <string>

#include "platform/matrix.h"
#include "printing/gcode_preview.h"

class NotificationManager;
class SlicingBarDialog;

namespace printing {

class AdvancedPrintSettings;

class PrintPanelHost : public GCodePreviewHost {
public:
    // The toasts of the host (print toasts go through it); null without one.
    virtual NotificationManager* notificationManager() { return nullptr; }
    // The slicing progress bar overlay; null without one.
    virtual SlicingBarDialog* slicingBar() { return nullptr; }
    // The advanced print settings window, which owns the profiles; null without one.
    virtual AdvancedPrintSettings* advancedPrintSettings() { return nullptr; }
    // Adds a widget to the host's "mainScreen" container.
    virtual void addToMainScreen(const std::shared_ptr<ovu::Widget>& /*w*/) {}
    // Marks the host for relayout.
    virtual void requestRelayout() {}
    // The host's windows.
    virtual void showAdvancedPrintSettings() {}
    virtual void showPrinterPreferences() {}
    virtual void showCalibrationSlideShow(const std::string& /*printerName*/) {}
    virtual void showChangeFilamentSlideShow(const std::string& /*printerName*/) {}
    // The manual controls window re-reads its printer's status.
    virtual void refreshManualControls() {}
    // Saves a copy of a sliced job's G-code where the user chooses.
    virtual void exportGcodeFile(const std::string& /*gcodePath*/) {}
    // Back from the print preview to the design view.
    virtual void showDesignView() {}
    // Rebuilds the design canvas's bed grid (round: x and y of size are radii).
    virtual void createBedGrid(bool /*round*/, const Vec3& /*origin*/, const Vec3& /*size*/) {}
    // Appends one JSON value to the usage-statistics events (default: the program's logger).
    virtual void logUsageEvent(const std::string& json);
};

}  // namespace printing
