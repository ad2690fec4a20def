// The engine decides crossings on nudged positions, but the corners it adds lie on the operands
// as given: on a thin wall and at a grazing crossing, where a nudge of the grid moves a crossing
// far along the surfaces, every new corner is within 1e-6 mm of both operands' surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "booleans/boolean_driver.h"
#include "booleans/engine/error_log.h"
#include "driver_fixtures.h"
#include "shapes.h"
#include "temp_xdg.h"

namespace {

// How far p lies from the surface: the distance to the plane of the nearest triangle whose
// outline (within 1e-6) holds p's foot on that plane.
double surfaceDistance(const FlatMesh& m, const double p[3]) {
    double best = std::numeric_limits<double>::infinity();
    for (uint32_t t = 0; t < m.triangleCount(); ++t) {
        double c[3][3];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) c[k][j] = m.verts[3 * m.tris[3 * t + k] + j];
        const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
        const double v[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0) continue;
        for (double& x : n) x /= len;
        const double d = (p[0] - c[0][0]) * n[0] + (p[1] - c[0][1]) * n[1] + (p[2] - c[0][2]) * n[2];
        const double f[3] = {p[0] - d * n[0], p[1] - d * n[1], p[2] - d * n[2]};
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const double* a = c[k];
            const double* b = c[(k + 1) % 3];
            const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double w[3] = {f[0] - a[0], f[1] - a[1], f[2] - a[2]};
            const double x[3] = {e[1] * w[2] - e[2] * w[1], e[2] * w[0] - e[0] * w[2], e[0] * w[1] - e[1] * w[0]};
            const double elen = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            inside = (x[0] * n[0] + x[1] * n[1] + x[2] * n[2]) / elen > -1e-6;
        }
        if (inside) best = std::min(best, std::fabs(d));
    }
    return best;
}

struct GivenCase {
    const char* name;
    FlatMesh a, b;
};

TEST(GivenPoints, NewCornersLieOnBothOperands) {
    TempDir dir;
    corkErrorLogResetForTest();
    setCorkErrorLogFolder(dir.path());
    const double grazing = 0.02 * M_PI / 180;
    std::vector<GivenCase> cases{
        {"thin wall", boxMesh(0, 0, 0, 10, 10, 10), placed(boxMesh(-0.005f, -3, -4, 0.005f, 13, 14), 0.1, 0.2, 0.3, 1, 5.1f, 5, 5)},
        {"grazing crossing", boxMesh(0, 0, 0, 10, 10, 10), placed(boxMesh(-5, -5, -5, 5, 5, 5), grazing, 0, grazing, 1, 7.3f, 4.9f, 6.1f)},
        {"spheres", icosphere(3, 10.f), placed(icosphere(3, 10.f), 0.3, 0.5, 0.7, 1, 2.3f, 1.7f, 1.2f)},
    };
    for (GivenCase& c : cases) {
        std::set<std::array<float, 3>> given;
        for (const FlatMesh* m : {&c.a, &c.b})
            for (size_t i = 0; i < m->verts.size(); i += 3) given.insert({m->verts[i], m->verts[i + 1], m->verts[i + 2]});
        for (BooleanOp op : {kBooleanUnion, kBooleanDifference, kBooleanIntersection}) {
            CorkResult out;
            EXPECT_FALSE(seededExactBoolean(7, op, c.a, c.b, out)) << c.name << ": not the engine's answer";
            const ShapeMeasure shape = measureShape(out.mesh.vertices, out.mesh.triangles, out.mesh.n_triangles);
            EXPECT_TRUE(shape.closed && shape.volume > 0) << c.name << " op " << op;
            double worst = 0;
            int added = 0;
            for (uint32_t i = 0; i < out.mesh.n_vertices; ++i) {
                const float* v = out.mesh.vertices + 3 * i;
                if (given.count({v[0], v[1], v[2]})) continue;
                ++added;
                const double p[3] = {v[0], v[1], v[2]};
                worst = std::max({worst, surfaceDistance(c.a, p), surfaceDistance(c.b, p)});
            }
            EXPECT_GT(added, 0) << c.name;
            EXPECT_LE(worst, 1e-6) << c.name << " op " << op << ": a new corner lies " << worst << " mm off";
        }
    }
    corkErrorLogResetForTest();
}

}  // namespace
