#pragma once
// What a program run saved: the boxes and colours of a native document's top-level models.
#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "model/mesh.h"
#include "model/scene.h"

inline std::vector<Box3> savedModelBoxes(const std::string& file) {
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, file, pool, scene, profile);
    std::vector<Box3> out;
    for (SceneModel& m : scene.models) {
        if (m.deleted) continue;
        m.update(&pool, Matrix34Identity);
        Box3 b;
        m.updateBoxes(pool, b, Matrix34Identity);
        out.push_back(b);
    }
    return out;
}

// The diffuse colour of each top-level model (its first mesh's for a group), in document order.
inline std::vector<uint32_t> savedModelColours(const std::string& file) {
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, file, pool, scene, profile);
    std::vector<uint32_t> out;
    for (const SceneModel& m : scene.models) {
        if (m.deleted) continue;
        const SceneModel* at = &m;
        while (!at->children.empty()) at = &at->children.front();
        out.push_back(at->material.diffuse);
    }
    return out;
}
