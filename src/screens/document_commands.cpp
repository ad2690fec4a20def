/*
 * Carries out the document commands on whichever editor the canvas shows at the moment of the
 * call. Actions go through WITH_EDITOR, which drops them when there is no canvas or no editor, and
 * queries answer with false, 0, an empty string or a default vector in that case. The print
 * preview flag is the one piece of document state held here; the other flags and values are read
 * from and written to the editor itself.
 */
#include "screens/document_commands.h"

#include "view/canvas.h"
#include "view/scene_editor.h"

// Looked up again on each call and not cached, so a command issued after a tab switch reaches the
// new document.
SceneEditor* CanvasDocumentCommands::editor() const { return canvas_ ? canvas_->currentEditor() : nullptr; }

// Uses find() so that asking adds no entry. Without an editor the key is null, which
// setPrintPreview() does not store, so the answer is false.
bool CanvasDocumentCommands::printPreview() const {
    auto it = preview_.find(editor());
    return it != preview_.end() && it->second;
}

void CanvasDocumentCommands::setPrintPreview(bool on) {
    if (SceneEditor* e = editor()) preview_[e] = on;
}

// The body sees the editor as e and may hold several statements, as in setDrawModes(). A comma
// outside parentheses would split it into two macro arguments.
#define WITH_EDITOR(body)                  \
    do {                                   \
        if (SceneEditor* e = editor()) { body; } \
    } while (0)

void CanvasDocumentCommands::undo() { WITH_EDITOR(e->undo()); }
void CanvasDocumentCommands::redo() { WITH_EDITOR(e->redo()); }
// Cutting is a delete that is given the clipboard; deleteSelection() below passes null instead and
// leaves the clipboard alone.
void CanvasDocumentCommands::cut() { WITH_EDITOR(e->deleteSelection(&canvas_->clipboard)); }
void CanvasDocumentCommands::copy() { WITH_EDITOR(e->copySelection(canvas_->clipboard)); }
void CanvasDocumentCommands::paste() { WITH_EDITOR(e->pasteClipboard(canvas_->clipboard)); }
void CanvasDocumentCommands::deleteSelection() { WITH_EDITOR(e->deleteSelection(nullptr)); }
void CanvasDocumentCommands::duplicateAndCommit(const Vec3& offset) {
    WITH_EDITOR(e->duplicateSelectionAndCommit(offset));
}
void CanvasDocumentCommands::selectAll(bool select) { WITH_EDITOR(e->selectAll(select)); }
// Goes to the canvas and needs no current editor.
void CanvasDocumentCommands::notifySelection(int value) {
    if (canvas_) canvas_->notifySelectionListener(value);
}

void CanvasDocumentCommands::align(int axis, int mode) {
    WITH_EDITOR(axis == 0 ? e->alignSelectionX(mode) : axis == 1 ? e->alignSelectionY(mode) : e->alignSelectionZ(mode));
}
void CanvasDocumentCommands::flip(int axis) {
    WITH_EDITOR(axis == 0 ? e->flipSelectionX() : axis == 1 ? e->flipSelectionY() : e->flipSelectionZ());
}
void CanvasDocumentCommands::mirrorCopy(int axis, float side) {
    WITH_EDITOR(axis == 0 ? e->mirrorCopyX(side) : axis == 1 ? e->mirrorCopyY(side) : e->mirrorCopyZ(side));
}
// Axis 1 turns about Y and other values turn about Z, a quarter turn in radians each time.
void CanvasDocumentCommands::rotate90(int axis, const Vec3& pivot) {
    constexpr float kQuarter = 1.570797f;
    WITH_EDITOR(axis == 1 ? e->rotateSelectionY(kQuarter, pivot) : e->rotateSelectionAboutZ(kQuarter, pivot));
}
Vec3 CanvasDocumentCommands::pivot() const {
    const SceneEditor* e = editor();
    return e ? e->manipulator.pivot : Vec3{};
}
void CanvasDocumentCommands::dropToBed() { WITH_EDITOR(e->dropSelectionToBed()); }
void CanvasDocumentCommands::centreOnBed() { WITH_EDITOR(e->centreSelectionOnBed()); }
void CanvasDocumentCommands::group() { WITH_EDITOR(e->groupSelection()); }
void CanvasDocumentCommands::ungroup() { WITH_EDITOR(e->ungroupSelection()); }
void CanvasDocumentCommands::fitToWindow() { WITH_EDITOR(e->fitSceneToWindow()); }
void CanvasDocumentCommands::zoom(float factor) { WITH_EDITOR(e->zoom(factor, false, true)); }
int CanvasDocumentCommands::zoomPercent() const {
    const SceneEditor* e = editor();
    return e ? e->camera.zoomPercent : 0;
}
uint16_t CanvasDocumentCommands::viewPreset() const {
    const SceneEditor* e = editor();
    return e ? e->camera.currentPreset : 0;
}
// Hands back the camera's own projection flag, so choosing a preset keeps perspective or
// orthographic as it was.
void CanvasDocumentCommands::setViewPreset(uint16_t preset) {
    WITH_EDITOR(e->setViewPreset(preset, e->camera.orthographic));
}
bool CanvasDocumentCommands::orthographic() const {
    const SceneEditor* e = editor();
    return e && e->camera.orthographic;
}
void CanvasDocumentCommands::setOrthographic(bool on) { WITH_EDITOR(e->camera.orthographic = on); }
bool CanvasDocumentCommands::solid() const {
    const SceneEditor* e = editor();
    return e && e->solidVisible;
}
bool CanvasDocumentCommands::wireframe() const {
    const SceneEditor* e = editor();
    return e && e->wireframeVisible;
}
void CanvasDocumentCommands::setDrawModes(bool solid, bool wireframe) {
    WITH_EDITOR(e->solidVisible = solid; e->wireframeVisible = wireframe);
}
bool CanvasDocumentCommands::hideSnaps() const {
    const SceneEditor* e = editor();
    return e && e->hideSnapPoints;
}
void CanvasDocumentCommands::setHideSnaps(bool on) { WITH_EDITOR(e->hideSnapPoints = on); }
// Two cases give an empty string: no editor, and an editor whose tool name is null.
std::string CanvasDocumentCommands::toolName() const {
    const SceneEditor* e = editor();
    const char* n = e ? e->toolName() : nullptr;
    return n ? n : "";
}
void CanvasDocumentCommands::onSelectionChanged() { WITH_EDITOR(e->onSelectionChanged()); }
