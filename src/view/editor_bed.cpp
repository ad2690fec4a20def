// Print beds: which models go on which bed, where they sit there, and whether they fit the
// printer's build volume. Bed coordinates: millimetres, y up, bed centre at the origin, bed
// surface at y = 0. The grid's size is (radius or width, depth along z, height along y).
#include <algorithm>
#include <cmath>
#include <limits>

#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

constexpr float kBelowBedTolerance = 0.01f;

const grid3d& bedOf(const grid3d* grid) {
    static const grid3d none;  // no bed: every extent 0, nothing fits
    return grid ? *grid : none;
}

// Box of a model's live vertices under m (m already includes the model's own placement).
Box3 vertexBoxUnder(const SceneModel& model, const MeshPool& pool, const Matrix34& m) {
    // The box stays empty when a pool mesh is missing or there are no vertices, and checkBoxOnBed
    // lets an empty box pass with status 0.
    Box3 box;
    auto add = [&](const std::vector<Vec3>& vertices) {
        if (vertices.empty()) return;
        Box3 b;
        b.fromTransformedVertices(vertices, m);
        box.addBox(b);
    };
    if (model.modelType == kMeshModel) {
        if (const PLXRmesh* mesh = model.poolMesh(pool)) add(mesh->vertices);
    } else if (model.modelType == kGroupModel) {
        // m ends at the group's own placement, so each child takes it as its parent transform.
        for (const SceneModel& c : model.children) c.addVertexBox(pool, box, m);
    } else if (model.modelType == kTextModel) {
        for (const PLXRmesh& letter : model.text.letters) add(letter.vertices);
    }
    return box;
}

}  // namespace

float SceneEditor::bedClearance() const { return bedMargin + (host ? host->printPanelBedClearance() : 0.f); }

// Built anew on each call, so a changed grid, margin or print panel counts from the next check on.
BedLimits SceneEditor::bedLimits() const {
    const grid3d& bed = bedOf(bedGrid);
    return {bed.kind, bed.size, bedClearance()};
}

// Goes through the scene in order: each live model not yet placed opens the next bed, and a group
// brings its welded partners onto its own. With a single model A, then a group B welded to a later
// C, A gets bed 0, B and C get bed 1, and the result is 2.
int SceneEditor::assignModelsToBeds() {
    const MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const BedLimits bed = bedLimits();
    for (SceneModel& m : scene.models)
        if (m.isLive()) m.bedIndex = -1;

    int n = 0;
    for (size_t i = 0; i < scene.models.size(); ++i) {
        SceneModel& model = scene.models[i];
        // A partner that an earlier group took along already has its bed and its transform, and
        // must not open another.
        if (!model.isLive() || model.bedIndex >= 0) continue;
        model.bedIndex = n;

        // Where it stands, unless it reaches past the usable bed: then centred and set onto it.
        model.bedTransform = model.localTransform;
        Box3 box;
        model.addVertexBox(pool, box, Matrix34Identity);
        if (!box.isEmpty()) {
            bool centre;
            if (bed.isRound()) {
                float reach = 0.f;
                model.maxMeshMeasure(pool.meshes, Matrix34Identity, Vec3(0, 0, 0), reach);
                centre = reach > bed.reach();
            } else {
                const float hx = bed.halfWidth(), hz = bed.halfDepth();
                // Only the sides count here. With a half width of 100, a box from x = 20 to 110 is
                // centred, while a model that is too tall or sunk but inside the sides stays put
                // and is left for checkBedFit to report.
                centre = box.min.x < -hx || box.max.x > hx || box.min.z < -hz || box.max.z > hz;
            }
            if (centre) {
                const Vec3 b = box.bottomCentre();
                // For a box of x 20..110, y 5..30, z 0..40 the bottom centre is (65, 5, 20);
                // taking it off gives x -45..45, y 0..25, z -20..20.
                model.bedTransform.setTranslation(model.bedTransform.translation() - b);
            }
        }

        // Welded partners go on the same bed, attached where the group holds them.
        if (model.isGroup()) {
            for (const SnapPoint& point : model.snapPoints) {
                if (point.partnerId.empty()) continue;
                SceneModel* node = nullptr;
                SnapPoint* partnerPoint = nullptr;
                const int owner = scene.findSnapPointOwner(point.partnerId, node, partnerPoint, false);
                if (owner < 0 || static_cast<size_t>(owner) == i || !partnerPoint || partnerPoint->type != 2)
                    continue;
                SceneModel& partner = scene.models[static_cast<size_t>(owner)];
                partner.bedIndex = n;
                Matrix34 attach;
                computeAttachMatrix(attach, point, partner, *partnerPoint, model.localTransform);
                // The group's bedTransform comes last in the product, so a group that was centred
                // above carries its partner along by the same shift.
                partner.bedTransform = attach.multiply(model.bedTransform);
            }
        }
        ++n;
    }
    return n;
}

// ok counts the models that fit, or turns -1 at the first one below or above the volume. Three
// models with one past the side give ok 2 against counted 3, hence "pleaseResize". A bed without
// models passes, since 0 equals 0.
bool SceneEditor::checkBedFit(std::string& message, int bed) {
    message.clear();
    int ok = 0, counted = 0;
    for (SceneModel& model : scene.models) {
        // Leaving before the clear below keeps the message of the model that failed.
        if (ok < 0) break;
        if (!model.isLive() || model.bedIndex != bed) continue;
        message.clear();
        checkModelOnBed(model, Matrix34Identity, ok, 0, message);
        ++counted;
    }
    if (ok < 0) return false;  // message: "below_print_bed" or "above_print_area"
    if (ok < counted) {
        message = "pleaseResize";
        return false;
    }
    message.clear();
    return true;
}

// Sets bedStatus on the model, and on the children it visits: 0 fits, 1 outside, 2 below the bed
// or, by the round bed's vertex test, above it. The bed placement applies at depth 0 only; deeper
// levels use their local transform under the parent's matrix.
void SceneEditor::checkModelOnBed(SceneModel& model, const Matrix34& parent, int& ok, int depth,
                                  std::string& message) {
    const MeshPool& pool = meshPool ? *meshPool : MeshPool::instance();
    const Matrix34 m = (depth == 0 ? model.bedTransform : model.localTransform).multiply(parent);
    int32_t status = 0;
    const std::string key = checkBoxOnBed(vertexBoxUnder(model, pool, m), status);
    model.bedStatus = status;

    // A cylinder of radius 80 has box corners 113 from the centre, past a reach of 100, and yet it
    // fits. Status 2 needs no second look, because the lowest point of the box is a real height.
    if (status == 1 && bedLimits().isRound()) {
        // The box's corners lie outside the circle before the model does: test the vertices.
        model.bedStatus = 0;
        if (model.modelType == kMeshModel) {
            if (const PLXRmesh* mesh = model.poolMesh(pool)) model.bedStatus = checkMeshOnRoundBed(*mesh, m, message);
        } else if (model.modelType == kTextModel) {
            for (const PLXRmesh& letter : model.text.letters) {
                if (!message.empty()) break;
                model.bedStatus = checkMeshOnRoundBed(letter, m, message);
            }
        } else if (model.modelType == kGroupModel) {
            std::string childMessage;
            for (SceneModel& child : model.children) {
                if (!childMessage.empty()) break;
                if (child.isLive()) checkModelOnBed(child, m, ok, depth + 1, childMessage);
            }
            if (!childMessage.empty()) {
                // A failing child marks the group 1, even where the child itself got 2; in that
                // case the child's own call has already set ok to -1.
                model.bedStatus = 1;
                if (message.empty()) message = childMessage;
            }
        }
    } else {
        message = key;
    }

    // Children can spoil ok but never raise it, so a group counts once, as it does in checkBedFit.
    // Once negative, ok stays so.
    if (model.bedStatus == 2)
        ok = -1;
    else if (model.bedStatus == 0 && depth == 0 && ok >= 0)
        ++ok;
}

std::string SceneEditor::checkBoxOnBed(const Box3& box, int32_t& status) const {
    status = 0;
    if (box.isEmpty()) return std::string();  // nothing that prints
    const BedLimits bed = bedLimits();
    if (box.min.y < -kBelowBedTolerance) {
        status = 2;
        return "below_print_bed";
    }
    // size.z is the height of the volume and is therefore compared with y.
    bool fits = box.max.y <= bed.size.z;
    if (fits && !bed.isRound()) {
        const float hx = bed.halfWidth(), hz = bed.halfDepth();
        fits = box.min.x >= -hx && box.max.x <= hx && box.min.z >= -hz && box.max.z <= hz;
    } else if (fits) {
        const float limit = bed.reach();
        for (float x : {box.min.x, box.max.x})
            for (float z : {box.min.z, box.max.z})
                if (std::sqrt(x * x + z * z) > limit) fits = false;
    }
    if (fits) return std::string();
    status = 1;
    return "outside_print_bed_area";
}

// The first vertex below the bed or outside the circle decides at once. One that is too high is
// only remembered, so a later vertex below or outside replaces its message and result.
int32_t SceneEditor::checkMeshOnRoundBed(const PLXRmesh& mesh, const Matrix34& m, std::string& message) const {
    const BedLimits bed = bedLimits();
    const float limit = bed.reach();
    bool tooHigh = false;
    for (const Vec3& v : mesh.vertices) {
        const Vec3 w = m.transformPoint(v);
        if (w.y < -kBelowBedTolerance) {
            message = "below_print_bed";
            return 2;
        }
        if (w.y > bed.size.z) {
            message = "above_print_area";
            tooHigh = true;
        }
        if (std::sqrt(w.x * w.x + w.z * w.z) > limit) {
            message = "outside_print_bed_area";
            return 1;
        }
    }
    return tooHigh ? 2 : 0;
}

float SceneEditor::maxScaleToFitBed(const Box3& box) const { return uniformScaleToFit(bedLimits(), box); }
