// Texture entries of the mesh pool and the image loader of the lithophane and cube textures.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/core/text.h"
#include "model/mesh_pool.h"
#include "platform/log.h"
#include "platform/picture_header.h"
#include "platform/texture.h"

namespace {

// Names from documents and OBJ/MTL files: relative, no ".." component. Stored names made on
// the original platform may use "\".
bool cleanRelativeName(std::string& name, bool allowEmpty) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty()) return allowEmpty;
    // An absolute path is refused, and so is a drive prefix: in "C:/a.png" the second character is
    // a colon.
    if (name[0] == '/' || (name.size() > 1 && name[1] == ':')) return false;
    size_t start = 0;
    // Walks the name one component at a time. "a/../b.png" gives "a", then ".." at 2 to 4, and is
    // refused; "..a" passes because the whole component is compared.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Exact name first, then the same name without regard to case in that one folder.
std::string findImageFile(const std::string& folder, const std::string& file) {
    // An empty folder means the working directory; without the "." the joined path would start at
    // the root.
    const std::string dir = folder.empty() ? "." : folder;
    const std::string exact = dir + "/" + file;
    if (isRegularFile(exact)) return exact;
    // Only the last component is matched without regard to case. For "Tex/Wood.PNG" the folder
    // "Tex" must exist as spelt, and its entries are compared with "Wood.PNG".
    const size_t slash = file.rfind('/');
    const std::string sub = slash == std::string::npos ? dir : dir + "/" + file.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? file : file.substr(slash + 1);
    std::string found;
    if (DIR* d = opendir(sub.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() == leaf.size() && compareNoCase(n, leaf) && isRegularFile(sub + "/" + n)) {
                found = sub + "/" + n;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

}  // namespace

// Returns the index shared by the four parallel lists, or -1 if the objects can't be allocated. A
// refused or missing image still gets an entry, so its index stays valid and later calls find it
// instead of searching the disk again.
int MeshPool::findOrAddTexture(const std::string& folder, const std::string& file, CIwTexture* source) {
    // Names are compared as given, before "\" is turned into "/", so two spellings of one path get
    // separate entries.
    for (size_t i = 0; i < textures.size(); ++i)
        if (textureFiles[i] == file && textureFolders[i] == folder) return static_cast<int>(i);
    std::shared_ptr<CIwMaterial> material;
    std::shared_ptr<CIwTexture> texture;
    try {
        material = std::make_shared<CIwMaterial>();
        texture = std::make_shared<CIwTexture>();
    } catch (const std::exception&) {
        return -1;
    }
    material->setColour(0xffffffu);
    if (source) {
        // The caller's texture is changed here, even when it has no pixels to copy.
        source->glName = 0;
        if (source->pixels)
            texture->copyPixels(static_cast<uint16_t>(source->width), static_cast<uint16_t>(source->height), 0,
                                source->bytesPerPixel, source->pixels.get());
    } else {
        std::string f = file, dir = folder;
        std::replace(dir.begin(), dir.end(), '\\', '/');
        if (!cleanRelativeName(f, false)) {
            logError("Texture name refused: %s", file.c_str());
        } else {
            const std::string path = findImageFile(dir, f);
            if (path.empty())
                logError("Texture file not found: %s", (dir + "/" + f).c_str());
            else
                texture->loadImage(path);
        }
    }
    if (uploadHook()) uploadHook()(*texture);
    // The material gets a plain pointer; the shared pointer in textures keeps its target alive.
    material->texture = texture.get();
    textures.push_back(texture);
    materials.push_back(material);
    textureFolders.push_back(folder);
    textureFiles.push_back(file);
    logInfo("Texture = %d", static_cast<int>(textures.size()) - 1);
    return static_cast<int>(textures.size()) - 1;
}

// The slot changes only on success and then points at the caller's texture, which must outlive it.
bool loadTextureImage(CIwTexture*& slot, CIwTexture& texture, const std::string& path) {
    texture.loadImage(path);
    if (!texture.pixels) return false;
    if (MeshPool::uploadHook()) MeshPool::uploadHook()(texture);
    slot = &texture;
    return true;
}

PictureRefusal pictureRefusal(const CIwTexture& texture) {
    // The size refusal takes precedence over a cut-short file; the last return covers whatever
    // else left no picture, so ask only after a failed load.
    if (texture.refusedWidth > 0)
        return {"PictureTooLarge", pictureSizeText(texture.refusedWidth, texture.refusedHeight),
                largestPictureText(CIwTexture::maxPictureBytes)};
    if (texture.refusedCutShort) return {"PictureCutShort", {}, {}};
    return {"CantOpenLithophane", {}, {}};
}
