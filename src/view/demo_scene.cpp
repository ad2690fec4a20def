/*
 * Fills an editor with test content: shapes looked up by name, a relief made from an image, a row
 * of meshes or a grid of cubes. Both scene builders use the editor's mesh pool, or the shared
 * instance when it has none. A model is made right after its mesh is added, because it names that
 * mesh as the last one in the pool.
 */
#include "view/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "model/lithophane.h"
#include "platform/texture.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

bool panelShapeFromName(const std::string& name, PanelShape& out) {
    static const std::map<std::string, PanelShape> names = {
        {"cube", PanelShape::Cube},     {"cone", PanelShape::Cone},       {"cylinder", PanelShape::Cylinder},
        {"dome", PanelShape::Dome},     {"pyramid", PanelShape::Pyramid}, {"sphere", PanelShape::Sphere},
        {"tcone", PanelShape::TruncatedCone}, {"torus", PanelShape::Torus}, {"tube", PanelShape::Tube},
        {"wedge", PanelShape::Wedge}};
    // Names match exactly, case included; on a miss out keeps its value.
    const auto it = names.find(name);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

bool lithophaneFromImage(const std::string& imagePath, PLXRmesh& out) {
    CIwTexture image;
    if (!image.loadImage(imagePath) || !image.pixels) return false;
    out = createWizardLithophane(LithophaneKind::Flat, image.pixels.get(), image.width, image.height, image.pitch,
                                 image.bytesPerPixel, 0xffffffffu);
    return !out.vertices.empty();
}

bool addSideBySide(SceneEditor& editor, std::vector<PLXRmesh> meshes) {
    MeshPool& pool = editor.meshPool ? *editor.meshPool : MeshPool::instance();
    constexpr float kGap = 5.f;
    // Starting at minus one gap cancels the surplus gap added after the last mesh. Widths 10 and
    // 20 give -5 + 15 + 25 = 35, so the row runs from -17.5 to 17.5.
    float total = -kGap;
    for (PLXRmesh& m : meshes) {
        m.box.fromVertices(m.vertices);
        total += m.box.size().x + kGap;
    }
    float left = -total / 2.f;
    for (PLXRmesh& m : meshes) {
        if (!pool.addMesh(m)) return false;
        SceneModel node(static_cast<int>(pool.meshes.size()) - 1, pool);
        node.material.diffuse = editor.createColour;
        node.lineColour = editor.lineColour;
        // Takes out the box's own offset: its left side lands on left, its underside on y = 0, and
        // its depth is centred on z = 0.
        node.translate({left - m.box.min.x, -m.box.min.y, -(m.box.min.z + m.box.max.z) / 2.f});
        node.update(&pool, Matrix34Identity);
        left += m.box.size().x + kGap;
        if (!editor.scene.addModel(node)) return false;
    }
    editor.scene.update(false, &pool);
    return true;
}

void addCubeField(SceneEditor& e, size_t triangles) {
    MeshPool& pool = e.meshPool ? *e.meshPool : MeshPool::instance();
    const PLXRmesh cube = createCuboidMesh({0, 2, 0}, {2, 2, 2}, 10, 0xffffffffu, false);
    const size_t n = std::max<size_t>(1, triangles / cube.triangleCount());
    // Smallest square grid that holds n cubes: n = 10 gives side 4, and cube 5 lands in column 1,
    // row 1, at x = z = (1 - 2) * 5 = -5.
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (size_t i = 0; i < n; ++i) {
        if (!pool.addMesh(cube)) return;
        SceneModel m(static_cast<int>(pool.meshes.size()) - 1, pool);
        const float x = (static_cast<float>(i % static_cast<size_t>(side)) - side / 2.f) * 5.f;
        const float z = (static_cast<float>(i / static_cast<size_t>(side)) - side / 2.f) * 5.f;
        m.translate({x, 0.f, z});
        m.update(&pool, Matrix34Identity);
        m.material.diffuse = 0xff20a0f0u;
        e.scene.models.push_back(m);
    }
}
