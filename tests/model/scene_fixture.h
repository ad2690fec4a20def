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

    // Attach set-up: a selected mover (position 0, point "m"), a body (1, point "f" already
    // linked to "old") and the model holding "old" (2). Returns the collected copy of "f".
    SnapPoint addAttachScene(bool moverWelds) {
        SnapPoint moving, fixed, old;
        moving.id = "m";
        moving.setPosition({0.5f, 0, 0.5f});
        fixed.id = "f";
        fixed.setPosition({0.5f, 1, 0.5f});
        fixed.partnerId = "old";
        old.id = "old";
        SceneModel& mover = add(40, true);
        mover.snapPoints.push_back(moving);
        (moverWelds ? mover.hasWeld : mover.hasSnap) = 1;
        SceneModel& body = add(0);
        body.snapPoints.push_back(fixed);
        body.hasBody = 1;
        add(0).snapPoints.push_back(old);
        SnapPoint collected = scene.models[1].snapPoints[0];
        collected.worldMatrix = scene.models[1].localTransform;
        return collected;
    }
};

inline void expectNear(const Matrix34& a, const Matrix34& b, float tol = 1e-4f) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "entry " << i;
}

}  // namespace model_test
