// The knife: the preview of a cut line and the cut of the selection by a plane.
#include <algorithm>
#include <cmath>
#include <new>

#include "booleans/boolean_driver.h"
#include "model/plane_split.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "view/draw_primitives.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Turns a line drawn on the screen into a plane, previews that plane and cuts the selected models
// with it. While the line is drawn, the overlay spans a quad through its box. When it is finished,
// a recursive split sorts groups, meshes and text letters into side A, the plane's negative side,
// and side B. The knife puts both sides into the scene as capped models. The stretch tool shares
// this path, but leaves its halves open, keeps side B inside preview display objects and snapshots
// the originals instead of recording an undo entry.
constexpr float kFifteenDegrees = 0.2617994f;
constexpr float kNone = 3.4028235e38f;

// The axis along which the view looks most, and the two that span the faces across it.
struct ViewAxes {
    // Component indices into a Vec3: d is the axis the view looks along, h and l are the two
    // directions within the face. Looking along z gives {2, 0, 1}, so h is x and l is y.
    int d, h, l;
};

ViewAxes viewAxes(const Vec3& v) {
    const float x = std::fabs(v.x), y = std::fabs(v.y), z = std::fabs(v.z);
    if (x > y && x > z) return {0, 1, 2};
    if (z > x && z > y) return {2, 0, 1};
    return {1, 2, 0};
}

// The world direction towards the camera along its axis.
Vec3 towardsCamera(const Matrix34& view) {
    return {view.m[2], view.m[5], view.m[8]};
}

}  // namespace

// ---- preview ----

void SelectionOverlay::fromScreenLine(const SceneEditor& editor, const Vec2& a, const Vec2& b, bool snapAngle,
                                      bool clip) {
    Vec3 w[3];
    editor.screenLineToWorld(a, b, w);
    const Vec3& apex = w[0];
    hidden = false;
    planeMode = false;
    planeNormal = {0, 0, 0};

    const bool ortho = editor.camera.orthographic;
    const Vec3 back = towardsCamera(editor.camera.viewMatrix);
    // With perspective the eye's position itself serves as the vector, so the axis and the near
    // side depend on where the eye stands relative to the world origin.
    const Vec3 viewVector = ortho ? back : apex;
    const ViewAxes ax = viewAxes(viewVector);
    const int D = ax.d, H = ax.h, L = ax.l;
    const bool maxSide = viewVector[D] > 0.f;
    const float nearFace = maxSide ? box.max[D] : box.min[D];
    const float farFace = maxSide ? box.min[D] : box.max[D];
    const float push = maxSide ? 10.f : -10.f;

    // Where the line of sight through a world point meets the near face's plane.
    auto onNearFace = [&](const Vec3& p) {
        Vec3 dir = ortho ? back : p - apex;
        Vec3 from = ortho ? p : apex;
        // A sight line almost parallel to the face would divide by nearly zero, so the point is
        // used as it is. Otherwise, from 100 towards a face at 20 with dir[D] = -40, t is 2.
        if (std::fabs(dir[D]) < 1e-4f) return p;
        const float t = (nearFace - from[D]) / dir[D];
        return from + dir * t;
    };
    Vec3 c1 = onNearFace(w[1]), c0 = onNearFace(w[2]);

    float dh = c0[H] - c1[H], dl = c0[L] - c1[L];
    if (snapAngle) {
        // Rounds to the nearest fifteen degrees: 0.30 rad is 1.15 steps, which becomes one step or
        // 0.2618. The normal is the direction (cos, sin) turned by a quarter, and c0 swings about
        // the fixed start c1 at unchanged length.
        const float angle = std::round(std::atan2(dl, dh) / kFifteenDegrees) * kFifteenDegrees;
        planeNormal[H] = -std::sin(angle);
        planeNormal[L] = std::cos(angle);
        const float length = std::sqrt(dh * dh + dl * dl);
        c0[H] = c1[H] + length * std::cos(angle);
        c0[L] = c1[L] + length * std::sin(angle);
        dh = c0[H] - c1[H];
        dl = c0[L] - c1[L];
    } else {
        planeNormal[H] = 1.f;
        if (c0[L] != c1[L]) planeNormal[L] = (c1[H] - c0[H]) / (c0[L] - c1[L]);
        normalise(planeNormal);
    }

    if (clip && !box.isEmpty()) {
        // The line's crossings with the four edges of the face rectangle, where they lie on it.
        std::vector<Vec3> candidates{c1, c0};
        bool crossed = false;
        for (int edgeAxis : {H, L}) {
            const int other = edgeAxis == H ? L : H;
            const float along = edgeAxis == H ? dh : dl, across = edgeAxis == H ? dl : dh;
            for (float at : {box.min[edgeAxis], box.max[edgeAxis]}) {
                float crossing = kNone;
                // This meets the endless line, not just the drawn stretch: with c1 at h 0 and l 0,
                // dh 10 and dl 5, the edge at h 4 is crossed at l 2.
                if (along != 0.f) crossing = c1[other] + (at - c1[edgeAxis]) * across / along;
                if (crossing == kNone || crossing < box.min[other] || crossing > box.max[other]) continue;
                Vec3 p = c1;
                p[edgeAxis] = at;
                p[other] = crossing;
                candidates.push_back(p);
                crossed = true;
            }
        }
        // Without a crossing the line misses the face and keeps its own ends. With one, the drawn
        // ends are still among the candidates, so the line can be lengthened to the box but not
        // shortened.
        if (crossed) {
            // Ordered along the line's longer extent, so a line parallel to L spans the box too.
            const int key = std::fabs(dh) >= std::fabs(dl) ? H : L;
            // When the line runs towards smaller values, the largest candidate is its start, so c1
            // stays the start and c0 the end.
            const bool forward = (key == H ? dh : dl) >= 0.f;
            auto first = std::min_element(candidates.begin(), candidates.end(),
                                          [&](const Vec3& p, const Vec3& q) { return p[key] < q[key]; });
            auto last = std::max_element(candidates.begin(), candidates.end(),
                                         [&](const Vec3& p, const Vec3& q) { return p[key] < q[key]; });
            const Vec3 lo = *first, hi = *last;
            c1 = forward ? lo : hi;
            c0 = forward ? hi : lo;
        }
    }

    // The quad sticks out ten units at both ends: a box from 0 to 50 seen from its max side gives
    // a near edge at 60 and a far edge at -10. Corners 0 and 1 are the near edge and 2 and 3 the
    // far one, an order cutSelectionWithPlane relies on.
    c1[D] = c0[D] = nearFace + push;
    Vec3 c3 = c1, c2 = c0;
    c2[D] = c3[D] = farFace - push;
    corners[0] = c0;
    corners[1] = c1;
    corners[2] = c2;
    corners[3] = c3;
}

// Switches the overlay from the quad to the plane's section through the box, using the stretch
// region when the overlay has no box of its own. With neither box, or a plane that misses it, the
// overlay is hidden.
void SelectionOverlay::setCutPlane(const SceneEditor& editor, const Vec3& normal, const Vec3& point) {
    planeMode = true;
    Box3 grown = box.isEmpty() ? editor.stretch.regionBox : box;
    if (grown.isEmpty()) {
        hidden = true;
        return;
    }
    grown.min -= Vec3{10, 10, 10};
    grown.max += Vec3{10, 10, 10};
    planeNormal = normal;
    if (!grown.sectionWithPlane(normal, point, section)) {
        hidden = true;
        fan.clear();
        return;
    }
    fan.clear();
    // Up to four points are fanned from the first one. With more, a middle point goes in front,
    // halfway between the first point and the one opposite (points 0 and 3 of six), and the first
    // point is repeated to close the fan.
    if (section.size() < 5) {
        fan = section;
    } else {
        fan.push_back((section.front() + section[section.size() / 2]) * 0.5f);
        fan.insert(fan.end(), section.begin(), section.end());
        fan.push_back(section.front());
    }
    section.push_back(section.front());
    hidden = false;
}

void SelectionOverlay::draw() const {
    if (hidden) return;
    static const GLubyte kCheckerboard[128] = {
#define KVQ_ROWS 0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55
        KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS,
        KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS, KVQ_ROWS,
#undef KVQ_ROWS
    };
    gfxSetColourStream(nullptr);
    glColor3ub(255, 0, 0);
    glPolygonStipple(kCheckerboard);
    glEnable(GL_POLYGON_STIPPLE);
    if (planeMode) {
        auto drawList = [](const std::vector<Vec3>& points, uint16_t mode) {
            // The points pass through a shared array of fixed size, so any beyond its capacity are
            // left out rather than written past its end.
            const int n = static_cast<int>(std::min<size_t>(points.size(), shapes::kArraySize));
            float* v = shapes::writableVertices();
            for (int i = 0; i < n; ++i) {
                v[3 * i] = points[static_cast<size_t>(i)].x;
                v[3 * i + 1] = points[static_cast<size_t>(i)].y;
                v[3 * i + 2] = points[static_cast<size_t>(i)].z;
            }
            shapes::drawVertices(mode, n);
        };
        drawList(fan, GL_TRIANGLE_FAN);
        // Stippling is global GL state; left on, it would punch holes in polygons drawn later.
        glDisable(GL_POLYGON_STIPPLE);
        drawList(section, GL_LINE_LOOP);
    } else {
        drawQuad(corners[1], corners[0], corners[2], corners[3], true);
        glDisable(GL_POLYGON_STIPPLE);
        drawQuad(corners[1], corners[0], corners[2], corners[3], false);
    }
    glFlush();
}

void SelectionOverlay::destroy() {
    // Swapping with a temporary gives the memory back, which clear() would not.
    std::vector<Vec3>().swap(section);
    std::vector<Vec3>().swap(fan);
    hidden = true;
}

// ---- the cut ----

void SceneEditor::finishKnifeLine(const Vec2& a, const Vec2& b) {
    Vec3 w[3];
    screenLineToWorld(a, b, w);
    // The plane holds the drawn line and w[0]. With perspective it fans out from the eye,
    // otherwise it runs parallel to the view; either way it is seen edge-on as the line.
    Vec3 normal = cross(w[2] - w[1], w[0] - w[1]);
    normalise(normal);
    cutSelectionWithPlane(normal, w[1]);
}

void SceneEditor::cutSelectionWithPlane(const Vec3& normal, const Vec3& point) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    scene.update(false, &pool);
    // splitModels gets scene.models as its sources and as both sides, and appends at most two
    // models. Making room now comes before the originals are deleted, so a failed allocation here
    // still finds them in place.
    scene.models.reserve(scene.models.size() + 2);
    stretch.setPlane(normal);
    const bool split = splitModels(scene.models, scene.models, normal, point, scene.models, Matrix34Identity,
                                   Matrix34Identity, true);
    if (toolMode != kToolStretch) {
        if (split) refreshManipulator(true);
        return;
    }
    if (!split) {
        // Nothing was parted, so there is no stretch to finish; false keeps setTool from calling
        // finishStretch.
        setTool(kToolSelect, false);
        if (selectionOverlay) selectionOverlay->hidden = true;
        return;
    }
    const Vec3 n = normal;
    if (!selectionOverlay || selectionOverlay->hidden) {
        // The cross product of n with (1, 1, 1), which lies in the cutting plane: n = (1, 0, 0)
        // gives (0, -1, 1).
        stretch.arrowDirection = {n.y - n.z, n.z - n.x, n.x - n.y};
    } else {
        const Vec3* c = selectionOverlay->corners;
        // Runs from the middle of the quad's far edge to the middle of its near edge, along the
        // view's depth. pointerToDragPlane takes this vector as the normal of the stretch's drag
        // plane.
        stretch.arrowDirection = (c[0] + c[1] - c[2] - c[3]) * 0.5f;
    }
    if (selectionOverlay) selectionOverlay->setCutPlane(*this, normal, point);
}

namespace {

StretchToolGroupDisplayObject* groupPreviewOf(const SceneModel& m) {
    return dynamic_cast<StretchToolGroupDisplayObject*>(m.displayObject.get());
}

SceneModel makeSplitGroup(int32_t tabRef) {
    SceneModel g;
    g.modelType = kGroupModel;
    g.tabRef = tabRef;
    return g;
}

}  // namespace

// Sorts the sources into two new groups and appends these to sideA and sideB. The top level takes
// the selected models and also handles undo, deletion and notification; nested calls, made by
// splitModel for a group, take its live children whether selected or not. world places the meshes
// against the plane, while local becomes the new groups' transform. Returns true when something
// was cut or the plane separates the models.
bool SceneEditor::splitModels(std::vector<SceneModel>& sideA, std::vector<SceneModel>& sideB, const Vec3& normal,
                              const Vec3& point, const std::vector<SceneModel>& sources, const Matrix34& world,
                              const Matrix34& local, bool topLevel) {
    const bool stretchMode = toolMode == kToolStretch;
    SceneModel a = makeSplitGroup(tabId), b = makeSplitGroup(tabId);
    std::shared_ptr<StretchToolGroupDisplayObject> preview;
    if (stretchMode) {
        // Whole side-B models of a stretch are kept in this object instead of in b; splitModel
        // finds it through a's display object.
        preview = std::make_shared<StretchToolGroupDisplayObject>(&stretch);
        a.displayObject = preview;
        if (topLevel) stretch.regionBox.reset();
    }
    bool result = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        const SceneModel& m = sources[i];
        if (!m.isLive() || (topLevel && !m.selected)) continue;
        if (topLevel && stretchMode) stretch.regionBox.addBox(m.worldBox);
        if (splitModel(a, b, normal, point, m, world)) result = true;
    }
    // A plane passing between models cuts none of them but still parts them: one whole cube on
    // each side makes this true.
    if (!a.children.empty() && (!b.children.empty() || (preview && !preview->sideB.empty()))) result = true;
    // The originals must be saved before they are deleted. The knife records an undo entry here; a
    // stretch only takes a snapshot.
    if (topLevel && result) {
        if (stretchMode)
            scene.snapshotSelection(stretch.savedSelection);
        else
            history.record(kUndoKnife, scene);
        // At the top level sources is scene.models itself, so from here on nothing may use sources
        // or a reference into it.
        scene.deleteSelected(nullptr, false);
    }
    // A top-level cut that parted nothing drops the copies in a and b and leaves the scene alone.
    // Nested groups are passed up regardless, since another model may still make the cut count.
    if (!topLevel || result) {
        addSplitGroup(sideA, a, local, topLevel);
        // Measured after side A went in, because at the top level both sides are the same list;
        // growth beyond this means side B added a model.
        const size_t before = sideB.size();
        addSplitGroup(sideB, b, local, topLevel);
        if (topLevel) {
            if (!stretchMode) {
                history.refreshLastEntry(scene);
                if (scene.models.size() > before) scene.models.back().selected = 0;  // side A stays selected
                history.noteSelectionAfter(scene);
            }
            if (host) host->notifySceneChanged(*this);
        }
    }
    return result;
}

// Puts one model or its parts into a and b and returns true when it was parted. Halves keep the
// mesh's own coordinates and the source's local transform, so the world matrix serves only to
// place the mesh against the plane.
bool SceneEditor::splitModel(SceneModel& a, SceneModel& b, const Vec3& normal, const Vec3& point,
                             const SceneModel& model, const Matrix34& parent) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const bool stretchMode = toolMode == kToolStretch;
    StretchToolGroupDisplayObject* preview = groupPreviewOf(a);
    const Matrix34 world = model.localTransform.multiply(parent);
    // A model wholly on one side keeps its place; side B of a stretch is drawn by the group.
    auto placeWhole = [&](const SceneModel& m, bool onSideB) {
        if (!onSideB)
            a.children.push_back(m);
        else if (stretchMode && preview)
            preview->sideB.push_back(m);
        else
            b.children.push_back(m);
    };

    if (model.modelType == kGroupModel)
        return splitModels(a.children, b.children, normal, point, model.children, world, model.localTransform, false);

    if (model.modelType == kMeshModel) {
        if (model.meshIndex < 0 || !pool.mesh(model.meshIndex)) return false;
        MeshPlaneSplit cut(*pool.mesh(model.meshIndex), world, normal, point);
        if (!cut.split(stretchMode)) {
            placeWhole(model, cut.negativeIndices.empty());
            return false;
        }
        // Without room for a half the model stays whole ("NoMemory" was shown).
        const size_t markA = a.children.size(), markB = b.children.size();
        auto keepWhole = [&] {
            a.children.erase(a.children.begin() + static_cast<std::ptrdiff_t>(markA), a.children.end());
            b.children.erase(b.children.begin() + static_cast<std::ptrdiff_t>(markB), b.children.end());
            placeWhole(model, false);
            return false;
        };
        // The stretch skips the cap and hands the cut's outline to its display object instead.
        // Capping comes before the check, so the knife's halves are tested in the form in which
        // they will be added.
        if (!stretchMode) cut.buildCap();
        // Halves that floats cannot hold at the model's place are not made: the model stays whole.
        if (stretchMode ? cut.tooFarOut() : !splitHalvesHeldWhereTheyLie(cut, *pool.mesh(model.meshIndex))) {
            showError("KnifeTooFarOut");
            return keepWhole();
        }
        if (!stretchMode) {
            if (!addSplitHalfModel(a.children, cut.negativeVertices, cut.negativeNormals, cut.negativeIndices,
                                   model) ||
                !addSplitHalfModel(b.children, cut.positiveVertices, cut.positiveNormals, cut.positiveIndices,
                                   model))
                return keepWhole();
            return true;
        }
        if (!addSplitHalfModel(a.children, cut.negativeVertices, cut.negativeNormals, cut.negativeIndices, model))
            return keepWhole();
        // These elements are the weights of x, y and z in the transformed y, so together they
        // point where that y grows fastest in mesh space: the plane's normal as the mesh sees it.
        // Normalising takes out any scale.
        const Vec3 localNormal = normalised(Vec3{cut.toPlane.m[1], cut.toPlane.m[4], cut.toPlane.m[7]});
        // The positive half is given to the display object, not to the pool. If memory runs out
        // here, keepWhole also removes the negative half just added.
        try {
            a.children.back().displayObject = std::make_shared<StretchToolMeshDisplayObject>(
                &stretch, makeSplitHalf(cut.positiveVertices, cut.positiveNormals, cut.positiveIndices, model),
                cut.outlinePoints, cut.outlineCounts, localNormal);
        } catch (const std::bad_alloc&) {
            showError("NoMemory");
            return keepWhole();
        }
        return true;
    }

    if (model.modelType == kTextModel) {
        // Each letter is cut as a mesh; letters wholly on one side keep their shape.
        struct Letter {
            std::unique_ptr<MeshPlaneSplit> cut;
            bool split = false, onSideB = false;
        };
        std::vector<Letter> letters(model.text.letters.size());
        bool anySplit = false, anyA = false, anyB = false;
        // This first pass only sorts the letters and adds nothing, so one letter that is too far
        // out can still send the whole text to side A.
        for (size_t i = 0; i < letters.size(); ++i) {
            Letter& l = letters[i];
            l.cut = std::make_unique<MeshPlaneSplit>(model.text.letters[i], world, normal, point);
            l.split = l.cut->split(stretchMode);
            if (l.split && !stretchMode) l.cut->buildCap();
            if (l.split &&
                (stretchMode ? l.cut->tooFarOut() : !splitHalvesHeldWhereTheyLie(*l.cut, model.text.letters[i]))) {
                showError("KnifeTooFarOut");
                placeWhole(model, false);
                return false;
            }
            l.onSideB = !l.split && l.cut->negativeIndices.empty();
            if (l.split) {
                anySplit = true;
                anyA = anyB = true;
            } else {
                (l.onSideB ? anyB : anyA) = true;
            }
        }
        // Text whose letters all lie uncut on one side stays a text model, and text without
        // letters goes to side A. With letters on both sides it becomes groups of meshes, even
        // when no letter is cut.
        if (!anySplit && !(anyA && anyB)) {
            placeWhole(model, anyB && !anyA);
            return false;
        }
        SceneModel groupA = makeSplitGroup(tabId), groupB = makeSplitGroup(tabId);
        std::shared_ptr<StretchToolGroupDisplayObject> letterPreview;
        if (stretchMode) {
            letterPreview = std::make_shared<StretchToolGroupDisplayObject>(&stretch);
            groupA.displayObject = letterPreview;
        }
        for (size_t i = 0; i < letters.size(); ++i) {
            MeshPlaneSplit& cut = *letters[i].cut;
            if (!letters[i].split) {
                const PLXRmesh& whole = model.text.letters[i];
                // addSplitHalfModel empties the index list it is given, and the source must stay
                // intact, so it gets a copy.
                std::vector<uint32_t> indices = whole.indices;
                if (letters[i].onSideB && stretchMode) {
                    std::vector<SceneModel> one;
                    if (addSplitHalfModel(one, whole.vertices, whole.normals, indices, model))
                        letterPreview->sideB.push_back(std::move(one.back()));
                } else {
                    addSplitHalfModel(letters[i].onSideB ? groupB.children : groupA.children, whole.vertices,
                                      whole.normals, indices, model);
                }
                continue;
            }
            if (!stretchMode) {
                addSplitHalfModel(groupA.children, cut.negativeVertices, cut.negativeNormals, cut.negativeIndices,
                                  model);
                addSplitHalfModel(groupB.children, cut.positiveVertices, cut.positiveNormals, cut.positiveIndices,
                                  model);
            } else if (addSplitHalfModel(groupA.children, cut.negativeVertices, cut.negativeNormals,
                                         cut.negativeIndices, model)) {
                const Vec3 localNormal = normalised(Vec3{cut.toPlane.m[1], cut.toPlane.m[4], cut.toPlane.m[7]});
                groupA.children.back().displayObject = std::make_shared<StretchToolMeshDisplayObject>(
                    &stretch, makeSplitHalf(cut.positiveVertices, cut.positiveNormals, cut.positiveIndices, model),
                    cut.outlinePoints, cut.outlineCounts, localNormal);
            }
        }
        for (SceneModel* g : {&groupA, &groupB}) {
            // Group A also counts as filled when only its preview holds letters; dropping it then
            // would lose side B.
            const bool hasSideB = g == &groupA && letterPreview && !letterPreview->sideB.empty();
            if (g->children.empty() && !hasSideB) continue;
            g->recomputeGroupBox();
            (g == &groupA ? a : b).children.push_back(std::move(*g));
        }
        return true;
    }

    // Anything else (a display-only node) stays whole on side A.
    placeWhole(model, false);
    return false;
}

// The colour comes from the source's pool mesh or else its first letter, with createColour as the
// fallback. Vertices and normals are copied, but the indices are moved out and the caller's list
// is left empty, so a half can be made only once from a cut.
PLXRmesh SceneEditor::makeSplitHalf(const std::vector<Vec3>& vertices, const std::vector<Vec3>& normals,
                                    std::vector<uint32_t>& indices, const SceneModel& source) const {
    const MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    uint32_t colour = createColour;
    if (const PLXRmesh* m = source.modelType == kMeshModel ? source.poolMesh(pool) : nullptr)
        colour = m->material.diffuse;
    else if (!source.text.letters.empty())
        colour = source.text.letters.front().material.diffuse;
    PLXRmesh half("SPLIT", 11, colour);
    half.vertices = vertices;
    half.normals = normals;
    half.indices = std::move(indices);
    indices.clear();
    half.elementCount = static_cast<uint32_t>(half.indices.size());
    if (!half.vertices.empty()) half.box.fromVertices(half.vertices);
    half.primitiveMode = 4;
    return half;
}

bool SceneEditor::addModelForSplitMesh(std::vector<SceneModel>& list, int meshIndex, const SceneModel& source) {
    const MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    try {
        SceneModel m(meshIndex, pool);
        m.tabRef = tabId;
        // A half has vertices and normals but is given no texture coordinates, so a textured
        // source does not pass on its material and the half takes the creation colour.
        if (source.material.textureIndex == -1) {
            m.material = source.material;
        } else {
            m.material.ambient = m.material.diffuse = createColour;
            m.material.specular = 0xff000000u;
            m.material.emissive = 0;
        }
        m.localTransform = source.localTransform;
        m.lineColour = source.lineColour;
        m.update(&pool, Matrix34Identity);
        list.push_back(std::move(m));
    } catch (const std::bad_alloc&) {
        showError("NoMemory");
        return false;
    }
    return true;
}

bool SceneEditor::addSplitHalfModel(std::vector<SceneModel>& list, const std::vector<Vec3>& vertices,
                                    const std::vector<Vec3>& normals, std::vector<uint32_t>& indices,
                                    const SceneModel& source) {
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    bool added = false;
    try {
        added = pool.addMesh(makeSplitHalf(vertices, normals, indices, source));
    } catch (const std::bad_alloc&) {
        added = false;
    }
    if (!added) {
        showError("NoMemory");
        return false;
    }
    // Relies on addMesh having put the new mesh at the end of the pool.
    return addModelForSplitMesh(list, static_cast<int>(pool.meshes.size()) - 1, source);
}

void SceneEditor::addSplitGroup(std::vector<SceneModel>& list, SceneModel& group, const Matrix34& matrix,
                                bool topLevel) {
    const bool stretchMode = toolMode == kToolStretch;
    const StretchToolGroupDisplayObject* preview = groupPreviewOf(group);
    // A stretch group with only side-B models still carries them.
    const bool carriesSideB = stretchMode && preview && !preview->sideB.empty();
    if (group.children.empty() && !carriesSideB) return;
    // A knife group of one is dissolved and its matrix folded into the child: a child moved by 5
    // in a group moved by 10 ends up moved by 15. A stretch keeps the group, because the preview
    // hangs on it.
    if (group.children.size() == 1 && !stretchMode) {
        SceneModel child = std::move(group.children.front());
        child.localTransform = child.localTransform.multiply(matrix);
        list.push_back(std::move(child));
    } else {
        group.localTransform = matrix;
        group.recomputeGroupBox();
        list.push_back(std::move(group));
    }
    if (!topLevel) return;
    MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    SceneModel& added = list.back();
    added.update(&pool, Matrix34Identity);
    added.renderFootprint(pool);
    added.selected = 1;
    // While the stretch runs, the group's preview draws its children (see the display object).
    if (stretchMode && preview) added.modelType = kDisplayModel;
}
