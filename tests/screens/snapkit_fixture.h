#pragma once
// Writes the test kit: a top folder and two named folders of three pieces each, written with the
// document writer, each with a PNG thumbnail, two environments in "_environ", and the kit icon.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "formats/document/kvq_document.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/scene.h"

namespace snapkit {

struct FixtureFolder {
    std::string name;
    std::vector<std::string> pieces;
};

inline const std::vector<FixtureFolder>& fixtureFolders() {
    static const std::vector<FixtureFolder> folders = {
        {"", {"base", "column", "roof"}}, {"Doors", {"arch", "plain", "round"}}, {"Windows", {"bay", "round", "slit"}}};
    return folders;
}

inline const std::vector<std::string>& fixtureEnvironments() {
    static const std::vector<std::string> names = {"Garden", "Workshop"};
    return names;
}

// A square picture of one colour (0xAABBGGRR), size x size pixels.
inline bool writePicture(const std::string& file, uint32_t colour, int size) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff,
                                         colour >> 24));
    const bool ok = IMG_SavePNG(s, file.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

// One small document: a cylinder of the given colour.
inline bool writePiece(const std::string& file, uint32_t colour) {
    MeshPool& pool = MeshPool::instance();
    Scene scene;
    pool.addMesh(createCylinderMesh({0, 0, 0}, 5.f, 10.f, colour, 16));
    scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
    kvq::KvqDocumentContext ctx;
    return kvq::saveKvqDocumentToFile(ctx, file, pool, scene, "", false, "");
}

// The whole kit under folder (which must exist); thumbnails of pictureSize pixels.
inline bool writeFixtureKit(const std::string& folder, int pictureSize = 64) {
    static const uint32_t colours[] = {0xff3c8c1c, 0xff2828c6, 0xff327d2e, 0xff006ab2, 0xffb9a63a, 0xff8e24aa};
    int n = 0;
    bool ok = writePicture(folder + "/icon.png", colours[0], pictureSize);
    for (const auto& f : fixtureFolders()) {
        const std::string dir = f.name.empty() ? folder : folder + "/" + f.name;
        if (!f.name.empty()) ok = ok && mkdir(dir.c_str(), 0700) == 0;
        for (const auto& p : f.pieces) {
            const uint32_t c = colours[n++ % 6];
            ok = ok && writePiece(dir + "/" + p + ".kvq", c) && writePicture(dir + "/" + p + ".png", c, pictureSize);
        }
    }
    const std::string env = folder + "/_environ";
    ok = ok && mkdir(env.c_str(), 0700) == 0;
    for (const auto& e : fixtureEnvironments())
        ok = ok && writePiece(env + "/" + e + ".kve", 0xff9e9e9e) && writePicture(env + "/" + e + ".png", 0xff607d8b, pictureSize);
    return ok;
}

}  // namespace snapkit
