/*
 * Turns presses on the top tool bar into calls on the design screen, its File menu and the
 * canvas's current scene editor. attach finds the widgets by name and registers free functions
 * that pass each event to the TopToolbar held in the user data. The selected row of panelsToolbar
 * is the only record of design or print mode here, so mode and selectMode go straight to that
 * list. Button actions are chosen by the name of the widget the event came from, so renaming a
 * widget disconnects it.
 */
#include "screens/top_toolbar.h"

#include "ovu/menu.h"
#include "ovu/menu_popup.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/selection_list.h"
#include "screens/design_screen.h"
#include "screens/object_tab_bar.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

TopToolbar* topBarOf(ovu::Event* e) { return static_cast<TopToolbar*>(e->userData); }
void onButtonPress(ovu::Event* e) { topBarOf(e)->onButton(e); }
void onSwitch(ovu::Event* e) { topBarOf(e)->onDesignPrintSwitch(e); }
void onStore(ovu::Event* e) { topBarOf(e)->onStoreButton(e); }

// An unknown id gives null, which the dynamic casts in attach pass on as null.
std::shared_ptr<ovu::Widget> namedIn(DesignScreen& s, const char* id) {
    auto it = s.namedWidgets.find(id);
    return it == s.namedWidgets.end() ? nullptr : it->second;
}

constexpr float kZoomStep = 10.f;

}  // namespace

// Activates the menu entry itself, so a tool-bar button runs the same handlers as the menu. A
// missing menu or entry does nothing.
void runFileMenuItem(DesignScreen& screen, const std::string& item) {
    auto entry = screen.fileMenu ? screen.fileMenu->findItem(item) : nullptr;
    if (!entry) return;
    ovu::MenuEvent e(ovu::code::Activate);
    entry->dispatchEvent(&e);
}

TopToolbar::~TopToolbar() = default;

std::shared_ptr<ovu::Widget> TopToolbar::clone() const {
    auto c = std::make_shared<TopToolbar>(*this);
    cloneChildrenInto(*c);
    return c;
}

std::shared_ptr<ovu::Widget> NavigationBar::clone() const {
    auto c = std::make_shared<NavigationBar>(*this);
    cloneChildrenInto(*c);
    return c;
}

// The screen must not be null. Apart from that, each widget is optional: one that is missing or of
// another type leaves its pointer null and its handlers unregistered.
void TopToolbar::attach(DesignScreen* screen) {
    designScreen = screen;
    panelsToolbar = dynamic_cast<ovu::SelectionList*>(namedIn(*screen, "panelsToolbar").get());
    topToolbar = dynamic_cast<ovu::Container*>(namedIn(*screen, "topToolbar").get());
    printPanel = namedIn(*screen, "printPanel");
    printBedLayoutPanel = namedIn(*screen, "printBedLayoutPanel");
    objectTabBar = dynamic_cast<ObjectTabBar*>(namedIn(*screen, "objectTabBar").get());
    if (auto* more = dynamic_cast<ovu::MoreButton*>(namedIn(*screen, "moreToolsButton").get()))
        more->isSeparator = [](ovu::Widget& w) { return w.name == "sep"; };
    if (panelsToolbar) {
        if (auto store = panelsToolbar->getChild("storeButton")) store->handlers().add(ovu::code::Release, &onStore, this);
        panelsToolbar->handlers().add(ovu::code::Activate, &onSwitch, this);
        // Gives mode a name from the start, without replacing a row that is already selected.
        if (panelsToolbar->getSelectedName().empty()) panelsToolbar->selectItem("designButton", false);
    }
    if (topToolbar) topToolbar->handlers().add(ovu::code::Press, &onButtonPress, this);
    // Tools in the "moreTools" widget go through the same handler, so a button acts alike in
    // either place.
    if (auto more = namedIn(*screen, "moreTools")) more->handlers().add(ovu::code::Press, &onButtonPress, this);
}

std::string TopToolbar::mode() const { return panelsToolbar ? panelsToolbar->getSelectedName() : std::string(); }

void TopToolbar::selectMode(const std::string& button) {
    if (panelsToolbar) panelsToolbar->selectItem(button, false);
}

// The row is read from the list, not from the event. A row that is neither of the two changes no
// view, but layout is still requested.
void TopToolbar::onDesignPrintSwitch(ovu::Event*) {
    if (!designScreen || !panelsToolbar) return;
    const std::string row = panelsToolbar->getSelectedName();
    if (row == "designButton") designScreen->showDesignView();
    else if (row == "printButton") designScreen->showPrintPreview();
    designScreen->requestLayout();
}

// Opens the store only if the widget released is also the one pressed; a press begun elsewhere and
// released over the button is ignored.
void TopToolbar::onStoreButton(ovu::Event* e) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!designScreen || !ui || !e->origin || ui->pressed.get() != e->origin) return;
    designScreen->openStorePage();
    e->defaultPrevented = true;
}

// The three file buttons work without a canvas, while the others need a current editor. An unknown
// name runs no action, yet the listener call and the layout request at the end still happen.
void TopToolbar::onButton(ovu::Event* e) {
    if (!designScreen || !e->origin) return;
    DesignScreen& s = *designScreen;
    PLXRcanvas* canvas = s.canvas;
    SceneEditor* editor = canvas ? canvas->currentEditor() : nullptr;
    const std::string& name = e->origin->name;
    bool sync = false;
    if (name == "newfileBtn") {
        runFileMenuItem(s, "New");
    } else if (name == "openfileBtn") {
        runFileMenuItem(s, "Open");
    } else if (name == "saveBtn") {
        runFileMenuItem(s, "Save");
    } else if (editor) {
        SceneEditor& ed = *editor;
        // Cut is a deletion that is also handed the canvas clipboard.
        if (name == "cutBtn") ed.deleteSelection(&canvas->clipboard);
        else if (name == "copyBtn") ed.copySelection(canvas->clipboard);
        else if (name == "pasteBtn") ed.pasteClipboard(canvas->clipboard);
        else if (name == "undoBtn") ed.undo();
        else if (name == "redoBtn") ed.redo();
        else if (name == "selectAllButton") ed.selectAll(true);
        else if (name == "deselectAllButton") ed.selectAll(false);
        else if (name == "wireframeBtn") ed.toggleWireframe(), sync = true;
        else if (name == "solidBtn") ed.toggleSolid(), sync = true;
        else if (name == "xrayBtn") ed.xray = !ed.xray;
        else if (name == "orthoBtn") ed.camera.orthographic = true, sync = true;
        else if (name == "perspBtn") ed.camera.orthographic = false, sync = true;
        else if (name == "zoomInBtn") ed.zoom(kZoomStep, true, true), sync = true;
        else if (name == "zoomOutBtn") ed.zoom(-kZoomStep, true, true), sync = true;
        else if (name == "zoomSelectBtn") ed.zoomToSelection(), sync = true;
        else if (name == "centralBtn") ed.resetView(), sync = true;
        else if (name == "panBtn") canvas->beginPanMode();
    }
    // Runs after the action, so the view controls are synchronised with the camera and display
    // state it left behind.
    if (sync) s.syncViewControls();
    if (canvas) canvas->notifySelectionListener(1);
    s.requestLayout();
}
