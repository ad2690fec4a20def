/*
 * Separates the commands from the editor that performs them: callers work against
 * DocumentCommands, and CanvasDocumentCommands finds the editor anew for each call. Queries are
 * const and sit beside matching setters, so a caller can read a state, flip it and write it back.
 * In the canvas version a command without a document does nothing.
 */
#pragma once
// What the main window's menus do to the current document tab. The canvas's current scene editor
// answers by default; tests put a recording one in its place.
#include <cstdint>
#include <map>
#include <string>

#include "platform/matrix.h"

// Forward declarations are enough, since this header uses both types through pointers.
class PLXRcanvas;
class SceneEditor;

class DocumentCommands {
public:
    // Virtual so that an implementation can be destroyed through a pointer to this base.
    virtual ~DocumentCommands() = default;
    virtual bool hasDocument() const = 0;
    // Set while the print preview of the document shows.
    virtual bool printPreview() const = 0;
    virtual void setPrintPreview(bool on) = 0;

    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void deleteSelection() = 0;
    virtual void duplicateAndCommit(const Vec3& offset) = 0;
    virtual void selectAll(bool select) = 0;
    // The canvas version passes the value to the canvas's selection listener, not to the editor.
    virtual void notifySelection(int value) = 0;

    // axis 0 x, 1 y, 2 z.
    virtual void align(int axis, int mode) = 0;
    virtual void flip(int axis) = 0;
    virtual void mirrorCopy(int axis, float side) = 0;
    virtual void rotate90(int axis, const Vec3& pivot) = 0;
    // The editor's manipulator pivot in the canvas version, which suits the pivot argument of
    // rotate90().
    virtual Vec3 pivot() const = 0;
    virtual void dropToBed() = 0;
    virtual void centreOnBed() = 0;
    virtual void group() = 0;
    virtual void ungroup() = 0;

    virtual void fitToWindow() = 0;
    virtual void zoom(float factor) = 0;
    virtual int zoomPercent() const = 0;
    virtual uint16_t viewPreset() const = 0;
    virtual void setViewPreset(uint16_t preset) = 0;
    virtual bool orthographic() const = 0;
    virtual void setOrthographic(bool on) = 0;
    virtual bool solid() const = 0;
    virtual bool wireframe() const = 0;
    // Sets both flags in one call, so a caller that changes one has to pass the present value of
    // the other.
    virtual void setDrawModes(bool solid, bool wireframe) = 0;
    virtual bool hideSnaps() const = 0;
    virtual void setHideSnaps(bool on) = 0;
    // "" without a current tool.
    virtual std::string toolName() const = 0;
    virtual void onSelectionChanged() = 0;
};

// The canvas's current editor.
class CanvasDocumentCommands : public DocumentCommands {
public:
    // Keeps the pointer without taking ownership. Null is accepted and behaves like a canvas with
    // no document.
    explicit CanvasDocumentCommands(PLXRcanvas* canvas) : canvas_(canvas) {}
    bool hasDocument() const override { return editor() != nullptr; }
    bool printPreview() const override;
    void setPrintPreview(bool on) override;
    void undo() override;
    void redo() override;
    void cut() override;
    void copy() override;
    void paste() override;
    void deleteSelection() override;
    void duplicateAndCommit(const Vec3& offset) override;
    void selectAll(bool select) override;
    void notifySelection(int value) override;
    void align(int axis, int mode) override;
    void flip(int axis) override;
    void mirrorCopy(int axis, float side) override;
    void rotate90(int axis, const Vec3& pivot) override;
    Vec3 pivot() const override;
    void dropToBed() override;
    void centreOnBed() override;
    void group() override;
    void ungroup() override;
    void fitToWindow() override;
    void zoom(float factor) override;
    int zoomPercent() const override;
    uint16_t viewPreset() const override;
    void setViewPreset(uint16_t preset) override;
    bool orthographic() const override;
    void setOrthographic(bool on) override;
    bool solid() const override;
    bool wireframe() const override;
    void setDrawModes(bool solid, bool wireframe) override;
    bool hideSnaps() const override;
    void setHideSnaps(bool on) override;
    std::string toolName() const override;
    void onSelectionChanged() override;

private:
    // Null without a canvas or a current editor; callers have to check.
    SceneEditor* editor() const;
    PLXRcanvas* canvas_;
    // Keyed by the editor's address, which is compared and not dereferenced. A missing entry means
    // the preview is off.
    std::map<const SceneEditor*, bool> preview_;
};
