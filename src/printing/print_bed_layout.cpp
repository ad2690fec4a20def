/*
 * Keeps a strip of tiles in step with the printer manager's jobs and shows the selected job's
 * toolpath, print time and filament length. Each drawn frame runs update(), which either scrolls
 * the strip or, once its tick is due, refreshes the tiles and compares shownKey() with the key
 * last shown. A changed key, like a click on a tile, leads to onBedSelected(), which makes the job
 * the manager's current one and loads its preview. Tiles and jobs are joined by the job's uuid,
 * which is the tile's widget name. attach() must run first, as it finds the list and the
 * templates.
 */
#include "printing/print_bed_layout.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/json_parse.h"
#include "ovu/texture.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_model.h"
#include "printing/gcode_preview.h"
#include "printing/multi_print_panel.h"
#include "printing/print_panel_host.h"
#include "printing/print_settings_find.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"

namespace printing {
namespace {

constexpr uint32_t kTileBackdrop = 0xFAFFFFFFu;
// In millimetres; used wherever the settings or a caller give no usable diameter.
constexpr double kDefaultFilamentDiameter = 1.75;

// The cast is unchecked, so these handlers may only be registered with a PrintBedLayoutPanel as
// their user data.
PrintBedLayoutPanel* bedLayoutOf(ovu::Event* e) { return static_cast<PrintBedLayoutPanel*>(e->userData); }
void onBedSelected(ovu::Event* e) { bedLayoutOf(e)->onBedSelected(); }
void onPanelPress(ovu::Event* e) {
    // The handler sits on the whole panel, so the widget the press began on tells a scroll button
    // from the rest.
    const ovu::Widget* origin = e->origin ? e->origin : e->current;
    if (origin && (origin->name == "scrollLeftButton" || origin->name == "scrollRightButton"))
        bedLayoutOf(e)->scrollPressed(const_cast<ovu::Widget*>(origin));
}
void onClosePress(ovu::Event* e) {
    // This handler is registered on the icon itself, so the current widget is the icon, whose name
    // carries the job's uuid.
    auto* icon = e->current;
    bedLayoutOf(e)->closeJob(icon);
    e->status = ovu::kConsumed;
    // The icon is gone: the toolkit drops its pressed widget once the press is delivered.
    static_cast<ovu::TouchEvent*>(e)->endPress = true;
}

bool endsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The size test comes first: a string shorter than the suffix would put the start of the
    // comparison before its first character.
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// Searches depth first, so the first match in document order wins, even over a shallower one that
// follows: in {"a":{"k":1},"k":2} the key "k" gives 1. The depth limit bounds the recursion on
// deeply nested input. The result points into the document and is valid only as long as that
// lives.
const rapidjson::Value* findKey(const rapidjson::Value& v, const char* key, int depth) {
    if (depth > 16) return nullptr;
    if (v.IsObject()) {
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
            if (std::strcmp(m->name.GetString(), key) == 0) return &m->value;
            if (const rapidjson::Value* r = findKey(m->value, key, depth + 1)) return r;
        }
    } else if (v.IsArray()) {
        for (const auto& e : v.GetArray())
            if (const rapidjson::Value* r = findKey(e, key, depth + 1)) return r;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- helpers

BedThumbnail::BedThumbnail(int width, int height, std::vector<uint8_t> rgba)
    : w_(width), h_(height), rgba_(std::move(rgba)) {
    // A 2 by 2 picture needs exactly 16 bytes. Any other size leaves an empty picture, which keeps
    // the upload in texture() from reading past the buffer. The casts come before the
    // multiplication so that large sizes do not overflow int.
    if (w_ <= 0 || h_ <= 0 || rgba_.size() != static_cast<size_t>(w_) * static_cast<size_t>(h_) * 4) {
        w_ = h_ = 0;
        rgba_.clear();
    }
}

BedThumbnail::~BedThumbnail() = default;

std::shared_ptr<ovu::Texture> BedThumbnail::texture() {
    std::lock_guard<std::mutex> lock(lock_);
    // An empty picture returns null here on every call; a texture made earlier is shared, not made
    // again.
    if (texture_ || rgba_.empty()) return texture_;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // Nothing is stored on failure, so the next call tries again.
    if (tex == 0) return nullptr;
    glBindTexture(GL_TEXTURE_2D, tex);
    // The default minifying filter expects mipmaps; with only level 0 uploaded the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The rows are packed without padding. An alignment of 8 left by another upload would make a
    // row 3 pixels wide count as 16 bytes instead of 12 and read beyond the pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w_, h_, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    texture_ = std::make_shared<ovu::Texture>(tex, w_, h_);
    return texture_;
}

std::string GCodeDataLog::write() const { return "{\"gcode_size\":" + std::to_string(gcodeSize) + "}"; }

// Works in whole milliseconds: 3725.9 s becomes 3725900 ms and prints as "1:02:05".
std::string formatPrintTime(double seconds) {
    double ms = seconds * 1000.0;
    // Written as a negated comparison so that NaN, too, becomes 0.
    if (!(ms >= 0)) ms = 0;
    // Converting a double beyond the range of uint64_t is undefined, so huge and infinite times
    // are capped just below 2^64.
    if (ms > 1.8e19) ms = 1.8e19;
    const uint64_t t = static_cast<uint64_t>(ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(t / 3600000),
                  static_cast<unsigned long long>(t % 3600000 / 60000),
                  static_cast<unsigned long long>(t % 60000 / 1000));
    return buf;
}

std::string formatFilamentLength(float volumeMm3, double diameterMm) {
    if (!(diameterMm > 0) || !std::isfinite(diameterMm)) diameterMm = kDefaultFilamentDiameter;
    // Volume over the filament's cross-section gives millimetres, and the division by 1000 gives
    // metres: 2405.3 cubic millimetres at 1.75 have a section of about 2.405 and print as "1.00m".
    double metres = static_cast<double>(volumeMm3) / (M_PI * (diameterMm / 2) * (diameterMm / 2)) / 1000.0;
    // A NaN, infinite or negative volume shows as "0.00m".
    if (!std::isfinite(metres) || metres < 0) metres = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2fm", metres);
    return buf;
}

double materialDiameter(const std::string& settingsJson) {
    rapidjson::Document d;
    if (!platform::parseJson(d, settingsJson)) return kDefaultFilamentDiameter;
    // Only the first match counts; if its value is unusable, no further one is looked for and the
    // default applies.
    const rapidjson::Value* v = findKey(d, "material_diameter", 0);
    if (!v) return kDefaultFilamentDiameter;
    // CuraEngine settings files keep values either plainly or under "default_value".
    if (v->IsObject()) {
        auto it = v->FindMember("default_value");
        v = it == v->MemberEnd() ? nullptr : &it->value;
    }
    // Stays 0 for a missing value, another type or text that starts with no number, and the last
    // line turns 0 into the default. A string such as "2.85" is read as a number.
    double out = 0;
    if (v && v->IsNumber()) out = v->GetDouble();
    else if (v && v->IsString()) out = std::strtod(v->GetString(), nullptr);
    return out > 0 && std::isfinite(out) ? out : kDefaultFilamentDiameter;
}

// ---------------------------------------------------------------- tile

PrintBedButton::PrintBedButton() { childrenTouch = false; }

void PrintBedButton::renderChildren(ovu::Point2 origin) {
    if (icon) {
        icon->backgroundColour = kTileBackdrop;
        // The thumbnail is asked only while the image has no texture, so one that returned null is
        // asked again at the next draw.
        if (!icon->texture() && thumbnail) icon->setTexture(thumbnail->texture());
    }
    ovu::Container::renderChildren(origin);
}

// The pointers to child widgets are left out, because they point into this tile's own children and
// not the target's.
void PrintBedButton::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<PrintBedButton*>(target)) t->screen = screen, t->thumbnail = thumbnail;
}

// The copy constructor also copies the raw child pointers, which still lead to the original's
// children. They are cleared here, and the copy needs its own attach() before its texts can be
// set.
std::shared_ptr<ovu::Widget> PrintBedButton::clone() const {
    auto c = std::make_shared<PrintBedButton>(*this);
    cloneChildrenInto(*c);
    c->icon = nullptr, c->printTimeText = c->printerID = nullptr, c->errorIcon = nullptr;
    return c;
}

// Looks the parts up by name among the tile's own children. A template may lack some of them, so
// each pointer can be null and is tested before use.
void PrintBedButton::attach(PrintPanelHost* host) {
    screen = host;
    icon = dynamic_cast<ovu::Image*>(findPath(this, {"whiteBorder", "icon"}));
    printTimeText = dynamic_cast<ovu::TextLabel*>(findDescendant(this, "printTimeText"));
    printerID = dynamic_cast<ovu::TextLabel*>(findDescendant(this, "printerID"));
    errorIcon = findDescendant(this, "errorIcon");
}

void PrintBedButton::setStatusKey(const std::string& key) {
    // update() calls this for every tile each time, so an unchanged key is not set again.
    if (printTimeText && printTimeText->textKey() != key) printTimeText->setTextKey(key.c_str());
}

void PrintBedButton::setPrinterId(const std::string& text) {
    if (printerID) printerID->setText(text.c_str());
}

// ---------------------------------------------------------------- panel

PrintBedLayoutPanel::PrintBedLayoutPanel(const PrintBedLayoutPanel& o)
    : ovu::Container(o),
      bedSelectionList(nullptr),
      screen(o.screen),
      bedButtonTemplate(o.bedButtonTemplate),
      closeIconTemplate(o.closeIconTemplate),
      heldScrollButton(nullptr),
      nextUpdateTick(o.nextUpdateTick) {}

PrintBedLayoutPanel::~PrintBedLayoutPanel() = default;

// The list pointer is not passed on, since it belongs to this panel's children; the target finds
// its own in attach().
void PrintBedLayoutPanel::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<PrintBedLayoutPanel*>(target)) {
        t->screen = screen;
        t->bedButtonTemplate = bedButtonTemplate;
        t->closeIconTemplate = closeIconTemplate;
        t->nextUpdateTick = nextUpdateTick;
    }
}

// The copy starts with a null list pointer and with the initial shownBed_, so after attach() it
// decides afresh what to show.
std::shared_ptr<ovu::Widget> PrintBedLayoutPanel::clone() const {
    auto c = std::make_shared<PrintBedLayoutPanel>(*this);
    cloneChildrenInto(*c);
    return c;
}

void PrintBedLayoutPanel::attach(PrintPanelHost* host) {
    screen = host;
    bedSelectionList = dynamic_cast<ovu::SelectionList*>(findPath(this, {"printBeds", "bedSelectionList"}));
    if (!bedSelectionList) ovu::logMissingPart("printBedLayoutPanel", "bedSelectionList");
    // Gives the reference below something to bind to when there is no host. Both lookups then miss
    // and are logged, and without a tile template update() adds no tiles.
    static const ovu::NamedWidgets none;
    const ovu::NamedWidgets& named = host ? host->namedWidgets() : none;
    auto take = [&](const char* id) -> ovu::Widget* {
        auto it = named.find(id);
        if (it == named.end() || !it->second) {
            ovu::logMissingPart("printBedLayoutPanel", id);
            return nullptr;
        }
        return it->second.get();
    };
    // The templates stay owned by the host's map; only plain pointers are kept, so they must
    // remain there as long as the strip makes tiles.
    bedButtonTemplate = take("printBedButton");
    closeIconTemplate = take("printBedCloseIcon");
    // The full qualification is needed: inside this class the bare name finds the member function,
    // not the event handler above.
    if (bedSelectionList) bedSelectionList->handlers().add(ovu::code::Activate, ::printing::onBedSelected, this);
    handlers().add(ovu::code::Press, onPanelPress, this);
}

PrintBedButton* PrintBedLayoutPanel::tileFor(const std::string& uuid) const {
    return bedSelectionList && !uuid.empty() ? bedSelectionList->findChildRaw<PrintBedButton>(uuid) : nullptr;
}

bool PrintBedLayoutPanel::hasSelectedBed() const { return bedSelectionList && bedSelectionList->selectedRow; }

void PrintBedLayoutPanel::drawContent() { update(); }

void PrintBedLayoutPanel::scrollPressed(ovu::Widget* button) {
    heldScrollButton = button;
    // Makes the first scroll step due at the next frame instead of after the rest of the update
    // interval.
    nextUpdateTick = platform::clock().now();
}

void PrintBedLayoutPanel::update() {
    const uint64_t now = platform::clock().now();
    ovu::UIManager* ui = ovu::UIManager::instance();
    // Scrolling ends when the toolkit's pressed widget is no longer this button, so no release
    // handler is needed. The stored pointer is compared before it is dereferenced. While the
    // button is held, every due tick goes to a scroll step and the tiles wait.
    if (nextUpdateTick != 0 && now >= nextUpdateTick && heldScrollButton && ui &&
        ui->pressed.get() == heldScrollButton) {
        nextUpdateTick = now + kScrollStepMs;
        if (bedSelectionList)
            bedSelectionList->setScrollX(bedSelectionList->scrollX +
                                         (heldScrollButton->name == "scrollLeftButton" ? kScrollStep : -kScrollStep));
        return;
    }
    // Frames come faster than the tiles need refreshing, so those before the due tick do nothing.
    if (now < nextUpdateTick) return;
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    SlicingBarDialog* bar = screen ? screen->slicingBar() : nullptr;
    // Before the tiles: a cancelled bed's tile says so in this same update.
    if (bar && bar->shown && bar->cancelled) {
        // Cancel stops the work, not only the wait: every bed still being sliced ends unsliced.
        if (m) {
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            for (const auto& job : m->jobs) job->cancelSlice();
        }
        bar->close();
    }
    if (m && bedSelectionList) {
        std::vector<std::shared_ptr<PrintJob>> jobs;
        {
            // The loops below work on a copy of the list, with the lock released: selectJob()
            // leads to shownKey(), which takes the same non-recursive mutex and would deadlock.
            // The copied shared pointers keep the jobs alive meanwhile.
            std::lock_guard<std::mutex> lock(m->jobsMutex);
            jobs = m->jobs;
        }
        // A bed is ready only while its G-code is there: one removed or emptied behind the
        // program's back (a cleaner, another copy's exit) is sliced again, as a new slice of it.
        for (const auto& job : jobs) {
            if (job->state.load() != kJobSliced || job->started || job->gcodeFileThere()) continue;
            logInfo("The G-code of bed %s is gone: slicing it again", job->uuid.c_str());
            // The bar opens only for the current bed; other beds are sliced again with nothing but
            // their tiles to show it.
            if (!m->sliceJob(job) || job->uuid != m->currentJobUuid || !bar) continue;
            bar->open();
            bar->setDisplayText("slicingModel");
        }
        for (const auto& job : jobs) {
            if (PrintBedButton* tile = tileFor(job->uuid)) {
                tile->setStatusKey(job->stateName());
                const int state = job->state.load();
                // An ended print (finished, stopped or failed) can be closed.
                const bool ended =
                    state == kJobFinishedState || state == kJobStopped || (state == kJobError && job->started);
                // A print guessed lost that runs again cannot be closed any more.
                if (!ended)
                    if (auto icon = bedSelectionList->getChild(job->uuid + "-c")) bedSelectionList->removeChild(icon.get());
                // The test for an existing icon keeps each update from adding another one. The
                // name, uuid plus "-c", is how the icon is found again here and how closeJob()
                // gets back to the job.
                if (ended && !bedSelectionList->getChild(job->uuid + "-c") && closeIconTemplate) {
                    auto icon = closeIconTemplate->cloneFromTemplate();
                    icon->name = job->uuid + "-c";
                    icon->visibility = ovu::Visible;
                    if (auto* o = dynamic_cast<ovu::Overlay*>(icon.get()))
                        o->setAnchor(bedSelectionList->sharedChild(tile));
                    icon->handlers().add(ovu::code::Press, onClosePress, this);
                    bedSelectionList->addChild(icon);
                }
                // A slice that ends while the bar waits for it (the selected bed's, or any while none
                // is selected) is shown at once: sliced closes the bar, failed shows why with OK.
                const bool sliceEnded = state == kJobSliced || job->sliceFailed();
                if (sliceEnded && bar && bar->shown && !bar->started &&
                    (!bedSelectionList->selectedRow || bedSelectionList->selectedRow.get() == tile)) {
                    selectJob(job->uuid);
                    // Loading the preview normally closes the bar itself; this covers the case
                    // where it returned early, for instance without a current panel.
                    if (state == kJobSliced && bar->shown) bar->close();
                }
            } else if (auto* tmpl = dynamic_cast<PrintBedButton*>(bedButtonTemplate)) {
                auto w = std::dynamic_pointer_cast<PrintBedButton>(tmpl->cloneFromTemplate());
                if (!w) continue;
                // The name must be the uuid: tileFor() searches by it, and onBedSelected() reads
                // it back as the job to show.
                w->name = job->uuid;
                w->visibility = ovu::Visible;
                // Must come before the texts are set, because a fresh clone has no pointers to its
                // labels.
                w->attach(screen);
                w->thumbnail = job->thumbnail;
                w->setStatusKey(job->stateName());
                w->setPrinterId(job->printerKey);
                // A row of the list as its own rows are: the plain look is the one the pointer's
                // hover returns from (without it, a tile never selected showed no hover look).
                if (ovu::TemplateSet* t = w->templateSet(); t && bedSelectionList->itemTemplate)
                    t->normal = bedSelectionList->itemTemplate;
                bedSelectionList->addChild(w);
                if (ui) ui->requestLayout();
            }
        }
    }
    // The view follows the selected bed through whatever ended or began its slice (Cancel, a
    // failure, a refusal, a re-slice started or done), with the slicing bar up or not.
    if (shownKey() != shownBed_) {
        // onBedSelected() stores the new key itself, so the bed is not loaded again until
        // something in the key changes.
        if (hasSelectedBed()) {
            onBedSelected();
        } else {
            clearShownSlice();
            shownBed_.clear();
        }
    }
    nextUpdateTick = now + kUpdateMs;
}

// Joins uuid, state, reason and slice run with line breaks. The run number makes a new slice count
// as a change even when it ends in the same state with the same reason. Takes jobsMutex, so a
// caller must not hold it.
std::string PrintBedLayoutPanel::shownKey() const {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m || !hasSelectedBed()) return std::string();
    const std::string& uuid = bedSelectionList->selectedRow->name;
    // The status poll writes a print's state and reason: they are read under its lock.
    std::lock_guard<std::mutex> lock(m->jobsMutex);
    for (const auto& job : m->jobs)
        if (job->uuid == uuid)
            return uuid + '\n' + std::to_string(job->state.load()) + '\n' + job->errorText + '\n' +
                   std::to_string(job->sliceRuns);
    // The selected bed's job has left the list; the bare uuid differs from any key with a state,
    // so the view is brought up to date once.
    return uuid;
}

void PrintBedLayoutPanel::clearShownSlice() {
    if (GCODEModelsWidget* preview = screen ? screen->gcodePreviewWidget() : nullptr) {
        preview->showModel(nullptr);
        if (preview->controls) preview->controls->clearTime();
    }
    // The estimate labels belong to a MultiPrintPanel; with another kind of panel, or none, there
    // are none to empty.
    auto* panel = dynamic_cast<MultiPrintPanel*>(PrintPanelsManager::instance()->currentPanel());
    if (!panel) return;
    if (panel->requiredPrintTimeText) panel->requiredPrintTimeText->setText("");
    if (panel->filamentRequiredText) panel->filamentRequiredText->setText("");
}

void PrintBedLayoutPanel::selectJob(const std::string& uuid) {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m || !bedSelectionList) return;
    bedSelectionList->selectItem(uuid, false);
    // Set here as well, because onBedSelected() returns early when no tile for the job is selected
    // yet.
    m->currentJobUuid = uuid;
    onBedSelected();
}

void PrintBedLayoutPanel::onBedSelected() {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    if (!m || !bedSelectionList) return;
    auto* tile = dynamic_cast<PrintBedButton*>(bedSelectionList->selectedRow.get());
    if (!tile) return;
    m->currentJobUuid = tile->name;
    // Recorded before the preview is loaded: a state that changes during the loading then differs
    // from this key, and the next update shows the bed again.
    shownBed_ = shownKey();
    loadSelectedJobPreview();
    auto* panel = dynamic_cast<MultiPrintPanel*>(PrintPanelsManager::instance()->currentPanel());
    auto job = m->findJob(tile->name);
    if (!panel || !job) return;
    // The drop-down only follows the bed's own profile here; passing true would ask for a new
    // slice just for looking at a bed.
    panel->selectProfile(job->profileName.c_str(), false);
    // A bed without G-code of its present settings (slicing, failed, refused, cancelled) has no
    // estimate: the figures of an earlier slice are not its own.
    const bool failed = !job->hasCurrentGcode();
    if (panel->requiredPrintTimeText)
        panel->requiredPrintTimeText->setText(failed ? "" : formatPrintTime(job->printTime).c_str());
    if (panel->filamentRequiredText)
        panel->filamentRequiredText->setText(
            failed ? "" : formatFilamentLength(job->filamentVolume, materialDiameter(job->settingsJson)).c_str());
    if (panel->requiredPrintTimeText && panel->filamentRequiredText)
        logInfo("Bed %s shown: %s, %s", job->uuid.c_str(), panel->requiredPrintTimeText->shownText().c_str(),
                panel->filamentRequiredText->shownText().c_str());
    const bool printing = job->state.load() == kJobPrinting;
    // The profile stays locked while the bed prints, and selecting a bed that is not printing
    // unlocks it.
    if (panel->profileDropDown) panel->profileDropDown->setEnabled(!printing);
    if (panel->printerInfoList) {
        if (printing) panel->printerInfoList->highlightJob(job->uuid);
        else panel->printerInfoList->clearJobHighlight();
    }
}

void PrintBedLayoutPanel::loadSelectedJobPreview() {
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    PrintPanel* panel = PrintPanelsManager::instance()->currentPanel();
    if (!m || !panel) return;
    auto job = m->findJob(m->currentJobUuid);
    if (!job) return;
    const int state = job->state.load();
    // The host cannot be null here, since the manager was obtained from it.
    SlicingBarDialog* bar = screen->slicingBar();
    if (job->hasCurrentGcode()) {
        // The job keeps only a weak reference, so a toolpath lives as long as something else holds
        // it. Selecting a bed whose model is still alive skips reading the file.
        std::shared_ptr<GCODEModelsContainer> model = job->toolpathModel.lock();
        if (!model) {
            model = std::make_shared<GCODEModelsContainer>();
            job->toolpathModel = model;
            GCodeFileLoader loader(model);
            if (!loader.load(job->gcodePath)) logError("Cannot read the G-code %s", job->gcodePath.c_str());
            // One toolpath, one figure: the playback runs over the slicer's estimate, the one shown
            // beside the profile and counted down while printing, not a sum of its own.
            if (job->printTime > 0 && std::isfinite(job->printTime)) model->printTime = job->printTime;
            // The line count and the usage record belong to a fresh load; returning to a model
            // still in memory logs nothing.
            job->gcodeSize = static_cast<int>(model->lineCount);
            GCodeDataLog log{job->gcodeSize};
            screen->logUsageEvent(log.write());
        }
        panel->showPrintView();
        if (GCODEModelsWidget* preview = screen->gcodePreviewWidget()) preview->showModel(model);
        if (bar && bar->shown) bar->close();
        return;
    }
    // No toolpath nor its figures: those shown came from other settings, another printer or
    // another bed. The tile or the bar says why.
    clearShownSlice();
    // In the remaining states, such as a bed still being sliced, the bar is left as it is.
    if (state == kJobError) {
        // A cancelled bed says so on its tile; the bar the user closed stays closed.
        if (bar && !job->sliceCancelled()) {
            if (!bar->shown) bar->open();
            std::string text = job->errorText;
            // What the slicer said about a job it refused follows the general words.
            if (!job->slicerMessage.empty())
                if (ovu::UIManager* ui = ovu::UIManager::instance())
                    text = ui->translations().translate(job->errorText) + "\n" + job->slicerMessage;
            // The bar is shown again on every refresh: the same failure still up is logged once.
            const bool stillUp = bar->okButton && bar->okButton->visibility == ovu::Visible &&
                                 failureShown == job->uuid + '\n' + text;
            // The test for a failure still up comes before this, because it must see the bar as
            // the previous refresh left it.
            bar->setDisplayText(text.c_str());
            bar->showEnded();
            if (!stillUp) logInfo("Slicing bar shows the failure of bed %s: %s", job->uuid.c_str(), text.c_str());
            failureShown = job->uuid + '\n' + text;
        }
    }
}

void PrintBedLayoutPanel::closeJob(ovu::Widget* icon) {
    if (!icon || !bedSelectionList) return;
    std::string uuid = icon->name;
    // Turns the icon's name back into the job's: "b7-c" becomes "b7".
    if (endsWithNoCase(uuid, "-c")) uuid.resize(uuid.size() - 2);
    PrinterManager* m = screen ? screen->printerManager() : nullptr;
    // If the manager does not remove the job, its tile and icon stay.
    if (m && !m->removeJob(uuid)) return;
    // Holds the icon until the end of this function, which runs inside the icon's own press
    // handler; removing it from the list could otherwise destroy it too early.
    std::shared_ptr<ovu::Widget> keepIcon = bedSelectionList->sharedChild(icon);
    if (auto tile = bedSelectionList->getChild(uuid)) {
        // Deselects before the row goes, so the list does not keep a removed tile selected; the
        // next update then finds no bed and clears the preview.
        if (bedSelectionList->selectedRow == tile) bedSelectionList->selectItem("", false);
        bedSelectionList->removeChild(tile.get());
    }
    bedSelectionList->removeChild(icon);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

void registerPrintBedWidgets() {
    ovu::registerWidgetFactory<PrintBedLayoutPanel>("PrintBedLayoutPanel");
    ovu::registerWidgetFactory<PrintBedButton>("PrintBedButton");
}

}  // namespace printing
