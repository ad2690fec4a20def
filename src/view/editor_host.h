#pragma once
// What a scene editor reaches of the window that holds it. The design screen implements it;
// DemoEditorHost keeps plain state for tests and the demo programs.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/document/fonts_provider.h"
#include "platform/watched_work.h"
#include "view/font_record.h"

class SceneEditor;
class UiShapeSet;
class PickOverlay;
class PLXRcanvas;
namespace ovu {
class Screen;
class Widget;
}

// The canvas's context menu ("canvasContextMenu"): items by name; a chosen item comes back later
// as PLXRcanvas::onContextMenuCommand with its name.
class ICanvasMenu {
public:
    virtual ~ICanvasMenu() = default;
    virtual void setItemEnabled(const std::string& item, bool enabled) = 0;
    virtual void popupAt(int x, int y) = 0;
};

class IEditorHost {
public:
    virtual ~IEditorHost() = default;
    // The registered scene-changed callback, with the editor that changed.
    virtual void notifySceneChanged(SceneEditor& editor) = 0;
    // The selection, or the size or place of what is selected, may have changed: what shows it follows.
    virtual void selectionChanged(SceneEditor& editor) = 0;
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

    // ---- what the canvas and the orientation cube reach ----
    virtual ICanvasMenu* contextMenu() = 0;
    // One label per canvas editor, in the canvas's order.
    virtual std::vector<std::string> tabLabels() const = 0;
    // Selects the document tab row named by the tab id in decimal.
    virtual void selectTabRow(const std::string& rowName, int flag) = 0;
    virtual std::string windowTitle() const = 0;
    // Saves the editor's document; false when the user cancelled.
    virtual bool saveSceneInTab(SceneEditor& editor) = 0;
    virtual void showObjectView() = 0;
    virtual void showTextEditDialog(const std::string& text) = 0;
    virtual void syncViewControls() = 0;
    virtual float brushStrengthField() const = 0;
    virtual void setBrushSizeField(float value) = 0;
    virtual void setBrushStrengthField(float value) = 0;
    virtual PickOverlay* orientationCube() = 0;
    // The screen on which the canvas registers its key handlers.
    virtual ovu::Widget* keyScreen() = 0;
    virtual void requestLayout() = 0;
    // The canvas whose current editor the orientation cube follows.
    virtual PLXRcanvas* canvasWidget() = 0;

    // ---- fonts, account, dialogs and the data folder ----
    // Font lookup for text models and the native document reader.
    virtual IFontsProvider* fontsProvider() = 0;
    // The font path of a record (its family and file through fontsProvider()).
    std::string fontPathFor(const StringTripleRecord& record);
    // The window a message box about the design is shown over (titled as), if the host is one.
    const ovu::Screen* boxOwner();
    // A family beginning with "(" becomes the family of the font whose file matches; else nothing.
    virtual void consumePlaceholderFont(std::string& family, const std::string& fontFile) = 0;
    // The signed-in cloud account; "" when nobody is signed in.
    virtual std::string getCloudAccountName() const = 0;
    // The "booleanError" dialog captioned "ErrNoBooleanTitle"; with a refused model named, its
    // message says that model is not a solid.
    virtual void showNoBooleanError(const std::string& refusedModel = std::string()) = 0;
    // A boolean has run for more than half a second: show the progress overlay (true) until it
    // ends (false). Meanwhile drawBusyFrame is called now and then to draw the window; the scene
    // does not change until the boolean ends.
    virtual void showBooleanProgress(bool /*shown*/) {}
    // The same for a model built from imported artwork (the loading message).
    virtual void showBuildProgress(bool /*shown*/) {}
    virtual void drawBusyFrame() {}
    // Called now and then while a boolean runs, from its start to its end: takes the input that
    // arrived meanwhile, which reaches only the progress overlay (none is left over to reach the
    // canvas afterwards). True once the overlay's Cancel was clicked.
    virtual bool takeBusyInput() { return false; }
    // The toolkit's default font record; an empty family means none is set.
    virtual const StringTripleRecord& defaultFontRecord() const = 0;
    // The local data folder, which holds "autosaves"; the host creates it at start.
    virtual std::string localDataFolder() const = 0;
};

// A watcher for work on a worker thread: past half a second it shows the host's overlay (through
// `show`) and keeps the window drawn; the overlay closes when the work ends. A null host watches
// nothing. cancellable: the host's busy input is taken throughout, and its Cancel stops the work
// (platform::cancelWatchedWork).
platform::WorkWatcher editorBusyWatcher(IEditorHost* host, void (IEditorHost::*show)(bool), bool cancellable = false);

// Resolves families with fontconfig; an existing absolute font file is taken as it is.
class FontconfigFontsProvider : public IFontsProvider {
public:
    std::string findFontFile(const std::string& family, const std::string& fontFile) override;
};

// A cloud library entry; the editor reads only its name.
class ICloudEntry {
public:
    virtual ~ICloudEntry() = default;
    virtual std::string name() const = 0;
};

// Plain state and a log of the calls, one line each ("notifySceneChanged", "setAlignButtonEnabled 1",
// "resetToSelectTool", "showToolInfo NAME", "hideToolInfo", "selectTabRow 3 1", "syncViewControls",
// "showTextEditDialog TEXT", "popupAt X Y", "save N" ...).
class DemoEditorHost : public IEditorHost, public ICanvasMenu {
public:
    void notifySceneChanged(SceneEditor& editor) override;
    void selectionChanged(SceneEditor&) override {}
    void setAlignButtonEnabled(bool enabled) override;
    SceneEditor* resetToSelectTool() override;
    bool showToolInfo(const std::string& toolName) override;
    void hideToolInfo() override;
    bool toolInfoEnabled() const override { return showToolInfoSetting; }
    float printPanelBedClearance() const override { return bedClearance; }
    const UiShapeSet* editHandleShapes() const override { return shapes; }
    ICanvasMenu* contextMenu() override { return this; }
    std::vector<std::string> tabLabels() const override { return labels; }
    void selectTabRow(const std::string& rowName, int flag) override;
    std::string windowTitle() const override { return title; }
    bool saveSceneInTab(SceneEditor& editor) override;
    void showObjectView() override { calls.emplace_back("showObjectView"); }
    void showTextEditDialog(const std::string& text) override { calls.push_back("showTextEditDialog " + text); }
    void syncViewControls() override { calls.emplace_back("syncViewControls"); }
    float brushStrengthField() const override { return brushStrength; }
    void setBrushSizeField(float v) override { brushSize = v; }
    void setBrushStrengthField(float v) override { brushStrength = v; }
    PickOverlay* orientationCube() override { return cube; }
    ovu::Widget* keyScreen() override { return screen; }
    void requestLayout() override { calls.emplace_back("requestLayout"); }
    PLXRcanvas* canvasWidget() override { return canvas; }
    IFontsProvider* fontsProvider() override { return fonts ? fonts : &fontconfigFonts; }
    void consumePlaceholderFont(std::string& family, const std::string& fontFile) override;
    std::string getCloudAccountName() const override { return cloudAccount; }
    void showNoBooleanError(const std::string& refusedModel = std::string()) override {
        calls.emplace_back("showNoBooleanError");
        booleanRefused = refusedModel;
    }
    void showBooleanProgress(bool shown) override { calls.push_back(std::string("showBooleanProgress ") + (shown ? "1" : "0")); }
    void showBuildProgress(bool shown) override { calls.push_back(std::string("showBuildProgress ") + (shown ? "1" : "0")); }
    void drawBusyFrame() override {
        calls.emplace_back("drawBusyFrame");
        if (onBusyFrame) onBusyFrame();
    }
    const StringTripleRecord& defaultFontRecord() const override { return defaultFont; }
    // $XDG_DATA_HOME/Dravenholt/Korvanelle 3D unless dataFolder is set; created on first call.
    std::string localDataFolder() const override;
    // The context menu: enabled items by name and the pop-ups.
    void setItemEnabled(const std::string& item, bool enabled) override { menuItems[item] = enabled; }
    void popupAt(int x, int y) override;

    std::vector<std::string> labels;
    std::string title = "Korvanelle 3D";
    std::map<std::string, bool> menuItems;
    int popups = 0;
    bool saveAnswer = true;  // what saveSceneInTab reports
    float brushSize = 0.f, brushStrength = 30.f;
    PickOverlay* cube = nullptr;
    ovu::Widget* screen = nullptr;
    PLXRcanvas* canvas = nullptr;
    std::vector<std::string> calls;
    std::string booleanRefused;  // the model the last showNoBooleanError named
    std::function<void()> onBusyFrame;  // called from drawBusyFrame
    bool alignEnabled = false;
    bool toolInfoShown = false;
    bool showToolInfoSetting = true;
    float bedClearance = 0.f;
    const UiShapeSet* shapes = nullptr;
    SceneEditor* currentEditor = nullptr;  // returned by resetToSelectTool
    IFontsProvider* fonts = nullptr;       // overrides the fontconfig lookup
    FontconfigFontsProvider fontconfigFonts;
    std::string cloudAccount;
    StringTripleRecord defaultFont;
    std::string dataFolder;
    // Families that consumePlaceholderFont gives placeholder names, by font file.
    std::map<std::string, std::string> familyByFontFile;
    int sceneChangedCount = 0;
};
