/*
 * Keeps one scene editor per open tab and turns pointer, wheel, key and timer events over the 3D
 * view into calls on the current editor. attach() has to run first: it makes the shared bed and
 * handle shapes, the first tab, the key handlers and the autosave timer. A gesture lives in a few
 * fields (dragging, pressPending, pressModel, areaGestureStarted, cutLineMode) that
 * onPointerMove() sets and onPointerUp() resets. Pointer positions are kept with y counted from
 * the bottom of the window, as the viewport is. render() runs a picking pass before the visible
 * one, outside of drags, and the autosave timer starts itself anew after each run.
 */
#include "kvq_build_paths.h"
#include "view/canvas.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "formats/document/kvq_document.h"
#include "model/primitives.h"
#include "ovu/events.h"
#include "ovu/reader.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "platform/texture_uploader.h"
#include "platform/window.h"
#include "view/cursor_pictures.h"
#include "view/draw_primitives.h"
#include "view/gizmo.h"
#include "view/orientation_cube.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

namespace cursors {

// Rows start at string 4 and the hot spot is string 36. 'X' sets both bits, '.' the mask alone,
// and another character leaves the pixel transparent; SDL shows the first two as black and white.
// Bits go highest first: row 1, column 9 is bit 41, so byte 5 with 0x40. A row shorter than 32 or
// an unreadable hot spot gives false, and the arrays may then be half filled.
bool packPicture(const char* const* picture, uint8_t data[128], uint8_t mask[128], int& hotX, int& hotY) {
    for (int i = 0; i < 128; ++i) data[i] = mask[i] = 0;
    for (int row = 0; row < 32; ++row) {
        const char* line = picture[4 + row];
        for (int col = 0; col < 32; ++col) {
            const char c = line[col];
            if (c == '\0') return false;
            const int bit = row * 32 + col;
            const uint8_t b = static_cast<uint8_t>(0x80u >> (bit % 8));
            if (c == 'X') data[bit / 8] |= b, mask[bit / 8] |= b;
            else if (c == '.') mask[bit / 8] |= b;
        }
    }
    return std::sscanf(picture[36], "%d,%d", &hotX, &hotY) == 2;
}

}  // namespace cursors

// Indexed by the enum value, so the order here has to match the enum and the slots of sdlCursors_.
const char* canvasCursorName(CanvasCursor c) {
    static const char* const kNames[] = {"arrow",       "open-hand",  "pointing-hand", "vertical", "diagonal-down",
                                         "horizontal",  "diagonal-up", "circular",     "knife",    "stretch"};
    return kNames[static_cast<int>(c)];
}

namespace {

// Bits of the event's button field, tested with &. When several are down, onPointerMove() gives
// the right button precedence, then the middle one, then the left.
constexpr int kLeft = 1, kMiddle = 2, kRight = 4;
constexpr uint32_t kAutosaveRetryMs = 1000;  // the step an autosave is put off while the user is at work

// Serves presses and moves alike; onPointerMove() tells them apart by the event code.
void handlerPress(ovu::Event* e) {
    static_cast<PLXRcanvas*>(e->userData)->onPointerMove(*static_cast<ovu::TouchEvent*>(e));
}
// A double click arrives in place of a plain release, so it has to end the gesture in the same way
// and adds only the flag.
void handlerRelease(ovu::Event* e) {
    static_cast<PLXRcanvas*>(e->userData)
        ->onPointerUp(*static_cast<ovu::TouchEvent*>(e), e->code == ovu::code::DoubleClick);
}
void handlerEnter(ovu::Event* e) { static_cast<PLXRcanvas*>(e->userData)->onPointerEnter(); }
void handlerLeave(ovu::Event* e) { static_cast<PLXRcanvas*>(e->userData)->onPointerLeave(); }
void handlerWheel(ovu::Event* e) {
    static_cast<PLXRcanvas*>(e->userData)->onWheel(static_cast<ovu::TouchEvent*>(e)->wheelDelta);
}
void handlerKeyDown(ovu::Event* e) {
    static_cast<PLXRcanvas*>(e->userData)->onKeyDown(*static_cast<ovu::KeyboardEvent*>(e));
}
void handlerKeyUp(ovu::Event* e) {
    static_cast<PLXRcanvas*>(e->userData)->onKeyUp(*static_cast<ovu::KeyboardEvent*>(e));
}
void handlerTimer(ovu::Event* e) { static_cast<PLXRcanvas*>(e->userData)->onAutosaveTimer(); }

void unpackRgba(uint32_t c, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(c >> (8 * i));
}

}  // namespace

PLXRcanvas::PLXRcanvas() {
    // Not the frame's activity: an endless animation (a caret blinking in a focused field, a
    // looping progress bar) kept it active in an idle program, and each autosave came five
    // minutes late.
    userBusy = [] { return ovu::UIManager::instance() && ovu::UIManager::instance()->userBusy(kAutosaveRetryMs); };
    // SDL can make cursors only once its video part is running; without it none are made, and
    // showCursor() merely records the choice.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        sdlCursors_[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        const char* const* pictures[7] = {cursors::kOpenHandPicture,      cursors::kPointingHandPicture,
                                          cursors::kVerticalArrowPicture, cursors::kDiagonalDownPicture,
                                          cursors::kHorizontalArrowPicture, cursors::kDiagonalUpPicture,
                                          cursors::kCircularArrowPicture};
        // Picture i goes into slot i + 1 because slot 0 is the system arrow. A picture that cannot
        // be packed gets no cursor, and showCursor() then leaves the previous one on screen.
        for (int i = 0; i < 7; ++i) {
            uint8_t data[128], mask[128];
            int hx = 0, hy = 0;
            if (cursors::packPicture(pictures[i], data, mask, hx, hy))
                sdlCursors_[i + 1] = SDL_CreateCursor(data, mask, 32, 32, hx, hy);
        }
        if (ovu::UIManager* ui = ovu::UIManager::instance()) {
            sdlCursors_[8] = ui->loadCursor("KnifeCursor_white.png", 0, 0);
            sdlCursors_[9] = ui->loadCursor("stretchtoolcursor_white.png", 0, 0);
        }
    }
    ovu::HandlerList& h = handlers();
    h.add(ovu::code::Press, handlerPress, this);
    h.add(ovu::code::Move, handlerPress, this);
    h.add(ovu::code::Release, handlerRelease, this);
    h.add(ovu::code::DoubleClick, handlerRelease, this);
    h.add(ovu::code::Over, handlerEnter, this);
    h.add(ovu::code::Off, handlerLeave, this);
    h.add(ovu::code::Wheel, handlerWheel, this);
    const std::string folder = ovu::UIManager::instance() ? ovu::UIManager::instance()->resourcePath("uishapes")
                                                          : std::string(KVQ_RESOURCE_DIR) + "/uishapes";
    editHandleShapes.load(folder + "/EditHandles.ashape");
}

PLXRcanvas::~PLXRcanvas() {
    for (void* c : sdlCursors_)
        if (c) SDL_FreeCursor(static_cast<SDL_Cursor*>(c));
}

// The bed, the arrow shape and the brush sphere have to exist before insertScene(), which hands
// their addresses to the first editor.
void PLXRcanvas::attach(IEditorHost* h) {
    // A round bed of radius 65 and height 130 stands in until createBedGrid() sets another.
    bedGrid.setUp(0, {0, 0, 0}, {65, 65, 130}, {100, 100}, {5, 5}, gridColour, gridDivColour, gridRimColour,
                  gridBrimColour);
    arrowShape = std::make_shared<gizmo>();
    brushSphere = std::make_shared<PLXRmesh>(createSphereMesh({0, 0, 0}, 0.5f, 0xff00ffffu, 0.f, 20, 20, false));
    host = h;
    currentTabId = 0;
    insertScene(std::make_unique<SceneEditor>(nextTabId, host));
    if (tabListener) tabListener(currentTabId);
    current->backgroundShown = false;
    current->setDesignScreen(host);
    if (host && host->keyScreen()) {
        host->keyScreen()->handlers().add(ovu::code::KeyDown, handlerKeyDown, this);
        host->keyScreen()->handlers().add(ovu::code::KeyUp, handlerKeyUp, this);
        // Tab stops on the view: its keys then come to it rather than to its window.
        if (host->keyScreen() != this) {
            // A canvas that is its own key screen has both handlers already; adding them again
            // would run each key twice, and 'g' would switch the grid on and off at once.
            handlers().add(ovu::code::KeyDown, handlerKeyDown, this);
            handlers().add(ovu::code::KeyUp, handlerKeyUp, this);
        }
    }
    handlers().add(ovu::code::Timer, handlerTimer, this);
    // Five minutes.
    startAutosaveTimer(300000);
}

// Takes ownership and makes the editor current. One that comes with a negative tab id gets the
// next free number. The counter advances for each insertion, also when the editor brought its own
// id.
void PLXRcanvas::insertScene(std::unique_ptr<SceneEditor> editor) {
    if (!editor) return;
    if (editor->tabId < 0) editor->tabId = nextTabId;
    currentTabId = editor->tabId;
    editors.push_back(std::move(editor));
    for (const auto& e : editors)
        if (e->tabId == currentTabId) {
            current = e.get();
            break;
        }
    // The host is called before the shared objects below are set on a new editor, so
    // syncViewControls() cannot count on them here.
    if (host) host->syncViewControls();
    // These stay the canvas's own and are only lent. All tabs therefore share one bed and one set
    // of handle shapes, and a change of bed shows in each of them.
    current->meshPool = &MeshPool::instance();
    current->bedGrid = &bedGrid;
    current->gizmoFigure = arrowShape.get();
    current->sculptBrushMesh = brushSphere.get();
    current->manipulator.shapes = &editHandleShapes;
    current->stretch.shapes = &editHandleShapes;
    // The two colours are copied, so an editor keeps the values that held when it was inserted.
    current->createColour = createColour;
    current->lineColour = lineColour;
    ++nextTabId;
    layout();
}

// A null editor means a new, empty tab. The raw pointer is taken first because the move below
// empties the unique_ptr.
void PLXRcanvas::addScene(std::unique_ptr<SceneEditor> editor) {
    if (!editor) editor = std::make_unique<SceneEditor>(nextTabId, host);
    SceneEditor* e = editor.get();
    insertScene(std::move(editor));
    if (tabListener) tabListener(e->tabId);
    e->backgroundShown = false;
}

void PLXRcanvas::selectScene(int16_t tabId) {
    currentTabId = tabId;
    for (const auto& e : editors)
        if (e->tabId == tabId) {
            current = e.get();
            if (host) host->syncViewControls();
            layout();
            return;
        }
}

// Returns false and keeps the tab when it is the last one, when the id is unknown, or when the
// user does not let the unsaved design go.
bool PLXRcanvas::closeScene(int16_t tabId) {
    if (editors.size() < 2) return false;
    size_t index = editors.size();
    for (size_t i = 0; i < editors.size(); ++i)
        if (editors[i]->tabId == tabId) {
            index = i;
            break;
        }
    if (index == editors.size()) return false;
    MeshPool& pool = MeshPool::instance();
    // One byte of marks per pool mesh: 2 for use by another tab, 4 for the clipboard, 1 for the
    // closing tab. Only a mesh that ends at exactly 1 is emptied; a value of 3 means another tab
    // still shows it.
    std::vector<uint8_t> marks(pool.meshes.size(), 0);
    for (size_t i = 0; i < editors.size(); ++i)
        if (i != index) editors[i]->markMeshUsage(marks, 2);
    // Models in the clipboard keep their meshes too.
    std::function<void(const SceneModel&)> markClip = [&](const SceneModel& m) {
        if (m.meshIndex >= 0 && static_cast<size_t>(m.meshIndex) < marks.size())
            marks[static_cast<size_t>(m.meshIndex)] |= 4;
        for (const SceneModel& c : m.children) markClip(c);
    };
    for (const SceneModel& m : clipboard) markClip(m);
    SceneEditor& closing = *editors[index];
    if (closing.history.isDirty() && !askSaveChanges(closing)) return false;
    closing.markMeshUsage(marks, 1);
    // Saved or discarded: what the tab autosaved is nobody's unsaved work any more.
    closing.dropAutosave();
    editors.erase(editors.begin() + static_cast<std::ptrdiff_t>(index));
    // Meshes are emptied in place rather than erased, because models refer to them by index and
    // erasing would shift the indices of the other tabs.
    for (size_t m = 0; m < marks.size(); ++m)
        if (marks[m] == 1) pool.meshes[m].clear();
    // The last tab in the list becomes current, even if the closed one was not the current tab.
    current = editors.back().get();
    currentTabId = current->tabId;
    if (host) host->syncViewControls();
    return true;
}

// True means the tab may close. Answer 2 saves and passes on whether saving worked, so a failed
// save keeps the tab open; answer 3 discards the changes; anything else keeps the tab.
bool PLXRcanvas::askSaveChanges(SceneEditor& editor) {
    ovu::UIManager* ui = ovu::UIManager::instance();
    if (!ui) return false;
    const std::string text = ui->translations().format1("uiSaveChangesWin", editor.documentPath.fileName());
    const std::string title = host ? host->windowTitle() : std::string();
    const auto* over = host ? host->boxOwner() : nullptr;
    const int answer = ui->showMessageBox(0x23, text, title.c_str(), over);
    if (answer == 2) return host ? host->saveSceneInTab(editor) : false;
    // Unanswered, the unsaved design is kept: closing would lose it.
    if (answer < 0) logError("The question about the unsaved design could not be shown: it stays open");
    return answer == 3;
}

// With one unsaved design its own question is enough. With several, a first box offers to review
// them (2) or to quit without saving (3), and any other answer stops the quit.
bool PLXRcanvas::confirmQuit() {
    std::vector<SceneEditor*> dirty;
    for (const auto& e : editors)
        if (e->history.isDirty()) dirty.push_back(e.get());
    if (dirty.empty()) return true;
    ovu::UIManager* ui = ovu::UIManager::instance();
    // Nobody can be asked without a toolkit, so unsaved designs hold the program open.
    if (!ui) return false;
    if (dirty.size() > 1) {
        const std::string title = host ? host->windowTitle() : std::string();
        const auto* over = host ? host->boxOwner() : nullptr;
        const int answer = ui->showMessageBox(
            0x23, ui->translations().format1("reviewWin", std::to_string(dirty.size())), title.c_str(), over);
        if (answer == 3) return true;
        if (answer != 2) return false;
    }
    // The first refusal ends the round; designs saved before it stay saved.
    for (SceneEditor* e : dirty) {
        if (!askSaveChanges(*e)) return false;
        // Draws the window afresh before the next question covers it.
        if (SDL_WasInit(SDL_INIT_VIDEO)) ui->render();
    }
    return true;
}

// Colours and spacings come from the canvas, so a new bed shape keeps the look that was read for
// it. The fine spacing of 5 is also the arrow keys' step while the grid is shown.
void PLXRcanvas::createBedGrid(int32_t kind, const Vec3& origin, const Vec3& size) {
    bedGrid.setUp(kind, origin, size, {100, 100}, {5, 5}, gridColour, gridDivColour, gridRimColour, gridBrimColour);
}

void PLXRcanvas::notifySelectionListener(int value) {
    if (selectionListener) selectionListener(value);
}

// The bed holds its own unpacked copy of the colours, so they have to be pushed into it after
// reading; the plate colour needs a call of its own because setColours() leaves it out.
bool PLXRcanvas::readProperties(ovu::OvuReader& r) {
    ovu::Widget::readProperties(r);
    r.readColour(gridColour, "gridColor", "gridColorAlpha");
    r.readColour(gridDivColour, "gridDivColor", nullptr);
    r.readColour(gridRimColour, "gridRimColor", nullptr);
    r.readColour(gridBrimColour, "gridBrimColor", nullptr);
    r.readColour(createColour, "createColor", nullptr);
    r.readColour(lineColour, "lineColor", nullptr);
    r.readColour(gridPlateColour, "gridPlateColor", "gridPlateColorAlpha");
    bedGrid.setColours(gridColour, gridDivColour, gridRimColour, gridBrimColour);
    bedGrid.setPlateColour(gridPlateColour);
    return true;
}

// A source that is not a canvas passes on only the general widget style. From a canvas the bed
// needs the same push as after reading.
void PLXRcanvas::copyStyle(const ovu::Widget* from) {
    ovu::Widget::copyStyle(from);
    if (const auto* c = dynamic_cast<const PLXRcanvas*>(from)) {
        gridColour = c->gridColour;
        gridDivColour = c->gridDivColour;
        gridRimColour = c->gridRimColour;
        gridBrimColour = c->gridBrimColour;
        createColour = c->createColour;
        lineColour = c->lineColour;
        gridPlateColour = c->gridPlateColour;
        bedGrid.setColours(gridColour, gridDivColour, gridRimColour, gridBrimColour);
        bedGrid.setPlateColour(gridPlateColour);
    }
}

// Widgets count y from the top and the viewport from the bottom, hence the turn: in a window 800
// high, a canvas 600 high drawn at y = 50 gets its viewport at 150.
void PLXRcanvas::layout() {
    if (!current) return;
    // Without a context the last known height stays in use.
    if (gfxHasCurrentContext() && gfxScreenHeight() > 0) windowHeight = gfxScreenHeight();
    current->setViewport(static_cast<int>(drawnX), static_cast<int>(windowHeight - (drawnY + height)),
                         static_cast<int>(width), static_cast<int>(height));
}

void PLXRcanvas::drawContent() {
    // Pending textures go up first so that this frame can already use them.
    TextureUploader::runPending(TextureUploader::instance());
    render();
}

void PLXRcanvas::render() {
    if (!current) return;
    int mx = 0, my = 0;
    // A pointerSource, when set, takes the place of the real mouse.
    if (pointerSource) {
        const Vec2 p = pointerSource();
        mx = static_cast<int>(p.x);
        my = static_cast<int>(p.y);
    } else if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_GetMouseState(&mx, &my);
    }
    // Comes before the pointer is computed, because it refreshes the windowHeight used to turn y
    // round.
    layout();
    pointer = {static_cast<float>(mx), static_cast<float>(windowHeight - my)};
    SceneEditor& e = *current;
    const int px = static_cast<int>(pointer.x), py = static_cast<int>(pointer.y);
    // The picking image is drawn to the same buffer and wiped by the second clear below. During a
    // drag the pass is left out, so the pick made before it stays in force even when the pointer
    // slides over other models.
    if (!e.modelDragActive && e.draggedHandle == 0) {
        gfxSetClearColour(0, 0, 0, 255);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        e.renderPickingPass(px, py, host ? host->orientationCube() : nullptr);
        e.chooseDragPlane(e.camera.elevation, e.camera.azimuth);
    }
    uint8_t bg[4];
    unpackRgba(backgroundColour, bg);
    gfxSetClearColour(bg[0], bg[1], bg[2], bg[3]);
    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    e.render(px, py);
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->setAnimating(e.camera.animation.animating != 0);
    // A handle drag reports 0 on each frame; the release reports 1 from onPointerUp().
    if (e.draggedHandle) notifySelectionListener(0);
    if (areaGestureStarted || e.toolMode == kToolStretch) {
        const float w = static_cast<float>(e.camera.viewportWidth), h = static_cast<float>(e.camera.viewportHeight);
        // This projection has its origin in the middle of the viewport, so window positions lose
        // the centre first: with the viewport at x = 100 and 600 wide, a pointer at 450 is drawn
        // at 50.
        gfxSetOrtho(-w / 2, w / 2, -h / 2, h / 2, 1.f, 200.f);
        gfxSetModelMatrix(Matrix34Identity);
        e.overlayMaterial->setColour(0xff404040u);
        gfxSetMaterial(e.overlayMaterial.get());
        const float cx = static_cast<float>(e.camera.viewportX) + w / 2;
        const float cy = static_cast<float>(e.camera.viewportY) + h / 2;
        const Vec3 a{pressPosition.x - cx, pressPosition.y - cy, 0}, b{pointer.x - cx, pointer.y - cy, 0};
        if (e.toolMode == kToolStretch) {
            e.stretch.drawArrow(e, {b.x, b.y});
        } else if (cutLineMode) {
            // The cut line runs from the press to the pointer, with a filled and outlined disc
            // marking its start.
            drawLine({a.x, a.y, -100}, {b.x, b.y, -100});
            glColor4ub(83, 146, 68, 255);
            drawFilledArc({a.x, a.y, -100}, 6.4f, 0.f, 6.28f);
            glColor4ub(64, 64, 64, 255);
            drawArc({a.x, a.y, -100}, 6.4f, 0.f, 6.28f);
        } else {
            drawWireBox({a.x, a.y, -20}, {b.x, b.y, -20});
        }
    }
    // Back to the toolkit's 2D state: whole-window pixel projection, no culling, depth or textures.
    if (gfxHasCurrentContext()) {
        gfxSetViewport(0, 0, gfxScreenWidth(), gfxScreenHeight());
        gfxSetScreenOrtho();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
    }
}

// The choice is remembered even if no picture exists for it.
void PLXRcanvas::showCursor(CanvasCursor c) {
    cursor_ = c;
    if (void* sc = sdlCursors_[static_cast<int>(c)]) SDL_SetCursor(static_cast<SDL_Cursor*>(sc));
}

// Handles both the press, which only sets up a gesture, and each move after it, which carries it
// on. previousPointer is where the last handled event was, so the steps passed to the camera are
// increments.
void PLXRcanvas::onPointerMove(ovu::TouchEvent& ev) {
    if (!current) return;
    SceneEditor& e = *current;
    // lastEventPointer lets onPointerUp() see whether the button came up somewhere no move had
    // reported.
    pointer = lastEventPointer = {static_cast<float>(ev.x), static_cast<float>(windowHeight - ev.y)};
    const bool press = ev.code == ovu::code::Press;
    const int buttons = ev.buttons;
    if (buttons & kRight) {
        if (press) {
            if (!dragging) {
                previousPointer = pointer;
                dragging = true;
            }
        } else if (dragging) {
            // A right drag during a line gesture shifts the line: its start moves by the same step
            // as the pointer, which is its other end, so length and angle stay.
            if (areaGestureStarted && cutLineMode && !ctrlHeld) {
                pressPosition = pressPosition + (pointer - previousPointer);
                // orbitStarted keeps a click apart from an orbit. Up to 3 pixels of travel are
                // ignored and the release opens the context menu; beyond that each move turns the
                // camera, 100 pixels passing 1.0 to orbitCamera().
                previousPointer = pointer;
            } else if (orbitStarted || (pointer - previousPointer).length() > 3.f) {
                orbitStarted = true;
                const Vec2 d = (pointer - previousPointer) * (1.f / 100.f);
                e.orbitCamera(d.x, d.y);
                previousPointer = pointer;
            }
        }
        return;
    }
    // Holding space makes plain moves behave like a middle drag, though a press is still needed to
    // begin it.
    if ((buttons & kMiddle) || spaceHeld) {
        if (press && !dragging) {
            previousPointer = pointer;
            dragging = true;
            cursorLocked = true;
            showCursor(CanvasCursor::OpenHand);
        }
        if (dragging) {
            e.pan(pointer.x - previousPointer.x, pointer.y - previousPointer.y);
            previousPointer = pointer;
        }
        if (spaceHeld || (buttons & kMiddle)) return;
    }
    if (buttons & kLeft) {
        // A move with the left button down but no press seen here, say one that began elsewhere,
        // is dropped. A drop being placed is let through, since it starts without a press on the
        // canvas.
        if (!dragging && !e.dropPlacementActive) {
            if (press) {
                // Capturing keeps the moves and the release coming to the canvas when the pointer
                // leaves it.
                ev.capture();
                cutLineMode = 0;
                if (e.toolMode != kToolStretch && e.selectionOverlay) e.selectionOverlay->hidden = true;
                previousPointer = pressPosition = pointer;
                dragging = pressPending = true;
                e.pointerOffset = e.pointerOffsetAt(pointer);
                pressModel = e.pickUnderPointer();
                // The press that zooms is used up: pressConsumed makes the rest of this gesture do
                // nothing until the release clears it.
                if (zoomKeyHeld) {
                    e.zoomToSelection();
                    pressConsumed = true;
                }
            }
            return;
        }
        if (pressConsumed) return;
        // After beginPanMode() the cursor is locked with no middle button down, and a left drag
        // pans too.
        if (cursorLocked) {
            e.pan(pointer.x - previousPointer.x, pointer.y - previousPointer.y);
            previousPointer = pointer;
            return;
        }
        // This event's position, not the one the last frame saw: several moves may come between frames.
        e.pointerOffset = e.pointerOffsetAt(pointer);
        e.pointerToDragPlane({}, ctrlHeld);
        // dragPoint[0] is the pointer on the drag plane now and dragPoint[1] where it was at the
        // last event, so delta is one step and not the whole travel.
        Vec3 delta = e.dragPoint[0] - e.dragPoint[1];
        if (ctrlHeld) {
            if (areaGestureStarted && cutLineMode) pressPosition = pressPosition + (pointer - previousPointer);
            else delta = e.constrainDragDelta(delta);
        }
        // Until something moves, a press stays a click: pressPending remains true, and
        // onPointerUp() passes that on to finishPointerAction().
        if (e.draggedHandle || e.modelDragActive || e.dropPlacementActive || delta != Vec3{}) {
            if (areaGestureStarted && cutLineMode) {
                if (cutLineMode == 2) selectModelsCrossedByLine();
                updateCutPreview();
            }
            // Runs once per gesture, on the first real movement, because pressPending is cleared
            // right after it.
            if (pressPending && pressModel >= 0 && static_cast<size_t>(pressModel) < e.scene.models.size()) {
                if (e.toolMode == kToolSculpt) e.beginSculpt(pressModel);
                e.scene.detachSnapLinks(static_cast<size_t>(pressModel));
            }
            pressPending = false;
            const bool onModel = pressModel >= 0 || e.dropPlacementActive;
            // Tools 5 and 6 both draw a line over the view, 5 to cut and 6 to lead into the
            // stretch tool; with them a drag does not move the model under it.
            const bool lineTool = e.toolMode == 5 || e.toolMode == 6;
            if (e.toolMode == kToolStretch) {
                e.dragStretch(delta);
            } else if (onModel && !lineTool) {
                if (e.toolMode == kToolSculpt) e.sculptStrokeAtPointer(shiftHeld);
                else e.dragSelection(delta, altHeld);
            } else if (!areaGestureStarted && !e.bedFilterActive && (!onModel || lineTool)) {
                // A manipulator handle has first claim, tested at the press position since the
                // pointer may have left the handle by now. Only when none is hit does the drag
                // become a line or a selection rectangle.
                if (!e.dragManipulatorHandle(e.pointerOffsetAt(pressPosition))) {
                    if (lineTool) {
                        cutLineMode = 1;
                        toolCursor = e.toolMode == 5 ? CanvasCursor::Knife : CanvasCursor::Stretch;
                        hasToolCursor = true;
                        showCursor(toolCursor);
                        e.manipulator.attachedModel = e.scene.singleSelectedIndex();
                        Box3 box;
                        // A single selected model gives its own world box; several give the box
                        // around them all.
                        if (e.scene.selectedBoxAndLastIndex(box) >= 0 && e.manipulator.attachedModel >= 0)
                            box = e.scene.models[static_cast<size_t>(e.manipulator.attachedModel)].worldBox;
                        else
                            e.scene.boxOfSelected(box);
                        if (e.selectionOverlay) e.selectionOverlay->box = box;
                        // Mode 2 means nothing was selected when the line began, so the line
                        // itself selects the models it crosses, anew on each move.
                        if (e.scene.countSelected() == 0) cutLineMode = 2;
                        if (pressModel < 0 && e.manipulator.mode == kManipulatorAlign) e.exitTool();
                        areaGestureStarted = true;
                    } else if (e.toolMode != kToolSculpt && e.toolMode != kToolStretch) {
                        // A drag from empty space replaces the selection: it is emptied here and
                        // filled by the rectangle on release.
                        e.scene.deselectAll();
                        areaGestureStarted = true;
                    }
                }
            }
        }
        // Only a drop being placed gets here with dragging still false, because a press has set it
        // earlier; the model drag then begins with the first move.
        if (!dragging) {
            e.beginModelDrag(pressModel);
            notifySelectionListener(1);
            dragging = true;
        }
        // The present point becomes the earlier one, or the next delta would count this step
        // again.
        e.dragPoint[1] = e.dragPoint[0];
        previousPointer = pointer;
        return;
    }
    if (e.toolMode == kToolSelect) {
        if (e.manipulator.activeHandle == 0) {
            showCursor(e.hoverPickId >= 1 ? CanvasCursor::PointingHand
                                          : (cursorLocked ? CanvasCursor::OpenHand : CanvasCursor::Arrow));
        } else {
            static const CanvasCursor kKinds[6] = {CanvasCursor::Vertical, CanvasCursor::DiagonalDown,
                                                   CanvasCursor::Horizontal, CanvasCursor::DiagonalUp,
                                                   CanvasCursor::Arrow, CanvasCursor::Circular};
            const int kind = e.manipulator.cursorForHandle(e.camera.azimuth);
            // Kind 4 changes nothing and keeps the cursor shown before; its table entry only holds
            // the place.
            if (kind >= 0 && kind <= 5 && kind != 4) showCursor(kKinds[kind]);
        }
    }
}

// Ends the gesture whichever button came up, then acts by button: text editing on a left double
// click, the context menu on a right click, the cut or rectangle when one was being drawn.
void PLXRcanvas::onPointerUp(ovu::TouchEvent& ev, bool doubleClick) {
    if (!current) return;
    SceneEditor& e = *current;
    // A drag ends where the button came up: a release away from the last position the drag saw
    // (its moves coalesced, or none since the press) is taken as a move first. A drop let go
    // before any move over the canvas is placed under the release the same way.
    const Vec2 released{static_cast<float>(ev.x), static_cast<float>(windowHeight - ev.y)};
    if ((dragging && released != lastEventPointer) || (e.dropPlacementActive && !dragging && (ev.buttons & kLeft)))
        onPointerMove(ev);
    pointer = {static_cast<float>(ev.x), static_cast<float>(windowHeight - ev.y)};
    // Has to run before the next line, which resets the very fields it is given.
    if (!pressConsumed && dragging) e.finishPointerAction(pressModel, pressPending);
    pressConsumed = dragging = pressPending = false;
    pressModel = -1;
    if (cursorLocked) {
        // The open hand gives way to the cursor of a line tool if one is chosen, otherwise to the
        // arrow.
        showCursor(hasToolCursor ? toolCursor : CanvasCursor::Arrow);
        cursorLocked = false;
    }
    if (doubleClick && (ev.buttons & kLeft)) {
        // A negative index means that not exactly one text is selected, and the double click then
        // does nothing here.
        const int t = e.scene.singleSelectedTextIndex();
        if (t >= 0 && host) host->showTextEditDialog(e.scene.models[static_cast<size_t>(t)].text.text);
    } else if (doubleClick && (ev.buttons & kMiddle)) {
        e.camera.animateTo(e.camera.elevation, e.camera.azimuth, -200.f, {}, e.camera.orthographic, 300);
    }
    if (ev.buttons & kRight) {
        // After an orbit the release only clears the flag; without this test each orbit would end
        // with the menu popping up.
        if (orbitStarted) {
            orbitStarted = false;
        } else if (!areaGestureStarted && !e.bedFilterActive && host && host->contextMenu()) {
            ICanvasMenu& menu = *host->contextMenu();
            // The items are brought up to date just before the menu shows.
            updateEditItems(menu, true, true, false);
            menu.setItemEnabled("RemoveBackground", e.backgroundShown);
            menu.popupAt(ev.x, ev.y);
        }
    }
    if (areaGestureStarted) {
        if (cutLineMode) {
            // If the left button is still down, it was another button that came up, for instance
            // the right one after shifting the line. The line then goes on, and dragging, cleared
            // above, has to be set again.
            if (SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) {
                dragging = true;
            } else {
                // The knife cuts at once; the stretch line leads to the stretch arrow (tool 7).
                cutLineMode = 0;
                if (e.toolMode == 6) {
                    e.toolMode = kToolStretch;
                } else {
                    e.setTool(kToolSelect, false);
                    if (e.selectionOverlay) e.selectionOverlay->hidden = true;
                }
                // With Shift or Alt the cut follows the plane that updateCutPreview() has been
                // showing; otherwise it follows the line on screen from press to release.
                if ((shiftHeld || altHeld) && e.selectionOverlay)
                    e.cutSelectionWithPlane(e.selectionOverlay->planeNormal, e.selectionOverlay->corners[1]);
                else
                    e.finishKnifeLine(pressPosition, pointer);
                showCursor(CanvasCursor::Arrow);
                hasToolCursor = false;
                areaGestureStarted = false;
            }
        } else {
            // The corners are sorted because the rectangle can be drawn in any direction: a press
            // at (300, 200) and a release at (100, 260) give (100, 200) to (300, 260).
            e.selectInRectangle({std::min(pressPosition.x, pointer.x), std::min(pressPosition.y, pointer.y)},
                                {std::max(pressPosition.x, pointer.x), std::max(pressPosition.y, pointer.y)});
            areaGestureStarted = false;
        }
    }
    notifySelectionListener(1);
}

// onPointerLeave() put the arrow back, so the cursor of a line tool is restored here. A boolean
// preview ends as well, its colours undone, once the pointer returns to the view.
void PLXRcanvas::onPointerEnter() {
    if (!current) return;
    hasToolCursor = current->toolMode == 5 || current->toolMode == 6;
    toolCursor = current->toolMode == 5 ? CanvasCursor::Knife : CanvasCursor::Stretch;
    if (hasToolCursor && !cursorLocked) showCursor(toolCursor);
    if (booleanPreviewShown) {
        current->restoreSelectedColours();
        current->manipulator.mode = kManipulatorTransform;
        booleanPreviewShown = false;
    }
}

// The lock lasts until the next release, which clears it in onPointerUp().
void PLXRcanvas::beginPanMode() {
    cursorLocked = true;
    showCursor(CanvasCursor::OpenHand);
}

void PLXRcanvas::onPointerLeave() {
    if (!cursorLocked) showCursor(CanvasCursor::Arrow);
}

// In the sculpt tool Ctrl with the wheel sets the brush size and Shift its strength; otherwise the
// wheel zooms. A step that would leave the permitted range is ignored rather than clamped.
void PLXRcanvas::onWheel(float amount) {
    if (!current) return;
    SceneEditor& e = *current;
    if (e.toolMode == kToolSculpt && (ctrlHeld || shiftHeld)) {
        const float strength = host ? host->brushStrengthField() : 0.f;
        if (ctrlHeld) {
            const float size = e.brushSize + amount;
            if (size > 0.f && size < 30.f) {
                e.brushSize = size;
                if (host) host->setBrushSizeField(size * 3.333f);
                // The stored strength is the field's value divided by 30 times the squared size,
                // so it has to be worked out again when the size changes. A field value of 60 at
                // size 10 gives 60 / 3000 = 0.02.
                e.brushStrength = strength / (size * size * 30.f);
            }
        }
        if (shiftHeld) {
            const float s2 = strength + amount;
            if (s2 > 0.f && s2 < 100.f) {
                e.brushStrength = s2 / (e.brushSize * e.brushSize * 30.f);
                if (host) host->setBrushStrengthField(s2);
            }
        }
        return;
    }
    e.zoom(amount * 20.f, true, false);
    if (host) host->syncViewControls();
}

// Key handlers also sit on the host's key screen, so keys arrive while the canvas is hidden or has
// no area; this test keeps them from editing a design nobody sees.
bool PLXRcanvas::shownWithArea() const { return width > 0.f && height > 0.f && isDrawn(); }

// One fine grid square while the grid is shown, half a unit otherwise.
float PLXRcanvas::nudgeStep() const { return current && current->showGrid ? bedGrid.smallSpacing.x : 0.5f; }

void PLXRcanvas::switchTab(bool previous) {
    if (editors.size() < 2) return;
    size_t i = 0;
    while (i < editors.size() && editors[i].get() != current) ++i;
    if (i == editors.size()) return;
    // The tabs form a ring. The size is added before subtracting 1 because the index is unsigned:
    // from tab 0 of 3, the previous one is (0 + 3 - 1) % 3 = 2.
    i = previous ? (i + editors.size() - 1) % editors.size() : (i + 1) % editors.size();
    current = editors[i].get();
    currentTabId = current->tabId;
    if (host) {
        host->syncViewControls();
        host->selectTabRow(std::to_string(current->tabId), 1);
        host->requestLayout();
    }
    layout();
}

void PLXRcanvas::onKeyDown(const ovu::KeyboardEvent& k) {
    if (!current || !shownWithArea()) return;
    SceneEditor& e = *current;
    const float step = nudgeStep();
    const bool shiftMod = (k.modifiers & KMOD_SHIFT) != 0, altMod = (k.modifiers & KMOD_ALT) != 0;
    // An open stretch takes its own keys first. Tab, space and 'g' go on to the general switch
    // below; the others stop here, so Delete cannot remove the model being stretched.
    if (e.toolMode == kToolStretch) {
        switch (k.key) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER: e.finishStretch(false); return;
            case SDLK_ESCAPE:
                e.finishStretch(true);
                showCursor(CanvasCursor::Arrow);
                return;
            case SDLK_RIGHT: e.stretch.addStretch(step); return;
            case SDLK_LEFT: e.stretch.addStretch(-step); return;
            case SDLK_TAB:
            case SDLK_SPACE:
            case 'g': break;
            default: return;
        }
    }
    switch (k.key) {
        case SDLK_TAB:
            if (ctrlHeld && !altMod && !leftButtonOrbits) switchTab(shiftMod);
            break;
        case SDLK_ESCAPE:
            // A line being drawn is dropped without cutting. Clearing both gesture flags keeps the
            // button, if still down, from carrying the line on.
            if (cutLineMode) {
                cutLineMode = 0;
                if (e.selectionOverlay) e.selectionOverlay->hidden = true;
                e.toolMode = kToolSelect;
                areaGestureStarted = dragging = false;
                hasToolCursor = false;
            }
            e.exitTool();
            showCursor(CanvasCursor::Arrow);
            break;
        case SDLK_SPACE: spaceHeld = true; break;
        case 'g':
            // Only the bare key counts, so combinations with a modifier do not switch the grid.
            if ((k.modifiers & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0) e.showGrid = !e.showGrid;
            break;
        // While held, a left press zooms to the selection instead of starting a drag.
        case 'z': zoomKeyHeld = true; break;
        case SDLK_BACKSPACE:
        case SDLK_DELETE: e.deleteSelection(nullptr); break;
        case SDLK_RIGHT:
        case SDLK_LEFT:
        case SDLK_UP:
        case SDLK_DOWN: {
            // For a box 20 wide and 10 high, Ctrl+Right puts the copy 20 along x and Ctrl+Shift+Up
            // puts it 10 higher. Level moves are turned by the view's quadrant so that the arrow
            // matches what the user sees.
            if (ctrlHeld) {
                // A copy beside the selection, one extent of its box away.
                const Vec3 size = e.manipulator.targetBox.size();
                const bool ahead = k.key == SDLK_RIGHT || k.key == SDLK_DOWN;
                Vec3 d;
                if (k.key == SDLK_RIGHT || k.key == SDLK_LEFT)
                    d = e.rotateByViewQuadrant({ahead ? size.x : -size.x, 0, 0});
                else if (shiftHeld)
                    d = {0, ahead ? -size.y : size.y, 0};
                else
                    d = e.rotateByViewQuadrant({0, 0, ahead ? size.z : -size.z});
                e.duplicateSelectionAndCommit(d);
                break;
            }
            if (altHeld) break;
            // Right and Down count as positive along x and z. Height runs the other way, so it
            // takes the negated sign: Shift+Up gives -(-1) * step, which is upwards.
            const float sign = k.key == SDLK_RIGHT || k.key == SDLK_DOWN ? 1.f : -1.f;
            Vec3 d;
            if (k.key == SDLK_RIGHT || k.key == SDLK_LEFT) d = e.rotateByViewQuadrant({sign * step, 0, 0});
            else if (shiftHeld) d = {0, -sign * step, 0};
            else d = e.rotateByViewQuadrant({0, 0, sign * step});
            e.nudgeSelection(d, {0, 0, 0}, 500.f);
            break;
        }
        case SDLK_LCTRL:
        case SDLK_RCTRL: ctrlHeld = true; break;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            shiftHeld = true;
            // The editor keeps its own copy of the Shift state, which has to follow this one on
            // press and release.
            e.shiftHeld = true;
            // Key repeats change nothing in the preview and are skipped.
            if (!k.repeat) updateCutPreview();
            break;
        case SDLK_LALT:
        case SDLK_RALT:
            altHeld = true;
            if (!k.repeat) updateCutPreview();
            break;
        default: break;
    }
}

// Runs its last part even while the canvas is hidden, so the space and zoom keys do not stay held
// after the view has changed.
void PLXRcanvas::onKeyUp(const ovu::KeyboardEvent& k) {
    if (current && shownWithArea()) {
        if (k.key == SDLK_LCTRL || k.key == SDLK_RCTRL) ctrlHeld = false;
        if (k.key == SDLK_LSHIFT || k.key == SDLK_RSHIFT) {
            shiftHeld = false;
            current->shiftHeld = false;
            updateCutPreview();
        }
        if (k.key == SDLK_LALT || k.key == SDLK_RALT) {
            altHeld = false;
            updateCutPreview();
        }
    }
    // Dragging ends together with space, so that the next press starts a fresh gesture with its
    // own start point.
    if (spaceHeld) dragging = spaceHeld = false;
    zoomKeyHeld = false;
    notifySelectionListener(1);
}

// The overlay shows only while a line is being drawn with Shift or Alt down. Called on each drag
// move and each change of those keys, so it appears and vanishes in mid-gesture; the stretch tool
// uses the overlay itself, so it is not hidden then.
void PLXRcanvas::updateCutPreview() {
    if (!current || !current->selectionOverlay) return;
    SceneEditor& e = *current;
    SelectionOverlay& overlay = *e.selectionOverlay;
    if (!areaGestureStarted || !cutLineMode || !(shiftHeld || altHeld)) {
        if (e.toolMode != kToolStretch) overlay.hidden = true;
        return;
    }
    bool fit = true;
    if (cutLineMode == 2 && overlay.box.isEmpty()) {
        // Nothing selected: a 20 mm slab over the bed as drawn (radius, or width by depth).
        const Vec3& size = bedGrid.size;
        const float hx = bedGrid.kind == 0 ? size.x : size.x / 2, hz = bedGrid.kind == 0 ? size.x : size.y / 2;
        overlay.box.reset();
        overlay.box.addPoint({-hx, 0.f, -hz});
        overlay.box.addPoint({hx, 20.f, hz});
        fit = false;
    }
    overlay.fromScreenLine(e, pressPosition, pointer, shiftHeld, fit);
}

// The line's two world points and w[0] span a triangle. The two are pushed away from w[0] by the
// sum of the bed's dimensions, 65 + 65 + 130 = 260 for the first bed, so that the triangle reaches
// past the models on it. The caller has already checked that there is a current editor.
void PLXRcanvas::selectModelsCrossedByLine() {
    SceneEditor& e = *current;
    Vec3 w[3];
    e.screenLineToWorld(pressPosition, pointer, w);
    const float reach = bedGrid.size.x + bedGrid.size.y + bedGrid.size.z;
    auto pushed = [&](const Vec3& p) { return p + normalised(p - w[0]) * reach; };
    // Brings the scene up to date before models are tested against the triangle.
    e.scene.update(false, e.meshPool);
    Box3 box;
    e.scene.selectByTriangle(w[0], pushed(w[1]), pushed(w[2]), box);
    // If no model is crossed, the box can stay empty, and updateCutPreview() then takes the slab
    // over the bed.
    if (e.selectionOverlay) e.selectionOverlay->box = box;
}

// Item names that match nothing are ignored, yet the listener is told in each case.
void PLXRcanvas::onContextMenuCommand(const std::string& item) {
    if (current) {
        SceneEditor& e = *current;
        if (item == "Undo") e.undo();
        else if (item == "Redo") e.redo();
        else if (item == "Cut") e.deleteSelection(&clipboard);
        else if (item == "Copy") e.copySelection(clipboard);
        else if (item == "Paste") e.pasteClipboard(clipboard);
        else if (item == "Delete") e.deleteSelection(nullptr);
        else if (item == "Duplicate") {
            // Goes through the same clipboard as Copy, which belongs to the canvas and so is
            // shared by all tabs.
            e.copySelection(clipboard);
            e.pasteClipboard(clipboard);
        } else if (item == "Group") e.groupSelection();
        else if (item == "Ungroup") e.ungroupSelection();
        else if (item == "RemoveBackground") e.removeBackground();
    }
    notifySelectionListener(1);
}

// The three flags name the groups of items the menu has, so that only those are touched. With one
// model selected Cut and Delete are enabled, while Group and Align wait for a second.
void PLXRcanvas::updateEditItems(ICanvasMenu& menu, bool editItems, bool objectItems, bool selectItems) {
    if (!current) return;
    SceneEditor& e = *current;
    const bool locked = e.bedFilterActive;
    bool ungroupable = false;
    const int counted = e.scene.countSelectedForEditItems(ungroupable);
    // While the bed filter is active the selection counts as empty, which turns off the items that
    // depend on the count.
    const int n = locked ? 0 : counted;
    if (editItems) {
        menu.setItemEnabled("Undo", !locked && e.history.canUndo());
        menu.setItemEnabled("Redo", !locked && e.history.canRedo());
        for (const char* item : {"Cut", "Copy", "Duplicate", "Delete"}) menu.setItemEnabled(item, n > 0);
        menu.setItemEnabled("Paste", !locked && !clipboard.empty());
    }
    if (objectItems) {
        menu.setItemEnabled("Group", n > 1);
        menu.setItemEnabled("Ungroup", ungroupable);
        // Object items asked for alone mean the menu with the arranging commands; the context menu
        // asks for edit items too and does not have these.
        if (!editItems && !selectItems) {
            for (const char* item : {"RotateZ90", "RotateY90", "Duplicate", "Flip", "Mirror", "LevelToBed", "CentreToBed"})
                menu.setItemEnabled(item, n > 0);
            menu.setItemEnabled("Align", n > 1);
        }
    }
    if (selectItems) {
        menu.setItemEnabled("SelectAll", !locked && e.scene.countNotDeleted() > 0);
        menu.setItemEnabled("DeselectAll", n > 0);
    }
}

// Asks the document format's own rule for what gets written, so that saving the selection is
// offered only when at least one model would end up in the file.
bool PLXRcanvas::selectionHasSavedModel() const {
    if (!current) return false;
    const MeshPool& pool = current->meshPool ? *current->meshPool : MeshPool::instance();
    for (const SceneModel& m : current->scene.models)
        if (kvq::wouldModelBeWritten(m, pool, true)) return true;
    return false;
}

void PLXRcanvas::updateFileItems(ICanvasMenu& menu) {
    const bool any = selectionHasSavedModel();
    for (const char* item : {"SaveSelToHD", "SaveSelToLibrary"}) menu.setItemEnabled(item, any);
}

// The delay is recorded even when there is no toolkit to run the timer.
void PLXRcanvas::startAutosaveTimer(uint32_t ms) {
    lastTimerDelay = ms;
    if (ovu::UIManager* ui = ovu::UIManager::instance())
        ui->startTimer(ms, this, std::make_unique<ovu::TimerEvent>(ovu::code::Timer));
}

void PLXRcanvas::onAutosaveTimer() {
    // While the user is at work the save is put off in steps of one second. The counter admits 301
    // of them, from 0 to 300, so after about five more minutes it saves regardless.
    if (userBusy && userBusy() && autosaveRetries <= 300) {
        ++autosaveRetries;
        startAutosaveTimer(kAutosaveRetryMs);
        return;
    }
    autosaveRetries = 0;
    // A failure is said in the window once, until an autosave succeeds again: the user who
    // believes the work is kept would otherwise lose it with the next crash.
    const bool kept = autosaveUnsaved();
    if (kept) autosaveFailureTold = false;
    else if (!autosaveFailureTold) {
        autosaveFailureTold = true;
        if (onAutosaveFailed) onAutosaveFailed();
    }
    // The timer is started again after success and failure alike; without this call autosaving
    // would end here.
    startAutosaveTimer(300000);
}

// Returns true when each unsaved tab was written, and also when none was unsaved. Labels are
// matched by position, and a tab beyond their end gets an empty one.
bool PLXRcanvas::autosaveUnsaved() {
    const std::vector<std::string> labels = host ? host->tabLabels() : std::vector<std::string>{};
    autosaveBatch.clear();
    for (size_t i = 0; i < editors.size(); ++i)
        if (editors[i]->history.isDirty())
            autosaveBatch.emplace_back(editors[i].get(), i < labels.size() ? labels[i] : std::string());
    bool kept = true;
    for (auto& [editor, label] : autosaveBatch) {
        // The results are joined with &=, which does not skip the call, so a tab that fails does
        // not keep the later ones from being saved.
        if (autosaveWriter)
            kept &= autosaveWriter(*editor, label);
        else
            kept &= editor->autosave(label);  // a failure is logged; the next interval tries again
    }
    return kept;
}

// The toolkit makes these widgets by the names given here, so this has to run before one of them
// is asked for by name.
void registerViewWidgets() {
    ovu::registerWidgetFactory<PLXRcanvas>("PLXRcanvas");
    ovu::registerWidgetFactory<OrientationCube>("OrientationCube");
}
