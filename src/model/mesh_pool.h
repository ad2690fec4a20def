#pragma once
// The program-wide store of meshes and of the textures made for them. One static instance that
// only grows (indices held by scene models never shift); UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/mesh.h"

class CIwTexture;
class CIwMaterial;

class MeshPool {
public:
    std::vector<PLXRmesh> meshes;
    std::vector<std::shared_ptr<CIwMaterial>> materials;
    std::vector<std::shared_ptr<CIwTexture>> textures;
    std::vector<std::string> textureFolders;
    std::vector<std::string> textureFiles;

    // The one pool of the program.
    static MeshPool& instance();
    // Tests only: empties the pool instance.
    static void resetForTests();

    // Appends a deep copy; false (pool unchanged) when the copy throws.
    bool addMesh(const PLXRmesh& mesh);
    // Appends the mesh itself, without a copy (builders hand over meshes of millions of vertices).
    bool addMesh(PLXRmesh&& mesh);
    bool isValidMesh(int index) const { return index >= 0 && static_cast<size_t>(index) < meshes.size(); }
    PLXRmesh* mesh(int index) { return isValidMesh(index) ? &meshes[static_cast<size_t>(index)] : nullptr; }
    const PLXRmesh* mesh(int index) const {
        return isValidMesh(index) ? &meshes[static_cast<size_t>(index)] : nullptr;
    }

    // Index of the texture loaded from folder/file (or copied from source); a new entry when not
    // known yet. Names with ".." components or absolute names are refused (logged) but still get
    // their entry, so documents keep the name. -1 only when no texture object could be made.
    int findOrAddTexture(const std::string& folder, const std::string& file, CIwTexture* source);
    void setTextureIndexByFile(const std::string& file, int32_t index);

    // Uploads a texture to GL. Unset in headless use; the view connects it.
    static std::function<void(CIwTexture&)>& uploadHook();
};

// Loads an image file into texture and, when it holds pixels, uploads it (through the pool's
// upload hook) and stores it in slot.
bool loadTextureImage(CIwTexture*& slot, CIwTexture& texture, const std::string& path);

// Why a picture did not load, for the user: the message key and its details (too large: its size
// and the largest that opens; cut short; not a picture that reads).
struct PictureRefusal {
    std::string key, detail, detail2;
};
PictureRefusal pictureRefusal(const CIwTexture& texture);
