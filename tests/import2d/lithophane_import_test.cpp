// Lithophane import with a recording mesh table.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "import2d/lithophane_import.h"
#include "model/lithophane.h"
#include "import_test_target.h"
#include "platform/texture.h"
#include "log_capture.h"
#include "temp_xdg.h"

namespace {

// Checks picture loading and the arguments that the lithophane import hands to its mesh builders.
// The fixture replaces both entries of the global builder table with functions that append to the
// shared meshCalls list, so a test runs the import and then reads what was asked for. Tests that
// import repeatedly either clear the list or index it by call order. The real table goes back
// after each fixture test, because the relief test uses no fixture and compares real vertices.
struct MeshCall {
    int32_t id;
    int width, height;
    Vec3 size;
    float radius, thickness, sweep, base;
    bool inverted;
    // Copied rather than kept as a pointer, so it can still be read once the import has released
    // the picture.
    std::vector<uint8_t> firstRow;  // 4 bytes per pixel of row 0
};
std::vector<MeshCall> meshCalls;

// What a recorded call gives back: one facet, so the import takes it for a built relief.
PLXRmesh recordedMesh() {
    PLXRmesh mesh;
    mesh.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
    mesh.normals = {Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(0, 1, 0)};
    return mesh;
}

PLXRmesh flat(int32_t id, const uint8_t* px, int w, int h, int pitch, int bpp, const Vec3&, const Vec3& size, uint32_t,
              float base, bool inverted) {
    // The three zeros are radius, thickness and sweep, which a flat relief is not given. Taking
    // the smaller of pitch and w * bpp keeps row padding out of the copy.
    meshCalls.push_back({id, w, h, size, 0, 0, 0, base, inverted, std::vector<uint8_t>(px, px + std::min(pitch, w * bpp))});
    return recordedMesh();
}

PLXRmesh tube(int32_t id, const uint8_t* px, int w, int h, int pitch, int bpp, const Vec3&, float radius,
              float thickness, float sweep, uint32_t, float base, bool inverted) {
    // This signature carries no size, so a default Vec3 fills the field; size checks make sense
    // only for calls recorded by flat.
    meshCalls.push_back({id, w, h, Vec3(), radius, thickness, sweep, base, inverted,
                         std::vector<uint8_t>(px, px + std::min(pitch, w * bpp))});
    return recordedMesh();
}

std::string fixture(const char* name) {
    return (std::filesystem::path(KVQ_SOURCE_DIR) / "tests/import2d/litho" / name).string();
}

class LithophaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list outlives the fixture object, so calls from an earlier test would otherwise be
        // counted here.
        meshCalls.clear();
        // Order matters: the flat builder comes first, the tube builder second.
        LithophaneBuilderTable::active() = {flat, tube};
    }
    void TearDown() override { LithophaneBuilderTable::active() = LithophaneBuilderTable::real(); }
    RecordingTarget target;
    LogCapture log;
};

}  // namespace

TEST(LithophanePixels, FlattenOnWhiteThroughThePitch) {
    // Two rows of two pixels with 4 padding bytes per row; padding stays.
    std::vector<uint8_t> px = {0, 0, 0, 0,       0, 0, 0, 255,       9, 9, 9, 9,
                               255, 255, 255, 255, 128, 64, 0, 128, 9, 9, 9, 9};
    // A pitch of 12 is 2 pixels of 4 bytes plus 4 of padding. The half-clear pixel blends as c *
    // 128/255 + 127: 128 gives 191, 64 gives 159 and 0 gives 127, and its alpha becomes 255.
    flattenOnWhite(px.data(), 2, 2, 12);
    const std::vector<uint8_t> want = {255, 255, 255, 255, 0,   0,   0,   255, 9, 9, 9, 9,
                                       255, 255, 255, 255, 191, 159, 127, 255, 9, 9, 9, 9};
    EXPECT_EQ(px, want);
}

TEST_F(LithophaneTest, PixelTable) {
    ASSERT_TRUE(importLithophane(1, target, fixture("rgba.png"), false));
    ASSERT_EQ(meshCalls.size(), 1u);
    const auto& row = meshCalls[0].firstRow;
    // Three pixels of 4 bytes; this must hold before the offsets 4 and 8 are read below.
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[0], 255);  // transparent: white
    EXPECT_EQ(row[4], 0);    // opaque black stays black
    EXPECT_EQ(row[8], 255);  // opaque white stays white
    meshCalls.clear();
    ASSERT_TRUE(importLithophane(1, target, fixture("rgb.jpg"), false));
    ASSERT_EQ(meshCalls.size(), 1u);
    // JPEG is lossy, so these are bounds rather than exact values. The second pixel starts at byte
    // 4 although the file has no alpha.
    EXPECT_LT(meshCalls[0].firstRow[0], 40);   // black stays dark
    EXPECT_GT(meshCalls[0].firstRow[4], 215);  // white stays light
}

TEST_F(LithophaneTest, FormTable) {
    struct Case { int form; int32_t id; float sweep; };
    // Sweeps are radians: a full, half, near-third and quarter turn. They are compared exactly,
    // and 2.0941856 is slightly below a true third (2.0943951), so it must not be rounded to that.
    // Form 6 is left out because it calls no builder.
    const std::vector<Case> cases = {{1, 19, 0}, {2, 21, 6.2831855f}, {3, 21, 3.1415927f}, {4, 21, 2.0941856f},
                                     {5, 21, 1.5707964f}, {7, 20, 0}};
    for (const Case& c : cases) {
        meshCalls.clear();
        ASSERT_TRUE(importLithophane(c.form, target, fixture("gradient.png"), false)) << c.form;
        ASSERT_EQ(meshCalls.size(), 1u) << c.form;
        const MeshCall& m = meshCalls[0];
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.width, 16);
        EXPECT_EQ(m.height, 8);
        if (c.id == 21) {
            EXPECT_EQ(m.sweep, c.sweep);
            EXPECT_EQ(m.radius, 40.0f);
            EXPECT_EQ(m.thickness, 3.0f);
            EXPECT_EQ(m.base, 0.7f);
            EXPECT_TRUE(m.inverted);
        } else if (c.id == 19) {
            EXPECT_EQ(m.size.y, 3.0f);
            EXPECT_EQ(m.base, 0.7f);
            EXPECT_TRUE(m.inverted);
        } else {
            EXPECT_EQ(m.size.y, 15.0f);
            EXPECT_EQ(m.base, 3.0f);
            EXPECT_FALSE(m.inverted);
        }
    }
    // The target is shared by the whole loop, so the count is one model for each of the six cases.
    EXPECT_EQ(target.meshModels, 6);
    meshCalls.clear();
    // Form 6 reports success yet builds nothing, so the model count stays at 6.
    EXPECT_TRUE(importLithophane(6, target, fixture("gradient.png"), false));
    EXPECT_TRUE(meshCalls.empty());
    EXPECT_EQ(target.meshModels, 6);
    EXPECT_EQ(target.slot, nullptr);  // never left pointing at the released picture
}

TEST_F(LithophaneTest, SizeAndFit) {
    // 16 x 8 pixels: 1.6 x 0.8 mm unfitted; fitted it grows by the target's factor, 3 mm thick.
    ASSERT_TRUE(importLithophane(1, target, fixture("gradient.png"), false));
    EXPECT_FLOAT_EQ(meshCalls[0].size.x, 1.6f);
    EXPECT_FLOAT_EQ(meshCalls[0].size.z, 0.8f);
    EXPECT_TRUE(target.fitBoxes.empty());
    // 1.6 x 62.5 = 100 and 0.8 x 62.5 = 50, the footprint expected below.
    target.fitScale = 62.5f;
    ASSERT_TRUE(importLithophane(1, target, fixture("gradient.png"), true));
    ASSERT_EQ(target.fitBoxes.size(), 1u);
    // Half of the 1.6 mm width: the box offered for fitting is centred in x and still unscaled.
    EXPECT_FLOAT_EQ(target.fitBoxes[0].min.x, -0.8f);
    EXPECT_FLOAT_EQ(target.fitBoxes[0].max.y, 3.0f);
    EXPECT_FLOAT_EQ(target.fitBoxes[0].radius, std::hypot(0.8f, 0.4f));  // what a round bed is fitted by
    // The list was not cleared between the imports, so the fitted call is entry 1.
    EXPECT_FLOAT_EQ(meshCalls[1].size.x, 100.0f);
    EXPECT_FLOAT_EQ(meshCalls[1].size.z, 50.0f);
    // Fitting scales only the footprint; the thickness stays at 3 mm.
    EXPECT_FLOAT_EQ(meshCalls[1].size.y, 3.0f);
}

TEST_F(LithophaneTest, BadImagesFailAndOddFormatsLoad) {
    EXPECT_FALSE(importLithophane(1, target, fixture("corrupt.png"), false));
    EXPECT_FALSE(importLithophane(1, target, fixture("missing.png"), false));
    EXPECT_TRUE(meshCalls.empty());
    EXPECT_EQ(target.meshModels, 0);
    for (const char* f : {"grey_alpha.png", "palette.png"}) {
        meshCalls.clear();
        EXPECT_TRUE(importLithophane(1, target, fixture(f), false)) << f;
        ASSERT_EQ(meshCalls.size(), 1u) << f;
    }
}

// Real relief meshes: a picture with alpha prints as the same picture without it, transparent
// parts as white.
TEST(LithophaneRelief, AlphaPicturesMatchTheirOpaqueTwin) {
    TempDir dir;
    // Columns: dark, mid grey, light; row 1 repeats them. RGBA copies: opaque, and with the
    // first column transparent.
    const uint8_t greys[3] = {0, 128, 250};
    auto save = [&](const char* name, bool alpha, bool clearFirst, bool firstWhite) {
        // On a little-endian machine ABGR8888 lies in memory as R, G, B, A, which is why p[3]
        // below is alpha.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, alpha ? 32 : 24,
                                                        alpha ? SDL_PIXELFORMAT_ABGR8888 : SDL_PIXELFORMAT_RGB24);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Rows are stepped by pitch because SDL may pad them: three RGB pixels take 9
                // bytes, but the row is longer.
                uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * (alpha ? 4 : 3);
                const uint8_t g = x == 0 && firstWhite ? 255 : greys[x];
                p[0] = p[1] = p[2] = g;
                // The clear column keeps black colour bytes under zero alpha, so only flattening
                // can turn it white.
                if (alpha) p[3] = x == 0 && clearFirst ? 0 : 255;
            }
        EXPECT_EQ(IMG_SavePNG(s, dir.file(name).c_str()), 0);
        SDL_FreeSurface(s);
        return dir.file(name);
    };
    auto relief = [](const std::string& file) {
        HeadlessImportTarget target;
        EXPECT_TRUE(importLithophane(1, target, file, false)) << file;
        EXPECT_EQ(target.pool.meshes.size(), 1u) << file;
        // EXPECT does not stop the lambda, so an empty pool has to be handled before its first
        // mesh is read.
        return target.pool.meshes.empty() ? std::vector<Vec3>() : target.pool.meshes[0].vertices;
    };
    const std::vector<Vec3> rgb = relief(save("rgb.png", false, false, false));
    ASSERT_FALSE(rgb.empty());
    float lo = 1e9f, hi = -1e9f;
    for (const Vec3& v : rgb) lo = std::min(lo, v.y), hi = std::max(hi, v.y);
    EXPECT_NEAR(hi - lo, 3.0f, 1e-4f);  // the dark column is the thickest
    EXPECT_EQ(relief(save("opaque.png", true, false, false)), rgb);
    EXPECT_EQ(relief(save("clear.png", true, true, false)), relief(save("white.png", false, false, true)));
    // Had alpha been ignored, the black under the clear column would have given the same relief as
    // rgb.
    EXPECT_NE(relief(save("clear2.png", true, true, false)), rgb);
}

// A picture whose decoded pixels would pass the memory cap is refused from its header.
TEST_F(LithophaneTest, PicturesOverTheMemoryCapAreRefused) {
    struct Restore {
        uint64_t saved = CIwTexture::maxPictureBytes;
        // Puts the process-wide cap back however the test ends, so later tests do not inherit the
        // tiny one.
        ~Restore() { CIwTexture::maxPictureBytes = saved; }
    } restore;
    CIwTexture::maxPictureBytes = 16 * 8 * 4 - 1;  // one byte short of gradient.png
    EXPECT_FALSE(importLithophane(1, target, fixture("gradient.png"), false));
    EXPECT_TRUE(meshCalls.empty());
    EXPECT_TRUE(log.contains("16 x 8 pixels refused"));
    // Exactly 512 bytes is accepted where a cap of 511 refused, so the limit is inclusive.
    CIwTexture::maxPictureBytes = 16 * 8 * 4;
    EXPECT_TRUE(importLithophane(1, target, fixture("gradient.png"), false));
    EXPECT_EQ(meshCalls.size(), 1u);
}
