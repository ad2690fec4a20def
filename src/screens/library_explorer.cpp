/*
 * Connects the cloud library panel with the open documents: activating an entry or kit piece opens
 * it, merges it or drops it into the scene. attach has to run first, as it supplies the screen,
 * the documents interface and the handlers. A file already on disk is imported at once. Otherwise
 * the request waits, either in openingEntry with a loading dialog or as a placeholder model
 * recorded in dropPlaceholders, and the download callbacks complete it by entry id. Replacing
 * placeholders changes model positions, so the undo history is renumbered along with them.
 */
#include "screens/library_explorer.h"

#include <algorithm>
#include <functional>

#include "app/app_settings.h"
#include "app/core/temporary_files.h"
#include "app/core/text.h"
#include "cloud/cloud_request.h"
#include "cloud/cloud_service.h"
#include "cloud/sync/cloud_library.h"
#include "cloud/sync/cloud_task.h"
#include "cloud/ui/cloud_library_panel.h"
#include "ovu/menu.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/progress_overlays.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "screens/design_screen.h"
#include "screens/import_wizards.h"
#include "screens/snap_kit_viewer.h"
#include "view/canvas.h"
#include "view/draw_primitives.h"
#include "model/undo_history.h"
#include "view/scene_editor.h"

namespace {

// Import flags of the design screen's open operations.
constexpr uint32_t kOpenNew = 0, kMerge = 2, kMergeDrop = 3, kMergePlaceholder = 14;

// The handlers below are registered with the explorer itself as user data, which is what makes
// this cast valid.
LibraryExplorer* explorerOf(void* data) { return static_cast<LibraryExplorer*>(data); }

void onLibraryActivate(ovu::Event* e) { explorerOf(e->userData)->onLibraryItemActivated(); }

void onExpandRelease(ovu::Event* e) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    // A release counts on the button that took the press (or one of its icons).
    if (ui && ui->pressed) {
        // Climbs from the pressed widget to the button that has the handler. Reaching the root
        // first means the press began elsewhere, and the release is ignored.
        ovu::Widget* w = ui->pressed.get();
        while (w && w != e->current) w = w->parent;
        if (!w) return;
    }
    explorerOf(e->userData)->toggleExpanded();
}

void onNavigationUp(ovu::Event*) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

void onMenuOpen(ovu::MenuEvent* e) { explorerOf(e->userData)->openSelectedEntry(false); }
void onMenuMerge(ovu::MenuEvent* e) { explorerOf(e->userData)->openSelectedEntry(true); }
void onSnapKitMenu(ovu::MenuEvent* e) {
    if (e->origin) explorerOf(e->userData)->onSnapKitMenuItem(*e->origin);
}

// A missing menu or item is skipped. The handler is registered through the once-only call, so
// attaching again does not make one click act twice.
void bindMenuItem(ovu::PopupMenu* menu, const char* item, ovu::MenuHandlerFn fn, void* data) {
    auto found = menu ? menu->findItem(item) : nullptr;
    if (found) registerMenuHandlerOnce(*found, ovu::code::Activate, fn, data);
}

// A design of no kind this program opens, named.
void refuseKind(const CloudEntry& entry) {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) {
        const std::string text = ui->translations().translate("msgFileNotSupported");
        ui->showMessageBox(0x20, SceneEditor::aboutFile(entry.displayName, text));
    }
}

// The name an import takes an entry's kind from: the type the store sent the design as, when it
// is one this program reads (a store design's name need not end in its kind), else its own name.
std::string kindSourceOf(const CloudEntry& entry) {
    // With the store type "stl", a design called "Dragon" is tried as "design.stl"; that name is
    // returned only if its kind is recognised, otherwise "Dragon" is.
    if (!entry.storeFileType.empty()) {
        const std::string typed = "design." + entry.storeFileType;
        if (documentKindFromFileName(typed) != kDocUnknown) return typed;
    }
    return entry.displayName;
}

// Why a design could not be opened from the library, in the user's words.
void showDownloadFailure(const CloudEntry& entry, int32_t code) {
    // The general message stands for codes not listed below; only causes with their own wording
    // replace it.
    const char* key = "msgDownloadFailed";
    if (code == CloudLocalWriteFailure) key = "msgDownloadNoSpace";
    else if (code == CloudLocalReadOnly) key = "msgDownloadReadOnly";
    else if (code == CloudLocalIoError) key = "msgDownloadDiskError";
    else if (code == TaskDamagedDownload) key = "msgDownloadDamaged";
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->showMessageBox(0x20, ui->translations().format1(key, entry.displayName));
}

// Undo steps name top-level models by position: after the list changed under them they are
// made to name the same models again. newOf maps an old position to its new one (-1: gone).
void remapIndex(int32_t& i, const std::function<int32_t(int32_t)>& newOf) {
    // A negative index means that the step names no model, so it must not be passed to newOf.
    if (i >= 0) i = newOf(i);
}

// Builds a fresh bit set, since moving bits in place could overwrite ones not read yet. With model
// 1 of three erased, the bits 1,0,1 become 1,1: bit 0 stays and bit 2 moves to 1. Bits whose model
// is gone, or whose new position lies past the end, are dropped.
void remapBits(Scene::SelectionBits& bits, size_t newSize, const std::function<int32_t(int32_t)>& newOf) {
    Scene::SelectionBits out(std::min(bits.size(), newSize), false);
    for (size_t i = 0; i < bits.size(); ++i) {
        const int32_t to = newOf(static_cast<int32_t>(i));
        if (bits[i] && to >= 0 && static_cast<size_t>(to) < out.size()) out[static_cast<size_t>(to)] = true;
    }
    bits = std::move(out);
}

void remapEntry(HistoryEntry& e, size_t newSize, const std::function<int32_t(int32_t)>& newOf) {
    remapBits(e.selection, newSize, newOf);
    remapBits(e.selectionAfter, newSize, newOf);
    // Every field that holds a top-level position has to be in this list; one left out would point
    // undo at the wrong model after a drop is resolved.
    for (int32_t* i : {&e.modelIndex, &e.listIndex, &e.groupIndex, &e.replacedIndex, &e.firstIndex, &e.secondIndex,
                       &e.thirdIndex})
        remapIndex(*i, newOf);
}

void remapHistory(UndoHistory& h, size_t newSize, const std::function<int32_t(int32_t)>& newOf) {
    for (HistoryEntry& e : h.entries) remapEntry(e, newSize, newOf);
    // The current step is kept outside entries and needs the same renumbering.
    remapEntry(h.current, newSize, newOf);
}

}  // namespace

// ---------------------------------------------------------------- the hourglass

void WaterClockDisplayObject::draw(SceneModel& node, MeshPool&, const Matrix34& model, const Matrix34& view,
                                   bool useMaterial, CIwMaterial*, uint32_t, int) {
    if (!useMaterial) return;  // picking and the other passes get nothing
    gfxSetModelMatrix(model.multiply(view));
    const Vec3 lo = node.modelBox.min, hi = node.modelBox.max;
    drawWireBox(lo, hi);
    // Progress comes straight from the download callback, so it is clamped to keep the water
    // inside the box.
    const float p = std::clamp(progress, 0.f, 1.f);
    const float h = (hi.y - lo.y) * p;
    // Before the first progress only the wire box is shown.
    if (h <= 0.f) return;
    const uint8_t rgba[4] = {84, 180, 205, 128};
    applyColourAndTexture(rgba, -1);
    // The water is one flat colour, whatever the view's light: a placeholder, not a solid.
    const bool lit = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    if (lit) gfxLightingOff();
    // The box is given by its centre and half sizes. In a box 20 high at progress 0.25 the water
    // is 5 high, so its centre lies 2.5 above the floor and its half height is 2.5.
    drawSolidBox({(lo.x + hi.x) / 2, lo.y + h / 2, (lo.z + hi.z) / 2}, {(hi.x - lo.x) / 2, h / 2, (hi.z - lo.z) / 2});
    if (lit) gfxLightingOn();
}

std::shared_ptr<ovu::Widget> FileExplorer::clone() const {
    auto c = std::make_shared<FileExplorer>(*this);
    cloneChildrenInto(*c);
    return c;
}

// ---------------------------------------------------------------- the explorer

LibraryExplorer::LibraryExplorer(const LibraryExplorer& o)
    : ovu::PagesContainer(o), CloudExplorer(), screen(o.screen), expanded(o.expanded) {}

LibraryExplorer::~LibraryExplorer() = default;

std::shared_ptr<ovu::Widget> LibraryExplorer::clone() const {
    // The copy constructor takes over only the screen and the expanded flag from this class, so a
    // clone needs its own attach before it can open anything.
    auto c = std::make_shared<LibraryExplorer>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Finds the parts by name, puts the cloud pages and the kit viewer in place, restores the panel's
// state and binds the handlers. With a null screen it only stores the two pointers. A missing part
// is logged and left null, and the code that uses it checks for that.
void LibraryExplorer::attach(DesignScreen* s, ExplorerDocuments* docs) {
    screen = s;
    documents = docs;
    if (!s) return;
    auto named = [s](const char* name) -> std::shared_ptr<ovu::Widget> {
        auto it = s->namedWidgets.find(name);
        if (it == s->namedWidgets.end() || !it->second) {
            ovu::logMissingPart("libraryExplorer", name);
            return nullptr;
        }
        return it->second;
    };
    expandButton = named("expandLibraryExplorerButton").get();
    openIcon = named("expandLibraryExplorerOpenIcon").get();
    closeIcon = named("expandLibraryExplorerCloseIcon").get();
    // The three cloud pages are this panel's pages; the library page holds the kit viewer.
    for (const char* page : {"cloudLogin", "cloudProgress", "cloudLibrary"})
        if (auto w = named(page)) addChild(w);
    libraryPanel = dynamic_cast<CloudLibraryPanel*>(named("cloudLibrary").get());
    if (libraryPanel) {
        auto mine = std::dynamic_pointer_cast<SnapKitViewer>(named("snapKitViewer"));
        auto slot = libraryPanel->getChild("snapKitViewer");
        // The library page comes with its own child of this name, which the screen's viewer
        // replaces. If that viewer is already in place, as on a second attach, nothing is swapped.
        if (mine && slot && slot != mine) {
            const auto& list = libraryPanel->children();
            // The position is taken before the child is removed, so that the viewer goes in at the
            // same place among its siblings.
            const size_t at = size_t(std::find(list.begin(), list.end(), slot) - list.begin());
            mine->visibility = slot->visibility;
            libraryPanel->removeChild(slot.get());
            libraryPanel->insertChild(mine, at);
        }
        viewer = mine.get();
    }
    showCloudPage(CloudPage::Login);
    // Without settings the panel starts expanded.
    expanded = !s->settings || s->settings->libraryPanelExpanded;
    applyExpanded();
    if (libraryPanel) libraryPanel->handlers().add(ovu::code::Activate, &onLibraryActivate, this);
    if (expandButton) expandButton->handlers().add(ovu::code::Release, &onExpandRelease, this);
    // Looked up directly instead of through named, so a layout without this button is not logged
    // as missing a part.
    if (auto up = s->namedWidgets.find("navigationBarUpButton"); up != s->namedWidgets.end() && up->second)
        up->second->handlers().add(ovu::code::Release, &onNavigationUp, this);
    auto menu = [s](const char* name) {
        auto it = s->menus.find(name);
        return it == s->menus.end() ? nullptr : it->second.get();
    };
    bindMenuItem(menu("gridContextMenu"), "merge_file", &onMenuMerge, this);
    bindMenuItem(menu("gridContextMenu"), "open_file", &onMenuOpen, this);
    if (ovu::PopupMenu* kit = menu("snapKitContextMenu")) {
        // Removed before it is added, so that a repeated attach leaves one handler. It sits on the
        // menu as a whole and learns the chosen item from the event's origin.
        kit->removeHandler(ovu::code::Activate, &onSnapKitMenu);
        kit->addHandler(ovu::code::Activate, &onSnapKitMenu, this);
    }
}

// Brings the widgets in line with the expanded flag. The two icons are opposites: the open icon
// shows while the panel is collapsed, the close icon while it is expanded.
void LibraryExplorer::applyExpanded() {
    visibility = expanded ? ovu::Visible : ovu::Collapsed;
    if (openIcon) openIcon->visibility = expanded ? ovu::Collapsed : ovu::Visible;
    if (closeIcon) closeIcon->visibility = expanded ? ovu::Visible : ovu::Collapsed;
}

void LibraryExplorer::toggleExpanded() {
    expanded = !expanded;
    applyExpanded();
    if (screen && screen->settings) {
        // Saved at once, so the choice is there for the next attach.
        screen->settings->libraryPanelExpanded = expanded;
        screen->settings->saveUserSettings();
    }
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
    if (screen) screen->requestLayout();
}

void LibraryExplorer::refreshCloudView() {
    // Does nothing until the panel is attached and has a library, as there is no list to refresh
    // before that.
    if (libraryPanel && libraryPanel->isAttached() && libraryPanel->library) libraryPanel->refreshView(true, false, false);
}

// ---- CloudExplorer ----

void LibraryExplorer::showCloudPage(CloudPage page) {
    page_ = page;
    const char* id = page == CloudPage::Login ? "cloudLogin" : page == CloudPage::Progress ? "cloudProgress" : "cloudLibrary";
    // Pages are matched by their id, and only children of this panel are considered, which is why
    // attach adds the three pages first.
    for (const auto& child : children())
        if (child->id == id) showPage(child);
    if (screen) screen->requestLayout();
}

CloudKitViewer* LibraryExplorer::kitViewer() { return viewer; }

// ---- activation ----

bool LibraryExplorer::dragInProgress() const { return screen && screen->isDragging(); }

std::string LibraryExplorer::chosenKitPath() const { return viewer ? viewer->chosenPath() : std::string(); }

// A snap kit file changes the scene's background, whether clicked or dragged; other files are
// merged into the current scene as models. Without a current editor nothing happens.
void LibraryExplorer::openKitPiece(const std::string& file, bool drag) {
    SceneEditor* editor = documents ? documents->currentEditor() : nullptr;
    if (!editor) return;
    if (documentKindFromFileName(file) == kDocSnapKit) {
        // Exactly "empty" removes the background; "Empty.kve" is another file on this system.
        if (path(file).stem() == "empty") editor->removeBackground();
        else editor->loadBackground(file);
        return;
    }
    if (file.empty()) return;  // nothing chosen
    const bool ok = documents->openFilesIntoScene(*editor, file, file, drag ? kMergeDrop : kMerge);
    if (!drag) {
        // Takes the keyboard focus off the panel after a click. A drag goes on to placement
        // instead, and only if the import succeeded, since otherwise there is nothing to place.
        if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
    } else if (ok) {
        editor->beginDropPlacement();
    }
}

void LibraryExplorer::onLibraryItemActivated() {
    if (!libraryPanel || !documents) return;
    // While a kit is open the activation is about one of its pieces, so this is tested before
    // currentEntry.
    if (libraryPanel->snapKitEntry) {
        openKitPiece(chosenKitPath(), dragInProgress());
        return;
    }
    if (!dragInProgress()) {
        openSelectedEntry(false);
        return;
    }
    if (libraryPanel->currentEntry) dropEntry(libraryPanel->currentEntry);
}

// Imports the file at once if it is on disk, otherwise puts a placeholder in the scene that
// onCloudFileDownloaded later replaces. The caller must have checked that documents is set.
void LibraryExplorer::dropEntry(const CloudEntryPtr& entry) {
    SceneEditor* editor = documents->currentEditor();
    if (!editor) return;
    const path local = documents->localFileForEntry(entry, true);
    if (!local.empty()) {
        if (documents->openFilesIntoScene(*editor, local.toString(), kindSourceOf(*entry), kMergeDrop))
            editor->beginDropPlacement();
        return;
    }
    // The old selection is cleared first, so that the placement begun below does not take other
    // models along.
    editor->selectAll(false);
    std::shared_ptr<WaterClockDisplayObject> clock;
    auto node = dropPlaceholders.find(entry->id);
    // The map holds the clock weakly, so the lock fails once no placeholder uses it any longer.
    if (node != dropPlaceholders.end()) clock = node->second.lock();
    // Repeated drops of one entry into the same editor share a clock, so one progress value fills
    // them all and one download resolves them all. Another editor needs its own clock, because
    // resolvePlaceholders searches only the clock's editor.
    if (!clock || clock->editor != editor) {
        clock = std::make_shared<WaterClockDisplayObject>();
        clock->editor = editor;
        dropPlaceholders[entry->id] = clock;
    }
    editor->addDisplayObject(clock);
    editor->beginDropPlacement();
    logInfo("Library drop: %s waits for its file", entry->displayName.c_str());
}

void LibraryExplorer::openSelectedEntry(bool merge) {
    if (!libraryPanel || !documents) return;
    const CloudEntryPtr entry = libraryPanel->currentEntry;
    if (!entry) return;
    // Checked before the file is asked for, so the user does not wait for a download that could
    // not be opened.
    if (!documents->handlesEntry(*entry)) {
        refuseKind(*entry);
        return;
    }
    const path local = documents->localFileForEntry(entry, true);
    if (local.empty()) {
        // There is one slot for a waiting request, so opening another entry replaces the earlier
        // one. The merge choice is kept with it because the download callback brings only the
        // entry.
        openingMerge = merge;
        openingEntry = entry;
        if (LoadingModelDialog* dialog = documents->loadingDialog()) dialog->open(entry->isFont());
        return;
    }
    // Forgets an earlier request that is still waiting; its download may finish later but no
    // longer opens anything by itself.
    openingEntry.reset();
    openEntry(entry, merge);
}

// Expects the file to be on disk already, so it is called either straight after that check or from
// the download callback. A font opens the text dialog, a merge goes into the current scene, and
// the rest goes into a new editor.
void LibraryExplorer::openEntry(const CloudEntryPtr& entry, bool merge) {
    if (!entry || !documents) return;
    SceneEditor* current = documents->currentEditor();
    if (entry->isFont()) {
        // A font cannot be merged, and it needs an editor to carry it to the text tool.
        if (merge || !current) return;
        current->textToolFont = std::make_shared<CloudEntryRef>(entry);
        documents->showTextDialog();
        return;
    }
    // A user's own file marked with the "_loc" property is read from its local copy; other entries
    // come from the download cache.
    const path local = entry->kind == UserFile && entry->hasProperty("_loc") ? documents->localCopyPath(*entry)
                                                                              : documents->cachePathOf(*entry);
    const std::string kindSource = kindSourceOf(*entry);
    // A file neither its name nor the store says the kind of, and whose bytes are of no kind the
    // import recognises, is refused in words, never opened as nothing.
    const bool knownKind = documentKindFromFileName(path(kindSource).fileName()) != kDocUnknown;
    auto refuseUnknown = [&](bool opened) {
        // Speaks up only when the import failed and the kind was unknown. An unknown name whose
        // bytes were recognised counts as opened and gets no message.
        if (opened || knownKind) return;
        logError("Library design %s is of no kind this program opens", entry->id.c_str());
        refuseKind(*entry);
    };
    if (merge) {
        if (current) refuseUnknown(documents->openFilesIntoScene(*current, local.toString(), kindSource, kMerge));
        return;
    }
    std::unique_ptr<SceneEditor> editor = documents->makeNewEditor();
    if (!editor) return;
    // A .kvq entry stays linked to its cloud entry and folder as the same document. Other kinds
    // are imported into a fresh document that only borrows the name, so "Vase.stl" becomes
    // "Vase.kvq".
    if (endsWithNoCase(entry->displayName, ".kvq")) {
        std::shared_ptr<ICloudEntry> folder;
        if (libraryPanel && libraryPanel->currentFolder) folder = std::make_shared<CloudEntryRef>(libraryPanel->currentFolder);
        editor->setCloudDocument(folder, std::make_shared<CloudEntryRef>(entry));
    } else {
        path name(entry->displayName);
        name.replaceExtension(".kvq");
        editor->setDocumentPath(name, 0);
    }
    // The editor is given its name or cloud link first, because ownership passes on here and the
    // local pointer is empty afterwards.
    refuseUnknown(documents->openInNewEditor(std::move(editor), local.toString(), kindSource, kOpenNew));
}

void LibraryExplorer::onSnapKitMenuItem(const ovu::PopupMenuItem& item) {
    if (!documents) return;
    const std::string file = chosenKitPath();
    if (item.name == "merge_file") {
        if (SceneEditor* editor = documents->currentEditor()) documents->openFilesIntoScene(*editor, file, file, kMerge);
        return;
    }
    // Items other than merge_file open the piece in a new tab. The current editor is asked for
    // only after the tab is made, so that the file goes into the new document.
    documents->newDocumentTab();
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setFocus(nullptr);
    if (SceneEditor* editor = documents->currentEditor()) documents->openFilesIntoScene(*editor, file, file, kOpenNew);
}

// ---- downloads ----

bool LibraryExplorer::onCloudDownloadProgress(const CloudEntryPtr& entry, float fraction) {
    if (!entry) return false;
    // Compared by id, not by pointer, so a different object for the same entry still matches.
    if (openingEntry && openingEntry->id == entry->id) {
        LoadingModelDialog* dialog = documents ? documents->loadingDialog() : nullptr;
        if (!dialog) return false;
        dialog->setProgress(fraction);
        // The return value passes the dialog's cancel state back to the download. A drop has no
        // dialog and so returns false.
        return dialog->cancelled;
    }
    auto node = dropPlaceholders.find(entry->id);
    if (node != dropPlaceholders.end())
        if (auto clock = node->second.lock()) clock->progress = fraction;
    return false;
}

// Finishes whatever was waiting for the entry, in a fixed order: a request to open it, then a kit
// whose download failed, then placeholders in a scene. The first that applies ends the call.
void LibraryExplorer::onCloudFileDownloaded(const CloudEntryPtr& entry, bool success, int32_t code) {
    if (!entry) return;
    if (openingEntry && openingEntry->id == entry->id) {
        LoadingModelDialog* dialog = documents ? documents->loadingDialog() : nullptr;
        // A download the user cancelled needs no word; any other failure is told, with its cause.
        const bool cancelled = code == CloudCancelled || (dialog && dialog->cancelled);
        if (dialog) dialog->close();
        // The request is moved out of the slot before openEntry runs, so the member no longer
        // shows it as waiting and the entry stays alive through the local pointer.
        const CloudEntryPtr opening = openingEntry;
        openingEntry.reset();
        if (success)
            openEntry(opening, openingMerge);
        else if (!cancelled)
            showDownloadFailure(*opening, code);
        return;
    }
    if (!success && libraryPanel && libraryPanel->snapKitEntry && libraryPanel->snapKitEntry->id == entry->id) {
        // The kit being opened in the panel's kit viewer.
        if (code != CloudCancelled) showDownloadFailure(*entry, code);
        return;
    }
    auto node = dropPlaceholders.find(entry->id);
    if (node == dropPlaceholders.end()) return;
    // This shared pointer must last through resolvePlaceholders: removing the final placeholder
    // drops the scene's last reference, while the loop there still compares against the clock's
    // address.
    auto clock = node->second.lock();
    if (!clock) return;  // the node stays; a later drop of the entry reuses it
    dropPlaceholders.erase(node);
    resolvePlaceholders(entry, *clock, success);
}

void LibraryExplorer::resolvePlaceholders(const CloudEntryPtr& entry, WaterClockDisplayObject& clock, bool success) {
    // The placeholders belong to the tab they were dropped in; a closed tab has none left.
    SceneEditor* editor = clock.editor;
    // The clock has only a plain pointer to its editor, so the check that the editor is still open
    // must come before the pointer is used.
    if (!editor || !documents || !documents->isOpenEditor(editor)) return;
    auto& models = editor->scene.models;
    editor->selectAll(false);
    const std::string file = success ? documents->cachePathOf(*entry).toString() : std::string();
    // Handles one placeholder per round and searches again, because an import and an erase both
    // change the list. Every round overwrites or erases one, so the loop ends.
    for (;;) {
        int at = -1;
        for (int i = static_cast<int>(models.size()) - 1; i >= 0; --i)
            if (models[static_cast<size_t>(i)].displayObject.get() == &clock) {
                at = i;
                break;
            }
        if (at < 0) break;
        const size_t i = static_cast<size_t>(at);
        // A placeholder the user deleted goes without an import.
        const bool deleted = models[i].deleted;
        // The size tells whether the import really added a model. Positions are used across the
        // import, not references, since a growing list may move its elements.
        const size_t before = models.size();
        if (success && !deleted && documents->openFilesIntoScene(*editor, file, kindSourceOf(*entry), kMergePlaceholder) &&
            models.size() > before) {
            // The import puts its model at the end. It is taken from there, given the
            // placeholder's transform and stored in its slot, so the positions of the other models
            // do not change.
            SceneModel made = std::move(models.back());
            models.pop_back();
            made.localTransform = models[i].localTransform;
            made.update();
            made.selected = 1;
            models[i] = std::move(made);
            const Vec3 at3 = models[i].localTransform.translation();
            logInfo("Library drop: %s stands at %.1f %.1f %.1f", entry->displayName.c_str(), at3.x, at3.y, at3.z);
            // The import's steps named the model at the end; it now stands in the placeholder's place.
            const int32_t last = static_cast<int32_t>(models.size());
            // With three models and the placeholder at 1, the import stood at 3: steps naming 3
            // now name 1, steps naming the placeholder get -1, and 0 and 2 stay.
            remapHistory(editor->history, models.size(), [at, last](int32_t k) { return k == last ? at : k == at ? -1 : k; });
        } else {
            // Used after a failed download or import and for a deleted placeholder. With position
            // 1 erased, steps naming 2 now name 1 and steps naming 1 get -1.
            models.erase(models.begin() + at);
            remapHistory(editor->history, models.size(), [at](int32_t k) { return k == at ? -1 : k > at ? k - 1 : k; });
        }
    }
    // Once, after the last round, since the selection may have changed with each model put in
    // place.
    editor->refreshManipulator(false);
}
