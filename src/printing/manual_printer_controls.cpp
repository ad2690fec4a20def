/*
 * Runs the window that drives one printer by hand: it moves the head, feeds filament, switches the
 * heater and shows the temperature. attach comes first, finding the elements by their layout paths
 * and binding the handlers; open or showForPrinter then picks the printer by name and shows the
 * window. The handlers look the printer up again by that name, so one that has gone is left alone.
 * The active flag joins the parts: showing the window sets it, going back or closing clears it,
 * and refreshStatus does nothing without it.
 */
#include "printing/manual_printer_controls.h"

#include <cmath>

#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"
#include "printing/printer_window_parts.h"

namespace printing {

namespace {

constexpr const char* kWindow = "manualControlsDialog";

// The ten moves of the head and filament buttons.
struct Move {
    // An entry uses either distance or extrusion and leaves the other at zero; its position in
    // kMoves decides which one is read.
    Vec3 distance;
    float extrusion;
    float feedRate;
};
// The order is fixed by the indices in attach: 0 to 5 are left, right, forward, back, up and down,
// 6 and 7 the slow retract and extrude, 8 and 9 the fast ones. Moving an entry changes what a
// button does.
const Move kMoves[10] = {
    {{-10, 0, 0}, 0, 170},  {{10, 0, 0}, 0, 170},  {{0, 10, 0}, 0, 170}, {{0, -10, 0}, 0, 170},
    {{0, 0, 10}, 0, 170},   {{0, 0, -10}, 0, 170}, {{}, -10, 170},       {{}, 10, 170},
    {{}, -10, 1400},        {{}, 10, 1400},
};

// Valid only for handlers registered with the controls object as their user data, as attach does.
ManualPrinterControls* controlsOf(ovu::Event* e) { return static_cast<ManualPrinterControls*>(e->userData); }

constexpr ovu::HandlerFn onHeaterOnReleased = callOnClick<ManualPrinterControls, &ManualPrinterControls::onHeaterOn>;
constexpr ovu::HandlerFn onHeaterOffReleased = callOnClick<ManualPrinterControls, &ManualPrinterControls::onHeaterOff>;
constexpr ovu::HandlerFn onHomeReleased = callOnClick<ManualPrinterControls, &ManualPrinterControls::onHome>;
constexpr ovu::HandlerFn onBackReleased = callOnClickWith<ManualPrinterControls, &ManualPrinterControls::onBack>;
void onClose(ovu::Event* e) { controlsOf(e)->onCloseRequest(); }

// The move's index is a template argument, so each button gets a plain function of its own and the
// user data stays free for the controls object.
template <int N>
void onMoveReleased(ovu::Event* e) {
    if (!isClickRelease(e)) return;
    const Move& m = kMoves[N];
    if (N < 6) controlsOf(e)->jog(m.distance, m.feedRate);
    else controlsOf(e)->extrude(m.extrusion, m.feedRate);
}

}  // namespace

PrinterManager* ManualPrinterControls::manager() const {
    return designScreen ? designScreen->printerManager() : nullptr;
}

void ManualPrinterControls::attach(GCodePreviewHost* host) {
    designScreen = host;
    // A null host leaves the elements and handlers as they were; only manager() changes, giving
    // null from then on.
    if (!host) return;
    const ovu::NamedWidgets& named = host->namedWidgets();
    content = findElement(named, kWindow, kWindow);
    build(named, content);
    handlers().add(ovu::code::CloseRequest, onClose, this);

    // A missing element is skipped, so a layout without some button still attaches.
    auto bind = [this](const std::shared_ptr<ovu::Widget>& w, ovu::HandlerFn fn) {
        if (w) w->handlers().add(ovu::code::Release, fn, this);
    };
    // The layout names these containers after the heater's state, the fields after what a press
    // does. The "off" container shows while the heater is off, and pressing it turns the heater
    // on.
    heaterOnButton = findPath(content, kWindow, {"temperature", "offButtonContainer"});
    heaterOffButton = findPath(content, kWindow, {"temperature", "onButtonContainer"});
    temperaturePanel = findPath(content, kWindow, {"temperature", "temperature"}).get();
    // The cast gives null for an element that is missing or of another type, which is why the text
    // is tested before each use.
    temperatureText =
        dynamic_cast<ovu::TextLabel*>(findPath(content, kWindow, {"temperature", "printerTemperatureText"}).get());
    temperatureTrack = findPath(content, kWindow, {"temperature", "temperature", "temperatureContainer"}).get();
    temperatureBar =
        findPath(content, kWindow, {"temperature", "temperature", "temperatureContainer", "temperatureBarWidget"});
    heaterIndicator = findPath(content, kWindow, {"temperature", "heaterTurnedOnImage"});
    bind(heaterOnButton, onHeaterOnReleased);
    bind(heaterOffButton, onHeaterOffReleased);

    auto xy = [&](const char* row, const char* button) {
        return findPath(content, kWindow,
                        {"controls", "printerHeadPosition", "printerHeadControls", "XYAndHome", "XYAndHome", row,
                         button});
    };
    homeButton = xy("middle", "home");
    jogLeftButton = xy("middle", "left");
    jogRightButton = xy("middle", "right");
    jogForwardButton = xy("top", "forward");
    jogBackButton = xy("bottom", "back");
    auto z = [&](const char* box, const char* icon) {
        return findPath(content, kWindow,
                        {"controls", "printerHeadPosition", "printerHeadControls", "zAxis", "controls", "controls", box,
                         icon});
    };
    jogUpButton = z("zUP", "zUpIcon");
    jogDownButton = z("zDown", "zDownIcon");
    auto filament = [&](const char* speed, const char* box, const char* icon) {
        return findPath(content, kWindow, {"controls", "filament", "filament", speed, "controls", "controls", box, icon});
    };
    retractSlowButton = filament("slow", "retract", "retractIcon");
    extrudeSlowButton = filament("slow", "extrude", "extrudeIcon");
    retractFastButton = filament("fast", "retract", "retractIcon");
    extrudeFastButton = filament("fast", "extrude", "extrudeIcon");
    backButton = findPath(content, kWindow, {"buttonsContainer", "backButton"});
    statusText = dynamic_cast<ovu::TextLabel*>(findPath(content, kWindow, {"buttonsContainer", "printerStatusText"}).get());

    bind(homeButton, onHomeReleased);
    bind(jogLeftButton, onMoveReleased<0>);
    bind(jogRightButton, onMoveReleased<1>);
    bind(jogForwardButton, onMoveReleased<2>);
    bind(jogBackButton, onMoveReleased<3>);
    bind(jogUpButton, onMoveReleased<4>);
    bind(jogDownButton, onMoveReleased<5>);
    bind(retractSlowButton, onMoveReleased<6>);
    bind(extrudeSlowButton, onMoveReleased<7>);
    bind(retractFastButton, onMoveReleased<8>);
    bind(extrudeFastButton, onMoveReleased<9>);
    bind(backButton, onBackReleased);

    // The read-out for 0 C until the first refresh.
    if (temperatureText) {
        if (ovu::UIManager* ui = ovu::UIManager::instance())
            temperatureText->setText(ui->translations().format2("celsiusFarenheitDegrees", "0", "32").c_str());
    }
    active = false;
}

// A printer that is not connected ends this before anything is shown.
void ManualPrinterControls::showForPrinter(const std::string& name, bool showBack) {
    printerName = name;
    if (!isConnected(fetchPrinter(manager(), name))) return;
    setWindowTitle("manualControls");
    if (caption) caption->setTextKey("manualControls");
    measureContent();
    createWindowAnew(*this);
    setNeedsLayout();
    setVisibility(backButton, showBack ? ovu::Visible : ovu::Collapsed);
    active = true;
    showWindow();
}

void ManualPrinterControls::open(const std::string& name, ovu::Screen* parent) {
    // The owner first: showing the window disables its owner.
    setParent(parent ? parent : designScreen ? designScreen->ownerScreen() : nullptr);
    // The back button appears only when a parent was given; a window over the owner screen has
    // none.
    showForPrinter(name, parent != nullptr);
    if (active) registerModalWindow(*this);
}

// ---- G-code ----

std::string ManualPrinterControls::jogText(const Vec3& distance, float feedRate) {
    // G91 makes the move relative and G90 returns to absolute positions, so later commands are
    // unaffected. A distance of {-10, 0, 0} at 170 gives the lines "G91", "G1 X-10 F170" and
    // "G90", provided gcodeNumber writes whole numbers plainly.
    std::string text = "G91\nG1 ";
    const float axes[3] = {distance.x, distance.y, distance.z};
    const char letters[3] = {'X', 'Y', 'Z'};
    for (int i = 0; i < 3; ++i) {
        // An axis that does not move is left out of the command.
        if (axes[i] == 0.f) continue;
        text += letters[i];
        text += gcodeNumber(axes[i]);
        text += ' ';
    }
    text += 'F';
    text += gcodeNumber(feedRate);
    text += "\nG90\n";
    return text;
}

std::string ManualPrinterControls::extrudeText(float amount, float feedRate) {
    // Relative again, so the amount counts from the filament's present position; a negative one
    // pulls it back.
    std::string text = "G91\nG1 E";
    text += gcodeNumber(amount);
    text += " F";
    text += gcodeNumber(feedRate);
    text += "\nG90\n";
    return text;
}

void ManualPrinterControls::jog(const Vec3& distance, float feedRate) {
    auto r = fetchPrinter(manager(), printerName);
    if (!isConnected(r)) return;
    manager()->sendGcode(*r, jogText(distance, feedRate));
}

void ManualPrinterControls::extrude(float amount, float feedRate) {
    auto r = fetchPrinter(manager(), printerName);
    // Written as a negated "greater than" so that an unknown temperature (NaN) is refused too.
    // showTemperature disables the buttons by the same limit, but only as of the last refresh, so
    // it is tested again here.
    if (!isConnected(r) || !(r->temperature > kFilamentMinTemperature)) return;
    manager()->sendGcode(*r, extrudeText(amount, feedRate));
}

// ---- handlers ----

void ManualPrinterControls::onHeaterOn() {
    auto r = fetchPrinter(manager(), printerName);
    if (!isConnected(r)) return;
    // The buttons and the indicator change right after the request, without waiting for the nozzle
    // to warm up.
    manager()->setTemperature(*r, kHeaterOnTemperature);
    setVisibility(heaterOnButton, ovu::Collapsed);
    setVisibility(heaterOffButton, ovu::Visible);
    setVisibility(heaterIndicator, ovu::Visible);
    layoutAgain();
}

void ManualPrinterControls::onHeaterOff() {
    auto r = fetchPrinter(manager(), printerName);
    if (!r) return;
    // The stop goes to the manager whatever the link state; the heater command and the change of
    // buttons need linkState 1.
    manager()->stopPrint(*r);
    if (r->linkState != 1) return;
    manager()->heaterOff(*r);
    showHeaterOff();
    layoutAgain();
}

void ManualPrinterControls::onHome() {
    if (auto r = fetchPrinter(manager(), printerName)) manager()->homeAxes(*r);
}

// Going back ends the work with this printer: its print is stopped first, then the manager clears
// it. The window closes even if the printer can no longer be found.
void ManualPrinterControls::onBack(ovu::Event* e) {
    e->status = ovu::kConsumed;
    if (auto r = fetchPrinter(manager(), printerName)) {
        manager()->stopPrint(*r);
        manager()->clearPrinter(*r);
    }
    active = false;
    closeWindow();
}

void ManualPrinterControls::onCloseRequest() {
    // M104 S0 sets the hotend's target to zero and does not wait for it to cool.
    if (auto r = fetchPrinter(manager(), printerName)) manager()->sendGcode(*r, "M104 S0");
    showHeaterOff();
    layoutAgain();
    active = false;
}

void ManualPrinterControls::showHeaterOff() {
    setVisibility(heaterOnButton, ovu::Visible);
    setVisibility(heaterOffButton, ovu::Collapsed);
    // Hidden, not Collapsed: refreshStatus tests for exactly this value before it passes on a
    // requested heater-off.
    setVisibility(heaterIndicator, ovu::Hidden);
}

void ManualPrinterControls::layoutAgain() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
    setNeedsLayout();
}

// ---- status ----

ManualPrinterControls::Reading ManualPrinterControls::readingFor(float t) {
    Reading out;
    // An unknown temperature (a printer not connected) is no reading: "--", as its card shows it.
    out.celsius = out.fahrenheit = "--";
    if (std::isfinite(t)) {
        // Both figures are rounded from the unrounded reading: 25.4 C shows as 25 and, from 77.72,
        // as 78 F, where converting the rounded 25 would give 77.
        out.celsius = std::to_string(roundToInt32(t));
        out.fahrenheit = std::to_string(roundToInt32(t * 1.8f + 32.f));
    }
    if (!(t >= 0.f) || !std::isfinite(t)) out.barFraction = 0.f;  // below zero and unknown: an empty bar
    else if (t > kFullScaleTemperature) out.barFraction = 1.f;
    else out.barFraction = t / kFullScaleTemperature;
    // Cool below 30, warm from 30 up to but not including 55, hot from 55. NaN fails every
    // comparison and would end up hot, so it is caught by name.
    if (t < 30.f || std::isnan(t)) out.colour = kCoolColour;
    else if (t < 55.f) out.colour = kWarmColour;
    else out.colour = kHotColour;
    return out;
}

void ManualPrinterControls::showTemperature(float t) {
    const Reading reading = readingFor(t);
    // The bar is a share of its track's width: a fraction of 0.25 on a track 200 wide gives 50.
    if (temperatureBar && temperatureTrack) temperatureBar->widthValue = temperatureTrack->widthValue * reading.barFraction;
    if (temperatureBar) temperatureBar->backgroundColour = reading.colour;
    if (temperatureText) {
        if (ovu::UIManager* ui = ovu::UIManager::instance())
            temperatureText->setText(
                ui->translations().format2("celsiusFarenheitDegrees", reading.celsius, reading.fahrenheit).c_str());
        temperatureText->colour = reading.colour;
    }
    // False for NaN, so an unknown temperature disables the four filament buttons.
    const bool hot = t > kFilamentMinTemperature;
    for (auto* b : {&retractSlowButton, &extrudeSlowButton, &retractFastButton, &extrudeFastButton})
        if (*b) (*b)->setEnabled(hot);
}

void ManualPrinterControls::refreshStatus() {
    if (printerName.empty() || !active) return;
    PrinterManager* m = manager();
    auto r = fetchPrinter(m, printerName);
    // A heater-off requested through the manager is carried out only while the indicator is
    // Hidden, that is, while this window already shows the heater as off.
    if (r && heaterIndicator && heaterIndicator->visibility == ovu::Hidden && m->heaterOffRequested)
        m->heaterOffForWidget(*r);
    const bool connected = isConnected(r);
    if (statusText) {
        statusText->colour = connected ? kCoolColour : kHotColour;
        statusText->setTextKey(connected ? "printerConnected" : "printerDisconnected");
    }
    // Without a printer the read-out falls back to 0 C and 32 F, with an empty bar in the cool
    // colour.
    showTemperature(r ? r->temperature : 0.f);
    setNeedsLayout();
}

}  // namespace printing
