#pragma once
// The filament wizard: a window of the main layout (class "ChangeFilamentSlideShow") that leads
// through taking filament out of a printer and putting new filament in. It runs the unload and
// load scripts, polls the printer's status every 3000 ms to learn when a run is over, turns the
// heater off after loading, and opens the manual printer controls on request.
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"
#include "printing/printer_window_parts.h"

namespace ovu {
class PagesContainer;
}

namespace printing {

class GCodePreviewHost;
class PrinterManager;

class ChangeFilamentSlideShow : public OWindow {
public:
    ChangeFilamentSlideShow() = default;
    ChangeFilamentSlideShow(const ChangeFilamentSlideShow& o);
    ~ChangeFilamentSlideShow() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(GCodePreviewHost* host);
    void showForPrinter(const std::string& name);
    // The design screen's opener: showForPrinter, then a modal window over the owner screen.
    void open(const std::string& name);

    void updateButtons();
    void onNext(ovu::Event* e);
    void onBack(ovu::Event* e);
    void startUnloadSequence();
    void startLoadSequence();
    void onUnload() { runScript(false); }
    void onLoad() { runScript(true); }
    void onManualControls();
    void onCloseRequest();
    void pollUnload();
    void pollLoad();
    void onTick(ovu::Event* e);
    void showPage(const std::shared_ptr<ovu::Widget>& page);
    std::shared_ptr<ovu::Widget> currentPage() const;

    StatusPoll poll;
    GCodePreviewHost* designScreen = nullptr;
    std::string printerName;
    std::shared_ptr<ovu::Widget> navigationPage, unloadFilamentButton, loadFilamentButton, manualControlsButton;
    std::shared_ptr<ovu::Widget> removeFilamentPage, unloadButton, removingFilamentPage;
    std::shared_ptr<ovu::Widget> placeSpoolPage, threadFilamentPage, insertTubePage, loadFilamentPage, loadButton;
    std::shared_ptr<ovu::Widget> loadingFilamentPage, connectPage;
    ovu::PagesContainer* pages = nullptr;
    std::shared_ptr<ovu::Widget> returnPage, sequenceStart, sequenceEnd;
    std::shared_ptr<ovu::Widget> backButton, nextButton;
    // The id of the running poll (0 when none).
    uint32_t pollTimer() const { return poll.id(); }

private:
    PrinterManager* manager() const;
    void runScript(bool load);
    bool pollIsLoad_ = false;
};

}  // namespace printing
