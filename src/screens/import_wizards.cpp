/*
 * Runs the dialogs that turn a picture or 2D document into models in a scene editor.
 * setPendingFile names the file and target first; a button release then either cancels or imports
 * and closes the window. The import writes through an EditorImportTarget, and finishImport settles
 * the result. A new editor is held in owned_ meanwhile: success moves it into a tab, while failure
 * or cancel destroys it.
 */
#include "screens/import_wizards.h"

#include "import2d/artwork_import.h"
#include "import2d/import_target.h"
#include "import2d/lithophane_import.h"
#include "model/mesh_pool.h"
#include "ovu/events.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"
#include "screens/design_screen.h"
#include "screens/editor_import_target.h"
#include "view/bed_grid.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

void onWizardButton(ovu::Event* e) {
    auto* wizard = static_cast<ImportWizard*>(e->userData);
    // A release counts only on the button that took the press.
    if (!ovu::isClickRelease(e)) return;
    // The position in buttons is the choice itself. With seven buttons, indexes 0 to 5 go to
    // onButton and index 6, the last, cancels.
    for (size_t i = 0; i < wizard->buttons.size(); ++i)
        if (wizard->buttons[i].get() == e->current) {
            e->status = ovu::kConsumed;
            if (i + 1 == wizard->buttons.size()) wizard->cancel();
            else wizard->onButton(i);
            return;
        }
}

}  // namespace

std::unique_ptr<ImportTarget> makeEditorImportTarget(SceneEditor& editor) {
    return std::make_unique<EditorImportTarget>(editor);
}

std::unique_ptr<SceneEditor> makeNewSceneEditor(DesignScreen& screen) { return screen.makeSceneEditor(-2); }

void addEditorAsTab(DesignScreen& screen, std::unique_ptr<SceneEditor> editor) {
    if (editor) screen.addSceneTab(std::move(editor));
}

// ---------------------------------------------------------------- the common window

ImportWizard::ImportWizard() { setWindowTitle("importAs"); }

ImportWizard::~ImportWizard() = default;

// The copy shares the button widgets but does not take over a new editor, so that editor keeps a
// single owner.
ImportWizard::ImportWizard(const ImportWizard& other)
    : OWindow(other), screen(other.screen), pendingFile(other.pendingFile), buttons(other.buttons) {}

void ImportWizard::attach(DesignScreen* owner) {
    screen = owner;
    parent = owner;
    setWindowTitle("importAs");
    static const ovu::NamedWidgets none;
    // Without an owner an empty map stands in, so lookups end in the missing part log instead of
    // reading through null.
    const ovu::NamedWidgets& named = owner ? owner->namedWidgets : none;
    if (named.find(contentName()) == named.end()) ovu::logMissingPart("importWizard", contentName());
    buildFromTemplate(named, contentName());
    buttons.clear();
    for (const char* id : buttonIds()) {
        auto it = named.find(id);
        std::shared_ptr<ovu::Widget> button = it == named.end() ? nullptr : it->second;
        if (!button) ovu::logMissingPart(contentName(), id);
        else button->handlers().add(ovu::code::Release, &onWizardButton, this);
        // A missing button is stored as null to keep the numbering; skipping it would shift the
        // choice of each button after it.
        buttons.push_back(button);
    }
    measureContent();
}

// An explicit target wins over the canvas's current editor. The result may be null, which importAs
// reports as a failed import.
SceneEditor* ImportWizard::importEditor() const {
    if (targetEditor) return targetEditor;
    return screen && screen->canvas ? screen->canvas->currentEditor() : nullptr;
}

void ImportWizard::takePending(const std::string& file, SceneEditor* target) {
    if (!hasNativeWindow()) createWindow();
    pendingFile = file;
    // A callback left from an earlier file must not run for this one, so a caller sets onImported
    // after this call.
    onImported = nullptr;
    // Naming the editor already owned keeps it; resetting then would destroy the very target being
    // set. A different target, or null, destroys it.
    if (target != owned_.get()) owned_.reset();
    targetEditor = target;
}

// Belongs after takePending, which destroys an owned editor when it is given a different target.
void ImportWizard::adoptNewEditor(std::unique_ptr<SceneEditor> editor) {
    owned_ = std::move(editor);
    if (owned_) targetEditor = owned_.get();
}

// Takes a new editor over from its present holder through releaseNewEditor. Only a target with
// tabId -2 qualifies, so an editor with another id is never taken. If the callback returns null,
// ownership stays where it was.
void ImportWizard::claimNewEditor() {
    if (owned_ || !targetEditor || targetEditor->tabId != -2 || !releaseNewEditor) return;
    if (auto editor = releaseNewEditor(targetEditor)) owned_ = std::move(editor);
}

// Claims first, so a new editor still held elsewhere goes too. The target pointer is cleared
// before the editor is destroyed, or importEditor would return a dangling pointer. A target that
// could not be claimed is left alone.
void ImportWizard::dropNewEditor() {
    claimNewEditor();
    if (owned_ && targetEditor == owned_.get()) targetEditor = nullptr;
    owned_.reset();
}

void ImportWizard::cancel() {
    dropNewEditor();
    closeWindow();
}

// The window closes whether or not the import succeeded; takePending creates it again for the next
// file if it is gone.
void ImportWizard::onButton(size_t index) {
    importButton(index);
    closeWindow();
}

bool ImportWizard::finishImport(bool ok, const char* failureKey, const ImportTarget* target) {
    // Ownership has to be settled before the outcome is handled, since success moves owned_ into a
    // tab and failure destroys it.
    claimNewEditor();
    SceneEditor* editor = importEditor();
    // Moved out and cleared before the call, so it runs at most once and may itself set a new
    // onImported. On failure it is dropped without running.
    std::function<void()> imported = std::move(onImported);
    onImported = nullptr;
    if (ok && editor) {
        if (imported) imported();
        editor->refreshManipulator(false);
        if (owned_ && editor == owned_.get()) {
            // Once the tab has the editor the wizard must not keep pointing at it; importEditor
            // falls back to the canvas's current editor.
            targetEditor = nullptr;
            if (screen) addEditorAsTab(*screen, std::move(owned_));
        }
        if (screen) screen->requestLayout();
        // What the import left out of what it built is said beside it.
        if (target && !target->noticeKey.empty())
            if (ovu::UIManager* ui = ovu::UIManager::instance())
                ui->showMessageBox(0x20, ui->translations().format1(target->noticeKey, target->noticeDetail), nullptr,
                                   screen);
        return true;
    }
    if (ovu::UIManager* ui = ovu::UIManager::instance()) {
        // The importer's own reason when it gave one, else the general message.
        const bool refused = target && !target->refusalKey.empty();
        const std::string text =
            refused ? importRefusalText(*target, ui->translations())
                    : ui->translations().format1(failureKey, std::string());
        // Over the main window: the wizard closes once it answered.
        ui->showMessageBox(0x20, SceneEditor::aboutFile(pendingFile, text), nullptr, screen);
    }
    dropNewEditor();
    return false;
}

// ---------------------------------------------------------------- lithophanes

const int LithophaneImportWizard::kForms[6] = {1, 2, 3, 4, 5, 7};
LithophaneImportWizard::Importer LithophaneImportWizard::importer = &importLithophane;

// The first six ids line up with kForms, so index 5 stands beside form 7, not 6. The cancel id
// must stay last, because onWizardButton treats the final index as cancel.
const std::vector<const char*>& LithophaneImportWizard::buttonIds() const {
    static const std::vector<const char*> ids = {
        "importLithophaneDialogFlatButton",      "importLithophaneDialogTubeButton",
        "importLithophaneDialogHalfTubeButton",  "importLithophaneDialogThirdTubeButton",
        "importLithophaneDialogQuarterTubeButton", "importLithophaneDialogElevButton",
        "importLithophaneDialogCancelButton"};
    return ids;
}

void LithophaneImportWizard::setPendingFile(const std::string& imagePath, SceneEditor* target) {
    takePending(imagePath, target);
}

bool LithophaneImportWizard::importAs(int form) {
    SceneEditor* editor = importEditor();
    if (!editor) return finishImport(false, "CantOpenLithophane");
    // Has to outlive the finishImport call, which reads the refusal or notice the importer left in
    // it.
    EditorImportTarget target(*editor);
    const bool ok = importer(form, target, pendingFile, true);
    return finishImport(ok, "CantOpenLithophane", &target);
}

// ---------------------------------------------------------------- 2D documents

const int PlenaraFileImportWizard::kConversions[6][2] = {
    {kConvertExtrusion, 1}, {kConvertCookieCutter, 0}, {kConvertJewelBox, 1},
    {kConvertStencil, 0},   {kConvertStencilBox, 0},   {kConvertEmboss, 0}};
PlenaraFileImportWizard::Importer PlenaraFileImportWizard::importer = &importPlenaraFile;

// Same order as the rows of kConversions, cancel last: index 1, the cookie cutter, stands beside
// {kConvertCookieCutter, 0}. Reorder both together.
const std::vector<const char*>& PlenaraFileImportWizard::buttonIds() const {
    static const std::vector<const char*> ids = {
        "importPlenaraFileDialogExtrusionButton", "importPlenaraFileDialogCookieCutterButton",
        "importPlenaraFileDialogJewelleryBoxButton", "importPlenaraFileDialogStencilButton",
        "importPlenaraFileDialogStencilBoxButton", "importPlenaraFileDialogWaxExtrudeButton",
        "importPlenaraFileDialogCancelButton"};
    return ids;
}

void PlenaraFileImportWizard::setPendingFile(const std::string& documentPath, SceneEditor* target, int kind) {
    takePending(documentPath, target);
    documentKind = kind;
}

// The kind stored by setPendingFile selects both the general failure message and how the importer
// is told to read the file. That message shows only when the importer gave no refusal of its own.
bool PlenaraFileImportWizard::importAs(int conversionType, int secondFlag) {
    SceneEditor* editor = importEditor();
    const char* failureKey = documentKind == kDocumentKindSvg ? "CantOpenSVGFile" : "CantOpenPlenaraFile";
    if (!editor) return finishImport(false, failureKey);
    EditorImportTarget target(*editor);
    const bool ok = importer(conversionType, target, documentKind, pendingFile, editor->bedLimits(), true,
                             secondFlag != 0, false);
    return finishImport(ok, failureKey, &target);
}
