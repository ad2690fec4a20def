#pragma once
// The print panel of the print view: the profile drop-down, the print-time and filament
// estimates, the printer list and the buttons to the advanced settings and the printer
// preferences. It re-slices the current job when the profile or the printer changes, starts
// copies of the sliced bed on printers, and passes the printer widgets' requests on to the
// printer manager or the host's windows. A 250 ms toolkit timer (1000 ms while hidden and a
// printer is busy) keeps the printer list in step with the status poll.
#include <cstdint>
#include <memory>
#include <string>

#include "printing/print_panel.h"

namespace ovu {
class DropDown;
class TextLabel;
}  // namespace ovu

namespace printing {

class GCODEModelsWidget;
class PrinterInfoList;
class PrinterWidgetEvent;
class PrintPanelHost;
class PrintBedLayoutPanel;

class MultiPrintPanel : public PrintPanel {
public:
    static constexpr uint32_t kShownTimerMs = 250;
    static constexpr uint32_t kBusyTimerMs = 1000;

    MultiPrintPanel() = default;
    MultiPrintPanel(const MultiPrintPanel& o);
    ~MultiPrintPanel() override;
    void layout() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    float bedClearance() override;
    void addProfileItem(const char* name, const char* label) override;
    void removeProfileItem(const char* name) override;
    void selectProfile(const char* name, bool reslice) override;
    void showPrintView() override;
    void showCanvasOrPreview() override;
    void noOperation() override;
    const char* selectedProfileName() override;
    void refresh() override;

    void attach(PrintPanelHost* host);
    void sliceModel();
    void startPrint(PrinterWidgetEvent& e);
    void applySelectedPrinter();
    void periodicUpdate(bool force);
    // The refresh after every printer action.
    void commonRefresh();
    void onProfileChosen();
    void onTimer();
    void onPrinterEvent(PrinterWidgetEvent& e);
    // Shown with an area (the timer runs at 250 ms then).
    bool isShown() const;
    PrintBedLayoutPanel* bedPanel() const;
    // Shows one of the panel's dialogs over the host.
    void showDialog(const std::shared_ptr<ovu::Widget>& dialog);

    ovu::TextLabel* requiredPrintTimeText = nullptr;
    ovu::TextLabel* filamentRequiredText = nullptr;
    ovu::DropDown* profileDropDown = nullptr;
    PrinterInfoList* printerInfoList = nullptr;
    PrintPanelHost* screen = nullptr;
    float bedClearanceValue = 0.f;
    std::string selectedProfile;
    std::shared_ptr<ovu::Widget> userProfilesHeader;
    std::shared_ptr<ovu::Widget> advancedPrintSettingsIcon, printersPreferencesButton;
    int64_t lastStatusChangeTime = 0, lastPrintersChangeTime = 0, lastStatusRefresh = 0;
    // The manager's change counters as last seen (they move on every change, even within a second).
    uint64_t lastStatusChangeCount = 0, lastPrintersChangeCount = 0;
    std::shared_ptr<ovu::Widget> cannotPrintDialog, cannotPrintDialogOKButton;  // what stands in the way of a print
    std::shared_ptr<ovu::Widget> slicingFailedDialog, slicingFailedDialogOKButton, modelNotSlicedDialog,
        modelNotSlicedDialogOKButton, stoppedPrintingDialog, stoppedPrintingDialogOKButton, stopPrintingFailedDialog,
        failedStopPrintButton, printerDisconnectedDialog, printerDisconnectedDialogOKButton;
    GCODEModelsWidget* gcodePreview = nullptr;

private:
    std::string selectedName_;
    std::string lastSelectedBed_;  // the selected bed's job and state at the last status refresh
};

// Registers "MultiPrintPanel" and the printer list's and bed panel's classes.
void registerPrintPanelWidgets();

}  // namespace printing
