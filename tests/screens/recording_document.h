/*
 * Lets a test drive menu code and then read what reached the document. Editing and view commands
 * append their name and arguments to one list in order of arrival, while plain state setters only
 * change the field that the matching getter returns. The view preset does both. Tests can set the
 * public fields beforehand to choose what the getters answer.
 */
#pragma once
// A document that records the menu commands it receives, one line each.
#include <string>
#include <vector>

#include "screens/document_commands.h"

class RecordingDocument : public DocumentCommands {
public:
    bool hasDocument() const override { return true; }
    bool printPreview() const override { return preview; }
    void setPrintPreview(bool on) override { preview = on; }
    void undo() override { log("undo"); }
    void redo() override { log("redo"); }
    void cut() override { log("cut"); }
    void copy() override { log("copy"); }
    void paste() override { log("paste"); }
    void deleteSelection() override { log("delete"); }
    void duplicateAndCommit(const Vec3& o) override { log("duplicateAndCommit " + vec(o)); }
    void selectAll(bool s) override { log(std::string("selectAll ") + (s ? "1" : "0")); }
    void notifySelection(int v) override { log("notifySelection " + std::to_string(v)); }
    void align(int axis, int mode) override { log("align " + std::to_string(axis) + " " + std::to_string(mode)); }
    void flip(int axis) override { log("flip " + std::to_string(axis)); }
    void mirrorCopy(int axis, float side) override {
        // The side is cut to a whole number, so -1.0 is logged as -1 but 0.5 as 0.
        log("mirror " + std::to_string(axis) + " " + std::to_string(static_cast<int>(side)));
    }
    void rotate90(int axis, const Vec3& p) override { log("rotate " + std::to_string(axis) + " " + vec(p)); }
    Vec3 pivot() const override { return pivotPoint; }
    void dropToBed() override { log("dropToBed"); }
    void centreOnBed() override { log("centreOnBed"); }
    void group() override { log("group"); }
    void ungroup() override { log("ungroup"); }
    void fitToWindow() override { log("fitToWindow"); }
    // std::to_string writes six decimals, so a factor of 1.25 is logged as "zoom 1.250000".
    void zoom(float f) override { log("zoom " + std::to_string(f)); }
    int zoomPercent() const override { return zoomValue; }
    uint16_t viewPreset() const override { return preset; }
    void setViewPreset(uint16_t p) override {
        preset = p;
        log("setViewPreset " + std::to_string(p));
    }
    bool orthographic() const override { return ortho; }
    void setOrthographic(bool on) override { ortho = on; }
    bool solid() const override { return solidOn; }
    bool wireframe() const override { return wireOn; }
    // Leaves no line in the log; read the result through solid() and wireframe().
    void setDrawModes(bool s, bool w) override { solidOn = s, wireOn = w; }
    bool hideSnaps() const override { return snapsHidden; }
    void setHideSnaps(bool on) override { snapsHidden = on; }
    std::string toolName() const override { return tool; }
    void onSelectionChanged() override { log("onSelectionChanged"); }

    static std::string vec(const Vec3& v) {
        char b[64];
        // %g drops trailing zeros, so the default pivot reads (1,2,3). Three floats of at most 12
        // characters each fit the buffer easily.
        std::snprintf(b, sizeof b, "(%g,%g,%g)", v.x, v.y, v.z);
        return b;
    }
    void log(const std::string& s) { calls.push_back(s); }

    std::vector<std::string> calls;
    bool preview = false, ortho = false, solidOn = true, wireOn = false, snapsHidden = false;
    int zoomValue = 0;
    uint16_t preset = 0;
    Vec3 pivotPoint{1.f, 2.f, 3.f};
    std::string tool;
};
