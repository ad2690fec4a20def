/*
 * Lays out line segments for three axis arrows and their letters, then draws them with one
 * material. The constructor builds the figure at size 10, so a new object can be drawn at once.
 * Points and indices are shared by all objects while count, colour and material belong to each, so
 * a rebuild at another size also changes what earlier objects draw.
 */
#include "view/gizmo.h"

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/texture.h"

namespace {
Vec3 g_points[120];
uint32_t g_gizmoIndices[40];
}  // namespace

const Vec3* gizmo::vertices() { return g_points; }
const uint32_t* gizmo::indices() { return g_gizmoIndices; }

gizmo::gizmo() { buildArrowOutline(10.f, 0xf03344aau); }

void gizmo::buildArrowOutline(float s, uint32_t c) {
    colour = c;
    // Each vertex is used once, so the indices just count up; the 17 segments below need 34 of the
    // 40.
    for (uint32_t i = 0; i < 40; ++i) g_gizmoIndices[i] = i;
    count = 0;
    // For s = 10, b is 1 and h is 0.5, so the Y spans 11 to 13, above the arrow tip at 10.
    const float b = 0.1f * s, h = b / 2.f;
    auto seg = [&](Vec3 p, Vec3 q) {
        g_points[count++] = p;
        g_points[count++] = q;
    };
    seg({0, 0, 0}, {0, s, 0});
    seg({0, s, 0}, {-b, s - 2 * b, 0});
    seg({0, s, 0}, {b, s - 2 * b, 0});
    seg({0, s + b, 0}, {0, s + 2 * b, 0});
    seg({0, s + 2 * b, 0}, {-h, s + 3 * b, 0});
    seg({0, s + 2 * b, 0}, {h, s + 3 * b, 0});
    seg({0, 0, 0}, {s, 0, 0});
    seg({s, 0, 0}, {s - b, 0, -b});
    seg({s, 0, 0}, {s - b, 0, b});
    seg({s + b, 0, -b}, {s + 2 * b, 0, b});
    seg({s + b, 0, b}, {s + 2 * b, 0, -b});
    seg({0, 0, 0}, {0, 0, s});
    seg({0, 0, s}, {-b, 0, s - b});
    seg({0, 0, s}, {b, 0, s - b});
    seg({-h, 0, s + b}, {h, 0, s + b});
    seg({h, 0, s + b}, {-h, 0, s + 3 * b});
    seg({-h, 0, s + 3 * b}, {h, 0, s + 3 * b});
    material = std::make_shared<CIwMaterial>();
    material->setColour2(0xffu);
    material->setColour(0xffu);
    material->setSpecular(0xffu);
    material->shininess = 0.f;
    material->setColour(c);
}

void gizmo::draw() const {
    if (count == 0) return;
    gfxSetMaterial(material.get());
    gfxSetVertexStreamAlt(&g_points[0].x, count);
    gfxDrawElements(GL_LINES, g_gizmoIndices, count);
}
