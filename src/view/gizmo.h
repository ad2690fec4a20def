#pragma once
// A small line figure of the three scene axes with arrow heads and letters. One figure for the
// program: building overwrites the shared vertex array.
#include <cstdint>
#include <memory>

#include "platform/matrix.h"

class CIwMaterial;

class gizmo {
public:
    uint16_t count = 0;
    uint32_t colour = 0;
    std::shared_ptr<CIwMaterial> material;

    gizmo();
    void buildArrowOutline(float size, uint32_t colour);
    void draw() const;

    static const Vec3* vertices();
    static const uint32_t* indices();  // 0..39
};
