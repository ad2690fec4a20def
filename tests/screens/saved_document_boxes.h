#pragma once
// What a program run saved: the boxes and colours of a native document's top-level models.
#include <functional>
#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "model/mesh.h"
#include "model/scene.h"

// Reads the document and calls `each` for every top-level model that is not deleted.
inline void forEachSavedModel(const std::string& file, const std::function<void(SceneModel&, MeshPool&)>& each) {
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, file, pool, scene, profile);
    for (SceneModel& m : scene.models)
        if (!m.deleted) each(m, pool);
}

inline std::vector<Box3> savedModelBoxes(const std::string& file) {
    std::vector<Box3> out;
    forEachSavedModel(file, [&](SceneModel& m, MeshPool& pool) {
        m.update(&pool, Matrix34Identity);
        Box3 b;
        m.updateBoxes(pool, b, Matrix34Identity);
        out.push_back(b);
    });
    return out;
}

// The diffuse colour of each top-level model (its first mesh's for a group), in document order.
inline std::vector<uint32_t> savedModelColours(const std::string& file) {
    std::vector<uint32_t> out;
    forEachSavedModel(file, [&](SceneModel& m, MeshPool&) {
        const SceneModel* at = &m;
        while (!at->children.empty()) at = &at->children.front();
        out.push_back(at->material.diffuse);
    });
    return out;
}
