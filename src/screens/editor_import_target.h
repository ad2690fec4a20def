#pragma once
// The 2D import's view of a scene editor.
#include "import2d/import_target.h"
#include "model/mesh.h"
#include "ovu/file_problem.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

class EditorImportTarget : public ImportTarget {
public:
    explicit EditorImportTarget(SceneEditor& e) : editor(e) {}
    MeshPool& meshPool() override { return editor.meshPool ? *editor.meshPool : MeshPool::instance(); }
    Scene& scene() override { return editor.scene; }
    uint32_t modelColour() const override { return editor.createColour; }
    void addConvertedMeshes(MeshPool& pool, int first, bool stack, bool atPointer, bool select) override {
        editor.addConvertedMeshes(pool, first, stack, atPointer, select);
    }
    void addMeshModel(PLXRmesh& mesh) override { editor.addMeshModel(mesh); }
    void addBuiltModels(std::vector<SceneModel>& models) override { editor.addBuiltModels(models); }
    float maxScaleToFitBed(const Box3& box) override { return editor.maxScaleToFitBed(box); }
    CIwTexture*& imageSlot() override { return image; }
    // Its overlay's Cancel stops the import.
    platform::WorkWatcher buildWatcher() override {
        return editorBusyWatcher(editor.host, &IEditorHost::showBuildProgress, true);
    }
    SceneEditor& editor;
    CIwTexture* image = nullptr;
};

// An import's refusal in the words of texts: a file it could not open as every open says it, else
// its key with the details.
inline std::string importRefusalText(const ImportTarget& target, const ovu::Translations& texts) {
    return refusalText(texts, target.refusalKey, target.refusalDetail, target.refusalDetail2, target.refusalFileError);
}
