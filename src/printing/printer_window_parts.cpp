/*
 * The helpers here turn numbers and script files into G-code text, open modal windows, look up
 * layout elements, keep a wizard window at one height and run its status poll. Script loading goes
 * from the file reader to a wrapper that tells the user when nothing could be read, so callers
 * only test for an empty result. The height fitting measures pages by changing their visibility
 * and margins for a moment, puts the visibility back, and then lays the whole window out again.
 * The poll shares its event with the toolkit's timer list, so a pending tick is cancelled under
 * the timer mutex.
 */
#include "printing/printer_window_parts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <vector>

#include "ovu/container.h"
#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/window_host.h"
#include "platform/log.h"
#include "printing/printer_manager.h"

namespace printing {

// Uses to_chars, which ignores the locale, so the decimal separator stays a point. The longest
// finite double has 309 digits before the point; with sign, point and six decimals that is 317
// characters, which fits the buffer.
std::string gcodeNumber(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}

// Examples: 2.5 gives 3 and -2.5 gives -3. The limits are compared as doubles because a float
// cannot hold 2147483647 exactly; infinities end at the same limits.
int32_t roundToInt32(float value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(static_cast<double>(value));  // half away from zero
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

std::optional<std::string> readGcodeScript(const std::string& name) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    const std::string path = ui ? ui->resourcePath("gcode files/" + name) : "gcode files/" + name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream raw;
    raw << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const std::string text = raw.str();
    if (text.empty()) return std::nullopt;  // nothing to send is no script
    std::string out;
    out.reserve(text.size());
    // Both "\r\n" and a lone "\r" become one "\n": "a\r\nb\rc" turns into "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<PrinterRecord> fetchPrinter(PrinterManager* manager, const std::string& name) {
    if (!manager || name.empty()) return std::nullopt;
    return manager->getPrinter(name);
}

// The log entry is written even when there is no UI manager to show the message box.
std::optional<std::string> gcodeScriptOrWarn(const std::string& name) {
    std::optional<std::string> text = readGcodeScript(name);
    if (text) return text;
    logError("G-code script \"%s\" cannot be read", name.c_str());
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->showMessageBox(0x20, ui->translations().format1("gcodeScriptMissing", name));
    return std::nullopt;
}

void createWindowAnew(ovu::Screen& window) {
    // The toolkit keeps a closed window's object and would not create another.
    if (window.window() && !window.hasNativeWindow()) window.setWindow(nullptr);
    window.createWindow();
}

// Does nothing unless the window is owned by a shared pointer, since the runtime is handed shared
// ownership through weakSelf. The owner is disabled last, so an early return leaves it usable.
void registerModalWindow(ovu::Screen& window) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    auto me = std::dynamic_pointer_cast<ovu::Screen>(window.weakSelf().lock());
    if (!ui || !me || !window.hasNativeWindow()) return;
    ui->addWindowScreen(me);
    window.showWindow();
    ui->makeScreenCurrent(&window);
    if (ovu::Screen* owner = window.parentScreen()) owner->setWindowEnabled(false);
}

// An entry that is present but holds a null pointer counts as missing too.
std::shared_ptr<ovu::Widget> findElement(const ovu::NamedWidgets& map, const char* window, const std::string& name) {
    auto it = map.find(name);
    if (it == map.end() || !it->second) {
        ovu::logMissingPart(window, name);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<ovu::Widget> findPath(const std::shared_ptr<ovu::Widget>& root, const char* window,
                                      std::initializer_list<const char*> path) {
    std::shared_ptr<ovu::Widget> w = root;
    std::string walked;
    // The path walked so far goes into the log, so for "a", "b" with no "b" the entry names "a/b".
    // A null root or a part that is no container fails at the next name, and an empty path returns
    // root itself.
    for (const char* part : path) {
        walked += walked.empty() ? part : std::string("/") + part;
        auto* c = dynamic_cast<ovu::Container*>(w.get());
        w = c ? c->getChild(part) : nullptr;
        if (!w) {
            ovu::logMissingPart(window, walked);
            return nullptr;
        }
    }
    return w;
}

namespace {

// Room around a page's picture: the layouts give the picture and the row after it no top margin,
// so the room is set as those two margins, half above the picture and half below.
void setPictureRoom(ovu::Container& page, float room) {
    // Only the first child named "art" gets the room. A room of 25 is split into 12 above and 13
    // below, so rounding down loses nothing; a room of 0 clears what an earlier call set.
    const auto& kids = page.children();
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i]->name != "art") continue;
        const float above = std::floor(room / 2);
        kids[i]->margin.top = above;
        if (i + 1 < kids.size()) kids[i + 1]->margin.top = room - above;
        return;
    }
}

void collectCollapsed(ovu::Widget& w, std::vector<ovu::Widget*>& out) {
    if (w.visibility == ovu::Collapsed) out.push_back(&w);
    if (auto* c = dynamic_cast<ovu::Container*>(&w))
        for (const auto& k : c->children()) collectCollapsed(*k, out);
}

// A widget's height with its margins when shown; `everything`: with every part under it shown as
// well (a page's height in whichever state it is met: a wizard collapses the buttons of the pages
// it does not show).
float shownHeight(ovu::Widget& w, bool everything) {
    // The collapsed parts are remembered before anything is shown, so exactly those are collapsed
    // again afterwards. The widget may be in that list itself, which is why its own visibility is
    // saved here and restored last.
    std::vector<ovu::Widget*> collapsed;
    if (everything) collectCollapsed(w, collapsed);
    const int32_t visibility = w.visibility;
    for (ovu::Widget* k : collapsed) k->visibility = ovu::Visible;
    w.visibility = ovu::Visible;
    if (auto* c = dynamic_cast<ovu::Container*>(&w)) {
        c->relayout(3);
    } else {
        w.resolveSize(3);
        w.layout();
    }
    // The height is read before the visibility goes back. The sizes computed for this measurement
    // stay on the widget until its next layout.
    const float h = w.margin.resolveStart(false, 0) + w.height + w.margin.resolveEnd(false, 0);
    for (ovu::Widget* k : collapsed) k->visibility = ovu::Collapsed;
    w.visibility = visibility;
    return h;
}

}  // namespace

// The room given to the shown page is what it lacks to the tallest page, plus the row below when
// that row is hidden. With a tallest page of 300, a shown page of 240 and a hidden row of 40, the
// room is 100: 50 above the picture and 50 below.
void fitWindowToShownPage(ovu::Screen& window, ovu::PagesContainer* pages, ovu::Widget* rowBelow) {
    if (!pages || !window.hasNativeWindow()) return;
    if (!window.laidOut) window.relayoutScreen();  // sizes every part once
    const std::shared_ptr<ovu::Widget>& shown = pages->getCurrentPage();
    if (!shown || !window.window()) return;
    // Each page at the height its own content takes.
    float tallest = 0;
    for (const auto& page : pages->children()) {
        // Room left by an earlier call is cleared before measuring; otherwise it would count as
        // content and the window would grow from call to call.
        if (auto* c = dynamic_cast<ovu::Container*>(page.get())) setPictureRoom(*c, 0);
        tallest = std::max(tallest, shownHeight(*page, true));
    }
    // The shown page is measured last and in its real state, so its height is the current one when
    // the container's height is set from it below.
    float room = tallest - shownHeight(*shown, false);
    if (rowBelow && !rowBelow->takesSpace()) room += shownHeight(*rowBelow, true);
    if (auto* c = dynamic_cast<ovu::Container*>(shown.get()); c && room > 0) {
        setPictureRoom(*c, room);
        c->relayout(3);
    }
    pages->heightUnit = ovu::UnitPx;
    pages->heightValue = pages->height =
        shown->height + pages->padding.resolveStart(false, 0) + pages->padding.resolveEnd(false, 0);
    // The children's heights must be up to date before they are summed for the window height.
    window.relayoutScreen();
    float content = window.padding.resolveStart(false, 0) + window.padding.resolveEnd(false, 0);
    for (const auto& c : window.children())
        if (c->takesSpace() && !c->isFloating())
            content += c->margin.resolveStart(false, 0) + c->height + c->margin.resolveEnd(false, 0);
    // Rounded up so that a fraction of a pixel does not cut off the last row.
    const int h = static_cast<int>(std::ceil(content));
    if (h > 0 && h != window.window()->height()) {
        // A resize keeps the top edge.
        window.window()->resize(window.window()->width(), h);
        window.relayoutScreen();
    }
}

void setVisibility(ovu::Widget* w, int32_t visibility) {
    if (w) w->visibility = visibility;
}

void setVisibility(const std::shared_ptr<ovu::Widget>& w, int32_t visibility) { setVisibility(w.get(), visibility); }

// ---- status poll ----

uint32_t StatusPoll::nextId_ = 1;

// Stops first, so at most one tick is pending; without a UI manager or a target the poll simply
// stays stopped.
void StatusPoll::arm(ovu::Widget* target) {
    stop();
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui || !target) return;
    auto ev = std::make_shared<ovu::TimerEvent>(ovu::code::Timer);
    ev->phase = 1;
    event_ = ui->addTimer(kIntervalMs, target, ev);
    id_ = nextId_++;
    // When the counter wraps it skips 0, because an id of 0 means stopped.
    if (nextId_ == 0) nextId_ = 1;
}

void StatusPoll::stop() {
    if (event_) {
        // The toolkit drops a due timer whose target is gone: cut the event loose.
        if (ovu::UIManager* ui = ovu::UIManager::instance()) {
            // The timer list shares this event, so its target is cleared under the list's mutex.
            std::lock_guard<std::mutex> lock(ui->timerMutex());
            event_->target.reset();
            event_->keepAlive.reset();
        }
        event_.reset();
    }
    id_ = 0;
}

// Compares identity, not content: an event from an earlier arm is a different object and does not
// match.
bool StatusPoll::isTick(const ovu::Event* e) const { return event_ && e == event_.get(); }

}  // namespace printing
