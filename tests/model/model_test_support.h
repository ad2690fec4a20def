#pragma once
// Shared helpers of the model tests: a letter-builder double and small mesh makers.
#include <cstdio>
#include <string>

#include "model/primitives.h"
#include "model/scene_model.h"

namespace model_test {

// One 10 x 50 x 3 box letter per non-space byte, 12 apart; none for a font path that does not open.
inline void boxLetters(SceneText& t, const std::string& fontPath, uint32_t colour, int, int, float, float) {
    t.letters.clear();
    t.box.reset();
    if (FILE* f = std::fopen(fontPath.c_str(), "rb")) {
        std::fclose(f);
    } else {
        return;
    }
    float x = 0;
    for (char c : t.text) {
        if (c != ' ') {
            PLXRmesh m = createCuboidMesh({x + 5, 25, 1.5f}, {5, 25, 1.5f}, 1, colour, false);
            t.box.addBox(m.box);
            t.letters.push_back(std::move(m));
        }
        x += 12;
    }
}

struct LetterBuilderScope {
    LetterBuilderScope() { SceneText::letterBuilder() = boxLetters; }
    ~LetterBuilderScope() { SceneText::letterBuilder() = nullptr; }
};

// A pool with one unit cube (0..1 on each axis) at index 0.
inline int addUnitCube(MeshPool& pool) {
    pool.addMesh(createCuboidMesh({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1, 0xff808080u, false));
    return static_cast<int>(pool.meshes.size()) - 1;
}

inline Matrix34 translation(float x, float y, float z) {
    Matrix34 m;
    m.setTranslation({x, y, z});
    return m;
}

inline Matrix34 rotationY(float a) {
    Matrix34 m;
    const float c = std::cos(a), s = std::sin(a);
    m.setAxis(0, {c, 0, -s});
    m.setAxis(2, {s, 0, c});
    return m;
}

}  // namespace model_test
