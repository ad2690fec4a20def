#pragma once
// The toolkit widget holding one scene editor per document tab: it draws the current one every
// frame after the picking pass, turns pointer, wheel and key events into editor operations,
// runs the autosave timer and answers the questions on closing tabs and quitting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/scene_model.h"
#include "ovu/widget.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/ui_shapes.h"

class IEditorHost;
class SceneEditor;
class gizmo;

namespace ovu {
class TouchEvent;
class KeyboardEvent;
}  // namespace ovu

// Which cursor the canvas shows; tests read it (cursors never show in screenshots).
enum class CanvasCursor {
    Arrow,
    OpenHand,
    PointingHand,
    Vertical,
    DiagonalDown,
    Horizontal,
    DiagonalUp,
    Circular,
    Knife,
    Stretch,
};
const char* canvasCursorName(CanvasCursor c);

class PLXRcanvas : public ovu::Widget {
public:
    PLXRcanvas();
    ~PLXRcanvas() override;
    bool takesKeyboardFocus() const override { return true; }

    void drawContent() override;
    void renderChildren(ovu::Point2) override {}
    void layout() override;
    bool readProperties(ovu::OvuReader& r) override;
    void copyStyle(const ovu::Widget* from) override;

    // ---- tabs ----
    void attach(IEditorHost* host);
    void insertScene(std::unique_ptr<SceneEditor> editor);
    void addScene(std::unique_ptr<SceneEditor> editor);
    void selectScene(int16_t tabId);
    // Refuses (false) while only one editor remains or when the user cancels.
    bool closeScene(int16_t tabId);
    bool confirmQuit();
    bool askSaveChanges(SceneEditor& editor);
    void createBedGrid(int32_t kind, const Vec3& origin, const Vec3& size);
    SceneEditor* currentEditor() const { return current; }
    const std::vector<std::unique_ptr<SceneEditor>>& sceneEditors() const { return editors; }

    void setSelectionListener(std::function<void(int)> f) { selectionListener = std::move(f); }
    void setTabListener(std::function<void(int16_t)> f) { tabListener = std::move(f); }
    void notifySelectionListener(int value);

    // ---- frame ----
    void render();

    // ---- input ----
    void onPointerMove(ovu::TouchEvent& e);
    void onPointerUp(ovu::TouchEvent& e, bool doubleClick);
    void onPointerEnter();
    void onPointerLeave();
    void onWheel(float amount);
    void onKeyDown(const ovu::KeyboardEvent& e);
    void onKeyUp(const ovu::KeyboardEvent& e);
    void onContextMenuCommand(const std::string& item);
    void updateEditItems(ICanvasMenu& menu, bool editItems, bool objectItems, bool selectItems);
    // Whether the current document's selection holds a model a save writes: a document of no
    // model is nothing to save. The file items that save the selection follow it.
    bool selectionHasSavedModel() const;
    void updateFileItems(ICanvasMenu& menu);

    // ---- autosave ----
    void onAutosaveTimer();
    // Writes every tab with unsaved changes to its autosave now (also when the program is asked
    // to end from outside: the work is kept should no one answer the question); false when some
    // tab's work could not be written to any autosave folder.
    bool autosaveUnsaved();
    // Called when a periodic autosave fails, once until one succeeds again (the window says so).
    std::function<void()> onAutosaveFailed;
    bool autosaveFailureTold = false;
    // The editors the last autosave collected, with their own tab labels (written by the
    // editor commands).
    std::vector<std::pair<SceneEditor*, std::string>> autosaveBatch;
    std::function<bool(SceneEditor&, const std::string& label)> autosaveWriter;
    // Whether the user is at work (input within the last second or a button held), which
    // postpones an autosave (tests replace it).
    std::function<bool()> userBusy;
    // The pointer in window pixels from the top-left; SDL's mouse state when empty (benches
    // and tests set it).
    std::function<Vec2()> pointerSource;

    CanvasCursor cursor() const { return cursor_; }
    // Left drags pan the view until the button is released; the pan cursor shows meanwhile.
    void beginPanMode();

    // Gesture and key state (public for the input tests).
    SceneEditor* current = nullptr;
    Vec2 pointer, previousPointer;
    Vec2 lastEventPointer;  // where the last press or move event put the pointer (frames move `pointer`)
    bool dragging = false, pressPending = false;
    int32_t pressModel = -1;
    bool areaGestureStarted = false;
    Vec2 pressPosition;
    bool booleanPreviewShown = false;
    grid3d bedGrid;
    UiShapeSet editHandleShapes;
    std::shared_ptr<gizmo> arrowShape;
    std::shared_ptr<PLXRmesh> brushSphere;
    uint32_t gridColour = 0xff000000u, gridDivColour = 0xff000000u, gridRimColour = 0xff000000u,
             gridBrimColour = 0xff000000u, createColour = 0xff000000u, lineColour = 0xff000000u,
             gridPlateColour = 0xa0ffffffu;
    std::vector<SceneModel> clipboard;
    bool cursorLocked = false;
    CanvasCursor toolCursor = CanvasCursor::Arrow;
    bool hasToolCursor = false;
    int16_t currentTabId = 0, nextTabId = 0;
    IEditorHost* host = nullptr;
    bool shiftHeld = false, ctrlHeld = false, altHeld = false, zoomKeyHeld = false, spaceHeld = false;
    bool leftButtonOrbits = false;
    bool orbitStarted = false, pressConsumed = false;
    uint8_t cutLineMode = 0;
    int32_t autosaveRetries = 0;
    uint32_t lastTimerDelay = 0;
    int windowHeight = 600;  // of the window the canvas is in, for the flipped y

private:
    void showCursor(CanvasCursor c);
    void startAutosaveTimer(uint32_t ms);
    float nudgeStep() const;
    bool shownWithArea() const;
    void switchTab(bool previous);
    // The red section preview of a knife or stretch line while Shift or Alt is held.
    void updateCutPreview();
    // A line drawn with nothing selected selects the models whose boxes its plane crosses.
    void selectModelsCrossedByLine();

    std::vector<std::unique_ptr<SceneEditor>> editors;
    std::function<void(int)> selectionListener;
    std::function<void(int16_t)> tabListener;
    CanvasCursor cursor_ = CanvasCursor::Arrow;
    void* sdlCursors_[10] = {};
};

// Registers "PLXRcanvas" and "OrientationCube" with the toolkit's widget factory.
void registerViewWidgets();
