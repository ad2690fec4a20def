#pragma once
// The editing state of one document tab: scene, undo history, camera, manipulator, tool and
// pointer state, document origin and path.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/core/path.h"
#include "app/core/text.h"
#include "formats/common/read_warning.h"
#include "model/bed_limits.h"
#include "model/scene.h"
#include "model/undo_history.h"
#include "view/font_record.h"
#include "view/scene_camera.h"
#include "view/tool_records.h"
#include "view/transform_manipulator.h"

class CIwMaterial;
class CIwTexture;
class IEditorHost;
class ICloudEntry;
class grid3d;
class gizmo;
struct SDL_RWops;

// Millimetres kept free inside the print bed's edge.
inline constexpr float kBedMargin = 3.f;

class SceneEditor;

// Something drawn in pick ids over the scene in the picking pass (the orientation cube).
class PickOverlay {
public:
    virtual ~PickOverlay() = default;
    virtual void drawPickIds(SceneEditor& editor) = 0;
};

enum ToolMode : int32_t {
    kToolSelect = 0,
    kToolSculpt = 4,
    kToolStretch = 7,
};

class SceneEditor {
public:
    MeshPool* meshPool = nullptr;
    Scene scene;
    UndoHistory history;
    int16_t tabId = -1;
    int32_t hoverPickId = 0;
    Vec3 dragPoint[3];
    bool shiftHeld = false;
    bool dragAlongVertical = false;
    bool textFontIsDefault = true;
    StringTripleRecord textFont;
    std::shared_ptr<void> textToolFont;
    uint32_t createColour = 0xfffca01fu;
    uint32_t lineColour = 0xff8c7c16u;
    std::string profileText;
    Vec3 dragPlaneNormal, dragPlanePoint;
    Vec2 pointerOffset;
    PickHit pointerHit;
    bool wireframeVisible = false;
    bool solidVisible = true;
    bool xray = false;
    int32_t viewSide = 0;
    bool modelDragActive = false, orbitedInGesture = false, ringHovered = false, dropPlacementActive = false,
         copyMade = false, firstMovePending = true, pickAllowed = true;
    int32_t draggedHandle = 0;
    bool backgroundShown = false;
    bool hideSnapPoints = false;
    int32_t toolMode = kToolSelect;
    SupportMarker currentSupport;
    std::vector<SupportMarker> supportMarkers;
    SnapPoint dragSnapPoint, targetSnapPoint;
    int32_t dynamicToolbarMode = 1;
    SceneCamera camera;
    float bedMargin = kBedMargin;
    grid3d* bedGrid = nullptr;
    bool showGrid = true;
    Vec3 snapAnchor, snappedAnchor;
    gizmo* gizmoFigure = nullptr;
    PLXRmesh* sculptBrushMesh = nullptr;
    TransformManipulator manipulator;
    bool selectionHighlight = false;
    std::shared_ptr<CIwMaterial> thumbnailMaterial, overlayMaterial, plainMaterial, textureMaterial;
    std::shared_ptr<CIwTexture> backgroundTexture;
    SceneModel background;
    Vec3 grabOffset;
    bool bedFilterActive = false;
    int32_t bedNumber = 0;
    float brushSize = 10.f;
    float brushStrength = 0.01f;
    bool mirrorSculpt = false;
    std::unique_ptr<SelectionOverlay> selectionOverlay;
    StretchToolState stretch;
    int32_t documentOrigin = 0;
    std::shared_ptr<ICloudEntry> cloudItem, cloudFolder;
    path documentPath;
    std::string autosaveStem;
    std::string autosaveFileName;
    std::string autosaveFileFolder;  // the folder that holds autosaveFileName
    // A lock on the autosave file while this copy runs: another copy does not offer it.
    int autosaveLockFd = -1;
    Vec3 pasteOffset{10.f, 0.f, 10.f};
    IEditorHost* host = nullptr;
    int32_t sculptMeshIndex = -1;
    std::vector<uint32_t> touchedVertices;  // one bit per vertex of the sculpted mesh
    std::vector<uint32_t> touchedList;
    std::vector<uint32_t> savedColours;

    // Scene named "Scene" for tab 0, else "Edit mode <tabId>".
    SceneEditor(int16_t tabId, IEditorHost* host);
    explicit SceneEditor(IEditorHost* host);
    ~SceneEditor();
    SceneEditor(const SceneEditor&) = delete;
    SceneEditor& operator=(const SceneEditor&) = delete;

    void setUp(MeshPool* pool, grid3d* grid, gizmo* figure, IEditorHost* host);
    void setDesignScreen(IEditorHost* h) { host = h; }

    // ---- document origin ----
    void setDocumentPath(const path& p, int32_t origin);
    void setCloudDocument(std::shared_ptr<ICloudEntry> folder, std::shared_ptr<ICloudEntry> item);
    // Makes p a native-document name (the file name only, ".kvq"); true when it was renamed.
    bool setKvqPath(path& p, bool keepUnsaved);

    // A translated key in a warning box with one OK button.
    void showError(const std::string& key, const std::string& detail = {}, const std::string& detail2 = {}) const;
    // What a reader passed over in a file it read, one box per kind naming the file, the details
    // of a kind joined. Without a UI manager the English texts go to the chosen message box
    // provider (a tool's console), else to the log.
    void showReadWarnings(const std::string& file, const formats::ReadWarnings& warnings) const;
    // A message about one file, naming it (on one line) before the text unless the text names it:
    // said alone it could be about any of the files opened at once or handed over.
    static std::string aboutFile(const std::string& file, const std::string& message);
    // A file a command was given that cannot be opened (gone, a folder, not allowed, a pipe or a
    // device): the user is told which and why, in the words every open uses; true then.
    bool refuseUnopenableFile(const std::string& file) const;

    // ---- history and selection ----
    void undo();
    void redo();
    void onSelectionChanged();
    void selectAll(bool flag);
    // ORs bit into flags[meshIndex] for every mesh used at any depth (deleted and hidden too).
    void markMeshUsage(std::vector<uint8_t>& flags, uint8_t bit) const;

    // ---- camera ----
    void applyCamera() { camera.applyCamera(); }
    void applyProjection() const { camera.applyProjection(); }
    void setViewport(int x, int y, int width, int height) { camera.setViewport(x, y, width, height); }
    // A window point (y up) in whole pixels from the viewport centre, as pointerOffset holds it.
    Vec2 pointerOffsetAt(const Vec2& p) const {
        return {static_cast<float>(static_cast<int>(p.x) - camera.viewportWidth / 2 - camera.viewportX),
                static_cast<float>(static_cast<int>(p.y) - camera.viewportHeight / 2 - camera.viewportY)};
    }
    void orbitCamera(float dAzimuth, float dElevation);
    void pan(float dx, float dy) { camera.pan(dx, dy); }
    void zoom(float step, bool relative, bool animated) { camera.zoom(step, relative, animated); }
    void fitSceneToWindow();
    void zoomToSelection();
    void resetView() { camera.resetView(); }
    void setViewPreset(uint16_t preset, bool ortho) { camera.setViewPreset(preset, ortho); }
    void stepCameraAnimation() { camera.stepAnimation(); }
    Vec3 rotateByViewQuadrant(const Vec3& v) const { return camera.rotateByViewQuadrant(v); }

    // ---- rendering ----
    void setUpLights();
    // One frame into the camera's viewport; pointer in window pixels, y from the bottom.
    void render(int pointerX, int pointerY);
    // The scene off-screen as a PNG written to stream (left open). False (nothing written) when
    // the framebuffer cannot be made or the image not encoded; the GL state is restored.
    bool renderToImage(SDL_RWops* stream, int width, int height, bool selectedOnly, bool fitCamera, int32_t bed,
                       float red, float green, float blue, float alpha);

    // ---- picking ----
    // The id under window pixel (x, y), y from the bottom; the cube draws its ids after a depth clear.
    int32_t renderPickingPass(int x, int y, PickOverlay* cube);
    int pickUnderPointer();
    void pointerToDragPlane(const Vec3& input, bool vertical);
    void chooseDragPlane(float elevation, float azimuth);
    void computeGrabHeight(const Box3& box);
    // Where the view ray through p (pixels from the viewport centre, y up) meets the plane; in
    // orthographic view the ray runs through e0 along the view axis.
    static Vec3 screenPointOnPlane(const Vec2& p, float focal, float distance, bool orthographic, const Vec3& offset,
                                   const Matrix34& view, const Vec3& normal, const Vec3& planePoint, bool noPlane);
    // Apex and the two ends of a screen line (window points, y up) in the scene.
    void screenLineToWorld(const Vec2& p1, const Vec2& p2, Vec3 out[3]) const;

    // ---- pointer gestures and tools ----
    void setTool(int32_t type, bool leaveStretch);
    const char* toolName() const;
    void exitTool();
    void beginModelDrag(int index);
    void dragSelection(Vec3& delta, bool alt);
    Vec3 constrainDragDelta(const Vec3& delta) const;
    // Starts the drag of the handle under the pointer (followed from pressOffset) or takes one
    // step of the dragged one to pointerOffset; false when no handle is under the pointer.
    bool dragManipulatorHandle(const Vec2& pressOffset);
    void finishPointerAction(int index, bool isClick);
    int selectInRectangle(const Vec2& p1, const Vec2& p2);
    bool nudgeSelection(const Vec3& delta, const Vec3& point, float tolerance);
    void refreshManipulator(bool resetTransform);
    // The grid step of pointer moves: smallSpacing.x while the grid snaps, else 0.
    float gridSnapStep() const;

    // ---- drawing modes ----
    void toggleSolid();
    void toggleWireframe();

    // ---- commands that add models ----
    // Each add selects the new model, points the manipulator at it and records one create step
    // naming only that model (unless said otherwise).
    void addMeshModel(const PLXRmesh& mesh);
    // Models a build made, their meshes already in the pool, as they are; they become the
    // selection and one create step.
    void addBuiltModels(std::vector<SceneModel>& models);
    // A kind-4 node carrying the object; no undo step.
    void addDisplayObject(std::shared_ptr<PLXRsceneModelDisplayObject> object);
    void addConvertedMeshes(MeshPool& pool, int first, bool stackChildren, bool atPointer, bool recordUndo);
    // One group of the pool meshes [first, last) with the placement records [placementFirst,
    // placementEnd); deselects the others first. With atPointer the create step stays open until
    // the drop ends.
    void addMeshRangeAsModel(MeshPool& pool, int first, int last, const std::vector<SnapPoint>& placements,
                             int placementFirst, int placementEnd, float scale, bool stackChildren,
                             bool skipFootprint, bool keepPosition, bool atPointer, bool recordUndo);
    // A shape OBJ of folder as one model, one create step.
    void addShapeFromObj(const std::string& folder, const std::string& fileName);
    // record null: the toolkit's default font while textFontIsDefault, else textFont.
    void addTextModel(const std::string& text, int32_t style, const StringTripleRecord* record);
    void setSelectedText(const std::string& text);
    void setTextFont(const StringTripleRecord& record);
    void setTextStyle(int32_t clearBits, int32_t setBits);
    // Rebuilds the single selected text; the swap (a delete and a replace-shape step) happens only
    // when the new text has letters. -1 no single text selected, 0 replaced, 1 refused (old kept).
    int replaceSelectedText(const std::string& text, const std::string& family, const std::string& fontFile,
                            const std::string& fontPath, int32_t style);
    // (style & ~12) | bold 4 | italic 8 of the record.
    static int32_t textStyleFlags(int32_t style, const StringTripleRecord& record);
    // A flat relief of the image, w/10 x 3 x h/10 mm, left where it was built.
    void addImageMesh(const std::string& imagePath);
    // A native document's models as the background environment.
    void loadBackground(const std::string& documentPath);
    void setBackgroundImage(const std::string& imagePath);
    void removeBackground();
    void beginDropPlacement();
    // Native document of this tab through the editor's pool, scene and profileText. The load reads
    // into the scene with the host's fonts and returns the first CRITICAL key ("" when none); the
    // report lines go to reportLines when given.
    std::string loadKvqDocument(const std::string& filePath, std::vector<std::string>* reportLines = nullptr);
    bool saveKvqDocumentNamed(const std::string& folder, const std::string& name, bool selectionOnly,
                              const std::string& author);

    // ---- model file import and export ----
    using ImportProgress = std::function<void(void* user, float fraction)>;
    using ImportFinished = std::function<void(void* user)>;
    // Appends the OBJ's meshes (in createColour) to pool and one record per marker object to
    // placements; box grows by the new meshes. Shown: a reader's standard exception by its
    // message, any other exception and an unreadable file as "ObjFileError", a read ended by lack
    // of memory as "NoMemory". Meshes already appended stay. finished runs in every case.
    // True when the whole file was read.
    bool importObjFile(MeshPool& pool, const std::string& folder, const std::string& fileName,
                       std::vector<SnapPoint>& placements, Box3& box, const ImportProgress& progress, void* user,
                       const ImportFinished& finished, bool mergeAll);
    // Appends folder/fileName as one pool mesh. Reader result 2 shows "NoMemory", the other
    // failures "StlFileError". finished runs in every case. True on success.
    bool importStlFile(MeshPool& pool, const std::string& folder, const std::string& fileName, Box3& box, void* user,
                       const ImportFinished& finished);
    // Moves pool meshes [first, end), their boxes, the positions of placements [firstRecord,
    // endRecord) and box itself so that the box stands on the bed centre. Nothing with skip or
    // an empty box.
    static void centreImportedMeshes(Box3& box, MeshPool& pool, int first, int end,
                                     std::vector<SnapPoint>& placements, int firstRecord, int endRecord, bool skip);
    // The exports write a temporary file beside the target and rename it over the target only
    // when every byte reached the disk; otherwise false, with an old file left as it was.
    // Binary STL of the visible, live models (only the selected ones with selectedOnly); the
    // path is taken as it is.
    bool exportStl(const std::string& path, bool selectedOnly);
    // OBJ; ".obj" is appended unless the path ends in it (case-sensitive). The top-level
    // models' bed-fit status is reset first, so models that failed a bed check are written too.
    bool exportObj(std::string path, bool selectedOnly);
    // OFF of the merged world triangles; ".off" is appended unless the path ends in it.
    bool exportOff(std::string path, bool selectedOnly);
    // The binary STL of the gathered triangles in file axes (only bed `bed`, by its bed
    // transforms, with byBed; offset added to the corners), then a flush. A failed gathering
    // shows "NoMemory" and writes nothing. True when the stream took every byte.
    bool writeBinaryStl(std::ostream& out, bool byBed, int32_t bed, bool selectedOnly, const Vec3& offset);
    // The import of an STL or OBJ file (by its extension, any case) as the design screen does it:
    // read into the editor's pool, centred on the bed, added as one model by addMeshRangeAsModel.
    // False after the reader's message, when nothing was read, or for another extension.
    bool importModelFile(const std::string& filePath);

    // ---- commands on the selection ----
    // Copies the selection into the clipboard (own meshes); resets the paste offset.
    void copySelection(std::vector<SceneModel>& clipboard);
    // Pastes the clipboard shifted by pasteOffset, one create step; a failure leaves no open step.
    void pasteClipboard(std::vector<SceneModel>& clipboard);
    // One delete step; with a clipboard (cut) the deleted models are copied into it.
    void deleteSelection(std::vector<SceneModel>* clipboard);
    // Copies of the selection shifted by offset; the create step is left open.
    void duplicateSelection(const Vec3& offset);
    void duplicateSelectionAndCommit(const Vec3& offset);
    void groupSelection();
    void ungroupSelection();
    // Mode 0 minimum, 1 centre, 2 maximum of the selection's common box along the axis.
    void alignSelectionX(int32_t mode);
    void alignSelectionY(int32_t mode);
    void alignSelectionZ(int32_t mode);
    void flipSelectionX();
    void flipSelectionY();
    void flipSelectionZ();
    // A mirrored copy beside the selection on side -1 or +1; it stays in place when it would land
    // more than 500 mm from the origin.
    void mirrorCopyX(float side);
    void mirrorCopyY(float side);
    void mirrorCopyZ(float side);
    void mirrorCopy(const Vec3& delta, const Vec3& scale, const Vec3& centre);
    // Quarter turns and other turns about the scene's x, y and z axes through pivot.
    void rotateSelectionX(float angle, const Vec3& pivot);
    void rotateSelectionY(float angle, const Vec3& pivot);
    void rotateSelectionAboutZ(float angle, const Vec3& pivot);
    void scaleSelection(const Vec3& scale, const Vec3& pivot, bool absolute);
    // Moves the selection's centre over the bed origin at unchanged height.
    void centreSelectionOnBed();
    void dropSelectionToBed();
    void setSelectionColour(uint32_t colour);
    void saveSelectedColours();
    void restoreSelectedColours();
    // The boolean preview: green base, blue tools.
    void tintBooleanOperands();
    void booleanUnion() { applyBoolean(0); }
    void booleanDifference() { applyBoolean(1); }
    void booleanReverseDifference() { applyBoolean(2); }
    void booleanIntersection() { applyBoolean(3); }
    // op 0 union, 1 base minus tools, 2 tools minus base, 3 intersection. The undo step is kept
    // only when the engine succeeds; a failure leaves scene and history as they were.
    void applyBoolean(int32_t op);
    // The mirror (20-25) and align (26-34) handles by hoverPickId; false for any other id.
    bool runHandleAction();
    // The Alt-drag copy: once per gesture, when the pointer is over a model.
    void duplicateHoveredForDrag(const Vec3& offset);
    void refreshForModel(const SceneModel& model);
    void sliceSceneAtHeight(float thickness, int32_t bedIndex);

    // ---- print-bed limits and bed assignment ----
    // Gives every visible, live top-level model a bed number and a bed placement (welded
    // partners share their group's bed); returns the number of beds.
    int assignModelsToBeds();
    // True when every visible, live top-level model of the bed fits; otherwise false with a key
    // ("below_print_bed", "above_print_area", "pleaseResize").
    bool checkBedFit(std::string& message, int bed);
    // Sets the model's bedStatus (0 fits, 1 outside or too big, 2 below or above the bed);
    // a depth-0 model that fits adds 1 to ok, status 2 sets ok to -1.
    void checkModelOnBed(SceneModel& model, const Matrix34& parent, int& ok, int depth, std::string& message);
    // Key for a box in bed coordinates ("" when it fits) and its status.
    std::string checkBoxOnBed(const Box3& box, int32_t& status) const;
    // 0, 1 ("outside_print_bed_area") or 2 ("below_print_bed", "above_print_area") for the
    // vertices under m on the round bed.
    int32_t checkMeshOnRoundBed(const PLXRmesh& mesh, const Matrix34& m, std::string& message) const;
    // Largest uniform scale at which the box fits the bed; 1 for an empty box.
    float maxScaleToFitBed(const Box3& box) const;
    // Clearance kept inside the bed edge: bedMargin and the print panel's clearance.
    float bedClearance() const;
    // The bed's shape and size with that clearance: what the bed check allows, and what every
    // fit to the bed fits into. No bed: every extent 0.
    BedLimits bedLimits() const;

    // ---- autosave ----
    // Writes the scene as <stem>-<label>.kvq to the first of autosaveFolders that takes it and,
    // once written, removes the tab's previous autosave when its label or folder changed. False
    // (logged) when no folder took it; the next call tries again.
    bool autosave(std::string label);
    // The label as one file-name part: no ".kvq" ending, no directory parts, separators, ':'
    // and control characters replaced, at most 100 bytes, "Untitled" when nothing is left.
    static std::string autosaveLabel(std::string label);
    // A recovered autosave (its path) opened in this tab becomes its own: kept and held (through
    // heldFd, the lock taken when it was chosen, else a lock taken here) until the work is saved
    // or discarded, replaced by the tab's next autosave.
    void adoptAutosave(const std::string& file, int heldFd = -1);
    // The tab's work is saved whole or discarded: its autosave (its own or an adopted one) is
    // deleted, so a later crash does not offer it again. The stem stays for the next autosave.
    void dropAutosave();
    void holdAutosave(const std::string& folder, const std::string& name);

    // ---- knife and stretch ----
    // The plane through the eye and a screen line (window points, y up), then the cut.
    void finishKnifeLine(const Vec2& a, const Vec2& b);
    // Splits the selection; in tool 7 prepares the stretch, or leaves the tool when nothing was cut.
    void cutSelectionWithPlane(const Vec3& normal, const Vec3& point);
    // True when something was split. At the top level the three lists are the scene's.
    bool splitModels(std::vector<SceneModel>& sideA, std::vector<SceneModel>& sideB, const Vec3& normal,
                     const Vec3& point, const std::vector<SceneModel>& sources, const Matrix34& world,
                     const Matrix34& local, bool topLevel);
    bool splitModel(SceneModel& sideA, SceneModel& sideB, const Vec3& normal, const Vec3& point,
                    const SceneModel& model, const Matrix34& parent);
    // A "SPLIT" mesh (id 11) in the source's colour; the indices are taken over.
    PLXRmesh makeSplitHalf(const std::vector<Vec3>& vertices, const std::vector<Vec3>& normals,
                           std::vector<uint32_t>& indices, const SceneModel& source) const;
    bool addModelForSplitMesh(std::vector<SceneModel>& list, int meshIndex, const SceneModel& source);
    void addSplitGroup(std::vector<SceneModel>& list, SceneModel& group, const Matrix34& matrix, bool topLevel);
    bool addSplitHalfModel(std::vector<SceneModel>& list, const std::vector<Vec3>& vertices,
                           const std::vector<Vec3>& normals, std::vector<uint32_t>& indices, const SceneModel& source);
    // Applies (or, with cancel or an amount of 0, undoes) the stretch and returns to tool 0.
    void finishStretch(bool cancel);
    void applyStretchToModel(SceneModel& model, const Matrix34& parent);
    // One move of a tool-7 drag (drag-plane delta); the release of such a drag applies the stretch.
    void dragStretch(const Vec3& delta);
    bool stretchDragActive = false;

    // ---- sculpt ----
    // Starts a stroke on the hovered mesh (pointerHit); a text model or a hit of no pool mesh
    // starts none, and a stroke still open is closed first. The index is not used.
    void beginSculpt(int modelIndex);
    // One brush step at the hovered triangle (and its mirror image with mirrorSculpt); lower
    // pushes the surface inward.
    void sculptStroke(bool lower);
    // A brush step of a drag: at the stroke's model under pointerOffset (this move's pointer, not
    // the last frame's hover), none where the pointer is off it.
    void sculptStrokeAtPointer(bool lower);
    // Closes the open stroke on its own mesh and model: boxes, and one undo step when a vertex
    // moved. Every release calls it.
    void endSculpt();
    int32_t sculptModelIndex = -1;  // top-level model of the open stroke
    SculptTopology sculptTopology;  // of the stroke's mesh, for partial normal updates


private:
    // Back to the select tool: transform handles, the select button, no hint, count 0.
    void resetToSelect();
    void initMembers(int16_t id, MeshPool* pool, grid3d* grid, gizmo* figure, IEditorHost* h);
};
