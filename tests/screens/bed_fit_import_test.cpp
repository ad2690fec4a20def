// Whatever an import fits to the bed passes the print's bed check on that bed, round or
// rectangular, with the clearance the check keeps: every outline builder and every lithophane
// form, through the editor's own import target. The fit also uses the room it has: the fitted
// footprint reaches the limit the check applies.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "import2d/artwork_import.h"
#include "import2d/lithophane_import.h"
#include "model/mesh_pool.h"
#include "model/world_meshes.h"
#include "screens/editor_import_target.h"
#include "temp_xdg.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

struct Bed {
    const char* name;
    int kind;  // 0 round, 1 rectangular
    Vec3 size;
    float panelClearance;
};
const Bed kBeds[] = {
    {"round 65, 130 high", 0, {65, 65, 130}, 0.f},
    {"round 65 with a print clearance of 2", 0, {65, 65, 130}, 2.f},
    {"rectangle 200 x 200", 1, {200, 200, 130}, 0.f},
    {"rectangle 120 x 80 with a print clearance of 4", 1, {120, 80, 130}, 4.f},
};

// A tab of its own on a bed of the kind.
struct Tab {
    MeshPool pool;
    DemoEditorHost host;
    grid3d grid;
    SceneEditor editor{1, &host};
    explicit Tab(const Bed& bed) {
        grid.kind = bed.kind;
        grid.size = bed.size;
        host.bedClearance = bed.panelClearance;
        editor.meshPool = &pool;
        editor.bedGrid = &grid;
    }
    // The print's bed check over every bed the models are put on: "" or the first refusal.
    std::string bedCheck() {
        const int beds = editor.assignModelsToBeds();
        std::string message;
        for (int b = 0; b < beds; ++b)
            if (!editor.checkBedFit(message, b)) return message.empty() ? "refused" : message;
        return "";
    }
    // How close the models' vertices come to the edge the check applies, as a share of the room:
    // 1 touches it. A round bed measures from its centre; a rectangle each way on its own.
    float shareOfRoom() {
        const BedLimits limits = editor.bedLimits();
        const int beds = editor.assignModelsToBeds();
        float share = 0.f;
        for (int b = 0; b < beds; ++b)
            forEachWorldMesh(editor.scene, pool, false, true, b, [&](const PLXRmesh& mesh, const Matrix34& m) {
                for (const Vec3& v : mesh.vertices) {
                    const Vec3 w = m.transformPoint(v);
                    share = std::max(share, limits.isRound() ? std::hypot(w.x, w.z) / limits.reach()
                                                             : std::max(std::fabs(w.x) / limits.halfWidth(),
                                                                        std::fabs(w.z) / limits.halfDepth()));
                }
                return true;
            });
        return share;
    }
};

BezierPath rectangle(float x, float y, float w, float h) {
    BezierPath path;
    BezierContour c;
    for (const Vec2& q : {Vec2{x, y}, Vec2{x + w, y}, Vec2{x + w, y + h}, Vec2{x, y + h}}) c.addPoint(q);
    c.closed = 1;
    path.addContour(std::move(c));
    return path;
}

}  // namespace

TEST(FitToTheBed, EveryBuilderFitsWithinWhatTheBedCheckAllows) {
    struct Drawing {
        const char* name;
        std::vector<BezierPath> paths;
    };
    const std::vector<Drawing> drawings = {
        {"a 1000-unit square", {rectangle(0, 0, 1000, 1000)}},
        {"a wide strip and a square beside it", {rectangle(0, 0, 400, 100), rectangle(420, 0, 30, 30)}},
        {"a tall strip", {rectangle(0, 0, 60, 300)}},
    };
    const struct {
        const char* name;
        int type;
    } builders[] = {{"extrusion", kConvertExtrusion},   {"cookie cutter", kConvertCookieCutter},
                    {"jewel box", kConvertJewelBox},    {"stencil", kConvertStencil},
                    {"stencil box", kConvertStencilBox}, {"emboss", kConvertEmboss}};
    for (const Bed& bed : kBeds)
        for (const auto& builder : builders)
            for (const Drawing& drawing : drawings) {
                SCOPED_TRACE(std::string(bed.name) + ", " + builder.name + ", " + drawing.name);
                Tab tab(bed);
                EditorImportTarget target(tab.editor);
                std::vector<BezierPath> paths = drawing.paths;
                ASSERT_TRUE(convertOutlinesTo3D(builder.type, target, paths, tab.editor.bedLimits(), true, false, false))
                    << target.refusalKey;
                EXPECT_EQ(tab.bedCheck(), "");
                EXPECT_GT(tab.shareOfRoom(), 0.98f) << "the fit leaves room unused";
            }
}

TEST(FitToTheBed, EveryLithophaneFormFitsWithinWhatTheBedCheckAllowsOrIsRefusedAtOnce) {
    TempDir dir;
    struct Picture {
        const char* name;
        int width, height;
        bool tubeFits;  // a tube of it fits the bed once shrunk, on every bed of the table
    };
    const Picture pictures[] = {
        {"landscape 3:2", 120, 80, true}, {"portrait 2:3", 80, 120, true}, {"panorama 4:1", 400, 100, true},
        {"a small one", 16, 8, true},     {"needle 1:20", 20, 400, false},
    };
    const int forms[] = {1, 2, 3, 4, 5, 7};
    for (const Picture& p : pictures) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, p.width, p.height, 24, SDL_PIXELFORMAT_RGB24);
        ASSERT_TRUE(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < s->pitch; ++x) static_cast<uint8_t*>(s->pixels)[y * s->pitch + x] = uint8_t((x + y) * 7);
        ASSERT_EQ(IMG_SavePNG(s, dir.file(std::string(p.name) + ".png").c_str()), 0);
        SDL_FreeSurface(s);
    }
    for (const Bed& bed : kBeds)
        for (const Picture& p : pictures)
            for (int form : forms) {
                SCOPED_TRACE(std::string(bed.name) + ", " + p.name + ", form " + std::to_string(form));
                Tab tab(bed);
                EditorImportTarget target(tab.editor);
                const bool tube = form >= 2 && form <= 5;
                const bool made = importLithophane(form, target, dir.file(std::string(p.name) + ".png"), true);
                if (tube && !p.tubeFits) {
                    EXPECT_FALSE(made);
                    EXPECT_EQ(target.refusalKey, "LithophaneTubeBeyondBed");
                    EXPECT_EQ(tab.editor.scene.countNotDeleted(), 0);
                    continue;
                }
                ASSERT_TRUE(made) << target.refusalKey;
                ASSERT_EQ(tab.editor.scene.countNotDeleted(), 1);
                EXPECT_EQ(tab.bedCheck(), "");
            }
}
