#pragma once
// What a scene editor reaches of the window that holds it. The design screen implements it;
// DemoEditorHost keeps plain state for tests and the demo programs.
#include <memory>
#include <string>
#include <vector>

class SceneEditor;
class UiShapeSet;

class IEditorHost {
public:
    virtual ~IEditorHost() = default;
    // The registered scene-changed callback, with the editor that changed.
    virtual void notifySceneChanged(SceneEditor& editor) = 0;
    // Left tool bar: the "alignButton" state, and back to "selectButton" (returns the current editor).
    virtual void setAlignButtonEnabled(bool enabled) = 0;
    virtual SceneEditor* resetToSelectTool() = 0;
    // Tool hints; showToolInfo is false when there is no hint for the name.
    virtual bool showToolInfo(const std::string& toolName) = 0;
    virtual void hideToolInfo() = 0;
    // The "showToolInfo" setting.
    virtual bool toolInfoEnabled() const = 0;
    // Bed-edge clearance of the current print panel; 0 without one.
    virtual float printPanelBedClearance() const = 0;
    // Edit-handle shapes handed to new editors; may be null.
    virtual const UiShapeSet* editHandleShapes() const = 0;
};

// A cloud library entry; the editor reads only its name.
class ICloudEntry {
public:
    virtual ~ICloudEntry() = default;
    virtual std::string name() const = 0;
};

// Plain state and a log of the calls, one line each ("notifySceneChanged", "setAlignButtonEnabled 1",
// "resetToSelectTool", "showToolInfo NAME", "hideToolInfo").
class DemoEditorHost : public IEditorHost {
public:
    void notifySceneChanged(SceneEditor& editor) override;
    void setAlignButtonEnabled(bool enabled) override;
    SceneEditor* resetToSelectTool() override;
    bool showToolInfo(const std::string& toolName) override;
    void hideToolInfo() override;
    bool toolInfoEnabled() const override { return showToolInfoSetting; }
    float printPanelBedClearance() const override { return bedClearance; }
    const UiShapeSet* editHandleShapes() const override { return shapes; }

    std::vector<std::string> calls;
    bool alignEnabled = false;
    bool toolInfoShown = false;
    bool showToolInfoSetting = true;
    float bedClearance = 0.f;
    const UiShapeSet* shapes = nullptr;
    SceneEditor* currentEditor = nullptr;  // returned by resetToSelectTool
    int sceneChangedCount = 0;
};
