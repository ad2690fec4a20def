/*
 * Holds the program's one MeshPool and appends meshes to it. The pool and the upload hook are
 * separate function-local statics, made on first use, so resetForTests empties the lists but
 * leaves the hook set.
 */
#include "model/mesh_pool.h"

#include <new>

namespace {
MeshPool& poolStorage() {
    static MeshPool pool;
    return pool;
}
}  // namespace

MeshPool& MeshPool::instance() { return poolStorage(); }

void MeshPool::resetForTests() {
    MeshPool& p = poolStorage();
    p.meshes.clear();
    p.materials.clear();
    p.textures.clear();
    p.textureFolders.clear();
    p.textureFiles.clear();
}

bool MeshPool::addMesh(const PLXRmesh& mesh) {
    try {
        meshes.push_back(mesh);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool MeshPool::addMesh(PLXRmesh&& mesh) {
    try {
        // Growth may move the list, so pointers from mesh() last only until the next add; indices
        // stay valid.
        meshes.push_back(std::move(mesh));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void MeshPool::setTextureIndexByFile(const std::string& file, int32_t index) {
    for (PLXRmesh& m : meshes)
        if (m.material.textureFile == file) m.material.textureIndex = index;
}

std::function<void(CIwTexture&)>& MeshPool::uploadHook() {
    static std::function<void(CIwTexture&)> hook;
    return hook;
}
