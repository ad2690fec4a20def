/*
 * Runs a kit's import job and shows what it lists as a page of piece tiles, grouped by folder,
 * beside a row of environments. bindLayout finds the panels, startImport takes a job, and
 * drawContent polls the job's state and lets showPieces switch between progress, pieces and the
 * empty-kit panel. populate builds the tiles and stores kit indices in their userData, which
 * selectPiece turns back into a file path. Mouse and keys both work on items and selectedItem, and
 * raiseChosen announces the chosen path with an Activate event.
 */
#include "screens/snap_kit_viewer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "cloud/ui/cloud_library_panel.h"
#include "formats/archive/snap_kit.h"
#include "ovu/events.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "platform/log.h"

namespace {

SnapKitViewer* viewerOf(ovu::Event* e) { return static_cast<SnapKitViewer*>(e->userData); }

// Only a key that onKeyDown reports as handled is marked consumed; other keys keep the event's
// status as it was.
void onKey(ovu::Event* e) {
    auto* key = dynamic_cast<ovu::KeyboardEvent*>(e);
    if (key && viewerOf(e)->onKeyDown(key->key)) e->status = ovu::kConsumed;
}

// setFocus needs a shared pointer, so the viewer is looked up among its parent's children by name,
// with its own weak reference as the fallback.
void onRelease(ovu::Event* e) {
    auto* v = viewerOf(e);
    auto* owner = dynamic_cast<ovu::Container*>(v->parent);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) {
        std::shared_ptr<ovu::Widget> self = owner ? owner->getChild(v->name) : nullptr;
        if (!self) self = v->weakSelf().lock();
        if (self) ui->setFocus(self);
    }
}

// The child of container that holds w (w itself when it is one), or null.
ovu::Widget* childHolding(ovu::Widget* container, ovu::Widget* w) {
    while (w && w->parent != container) w = w->parent;
    // Null comes out when the walk passes the root. That includes a press on the container itself,
    // because the walk starts above it and never meets one of its children.
    return w;
}

void onEnvironmentClick(ovu::Event* e) {
    auto* v = viewerOf(e);
    if (ovu::Widget* item = childHolding(v->environmentsFolder, e->origin)) v->onEnvironmentChosen(item);
}

// Selects the piece under the press. A press without the left button is ignored while Shift or
// Ctrl is held and leaves the selection alone; without those keys a right press selects just as a
// left one does. An event with no button set counts as a plain press.
void onPiecePress(ovu::Event* e) {
    auto* v = viewerOf(e);
    auto* touch = dynamic_cast<ovu::TouchEvent*>(e);
    const bool otherButton = touch && touch->buttons != 0 && (touch->buttons & SDL_BUTTON_LMASK) == 0;
    if (otherButton && (SDL_GetModState() & (KMOD_SHIFT | KMOD_CTRL)) != 0) return;
    if (ovu::Widget* piece = childHolding(e->current, e->origin); piece && piece != e->current) v->selectPiece(piece);
}

// Relies on the press before it having selected the piece; the event's own origin is not looked
// at.
void onPieceDoubleClick(ovu::Event* e) { viewerOf(e)->raiseChosen(); }

// The empty kit's way back: the library page goes up as its back arrow does.
void onEmptyKitBack(ovu::Event* e) {
    for (ovu::Widget* w = viewerOf(e)->parent; w; w = w->parent)
        if (auto* panel = dynamic_cast<CloudLibraryPanel*>(w)) {
            panel->goUp();
            return;
        }
}

// The widget's place inside the viewer (the sum of the laid-out offsets up to it).
void placeIn(const ovu::Widget* top, const ovu::Widget* w, float& x, float& y) {
    // Offsets are relative to each parent, so they are summed on the way up. This puts pieces from
    // different folders on one scale, which moveSelection needs to compare rows.
    x = y = 0;
    for (; w && w != top; w = w->parent) {
        x += w->layoutX;
        y += w->layoutY;
    }
}

}  // namespace

// The panel pointers, items and selection are not taken over, since they refer to the source's own
// children. A copy needs its own bindLayout once its children exist, and clone adds those only
// after this constructor has run.
SnapKitViewer::SnapKitViewer(const SnapKitViewer& o) : ovu::Container(o), CloudKitViewer() {
    o.copyPropertiesTo(this);
}

SnapKitViewer::~SnapKitViewer() = default;

std::shared_ptr<ovu::Widget> SnapKitViewer::clone() const {
    auto c = std::make_shared<SnapKitViewer>(*this);
    cloneChildrenInto(*c);
    return c;
}

// The import job is shared, not duplicated: cancelling it through one viewer resets it for the
// copy too.
void SnapKitViewer::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Container::copyPropertiesTo(target);
    auto* v = dynamic_cast<SnapKitViewer*>(target);
    if (!v || v == this) return;
    v->returnFocusWidget = returnFocusWidget;
    v->gridItemTemplate = gridItemTemplate;
    v->listItemTemplate = listItemTemplate;
    v->selectedItemStyle = selectedItemStyle;
    v->snapKitsEnvironmentTemplate = snapKitsEnvironmentTemplate;
    v->snapKitsFolderCaptionTemplate = snapKitsFolderCaptionTemplate;
    v->snapKitsFolderTemplate = snapKitsFolderTemplate;
    v->importJob = importJob;
    v->chosenPath_ = chosenPath_;
    v->chosenText_ = chosenText_;
}

bool SnapKitViewer::readProperties(ovu::OvuReader& r) {
    ovu::Container::readProperties(r);
    r.readWidgetRef(gridItemTemplate, "gridItemTemplate");
    r.readWidgetRef(listItemTemplate, "listItemTemplate");  // read, no list view is built
    r.readWidgetRef(selectedItemStyle, "selectedItemStyle");
    r.readWidgetRef(snapKitsEnvironmentTemplate, "snapKitsEnvironmentTemplate");
    r.readWidgetRef(snapKitsFolderCaptionTemplate, "snapKitsFolderCaptionTemplate");
    r.readWidgetRef(snapKitsFolderTemplate, "snapKitsFolderTemplate");
    return true;
}

// ---------------------------------------------------------------- binding and the job

void SnapKitViewer::bindLayout() {
    progressPanel = findChildRaw<ovu::Container>("progress");
    progressBar = progressPanel ? progressPanel->findChildRaw<ovu::ProgressBar>("progressBar") : nullptr;
    scrollPanel = findChildRaw<ovu::Container>("scrollPanel");
    foldersContainer = scrollPanel ? scrollPanel->findChildRaw<ovu::Container>("foldersContainer") : nullptr;
    environmentsFolder = findChildRaw<ovu::Container>("enviromentsFolder");
    for (auto [found, part] : {std::pair{progressPanel != nullptr, "progress"}, {progressBar != nullptr, "progressBar"},
                               {scrollPanel != nullptr, "scrollPanel"}, {foldersContainer != nullptr, "foldersContainer"},
                               {environmentsFolder != nullptr, "enviromentsFolder"}})
        if (!found) ovu::logMissingPart("snapKitViewer", part);
    // Held here because populate empties the environments folder and then puts this entry back as
    // the first one.
    if (environmentsFolder) emptyEnvironment_ = environmentsFolder->getChild("empty");
    emptyKitPanel = findChildRaw<ovu::Container>("emptyKit");
    if (!emptyKitPanel) ovu::logMissingPart("snapKitViewer", "emptyKit");
    if (auto back = emptyKitPanel ? emptyKitPanel->getChild("emptyKitBack") : nullptr)
        back->handlers().add(ovu::code::Click, &onEmptyKitBack, this);
    handlers().add(ovu::code::KeyDown, &onKey, this);
    handlers().add(ovu::code::Release, &onRelease, this);
    if (environmentsFolder) environmentsFolder->handlers().add(ovu::code::Click, &onEnvironmentClick, this);
}

bool SnapKitViewer::startImport(const std::string& entryId, const std::string& kitFile, const std::string& kitFolder) {
    return startImport(std::make_shared<zip::SnapKitData>(entryId, kitFile, kitFolder));
}

// Returns whether the job started. The old selection is dropped before the job is replaced, so
// that no path from the previous kit stays chosen while the new one loads.
bool SnapKitViewer::startImport(const std::shared_ptr<zip::SnapKitData>& job) {
    selectPiece(nullptr);
    importJob = job;
    const bool started = job && job->start();
    // A job that is already listed when start returns goes straight to its pieces, without a
    // progress page in between.
    if (started && job->state == zip::SnapKitData::kListed) {
        showPieces(true);
        return true;
    }
    showPieces(false);
    if (started) {
        // No fraction is known yet; the first setProgress call ends the indeterminate state. The
        // text stays hidden until showProgressPanel turns it on.
        if (progressBar) progressBar->setIndeterminate(true);
        if (auto text = progressPanel ? progressPanel->getChild("progressText") : nullptr) text->visibility = ovu::Hidden;
    }
    return started;
}

void SnapKitViewer::cancelImport() {
    // This resets the job itself, not the pointer: importJob stays set, and drawContent goes on
    // reading its state.
    if (importJob) importJob->reset();
}

// Holds only while the job is not listed. For a listed job the next drawContent finds the scroll
// panel collapsed and calls showPieces(true), which hides the progress again.
void SnapKitViewer::showProgressPanel() {
    if (emptyKitPanel) emptyKitPanel->visibility = ovu::Collapsed;
    if (environmentsFolder) environmentsFolder->visibility = ovu::Collapsed;
    if (scrollPanel) scrollPanel->visibility = ovu::Collapsed;
    if (progressPanel) {
        progressPanel->visibility = ovu::Visible;
        if (auto text = progressPanel->getChild("progressText")) text->visibility = ovu::Visible;
    }
}

void SnapKitViewer::setProgress(float fraction) {
    if (!progressBar) return;
    progressBar->setIndeterminate(false);
    progressBar->setValue(fraction);
}

void SnapKitViewer::setReturnFocusWidget(const std::shared_ptr<ovu::Widget>& widget) { returnFocusWidget = widget; }

// Only a weak reference is kept, so the viewer does not keep the widget alive; null clears it. Set
// it before the kit is listed, because populate looks at it to decide whether to select the first
// piece and take the focus.
void SnapKitViewer::setReturnFocusWidget(ovu::Widget* widget) {
    returnFocusWidget = widget ? widget->weakSelf() : std::weak_ptr<ovu::Widget>();
}

// Populating comes first because the empty-kit panel depends on items. A populate that threw
// leaves items empty as well, so it ends on that same panel.
void SnapKitViewer::showPieces(bool done) {
    if (done) populateSafely();
    const bool environments = done && importJob && !importJob->environments.empty();
    if (environmentsFolder) environmentsFolder->visibility = environments ? ovu::Visible : ovu::Collapsed;
    if (scrollPanel) scrollPanel->visibility = done ? ovu::Clipped : ovu::Collapsed;  // scrolls inside its box
    if (progressPanel) progressPanel->visibility = done ? ovu::Collapsed : ovu::Visible;
    // A kit without a piece would show a blank page: say so, and offer the way back.
    if (emptyKitPanel) emptyKitPanel->visibility = done && items.empty() ? ovu::Visible : ovu::Collapsed;
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

void SnapKitViewer::drawContent() {
    ovu::Container::drawContent();
    // The worker ends on its own thread; the page follows on the next frame drawn.
    const bool done = importJob && importJob->state == zip::SnapKitData::kListed;
    // The scroll panel's visibility is the record of which page is up. Comparing it with the job's
    // state switches the page in both directions, and the tiles are rebuilt on a change rather
    // than on each frame.
    const bool shown = scrollPanel && scrollPanel->visibility != ovu::Collapsed;
    if (done != shown) showPieces(done);
    else if (shown) fitFolderHeights();
}

void SnapKitViewer::fitFolderHeights() {
    // A grid container measures one line; each folder gets the height of its wrapped rows.
    if (!foldersContainer) return;
    bool changed = false;
    for (const auto& child : foldersContainer->children()) {
        auto* box = dynamic_cast<ovu::Container*>(child.get());
        // A box not yet laid out has no width to wrap in. It is skipped and tried again at a later
        // draw, as this runs on each frame that shows the pieces.
        if (!box || box->children().empty() || box->width <= 0) continue;
        // The first tile stands for all in the box; they are clones of one template.
        const ovu::Widget& tile = *box->children().front();
        const float across = tile.width + tile.margin.resolveStart(true, box->width) + tile.margin.resolveEnd(true, box->width);
        const float down = tile.height + tile.margin.resolveStart(false, box->height) + tile.margin.resolveEnd(false, box->height);
        const float room = box->width - box->padding.resolveStart(true, box->width) - box->padding.resolveEnd(true, box->width);
        if (across <= 0 || down <= 0) continue;
        // With 620 of room and tiles 150 across, 620 / 150 gives 4 per row, and 9 pieces take (9 +
        // 3) / 4 = 3 rows. The minimum of 1 covers a box narrower than a tile, which would
        // otherwise lead to a division by zero.
        const size_t perRow = std::max<size_t>(1, static_cast<size_t>(room / across));
        const size_t rows = (box->children().size() + perRow - 1) / perRow;
        // The vertical padding is resolved against 0 rather than the box's height, since that
        // height is what is being worked out.
        const float needed = static_cast<float>(rows) * down + box->padding.resolveStart(false, 0) +
                             box->padding.resolveEnd(false, 0);
        // The half-pixel tolerance keeps rounding differences from requesting a new layout on each
        // frame.
        if (box->heightUnit != ovu::UnitPx || std::abs(box->heightValue - needed) > 0.5f) {
            box->heightUnit = ovu::UnitPx;
            box->heightValue = needed;
            changed = true;
        }
    }
    if (changed)
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

// ---------------------------------------------------------------- populating

bool SnapKitViewer::isPlainName(const std::string& name) {
    // Accepts a name only as a single path component, because names from the kit are joined to its
    // folder. "wing 2" passes and "../wing" fails on the slash. An empty name would mean the
    // folder itself. Bytes from 0x80 up pass, so UTF-8 names are kept.
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

void SnapKitViewer::populateSafely() {
    try {
        populate();
    } catch (const std::exception& e) {
        logError("The snap kit cannot be shown: %s", e.what());
        // A half-built page is dropped whole, and the raw selection pointer is cleared together
        // with the items it pointed into.
        if (foldersContainer) foldersContainer->removeAllChildren();
        items.clear();
        selectedItem = nullptr;
        setChosen(path());
    }
}

// Rebuilds the page from the job's lists. A box's userData is its index in kit.folders and a
// piece's is its index in that folder's documents; selectPiece depends on both.
void SnapKitViewer::populate() {
    if (foldersContainer) foldersContainer->removeAllChildren();
    if (environmentsFolder) {
        environmentsFolder->removeAllChildren();
        if (emptyEnvironment_) environmentsFolder->addChild(emptyEnvironment_);
    }
    items.clear();
    // Cleared directly and not through selectPiece, which would first restyle the old piece, and
    // that piece may already be gone.
    selectedItem = nullptr;
    setChosen(path());
    if (!importJob || !foldersContainer || !gridItemTemplate || !snapKitsFolderTemplate) return;
    const zip::SnapKitData& kit = *importJob;
    const path kitFolder(kit.kitFolder);
    ovu::UIManager* ui = ovu::UIManager::instance();
    // The unnamed (top) folder first, then the named ones in kit order: items follow the screen.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t j = 0; j < kit.folders.size(); ++j) {
            const auto& folder = kit.folders[j];
            // Pass 0 takes the unnamed folders and pass 1 the named ones. Folders "A", "", "B"
            // appear as "", "A", "B".
            if (folder.documents.empty() || folder.name.empty() != (pass == 0)) continue;
            if (pass == 1 && !isPlainName(folder.name)) {
                logError("Snap kit %s: folder name \"%s\" refused", kit.name.c_str(), folder.name.c_str());
                continue;
            }
            const path dir = pass == 0 ? kitFolder : kitFolder / path(folder.name);
            auto box = std::dynamic_pointer_cast<ovu::Container>(snapKitsFolderTemplate->cloneFromTemplate());
            if (!box) return;
            // The index in the kit's list, not the position on screen: reordered or skipped
            // folders make the two differ.
            box->userData = j;
            if (pass == 1 && snapKitsFolderCaptionTemplate) {
                auto caption = snapKitsFolderCaptionTemplate->cloneFromTemplate();
                if (auto* label = dynamic_cast<ovu::TextLabel*>(caption.get())) label->setText(folder.name.c_str());
                foldersContainer->addChild(caption);
            }
            foldersContainer->addChild(box);
            box->handlers().add(ovu::code::Press, &onPiecePress, this);
            box->handlers().add(ovu::code::DoubleClick, &onPieceDoubleClick, this);
            for (size_t i = 0; i < folder.documents.size(); ++i) {
                const std::string& name = folder.documents[i];
                if (!isPlainName(name)) {
                    logError("Snap kit %s: piece name \"%s\" refused", kit.name.c_str(), name.c_str());
                    continue;
                }
                auto piece = gridItemTemplate->cloneFromTemplate();
                // Refused names still count. With documents "a", "x/y", "b" the tile for "b" is
                // the second one but carries 2, which is its index in documents.
                piece->userData = i;
                if (auto* c = dynamic_cast<ovu::Container*>(piece.get())) {
                    if (auto* caption = c->findChildRaw<ovu::TextLabel>("caption")) caption->setText(name.c_str());
                    // The image is requested under the bare document name; selectPiece adds ".kvq"
                    // to the same path for the document.
                    if (auto* thumb = c->findChildRaw<ovu::Image>("thumbnail"); thumb && ui)
                        thumb->setTexture(ui->getImage((dir / path(name)).toString()));
                }
                box->addChild(piece);
                items.push_back(piece);
            }
        }
    if (environmentsFolder && snapKitsEnvironmentTemplate && !kit.environments.empty()) {
        // A refused folder name, an empty one included, drops all the kit's environments, while
        // the kept "empty" entry stays.
        if (!isPlainName(kit.environmentFolder)) {
            logError("Snap kit %s: environment folder \"%s\" refused", kit.name.c_str(), kit.environmentFolder.c_str());
        } else {
            const path dir = kitFolder / path(kit.environmentFolder);
            for (size_t i = 0; i < kit.environments.size(); ++i) {
                const std::string& name = kit.environments[i];
                if (!isPlainName(name)) {
                    logError("Snap kit %s: environment name \"%s\" refused", kit.name.c_str(), name.c_str());
                    continue;
                }
                auto item = snapKitsEnvironmentTemplate->cloneFromTemplate();
                item->userData = i;
                // An empty name marks an environment that came from the kit; onEnvironmentChosen
                // tells the two kinds apart by it.
                item->name.clear();
                if (auto* image = dynamic_cast<ovu::Image*>(item.get()); image && ui)
                    image->setTexture(ui->getImage((dir / path(name)).toString()));
                environmentsFolder->addChild(item);
            }
        }
    }
    // While the return widget is alive the page opens ready for the keyboard, with the first piece
    // selected and the focus on the viewer. Otherwise nothing is selected and the focus stays
    // where it is.
    if (!items.empty() && returnFocusWidget.lock()) {
        selectPiece(items.front().get());
        if (ui) ui->setFocus(weakSelf().lock());
    }
    if (ui) ui->requestLayout();
}

// ---------------------------------------------------------------- choosing

void SnapKitViewer::setChosen(const path& p) {
    // Path and text change together here; an empty text means that nothing is chosen, which is
    // what the Enter key tests.
    chosenPath_ = p;
    chosenText_ = p.empty() ? std::string() : p.toString();
}

// Moves the highlight and derives the chosen path; null clears both. The old piece gets the
// template's style back before the new one is styled, so selecting the same piece again leaves it
// highlighted.
void SnapKitViewer::selectPiece(ovu::Widget* piece) {
    if (selectedItem && gridItemTemplate) selectedItem->copyStyle(gridItemTemplate.get());
    selectedItem = piece;
    if (!piece || !importJob) {
        selectedItem = nullptr;
        setChosen(path());
        return;
    }
    if (selectedItemStyle) piece->copyStyle(selectedItemStyle.get());
    if (scrollPanel) scrollPanel->scrollToShow(piece);
    const auto& folders = importJob->folders;
    // A piece without a parent gets an index just past the last folder, so the range check below
    // rejects it and the chosen path is emptied.
    const size_t j = piece->parent ? piece->parent->userData : folders.size();
    if (j >= folders.size() || piece->userData >= folders[j].documents.size()) {
        setChosen(path());
        return;
    }
    const auto& folder = folders[j];
    path p(importJob->kitFolder);
    // For kit folder "kit", folder "walls" and document "corner" the result is
    // kit/walls/corner.kvq; the unnamed folder adds no level.
    if (!folder.name.empty()) p = p / path(folder.name);
    setChosen(p / path(folder.documents[piece->userData] + ".kvq"));
}

// Unlike a piece, which waits for a double click or Enter, an environment is raised as soon as it
// is clicked.
void SnapKitViewer::onEnvironmentChosen(ovu::Widget* item) {
    if (!item || item == environmentsFolder) return;
    // A named entry gives a bare file name without the kit folder: the "empty" one yields
    // "empty.kve". Kit entries have no name and are found by their index.
    if (!item->name.empty()) {
        setChosen(path(item->name + ".kve"));
    } else {
        if (!importJob || item->userData >= importJob->environments.size()) return;
        setChosen(path(importJob->kitFolder) / path(importJob->environmentFolder) /
                  path(importJob->environments[item->userData] + ".kve"));
    }
    raiseChosen();
}

// The event carries no path, so setChosen has to run before it.
void SnapKitViewer::raiseChosen() {
    ovu::Event e(ovu::code::Activate);
    dispatchEvent(&e, 1);
}

// Returns true when the key was used. With no pieces on the page all keys are left to others.
bool SnapKitViewer::onKeyDown(int32_t key) {
    if (items.empty()) return false;
    switch (key) {
        case SDLK_BACKSPACE:
            // The focus moves first, then the same key is sent again as a new event, so one press
            // both leaves the viewer and acts on the widget returned to. The key counts as used
            // even when that widget is gone.
            if (auto back = returnFocusWidget.lock()) {
                if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setFocus(back);
                ovu::KeyboardEvent again(ovu::code::KeyDown);
                again.key = key;
                back->dispatchEvent(&again, 1);
            }
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Enter with nothing chosen is swallowed without raising an event.
            if (!chosenText_.empty()) raiseChosen();
            return true;
        case SDLK_HOME: selectPiece(items.front().get()); return true;
        case SDLK_END: selectPiece(items.back().get()); return true;
        default: break;
    }
    bool forward = true;
    Move by = Move::Pieces;
    switch (key) {
        case SDLK_DOWN: by = Move::Rows; break;
        case SDLK_UP: by = Move::Rows, forward = false; break;
        case SDLK_RIGHT: break;
        case SDLK_LEFT: forward = false; break;
        case SDLK_PAGEDOWN: by = Move::Folders; break;
        case SDLK_PAGEUP: by = Move::Folders, forward = false; break;
        default: return false;
    }
    // Without a selection the keys start at the first piece.
    if (!selectedItem) selectPiece(items.front().get());
    else moveSelection(forward, by);
    return true;
}

// Walks items from the selection, passes the rest of its own group and stops in the next group at
// the piece with the same key. A group is a row, a single piece or a folder, depending on the kind
// of move.
void SnapKitViewer::moveSelection(bool forward, Move by) {
    const int n = static_cast<int>(items.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (items[static_cast<size_t>(i)].get() == selectedItem) start = i;
    // Stepping back from the first piece would start the loop at index -1.
    if (start < 0 || (!forward && start == 0)) return;
    auto groupOf = [&](int i, intptr_t& group, int& key) {
        const ovu::Widget* w = items[static_cast<size_t>(i)].get();
        switch (by) {
            case Move::Rows: {
                float x, y;
                placeIn(this, w, x, y);
                // The row is the piece's whole-pixel y and the key its x, so Up and Down look for
                // the same column. Both come from the laid-out offsets.
                group = static_cast<intptr_t>(y), key = static_cast<int>(x);
                break;
            }
            case Move::Pieces: group = i, key = 0; break;
            // The key is 0 throughout, so the first piece met in the other folder matches: Page
            // Down lands on the next folder's first piece, Page Up on the previous folder's last.
            case Move::Folders: group = reinterpret_cast<intptr_t>(w->parent), key = 0; break;
        }
    };
    intptr_t selGroup = 0, targetGroup = 0;
    int selKey = 0;
    groupOf(start, selGroup, selKey);
    bool inTarget = false;
    ovu::Widget *result = nullptr, *best = nullptr;
    int bestDiff = 0;
    for (int i = start + (forward ? 1 : -1);; i += forward ? 1 : -1) {
        // Running off the end selects the last piece, for example on Down in the bottom row.
        if (i >= n) {
            result = items.back().get();
            break;
        }
        ovu::Widget* piece = items[static_cast<size_t>(i)].get();
        intptr_t g = 0;
        int k = 0;
        groupOf(i, g, k);
        if (!inTarget && g == selGroup) {
            // Still in the starting group at index 0 means there is nothing before it, so Up in
            // the top row goes to the first piece.
            if (i == 0) {
                result = piece;
                break;
            }
            continue;
        }
        if (!inTarget) {
            inTarget = true;
            targetGroup = g;
        } else if (g != targetGroup) {
            result = best;
            break;
        }
        if (k == selKey) {
            result = piece;
            break;
        }
        // The smallest difference belongs to the piece furthest right, the fallback for a short
        // row. From x 300 into a row with pieces at 0 and 150, the differences are 300 and 150, so
        // the one at 150 is kept.
        if (!best || selKey - k < bestDiff) {
            best = piece;
            bestDiff = selKey - k;
        }
        if (i == 0) {
            result = piece;
            break;
        }
    }
    if (result && result != selectedItem) selectPiece(result);
}
