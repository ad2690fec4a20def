/*
 * Checks texture lookup in the mesh pool and single image loading, against real files written to a
 * temporary folder. Repeated lookups must return the same index, and names that lead out of the
 * folder must get an entry without pixels. The pool keeps textures, materials, folders and file
 * names in parallel vectors, so one index serves them all.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "model/mesh_pool.h"
#include "platform/texture.h"
#include "temp_xdg.h"

namespace {
void writePng(const std::string& path) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_RGBA32);
    // An ASSERT leaves just this helper, so the calling test carries on and fails later on the
    // missing image.
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0xff336699u);
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}
int countLines(const LogCapture& log, const std::string& text) {
    const auto lines = log.lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}
}  // namespace

TEST(MeshPoolTextures, OneEntryPerFolderAndFile) {
    TempDir dir;
    writePng(dir.file("Wood.png"));
    MeshPool pool;
    LogCapture log;
    const int a = pool.findOrAddTexture(dir.path(), "Wood.png", nullptr);
    EXPECT_EQ(pool.findOrAddTexture(dir.path(), "Wood.png", nullptr), a);
    // The log capture starts before the first lookup, so one matching line after two calls shows
    // that the second one loaded nothing.
    EXPECT_EQ(countLines(log, "Texture = 0"), 1);
    ASSERT_EQ(a, 0);
    EXPECT_NE(pool.textures[0]->pixels, nullptr);
    EXPECT_EQ(pool.materials[0]->texture, pool.textures[0].get());

    // Another folder is another texture; a stored name in another case is still found.
    EXPECT_EQ(pool.findOrAddTexture(dir.path() + "/.", "wood.PNG", nullptr), 1);
    EXPECT_NE(pool.textures[1]->pixels, nullptr);

    struct Refused {
        const char* name;
        std::string file;
    };
    // For a folder /tmp/ab this gives ../ab/Wood.png, which leads back to the real file, so null
    // pixels mean refusal and not a missing file.
    const Refused refused[] = {{"parent component", "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/Wood.png"},
                               {"absolute name", dir.file("Wood.png")},
                               {"windows separators", "..\\x\\Wood.png"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const int i = pool.findOrAddTexture(dir.path(), r.file, nullptr);
        ASSERT_GE(i, 2);
        EXPECT_EQ(pool.textureFiles[static_cast<size_t>(i)], r.file);
        EXPECT_EQ(pool.textures[static_cast<size_t>(i)]->pixels, nullptr);
    }
    EXPECT_EQ(pool.textures.size(), pool.textureFolders.size());
    EXPECT_EQ(pool.materials.size(), pool.textureFiles.size());
}

TEST(MeshPoolTextures, LoadTextureImageKeepsTheSlotOnFailure) {
    TempDir dir;
    writePng(dir.file("a.png"));
    CIwTexture good, bad;
    // The slot is set on success alone: still null after the missing file, then pointing at the
    // caller's own texture object.
    CIwTexture* slot = nullptr;
    EXPECT_FALSE(loadTextureImage(slot, bad, dir.file("missing.png")));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(loadTextureImage(slot, good, dir.file("a.png")));
    EXPECT_EQ(slot, &good);
    EXPECT_EQ(good.width, 4);
}
