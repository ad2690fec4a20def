// Scene operations: selection, queries, colours, transforms, membership and snap links.
#include <algorithm>
#include <cmath>
#include <new>

#include "model/scene.h"
#include "platform/log.h"

namespace {

// Walks a node depth first and calls f on its mesh and text leaves; a display node is passed over.
// Neither visible nor deleted is tested on the way down, so the order and number of calls depend
// on the tree alone. The colour and material lists rely on that to match entries to leaves by
// position.
template <typename F>
void forEachMeshOrText(SceneModel& n, F&& f) {
    if (n.modelType == kMeshModel || n.modelType == kTextModel) {
        f(n);
    } else if (n.modelType == kGroupModel) {
        for (SceneModel& c : n.children) forEachMeshOrText(c, f);
    }
}

// Read-only twin for the collect methods. It has to visit leaves in the same order as the version
// above, or a collected list would be applied to the wrong nodes.
template <typename F>
void forEachMeshOrText(const SceneModel& n, F&& f) {
    if (n.modelType == kMeshModel || n.modelType == kTextModel) {
        f(n);
    } else if (n.modelType == kGroupModel) {
        for (const SceneModel& c : n.children) forEachMeshOrText(c, f);
    }
}

// Writes just the three diagonal entries; the remaining ones, translation included, are what
// Matrix34's default constructor gives.
Matrix34 diagonal(const Vec3& s) {
    Matrix34 m;
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    return m;
}

Vec3 mul(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// New top-level copies of duplicate and paste.
void makeFreshTopLevel(SceneModel& m) {
    // Drops the tab reference the copy took from its source, so that findModelByTabRef does not
    // match both models.
    m.tabRef = -1;
    m.visible = 1;
    m.selected = 1;
    m.deleted = 0;
}

}  // namespace

// The angle is in radians, and an axis value other than 0 or 1 means Z. The turn axis itself keeps
// its default row. For axis 2 and a quarter turn c is 0 and s is 1, so axis 0 becomes {0, -1, 0}
// and axis 1 becomes {1, 0, 0}; keep this sign when comparing with other rotation code.
Matrix34 axisRotation(int axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix34 r;
    if (axis == 0) {
        r.setAxis(1, {0, c, -s});
        r.setAxis(2, {0, s, c});
    } else if (axis == 1) {
        r.setAxis(0, {c, 0, s});
        r.setAxis(2, {-s, 0, c});
    } else {
        r.setAxis(0, {c, -s, 0});
        r.setAxis(1, {s, c, 0});
    }
    return r;
}

// ---- selection ----

void Scene::deselectAll() {
    for (SceneModel& m : models) m.selected = 0;
}

// Hidden models keep whatever selection flag they had.
void Scene::setSelectionOfVisible(bool flag) {
    for (SceneModel& m : models)
        if (m.visible) m.selected = flag;
}

// Overwrites the flag of each model: with n = 3 and five visible models, 3 and 4 end up selected
// and 0 to 2 deselected.
void Scene::selectModelsFrom(size_t n) {
    for (size_t i = 0; i < models.size(); ++i) models[i].selected = models[i].visible && i >= n;
}

void Scene::selectOnly(int position) {
    if (position < 0 || static_cast<size_t>(position) >= models.size()) return;
    // Picking a model that is already selected changes nothing, so a multiple selection survives
    // and no snap link is cut.
    if (models[static_cast<size_t>(position)].selected) return;
    deselectAll();
    models[static_cast<size_t>(position)].selected = 1;
    // Detaching comes before following links: the links cut here must not pull their partners into
    // the selection, while those detachSnapLinks keeps still do.
    detachSnapLinks(static_cast<size_t>(position));
    selectLinkedModels();
}

// Returns how many models were tested, not how many were hit. Deleted models are not tested and
// stay deselected from the reset at the start.
int Scene::selectInRectangle(const Vec2& rmin, const Vec2& rmax, const MeshPool& pool, const Matrix34& view,
                             bool orthographic) {
    deselectAll();
    int tested = 0;
    for (SceneModel& m : models) {
        if (m.deleted) continue;
        m.selected = m.isInScreenRect(rmin, rmax, pool, localTransform, view, orthographic);
        ++tested;
    }
    return tested;
}

// Tests the stored world boxes, not the meshes, so the boxes must be up to date. Returns the
// number of hits and leaves their joint box in out, which stays empty without a hit. Deleted
// models are skipped and keep their old flag.
int Scene::selectByTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Box3& out) {
    out.reset();
    int hits = 0;
    for (SceneModel& m : models) {
        if (m.deleted) continue;
        m.selected = m.worldBox.intersectsTriangle(a, b, c);
        if (m.selected) {
            m.accumulateWorldBox(out, localTransform, true, false);
            ++hits;
        }
    }
    return hits;
}

// Writes one entry per model, by position, with a model that has a display object recorded as
// unselected. restoreSelection reads the entries by the same positions.
void Scene::snapshotSelection(SelectionBits& bits) const {
    bits.clear();
    bits.reserve(models.size());
    // A deleted model stays selected after some commands (an ungrouped group); it is not part of
    // the selection a step records, or undoing and redoing the step would bring it back.
    for (const SceneModel& m : models) bits.push_back(m.selected && !m.displayObject && !m.deleted);
}

// Models past the end of a shorter snapshot are deselected.
void Scene::restoreSelection(const SelectionBits& bits) {
    for (size_t i = 0; i < models.size(); ++i) models[i].selected = i < bits.size() && bits[i];
}

// The selected flag is left alone, so a second call with the opposite flag reverses the first
// while the selection is unchanged.
void Scene::setSelectedDeleted(bool flag) {
    for (SceneModel& m : models)
        if (m.selected) m.deleted = flag;
}

// ---- queries ----

int Scene::countSelected() const {
    // Looks at the selected flag alone, so a deleted model that is still selected is counted too.
    return static_cast<int>(std::count_if(models.begin(), models.end(), [](const SceneModel& m) { return m.selected; }));
}

// Sets editable when a selected group or text is not welded, or is welded but has snap points. The
// flag is never set to false here, so the caller must initialise it.
int Scene::countSelectedForEditItems(bool& editable) const {
    int n = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        ++n;
        const SceneModel& m = models[i];
        if ((m.isGroup() || m.isText()) && (!m.weldedGroup || !m.snapPoints.empty())) editable = true;
    }
    return n;
}

// The count covers selected models of any kind; textPosition is the lowest index holding a text,
// or -1 when there is none.
int Scene::countSelectedAndFindText(int& textPosition) const {
    int n = 0;
    textPosition = -1;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        ++n;
        if (models[i].isText() && textPosition < 0) textPosition = static_cast<int>(i);
    }
    return n;
}

int Scene::singleSelectedIndex() const {
    int found = -1;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        // A second selected model makes the answer -1, the same as for no selection.
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Selected models of other kinds do not matter: one text selected together with three meshes still
// gives the text's index.
int Scene::singleSelectedTextIndex() const {
    int found = -1;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i) || !models[i].isText()) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

void Scene::boxOfSelected(Box3& out) const {
    out.reset();
    for (const SceneModel& m : models)
        if (m.selected) m.accumulateWorldBox(out, localTransform, true, false);
}

// The meaning of out depends on count. With exactly one selected model it is that model's own
// modelBox and its index is returned; otherwise it is the joint world box, empty for no selection,
// and the result is -1.
int Scene::boxOfSingleSelection(Box3& out, int& count) const {
    out.reset();
    count = 0;
    int last = -1;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].accumulateWorldBox(out, localTransform, true, false);
        ++count;
        last = static_cast<int>(i);
    }
    if (count != 1) return -1;
    out = models[static_cast<size_t>(last)].modelBox;
    return last;
}

// Gives an index only for a single selection; for several selected models the result is -1 and out
// is their joint box.
int Scene::selectedBoxAndLastIndex(Box3& out) const {
    int count = 0;
    return boxOfSingleSelection(out, count);
}

// Passes the bed placement flag, so the models are measured as laid out on the bed and not where
// they stand in the scene.
void Scene::boxOfBed(Box3& out, int bedIndex) const {
    out.reset();
    for (const SceneModel& m : models)
        if (m.isLive() && m.bedIndex == bedIndex) m.accumulateWorldBox(out, localTransform, true, true);
}

// Returns the first match and does not skip deleted models. Since -1 is the default tabRef, asking
// for -1 finds the first model without a reference.
int Scene::findModelByTabRef(int32_t ref) const {
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].tabRef == ref) return static_cast<int>(i);
    return -1;
}

bool Scene::usesMesh(int meshIndex) const {
    return std::any_of(models.begin(), models.end(), [&](const SceneModel& m) { return m.usesMesh(meshIndex); });
}

// Resets the models and the box only; localTransform and sceneCentre keep their values.
void Scene::clear() {
    models.clear();
    worldBox.reset();
}

// ---- colours ----

void Scene::setSelectedColour(uint32_t colour) { setSelectedColours(colour, colour); }

// The first selected visible model takes the first colour and the others take rest. The choice is
// made per top-level model, so a group that comes first has all its leaves painted with first.
void Scene::setSelectedColours(uint32_t first, uint32_t rest) {
    bool isFirst = true;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i) || !models[i].visible) continue;
        const uint32_t c = isFirst ? first : rest;
        isFirst = false;
        forEachMeshOrText(models[i], [c](SceneModel& n) { n.material.diffuse = c; });
    }
}

// Appends without clearing out, unlike collectSelectedMaterials, so the caller passes an empty
// list when it wants only these colours.
void Scene::collectSelectedColours(std::vector<uint32_t>& out) const {
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i) && models[i].visible)
            forEachMeshOrText(models[i], [&](const SceneModel& n) { out.push_back(n.material.diffuse); });
}

// Expects the selection and the trees to be as they were when the colours were collected. For a
// group of two meshes followed by a text, entries 0 and 1 go to the meshes and entry 2 to the
// text. Leaves beyond the end of the list keep their colour.
void Scene::applySelectedColours(const std::vector<uint32_t>& colours) {
    size_t k = 0;
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i) && models[i].visible)
            forEachMeshOrText(models[i], [&](SceneModel& n) {
                if (k < colours.size()) n.material.diffuse = colours[k++];
            });
}

// Hidden models are included here and text leaves are not, so this list does not line up with one
// from collectSelectedColours.
void Scene::collectSelectedMaterials(std::vector<MeshMaterial>& out) const {
    out.clear();
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i))
            forEachMeshOrText(models[i], [&](const SceneModel& n) {
                if (n.modelType == kMeshModel) out.push_back(n.material);
            });
}

// Uses the same filter as collectSelectedMaterials: a text leaf must not consume an entry, or the
// materials after it would shift by one.
void Scene::restoreSelectedMaterials(const std::vector<MeshMaterial>& materials) {
    size_t k = 0;
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i))
            forEachMeshOrText(models[i], [&](SceneModel& n) {
                if (n.modelType == kMeshModel && k < materials.size()) n.material = materials[k++];
            });
}

// ---- transforms ----

void Scene::updateCentre() { sceneCentre = worldBox.bottomCentre(); }

// With a pool each live model is recomputed and its box joined as it is, and bedPlacement has no
// effect. Without a pool the models' boxes are gathered through the scene's localTransform. The
// centre comes last because it is derived from the finished box.
void Scene::update(bool bedPlacement, const MeshPool* pool) {
    worldBox.reset();
    for (SceneModel& m : models) {
        if (!m.isLive()) continue;
        if (pool) {
            m.update(pool, Matrix34Identity);
            if (!m.worldBox.isEmpty()) worldBox.addBox(m.worldBox);
        } else {
            m.accumulateWorldBox(worldBox, localTransform, true, bedPlacement);
        }
    }
    updateCentre();
}

// Builds the box from mesh vertices, which fits a rotated model more closely than transformed box
// corners. The parent matrix applies the scene's transform first and then m.
void Scene::updateFromVertices(const MeshPool& pool, const Matrix34& m) {
    worldBox.reset();
    const Matrix34 parent = localTransform.multiply(m);
    for (const SceneModel& model : models) model.addVertexBox(pool, worldBox, parent);
    updateCentre();
}

// Moves the selection so that point lands on the vertical axis, keeping its height: {30, 5, -12}
// gives a shift of {-30, 0, 12} and point becomes {0, 5, 0}. worldBox is shifted rather than
// rebuilt, so it must already bound the selection.
void Scene::moveSelectedBy(Vec3& point) {
    const Vec3 d{-point.x, 0, -point.z};
    worldBox.translate(d);
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i)) models[i].translate(d);
    point = {0, point.y, 0};
}

// Checks the box centre after the move against point on each axis separately, and moves nothing if
// one axis is out. With tolerance 100, point 0 and a centre at x = 90, a shift of 20 gives 110 and
// is refused. worldBox must describe the selection beforehand.
bool Scene::translateSelectedWithin(const Vec3& delta, const Vec3& point, float tolerance) {
    const Vec3 m = worldBox.centre() + delta;
    for (int a = 0; a < 3; ++a)
        if (std::fabs(m[a] - point[a]) > tolerance) return false;
    translateSelected(delta);
    return true;
}

// Leaves worldBox bounding just the moved models, which is the box translateSelectedWithin tests
// on its next call.
void Scene::translateSelected(const Vec3& delta) {
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].translate(delta);
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
}

// Turns orientation and scale in the model's own axes and its translation about the pivot, so
// a selection turns as one and the inverse rotation restores it.
static void turnAboutPivot(SceneModel& m, const Matrix34& rotation, const Vec3& pivot) {
    // The translation is read before transformAboutPoint can change it. It is then set from the
    // rotated offset to the pivot, so a model standing exactly on the pivot stays in place.
    const Vec3 t = m.localTransform.translation();
    m.localTransform.transformAboutPoint(rotation, pivot);
    m.localTransform.setTranslation(rotation.transformDirection(t - pivot) + pivot);
    // Refreshes the model's boxes; callers join worldBox right after this returns.
    m.update();
}

// A position of 0 or more turns that one model, selected or not, and leaves worldBox and the
// centre alone; an index past the end does nothing. A negative position turns the selection and
// rebuilds both.
void Scene::rotateSelected(const Matrix34& rotation, int position, const Vec3& pivot) {
    if (position >= 0) {
        if (static_cast<size_t>(position) < models.size())
            turnAboutPivot(models[static_cast<size_t>(position)], rotation, pivot);
        return;
    }
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        turnAboutPivot(models[i], rotation, pivot);
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
    updateCentre();
}

// The position -1 sends these three to the selection branch of rotateSelected; angles are in
// radians.
void Scene::rotateSelectedX(float angle, const Vec3& pivot) { rotateSelected(axisRotation(0, angle), -1, pivot); }
void Scene::rotateSelectedY(float angle, const Vec3& pivot) { rotateSelected(axisRotation(1, angle), -1, pivot); }
void Scene::rotateSelectedZ(float angle, const Vec3& pivot) { rotateSelected(axisRotation(2, angle), -1, pivot); }

// Takes a target angle, not a step: each model turns by the difference from its own current angle.
// For a target of 1.5, a model at 0.5 turns by 1.0 and one at 1.5 is left alone, though its box is
// still joined.
void Scene::setSelectedRotation(int axis, float angle, const Vec3& pivot) {
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        const float delta = angle - models[i].localTransform.eulerAngles()[axis];
        if (delta != 0) turnAboutPivot(models[i], axisRotation(axis, delta), pivot);
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
    updateCentre();
}

// Scales about the fixed point p. A single selected model may take f as an absolute scale; for
// several, absolute is ignored and f is a factor. The single case returns without rebuilding
// worldBox.
void Scene::scaleSelected(const Vec3& f, const Vec3& p, bool absolute) {
    const int single = singleSelectedIndex();
    if (single >= 0) {
        SceneModel& m = models[static_cast<size_t>(single)];
        Vec3 s = f;
        if (absolute) {
            // An axis whose current scale is zero keeps its scale (no inf or NaN).
            const Vec3 cur = m.localTransform.scale();
            // Turns a target scale into a factor: a target of 3 on an axis now at 2 gives 1.5.
            for (int a = 0; a < 3; ++a) s[a] = cur[a] != 0 ? f[a] / cur[a] : 1.f;
        }
        Matrix34 sm = diagonal(s);
        // This translation keeps p in place: for p.x = 10 and a factor of 2 it is -10, and 10 * 2
        // - 10 is 10 again.
        sm.setTranslation({p.x * (1 - s.x), p.y * (1 - s.y), p.z * (1 - s.z)});
        m.applyTransform(sm, false);
        return;
    }
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        SceneModel& m = models[i];
        const Vec3 t = m.localTransform.translation();
        Matrix34 rs = m.localTransform;
        // Position is handled apart from orientation, so it is cleared here and set again below
        // from the saved t.
        rs.setTranslation({0, 0, 0});
        // The factor is applied before the orientation, so it stretches a turned model along its
        // own axes without shearing it.
        m.localTransform = diagonal(f).multiply(rs);
        // Distances from p grow by the same factor: t.x = 30, p.x = 10 and a factor of 2 give 50.
        m.localTransform.setTranslation(mul(t - p, f) + p);
        m.update();
        if (!m.worldBox.isEmpty()) worldBox.addBox(m.worldBox);
    }
}

// Mirrors where f holds -1, for example {-1, 1, 1} for a flip in x; c is a point on the mirror
// plane.
void Scene::mirrorSelectedAbout(const Vec3& f, const Vec3& c) {
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        SceneModel& m = models[i];
        Matrix34& l = m.localTransform;
        // Scaling the components of each axis applies f after the orientation, in the parent's
        // frame, whereas scaleSelected works in the model's own axes. A turned model is therefore
        // mirrored across the scene's plane and not its own.
        for (int a = 0; a < 3; ++a) l.setAxis(a, mul(l.axis(a), f));
        // With c.x = 10 and f.x = -1, a model at x = 30 lands at -10.
        l.setTranslation(mul(l.translation() - c, f) + c);
        m.update();
        if (!m.worldBox.isEmpty()) worldBox.addBox(m.worldBox);
    }
}

// Entries go to the selected models in list order, as collectSelectedTransforms wrote them, and a
// short list leaves the rest unchanged. Boxes are not refreshed here;
// setSelectedTransformsAndUpdate does that.
void Scene::setSelectedTransforms(const std::vector<Matrix34>& transforms) {
    size_t k = 0;
    for (size_t i = 0; i < models.size() && k < transforms.size(); ++i)
        if (isSelectedLive(i)) models[i].localTransform = transforms[k++];
}

void Scene::setSelectedTransformsAndUpdate(const std::vector<Matrix34>& transforms) {
    setSelectedTransforms(transforms);
    worldBox.reset();
    // Runs over the whole selection again, so models for which the list had no entry are still
    // part of the new box.
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].update();
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
}

void Scene::collectSelectedTransforms(std::vector<Matrix34>& out) const {
    out.clear();
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i)) out.push_back(models[i].localTransform);
}

// Here m acts after the model's own transform, so it moves the model in the parent's frame.
void Scene::transformSelectedAfter(const Matrix34& m) {
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].localTransform = models[i].localTransform.multiply(m);
        models[i].update();
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
}

// Here m acts before the model's own transform, so it works in the model's own frame.
void Scene::transformSelectedBefore(const Matrix34& m) {
    worldBox.reset();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].localTransform = m.multiply(models[i].localTransform);
        models[i].update();
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
}

void Scene::storeSelectedPositions(std::vector<Vec3>& out) const {
    out.clear();
    for (size_t i = 0; i < models.size(); ++i)
        if (isSelectedLive(i)) out.push_back(models[i].localTransform.translation());
}

// Expects the order written by storeSelectedPositions. The loop ends with the list, so selected
// models beyond it are neither moved nor counted in worldBox.
void Scene::restoreSelectedPositions(const std::vector<Vec3>& positions) {
    worldBox.reset();
    size_t k = 0;
    for (size_t i = 0; i < models.size() && k < positions.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        models[i].setTranslation(positions[k++]);
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
}

// Uses real vertices, so a tilted model touches the floor with its lowest point: a minimum y of -3
// lifts it by 3, a minimum of 7 lowers it by 7. Each model drops on its own, so height differences
// between selected models are lost.
void Scene::dropSelectedToFloor(const MeshPool& pool) {
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        Box3 b;
        models[i].addVertexBox(pool, b, Matrix34Identity);
        // A model without vertices has an empty box whose minimum means nothing, so it is not
        // moved.
        if (!b.isEmpty()) models[i].translate({0, -b.min.y, 0});
    }
}

// Returns the point with its y replaced by the highest surface found there, or by -10000 when no
// model is hit.
Vec3 Scene::heightAt(const Vec3& point, const MeshPool&, const Matrix34& m) const {
    float h = -10000.f;
    bool any = false;
    for (const SceneModel& model : models) {
        const Vec3 top = model.topPointAt(point, m);
        // topPointAt reports a miss as {0, 0, -10000}. The marker sits in z while the height is
        // read from y, so the three values are compared together.
        if (top.z == -10000.f && top.x == 0 && top.y == 0) continue;
        if (!any || top.y > h) h = top.y;
        any = true;
    }
    return {point.x, h, point.z};
}

// Applies the local transform, then a, then b. With keepScale the model's present scale is put in
// between a and b, read from the transform before it is replaced.
void Scene::transformSelected(const Matrix34& a, const Matrix34& b, bool keepScale) {
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        SceneModel& m = models[i];
        Matrix34 l = m.localTransform.multiply(a);
        if (keepScale) l = l.multiply(diagonal(m.localTransform.scale()));
        m.localTransform = l.multiply(b);
        m.update();
        if (!m.worldBox.isEmpty()) worldBox.addBox(m.worldBox);
    }
}

// ---- membership ----

bool Scene::addModel(const SceneModel& node) {
    // node must not be an element of models: push_back may move the storage, and node is read
    // again afterwards. The callers here pass local objects.
    try {
        models.push_back(node);
    } catch (const std::exception&) {
        return false;
    }
    if (!node.modelBox.isEmpty()) worldBox.transform(node.modelBox, localTransform);
    return true;
}

bool Scene::copySelectedModels(MeshPool& pool, std::vector<SceneModel>& out) const {
    bool first = true;
    try {
        for (size_t i = 0; i < models.size(); ++i) {
            if (!isSelectedLive(i)) continue;
            // The list is cleared only when the first selected model turns up, so copying with
            // nothing selected keeps the earlier contents and still returns true.
            if (first) out.clear();
            first = false;
            out.push_back(models[i]);
            // Gives the copy its own pool meshes, so later edits to the original's meshes do not
            // reach it.
            out.back().duplicateMeshes(pool);
        }
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    return true;
}

// The pasted models become the whole selection. Each entry is copied again with fresh meshes, so
// the same list can be pasted repeatedly. On an exception the list is emptied and models is cut
// back to its old length.
bool Scene::pasteModels(MeshPool& pool, std::vector<SceneModel>& list, const Vec3& offset) {
    deselectAll();
    const size_t before = models.size();
    try {
        models.reserve(models.size() + list.size());
        for (const SceneModel& entry : list) {
            SceneModel copy = entry;
            copy.duplicateMeshes(pool);
            copy.translate(offset);
            makeFreshTopLevel(copy);
            models.push_back(std::move(copy));
        }
    } catch (const std::exception&) {
        list.clear();
        models.resize(before);
        return false;
    }
    // Only the pasted models are selected at this point, so only they get new snap ids. Without
    // this an id lookup would stop at the original, which comes earlier in the list.
    renewSnapPointIds(true);
    return true;
}

bool Scene::duplicateSelected(MeshPool& pool, const Vec3& offset) {
    // The length is fixed before the loop, because the appended copies are selected and would
    // otherwise be duplicated in turn.
    const size_t n = models.size();
    try {
        for (size_t i = 0; i < n; ++i) {
            if (!isSelectedLive(i)) continue;
            // Deselecting the original leaves just the copies selected, which the id renewal at
            // the end relies on.
            models[i].selected = 0;
            SceneModel copy = models[i];
            copy.duplicateMeshes(pool);
            copy.translate(offset);
            makeFreshTopLevel(copy);
            models.push_back(std::move(copy));
        }
    } catch (const std::exception&) {
        return false;
    }
    renewSnapPointIds(true);
    return true;
}

// With erase the live selected models leave the list, later indices shift and out is not touched.
// Otherwise they are only marked deleted, so indices stay valid, and copies of them go to out.
void Scene::deleteSelected(std::vector<SceneModel>* out, bool erase) {
    if (models.empty()) return;
    if (erase) {
        models.erase(std::remove_if(models.begin(), models.end(),
                                    [](const SceneModel& m) { return m.selected && !m.deleted; }),
                     models.end());
        return;
    }
    bool first = true;
    for (SceneModel& m : models) {
        if (!m.selected) continue;
        const bool wasLive = !m.deleted;
        m.deleted = 1;
        m.selected = 0;
        // A model that was already deleted but still selected is only deselected; it is not
        // reported a second time. out keeps its earlier contents when there is nothing to report.
        if (wasLive && out) {
            if (first) out->clear();
            first = false;
            out->push_back(m);
        }
    }
}

void Scene::purgeDeletedFrom(size_t position) {
    purgeDeletedFrom(position, [](size_t) { return false; });
}

// Compacts the list from position onwards and leaves earlier entries alone. keep is asked only
// about deleted models and receives the index from before the compaction, so a caller can look it
// up in its own tables.
void Scene::purgeDeletedFrom(size_t position, const std::function<bool(size_t)>& keep) {
    if (position >= models.size()) return;
    // Kept models move down in order; nothing is deep-copied.
    size_t w = position;
    for (size_t r = position; r < models.size(); ++r) {
        if (models[r].deleted && !keep(r)) continue;
        // From position 0, a list of live, deleted, live, deleted moves entry 2 to slot 1 and cuts
        // the list to two. The test avoids moving an entry onto itself.
        if (w != r) models[w] = std::move(models[r]);
        ++w;
    }
    models.erase(models.begin() + static_cast<std::ptrdiff_t>(w), models.end());
}

// The last model takes over the slot and the transform of the one at position, which is discarded,
// and the list gets one shorter. Nothing happens when position is the last entry or beyond.
void Scene::replaceModelWithLast(size_t position) {
    if (models.size() < 2 || position >= models.size() - 1) return;
    SceneModel last = std::move(models.back());
    models.pop_back();
    // Must be read before the next line overwrites the model that holds it.
    last.localTransform = models[position].localTransform;
    models[position] = std::move(last);
    models[position].update();
}

// Searches from the back, so the most recently added match wins. A null object matches the last
// model that has no display object.
int Scene::findModelIndexByKey(const PLXRsceneModelDisplayObject* object) const {
    for (size_t i = models.size(); i-- > 0;)
        if (models[i].displayObject.get() == object) return static_cast<int>(i);
    return -1;
}

// Replaces two or more selected models by one group whose origin is their joint bottom centre. The
// originals stay in the list marked deleted, so indices held elsewhere remain valid.
void Scene::groupSelected(int32_t tabRef) {
    int count = 0;
    for (size_t i = 0; i < models.size(); ++i) count += isSelectedLive(i);
    if (count < 2) return;
    Box3 box;
    // Measured before the loop below clears the selection flags it depends on.
    boxOfSelected(box);
    const Vec3 m = box.bottomCentre();
    std::vector<SceneModel> members;
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        members.push_back(models[i]);
        // Shifting members by -m and the group by m cancels out, so nothing moves in the scene:
        // with m.x = 20, members at 10 and 30 are stored at -10 and 10.
        members.back().translate(-m);
        models[i].deleted = 1;
        models[i].selected = 0;
    }
    SceneModel group;
    group.initAsGroup(members, tabRef);
    group.selected = 1;
    group.translate(m);
    addModel(group);
    update(false, nullptr);
}

void Scene::gatherSelectedIntoGroup() {
    int count = 0;
    for (size_t i = 0; i < models.size(); ++i) count += isSelectedLive(i);
    if (count < 2) return;
    std::vector<SceneModel> members;
    for (size_t i = 1; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        members.push_back(models[i]);
        models[i].deleted = 1;
        models[i].selected = 0;
    }
    SceneModel group;
    // Unlike in groupSelected, members keep their transforms and the group is not translated, so
    // its origin is not centred on them.
    group.initAsGroup(members, -1);
    group.selected = 1;
    addModel(group);
    update(false, nullptr);
}

void Scene::addTextLetterModels(MeshPool& pool, const SceneModel& textNode) {
    for (const PLXRmesh& letter : textNode.text.letters) {
        if (!pool.addMesh(letter)) return;
        SceneModel node;
        // addMesh has just appended the letter, so its index is the last one in the pool.
        node.setMesh(static_cast<int>(pool.meshes.size()) - 1, pool);
        // Letters share the text's transform, so their spacing must already be contained in the
        // letter meshes.
        node.localTransform = textNode.localTransform;
        node.material.diffuse = textNode.material.diffuse;
        node.selected = 1;
        node.update();
        models.push_back(std::move(node));
    }
}

// Takes selected groups and texts apart by one level; a nested group comes out as a group, and
// welded groups are left whole. The length is fixed first so that the new models are not exploded
// as well.
void Scene::explodeGroups(MeshPool& pool) {
    const size_t n = models.size();
    for (size_t i = 0; i < n; ++i) {
        const SceneModel& m = models[i];
        if (!(m.isGroup() || m.isText()) || !isSelectedLive(i) || m.weldedGroup) continue;
        const SceneModel node = m;  // the list grows below
        if (node.isText()) {
            addTextLetterModels(pool, node);
        } else {
            for (const SceneModel& child : node.children) {
                SceneModel copy = child;
                copy.selected = 1;
                // The child's transform is followed by the group's, which keeps the child where it
                // was seen inside the group.
                copy.localTransform = child.localTransform.multiply(node.localTransform);
                copy.update();
                if (copy.hasWeld)
                    for (SnapPoint& p : copy.snapPoints) p.partnerId.clear();
                // The footprint mask belonged to the child as placed inside the group, so it is
                // dropped along with its size.
                copy.footprint.clear();
                copy.footprintWidth = copy.footprintHeight = 0;
                addModel(copy);
            }
        }
        // Indexed afresh because m may refer to storage the list has since given up. The selected
        // flag stays set, which is why snapshotSelection tests deleted as well.
        models[i].deleted = 1;
    }
}

int Scene::countNotDeleted() const {
    return static_cast<int>(std::count_if(models.begin(), models.end(), [](const SceneModel& m) { return !m.deleted; }));
}

// Display nodes fall into none of the three counts, so the sum can be lower than countNotDeleted.
void Scene::countByKind(unsigned& meshes, unsigned& groups, unsigned& texts) const {
    meshes = groups = texts = 0;
    for (const SceneModel& m : models) {
        if (m.deleted) continue;
        if (m.modelType == kMeshModel) ++meshes;
        if (m.modelType == kGroupModel) ++groups;
        if (m.modelType == kTextModel) ++texts;
    }
}

// ---- snap links ----

int Scene::findSnapPointOwner(const std::string& id, SceneModel*& node, SnapPoint*& point, bool selectedOnly) {
    // Returns the index of the top-level model, while node may be a child deep inside it. Only
    // live models are searched and selectedOnly is tested at the top level. On a miss node and
    // point are left untouched, so callers set them to null first.
    for (size_t i = 0; i < models.size(); ++i) {
        SceneModel& m = models[i];
        if (!m.isLive() || (selectedOnly && !m.selected)) continue;
        SceneModel* n = nullptr;
        SnapPoint* p = nullptr;
        m.findSnapPoint(id, n, p);
        // Tests the out pointer and not the return value, because findSnapPoint returns -1 for a
        // find below the direct children even though it sets the outs.
        if (n) {
            node = n;
            point = p;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Scene::findSnapPointOwners(const SnapPoint& a, const SnapPoint& b, int& ownerOfB, int& ownerOfA) {
    SceneModel* n = nullptr;
    SnapPoint* p = nullptr;
    ownerOfB = findSnapPointOwner(b.id, n, p, false);
    ownerOfA = findSnapPointOwner(a.id, n, p, false);
}

// Cuts the links of the model's own snap points on both sides; points of its children are not
// visited.
void Scene::detachSnapLinks(size_t position) {
    if (position >= models.size()) return;
    for (size_t k = 0; k < models[position].snapPoints.size(); ++k) {
        SnapPoint& s = models[position].snapPoints[k];
        if (s.partnerId.empty()) continue;
        SceneModel* n = nullptr;
        SnapPoint* partner = nullptr;
        findSnapPointOwner(s.partnerId, n, partner, false);
        // A link whose partner point has type 2 is kept on both sides, so the two models remain
        // connected.
        if (partner && partner->type == 2) continue;
        if (partner) partner->partnerId.clear();
        // Also reached when no live partner was found, which clears an id that leads nowhere.
        models[position].snapPoints[k].partnerId.clear();
    }
}

// Selects the models reached through linked points of type 3. The loop rereads the selected flags
// as it goes, so a partner at a higher index has its own links followed in the same pass.
void Scene::selectLinkedModels() {
    for (size_t i = 0; i < models.size(); ++i) {
        if (!models[i].selected) continue;
        for (size_t k = 0; k < models[i].snapPoints.size(); ++k) {
            const SnapPoint& s = models[i].snapPoints[k];
            if (s.type != 3 || s.partnerId.empty()) continue;
            SceneModel* n = nullptr;
            SnapPoint* p = nullptr;
            const int owner = findSnapPointOwner(s.partnerId, n, p, false);
            if (owner >= 0) models[static_cast<size_t>(owner)].selected = 1;
        }
    }
}

namespace {
// Clears the marks at every depth; one left over from an earlier renewal would make a point look
// already done.
void clearRenewed(SceneModel& n) {
    for (SnapPoint& p : n.snapPoints) p.renewedId.clear();
    for (SceneModel& c : n.children) clearRenewed(c);
}
}  // namespace

void Scene::renewSnapPointIds(bool selectedOnly) {
    for (SceneModel& m : models) clearRenewed(m);
    // Every depth is renewed (the selection test applies to top-level models only), and linked
    // pairs inside the renewed set stay linked under their new ids.
    std::function<void(SceneModel&)> renew = [&](SceneModel& node) {
        for (size_t k = 0; k < node.snapPoints.size(); ++k) {
            SnapPoint& s = node.snapPoints[k];
            // The point already got its new id in this run, as the partner of an earlier one;
            // renewing it again would break the link just made.
            if (s.renewedId == s.id) continue;
            s.assignRandomId();
            s.renewedId = s.id;
            if (s.partnerId.empty()) continue;
            SceneModel* owner = nullptr;
            SnapPoint* partner = nullptr;
            findSnapPointOwner(s.partnerId, owner, partner, selectedOnly);
            // A partner outside the searched models is not found, and the stored partner id then
            // stays as it was. A point linked to itself needs no pairing.
            if (!partner || partner == &s) continue;
            // Both ends are renewed together. For a linked to b, a becomes a1, b's partner becomes
            // a1, b becomes b1 and a's partner becomes b1; b is then skipped on its own turn
            // because its mark equals its id.
            partner->partnerId = s.id;
            partner->assignRandomId();
            partner->renewedId = partner->id;
            s.partnerId = partner->id;
        }
        for (SceneModel& c : node.children)
            if (c.isLive()) renew(c);
    };
    for (SceneModel& m : models)
        if (m.isLive() && (!selectedOnly || m.selected)) renew(m);
}

// Negating two axes is a half turn about axis 0, so the frame keeps its handedness; negating one
// would mirror the model.
Matrix34 snapFrame(const SnapPoint& p, bool flip) {
    Matrix34 f = p.frameMatrix();
    if (flip) {
        f.setAxis(1, -f.axis(1));
        f.setAxis(2, -f.axis(2));
    }
    return f;
}

// Links the points with the ids of a and b and moves the selection so that a's point meets b's.
// Returns the index of a model it displaced, or -1 both when there was none and when a point was
// not found in a live model.
int Scene::attachModels(const SnapPoint& a, const SnapPoint& b, bool keepExisting) {
    SceneModel* holderA = nullptr;
    SnapPoint* pointA = nullptr;
    SceneModel* holderB = nullptr;
    SnapPoint* pointB = nullptr;
    if (findSnapPointOwner(a.id, holderA, pointA, false) < 0) return -1;
    if (findSnapPointOwner(b.id, holderB, pointB, false) < 0) return -1;
    int replaced = -1;
    // A body point that already has a partner gives up the old one when a weld or snap model is
    // attached, unless keepExisting is set. This must run before the partner ids are overwritten
    // below.
    if ((holderA->hasWeld || holderA->hasSnap) && holderB->hasBody && !keepExisting && !pointB->partnerId.empty()) {
        SceneModel* n = nullptr;
        SnapPoint* p = nullptr;
        replaced = findSnapPointOwner(pointB->partnerId, n, p, false);
        if (replaced >= 0)
            models[static_cast<size_t>(replaced)].deleted = 1;
        else
            logError("Attached model found with nullptr!");
    }
    pointA->partnerId = b.id;
    pointB->partnerId = a.id;
    const bool flip = a.flipped && b.flipped;
    // Read from left to right: out of a's snap frame, into b's snap frame, then into the scene by
    // b.worldMatrix, which must therefore be current.
    const Matrix34 t = snapFrame(a, flip).inverse().multiply(snapFrame(b, false)).multiply(b.worldMatrix);
    // Taken before the loop, because holderA may be one of the selected models and change while it
    // runs.
    const Matrix34 undoA = holderA->localTransform.inverse();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!isSelectedLive(i)) continue;
        // Undoing holderA's transform leaves the pose relative to it, and t then places that. For
        // holderA itself the first two factors cancel and t remains, while other selected models
        // keep their arrangement around it.
        models[i].localTransform = models[i].localTransform.multiply(undoA).multiply(t);
        models[i].update();
        if (!models[i].worldBox.isEmpty()) worldBox.addBox(models[i].worldBox);
    }
    return replaced;
}

// Combines two sources: the axes come from the model's transform with m undone, and the
// translation from lining up the two snap frames. The rotation part of move is not used.
void computeAttachMatrix(Matrix34& out, const SnapPoint& p, const SceneModel& model, const SnapPoint& q,
                         const Matrix34& m) {
    const bool flip = p.flipped && q.flipped;
    const Matrix34 axes = model.localTransform.multiply(m.inverse());
    const Matrix34 move = snapFrame(q, flip).inverse().multiply(snapFrame(p, false));
    out = axes;
    // Replaces the translation that came along with axes rather than adding to it.
    out.setTranslation(move.translation());
}
