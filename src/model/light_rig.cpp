/*
 * Passes a rig's colours, position and direction to the gfx layer, leaving the rig unchanged.
 */
#include "model/light_rig.h"

#include "platform/gfx.h"

void LightRig::apply() const {
    gfxApplyLightColour(0, 0);
    gfxApplyLightColour(1, 1);
    gfxSetLightColour(0, ambient);
    gfxSetLightColour(1, diffuse);
    gfxSetLightDirectionAlt(1, position);
    gfxSetLightDirection(1, direction);
}
