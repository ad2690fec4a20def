#pragma once
// What the manual printer controls and the two printer wizards share: G-code number texts, the
// shipped G-code scripts, checked element look-ups and the wizards' 3000 ms status poll.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "ovu/events.h"
#include "ovu/screen.h"
#include "printing/printer_record.h"

namespace ovu {
class PagesContainer;
class TimerEvent;
class Widget;
}  // namespace ovu

namespace printing {

class PrinterManager;

// A number as printf "%f" writes it in the C locale: 10 -> "10.000000", -10 -> "-10.000000".
std::string gcodeNumber(double value);

// A value rounded half away from zero to a 32-bit integer (0 for NaN, clamped at the ends).
int32_t roundToInt32(float value);

// Reads "gcode files/<name>" of the UI resource folder whole, line ends turned into "\n".
// Nothing for a file that is missing, not a regular file, unreadable or empty.
std::optional<std::string> readGcodeScript(const std::string& name);

// The record of a printer the manager knows; empty without a manager or for an unknown name.
std::optional<PrinterRecord> fetchPrinter(PrinterManager* manager, const std::string& name);
// True for a record the link service reports as connected (link state 1).
inline bool isConnected(const std::optional<PrinterRecord>& r) { return r && r->linkState == 1; }

// A shipped script's text; when it cannot be read, a warning naming the file is shown and the
// result is empty (so nothing is sent and the window stays as it was).
std::optional<std::string> gcodeScriptOrWarn(const std::string& name);

// Handlers for a release that ends a click: call a member of the window given as user data.
template <class W, void (W::*M)()>
void callOnClick(ovu::Event* e) {
    if (ovu::isClickRelease(e)) (static_cast<W*>(e->userData)->*M)();
}
template <class W, void (W::*M)(ovu::Event*)>
void callOnClickWith(ovu::Event* e) {
    if (ovu::isClickRelease(e)) (static_cast<W*>(e->userData)->*M)(e);
}

// Creates the window's native window, anew when an earlier one was closed.
void createWindowAnew(ovu::Screen& window);

// Registers a window that has its native window with the runtime, shows it, makes it the current
// screen and disables its owner (the parent screen) while it shows.
void registerModalWindow(ovu::Screen& window);

// The element of that name in a layout's named widgets, as the asked class; a missing one is
// logged once per window and part.
std::shared_ptr<ovu::Widget> findElement(const ovu::NamedWidgets& map, const char* window, const std::string& name);
// The descendant reached from root by one child name per level; logged once when missing.
std::shared_ptr<ovu::Widget> findPath(const std::shared_ptr<ovu::Widget>& root, const char* window,
                                      std::initializer_list<const char*> path);

// Lays out a wizard window with a native window at one height whatever page it shows, so that its
// buttons stay where they are from page to page: the tallest page's, with rowBelow (a row under
// the pages that some pages collapse; null when none) counted on every page. A shorter page takes
// the difference as room above and below its picture (the child named "art"), so that no empty
// band opens between its content and its buttons. Width and top edge stay; laid out the first
// time when it was not yet.
void fitWindowToShownPage(ovu::Screen& window, ovu::PagesContainer* pages, ovu::Widget* rowBelow = nullptr);

// Shows or hides a widget when there is one.
void setVisibility(const std::shared_ptr<ovu::Widget>& w, int32_t visibility);
void setVisibility(ovu::Widget* w, int32_t visibility);

// A 3000 ms "TIME" event on a widget, armed again by its owner after each tick. Runs on the
// UI thread from the toolkit's timer list on the injectable clock. The id is 0 while stopped.
class StatusPoll {
public:
    static constexpr uint32_t kIntervalMs = 3000;
    ~StatusPoll() { stop(); }
    // Arms the next tick on target (replacing one that is pending).
    void arm(ovu::Widget* target);
    // Cancels a pending tick.
    void stop();
    // True when the event is the pending tick of this poll (and so not a stale one).
    bool isTick(const ovu::Event* e) const;
    // Called by the tick's handler: the tick is no longer pending.
    void fired() { event_.reset(), id_ = 0; }
    bool running() const { return id_ != 0; }
    uint32_t id() const { return id_; }

private:
    std::shared_ptr<ovu::TimerEvent> event_;
    uint32_t id_ = 0;
    static uint32_t nextId_;
};

}  // namespace printing
