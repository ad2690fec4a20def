/*
 * Takes the entries of a window for adding a custom printer, checks them and turns them into a
 * printer record. attach() comes first: it finds the form, or copies it when another window holds
 * it, then looks up the fields and hooks the handlers; open() creates the window and registers it
 * as modal. OK reads the form and checks the entries, then either shows a message and stays open
 * or hands the record to the printer manager and closes. Escape and Cancel close without reading
 * the fields.
 */
#include "printing/add_custom_printer.h"

#include <set>
#include <vector>

#include "ovu/events.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "platform/log.h"
#include "printing/gcode_preview.h"
#include "printing/printer_manager.h"
#include "printing/printer_window_parts.h"

namespace printing {

namespace {

constexpr const char* kForm = "addcustomprinterdialog";
constexpr int32_t kKeyEscape = 27, kKeyReturn = 13, kKeyKeypadEnter = 0x40000058;

// The cast is unchecked, so these handlers must be registered with an AddCustomPrinter as their
// data.
AddCustomPrinter* customPrinterOf(ovu::Event* e) { return static_cast<AddCustomPrinter*>(e->userData); }

constexpr ovu::HandlerFn onSquareReleased = callOnClick<AddCustomPrinter, &AddCustomPrinter::chooseRectangularBed>;
constexpr ovu::HandlerFn onCircleReleased = callOnClick<AddCustomPrinter, &AddCustomPrinter::chooseRoundBed>;
void onOkAction(ovu::Event* e) { customPrinterOf(e)->onOk(); }
void onCancelAction(ovu::Event* e) { customPrinterOf(e)->onCancel(); }
void onEscapeKey(ovu::Event* e) {
    if (static_cast<ovu::KeyboardEvent*>(e)->key != kKeyEscape) return;
    e->status = ovu::kConsumed;
    customPrinterOf(e)->onCancel();
}

// Return in a script field starts a new line there; the form's default button must not take it.
void onScriptReturn(ovu::Event* e) {
    const int32_t key = static_cast<ovu::KeyboardEvent*>(e)->key;
    if (key == kKeyReturn || key == kKeyKeypadEnter) e->status = ovu::kConsumed;
}
// Runs onScriptReturn right after the field's own key handling, before the form's.
void keepReturnIn(ovu::TextField* field) {
    if (!field) return;
    auto nodes = field->handlers().nodes();
    // Looks for the place just after the last KeyDown node whose data is this field. With the
    // field's node at 0 and the form's at 1, the new node goes in at 1; with no such node it goes
    // to the front.
    size_t at = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].code == ovu::code::KeyDown && nodes[i].data == field) at = i + 1;
    nodes.insert(nodes.begin() + static_cast<long>(at), {ovu::code::KeyDown, onScriptReturn, field});
    field->handlers().setNodes(std::move(nodes));
}

// A copy of a form that another window holds also copies that window's handlers: only the
// handlers of the copy's own widgets and forms (and those without data) stay.
void dropForeignHandlers(ovu::Widget& root) {
    // The null entry lets handlers without data pass the filter below.
    std::set<const void*> own{nullptr};
    std::vector<ovu::Widget*> all;
    // The whole tree is gathered before anything is filtered, since a handler's data may be a
    // widget or form reached later in the walk.
    std::vector<ovu::Widget*> stack{&root};
    while (!stack.empty()) {
        ovu::Widget* w = stack.back();
        stack.pop_back();
        all.push_back(w);
        own.insert(w);
        if (auto* c = dynamic_cast<ovu::Container*>(w)) {
            if (c->formRecord()) own.insert(c->formRecord());
            for (const auto& child : c->children()) stack.push_back(child.get());
        }
    }
    for (ovu::Widget* w : all) {
        if (!w->handlerList()) continue;
        auto nodes = w->handlers().nodes();
        std::vector<ovu::HandlerList::Node> kept;
        for (const auto& n : nodes)
            if (own.count(n.data)) kept.push_back(n);
        if (kept.size() != nodes.size()) w->handlers().setNodes(std::move(kept));
    }
}

template <class F>
void forEachFormItem(ovu::Widget& w, const F& f) {
    // Parent before children, the root included; the walk goes on below a form item too.
    if (dynamic_cast<ovu::FormItem*>(&w)) f(w);
    if (auto* c = dynamic_cast<ovu::Container*>(&w))
        for (const auto& child : c->children()) forEachFormItem(*child, f);
}

// A field missing from the form reads as empty text and a missing box as not ticked, so a form
// without its name field fails the check like an empty name.
std::string textOf(const ovu::TextField* f) { return f ? f->getText() : std::string(); }
bool isOn(ovu::MultiStateButton* b) { return b && b->getState() != 0; }

// The size's text read as the leading number in the C locale; nothing when there is no finite one.
std::optional<float> sizeOf(const std::string& text) {
    float v = 0;
    if (!ovu::NumberField::parseNumber(text, v)) return std::nullopt;
    return v;
}

}  // namespace

// The first fault decides the message: the name, then width, height and depth. A failure returns
// without a record, which is what onOk tests.
CustomPrinterCheck checkCustomPrinter(const CustomPrinterEntries& entries) {
    CustomPrinterCheck out;
    if (entries.name.empty()) {
        out.messageKey = "InvalidPrinterName";
        return out;
    }
    std::vector<float> sizes;
    // The sizes reach fromFormValues as one list, so this order is part of that call. With width
    // 200, height 0 and depth 180 the loop stops at the height and the depth is not read.
    for (const std::string* text : {&entries.width, &entries.height, &entries.depth}) {
        std::optional<float> v = sizeOf(*text);
        // A bed of no size, a negative one or one too large for a float cannot be sliced.
        if (!v || !(*v > 0.f)) {
            out.messageKey = "InvalidPrinterSize";
            return out;
        }
        sizes.push_back(*v);
    }
    out.record = fromFormValues("", entries.name, entries.centredOrigin, sizes, entries.heatedBed, entries.bedShape,
                                entries.startGcode, entries.endGcode, entries.wipe);
    return out;
}

AddCustomPrinter::AddCustomPrinter() {
    setWindowWidth(kWindowWidth, ovu::UnitPt);
    setWindowHeight(kWindowHeight, ovu::UnitPt);
}

AddCustomPrinter::~AddCustomPrinter() = default;

// Must run before open(), which takes the owner window from designScreen. A null host is stored
// and nothing is built. The title, build() and the measuring are done even when the form was not
// found; the lookups and handlers after them need it.
void AddCustomPrinter::attach(GCodePreviewHost* host) {
    designScreen = host;
    if (!host) return;
    const ovu::NamedWidgets& named = host->namedWidgets();
    std::shared_ptr<ovu::Widget> found = findElement(named, kForm, kForm);
    if (found && found->getParent()) {
        // The preferences window shows the same form: this window works on its own copy.
        form = found->cloneFromTemplate();
        // Has to come before this window adds its own handlers further down: their data is this
        // window, which is not part of the form's tree, so the filter would drop them as well.
        dropForeignHandlers(*form);
    } else {
        form = found;
    }
    setWindowTitle(kForm);
    build(named, form);
    measureContent();
    if (!form) return;

    // A path that leads nowhere or to a widget of another type gives null, so a field may be null
    // wherever it is used later.
    auto textField = [this](std::initializer_list<const char*> path) {
        return dynamic_cast<ovu::TextField*>(findPath(form, kForm, path).get());
    };
    auto checkBox = [this](std::initializer_list<const char*> path) {
        return dynamic_cast<ovu::MultiStateButton*>(findPath(form, kForm, path).get());
    };
    leftSide = findPath(form, kForm, {"leftSide"}).get();
    printerNameTextInput = textField({"leftSide", "printerNameTextInput"});
    heatBed = checkBox({"leftSide", "checkBoxes", "heatBed"});
    centerOrigin = checkBox({"leftSide", "checkBoxes", "centerOrigin"});
    widthTextInput = textField({"leftSide", "Width", "widthTextInput"});
    heightTextInput = textField({"leftSide", "Height", "heightTextInput"});
    depthTextInput = textField({"leftSide", "Depth", "depthTextInput"});
    addWipe = checkBox({"leftSide", "addonsBoxes", "addWipe"});
    shapeSelect = findPath(form, kForm, {"leftSide", "shapeSelect"});
    squareButton = findPath(form, kForm, {"leftSide", "shapeSelect", "squareButton"}).get();
    circleButton = findPath(form, kForm, {"leftSide", "shapeSelect", "circleButton"}).get();
    rightSide = findPath(form, kForm, {"rightSide"}).get();
    // Both script fields end in the same inner names; the second step of the path tells them
    // apart.
    startGcodeTextInput = textField({"rightSide", "startGcodeTextInput", "scrollContainer", "GcodeTextInput"});
    endGcodeTextInput = textField({"rightSide", "endGcodeTextInput", "scrollContainer", "GcodeTextInput"});
    okButton = findPath(form, kForm, {"rightSide", "buttons", "okButton"});
    cancelButton = findPath(form, kForm, {"rightSide", "buttons", "cancelButton"});

    // The left column's add and cancel buttons belong to the preferences window.
    setVisibility(findPath(form, kForm, {"leftSide", "buttons"}), ovu::Collapsed);
    if (squareButton) squareButton->handlers().add(ovu::code::Release, onSquareReleased, this);
    if (circleButton) circleButton->handlers().add(ovu::code::Release, onCircleReleased, this);
    if (okButton) okButton->handlers().add(ovu::code::Activate, onOkAction, this);
    if (cancelButton) cancelButton->handlers().add(ovu::code::Activate, onCancelAction, this);
    // Escape cancels from wherever the keyboard is (key events go to the focused widget only).
    handlers().add(ovu::code::KeyDown, onEscapeKey, this);
    forEachFormItem(*form, [this](ovu::Widget& w) { w.handlers().add(ovu::code::KeyDown, onEscapeKey, this); });
    keepReturnIn(startGcodeTextInput);
    keepReturnIn(endGcodeTextInput);
    // The stored choice and the selected item are set together: 0 goes with squareButton.
    bedShapeChoice = 0;
    if (auto* list = dynamic_cast<ovu::SelectionList*>(shapeSelect.get())) list->selectItem("squareButton", false);
}

void AddCustomPrinter::createWindow() {
    // A live native window is kept, so a second open() does not create another.
    if (hasNativeWindow()) return;
    if (window()) setWindow(nullptr);  // the object of a closed window stays behind
    windowFlags = ovu::kWindowOpenGL | ovu::kWindowHidden;
    // The window has no minimise box (X11 windows keep theirs: the flag has no effect there).
    styleBits &= ~ovu::kStyleMinimizeBox;
    // Created hidden: showing it waits for its first layout.
    const int32_t shown = visibility;
    // Changed just for the base class's call and then put back, so the widget keeps the visibility
    // it had before.
    visibility = ovu::Hidden;
    OWindow::createWindow();
    visibility = shown;
    if (window()) window()->centre();
}

void AddCustomPrinter::open() {
    // The owner first: showing the window disables its owner.
    setParent(designScreen ? designScreen->ownerScreen() : nullptr);
    createWindow();
    // Asks for the layout that the hidden window waits for before it is shown.
    setNeedsLayout();
    registerModalWindow(*this);
}

// Reads without judging: null widgets give empty texts and unticked boxes. The bed shape is passed
// as a number because the window keeps it itself, outside these widgets.
CustomPrinterEntries readCustomPrinterForm(const CustomPrinterFormWidgets& f, int bedShape) {
    CustomPrinterEntries e;
    e.name = textOf(f.name);
    e.heatedBed = isOn(f.heatedBed);
    e.centredOrigin = isOn(f.centredOrigin);
    e.wipe = isOn(f.wipe);
    e.width = textOf(f.width);
    e.height = textOf(f.height);
    e.depth = textOf(f.depth);
    e.bedShape = bedShape;
    e.startGcode = textOf(f.startGcode);
    e.endGcode = textOf(f.endGcode);
    return e;
}

CustomPrinterEntries AddCustomPrinter::entries() const {
    // The braces fill the struct by position: name, three sizes, two scripts, three boxes.
    // Neighbours share a type, so a swapped pair would still compile and mix up their values.
    return readCustomPrinterForm({printerNameTextInput, widthTextInput, heightTextInput, depthTextInput,
                                  startGcodeTextInput, endGcodeTextInput, heatBed, centerOrigin, addWipe},
                                 bedShapeChoice);
}

// True once the printer is handed over and the window told to close. On false the window is left
// open with its entries, so the user can correct them and press OK again.
bool AddCustomPrinter::onOk() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    CustomPrinterCheck check = checkCustomPrinter(entries());
    if (!check.record) {
        if (ui) ui->showMessageBox(0x20, ui->translations().format1(check.messageKey, ""));
        return false;
    }
    PrinterManager* manager = designScreen ? designScreen->printerManager() : nullptr;
    if (!manager) {
        logError("custom printer \"%s\" not added: no printer manager", check.record->myPrinterName.c_str());
        return false;
    }
    // The record is moved out here, so nothing after this line may read it; the log line above
    // uses it while it is still whole.
    manager->addPrinter(std::move(*check.record));
    if (ui)
        if (auto current = ui->currentScreen()) current->setNeedsLayout();
    closeAddCustomPrinter(*this);
    return true;
}

// Leaves the fields unread and the printer manager untouched; closing takes the same route as
// after a successful OK.
void AddCustomPrinter::onCancel() { closeAddCustomPrinter(*this); }

void closeAddCustomPrinter(AddCustomPrinter& window) { window.closeWindow(); }

}  // namespace printing
