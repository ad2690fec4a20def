/*
 * Implements the nodes of a model tree: a node is a mesh held by index into a shared MeshPool, a
 * text with its own letter meshes, or a group of child nodes stored by value. Transforms compose
 * child first, as localTransform.multiply(parent), and most walks hand the product down to the
 * children. modelBox bounds the node's content and worldBox the transformed result; update()
 * derives the second from the first. Editing calls change localTransform and then run update(), so
 * drops and screen tests can read worldBox. After pool geometry changes, update() needs the pool
 * to refresh modelBox.
 */
#include "model/scene_model.h"

#include <cmath>
#include <new>

#include "app/core/random.h"

void TransformNode::resetHead() {
    visible = 1;
    selected = 0;
    deleted = 0;
    laiddown = 0;
    headInt0 = 0;
    headInt1 = 0;
    headInt2 = -1;
    dropRadius = 0.f;
    localTransform = Matrix34Identity;
    scale = {1.f, 1.f, 1.f};
    center = {0.f, 0.f, 0.f};
}

SceneModel::SceneModel() { resetModel(-1, kDefaultLineColour); }

// Copies the mesh's box and material into the node. The null pool given to update() makes it work
// from the box just copied; an index with no mesh leaves the material and box as constructed.
SceneModel::SceneModel(int index, const MeshPool& pool) {
    resetModel(index, kDefaultLineColour);
    if (const PLXRmesh* m = poolMesh(pool)) {
        modelBox = m->box;
        material = m->material;
    }
    update(nullptr, Matrix34Identity);
}

// Stores copies of the children but computes no boxes, so call update() before reading them.
SceneModel::SceneModel(const std::vector<SceneModel>& groupChildren) {
    resetModel(-1, kDefaultLineColour);
    modelType = kGroupModel;
    children = groupChildren;
}

// Resets flags, indices and transforms only. Boxes, material, children, text and snap points keep
// their values, so reusing a node needs those handled separately.
void SceneModel::resetModel(int index, uint32_t colour) {
    resetHead();
    tabRef = -1;
    meshIndex = index;
    modelType = kMeshModel;
    lineColour = colour;
    saveRef = -1;
    savedChildCount = 0;
    spareByte = 0;
    weldedGroup = 0;
    spareInt = 0;
    flagByte0 = hasBody = hasWeld = hasSnap = 0;
    storedByte = 1;
    defaultPosition = 0;
    printable = 1;
    bedTransform = Matrix34Identity;
}

// The pointer leads into the pool's vector: do not hold it while meshes are added.
const PLXRmesh* SceneModel::poolMesh(const MeshPool& pool) const { return pool.mesh(meshIndex); }
PLXRmesh* SceneModel::poolMesh(MeshPool& pool) const { return pool.mesh(meshIndex); }

void SceneModel::update(const MeshPool* pool, const Matrix34& parent) {
    // Reset first, so that a node without a mesh ends with an empty box and not with that of an
    // earlier update.
    worldBox.reset();
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kGroupModel) {
        modelBox.reset();
        for (SceneModel& c : children) {
            // Children receive parent and not w. With an identity parent their boxes are therefore
            // in this group's space: their union is modelBox, and localTransform carries each one
            // on into worldBox.
            c.update(pool, parent);
            if (c.worldBox.isEmpty()) continue;  // a meshless child adds nothing
            modelBox.addBox(c.worldBox);
            worldBox.transform(c.worldBox, localTransform);
        }
        return;
    }
    if (modelType == kMeshModel) {
        if (meshIndex < 0) return;
        // Without a pool the modelBox already stored is used, which is enough when only the
        // transform has changed.
        if (pool) {
            const PLXRmesh* m = poolMesh(*pool);
            if (!m) return;  // an index outside the pool is no mesh
            modelBox = m->box;
        }
        if (!modelBox.isEmpty()) worldBox.transform(modelBox, w);
        return;
    }
    if (modelType == kTextModel && !modelBox.isEmpty()) worldBox.transform(modelBox, w);
}

void SceneModel::translate(const Vec3& d) {
    localTransform.setTranslation(localTransform.translation() + d);
    update();
}

void SceneModel::applyTransform(const Matrix34& m, bool replace) {
    // m goes on the left, so it acts in the model's own space before the existing transform.
    localTransform = replace ? m : m.multiply(localTransform);
    update();
}

// Unlike update(), this hands the composed w to the children. Their boxes arrive fully
// transformed, so a group adds its worldBox to out without transforming it again.
void SceneModel::updateBoxes(const MeshPool& pool, Box3& out, const Matrix34& parent) {
    worldBox.reset();
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kMeshModel && meshIndex >= 0) {
        if (const PLXRmesh* m = poolMesh(pool)) {
            modelBox = m->box;
            out.transform(modelBox, w);
        }
    } else if (modelType == kGroupModel) {
        for (SceneModel& c : children) c.updateBoxes(pool, worldBox, w);
        out.addBox(worldBox);
        modelBox = worldBox;
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters) worldBox.transform(l.box, w);
    }
}

// Goes one level deep and relies on each child's modelBox being current. The group's own
// localTransform takes no part, so the result is in the group's space.
void SceneModel::recomputeGroupBox() {
    worldBox.reset();
    for (const SceneModel& c : children) worldBox.transform(c.modelBox, c.localTransform);
    center = worldBox.bottomCentre();
    modelBox = worldBox;
}

// Bounds the transformed vertices themselves, which is tighter than transforming a box: a disc of
// radius 1 turned by 45 degrees still reaches 1, while the corners of its square box reach about
// 1.41. A node that is not live is skipped with its whole subtree.
void SceneModel::addVertexBox(const MeshPool& pool, Box3& out, const Matrix34& parent) const {
    if (!isLive()) return;
    const Matrix34 w = localTransform.multiply(parent);
    auto addVertices = [&](const std::vector<Vec3>& verts) {
        // An empty mesh must not contribute a box made from no points.
        if (verts.empty()) return;
        Box3 b;
        b.fromTransformedVertices(verts, w);
        out.addBox(b);
    };
    if (modelType == kMeshModel && meshIndex >= 0) {
        if (const PLXRmesh* m = poolMesh(pool)) addVertices(m->vertices);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children) c.addVertexBox(pool, out, w);
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters) addVertices(l.vertices);
    }
}

// Uses the stored modelBox, so update() must have run. A group counts as one box under its own
// selected flag; its children are not visited.
void SceneModel::accumulateWorldBox(Box3& out, const Matrix34& parent, bool includeUnselected,
                                    bool bedPlacement) const {
    if (!isLive()) return;
    const Matrix34 m = (bedPlacement ? bedTransform : localTransform).multiply(parent);
    const bool kindAdds = (modelType == kMeshModel && meshIndex >= 0) || modelType == kGroupModel ||
                          modelType == kTextModel || modelType == kDisplayModel;
    if (kindAdds && (selected || includeUnselected) && !modelBox.isEmpty()) out.transform(modelBox, m);
}

// Applies scale alone, without rotation or translation: a min.x of -10 at scale 2 gives -20.
Box3 SceneModel::scaledCorners() const {
    const Vec3 s = localTransform.scale();
    Box3 b;
    b.min = {modelBox.min.x * s.x, modelBox.min.y * s.y, modelBox.min.z * s.z};
    b.max = {modelBox.max.x * s.x, modelBox.max.y * s.y, modelBox.max.z * s.z};
    b.radius = 0.f;
    return b;
}

// measure is only ever raised, so the caller sets its starting value and can run several models
// into the same variable.
void SceneModel::maxMeshMeasure(const std::vector<PLXRmesh>& meshes, const Matrix34& parent, const Vec3& centre,
                                float& measure) const {
    if (!isLive()) return;
    const Matrix34 w = localTransform.multiply(parent);
    auto raise = [&](const std::vector<Vec3>& v) {
        const float d = maxHorizontalDistance(v, centre, w);
        if (d > measure) measure = d;
    };
    if (modelType == kMeshModel) {
        if (meshIndex >= 0 && static_cast<size_t>(meshIndex) < meshes.size())
            raise(meshes[static_cast<size_t>(meshIndex)].vertices);
    } else if (modelType == kGroupModel) {
        for (const SceneModel& c : children) c.maxMeshMeasure(meshes, w, centre, measure);
    } else if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters) raise(l.vertices);
    }
}

bool SceneModel::addChild(const SceneModel& node) {
    try {
        // If the copy throws, the group is left as it was.
        children.push_back(node);
    } catch (const std::exception&) {
        return false;
    }
    if (!node.worldBox.isEmpty()) worldBox.addBox(node.worldBox);
    // Taken before update(), which rebuilds worldBox from the children through localTransform;
    // center is to keep the bottom centre of the joined boxes.
    const Vec3 c = worldBox.bottomCentre();
    modelBox = worldBox;
    update();
    center = c;
    return true;
}

// Leaves weldedGroup, material and snap points alone. buildGroupFromMeshes depends on this, since
// it marks a child as welded before the nested call resets it.
static void resetGroupHead(SceneModel& g, int32_t tabReference) {
    g.center = {0, 0, 0};
    g.scale = {1, 1, 1};
    g.visible = 1;
    g.selected = 0;
    g.deleted = 0;
    g.laiddown = 0;
    g.localTransform = Matrix34Identity;
    g.headInt0 = 0;
    g.headInt1 = 0;
    g.headInt2 = -1;
    g.dropRadius = 0.f;
    g.tabRef = tabReference;
    g.modelType = kGroupModel;
    g.children.clear();
}

// The old children are destroyed before node is copied, so node must not be one of them.
bool SceneModel::initGroupWith(const SceneModel& node, int32_t tabReference) {
    resetGroupHead(*this, tabReference);
    try {
        children.push_back(node);
    } catch (const std::exception&) {
        return false;
    }
    worldBox = node.worldBox;
    modelBox = node.worldBox;
    update();
    return true;
}

// Deselects the caller's nodes as well as the copies, and nodes must not be this group's own
// children list, which is cleared first. If a copy throws, the nodes handled so far stay
// deselected.
bool SceneModel::initAsGroup(std::vector<SceneModel>& nodes, int32_t tabReference) {
    resetGroupHead(*this, tabReference);
    try {
        children.reserve(nodes.size());
        for (SceneModel& n : nodes) {
            n.selected = 0;
            children.push_back(n);
        }
    } catch (const std::exception&) {
        return false;
    }
    update();
    center = worldBox.bottomCentre();
    // Valid because the reset made localTransform the identity, so world space and group space
    // coincide here.
    modelBox = worldBox;
    return true;
}

// Turns pool meshes first to end - 1 into children, and each run of adjacent welded meshes into
// one nested group. With welded flags 0, 1, 1, 0 the children are mesh 0, a group of meshes 1 and
// 2, and mesh 3. On false the group may be partly filled.
bool SceneModel::buildGroupFromMeshes(MeshPool& pool, int32_t tabReference, int first, int end, int nested,
                                      bool renderFootprints, bool ignoreWelding) {
    resetGroupHead(*this, tabReference);
    // Fixed before the loop, so meshes that a footprint renderer appends to the pool are not taken
    // in as children.
    const int limit = std::min<int>(end, static_cast<int>(pool.meshes.size()));
    try {
        int i = std::max(first, 0);
        while (i < limit) {
            SceneModel child;
            if (!pool.meshes[static_cast<size_t>(i)].welded || ignoreWelding) {
                child = SceneModel(i, pool);
                ++i;
            } else {
                int j = i + 1;
                while (j < limit && pool.meshes[static_cast<size_t>(j)].welded) ++j;
                child.resetModel(-1, kDefaultLineColour);
                child.weldedGroup = 1;
                // ignoreWelding is true here, otherwise the nested call would find the same run
                // again and recurse without end.
                if (!child.buildGroupFromMeshes(pool, tabReference, i, j, nested, renderFootprints, true))
                    return false;
                i = j;
            }
            if (renderFootprints) child.renderFootprint(pool);
            children.push_back(std::move(child));
        }
    } catch (const std::exception&) {
        return false;
    }
    update();
    modelBox = worldBox;
    return true;
}

// If the index has no mesh, it is still stored, while the previous modelBox and material remain.
void SceneModel::setMesh(int index, const MeshPool& pool) {
    meshIndex = index;
    if (const PLXRmesh* m = poolMesh(pool)) {
        modelBox = m->box;
        material = m->material;
    }
    update();
}

void SceneModel::duplicateMeshes(MeshPool& pool) {
    if (meshIndex >= 0) {
        if (!pool.isValidMesh(meshIndex)) return;
        // Copy first: push_back may reallocate the vector the source lives in.
        PLXRmesh copy = pool.meshes[static_cast<size_t>(meshIndex)];
        // The copy is the last entry of the pool. If it cannot be added, the node goes on using
        // the source mesh.
        if (pool.addMesh(copy)) meshIndex = static_cast<int>(pool.meshes.size()) - 1;
        return;
    }
    for (SceneModel& c : children) c.duplicateMeshes(pool);
}

// Looks at deleted nodes too, so a mesh counts as used as long as a node in the tree refers to it.
bool SceneModel::usesMesh(int index) const {
    if (modelType == kMeshModel) return meshIndex == index;
    if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            if (c.usesMesh(index)) return true;
    }
    return false;
}

// Counts direct children only; a nested group is one.
int SceneModel::countVisibleChildren(bool onlySelected) const {
    if (modelType != kGroupModel) return 0;
    int n = 0;
    for (const SceneModel& c : children)
        if (c.isLive() && (!onlySelected || c.selected)) ++n;
    return n;
}

void SceneModel::transformAboutPoint(const Matrix34& rotation, const Vec3& pivot) {
    localTransform.transformAboutPoint(rotation, pivot);
    update();
}

// Multiplies on the left, so the scale runs along the model's own axes and repeated calls build
// up: 2 and then 2 gives 4.
void SceneModel::scaleLocal(const Vec3& s) {
    Matrix34 d;
    d.m[0] = s.x;
    d.m[4] = s.y;
    d.m[8] = s.z;
    localTransform = d.multiply(localTransform);
    update();
}

// Overwrites the diagonal, so 2 and then 2 stays 2. The other elements are kept, which makes this
// a plain scale only while the transform has no rotation.
void SceneModel::setDiagonal(const Vec3& s) {
    localTransform.m[0] = s.x;
    localTransform.m[4] = s.y;
    localTransform.m[8] = s.z;
    update();
}

void SceneModel::setTranslation(const Vec3& t) {
    localTransform.setTranslation(t);
    update();
}

// The translation is written after normalising, so it is the local one plus d; localTransform
// itself does not change.
void SceneModel::setBedTransformFromLocal(const Vec3& d) {
    bedTransform = localTransform.normalised();
    bedTransform.setTranslation(localTransform.translation() + d);
}

// Moves the geometry, not the transform. Other nodes with the same mesh index move too, and a mesh
// used twice in one group moves twice. Box refresh is left to the caller.
void SceneModel::translateMeshes(const Vec3& d, MeshPool& pool) {
    if (modelType == kMeshModel) {
        if (PLXRmesh* m = poolMesh(pool)) m->translate(d);
    } else if (modelType == kTextModel) {
        for (PLXRmesh& l : text.letters) l.translate(d);
    } else if (modelType == kGroupModel) {
        for (SceneModel& c : children) c.translateMeshes(d, pool);
    }
}

void SceneModel::removeMeshes(MeshPool& pool, bool really) {
    // A soft delete keeps geometry and children, so clearing the flag brings the model back.
    if (!really) {
        selected = 0;
        deleted = 1;
        return;
    }
    if (modelType == kMeshModel) {
        // The entry is emptied but stays in the pool, because erasing it would shift the indices
        // held by other nodes.
        if (PLXRmesh* m = poolMesh(pool)) m->clear();
    } else if (modelType == kGroupModel) {
        for (SceneModel& c : children) c.removeMeshes(pool, true);
    }
}

void SceneModel::dropToBed() {
    // m[10] is the y translation. A worldBox.min.y of 3 lowers the model by 3, and one of -2
    // raises it by 2; the box must be current.
    localTransform.m[10] -= worldBox.min.y;
    update();
}

// The collected pointers lead into the children vectors, so they hold only until nodes are added,
// removed or moved.
void SceneModel::collectDroppedMeshes(std::vector<SceneModel*>& out, const MeshPool& pool, const Matrix34& parent) {
    if (!isLive()) return;
    if (modelType == kGroupModel) {
        const Matrix34 w = localTransform.multiply(parent);
        for (SceneModel& c : children) c.collectDroppedMeshes(out, pool, w);
        return;
    }
    if (modelType != kMeshModel) return;
    const PLXRmesh* m = poolMesh(pool);
    if (!m) return;
    const Matrix34 before = localTransform.multiply(parent);
    dropToBed();
    // The farthest vertex from the origin, measured with the transform from before the drop, plus
    // a margin of 2: a reach of 12 gives 14.
    dropRadius = maxHorizontalDistance(m->vertices, {0, 0, 0}, before) + 2.f;
    out.push_back(this);
}

Vec3 SceneModel::meanWorldVertex(const MeshPool& pool, const Matrix34& parent) const {
    if (!isLive()) return {0, 0, 0};
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kMeshModel) {
        const PLXRmesh* m = poolMesh(pool);
        if (!m || m->vertices.empty()) return {0, 0, 0};
        Vec3 sum;
        for (const Vec3& v : m->vertices) sum += w.transformPoint(v);
        return sum / static_cast<float>(m->vertices.size());
    }
    if (modelType == kGroupModel) {
        if (children.empty()) return {0, 0, 0};
        Vec3 sum;
        // Children weigh the same whatever their vertex counts: means of 0 and 10 give 5 even if
        // one has far more vertices.
        for (const SceneModel& c : children) sum += c.meanWorldVertex(pool, w);
        return sum / static_cast<float>(children.size());
    }
    if (modelType == kTextModel) {
        Vec3 mean;
        for (const PLXRmesh& l : text.letters) {
            bool first = true;
            for (const Vec3& v : l.vertices) {
                const Vec3 p = w.transformPoint(v);
                mean = first ? p : (p + mean) * 0.5f;
                first = false;
            }
        }
        return mean;
    }
    return {0, 0, 0};
}

// Depth first, and the first node with the index wins. out is written only on a match.
static bool findMeshTransformIn(const SceneModel& n, int index, const Matrix34& parent, Matrix34& out) {
    const Matrix34 w = n.localTransform.multiply(parent);
    if (n.modelType == kMeshModel && n.meshIndex == index) {
        out = w;
        return true;
    }
    if (n.modelType == kGroupModel)
        for (const SceneModel& c : n.children)
            if (findMeshTransformIn(c, index, w, out)) return true;
    return false;
}

bool SceneModel::findMeshTransform(int index, Matrix34& out) const {
    // The node's own transform starts the walk; its descendants compose outward from it.
    if (modelType == kMeshModel && meshIndex == index) {
        out = localTransform;
        return true;
    }
    if (modelType == kGroupModel)
        for (const SceneModel& c : children)
            if (findMeshTransformIn(c, index, localTransform, out)) return true;
    return false;
}

Vec3 SceneModel::topPointAt(const Vec3& point, const Matrix34& parent) const {
    if (isLive() && point.x > worldBox.min.x && point.x < worldBox.max.x && point.z > worldBox.min.z &&
        point.z < worldBox.max.z) {
        const Matrix34 w = localTransform.multiply(parent);
        return w.transformPoint({point.x, modelBox.max.y, point.z});
    }
    // The tests above are strict, so a point exactly on the box's edge also ends here; callers
    // must tell this height from a real one.
    return {0, 0, -10000.f};
}

bool SceneModel::makeText(const std::string& str, const std::string& font, const std::string& fontFile,
                          const std::string& fontPath, int32_t style, uint32_t colour, int32_t tabReference) {
    tabRef = tabReference;
    text.build(str, font, fontFile, fontPath, style, colour);
    modelType = kTextModel;
    material.diffuse = colour;
    // Must be set before update(), which for text derives worldBox from modelBox.
    modelBox = text.box;
    SnapPoint p;
    p.name = std::to_string(0xff0000ffu);
    p.type = 2;
    p.flags[3] = 1;
    p.showsLetter = 1;
    p.setPosition(text.box.bottomCentre());
    // Stored as y, x and z axes.
    const float axes[9] = {0, 1, 0, 1, 0, 0, 0, 0, -1};
    // The third axis is the cross product of the first two, (0,1,0) x (1,0,0) = (0,0,-1), so the
    // frame stays right-handed.
    for (int i = 0; i < 9; ++i) p.frame[3 + i] = axes[i];
    p.flipped = 1;
    p.assignRandomId();
    // Appended, so call makeText once per node.
    snapPoints.push_back(std::move(p));
    update();
    return true;
}

// Returns -2 if the point is on this node, the child's position if it is on a direct child, and -1
// otherwise. outPoint leads into a snapPoints vector and is invalid once that grows.
int SceneModel::findSnapPoint(const std::string& id, SceneModel*& outNode, SnapPoint*& outPoint) {
    for (SnapPoint& p : snapPoints) {
        if (p.id == id) {
            outNode = this;
            outPoint = &p;
            return -2;
        }
    }
    if (modelType != kGroupModel) return -1;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].findSnapPoint(id, outNode, outPoint) == -2) return static_cast<int>(i);
    return -1;
}

// True only if no vertex falls outside. Edges count as inside, an empty list passes, and rmin must
// not exceed rmax on either axis.
static bool verticesInRect(const std::vector<Vec3>& verts, const Matrix34& w, const Vec2& rmin, const Vec2& rmax,
                           const Matrix34& view, bool orthographic) {
    for (const Vec3& v : verts) {
        const Vec2 s = projectToScreen(w.transformPoint(v), -800.f, view, orthographic);
        if (s.x < rmin.x || s.x > rmax.x || s.y < rmin.y || s.y > rmax.y) return false;
    }
    return true;
}

bool SceneModel::isInScreenRect(const Vec2& rmin, const Vec2& rmax, const MeshPool& pool, const Matrix34& parent,
                                const Matrix34& view, bool orthographic) const {
    // Passes, so that a deleted child does not keep the rest of its group from being selected.
    if (!isLive()) return true;
    const Matrix34 w = localTransform.multiply(parent);
    if (modelType == kMeshModel) {
        const PLXRmesh* m = poolMesh(pool);
        return m ? verticesInRect(m->vertices, w, rmin, rmax, view, orthographic) : true;
    }
    if (modelType == kGroupModel) {
        for (const SceneModel& c : children)
            if (!c.isInScreenRect(rmin, rmax, pool, w, view, orthographic)) return false;
        return true;
    }
    if (modelType == kTextModel) {
        for (const PLXRmesh& l : text.letters)
            if (!verticesInRect(l.vertices, w, rmin, rmax, view, orthographic)) return false;
    }
    return true;
}

bool pointInScreenRect(const Vec2& rmin, const Vec2& rmax, const Vec3& point, const Matrix34& view,
                       bool orthographic) {
    const Vec2 s = projectToScreen(point, -800.f, view, orthographic);
    return s.x >= rmin.x && s.x <= rmax.x && s.y >= rmin.y && s.y <= rmax.y;
}

// Tests the eight corners of the stored box, so it can fail for a model whose vertices all lie
// inside; worldBox must be current.
bool SceneModel::worldBoxInScreenRect(const Vec2& rmin, const Vec2& rmax, const Matrix34& view,
                                      bool orthographic) const {
    for (int i = 0; i < 8; ++i)
        if (!pointInScreenRect(rmin, rmax, worldBox.corner(i), view, orthographic)) return false;
    return true;
}

SceneModel::FootprintRenderer& SceneModel::footprintRenderer() {
    // Created on first use, so a renderer can be installed through the returned reference even
    // during static initialisation of another source file.
    static FootprintRenderer renderer;
    return renderer;
}

bool SceneModel::renderFootprint(MeshPool& pool) {
    FootprintRenderer& r = footprintRenderer();
    // With no renderer installed this does nothing and returns false.
    return r ? r(*this, pool) : false;
}

uint32_t randomModelColour() {
    // The remainder 0 to 205 plus 50 keeps channels between 50 and 255, away from black. Separate
    // statements fix the order in which the generator is drawn on.
    const uint32_t r = static_cast<uint32_t>(programRand() % 206 + 50);
    const uint32_t g = static_cast<uint32_t>(programRand() % 206 + 50);
    const uint32_t b = static_cast<uint32_t>(programRand() % 206 + 50);
    // Red is in the lowest byte: r = 255, g = 50, b = 100 gives 0xff6432ff.
    return 0xff000000u | (b << 16) | (g << 8) | r;
}
