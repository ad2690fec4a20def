/*
 * Turns presses, releases and keys on the tool column into calls on the canvas's current editor.
 * attach has to run first: it finds the widgets by name and binds the free functions below, which
 * get the toolbar back from the event's user data. The event members reduce an event to a widget
 * name and pass it to an action such as runTool, addShape or runBoolean. The lit row, the editor's
 * tool and the manipulator mode are separate state, which the actions have to keep in step. An
 * open pop-out is followed by a release handler on the whole screen until it has closed.
 */
#include "screens/left_toolbar.h"

#include <SDL_keycode.h>

#include "model/primitives.h"
#include "ovu/font_catalogue.h"
#include "ovu/screen_stack.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/selection_list.h"
#include "screens/design_screen.h"
#include "screens/dynamic_toolbar.h"
#include "screens/pop_out_icon.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// Valid only for handlers registered with the toolbar itself as user data, as attach does for
// those bound here.
LeftToolbar* barOf(ovu::Event* e) { return static_cast<LeftToolbar*>(e->userData); }
void onTool(ovu::Event* e) { barOf(e)->onToolButton(e); }
void onPopOut(ovu::Event* e) { barOf(e)->onPopOutButtonTouched(e); }
void onAfterPopOut(ovu::Event* e) { barOf(e)->onClickAfterPopOut(e); }
void onShape(ovu::Event* e) { barOf(e)->onShapeButton(e); }
void onBoolean(ovu::Event* e) { barOf(e)->onBooleanChoice(e); }
void onBooleanHover(ovu::Event* e) { barOf(e)->previewBooleanChoice(e); }
void onText(ovu::Event* e) { barOf(e)->addTextFromTextTool(e); }
// The tool rows change only through the tool table, never by the list's own release.
void keepToolSelection(ovu::Event* e) { e->defaultPrevented = true; }
// Return or Space on the focused bar runs the row the arrows moved to, as a press on it does.
void onToolKey(ovu::Event* e) {
    auto* k = static_cast<ovu::KeyboardEvent*>(e);
    // With a modifier held the key is left unconsumed, so a shortcut such as Ctrl+Return can still
    // reach other handlers.
    if (k->modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return;
    if (k->key != SDLK_RETURN && k->key != SDLK_KP_ENTER && k->key != SDLK_SPACE) return;
    // A held key runs the tool once; its repeat would open the text dialog again and again.
    if (!k->repeat) barOf(e)->runFocusedTool();
    // Repeats are consumed too, although they run nothing; otherwise a held Space would go on to
    // whatever else listens for it.
    e->status = ovu::kConsumed;
}
void onBooleanButton(ovu::Event* e) {
    auto* bar = barOf(e);
    if (SceneEditor* ed = bar->designScreen && bar->designScreen->canvas ? bar->designScreen->canvas->currentEditor()
                                                                         : nullptr)
        ed->setTool(9, true);
}

// One row of the tool table: the widget name to match, the value for manipulator.mode and the
// number for setTool. The knife row, for example, gives mode 3 and tool 5, while sculpt sets tool
// 4 and leaves the mode as it was.
struct ToolRow {
    const char* id;
    int handleMode;  // -1 unchanged
    int32_t tool;
};
// The text tool is handled apart (it opens its dialog and leaves the row and handles alone).
constexpr ToolRow kTools[] = {
    {"selectButton", 0, 0}, {"mirrorButton", 1, 2},  {"alignButton", 2, 1},    {"knifeButton", 3, 5},
    {"stretchButton", 3, 6}, {"sculptButton", -1, 4}, {"supportButton", -1, 3},
};

struct ShapeRow {
    const char* name;
    PanelShape shape;
};
// Shapes that are built in code. A button name that is not listed here is taken by addShape as the
// name of an .obj file, so a new file shape needs no row.
constexpr ShapeRow kShapes[] = {
    {"cubeButton", PanelShape::Cube},       {"coneButton", PanelShape::Cone},
    {"cylinderButton", PanelShape::Cylinder}, {"domeButton", PanelShape::Dome},
    {"pyramidButton", PanelShape::Pyramid}, {"sphereButton", PanelShape::Sphere},
    {"tconeButton", PanelShape::TruncatedCone}, {"torusButton", PanelShape::Torus},
    {"tubeButton", PanelShape::Tube},       {"wedgeButton", PanelShape::Wedge},
};

// The named widget an event is about: the origin, or its nearest named ancestor below stop.
const ovu::Widget* namedTarget(const ovu::Event* e, const ovu::Widget* stop) {
    // Widgets named "icon" are passed over, so a press on a button's picture counts as the button.
    // Reaching stop ends the climb without a name; with a null stop it goes on to the root.
    for (const ovu::Widget* w = e->origin; w && w != stop; w = w->getParent())
        if (!w->name.empty() && w->name != "icon") return w;
    return nullptr;
}

// The direct child of list that holds w.
const ovu::Widget* rowOf(const ovu::Widget* w, const ovu::Widget* list) {
    // Ends with null when w does not lie below list, and also when w is the list itself.
    for (; w && w->getParent() != list; w = w->getParent()) {
    }
    return w;
}

std::shared_ptr<ovu::Widget> named(DesignScreen& s, const char* id) {
    auto it = s.namedWidgets.find(id);
    return it == s.namedWidgets.end() ? nullptr : it->second;
}

}  // namespace

LeftToolbar::~LeftToolbar() = default;

std::shared_ptr<ovu::Widget> LeftToolbar::clone() const {
    // The member pointers are copied as they stand, so a clone refers to the same screen and tool
    // widgets as its source until its own attach runs.
    auto c = std::make_shared<LeftToolbar>(*this);
    cloneChildrenInto(*c);
    return c;
}

// Null without a screen, a canvas or a current editor. It is asked for afresh in each action,
// because the current editor changes with the tabs.
SceneEditor* LeftToolbar::editor() const {
    return designScreen && designScreen->canvas ? designScreen->canvas->currentEditor() : nullptr;
}

void LeftToolbar::notifySelection() {
    if (designScreen && designScreen->canvas) designScreen->canvas->notifySelectionListener(1);
}

// The screen must not be null and its named widgets must already be there. A widget that is
// missing or of another type leaves a null pointer, which bind and the later methods check for.
void LeftToolbar::attach(DesignScreen* screen) {
    designScreen = screen;
    toolTab = dynamic_cast<ovu::SelectionList*>(named(*screen, "selectTab").get());
    if (toolTab) toolTab->selectItem("selectButton", false);
    flexiShapesButton = dynamic_cast<PopOutIcon*>(named(*screen, "flexiShapesButton").get());
    booleanButton = dynamic_cast<PopOutIcon*>(named(*screen, "booleanButton").get());
    textToolDialog = named(*screen, "textToolDialog");
    textToolDialogView = dynamic_cast<TextEditDialog*>(textToolDialog.get());
    if (textToolDialogView) textToolDialogView->attach(screen);
    alignButton = named(*screen, "alignButton").get();
    // The align row starts disabled and refuses both mouse and keyboard until
    // setAlignButtonEnabled turns it on.
    if (alignButton) alignButton->setEnabled(false);

    auto bind = [this](ovu::Widget* w, int32_t code, ovu::HandlerFn fn) {
        if (w) w->handlers().add(code, fn, this);
    };
    ovu::Widget* shapes = flexiShapesButton ? flexiShapesButton->popOutWidget.get() : nullptr;
    ovu::Widget* booleans = booleanButton ? booleanButton->popOutWidget.get() : nullptr;
    bind(shapes, ovu::code::Release, &onShape);
    bind(booleans, ovu::code::Release, &onBoolean);
    bind(booleans, ovu::code::Move, &onBooleanHover);
    // Added before onPopOut for the same press. onBooleanButton sets tool 9, and onPopOut then
    // writes tool mode 0 over it; in the other order mode 9 would remain and onClickAfterPopOut
    // would not return to the select row.
    bind(booleanButton, ovu::code::Press, &onBooleanButton);
    bind(toolTab, ovu::code::Press, &onTool);
    if (toolTab) {
        // Ahead of the list's own release handler, which would select the released row.
        auto nodes = toolTab->handlers().nodes();
        nodes.insert(nodes.begin(), {ovu::code::Release, &keepToolSelection, this});
        // The key handler also goes in front of the list's own handlers, so Return and Space are
        // dealt with here first.
        nodes.insert(nodes.begin(), {ovu::code::KeyDown, &onToolKey, this});
        toolTab->handlers().setNodes(std::move(nodes));
    }
    bind(textToolDialogView, ovu::code::Activate, &onText);
    bind(booleanButton, ovu::code::Press, &onPopOut);
    bind(flexiShapesButton, ovu::code::Press, &onPopOut);
}

// Changes the row and the handles only; the editor's tool is not touched. The row goes back even
// when there is no editor, in which case the result is null.
SceneEditor* LeftToolbar::resetToSelectTool() {
    if (toolTab) toolTab->selectItem("selectButton", false);
    SceneEditor* ed = editor();
    if (ed) ed->manipulator.mode = kManipulatorTransform;
    return ed;
}

void LeftToolbar::setAlignButtonEnabled(bool enabled) {
    if (alignButton) alignButton->setEnabled(enabled);
}

void LeftToolbar::selectTool(const std::string& button) {
    if (toolTab) toolTab->selectItem(button, false);
}

std::string LeftToolbar::selectedTool() const { return toolTab ? toolTab->getSelectedName() : std::string(); }

void LeftToolbar::onToolButton(ovu::Event* e) {
    // The press may land on an icon or label deep inside a row, so the climb finds the list's
    // direct child, whose name is the tool id. A press on the bare list gives no row.
    const ovu::Widget* row = rowOf(e->origin, toolTab);
    if (!row || row == toolTab) return;
    // A disabled row (the align button before two models are selected) takes no press.
    if (!row->isEnabled()) return;
    runTool(row->name);
}

void LeftToolbar::runFocusedTool() {
    // The arrow keys move the list's selection, so the selected name tells which row to run. With
    // nothing selected or no such child, nothing happens.
    const ovu::Widget* row = toolTab ? toolTab->getChild(toolTab->getSelectedName()).get() : nullptr;
    if (!row || !row->isEnabled()) return;
    runTool(row->name);
}

// Looks the id up in the tool table and sets row, handle mode and tool together. The text tool and
// an id not in the table both end in setTool(0), and the latter leaves row and handles alone.
void LeftToolbar::runTool(const std::string& id) {
    SceneEditor* ed = editor();
    if (!ed) return;
    int32_t tool = 0;
    if (id == "textToolButton") {
        // A font chosen in the cloud library is kept in textToolFont for the dialog it opens.
        // Starting from the text row drops it, so an earlier library choice does not carry over.
        ed->textToolFont.reset();
        ovu::UIManager* ui = ovu::UIManager::instance();
        if (ui && textToolDialog && textToolDialogView) {
            ui->screenStack().pushOverlay(textToolDialog, true);
            textToolDialogView->setText("");
        }
    } else {
        for (const ToolRow& t : kTools) {
            if (id != t.id) continue;
            selectTool(t.id);
            if (t.handleMode >= 0) ed->manipulator.mode = t.handleMode;
            // The count is taken before setTool below, so the manipulator already has it when the
            // align tool starts.
            if (id == "alignButton") ed->manipulator.selectedCount = ed->scene.countSelected();
            tool = t.tool;
        }
    }
    ed->setTool(tool, true);
    notifySelection();
}

void LeftToolbar::onPopOutButtonTouched(ovu::Event* e) {
    auto* icon = dynamic_cast<PopOutIcon*>(e->current);
    if (!icon) return;
    openedPopOut = icon->popOutWidget;
    // A pop-out without a parent is not in the widget tree, so this press has not left it open and
    // there is nothing to follow.
    if (!openedPopOut || !openedPopOut->getParent()) return;
    if (toolTab) toolTab->selectItem("", false);
    // Written directly instead of through setTool, so no tool change is announced. The 0 is also
    // what onClickAfterPopOut looks for to tell that no other tool was chosen meanwhile.
    if (SceneEditor* ed = editor()) ed->toolMode = 0;
    // Registered on the whole screen because the release that follows the closing may land
    // anywhere, not only on the pop-out.
    if (designScreen) designScreen->handlers().add(ovu::code::Release, &onAfterPopOut, this);
}

// Runs on releases that reach the screen while a pop-out is followed. As long as the pop-out still
// has a parent it returns early and the handler stays for the next release.
void LeftToolbar::onClickAfterPopOut(ovu::Event* e) {
    if (!openedPopOut || openedPopOut->getParent()) return;
    openedPopOut.reset();
    SceneEditor* ed = editor();
    // Mode 0 means no other tool took over, so the select row is lit again. If another tool was
    // started, its row and handles must stay.
    if (ed && ed->toolMode == 0) {
        selectTool("selectButton");
        ed->manipulator.mode = kManipulatorTransform;
        hidePopOutHint();
    }
    if (designScreen) designScreen->handlers().remove(ovu::code::Release, &onAfterPopOut, this);
    e->status = ovu::kConsumed;
}

void LeftToolbar::onShapeButton(ovu::Event* e) {
    // The search stops at the pop-out panel, so a release on its background gives an empty name;
    // addShape then builds nothing but still closes the pop-out.
    const ovu::Widget* target = namedTarget(e, flexiShapesButton ? flexiShapesButton->popOutWidget.get() : nullptr);
    addShape(target ? target->name : std::string());
}

void LeftToolbar::addShape(const std::string& name) {
    SceneEditor* ed = editor();
    if (ed) {
        ed->setTool(0, true);
        hidePopOutHint();
        ed->scene.deselectAll();
        bool built = false;
        for (const ShapeRow& s : kShapes)
            if (name == s.name) {
                ed->addMeshModel(createPanelShape(s.shape, ed->createColour));
                built = true;
            }
        const std::string suffix = "Button";
        // The name must be longer than the six letters of "Button", or the file name would be just
        // ".obj". For example, "starButton" gives "star.obj" in the shapes folder.
        if (!built && name.size() >= 6 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            ovu::UIManager* ui = ovu::UIManager::instance();
            const std::string folder = ui ? ui->resourcePath("shapes") : std::string("shapes");
            ed->addShapeFromObj(folder, name.substr(0, name.size() - suffix.size()) + ".obj");
        }
    }
    // Outside the editor check, so the pop-out closes even when there is no editor to add to.
    notifySelection();
    PopOutIcon::closePopup();
}

void LeftToolbar::onBooleanChoice(ovu::Event* e) {
    const ovu::Widget* target = namedTarget(e, booleanButton ? booleanButton->popOutWidget.get() : nullptr);
    runBoolean(target ? target->name : std::string());
}

void LeftToolbar::runBoolean(const std::string& name) {
    SceneEditor* ed = editor();
    if (!ed) return;
    // Tool, hint, handles and pop-out are settled before the operation changes the models. An
    // unknown name gets this far too, but runs no operation.
    ed->setTool(0, true);
    hidePopOutHint();
    ed->manipulator.mode = kManipulatorHidden;
    PopOutIcon::closePopup();
    bool ran = true;
    if (name == "union") ed->booleanUnion();
    else if (name == "boolA") ed->booleanDifference();
    else if (name == "boolB") ed->booleanReverseDifference();
    else if (name == "intersection") ed->booleanIntersection();
    else ran = false;
    // Cleared only after an operation ran. The next hover then saves the colours afresh; after an
    // unknown name the flag stays set, so preview colours are not saved as the real ones.
    if (ran && designScreen && designScreen->canvas) designScreen->canvas->booleanPreviewShown = false;
}

void LeftToolbar::hidePopOutHint() {
    // The pop-out wrote tool 0 without a notification, so setting tool 0 again leaves the
    // boolean hint up; it goes with the choice (or with the pop-out closed unused).
    if (designScreen) designScreen->hideToolInfo();
}

void LeftToolbar::previewBooleanChoice(ovu::Event* e) {
    const ovu::Widget* target = namedTarget(e, booleanButton ? booleanButton->popOutWidget.get() : nullptr);
    previewBoolean(target ? target->name : std::string());
}

void LeftToolbar::previewBoolean(const std::string& name) {
    SceneEditor* ed = editor();
    PLXRcanvas* canvas = designScreen ? designScreen->canvas : nullptr;
    if (!ed || !canvas) return;
    // The real colours are saved once, before the first repaint. Saving again on a later hover
    // would store the preview's red.
    if (!canvas->booleanPreviewShown) {
        ed->saveSelectedColours();
        canvas->booleanPreviewShown = true;
    }
    const uint32_t base = ed->createColour;
    // Starts from the plain colour on every hover, so moving from "intersection" to "union" takes
    // the red away. The two differences pass the same pair of colours in opposite order.
    ed->scene.setSelectedColour(base);
    if (name == "boolA") ed->scene.setSelectedColours(base, kBooleanPreviewRed);
    else if (name == "boolB") ed->scene.setSelectedColours(kBooleanPreviewRed, base);
    else if (name == "intersection") ed->scene.setSelectedColour(kBooleanPreviewRed);
}

void LeftToolbar::addTextFromTextTool(ovu::Event*) {
    if (textToolDialogView) addText(textToolDialogView->getText());
}

void LeftToolbar::addText(const std::string& text) {
    SceneEditor* ed = editor();
    if (text.empty() || !ed) return;
    ed->scene.deselectAll();
    DynamicToolbar* bar = designScreen ? designScreen->dynamicToolbar : nullptr;
    // Comes before the check for an empty family, which has to see the font as this call leaves
    // it.
    if (bar) bar->applyTextToolFont(*ed);
    const bool noDefault = !designScreen || designScreen->defaultFontRecord().family.empty();
    if (noDefault && ed->textFont.family.empty()) {
        // No font chosen yet and none set as the default: the UI's own face.
        ovu::UIManager* ui = ovu::UIManager::instance();
        const std::string uiFile = ui ? ui->uiFontFile() : std::string();
        const SystemFontRecord* face = nullptr;
        // The UI reports its font as a file, so the record is found by file; if several records
        // share it, the last one is used.
        for (const auto& r : systemFontList())
            if (r.file == uiFile) face = &r;
        // The named fallback is looked up only in a non-empty list; with no system fonts the
        // editor's font stays unset.
        if (!face && !systemFontList().empty()) face = &findSystemFontByFamily("DejaVu Sans");
        if (face && !face->name.empty()) {
            ed->textFont.family = face->name;
            ed->textFont.fontFile = face->file;
            ed->textFontIsDefault = false;
        }
    }
    ed->addTextModel(text, 0, nullptr);
    notifySelection();
    if (bar) bar->selectEditorFont();
}
