/*
 * Sets up the state of one document tab and carries out its naming, message, undo, selection, zoom
 * and display commands. Both constructors pass through initMembers to setUp, which gives the
 * tools, materials and colours their starting values. Undo and redo change the scene first, then
 * bring the manipulator up to date, and then let onSelectionChanged pass the result to the host.
 * The host may be null, so it is tested before each use. Messages go to the UI manager when there
 * is one, otherwise to a message box provider or the log.
 */
#include "view/scene_editor.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "app/core/one_line_text.h"
#include "ovu/file_problem.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/texture.h"
#include "view/editor_host.h"

namespace {
// Called from the constructors' initialiser lists, before the host member is set, which is why the
// host is an argument. Without a host the manipulator and the stretch tool are given a null shape
// set.
const UiShapeSet* shapesOf(IEditorHost* h) { return h ? h->editHandleShapes() : nullptr; }
}  // namespace

SceneEditor::SceneEditor(int16_t id, IEditorHost* h) : manipulator(shapesOf(h)), stretch(shapesOf(h)) {
    // No pool, grid or figure is known yet; they arrive with a later setUp call. Until then undo
    // and redo fall back to MeshPool::instance().
    initMembers(id, nullptr, nullptr, nullptr, h);
    // This has to follow initMembers, because setUp names the scene "SceneModelGroup". Tab 3
    // becomes "Edit mode 3".
    scene.name = id == 0 ? std::string("Scene") : "Edit mode " + std::to_string(id);
}

SceneEditor::SceneEditor(IEditorHost* h) : manipulator(shapesOf(h)), stretch(shapesOf(h)) {
    initMembers(-1, nullptr, nullptr, nullptr, h);
}

SceneEditor::~SceneEditor() {
    // Closing the descriptor gives up the hold on the autosave file; the file itself is not
    // removed here.
    if (autosaveLockFd >= 0) ::close(autosaveLockFd);
}

void SceneEditor::initMembers(int16_t id, MeshPool* pool, grid3d* grid, gizmo* figure, IEditorHost* h) {
    pointerHit.modelIndex = 0;
    pointerHit.vertexIndex = -1;
    setUp(pool, grid, figure, h);
    // The tab id is set here and not in setUp, so running setUp again keeps it.
    tabId = id;
}

// Can be run on an editor already in use: overlay, materials, tool and brush start afresh, while
// the models, the undo history and the document path are not touched.
void SceneEditor::setUp(MeshPool* pool, grid3d* grid, gizmo* figure, IEditorHost* h) {
    host = h;
    selectionOverlay = std::make_unique<SelectionOverlay>();
    camera.setUp();

    thumbnailMaterial = std::make_shared<CIwMaterial>();
    thumbnailMaterial->setColour(0x406040u);
    thumbnailMaterial->setColour2(0x406040u);
    thumbnailMaterial->setEmission(0x101010u);
    thumbnailMaterial->setSpecular(0x101010u);
    thumbnailMaterial->shininess = 0.f;
    overlayMaterial = std::make_shared<CIwMaterial>();
    overlayMaterial->setColour2(0);
    overlayMaterial->setEmission(0);
    overlayMaterial->setSpecular(0);
    overlayMaterial->setColour(0);
    overlayMaterial->shininess = 0.f;
    plainMaterial = std::make_shared<CIwMaterial>();

    meshPool = pool;
    modelDragActive = ringHovered = dropPlacementActive = false;
    hideSnapPoints = orbitedInGesture = false;
    // Between gestures a first move is pending, so the first drag after set-up moves models too.
    firstMovePending = true;
    wireframeVisible = xray = shiftHeld = dragAlongVertical = false;
    pickAllowed = solidVisible = true;
    dynamicToolbarMode = 1;

    createColour = 0xfffca01fu;
    lineColour = 0xff8c7c16u;
    // -1 means that no mesh is being sculpted.
    sculptMeshIndex = -1;
    brushSize = 10.f;
    brushStrength = 0.01f;
    mirrorSculpt = false;

    bedGrid = grid;
    gizmoFigure = figure;
    pasteOffset = {10.f, 0.f, 10.f};
    snapAnchor = snappedAnchor = {};
    scene.name = "SceneModelGroup";

    backgroundTexture.reset();
    textureMaterial = std::make_shared<CIwMaterial>();
    textureMaterial->setColour(0xffffffu);

    camera.viewMatrix.setIdentity();
    bedMargin = kBedMargin;
    camera.currentPreset = 0;
    camera.zoomPercent = 0;
    textFontIsDefault = true;
    toolMode = kToolSelect;
}

void SceneEditor::setDocumentPath(const path& p, int32_t origin) {
    documentPath = p;
    // A document has either a path of its own or a cloud entry, so the entries are dropped
    // whenever a path is set.
    cloudItem.reset();
    cloudFolder.reset();
    documentOrigin = origin;
}

void SceneEditor::setCloudDocument(std::shared_ptr<ICloudEntry> folder, std::shared_ptr<ICloudEntry> item) {
    cloudFolder = std::move(folder);
    cloudItem = std::move(item);
    // The member is read because item has just been moved from. The path holds only the entry's
    // name, without a folder, and is empty when there is no entry.
    documentPath = path(cloudItem ? cloudItem->name() : std::string());
    documentOrigin = 2;
}

bool SceneEditor::setKvqPath(path& p, bool keepUnsaved) {
    const std::string name = p.fileName();
    const int dot = lastDotPosition(name);
    std::string ext = dot == -1 ? std::string() : name.substr(static_cast<size_t>(dot));
    // Lower case serves the comparison alone: "Part.KVQ" keeps its path as it is, and the result
    // is then keepUnsaved.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool result = keepUnsaved;
    if (ext != ".kvq") {
        const std::string stem = dot == -1 ? name : name.substr(0, static_cast<size_t>(dot));
        // Only the last extension is replaced and the folder is dropped: "a.b.stl" becomes
        // "a.b.kvq", and a name without a dot just gains ".kvq". p itself is changed, so the
        // caller sees the new name.
        p = path(stem + ".kvq");
        result = true;
    }
    documentPath = p;
    cloudItem.reset();
    cloudFolder.reset();
    // Origin 0 marks a document that was renamed here or that the caller wants kept as unsaved; 1
    // is a document that keeps its own file.
    documentOrigin = result ? 0 : 1;
    return result;
}

void SceneEditor::showError(const std::string& key, const std::string& detail, const std::string& detail2) const {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) {
        // Without a UI there are no translations, so the bare key is logged and the details are
        // left out.
        logError("%s", key.c_str());
        return;
    }
    ui->showMessageBox(32, ui->translations().format2(key, detail, detail2), nullptr,
                       host ? host->boxOwner() : nullptr);
}

void SceneEditor::showReadWarnings(const std::string& file, const formats::ReadWarnings& warnings) const {
    const std::string name = oneLineText(file);
    std::vector<std::string> keys;
    // Keys are gathered once each, in order of first appearance. Warnings with keys A, B, A
    // therefore give two messages, A first with the details of both its entries joined.
    for (const formats::ReadWarning& w : warnings)
        if (std::find(keys.begin(), keys.end(), w.key) == keys.end()) keys.push_back(w.key);
    for (const std::string& key : keys) {
        std::string details, texts;
        for (const formats::ReadWarning& w : warnings) {
            if (w.key != key) continue;
            details += (details.empty() ? "" : ", ") + w.detail;
            texts += (texts.empty() ? "" : "; ") + w.text;
        }
        if (ovu::UIManager* ui = ovu::UIManager::instance()) {
            logInfo("%s: %s", name.c_str(), texts.c_str());
            ui->showMessageBox(32, ui->translations().format2(key, name, details), nullptr,
                               host ? host->boxOwner() : nullptr);
        } else if (platform::MessageBoxProvider* boxes = platform::chosenMessageBoxProvider()) {
            boxes->show({platform::MessageBoxIcon::Warning, "Warning", name + ": " + texts, {{0, "OK", true, true}}});
        } else {
            logInfo("%s: %s", name.c_str(), texts.c_str());
        }
    }
}

bool SceneEditor::refuseUnopenableFile(const std::string& file) const {
    ovu::UIManager* ui = ovu::UIManager::instance();
    // An empty text means that the file can be opened. Without a UI, default translations supply
    // the words, so the check works the same.
    const std::string text = unopenableFileText(ui ? ui->translations() : ovu::Translations(), file);
    if (text.empty()) return false;
    logError("Not opened: %s", text.c_str());
    if (ui) ui->showMessageBox(32, text, nullptr, host ? host->boxOwner() : nullptr);
    return true;
}

std::string SceneEditor::aboutFile(const std::string& file, const std::string& message) {
    const std::string name = oneLineText(file);
    ovu::UIManager* ui = ovu::UIManager::instance();
    // A message that already contains the name is returned unchanged, so the name is not said
    // twice.
    if (name.empty() || message.find(name) != std::string::npos) return message;
    return ui ? ui->translations().format2("msgAboutFile", name, message) : name + ": " + message;
}

void SceneEditor::undo() {
    // An open stretch has recorded nothing yet: it is cancelled, then the step before it undone.
    if (toolMode == kToolStretch) exitTool();
    history.undo(scene, meshPool ? *meshPool : MeshPool::instance());
    if (host) host->notifySceneChanged(*this);
    // onSelectionChanged reads manipulator.selectedCount and mode, so the manipulator must be
    // refreshed before it is called.
    manipulator.updateFromSelection(scene, true);
    onSelectionChanged();
}

void SceneEditor::redo() {
    // As in undo, an open stretch is left first, so that the history step is not applied in the
    // middle of it.
    if (toolMode == kToolStretch) exitTool();
    history.redo(scene, meshPool ? *meshPool : MeshPool::instance());
    if (host) host->notifySceneChanged(*this);
    manipulator.updateFromSelection(scene, true);
    onSelectionChanged();
}

void SceneEditor::resetToSelect() {
    manipulator.mode = kManipulatorTransform;
    if (host) host->resetToSelectTool();
    if (toolMode != kToolSelect) {
        toolMode = kToolSelect;
        if (host) host->hideToolInfo();
    }
    // Only the manipulator's count is cleared; the selected flags of the scene's models stay as
    // they are.
    manipulator.selectedCount = 0;
}

void SceneEditor::onSelectionChanged() {
    if (host) host->setAlignButtonEnabled(manipulator.selectedCount > 1);
    // Aligning needs at least two models, so when the count falls to 1 in align mode the editor
    // returns to the select tool.
    if (manipulator.selectedCount < 2 && manipulator.mode == kManipulatorAlign) {
        resetToSelect();
        if (host) host->setAlignButtonEnabled(false);
    }
    // This comes last so that the host sees the mode and count left after a possible fall back to
    // the select tool.
    if (host) host->selectionChanged(*this);
}

void SceneEditor::selectAll(bool flag) {
    scene.setSelectionOfVisible(flag);
    manipulator.selectedCount = scene.countSelected();
    if (host) host->setAlignButtonEnabled(manipulator.selectedCount > 1);
}

namespace {
void markNode(const SceneModel& node, std::vector<uint8_t>& flags, uint8_t bit) {
    // A text node holds its letter meshes itself, so its meshIndex is not used as a pool index.
    // Indices beyond flags are skipped; the caller sizes the vector to the pool.
    if (node.modelType != kTextModel && node.meshIndex >= 0 && static_cast<size_t>(node.meshIndex) < flags.size())
        flags[static_cast<size_t>(node.meshIndex)] |= bit;
    for (const SceneModel& c : node.children) markNode(c, flags, bit);
}
}  // namespace

void SceneEditor::markMeshUsage(std::vector<uint8_t>& flags, uint8_t bit) const {
    for (const SceneModel& m : scene.models) markNode(m, flags, bit);
}

void SceneEditor::orbitCamera(float dAzimuth, float dElevation) {
    camera.orbit(dAzimuth, dElevation);
    orbitedInGesture = true;
}

void SceneEditor::fitSceneToWindow() {
    // The world box is read on the next line, so the scene is updated first.
    scene.update(false, meshPool);
    const float top = scene.worldBox.isEmpty() ? 0.f : scene.worldBox.max.y;
    camera.fitToHeight(top);
}

void SceneEditor::zoomToSelection() {
    if (manipulator.targetBox.isEmpty() || scene.countSelected() < 1) return;
    // The viewport width is a divisor below and must not be zero.
    if (!camera.hasArea()) return;
    manipulator.updateFromSelection(scene, false);
    onSelectionChanged();
    const Box3& b = manipulator.worldBox;
    const float d = b.size().length();
    // With a focal length of 800 this makes the box diagonal span two thirds of the viewport
    // width. A diagonal of 100 mm in an 800 pixel viewport gives -150, and 100 * 800 / 150 is
    // about 533 pixels.
    const float dist = d * (-800.f / static_cast<float>(camera.viewportWidth)) * 1.5f;
    // The negated centre as offset brings the middle of the selection to the point the camera
    // orbits; the angles and the projection stay the same.
    camera.animateTo(camera.elevation, camera.azimuth, dist, -b.centre(), camera.orthographic, 400);
    camera.zoomPercent = 0;
}

void SceneEditor::toggleSolid() {
    // The solid view can be hidden only while the wireframe is shown, so at least one of the two
    // stays visible; a hidden solid view can be brought back at any time.
    if (wireframeVisible || !solidVisible) solidVisible = !solidVisible;
}

void SceneEditor::toggleWireframe() {
    const bool old = wireframeVisible;
    // Switching the wireframe on hides the solid view and switching it off shows it again. Having
    // both at once takes a toggleSolid call afterwards.
    solidVisible = old;
    wireframeVisible = !old;
}
