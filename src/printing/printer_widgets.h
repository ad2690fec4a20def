#pragma once
// The printer list: one drawer per printer of the printer manager with its coloured status,
// temperature, remaining time, job preview and the buttons that fit its state. Buttons raise a
// PrinterWidgetEvent on the list; the print panel handles them. A print that a widget started
// ends with a print toast that tells of that end until it is closed or the printer's next news replaces it.
#include <cstdint>
#include <memory>
#include <string>

#include "ovu/container.h"
#include "ovu/events.h"
#include "ovu/widgets/drawers.h"
#include "printing/printer_record.h"

class NotificationManager;

namespace ovu {
class Image;
class TextLabel;
}  // namespace ovu

namespace printing {

class PrinterManager;
class PrintJob;
struct JobEnd;
class PrintPanelHost;
class PrintBedLayoutPanel;
class PrintBedButtonThumbnail;

// The printer widgets' event codes.
namespace printer_event {
constexpr int32_t Selected = ovu::tag("PRWI");
constexpr int32_t JobPreview = ovu::tag("QRWI");
constexpr int32_t Remove = ovu::tag("RRWI");
constexpr int32_t Home = ovu::tag("SRWI");
constexpr int32_t ManualControls = ovu::tag("TRWI");
constexpr int32_t Calibrate = ovu::tag("URWI");
constexpr int32_t ChangeFilament = ovu::tag("VRWI");
constexpr int32_t Print = ovu::tag("WRWI");
constexpr int32_t Resume = ovu::tag("XRWI");
constexpr int32_t Clear = ovu::tag("YRWI");
constexpr int32_t ExportGcode = ovu::tag("ZRWI");
constexpr int32_t Stop = ovu::tag("[RWI");
constexpr int32_t Pause = ovu::tag("\\RWI");
}  // namespace printer_event

class PrinterWidget;

class PrinterWidgetEvent : public ovu::Event {
public:
    explicit PrinterWidgetEvent(int32_t c = 0) : ovu::Event(c) {}
    std::string printerName;
    const PrinterRecord* record = nullptr;
    // The widget that raised it (the list raises "PRWI" for the pressed widget).
    PrinterWidget* widget = nullptr;
};

// What a drawer header does for the printer widget (the tool bars' panel bar once it exists).
class DrawerHeader {
public:
    virtual ~DrawerHeader() = default;
    virtual void setExpanded(bool expanded) = 0;
};

// Stand-in drawer header: a bar whose "arrow" children (the closed glyph, then the open one) open
// and close its drawer, without animation. Layout class "PrinterDrawerBar".
class PrinterDrawerBar : public ovu::Container, public DrawerHeader {
public:
    PrinterDrawerBar();
    std::shared_ptr<ovu::Widget> clone() const override;
    void setExpanded(bool expanded) override;
    bool expanded = false;
};

class PrinterWidget : public DrawerWidget {
public:
    static constexpr uint32_t kCoolColour = 0xFFE8A200u;   // below 30 C
    static constexpr uint32_t kWarmColour = 0xFF277FFFu;   // 30 C up to 55 C
    static constexpr uint32_t kHotColour = 0xFF241CEDu;    // 55 C and above, and not a number
    static constexpr uint32_t kFailedColour = 0xFF1D1DFFu;  // the toast of a failed print
    static constexpr uint32_t kStoppedColour = 0xFF277FFFu;  // the toast of a stopped print

    PrinterWidget() = default;
    PrinterWidget(const PrinterWidget& o);
    ~PrinterWidget() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;
    void renderChildren(ovu::Point2 origin) override;

    void attach(PrinterManager* manager, const std::string& name);
    void showStatus(PrintBedLayoutPanel* bedPanel, NotificationManager* notifications);
    void setTemperature(float celsius);
    std::string remainingTime() const;
    void setJob(const PrintJob& job);
    // Raises the toast of a print that ended on this printer, came back after it was lost, or
    // went on after a Stop the printer did not take.
    void showJobEnd(const JobEnd& end, NotificationManager* notifications);
    void setPreviewStyle(int index);
    // A button of the widget was clicked (its code is in its userData).
    void buttonClicked(ovu::Widget* button);
    // Shows the status and temperature colours again after a style was applied over them.
    void restoreColours();
    // Writes the news of the printer's toast (the event it was raised for) on it.
    void updateToast(NotificationManager* notifications);
    // The name the card shows: the printer's name, and its serial code when it has one.
    std::string cardTitle() const;

    PrinterManager* printerManager = nullptr;
    std::string printerName;
    std::shared_ptr<ovu::Widget> printerInfoControls, printerInfoLiveControls;
    ovu::TextLabel *printerNameText = nullptr, *printerTemperatureText = nullptr, *printerStatusText = nullptr;
    std::shared_ptr<ovu::Widget> printerHomeIcon, printerManualIcon, printerMaintenanceIcon, changeFilamentButton,
        printButton, doneButton, stopPrinterTextButton, exportGcodeButton, stopPrintButton, startPrintButton,
        pausePrintButton, printerJobPreviewContainer;
    ovu::Image* printerJobPreview = nullptr;
    std::shared_ptr<ovu::Widget> previewStyles[2];
    ovu::Widget* removeIcon = nullptr;
    ovu::Widget* header = nullptr;
    bool toastActive = false;
    // What the printer's toast tells: the event it was raised for, in its colour.
    std::string toastText;
    uint32_t toastColour = kFailedColour;
    // The name of the printer's toast ("" before the first).
    std::string toastName;
    PrinterRecord record;
    int jobPhase = 0;
    std::string startedJobUuid;
    int64_t jobStartMs = 0;
    double jobPrintSeconds = 0;
    int printingRefreshes = 5;
    int previewStyle = 0;
    uint32_t statusColour = 0, temperatureColour = 0;
    // The started job's picture; its texture is taken when the widget is drawn.
    std::shared_ptr<PrintBedButtonThumbnail> jobThumbnail;
};

class PrinterInfoList : public ovu::Container {
public:
    PrinterInfoList() = default;
    PrinterInfoList(const PrinterInfoList& o);
    ~PrinterInfoList() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(PrintPanelHost* host);
    void refresh();
    void updateStatuses();
    // Raises the toast of each print end the manager reported since the last call.
    void raiseJobEndToasts(NotificationManager* notifications);
    bool selectPrinter(const std::string& name, bool fromClick);
    // After a theme switch: every card takes its template's new look (the selected one the
    // selection's), keeping the colours its printer's state gave it.
    void followTheme();
    std::string selectedPrinterName() const;
    void highlightJob(const std::string& jobUuid);
    void clearJobHighlight();
    std::shared_ptr<PrinterWidget> addPrinterWidget(const std::string& name, int index);
    // Brings the selected printer's card into view once the list is laid out.
    void layout() override;
    // Up, Down, Page Up, Page Down, Home and End scroll the list (it has the keyboard once a card
    // was pressed). True when the key is one of them.
    bool scrollByKey(int32_t key);
    PrinterWidget* widgetNamed(const std::string& name) const;
    // The bed layout panel the design screen shows, if any.
    PrintBedLayoutPanel* bedPanel() const;

    PrintPanelHost* screen = nullptr;
    PrinterManager* printerManager = nullptr;
    std::shared_ptr<ovu::Widget> printerWidgetTemplate;
    ovu::Container* printersContainer = nullptr;
    ovu::Container* printersViewport = nullptr;  // scrolls printersContainer when the cards do not fit
    std::shared_ptr<ovu::Widget> placeholderWidget;
    std::shared_ptr<ovu::Widget> selectedStyleTemplate;
    std::shared_ptr<ovu::Widget> selectedWidget;
    bool busy = false;

private:
    bool showSelected_ = false;  // the selection changed: its card is scrolled into view
};

// "%1 °C (%2 °F)" values: whole degrees Celsius and Fahrenheit, halves away from zero.
void wholeDegrees(float celsius, long& c, long& f);
// The remaining-time text "h:mm:ss" (hours not wrapped), "" below one second.
std::string formatRemaining(int64_t remainingMs);

// Registers "PrinterInfoList", "PrinterWidget" and "PrinterDrawerBar".
void registerPrinterListWidgets();

}  // namespace printing
