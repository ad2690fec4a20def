#pragma once
// The manual printer controls: a modal window that drives one connected printer by hand (nozzle
// heater on and off with a live read-out and bar, 10 mm head moves, homing, slow and fast filament
// feed) by handing short G-code texts and link commands to the printer manager. It never waits
// for a reply; the print panel keeps its read-out current through refreshStatus.
#include <memory>
#include <string>

#include "ovu/widgets/windows.h"
#include "platform/matrix.h"

namespace ovu {
class TextLabel;
}

namespace printing {

class GCodePreviewHost;
class PrinterManager;

class ManualPrinterControls : public OWindow {
public:
    static constexpr float kFilamentMinTemperature = 190.0f;
    static constexpr float kFullScaleTemperature = 250.0f;
    static constexpr int kHeaterOnTemperature = 210;
    static constexpr uint32_t kCoolColour = 0xffe8a200u;  // below 30 C; also "connected"
    static constexpr uint32_t kWarmColour = 0xff277fffu;  // 30 C up to 55 C
    static constexpr uint32_t kHotColour = 0xff241cedu;   // 55 C and above; also "disconnected"

    ManualPrinterControls() = default;
    ~ManualPrinterControls() override = default;

    // Builds the window around the host's "manualControlsDialog" and binds its controls.
    void attach(GCodePreviewHost* host);
    // Opens the window for a connected printer; the back button shows when showBack is true.
    void showForPrinter(const std::string& name, bool showBack);
    // The design screen's opener: shows the window for the printer over parent (null: over the
    // host's owner screen, without the back button) and registers it as a modal window.
    void open(const std::string& name, ovu::Screen* parent);
    // Connection, temperature read-out, bar, colours and the filament buttons' state.
    void refreshStatus();

    // G-code builders: relative moves, then back to absolute positioning.
    static std::string jogText(const Vec3& distance, float feedRate);
    static std::string extrudeText(float amount, float feedRate);
    void jog(const Vec3& distance, float feedRate);
    void extrude(float amount, float feedRate);

    // Handler bodies.
    void onHeaterOn();
    void onHeaterOff();
    void onHome();
    void onBack(ovu::Event* e);
    void onCloseRequest();

    GCodePreviewHost* designScreen = nullptr;
    std::shared_ptr<ovu::Widget> content;
    std::shared_ptr<ovu::Widget> heaterOnButton, heaterOffButton;
    ovu::Widget* temperaturePanel = nullptr;
    ovu::TextLabel* temperatureText = nullptr;
    ovu::Widget* temperatureTrack = nullptr;
    std::shared_ptr<ovu::Widget> temperatureBar, heaterIndicator;
    std::shared_ptr<ovu::Widget> homeButton, jogLeftButton, jogRightButton, jogForwardButton, jogBackButton,
        jogUpButton, jogDownButton;
    std::shared_ptr<ovu::Widget> retractSlowButton, extrudeSlowButton, retractFastButton, extrudeFastButton;
    std::shared_ptr<ovu::Widget> backButton;
    ovu::TextLabel* statusText = nullptr;
    std::string printerName;
    bool active = false;

    // The read-out for a temperature: Celsius and Fahrenheit texts, bar fraction, colour.
    struct Reading {
        std::string celsius, fahrenheit;
        float barFraction = 0;
        uint32_t colour = kCoolColour;
    };
    static Reading readingFor(float temperature);

private:
    PrinterManager* manager() const;
    void showTemperature(float temperature);
    void showHeaterOff();
    void layoutAgain();
};

}  // namespace printing
