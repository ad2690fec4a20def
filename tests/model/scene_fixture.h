#pragma once
// A scene of unit-cube models over a private pool.
#include <gtest/gtest.h>

#include "model/scene.h"
#include "model_test_support.h"

namespace model_test {

struct SceneFixture {
    MeshPool pool;
    Scene scene;
    int cube;
    SceneFixture() { cube = addUnitCube(pool); }

    // A cube model at x (on the bed), selected or not.
    SceneModel& add(float x, bool selected = false) {
        SceneModel m(cube, pool);
        m.translate({x, 0, 0});
        m.selected = selected;
        scene.addModel(m);
        return scene.models.back();
    }
    SceneModel& addGroup(std::initializer_list<float> xs, bool selected = false) {
        std::vector<SceneModel> members;
        for (float x : xs) {
            SceneModel m(cube, pool);
            m.translate({x, 0, 0});
            members.push_back(m);
        }
        SceneModel g;
        g.initAsGroup(members, 0);
        g.selected = selected;
        scene.addModel(g);
        return scene.models.back();
    }
    void select(std::initializer_list<size_t> positions) {
        scene.deselectAll();
        for (size_t p : positions) scene.models[p].selected = 1;
    }
    Vec3 at(size_t i) const { return scene.models[i].localTransform.translation(); }
};

inline void expectNear(const Matrix34& a, const Matrix34& b, float tol = 1e-4f) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "entry " << i;
}

}  // namespace model_test
