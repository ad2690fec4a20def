/*
 * Wires a scene editor to a bed, a host and a mesh pool without a window, so that an import
 * through the target fills its scene. The import leaves its outcome as keys in the target, which
 * are turned into English text here on request. The bed check assigns the models to beds, while
 * the STL writer takes the scene as it stands and tests it before any file is touched.
 */
#include "editor_import.h"

#include "kvq_build_paths.h"

#include <cmath>

#include "app/core/file_system.h"
#include "ovu/file_problem.h"
#include "model/world_meshes.h"
#include "ovu/translations.h"
#include "view/scene_draw.h"

ToolDocument::ToolDocument(int32_t bedKind, const Vec3& bedSize)
    : bed(bedKind, {}, bedSize, {10, 10}, {5, 5}, 0, 0, 0, 0), editor(0, &host), target(editor) {
    editor.meshPool = &pool;
    editor.bedGrid = &bed;
    host.currentEditor = &editor;
    installFootprintRenderer();
}

// The renderer hook is reached through SceneModel and not held by this object, so clearing it also
// affects another document still alive.
ToolDocument::~ToolDocument() { SceneModel::footprintRenderer() = nullptr; }

std::string ToolDocument::bedCheck() {
    std::string message;
    const int beds = editor.assignModelsToBeds();
    // Stops at the first bed that fails; a failure without a message gets a general key, because
    // an empty result means that everything fits.
    for (int b = 0; b < beds; ++b)
        if (!editor.checkBedFit(message, b)) return message.empty() ? "pleaseResize" : message;
    return "";
}

std::string ToolDocument::refusal() const {
    if (target.refusalKey.empty()) return "";
    const ovu::Translations texts(KVQ_RESOURCE_DIR "/langfile.txt", "en");
    return importRefusalText(target, texts) + " [" + target.refusalKey +
           "]";
}

std::string ToolDocument::notice() const {
    if (target.noticeKey.empty()) return "";
    const ovu::Translations texts(KVQ_RESOURCE_DIR "/langfile.txt", "en");
    return texts.format1(target.noticeKey, target.noticeDetail) + " [" + target.noticeKey + "]";
}

std::string unopenableFileText(const std::string& file) {
    return unopenableFileText(ovu::Translations(KVQ_RESOURCE_DIR "/langfile.txt", "en"), file);
}

bool ToolDocument::writeStl(const std::string& path, std::string& why) {
    size_t triangles = 0;
    bool finite = true;
    forEachWorldMesh(editor.scene, pool, false, false, 0, [&](const PLXRmesh& m, const Matrix34& w) {
        triangles += worldTriangleCount(m);
        for (const Vec3& v : m.vertices) {
            // Corners are tested after the transform, since a finite vertex can still overflow
            // through its matrix.
            const Vec3 p = w.transformPoint(v);
            finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        return finite;
    });
    if (!finite) {
        why = "the build gave corners that are not numbers; nothing written";
        return false;
    }
    if (triangles == 0) {
        why = "nothing was built; nothing written";
        return false;
    }
    ReplaceOptions options;
    options.failure = &why;
    if (writeFileReplacing(path, [&](std::ostream& out) { return editor.writeBinaryStl(out, false, 0, false, Vec3()); },
                           options))
        return true;
    if (why.empty()) why = "cannot write " + path;
    return false;
}
