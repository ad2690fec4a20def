// Scene editor commands that add models: meshes, imported mesh ranges, shapes, texts, image
// reliefs, display objects, and the background environment.

#include <algorithm>
#include <new>
#include <utility>

#include "formats/document/kvq_document.h"
#include "model/lithophane.h"
#include "model/mesh_pool.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "view/editor_host.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

namespace {

// Where new models go that are not placed at the pointer: below the view's centre, on the bed.
Vec3 pointOfInterest(const SceneEditor& e) { return {-e.camera.sceneOffset.x, 0.f, -e.camera.sceneOffset.z}; }

// Before a command that will record: an open step is committed, and deleted models that only
// the redo tail names are purged now, so positions taken afterwards stay valid while recording.
void prepareToRecord(SceneEditor& e) {
    e.history.commitPending(e.scene);
    e.history.purgeRedoTail(e.scene);
}

// After prepareToRecord, when the command records nothing after all: the purged redo tail can no
// longer be redone.
void dropRedoTail(SceneEditor& e) {
    // Entries from index on are the redo tail: index 3 with 5 entries keeps the first 3. A
    // negative index, or one at the end, leaves the list alone.
    if (e.history.index >= 0 && static_cast<size_t>(e.history.index) < e.history.entries.size())
        e.history.entries.resize(static_cast<size_t>(e.history.index));
}

// Records one step that names only the model at position, whatever else is selected, so undo and
// redo never touch the other selected models. The selection is left as it was.
void recordStepFor(SceneEditor& e, int32_t kind, size_t position) {
    Scene::SelectionBits saved;
    e.scene.snapshotSelection(saved);
    // record is given the scene but no position, so the selection is narrowed to this one model
    // for the call. position must be below models.size().
    Scene::SelectionBits only(e.scene.models.size(), false);
    only[position] = true;
    e.scene.restoreSelection(only);
    e.history.record(kind, e.scene);
    e.scene.restoreSelection(saved);
}

// Adds a model built by a command, selected; on success the manipulator follows it, the
// selection interface is refreshed and, with kind >= 0, a step naming it is recorded.
bool addBuiltModel(SceneEditor& e, SceneModel& model, int32_t kind) {
    model.selected = 1;
    model.tabRef = e.tabId;
    model.lineColour = e.lineColour;
    // The purge can shift positions, so it comes before the model is added. Kind -1 skips it and
    // leaves any recording to the caller.
    if (kind >= 0) prepareToRecord(e);
    if (!e.scene.addModel(model)) {
        if (kind >= 0) dropRedoTail(e);
        e.showError("NoMemory");
        return false;
    }
    e.manipulator.setTarget(e.scene.models.back());
    e.onSelectionChanged();
    if (kind >= 0) {
        recordStepFor(e, kind, e.scene.models.size() - 1);
        if (e.host) e.host->notifySceneChanged(e);
    }
    return true;
}

MeshPool& poolOf(SceneEditor& e) { return e.meshPool ? *e.meshPool : MeshPool::instance(); }

std::string fontPathOf(SceneEditor& e, const std::string& family, const std::string& fontFile) {
    IFontsProvider* fonts = e.host ? e.host->fontsProvider() : nullptr;
    return fonts ? fonts->findFontFile(family, fontFile) : std::string();
}

}  // namespace

int32_t SceneEditor::textStyleFlags(int32_t style, const StringTripleRecord& record) {
    // Bits 4 and 8 are replaced by the record's bold and italic, the others are kept: style 13
    // with an italic record that is not bold gives 1 | 8 = 9.
    return (style & ~12) | (record.bold ? 4 : 0) | (record.italic ? 8 : 0);
}

void SceneEditor::addMeshModel(const PLXRmesh& mesh) {
    if (mesh.elementCount == 0) return;
    MeshPool& pool = poolOf(*this);
    if (!pool.addMesh(mesh)) {
        showError("NoMemory");
        return;
    }
    // The mesh just added is the last in the pool, so its index must be taken before anything else
    // is added there.
    SceneModel model(static_cast<int>(pool.meshes.size()) - 1, pool);
    model.renderFootprint(pool);
    addBuiltModel(*this, model, kUndoCreate);
}

void SceneEditor::addBuiltModels(std::vector<SceneModel>& models) {
    if (models.empty()) return;
    prepareToRecord(*this);
    const size_t first = scene.models.size();
    try {
        // The models are moved in, so the caller's vector holds moved-from entries afterwards. If
        // memory runs out midway, resize(first) takes out those already added: the scene gets the
        // whole batch or none of it.
        for (SceneModel& m : models) scene.models.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        scene.models.resize(first);
        dropRedoTail(*this);
        showError("NoMemory");
        return;
    }
    scene.update(false, &poolOf(*this));
    // The selection is set before record, which is given just the scene; that way one step covers
    // the entire batch.
    scene.selectModelsFrom(first);
    history.record(kUndoCreate, scene);
    manipulator.setTarget(scene.models.back());
    onSelectionChanged();
    if (host) host->notifySceneChanged(*this);
}

void SceneEditor::addDisplayObject(std::shared_ptr<PLXRsceneModelDisplayObject> object) {
    SceneModel model;
    model.modelType = kDisplayModel;
    model.displayObject = std::move(object);
    // No meshes are attached here to take a box from, so the model gets a fixed one, 20 along each
    // axis and standing on y = 0. Kind -1 below means that no undo step is made.
    model.modelBox.min = {-10.f, 0.f, -10.f};
    model.modelBox.max = {10.f, 20.f, 10.f};
    model.update();
    addBuiltModel(*this, model, -1);
}

void SceneEditor::addConvertedMeshes(MeshPool& pool, int first, bool stackChildren, bool atPointer, bool recordUndo) {
    const int end = static_cast<int>(pool.meshes.size());
    // The range runs from first to the pool's end, so a caller notes the pool size before
    // converting and passes it as first. An empty range or a negative first does nothing.
    if (first < 0 || first >= end) return;
    addMeshRangeAsModel(pool, first, end, {}, 0, 0, 1.f, stackChildren, false, false, atPointer, recordUndo);
}

void SceneEditor::addMeshRangeAsModel(MeshPool& pool, int first, int last, const std::vector<SnapPoint>& placements,
                                      int placementFirst, int placementEnd, float scale, bool stackChildren,
                                      bool skipFootprint, bool keepPosition, bool atPointer, bool recordUndo) {
    scene.deselectAll();
    SceneModel model;
    if (!model.buildGroupFromMeshes(pool, tabId, first, last, -1, !skipFootprint, false)) {
        showError("NoMemory");
        return;
    }
    model.setDiagonal({scale, scale, scale});
    model.update();
    if (!keepPosition) {
        // At the pointer the model starts at dragPoint[0] and dropPlacementActive is switched on;
        // the failure exits below must switch it off again, since there is then no model to place.
        if (atPointer) {
            model.translate(dragPoint[0]);
            dropPlacementActive = true;
        } else {
            model.translate(pointOfInterest(*this));
        }
    }
    if (!skipFootprint) {
        model.renderFootprint(pool);
        if (stackChildren) stackOverlappingChildren(model);
    }
    model.lineColour = lineColour;
    // The range is clamped to the vector: placementFirst -1 and placementEnd 10 with 4 placements
    // reads entries 0 to 3.
    const int end = std::min<int>(placementEnd, static_cast<int>(placements.size()));
    try {
        for (int i = std::max(placementFirst, 0); i < end; ++i) {
            const SnapPoint& p = placements[static_cast<size_t>(i)];
            // A type 4 point is not kept as a snap point: the inverse of its frame becomes the
            // model's local transform. With several of them the last one wins.
            if (p.type == 4) {
                model.localTransform = p.frameMatrix().inverse();
                model.update();
                continue;
            }
            model.snapPoints.push_back(p);
            if (p.type == 3) model.hasBody = 1;
            else if (p.type == 2) model.hasWeld = 1;
            else if (p.type == 1) model.hasSnap = 1;
        }
    } catch (const std::bad_alloc&) {
        dropPlacementActive = false;
        showError("NoMemory");
        return;
    }
    // addBuiltModel is called with kind -1 and so does not prepare; it has to happen here, before
    // the model is added.
    if (recordUndo) prepareToRecord(*this);
    if (!addBuiltModel(*this, model, -1)) {
        if (recordUndo) dropRedoTail(*this);
        dropPlacementActive = false;
        return;
    }
    if (recordUndo) {
        // Opens a step instead of recording a finished one. Away from the pointer it is committed
        // at once; at the pointer it stays open during placement, and a later prepareToRecord
        // commits it if it is still open.
        history.current.begin(kUndoCreate, scene, {0.f, 0.f, 0.f});
        if (!atPointer) history.commitPending(scene);
    }
    if (host) host->notifySceneChanged(*this);
}

void SceneEditor::addShapeFromObj(const std::string& folder, const std::string& fileName) {
    MeshPool& pool = poolOf(*this);
    // The pool size before the import marks where the new meshes begin; if it has not grown
    // afterwards, nothing was imported and no model is made.
    const int first = static_cast<int>(pool.meshes.size());
    Box3 box;
    std::vector<SnapPoint> placements;
    // Objects are kept apart: merged into one mesh, marker objects would become geometry.
    importObjFile(pool, folder, fileName, placements, box, nullptr, nullptr, nullptr, false);
    const int end = static_cast<int>(pool.meshes.size());
    if (end <= first) return;
    const int records = static_cast<int>(placements.size());
    centreImportedMeshes(box, pool, first, end, placements, 0, records, false);
    addMeshRangeAsModel(pool, first, end, placements, 0, records, 1.f, false, false, false, false, true);
}

void SceneEditor::addTextModel(const std::string& text, int32_t style, const StringTripleRecord* record) {
    const StringTripleRecord* font = record;
    if (!font) {
        const StringTripleRecord* fallback = host ? &host->defaultFontRecord() : nullptr;
        // Order of choice: the record passed in, then the host's default font if textFontIsDefault
        // is set and that font has a family, otherwise textFont.
        font = textFontIsDefault && fallback && !fallback->family.empty() ? fallback : &textFont;
    }
    const std::string fontPath = host ? host->fontPathFor(*font) : std::string();
    SceneModel model;
    try {
        model.makeText(text, font->family, font->fontFile, fontPath, textStyleFlags(style, *font), createColour, -1);
    } catch (const std::bad_alloc&) {
        showError("NoMemory");
        return;
    }
    if (model.text.letters.empty()) return;
    model.translate(pointOfInterest(*this));
    model.renderFootprint(poolOf(*this));
    addBuiltModel(*this, model, kUndoCreate);
}

void SceneEditor::setSelectedText(const std::string& text) {
    const int i = scene.singleSelectedTextIndex();
    if (i < 0) return;
    const SceneText& old = scene.models[static_cast<size_t>(i)].text;
    // family is a local copy that the host is handed first, so replaceSelectedText works with
    // whatever it holds after that call while the model's stored font stays as it was.
    std::string family = old.font;
    const std::string fontFile = old.fontFile;
    const int32_t style = old.style;
    if (host) host->consumePlaceholderFont(family, fontFile);
    replaceSelectedText(text, family, fontFile, fontPathOf(*this, family, fontFile), style);
}

void SceneEditor::setTextStyle(int32_t clearBits, int32_t setBits) {
    const int i = scene.singleSelectedTextIndex();
    if (i < 0) return;
    const SceneText old = scene.models[static_cast<size_t>(i)].text;
    std::string family = old.font;
    if (host) host->consumePlaceholderFont(family, old.fontFile);
    // A bit in both masks ends up set, because clearing comes first. Style 12 with clearBits 4 and
    // setBits 0 gives 8.
    replaceSelectedText(old.text, family, old.fontFile, fontPathOf(*this, family, old.fontFile),
                        (old.style & ~clearBits) | setBits);
}

void SceneEditor::setTextFont(const StringTripleRecord& record) {
    // The record may be textFont itself, which needs no copy. The font is stored before the
    // selection check, so it is kept even when no single text is selected.
    if (&record != &textFont) textFont = record;
    const int i = scene.singleSelectedTextIndex();
    if (i < 0) return;
    const SceneText old = scene.models[static_cast<size_t>(i)].text;
    const std::string fontPath = host ? host->fontPathFor(textFont) : std::string();
    replaceSelectedText(old.text, textFont.family, textFont.fontFile, fontPath, textStyleFlags(old.style, textFont));
}

int SceneEditor::replaceSelectedText(const std::string& text, const std::string& family, const std::string& fontFile,
                                     const std::string& fontPath, int32_t style) {
    // Returns -1 without a single selected text, 1 when the replacement could not be made, and 0
    // when it is in place.
    if (scene.singleSelectedTextIndex() < 0) return -1;
    // Built before anything changes, so a font without letters leaves the user's text alone.
    size_t oldPos = 0;
    try {
        SceneModel copy = scene.models[static_cast<size_t>(scene.singleSelectedTextIndex())];
        // makeText adds the text's own snap point afresh.
        auto& points = copy.snapPoints;
        // The point copied from the old text is taken out first; otherwise each edit would leave
        // one more of them on the model.
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [](const SnapPoint& p) { return p.showsLetter && p.type == 2; }),
                     points.end());
        copy.text.letters.clear();
        copy.makeText(text, family, fontFile, fontPath, style, createColour, -1);
        if (copy.text.letters.empty()) {
            showError("TextFontError");
            return 1;
        }
        copy.tabRef = tabId;
        copy.selected = 0;
        copy.renderFootprint(poolOf(*this));
        prepareToRecord(*this);
        // The index is looked up again because the purge in prepareToRecord may have removed
        // models ahead of it.
        oldPos = static_cast<size_t>(scene.singleSelectedTextIndex());
        if (!scene.addModel(copy)) {
            dropRedoTail(*this);
            showError("NoMemory");
            return 1;
        }
    } catch (const std::bad_alloc&) {
        showError("NoMemory");
        return 1;
    }
    const size_t newPos = scene.models.size() - 1;
    // A replacement is two steps, a delete for the old text and a kUndoReplaceShape for the new
    // one. The old model is only flagged as deleted, not erased, so newPos and the positions in
    // the history stay valid.
    recordStepFor(*this, kUndoDelete, oldPos);
    // References into scene.models are taken only after addModel, since growing the vector can
    // move its entries.
    SceneModel& old = scene.models[oldPos];
    old.deleted = 1;
    old.selected = 0;
    old.lineColour = lineColour;
    SceneModel& fresh = scene.models[newPos];
    fresh.selected = 1;
    recordStepFor(*this, kUndoReplaceShape, newPos);
    manipulator.setTarget(fresh);
    onSelectionChanged();
    if (host) host->notifySceneChanged(*this);
    return 0;
}

void SceneEditor::addImageMesh(const std::string& imagePath) {
    if (refuseUnopenableFile(imagePath)) return;
    // The relief only needs the pixels: no GL texture is made for it.
    CIwTexture image;
    if (!image.loadImage(imagePath) || !image.pixels) {
        const PictureRefusal why = pictureRefusal(image);
        showError(why.key, why.detail, why.detail2);
        return;
    }
    if (!reliefKeepsBothSides(image.width, image.height, kFlatLithophaneLimit)) {
        showError("LithophaneTooNarrow", std::to_string(image.width) + " x " + std::to_string(image.height));
        return;
    }
    // The relief is built from these same pixels, so transparency has to be flattened before
    // createImageMesh reads them.
    if (image.hasAlpha) flattenOnWhite(image.pixels.get(), image.width, image.height, static_cast<int>(image.pitch));
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    PLXRmesh mesh;
    try {
        // An image of 400 by 300 pixels passes {40, 3, 30}: a tenth of a unit per pixel, with a
        // fixed 3 in y.
        mesh = createImageMesh(19, image.pixels.get(), image.width, image.height, image.pitch, image.bytesPerPixel,
                               {0.f, 0.f, 0.f}, {w / 10.f, 3.f, h / 10.f}, createColour, 0.7f, true);
    } catch (const std::bad_alloc&) {
        showError("NoMemory");
        return;
    }
    if (mesh.vertices.empty()) {
        showError("LithophaneTooSmall", std::to_string(image.width) + " x " + std::to_string(image.height));
        return;
    }
    addMeshModel(mesh);
}

void SceneEditor::loadBackground(const std::string& documentPath) {
    if (refuseUnopenableFile(documentPath)) return;
    // The document is read into a scene and profile of its own, so the editor's models and
    // profileText stay as they are. Its meshes do go into the editor's pool.
    Scene loaded;
    kvq::KvqDocumentContext ctx;
    ctx.fontsProvider = host ? host->fontsProvider() : nullptr;
    std::string profile;
    kvq::readKvqDocument(ctx, documentPath, poolOf(*this), loaded, profile);
    if (!ctx.criticalLines.empty()) {
        // Any CRITICAL line wins over the lines before it, and is shown alone.
        const std::string critical = ctx.firstCritical();
        // With a toolkit UI, a critical line gets a box of its own; otherwise a general report is
        // shown, and only the answer 2 brings up all lines joined. Without one, the critical line
        // goes to showError and ordinary lines go to the log.
        ovu::UIManager* ui = ovu::UIManager::instance();
        if (!critical.empty() && ui) {
            ui->showMessageBox(32, aboutFile(documentPath, ui->translations().format1(critical, "")), nullptr,
                               host ? host->boxOwner() : nullptr);
        } else if (!critical.empty()) {
            showError(critical);
        } else if (ui) {
            if (ui->showMessageBox(2, aboutFile(documentPath, ui->translations().format1("kvq_errors_report", "")),
                                  nullptr, host ? host->boxOwner() : nullptr) == 2) {
                std::string all;
                for (const std::string& line : ctx.criticalLines) all += line + "\n";
                showError(all);
            }
        } else {
            for (const std::string& line : ctx.criticalLines) logError("%s", line.c_str());
        }
    }
    background = SceneModel(loaded.models);
    background.update();
    backgroundShown = true;
}

void SceneEditor::setBackgroundImage(const std::string& imagePath) {
    if (refuseUnopenableFile(imagePath)) return;
    // A fresh texture object is made, so any other holder of the previous shared pointer keeps its
    // picture.
    backgroundTexture = std::make_shared<CIwTexture>();
    loadTextureImage(textureMaterial->texture, *backgroundTexture, imagePath);
    backgroundShown = true;
}

void SceneEditor::removeBackground() {
    background = SceneModel();
    backgroundShown = false;
}

void SceneEditor::beginDropPlacement() {
    if (scene.models.empty()) return;
    // Starts placement for models that are already in the scene and selected, where
    // addMeshRangeAsModel does it for a new one. The grab height comes from their common box.
    Box3 box;
    scene.boxOfSelected(box);
    computeGrabHeight(box);
    pointerToDragPlane({0.f, 0.f, 0.f}, dragAlongVertical);
    dragPoint[1] = {0.f, 0.f, 0.f};
    dropPlacementActive = true;
}

std::string SceneEditor::loadKvqDocument(const std::string& filePath, std::vector<std::string>* reportLines) {
    // Unlike loadBackground, this reads straight into the editor's own scene and profileText and
    // shows no box. The caller gets the first critical line as the result and, through
    // reportLines, all collected lines in place of what the vector held.
    kvq::KvqDocumentContext ctx;
    ctx.fontsProvider = host ? host->fontsProvider() : nullptr;
    kvq::readKvqDocument(ctx, filePath, poolOf(*this), scene, profileText);
    if (reportLines) *reportLines = ctx.criticalLines;
    return ctx.firstCritical();
}

bool SceneEditor::saveKvqDocumentNamed(const std::string& folder, const std::string& name, bool selectionOnly,
                                       const std::string& author) {
    kvq::KvqDocumentContext ctx;
    return kvq::saveKvqDocumentNamed(ctx, folder, name, poolOf(*this), scene, profileText, selectionOnly, author);
}
