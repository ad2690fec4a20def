// Booleans of solids that touch exactly (shared, flush or coplanar faces, edges and corners
// meeting), through the driver as the program runs them, against CGAL's exact-kernel answer.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <string>

#include "booleans/boolean_driver.h"
#include "cgal_reference.h"
#include "driver_fixtures.h"
#include "engine_test_fixture.h"
#include "log_capture.h"
#include "contact_cases.h"
#include "shapes.h"

namespace {

std::set<std::array<float, 3>> corners(const FlatMesh& m) {
    std::set<std::array<float, 3>> out;
    for (size_t i = 0; i < m.verts.size(); i += 3) out.insert({m.verts[i], m.verts[i + 1], m.verts[i + 2]});
    return out;
}

const BooleanOp kOps[3] = {kBooleanUnion, kBooleanDifference, kBooleanIntersection};
const char* const kOpNames[3] = {"union", "difference", "intersection"};

class ContactTable : public EngineTest {
protected:
    LogCapture logs;
};

TEST_F(ContactTable, ExactVolumeShellsAndBoxAtEveryScaleAndPlace) {
    for (const Contact& c : kContacts) {
        for (float scale : {1.f, 0.05f, 40.f}) {
            for (float x0 : {0.f, 5000.f}) {
                const FlatMesh a = placed(c.a, 0, 0, 0, scale, x0, 0, 0);
                const FlatMesh b = placed(c.b, 0, 0, c.turnB, scale, x0, 0, 0);
                FlatMesh av = a, bv = b;
                const double va = volumeOf(a), vb = volumeOf(b);
                const CgalAnswer common = cgalBoolean(av.view(), bv.view(), 3, true);
                ASSERT_TRUE(common.ok) << c.name;
                // Positions are floats: constructed corners are off by up to half a float step.
                const double step = std::nextafter(float(x0 + 4 * scale), FLT_MAX) - float(x0 + 4 * scale);
                const double area = 12 * double(scale) * scale * 8;
                for (int k = 0; k < 3; ++k) {
                    const std::string where = std::string(c.name) + " " + kOpNames[k] + " scale " +
                                              std::to_string(scale) + " x " + std::to_string(x0);
                    SCOPED_TRACE(where);
                    CgalAnswer ref = k == 2 ? common : cgalBoolean(av.view(), bv.view(), kOps[k], true);
                    if (!ref.ok) {
                        // CGAL builds no answer whose shells touch along an edge or at a corner;
                        // its volume follows from the intersection's, its box from the operands'.
                        ASSERT_EQ(kOps[k], kBooleanUnion);
                        ref.volume = va + vb - common.volume;
                        const ShapeMeasure ma = measureShape(a), mb = measureShape(b);
                        for (int i = 0; i < 3; ++i) {
                            ref.lo[i] = std::min(ma.lo[i], mb.lo[i]);
                            ref.hi[i] = std::max(ma.hi[i], mb.hi[i]);
                        }
                        ref.triangles = 1;
                    }
                    MeshPool pool;
                    const std::vector<SceneModel> models{meshModel(pool, plxrOf(a)), meshModel(pool, plxrOf(b))};
                    const bool made = booleanCombineModels(models, pool, kOps[k], 0xffffffffu);
                    EXPECT_FALSE(logs.contains("Boolean operation failed"));
                    if (c.shells[k] == 0) {
                        EXPECT_FALSE(made);
                        EXPECT_NEAR(ref.volume, 0, 1e-9 * va);
                        EXPECT_TRUE(logs.contains("Boolean result is empty"));
                        continue;
                    }
                    ASSERT_TRUE(made);
                    const ShapeMeasure m = measureShape(weldedFlat(pool.meshes.back()));
                    EXPECT_TRUE(m.closed);
                    EXPECT_EQ(m.shells, c.shells[k]);
                    const double tolerance = 1e-6 * std::fabs(ref.volume) + (c.constructs ? area * step : 0.0);
                    EXPECT_NEAR(m.volume, ref.volume, tolerance);
                    const double boxTolerance = 1e-6 + (c.constructs ? step : 0.0);
                    expectBoxNear(m, ref.lo, ref.hi, boxTolerance);
                }
            }
        }
    }
}

// The same cube twice: union and intersection give that cube; the difference is empty.
TEST_F(ContactTable, IdenticalOperandsGiveTheOperandOrNothing) {
    const FlatMesh cube = boxMesh(1, 2, 3, 4, 6, 8);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kOpNames[k]);
        MeshPool pool;
        const std::vector<SceneModel> models{meshModel(pool, plxrOf(cube)), meshModel(pool, plxrOf(cube))};
        const bool made = booleanCombineModels(models, pool, kOps[k], 0xffffffffu);
        ASSERT_EQ(made, kOps[k] != kBooleanDifference);
        if (!made) continue;
        const FlatMesh r = weldedFlat(pool.meshes.back());
        EXPECT_EQ(corners(r), corners(cube));
        const ShapeMeasure m = measureShape(r);
        EXPECT_EQ(m.volume, 3.0 * 4 * 5);
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(m.shells, 1);
    }
}

// Flat ends made of many faces around one corner, on the other operand's face: the exact path
// triangulates such convex ends anew (a star's end and a pyramid's apex are kept as they are).
TEST_F(ContactTable, DenseFansOnAContactGiveCgalsAnswer) {
    const std::vector<float> round(200, 10.f);
    std::vector<float> star(200);
    for (size_t j = 0; j < star.size(); ++j) star[j] = j % 2 ? 7.f : 10.f;
    const FlatMesh plate = boxMesh(-20, 0, -20, 20, 2, 20), block = boxMesh(-20, 0, -20, 20, 12, 20);
    struct Case {
        const char* name;
        FlatMesh a, b;
    };
    const Case cases[] = {
        {"cylinder on a plate", plate, placed(fanSolid(round, 10, false), 0, 0.1234, 0, 1, 0, 2, 0)},
        {"cylinder flush in a block", block, placed(fanSolid(round, 10, false), 0, 0.1234, 0, 1, 1, 2, -2)},
        {"star prism on a plate", plate, placed(fanSolid(star, 10, false), 0, 0.1234, 0, 1, 0, 2, 0)},
        {"pyramid on a plate", plate, placed(fanSolid(round, 10, true), 0, 0.1234, 0, 1, 0, 2, 0)},
        {"pyramid hanging from its apex", plate, placed(fanSolid(round, 10, true), M_PI, 0.1234, 0, 1, 0, 12, 0)},
    };
    for (const Case& c : cases) {
        FlatMesh a = c.a, b = c.b;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(c.name) + " " + kOpNames[k]);
            const CgalAnswer ref = cgalBoolean(a.view(), b.view(), kOps[k], true);
            ASSERT_TRUE(ref.ok);
            MeshPool pool;
            const std::vector<SceneModel> models{meshModel(pool, plxrOf(a)), meshModel(pool, plxrOf(b))};
            const bool made = booleanCombineModels(models, pool, kOps[k], 0xffffffffu);
            EXPECT_FALSE(logs.contains("Boolean operation failed"));
            ASSERT_EQ(made, ref.triangles > 0);
            if (!made) continue;
            const ShapeMeasure m = measureShape(weldedFlat(pool.meshes.back()));
            EXPECT_TRUE(m.closed);
            EXPECT_NEAR(m.volume, ref.volume, 1e-6 * std::fabs(ref.volume));
            expectBoxNear(m, ref.lo, ref.hi, 1e-5);
        }
    }
}

// A model that is not a solid, placed in the scene (a mirror turns its facets): one whose parts
// cross is made the union of them first; one whose parts meet along an edge is a solid all the
// same, combined with a tool over that edge (the answers of the difference and the intersection
// are two blocks meeting along it): closed, of the volume CGAL gives through the parts.
TEST_F(ContactTable, ModelsThatAreNotSolidsAreMadeSolidOrRefusedByName) {
    const FlatMesh crossing = joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(1, 1, 1, 3, 3, 3));  // 15 mm³ as a solid
    const FlatMesh edgeOnEdge = joined(boxMesh(0, 0, 0, 2, 2, 2), boxMesh(2, 2, 0, 4, 4, 2));
    const FlatMesh tool = boxMesh(-2.5f, 1.5f, 0.5f, -1.5f, 2.5f, 1.5f);  // meets the mirrored parts
    Matrix34 mirror;
    mirror.setAxis(0, {-1, 0, 0});
    struct Case {
        BooleanOp op;
        double volume;  // of the mirrored crossing model with the tool
    };
    // The tool holds 0.25 of the first part, 0.5 of the second and 0.125 of both.
    const Case cases[] = {{kBooleanUnion, 15 + 1 - 0.625}, {kBooleanDifference, 15 - 0.625}, {kBooleanIntersection, 0.625}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        MeshPool pool;
        SceneModel model = meshModel(pool, plxrOf(crossing));
        model.localTransform = mirror;
        const std::vector<SceneModel> models{model, meshModel(pool, plxrOf(tool))};
        ASSERT_TRUE(booleanCombineModels(models, pool, c.op, 0xffffffffu));
        EXPECT_TRUE(booleanRefusedModel().empty());
        const ShapeMeasure m = measureShape(weldedFlat(pool.meshes.back()));
        EXPECT_TRUE(m.closed);
        EXPECT_EQ(m.shells, 1);
        EXPECT_NEAR(m.volume, c.volume, 1e-6 * c.volume);
    }
    FlatMesh mirroredParts[] = {boxMesh(-2, 0, 0, 0, 2, 2), boxMesh(-4, 2, 0, -2, 4, 2)}, toolCopy = tool;
    const std::vector<CorkTriMesh> parts = {mirroredParts[0].view(), mirroredParts[1].view()};
    // The tool is the first operand: its difference is the parts' reversed one.
    const std::pair<BooleanOp, int> ops[] = {{kBooleanUnion, 0}, {kBooleanDifference, 2}, {kBooleanIntersection, 3}};
    for (const auto& [op, partsOp] : ops) {
        SCOPED_TRACE(op);
        MeshPool pool;
        PLXRmesh named = plxrOf(edgeOnEdge);
        named.name = "two blocks";
        SceneModel model = meshModel(pool, named);
        model.localTransform = mirror;
        const std::vector<SceneModel> models{meshModel(pool, plxrOf(tool)), model};
        ASSERT_TRUE(booleanCombineModels(models, pool, op, 0xffffffffu)) << booleanFailureReason();
        EXPECT_TRUE(booleanRefusedModel().empty());
        FlatMesh answer = weldedFlat(pool.meshes.back());
        const ShapeMeasure m = measureShape(answer);
        EXPECT_TRUE(m.closed);
        EXPECT_FALSE(answerCrossesItself(answer.view()));
        const CgalAnswer cgal = cgalBooleanOfConvexParts(parts, toolCopy.view(), partsOp);
        ASSERT_TRUE(cgal.ok);
        EXPECT_NEAR(m.volume, cgal.volume, 1e-6 * cgal.volume);
    }
}

}  // namespace
