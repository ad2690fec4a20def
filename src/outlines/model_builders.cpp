// Builders that add scene models: extrusion, jewel box, stencil box and emboss.
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"

namespace {

struct Build {
    MeshPool& pool;
    uint32_t colour;
    int first;
    Box3 box;
    Vec3 place;  // where the centred paths' origin lies in the drawing, unless fitted
    Build(MeshPool& p, uint32_t c, const Vec2& shift)
        : pool(p), colour(c), first(static_cast<int>(p.meshes.size())), place(shift.x, 0.0f, shift.y) {}
    int mark() const { return static_cast<int>(pool.meshes.size()); }

    void extrude(const PolygonSet& s, float y0, float y1) {
        s.extrudeBetween(pool, box, colour, Vec3(0, y0, 0), Vec3(0, y1 - y0, 0));
    }
    // Odd rule with the top cap, from y0 to y0 + height.
    void extrudeOdd(const PolygonSet& s, float height) {
        std::vector<Vec3> v, n;
        s.extrude(v, n, Vec3(0, 0, 0), Vec3(0, height, 0), false, true);
        appendBuiltMeshes(pool, v, n, box, colour);
    }
    void extrudePathsOneByOne(const std::vector<BezierPath>& paths, float height, float tolerance) {
        for (const BezierPath& p : paths) {
            PolygonSet s;
            p.flattenToPolygons(s, tolerance);
            extrudeOdd(s, height);
        }
    }
    SceneModel groupSince(int k) {
        SceneModel m;
        m.buildGroupFromMeshes(pool, -1, k, static_cast<int>(pool.meshes.size()), 0, true, false);
        m.material.diffuse = colour;
        return m;
    }
    void finish(SceneModel& m) {
        Box3 b;
        m.updateBoxes(pool, b, Matrix34Identity);
        m.renderFootprint(pool);
        m.selected = 1;
    }
    // Fitted onto the area; otherwise the meshes stay about the paths' centre, where float corners
    // keep their detail, and the models are moved to the drawing's place.
    void fit(bool on, const BedLimits& bed) {
        if (on) {
            fitMeshesToBed(pool, box, first, bed);
            place = Vec3();
        }
    }
    void toPlace(SceneModel& m) const {
        if (!(place == Vec3())) m.translate(place);
    }
};

// Floor 0-2, wall 0-15 and lip 13-17 of the box-like builders, as one group.
SceneModel boxBody(Build& b, const PolygonSet& grown, const PolygonSet& wall, const PolygonSet& lip) {
    b.extrude(grown, 0, 2);
    b.extrude(wall, 0, 15);
    b.extrude(lip, 13, 17);
    return b.groupSince(b.first);
}

BezierPath mergedPath(const std::vector<BezierPath>& paths) {
    BezierPath merged;
    for (const BezierPath& p : paths) merged.appendContours(p);
    return merged;
}

}  // namespace

void buildExtrusion(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& drawn, float height, uint32_t colour,
                    bool fit, const BedLimits& bed, float tolerance) {
    const CentredPaths centred(drawn);
    Build b(pool, colour, centred.shift);
    b.extrudePathsOneByOne(centred.paths(), height, tolerance);
    SceneModel group = b.groupSince(b.first);
    group.stackOverlappingChildren();
    b.fit(fit, bed);
    b.finish(group);
    b.toPlace(group);
    scene.models.push_back(std::move(group));
    scene.update(false, &pool);
}

void buildJewelBox(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& drawn, float decorationHeight,
                   uint32_t colour, bool fit, const BedLimits& bed, bool stackDecorations, float tolerance) {
    if (drawn.empty()) return;
    const CentredPaths centred(drawn);
    const std::vector<BezierPath>& paths = centred.paths();
    PolygonSet grown, wall, lip, rim, plug;
    buildOffsetLayers(paths, grown, wall, lip, rim, plug, 5.0f, 2.5f, 1.5f, fit);
    // No shape large enough for a wall: a box of decorations alone is no box; nothing is made and
    // the import tells why.
    if (grown.polygons.empty()) return;
    Build b(pool, colour, centred.shift);
    SceneModel body = boxBody(b, grown, wall, lip);
    const int lidStart = b.mark();
    b.extrude(grown, 3, 5);
    b.extrude(rim, 0, 7);
    b.extrude(plug, 0, 3);
    SceneModel lid = b.groupSince(lidStart);
    const int decorationStart = b.mark();
    b.extrudePathsOneByOne(paths, decorationHeight, tolerance);
    SceneModel decorations = b.groupSince(decorationStart);
    if (stackDecorations) decorations.stackOverlappingChildren();
    decorations.translate(Vec3(0, 5, 0));
    b.fit(fit, bed);
    b.finish(body);
    SceneModel assembly;
    assembly.initGroupWith(lid, -1);
    assembly.addChild(decorations);
    b.finish(assembly);
    assembly.material.diffuse = colour;
    assembly.translate(Vec3(0, 20, 0));
    b.toPlace(body);
    b.toPlace(assembly);
    scene.models.push_back(std::move(body));
    scene.models.push_back(std::move(assembly));
    scene.update(false, &pool);
}

void buildStencilBox(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& drawn, uint32_t colour, bool fit,
                     const BedLimits& bed, float tolerance) {
    if (drawn.empty()) return;
    const CentredPaths centred(drawn);
    const std::vector<BezierPath>& paths = centred.paths();
    PolygonSet grown, wall, lip, rim, plug;
    buildOffsetLayers(paths, grown, wall, lip, rim, plug, 5.0f, 2.5f, 1.5f, fit);
    // No shape large enough for a wall: a box of decorations alone is no box; nothing is made and
    // the import tells why.
    if (grown.polygons.empty()) return;
    Build b(pool, colour, centred.shift);
    SceneModel body = boxBody(b, grown, wall, lip);
    const int rimStart = b.mark();
    b.extrude(rim, 0, 7);
    SceneModel rimModel = b.groupSince(rimStart);
    const int plateStart = b.mark();
    PolygonSet s;
    mergedPath(paths).flattenToPolygons(s, tolerance);
    s.appendPolygons(grown);
    b.extrudeOdd(s, 2);
    SceneModel plate = b.groupSince(plateStart);
    plate.translate(Vec3(0, 5, 0));
    const int coverStart = b.mark();
    b.extrude(grown, 3, 5);
    b.extrude(plug, 0, 3);
    SceneModel cover = b.groupSince(coverStart);
    b.fit(fit, bed);
    b.finish(body);
    body.update(&pool, Matrix34Identity);
    SceneModel lid;
    lid.initGroupWith(rimModel, -1);
    lid.addChild(plate);
    lid.addChild(cover);
    b.finish(lid);
    lid.material.diffuse = colour;
    lid.update(&pool, Matrix34Identity);
    lid.translate(Vec3(0, 20, 0));
    b.toPlace(body);
    b.toPlace(lid);
    scene.models.push_back(std::move(body));
    scene.models.push_back(std::move(lid));
    // The two models are up to date; the scene is refreshed like the other builders' scenes.
    scene.update(false, &pool);
}

void buildEmboss(MeshPool& pool, Scene& scene, const std::vector<BezierPath>& drawn, uint32_t colour, bool fit,
                 const BedLimits& bed, float tolerance) {
    if (drawn.empty()) return;
    const CentredPaths centred(drawn);
    const std::vector<BezierPath>& paths = centred.paths();
    PolygonSet grown, wall, lip, rim, plug;
    buildOffsetLayers(paths, grown, wall, lip, rim, plug, 3.0f, 0.0f, 1.0f, fit);
    if (grown.polygons.empty()) return;  // a relief without its plate is no plaque
    Build b(pool, colour, centred.shift);
    b.extrude(grown, 0, 2);
    b.extrude(rim, 0, 5);
    SceneModel base = b.groupSince(b.first);
    const int reliefStart = b.mark();
    PolygonSet s;
    mergedPath(paths).flattenToPolygons(s, tolerance);
    b.extrudeOdd(s, 3);
    SceneModel relief = b.groupSince(reliefStart);
    relief.translate(Vec3(0, 2, 0));
    b.fit(fit, bed);
    SceneModel plaque;
    plaque.initGroupWith(base, -1);
    plaque.addChild(relief);
    b.finish(plaque);
    plaque.material.diffuse = colour;
    b.toPlace(plaque);
    scene.models.push_back(std::move(plaque));
    scene.update(false, &pool);
}
