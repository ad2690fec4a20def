// Every mesh producer of the model library, over the inputs that used to leave holes, through
// the mesh checker: closed, outward, finite, no T-junction and no facet of no area.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/lithophane.h"
#include "model/mesh_check.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "split_checks.h"

namespace {

std::string shapeName(PanelShape s) {
    static const char* names[] = {"cube", "cone", "cylinder", "dome", "pyramid", "sphere", "tcone", "torus", "tube", "wedge"};
    return names[static_cast<int>(s)];
}

// A picture of w x h pixels with a different grey in every pixel.
std::vector<uint8_t> picture(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            uint8_t* p = &px[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4];
            p[0] = p[1] = p[2] = static_cast<uint8_t>((r * 37 + c * 91) % 256);
        }
    return px;
}

}  // namespace

TEST(MeshProducers, EveryPrimitiveAtThreeToSixtyFourSegmentsIsSound) {
    const PanelShape shapes[] = {PanelShape::Cube,   PanelShape::Cone,          PanelShape::Cylinder, PanelShape::Dome,
                                 PanelShape::Pyramid, PanelShape::Sphere,       PanelShape::TruncatedCone,
                                 PanelShape::Torus,  PanelShape::Tube,          PanelShape::Wedge};
    for (const PanelShape shape : shapes)
        for (int segments = 3; segments <= 64; ++segments) {
            const MeshCheck c = checkMesh(createPanelShape(shape, 0xffffffffu, segments));
            EXPECT_TRUE(c.sound()) << shapeName(shape) << " at " << segments << ": " << c.summary();
        }
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        for (const PLXRmesh& m : {createCuboidMesh({0, 0, 0}, {3, 4, 5}, n, 0, false),
                                  createPyramidMesh({0, 0, 0}, {10, 20, 10}, n, 0),
                                  createWedgeMesh({0, 0, 0}, {10, 10, 10}, n, 0),
                                  createSphereMesh({0, 0, 0}, 10, 0, 0, n + 2, 3 * n, false),
                                  createConeMesh({0, 0, 0}, 10, 20, 0, 0, n + 2, n),
                                  createSpringMesh({0, 0, 0}, 20, 30, n % 3 + 1, 2, 0, n + 2, 3 * n + 3)}) {
            const MeshCheck c = checkMesh(m);
            EXPECT_TRUE(c.sound()) << m.name << ": " << c.summary();
        }
    }
}

// Every lithophane form over pictures of 1 to 4 rows and columns (odd and even), and one with
// a foot. Tubes of a single row or column have no relief at all.
TEST(MeshProducers, EveryLithophaneFormIsSound) {
    const LithophaneKind kinds[] = {LithophaneKind::Flat, LithophaneKind::Elevated, LithophaneKind::Tube,
                                    LithophaneKind::HalfTube, LithophaneKind::ThirdTube, LithophaneKind::QuarterTube};
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    for (int w = 1; w <= 4; ++w)
        for (int h = 1; h <= 4; ++h) sizes.push_back({w, h});
    sizes.insert(sizes.end(), {{16, 8}, {7, 6}, {5, 9}, {64, 40}});
    for (const LithophaneKind kind : kinds)
        for (const Size& s : sizes) {
            const std::vector<uint8_t> px = picture(s.w, s.h);
            const PLXRmesh m = createWizardLithophane(kind, px.data(), s.w, s.h, s.w * 4, 4, 0xffffffffu);
            const bool tube = kind != LithophaneKind::Flat && kind != LithophaneKind::Elevated;
            const std::string where = std::to_string(static_cast<int>(kind)) + " " + std::to_string(s.w) + "x" +
                                      std::to_string(s.h);
            if (tube && (s.w < 2 || s.h < 2)) {
                EXPECT_TRUE(m.indices.empty()) << where;
                continue;
            }
            const MeshCheck c = checkMesh(m);
            EXPECT_TRUE(c.sound()) << where << ": " << c.summary();
        }
}

// Both halves of every cut are sound and together keep the volume; the mesh is cut in place and
// through a mirroring transform.
TEST(MeshProducers, PlaneSplitsThroughVerticesEdgesAndFacetsCloseBothHalves) {
    const PanelShape shapes[] = {PanelShape::Cube, PanelShape::Sphere, PanelShape::Torus, PanelShape::Tube};
    for (const PanelShape shape : shapes) split_checks::expectSoundSplits(createPanelShape(shape, 0xffffffffu), shapeName(shape));
}
