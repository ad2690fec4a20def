// Lithophane import: picture, size, optional fit to the bed, one relief mesh.
#include "import2d/lithophane_import.h"

#include <new>

#include "model/lithophane.h"
#include "model/mesh_pool.h"
#include "platform/log.h"
#include "platform/texture.h"

const LithophaneBuilderTable& LithophaneBuilderTable::real() {
    static const LithophaneBuilderTable table{createImageMesh, createImageTubeMesh};
    return table;
}

// A mutable copy of the real table, made on the first call: replacing an entry changes what
// importLithophane calls, while real() keeps the originals.
LithophaneBuilderTable& LithophaneBuilderTable::active() {
    static LithophaneBuilderTable table = real();
    return table;
}

namespace {

constexpr float kTubeInnerRadius = 40.0f;
constexpr float kTubeThickness = 3.0f;

}  // namespace

// Loads the picture, checks its buffer and pixel size, works out the dimensions, and only then
// builds one mesh and hands it to the target. Forms 1 and 7 are flat, 2 to 5 are tubes; another
// form adds no model and still returns true.
bool importLithophane(int form, ImportTarget& target, std::string path, bool fitToBed) {
    clearImportOutcome(target);
    if (refuseUnopenableFile(target, path)) return false;
    try {
        const uint32_t colour = target.modelColour();
        logInfo("*** Importing Lithophane %s ***", path.c_str());
        auto texture = std::make_shared<CIwTexture>();
        // A failed load leaves its reason in the texture, from which pictureRefusal takes the key
        // and details.
        if (!loadTextureImage(target.imageSlot(), *texture, path)) {
            const PictureRefusal why = pictureRefusal(*texture);
            target.refusalKey = why.key;
            target.refusalDetail = why.detail;
            target.refusalDetail2 = why.detail2;
            return false;
        }
        const CIwTexture& t = *texture;
        // The builders and flattenOnWhite get raw pixels with a pitch, so the buffer must hold
        // height times pitch bytes before either runs. The cast makes that product a size_t. No
        // refusal key is set here.
        if (t.width <= 0 || t.height <= 0 || t.bytesPerPixel <= 0 ||
            t.byteCount < static_cast<size_t>(t.height) * t.pitch) {
            target.imageSlot() = nullptr;
            return false;
        }
        const bool tubeForm = form >= 2 && form <= 5;
        if (!reliefKeepsBothSides(t.width, t.height, tubeForm ? kTubeLithophaneLimit : kFlatLithophaneLimit)) {
            logError("Lithophane of %s refused: %d x %d pixels is too narrow for a relief", path.c_str(), t.width,
                     t.height);
            target.refusalKey = "LithophaneTooNarrow";
            target.refusalDetail = std::to_string(t.width) + " x " + std::to_string(t.height);
            target.imageSlot() = nullptr;
            return false;
        }
        // Ten pixels make one millimetre: 1000 x 500 pixels give 100 x 50 mm before fitting.
        float width = static_cast<float>(t.width) / 10.0f;
        float depth = static_cast<float>(t.height) / 10.0f;
        // Changes the pixels in place; t refers to the same texture, so the builders below read
        // the flattened picture.
        if (t.hasAlpha && t.bytesPerPixel == 4) flattenOnWhite(texture->pixels.get(), t.width, t.height, t.pitch);
        if (fitToBed) {
            // Built from the relief's corners so the box carries the radius a round bed is fitted by.
            Box3 box;
            box.fromVertices({Vec3(-width / 2, 0, -depth / 2), Vec3(width / 2, 0, -depth / 2),
                              Vec3(-width / 2, 3.0f, depth / 2), Vec3(width / 2, 3.0f, depth / 2)});
            // The factor can enlarge as well as shrink: a 100 x 50 relief on a 200 x 200 bed gets
            // 2 and becomes 200 x 100. Only width and depth are scaled, not the relief's height.
            const float s = target.maxScaleToFitBed(box);
            width *= s;
            depth *= s;
        }
        const LithophaneBuilderTable& b = LithophaneBuilderTable::active();
        const Vec3 origin(0, 0, 0);
        float sweep = 0.f;
        switch (form) {
        // Sweeps in radians: a full turn, a half, about a third and a quarter. Flat forms leave it
        // at 0 and never use it.
        case 2: sweep = 6.2831855f; break;
        case 3: sweep = 3.1415927f; break;
        case 4: sweep = 2.0941856f; break;
        case 5: sweep = 1.5707964f; break;
        default: break;
        }
        // A tube's height follows the picture's shape (a landscape picture's full tube is 168 mm
        // high): fitted, it shrinks, the wall's thickness kept, until its box is within the bed.
        float innerRadius = kTubeInnerRadius;
        if (tubeForm && fitToBed) {
            const float s = target.maxScaleToFitBed(
                imageTubeBox(t.width, t.height, kTubeInnerRadius, kTubeThickness, sweep));
            // The outer radius, 43, is what scales; taking the wall off again gives the inner one.
            // With s = 0.5 that is 21.5 - 3 = 18.5. A factor of 1 or more keeps 40, so a tube is
            // never enlarged.
            if (s < 1.f) innerRadius = (kTubeInnerRadius + kTubeThickness) * s - kTubeThickness;
            // The inner radius may not fall below the wall's thickness, which needs a factor of
            // about 0.14 (6 / 43). At s = 0.1 it would be 1.3, and the import is refused.
            if (!(innerRadius >= kTubeThickness)) {
                logError("Lithophane of %s refused: a tube of %d x %d pixels does not fit the bed", path.c_str(),
                         t.width, t.height);
                target.refusalKey = "LithophaneTubeBeyondBed";
                target.refusalDetail = std::to_string(t.width) + " x " + std::to_string(t.height);
                target.imageSlot() = nullptr;
                return false;
            }
        }
        PLXRmesh mesh;
        bool built = true;
        switch (form) {
        case 1:
            mesh = b.flat(19, t.pixels.get(), t.width, t.height, t.pitch, t.bytesPerPixel, origin,
                          Vec3(width, 3.0f, depth), colour, 0.7f, true);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            // A tube takes no width or depth, so the scaling of those two above affects flat forms
            // only; its size follows innerRadius and sweep.
            mesh = b.tube(21, t.pixels.get(), t.width, t.height, t.pitch, t.bytesPerPixel, origin, innerRadius,
                          kTubeThickness, sweep, colour, 0.7f, true);
            break;
        case 7:
            // Same flat builder as form 1, but 15 high instead of 3.
            mesh = b.flat(20, t.pixels.get(), t.width, t.height, t.pitch, t.bytesPerPixel, origin,
                          Vec3(width, 15.0f, depth), colour, 3.0f, false);
            break;
        default: built = false; break;
        }
        // The slot must not keep pointing at the texture released here.
        if (target.imageSlot() == texture.get()) target.imageSlot() = nullptr;
        // An unlisted form has an empty mesh too; checking built first keeps it out of this
        // refusal.
        if (built && mesh.vertices.empty()) {
            // A tube needs two pixels each way once shrunk to fit: a builder that makes nothing
            // is a refusal, never an empty model.
            logError("Lithophane of %s refused: form %d builds no relief from %d x %d pixels", path.c_str(), form,
                     t.width, t.height);
            target.refusalKey = "LithophaneTooSmall";
            target.refusalDetail = std::to_string(t.width) + " x " + std::to_string(t.height);
            return false;
        }
        if (built) target.addMeshModel(mesh);
        return true;
    } catch (const std::exception& e) {
        // Turns a std::exception, such as std::bad_alloc, into a logged false; no refusal key is
        // set here.
        logError("Lithophane import of %s failed: %s", path.c_str(), e.what());
        return false;
    }
}
