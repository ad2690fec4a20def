// The print preview (beds, one print job per bed with its picture, the slicing bar or the
// too-big message, the print panels) and the way back to the design view; the object view and
// the window openers of the print panels.
#include "screens/design_screen_preview.h"

#include <SDL.h>

#include <mutex>

#include "app/app_settings.h"
#include "app/core/file_system.h"
#include "app/core/path.h"
#include "formats/document/kvq_png.h"
#include "ovu/menu.h"
#include "ovu/screen_stack.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "platform/known_folders.h"
#include "platform/log.h"
#include "printing/gcode_model.h"
#include "printing/gcode_preview.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel.h"
#include "printing/print_profiles.h"
#include "printing/print_settings.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "screens/design_screen.h"
#include "screens/document_commands.h"
#include "screens/top_toolbar.h"
#include "view/canvas.h"
#include "view/orientation_cube.h"
#include "view/scene_editor.h"

namespace {

constexpr int kBedPictureSize = 256;
// Only a starting capacity: bytesWrite enlarges the vector when a picture needs more than this.
constexpr size_t kBedPictureReserve = 512000;
constexpr const char* kFallbackProfile = "Standard (PLA)";

// An SDL stream over a byte vector that grows with what is written.
struct GrowingBytes {
    // Not owned: the vector belongs to renderBedPng and has to outlive the stream.
    std::vector<uint8_t>* bytes;
    size_t pos = 0;
};

GrowingBytes& bytesOf(SDL_RWops* rw) { return *static_cast<GrowingBytes*>(rw->hidden.unknown.data1); }

Sint64 bytesSize(SDL_RWops* rw) { return static_cast<Sint64>(bytesOf(rw).bytes->size()); }

// A position past the end is accepted, and a later write fills the gap with zeros through resize.
// With 100 bytes held and the position at 40, an offset of -10 from the end gives 90, while -50
// from the current position would be -10, so -1 is returned and the position stays at 40.
Sint64 bytesSeek(SDL_RWops* rw, Sint64 offset, int whence) {
    GrowingBytes& b = bytesOf(rw);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? static_cast<Sint64>(b.pos)
                                                : static_cast<Sint64>(b.bytes->size());
    if (base + offset < 0) return -1;
    b.pos = static_cast<size_t>(base + offset);
    return base + offset;
}

// The stream is for writing; a count of 0 is how SDL reports that nothing could be read.
size_t bytesRead(SDL_RWops*, void*, size_t, size_t) { return 0; }

// Overwrites from the current position and grows the vector only by what sticks out. With 10 bytes
// held and the position at 8, writing 4 bytes resizes to 12, replaces bytes 8 and 9 and adds two.
// The result counts objects, not bytes, as SDL expects.
size_t bytesWrite(SDL_RWops* rw, const void* data, size_t size, size_t count) {
    GrowingBytes& b = bytesOf(rw);
    const size_t n = size * count;
    // SDL's C code calls this function, so a failed allocation must not leave it as an exception.
    // It becomes a count of 0, which SDL treats as a write error, and the bytes written before
    // stay as they were.
    try {
        if (b.pos + n > b.bytes->size()) b.bytes->resize(b.pos + n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::copy_n(static_cast<const uint8_t*>(data), n, b.bytes->begin() + static_cast<std::ptrdiff_t>(b.pos));
    b.pos += n;
    return count;
}

// Frees the SDL_RWops alone. The GrowingBytes and its vector stay with renderBedPng, which still
// needs the bytes after closing.
int bytesClose(SDL_RWops* rw) {
    SDL_FreeRW(rw);
    return 0;
}

// Depth-first search in child order: a child's own name is tested before its subtree, and the
// root's name is not tested. A null root, or one that is not a container, gives null, so the
// result of named() can be passed in unchecked.
ovu::Widget* findDescendant(const ovu::Widget* root, const std::string& name) {
    auto* c = dynamic_cast<const ovu::Container*>(root);
    if (!c) return nullptr;
    for (const auto& child : c->children()) {
        if (child->name == name) return child.get();
        if (ovu::Widget* w = findDescendant(child.get(), name)) return w;
    }
    return nullptr;
}

// A layout widget by id, null when the layout has none (the look-ups of init log those).
ovu::Widget* named(const ovu::NamedWidgets& widgets, const std::string& id) {
    auto it = widgets.find(id);
    return it == widgets.end() ? nullptr : it->second.get();
}

void selectPanelButton(ovu::Widget* panelsToolbar, const std::string& button) {
    if (auto* list = dynamic_cast<ovu::SelectionList*>(panelsToolbar)) list->selectItem(button, false);
}

}  // namespace

// ---------------------------------------------------------------- bed pictures

PngBedPicture::PngBedPicture(std::vector<uint8_t> png) : png_(std::move(png)) {}

PngBedPicture::~PngBedPicture() = default;

std::shared_ptr<ovu::Texture> PngBedPicture::texture() {
    if (!decoded_) {
        // Set before decoding, so bytes that are no PNG are tried and logged once and not at every
        // drawing.
        decoded_ = true;
        kvq::KvqImage image;
        if (kvq::decodePng(std::string(png_.begin(), png_.end()), image)) {
            std::vector<uint8_t> rgba;
            if (image.bytesPerPixel == 4) {
                rgba = std::move(image.pixels);
            } else {
                // Pixels without alpha are widened to RGBA: 10, 20, 30 becomes 10, 20, 30, 255.
                // The loop condition leaves out an incomplete group of fewer than three bytes at
                // the end.
                rgba.reserve(image.pixels.size() / 3 * 4);
                for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
                    rgba.insert(rgba.end(), {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], 0xff});
            }
            image_ = std::make_shared<printing::BedThumbnail>(image.width, image.height, std::move(rgba));
        } else {
            logError("A bed picture is no PNG image");
        }
    }
    return image_ ? image_->texture() : nullptr;
}

std::vector<uint8_t> renderBedPng(SceneEditor& editor, int bed, int size) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kBedPictureReserve);
    // Lives on the stack and is reached through data1, so the stream must be closed before this
    // function returns.
    GrowingBytes sink{&bytes, 0};
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return {};
    rw->size = bytesSize;
    rw->seek = bytesSeek;
    rw->read = bytesRead;
    rw->write = bytesWrite;
    rw->close = bytesClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &sink;
    // The picture shows that bed's models only.
    const bool filtered = editor.bedFilterActive;
    // Switched on for this drawing and put back to its former value right after, on success and
    // failure alike, so that the editor's own view does not change.
    editor.bedFilterActive = true;
    const bool drawn = editor.renderToImage(rw, size, size, false, true, bed, 0.f, 0.f, 0.f, 0.f);
    editor.bedFilterActive = filtered;
    SDL_RWclose(rw);
    // A failed drawing may already have written some bytes; clearing them makes an empty result
    // the one sign of failure that makeBedJob tests.
    if (!drawn) bytes.clear();
    return bytes;
}

// ---------------------------------------------------------------- print preview

void DesignScreen::showPrintPreview() {
    // Without an editor the preview still opens, but with zero beds: no jobs are made, and neither
    // the slicing bar nor the too-big message appears.
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    if (editor) editor->selectAll(false);
    if (commands_) commands_->setPrintPreview(true);
    const int beds = editor ? editor->assignModelsToBeds() : 0;
    auto* preview = dynamic_cast<printing::GCODEModelsWidget*>(gcodePreviewWidget);
    if (preview) preview->resetView();
    addBedLayoutPanel();

    // The jobs of an earlier preview go before new ones are made, and the current job's id with
    // them, since it would name a job that is no longer in the list.
    printers_->clearJobs();
    makeBedPictureFolder();
    printers_->currentJobUuid.clear();
    int printable = 0;
    for (int bed = 0; editor && bed < beds; ++bed)
        if (makeBedJob(*editor, bed)) ++printable;

    // One usable bed is enough to slice: of three beds with one refused, printable is 2 and the
    // bar opens. The message appears only when every bed was refused.
    if (beds > 0) {
        auto* bar = dynamic_cast<SlicingBarDialog*>(slicingBarDialog.get());
        if (printable > 0 && bar) {
            bar->open();
            bar->setDisplayText("slicingModel");
        } else if (printable == 0) {
            showPrintTooBigError();
        }
    }
    applyViewVisibility(true);
    if (printing::PrintPanel* panel = printing::PrintPanelsManager::instance()->currentPanel()) panel->noOperation();
    hideToolInfo();
    if (viewMenu) {
        viewMenu->setItemEnabled("ShowDesignArea", true);
        viewMenu->setItemEnabled("Show3DPrintPreview", false);
    }
    requestLayout();
}

// The layout's bed panel serves as a template: a clone goes into the pages, and the template
// itself stays in namedWidgets for the next preview. showDesignView empties the pages again.
void DesignScreen::addBedLayoutPanel() {
    auto* pages = dynamic_cast<ovu::Container*>(printBedLayoutPages);
    auto bedTemplate = namedWidgets.find("printBedLayoutPanel");
    if (!pages || bedTemplate == namedWidgets.end() || !bedTemplate->second) return;
    // The toolpath preview fills the pages above the bed tiles (it is shown once a bed is sliced).
    if (auto preview = namedWidgets.find("GCODEpreviewWidget"); preview != namedWidgets.end() && preview->second) {
        ovu::Widget& w = *preview->second;
        // Moved only when it is not in the pages yet, so it is not added twice. namedWidgets holds
        // a shared pointer to it, which keeps the widget alive while it has no parent.
        if (w.getParent() != pages) {
            if (auto* parent = dynamic_cast<ovu::Container*>(w.getParent())) parent->removeChild(&w);
            pages->addChild(preview->second);
        }
        w.heightUnit = ovu::UnitFill;
        w.heightValue = 1;
    }
    auto bed = std::dynamic_pointer_cast<printing::PrintBedLayoutPanel>(bedTemplate->second->clone());
    if (!bed) return;
    bed->name = "printBedLayoutPanel";
    pages->addChild(bed);
    bed->attach(previewHost_.get());
}

void DesignScreen::makeBedPictureFolder() {
    // Created as the print preview always did; nothing is written there.
    const std::string local = appDataFolder(true);
    if (local.empty()) return;
    // A folder that cannot be made is logged and nothing more; the preview goes on without it.
    try {
        const path folder = path(local) / path("Dravenholt") / path("Korvanelle 3D");
        createDirectoryTree(folder.toString('/').c_str());
        if (!(folder / path("temp bedthumbs")).mkdirp()) logError("Cannot create the bed picture folder");
    } catch (const std::exception& e) {
        logError("Cannot create the bed picture folder: %s", e.what());
    }
}

// Returns true only for a job that can be sliced. A job refused for its fit or for a missing
// profile stays in the manager's list. Errors about the picture alone do not refuse the bed.
bool DesignScreen::makeBedJob(SceneEditor& editor, int bed) {
    printing::PrinterManager& m = *printers_;
    // Stays default-constructed when no printer is selected or the selected name has no record.
    printing::PrinterRecord printer;
    const std::string printerName = m.selectedPrinterName();
    if (!printerName.empty())
        if (auto record = m.getPrinter(printerName)) printer = *record;

    printing::PrintPanel* panel = printing::PrintPanelsManager::instance()->currentPanel();
    const char* chosen = panel ? panel->selectedProfileName() : nullptr;
    std::string profileName = chosen ? chosen : "";
    printing::PrintProfilesManager* profiles =
        advancedPrintSettings ? advancedPrintSettings->profilesManager.get() : nullptr;
    printing::PrintProfile* profile = profiles ? profiles->profileByName(profileName) : nullptr;
    // The fallback may be missing too. Then profile stays null, the settings are empty, and the
    // job is marked as failed at the end of this method.
    if (!profile && profiles) {
        logInfo("No print profile named %s; the bed is sliced with %s", profileName.c_str(), kFallbackProfile);
        profileName = kFallbackProfile;
        profile = profiles->profileByName(profileName);
    }
    const std::string settingsJson = profile ? profiles->settingsJsonForSlicing(*profile, printer) : std::string();

    const int index = m.createJob(settingsJson);
    std::shared_ptr<printing::PrintJob> job;
    {
        // The lock covers the look-up alone. The shared pointer copied under it keeps the job
        // alive, so the slow merging and drawing below run without holding the mutex.
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        if (index >= 0 && static_cast<size_t>(index) < m.jobs.size()) job = m.jobs[static_cast<size_t>(index)];
    }
    if (!job) return false;
    job->sliceFor(printer, settingsJson);

    const MeshPool& pool = editor.meshPool ? *editor.meshPool : MeshPool::instance();
    if (editor.scene.mergeTriangles(pool, job->triangles, true, true, false, true, bed, Vec3{})) {
        std::vector<uint8_t> png = renderBedPng(editor, bed, kBedPictureSize);
        if (png.empty()) logError("No picture of bed %d", bed);
        else job->thumbnail = std::make_shared<PngBedPicture>(std::move(png));
        // The name actually used, which is the fallback's when the chosen profile was not found.
        job->profileName = profileName;
    } else {
        editor.showError("NoMemory");
    }

    // The bed as placed must fit the printer's build volume, the one rule of every slicing path
    // (which also names why); the editor's own check marks the models that do not fit.
    std::string message;
    // Runs before the printer's rule can return, so the models that do not fit are marked in
    // either case.
    const bool marked = editor.checkBedFit(message, bed);
    if (!job->refuseUnlessItFits(printer, printing::printBedRim())) return false;
    if (!marked) {
        job->state = printing::kJobError;
        job->errorText = message;
        return false;
    }
    // Tested last, so a bed that does not fit is reported as such even when the profile is missing
    // as well.
    if (!profile) {
        job->state = printing::kJobError;
        job->errorText = "slicingFailed";
        return false;
    }
    return true;
}

// The first call for a widget records its visibility in authoredVisibility_, and emplace keeps
// that value from then on. A widget first seen as Overlapping, then collapsed, comes back as
// Overlapping when Visible is asked for; one first seen as Collapsed becomes Visible. Code that
// changes a widget's visibility directly before its first call here changes what is remembered.
void DesignScreen::showInView(ovu::Widget* w, int32_t v) {
    if (!w) return;
    // A widget the layout lays over others is shown that way again: "Visible" means shown, not
    // moved into the flow.
    const int32_t authored = authoredVisibility_.emplace(w, w->visibility).first->second;
    const bool overlapping = authored == ovu::Overlapping || authored == ovu::ClippedOverlapping;
    w->visibility = v == ovu::Visible && overlapping ? authored : v;
}

void DesignScreen::applyViewVisibility(bool preview) {
    using ovu::Collapsed;
    using ovu::Overlapping;
    using ovu::Visible;
    auto show = [this](ovu::Widget* w, int32_t v) { showInView(w, v); };
    auto panels = printing::PrintPanelsManager::instance();
    // The pages lie over the view's area, so a toast still finds its place at the top.
    show(printBedLayoutPages, preview ? Overlapping : Collapsed);
    show(mainScreen.get(), Visible);
    show(panels->currentPanel(), preview ? Visible : Collapsed);
    show(panels->printerInfoList, preview ? Visible : Collapsed);
    // Set on the way back only: entering the preview leaves the toolpath view, the edit button and
    // the canvas as they are.
    if (!preview) {
        show(gcodePreviewWidget, Collapsed);
        show(printPreviewEditModelButton.get(), Collapsed);
        show(canvas, Visible);
    }
    show(named(namedWidgets, "dynamicToolbar"), preview ? Collapsed : Visible);
    show(orientationCube_, preview ? Collapsed : Overlapping);
    show(expandLibraryExplorerButton, preview ? Collapsed : Overlapping);
    // The library panel comes back only if the settings say it was expanded; without settings it
    // counts as expanded.
    const bool expanded = !settings || settings->libraryPanelExpanded;
    show(named(namedWidgets, "libraryExplorer"), preview || !expanded ? Collapsed : Visible);
    show(findDescendant(named(namedWidgets, "topToolbar"), "iconBtns"), preview ? Collapsed : Visible);
    show(objectTabBarContainer, preview ? Collapsed : Visible);
    show(named(namedWidgets, "leftToolbar"), preview ? Collapsed : Overlapping);
    show(mouseControlsHelpMenu.get(), preview ? Collapsed : Overlapping);
}

// ---------------------------------------------------------------- design and object views

void DesignScreen::showDesignView() {
    if (auto* preview = dynamic_cast<printing::GCODEModelsWidget*>(gcodePreviewWidget))
        if (preview->model) printing::GCODEModelsContainer::clear(preview->model.get());
    if (commands_) commands_->setPrintPreview(false);
    // With the filter left on, the design view would go on showing the models of a single bed.
    if (SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr) editor->bedFilterActive = false;
    if (auto* pages = dynamic_cast<ovu::Container*>(printBedLayoutPages)) pages->removeAllChildren();
    applyViewVisibility(false);
    selectPanelButton(panelsToolbar, "designButton");
    if (viewMenu) {
        viewMenu->setItemEnabled("ShowDesignArea", false);
        viewMenu->setItemEnabled("Show3DPrintPreview", true);
    }
    requestLayout();
}

// Either sign is enough, the toolbar's mode or the commands' flag; with neither, nothing changes.
// showDesignView resets the flag but not the top toolbar's mode, so the mode is set here
// afterwards.
void DesignScreen::leavePrintPreview() {
    const bool shown = (topToolbar && topToolbar->mode() == "printButton") || (commands_ && commands_->printPreview());
    if (!shown) return;
    showDesignView();
    if (topToolbar) topToolbar->selectMode("designButton");
}

// Goes through showInView like applyViewVisibility, so both share the remembered visibilities and
// a widget laid over others returns as such from either view.
void DesignScreen::showObjectView() {
    showInView(printing::PrintPanelsManager::instance()->currentPanel(), ovu::Collapsed);
    showInView(printBedLayoutPages, ovu::Collapsed);
    showInView(gcodePreviewWidget, ovu::Collapsed);
    visibility = ovu::Visible;
    showInView(objectTabBarContainer, ovu::Visible);
    showInView(named(namedWidgets, "leftToolbar"), ovu::Overlapping);
    selectPanelButton(panelsToolbar, "objectButton");
    requestLayout();
}

// ---------------------------------------------------------------- window openers

void DesignScreen::showPrinterPreferences() {
    // Modal over the main window: showing it disables its owner.
    preferencesDialog->setParent(this);
    preferencesDialog->createWindow();
    // Without a UI manager the dialog is still opened, just not added to its window screens.
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->addWindowScreen(preferencesDialog);
    preferencesDialog->openOnTab(true);
}
