#pragma once
// What the 2D import needs of a document tab. The scene editor implements it through a small
// adapter; tests use a headless one.
#include <cstdint>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "model/mesh.h"
#include "platform/watched_work.h"

class MeshPool;
class Scene;
class SceneModel;
class CIwTexture;

class ImportTarget {
public:
    virtual ~ImportTarget() = default;
    virtual MeshPool& meshPool() = 0;
    virtual Scene& scene() = 0;
    // The packed colour (0xAABBGGRR) the editor gives new models.
    virtual uint32_t modelColour() const = 0;
    // Groups pool meshes from index first on into one new model.
    virtual void addConvertedMeshes(MeshPool& pool, int first, bool stackParts, bool placeAtPointer, bool select) = 0;
    // Adds the mesh as a new model with an undo step.
    virtual void addMeshModel(PLXRmesh& mesh) = 0;
    // Adds models a build made (their meshes already in meshPool()); an editor records them as one
    // create step, so the document has unsaved changes.
    virtual void addBuiltModels(std::vector<SceneModel>& models) = 0;
    // Uniform factor that makes the box touch the bed limits.
    virtual float maxScaleToFitBed(const Box3& box) = 0;
    // The editor's image slot that a loaded lithophane picture is recorded in.
    virtual CIwTexture*& imageSlot() = 0;
    // The import's read and build run on a worker thread while this watcher is called on the
    // calling thread (to keep a window drawn); an empty one runs them on the calling thread. A
    // watcher that cancels the work (platform::cancelWatchedWork) stops the import: nothing is
    // added, and the refusal key is "importCancelled".
    virtual platform::WorkWatcher buildWatcher() { return {}; }

    // Why an import that ran made nothing: a translation key and the texts of its "%1" and "%2".
    // The caller shows it in place of its general failure message.
    std::string refusalKey, refusalDetail, refusalDetail2;
    // A file the import could not open: the system's errno (refusalDetail is the file). Its
    // refusal is said as every open says it (importRefusalText).
    int refusalFileError = 0;
    // What an import that built something left out, said beside it: a translation key and its "%1".
    std::string noticeKey, noticeDetail;
};

// Clears the refusal and notice a target kept from an earlier import.
void clearImportOutcome(ImportTarget& target);
// Refuses a file that cannot be opened (gone, a folder, not allowed, a pipe or a device) before
// any reader is asked: the refusal names it and the system's reason. True when refused.
bool refuseUnopenableFile(ImportTarget& target, const std::string& path);
