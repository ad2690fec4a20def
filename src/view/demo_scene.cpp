#include "view/demo_scene.h"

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
        node.translate({left - m.box.min.x, -m.box.min.y, -(m.box.min.z + m.box.max.z) / 2.f});
        node.update(&pool, Matrix34Identity);
        left += m.box.size().x + kGap;
        if (!editor.scene.addModel(node)) return false;
    }
    editor.scene.update(false, &pool);
    return true;
}
