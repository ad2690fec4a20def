#pragma once
// A two-colour directional light set-up for the fixed-function pipeline (GL context needed).
#include <cstdint>

#include "platform/matrix.h"

struct LightRig {
    Vec3 position;
    Vec3 direction;
    uint8_t ambient[4] = {0, 0, 0, 255};
    uint8_t diffuse[4] = {0, 0, 0, 255};

    // Light 0 takes the stored ambient colour and light 1 the stored diffuse colour; the rig's
    // colours become the stored ones; light 1 then shines along the position, then along the
    // direction.
    void apply() const;
};
