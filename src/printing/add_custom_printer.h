#pragma once
// The custom-printer window: the form of a printer that is not one of the maker's (name, bed
// shape and size, heated bed, centred origin, nozzle wipe, start and end G-code). OK checks the
// entries and hands the printer to the printer manager, which stores it under "<name>-?" and
// saves the printer list; cancel and the close button store nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ovu/widgets/windows.h"
#include "printing/printer_record.h"

namespace ovu {
class MultiStateButton;
class SelectionList;
class TextField;
}  // namespace ovu

namespace printing {

class GCodePreviewHost;

// The form's entries as typed.
struct CustomPrinterEntries {
    std::string name;
    std::string width, height, depth;  // bedX, bedY, bedZ in millimetres
    bool heatedBed = false, centredOrigin = false, wipe = false;
    int bedShape = 0;  // 1 round, 0 rectangular
    std::string startGcode, endGcode;
};

// The record the entries make, or the language key of the message that says what is wrong.
struct CustomPrinterCheck {
    std::optional<PrinterRecord> record;
    std::string messageKey;  // "InvalidPrinterName" or "InvalidPrinterSize"; empty with a record
};

// The widgets of a custom-printer form; a missing one reads as empty or off.
struct CustomPrinterFormWidgets {
    const ovu::TextField *name = nullptr, *width = nullptr, *height = nullptr, *depth = nullptr;
    const ovu::TextField *startGcode = nullptr, *endGcode = nullptr;
    ovu::MultiStateButton *heatedBed = nullptr, *centredOrigin = nullptr, *wipe = nullptr;
};
CustomPrinterEntries readCustomPrinterForm(const CustomPrinterFormWidgets& form, int bedShape);

// An empty name is refused with "InvalidPrinterName"; a size whose text does not start with a
// finite number greater than 0 (C locale, leading white space skipped) with "InvalidPrinterSize".
CustomPrinterCheck checkCustomPrinter(const CustomPrinterEntries& entries);

class AddCustomPrinter : public OWindow {
public:
    static constexpr float kWindowWidth = 600, kWindowHeight = 498;  // points

    AddCustomPrinter();
    ~AddCustomPrinter() override;

    // Takes the host's "addcustomprinterdialog" as its content (a copy when another window
    // already holds it), finds the form's widgets and binds the buttons.
    void attach(GCodePreviewHost* host);
    // Creates the native window centred on the display; nothing when it exists.
    void createWindow() override;
    // Shows the window over the host's owner screen, which is disabled while it shows.
    void open();

    CustomPrinterEntries entries() const;
    // Checks the entries: a warning names what is wrong and the window stays; otherwise the
    // printer is added and the window closes. False when nothing was stored.
    bool onOk();
    void onCancel();
    void chooseRoundBed() { bedShapeChoice = 1; }
    void chooseRectangularBed() { bedShapeChoice = 0; }

    GCodePreviewHost* designScreen = nullptr;
    std::shared_ptr<ovu::Widget> form;  // "addcustomprinterdialog" as this window holds it
    ovu::Widget* leftSide = nullptr;
    ovu::TextField* printerNameTextInput = nullptr;
    ovu::MultiStateButton* heatBed = nullptr;
    ovu::MultiStateButton* centerOrigin = nullptr;
    ovu::TextField* widthTextInput = nullptr;
    ovu::TextField* heightTextInput = nullptr;
    ovu::TextField* depthTextInput = nullptr;
    ovu::MultiStateButton* addWipe = nullptr;
    ovu::Widget* squareButton = nullptr;
    ovu::Widget* circleButton = nullptr;
    ovu::Widget* rightSide = nullptr;
    ovu::TextField* startGcodeTextInput = nullptr;
    ovu::TextField* endGcodeTextInput = nullptr;
    std::shared_ptr<ovu::Widget> shapeSelect, okButton, cancelButton;
    int32_t bedShapeChoice = 0;  // 1 round, 0 rectangular; "squareButton" is shown chosen at first
};

// Closes the window (the cancel button's action).
void closeAddCustomPrinter(AddCustomPrinter& window);

}  // namespace printing
