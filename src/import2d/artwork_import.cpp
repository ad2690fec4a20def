// The 2D artwork import driver.
#include "import2d/artwork_import.h"

#include <SDL_stdinc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <utility>

#include "import2d/headless_target.h"
#include "import2d/plenara/document.h"
#include "import2d/svg/svg_reader.h"
#include "model/mesh_pool.h"
#include "outlines/builders.h"
#include "platform/log.h"

namespace {

constexpr float kTolerance = 0.1f;

void realExtrusion(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildExtrusion(t.meshPool(), t.scene(), p, 2.0f, colour, fit, bed, kTolerance);
}
void realCookieCutter(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildCookieCutter(t.meshPool(), p, colour, fit, bed);
}
void realJewelBox(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildJewelBox(t.meshPool(), t.scene(), p, 2.0f, colour, fit, bed, true, kTolerance);
}
void realStencil(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildStencil(t.meshPool(), p, colour, fit, bed, true, kTolerance);
}
void realStencilBox(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildStencilBox(t.meshPool(), t.scene(), p, colour, fit, bed, kTolerance);
}
void realEmboss(ImportTarget& t, const std::vector<BezierPath>& p, uint32_t colour, bool fit, const BedLimits& bed) {
    buildEmboss(t.meshPool(), t.scene(), p, colour, fit, bed, kTolerance);
}

void shiftMeshIndices(SceneModel& model, int offset) {
    if (model.modelType == kMeshModel && model.meshIndex >= 0) model.meshIndex += offset;
    for (SceneModel& child : model.children) shiftMeshIndices(child, offset);
}

// One progress overlay over an import whose steps (the read, the build) each run on a worker
// thread while the target's watcher keeps the window drawn and takes its Cancel: the time counts
// on from step to step, and the overlay closes once, when the import ends. A target without a
// watcher runs every step on the calling thread.
class ImportWatch {
public:
    explicit ImportWatch(platform::WorkWatcher shown) : shown_(std::move(shown)) {}
    ~ImportWatch() {
        if (shown_ && ran_) shown_(spent_, true);
    }
    ImportWatch(const ImportWatch&) = delete;
    ImportWatch& operator=(const ImportWatch&) = delete;

    // Throws platform::WorkCancelled when Cancel was clicked meanwhile.
    void run(const std::function<void()>& work) {
        if (!shown_) {
            work();
            return;
        }
        ran_ = true;
        platform::runWatched(
            [this](uint64_t ms, bool finished) {
                if (finished) spent_ += ms;
                else shown_(spent_ + ms, false);
            },
            work);
    }

private:
    platform::WorkWatcher shown_;
    uint64_t spent_ = 0;
    bool ran_ = false;
};

// Builds into a pool and a scene of its own, on a worker thread when the target watches (its thread
// keeps the window drawn meanwhile, and draws the footprint masks the build asks for), and only then
// hands the meshes and models to the target: its scene and pool change when the build ends, never
// halfway, and not at all when it is cancelled.
bool runStagedBuild(ImportTarget& target, ImportWatch& watch, OutlineBuilderTable::Build build,
                    const std::vector<BezierPath>& paths, uint32_t colour, bool fit, const BedLimits& bed) {
    HeadlessImportTarget staged;
    staged.colour = colour;
    staged.bed = bed;
    watch.run([&] { build(staged, paths, colour, fit, bed); });
    // A build that made no mesh adds nothing: an empty model would only stand in the way.
    if (staged.pool.meshes.empty()) return false;
    std::vector<PLXRmesh>& meshes = target.meshPool().meshes;
    const int offset = static_cast<int>(meshes.size());
    meshes.reserve(meshes.size() + staged.pool.meshes.size());
    for (PLXRmesh& m : staged.pool.meshes) meshes.push_back(std::move(m));
    if (staged.sceneValue.models.empty()) return true;
    for (SceneModel& m : staged.sceneValue.models) shiftMeshIndices(m, offset);
    target.addBuiltModels(staged.sceneValue.models);
    return true;
}

bool convertOutlines(int conversionType, ImportTarget& target, ImportWatch& watch, std::vector<BezierPath>& outlines,
                     const BedLimits& bed, bool fitToBed, bool stackParts, bool placeAtPointer) {
    logInfo("*** Converting PlenaraFile ... ***");
    const uint32_t colour = target.modelColour();
    const int first = static_cast<int>(target.meshPool().meshes.size());
    const OutlineBuilderTable& b = OutlineBuilderTable::active();
    // These builders merge every outline into one path, whose point budget leaves out the
    // contours past it: what is built without them is told.
    const bool merged =
        conversionType == kConvertStencil || conversionType == kConvertStencilBox || conversionType == kConvertEmboss;
    const size_t leftOut = merged ? contoursPastPointBudget(outlines) : 0;
    const auto staged = [&](OutlineBuilderTable::Build build) {
        const bool built = runStagedBuild(target, watch, build, outlines, colour, fitToBed, bed);
        if (built && leftOut > 0 && target.noticeKey.empty()) {
            target.noticeKey = "importOutlinesPartlyLeftOut";
            target.noticeDetail = std::to_string(leftOut);
        }
        return built;
    };
    switch (conversionType) {
    case kConvertExtrusion: return staged(b.extrusion);
    case kConvertCookieCutter:
        for (BezierPath& p : outlines) p.scale(-1, 1);
        if (!staged(b.cookieCutter)) return false;
        target.addConvertedMeshes(target.meshPool(), first, stackParts, placeAtPointer, true);
        return true;
    case kConvertJewelBox: return staged(b.jewelBox);
    case kConvertStencil:
        if (!staged(b.stencil)) return false;
        target.addConvertedMeshes(target.meshPool(), first, stackParts, placeAtPointer, true);
        return true;
    case kConvertStencilBox: return staged(b.stencilBox);
    case kConvertEmboss: return staged(b.emboss);
    default: return false;
    }
}

// Tenths below 10 mm, whole millimetres above; rounded up, so that a size asked for is enough.
std::string millimetres(double v) {
    char text[32];
    if (v < 10) std::snprintf(text, sizeof text, "%.1f", std::ceil(v * 10) / 10);
    else std::snprintf(text, sizeof text, "%.0f", std::ceil(v));
    return text;
}

// Tells the target why the outlines made nothing.
void refuseEmptyBuild(ImportTarget& target, int conversionType, const std::vector<BezierPath>& outlines) {
    const BuildShortfall s = diagnoseEmptyBuild(conversionType, outlines);
    target.refusalDetail.clear();
    target.refusalDetail2.clear();
    switch (s.kind) {
    case BuildShortfall::kTooManyPoints:
        target.refusalKey = "importOutlinesTooLong";
        target.refusalDetail = std::to_string(s.droppedContours);
        break;
    case BuildShortfall::kNoArea: target.refusalKey = "importOutlinesWithoutArea"; break;
    case BuildShortfall::kTooSmall: {
        boundingBox all;
        for (const BezierPath& p : outlines)
            for (const BezierContour& c : p.contours) all.growBox(c.bounds);
        const double across = std::max(all.maxX - all.minX, all.maxY - all.minY);
        target.refusalKey = "importOutlinesTooSmall";
        target.refusalDetail = millimetres(across);
        target.refusalDetail2 = millimetres(across * s.scale);
        break;
    }
    default: target.refusalKey = "importOutlinesBuiltNothing"; break;
    }
}

bool hasDrawableContour(const std::vector<BezierPath>& paths) {
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours)
            if (c.points.size() >= 2) return true;
    return false;
}

}  // namespace

const OutlineBuilderTable& OutlineBuilderTable::real() {
    static const OutlineBuilderTable table{realExtrusion, realCookieCutter, realJewelBox,
                                           realStencil,   realStencilBox,   realEmboss};
    return table;
}

OutlineBuilderTable& OutlineBuilderTable::active() {
    static OutlineBuilderTable table = real();
    return table;
}

OutlineConversionType conversionTypeFromName(const char* name) {
    if (!name) return kConvertExtrusion;
    struct Entry { const char* name; OutlineConversionType type; };
    static const Entry entries[] = {{"cookiecutter", kConvertCookieCutter}, {"jewelbox", kConvertJewelBox},
                                    {"stencil", kConvertStencil},           {"stencilbox", kConvertStencilBox},
                                    {"emboss", kConvertEmboss}};
    for (const Entry& e : entries)
        if (SDL_strcasecmp(name, e.name) == 0) return e.type;
    return kConvertExtrusion;
}

namespace {

// What a user does to have what the import left out built, for each kind it names (in the list
// of leftOut()), as the second part of SvgOnlyLeftOut; empty when no kind has a remedy.
std::string leftOutAdvice(std::string_view leftOut) {
    static const std::pair<std::string_view, const char*> remedies[] = {
        {"strokes (", "turn strokes into paths (stroke to path) or give the shapes a fill"},
        {"text (", "turn text into paths (object to path)"},
        {"pictures (", "trace pictures into paths"},
        {"foreign content (", "draw foreign content as SVG shapes"},
        {"path data in a style (", "move path data from the style into the d attribute"}};
    std::vector<const char*> parts;
    for (const auto& [kind, remedy] : remedies)
        if (leftOut.find(kind) != std::string_view::npos) parts.push_back(remedy);
    std::string advice;
    for (size_t i = 0; i < parts.size(); ++i)
        advice += (i == 0 ? " First " : i + 1 == parts.size() ? " and " : ", ") + std::string(parts[i]);
    return advice.empty() ? advice : advice + ".";
}

}  // namespace

bool loadSvgOutlines(const std::string& path, std::vector<BezierPath>& output, ArtworkReadNotes* notes) {
    // The outlines stay packed while the reader holds the file's text; the builders' paths are
    // made after it is gone.
    PackedOutlines packed;
    {
        SVGContainer reader(path);
        reader.collectOutlines(packed);
        if (notes) {
            notes->nestedLeftOut = reader.nestedLeftOut();
            notes->leftOut = reader.leftOut();
            notes->unread = reader.unreadValues();
            using R = SVGContainer::Refusal;
            switch (reader.refusal()) {
            case R::CannotOpen: notes->refusalKey = "SvgCannotOpen"; break;
            case R::NoSvgElement: notes->refusalKey = "SvgNoSvgElement"; break;
            case R::TooComplex:
                notes->refusalKey = "SvgTooComplex";
                notes->refusalDetail = std::to_string(reader.maxItems);
                notes->refusalDetail2 = std::to_string(reader.maxPoints);
                break;
            case R::EntitiesTooLarge: notes->refusalKey = "SvgEntitiesTooLarge"; break;
            case R::Unreadable:
                notes->refusalKey = "SvgValuesUnread";
                notes->refusalDetail = reader.errorText().substr(0, 60);
                break;
            case R::None:
                // Read, but maybe nothing drawn: the likeliest cause first.
                if (!notes->unread.empty()) {
                    notes->refusalKey = "SvgValuesUnread";
                    notes->refusalDetail = notes->unread;
                } else if (!notes->leftOut.empty()) {
                    notes->refusalKey = "SvgOnlyLeftOut";
                    notes->refusalDetail = notes->leftOut;
                    notes->refusalDetail2 = leftOutAdvice(notes->leftOut);
                } else if (reader.rootHidden()) {
                    notes->refusalKey = "SvgRootHidden";
                } else if (!reader.reachedEnd()) {
                    notes->refusalKey = "SvgCutShort";
                } else {
                    notes->refusalKey = "SvgNothingDrawn";
                }
                break;
            }
        }
        if (reader.failed()) return false;
    }
    // Outlines that cross themselves past the bound are refused, as a file past the item cap is.
    const size_t first = output.size();
    try {
        packed.moveInto(output);
    } catch (const FillTooComplex&) {
        output.resize(first);
        logError("SVG %s: too complex: its outlines cross themselves more than %zu times", path.c_str(),
                 kMostFillCrossings);
        if (notes) {
            notes->refusalKey = "SvgTooManyCrossings";
            notes->refusalDetail = std::to_string(kMostFillCrossings);
            notes->refusalDetail2.clear();
        }
        return false;
    }
    // An open contour is a line drawn by its stroke alone, which encloses nothing: no builder
    // closes it into a shape; it is left out and named.
    size_t strokes = 0;
    for (BezierPath& p : output) {
        auto& contours = p.contours;
        const size_t before = contours.size();
        contours.erase(std::remove_if(contours.begin(), contours.end(),
                                      [](const BezierContour& c) { return !c.closed && !c.points.empty(); }),
                       contours.end());
        strokes += before - contours.size();
    }
    if (strokes > 0 && notes) {
        notes->leftOut = "strokes (" + std::to_string(strokes) + ")" + (notes->leftOut.empty() ? "" : ", ") +
                         notes->leftOut;
        if (notes->unread.empty()) {
            notes->refusalKey = "SvgOnlyLeftOut";
            notes->refusalDetail = notes->leftOut;
            notes->refusalDetail2 = leftOutAdvice(notes->leftOut);
        }
    }
    return true;
}

bool loadPlenaraOutlines(std::string path, std::vector<BezierPath>* output, ArtworkReadNotes* notes) {
    PlenaraDocument document;
    if (!document.load(path.c_str())) return false;
    if (notes) notes->nestedLeftOut = static_cast<size_t>(document.nestedLeftOut);
    std::vector<BezierPath> paths = document.emitOutlines();
    output->insert(output->end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    return true;
}

bool importPlenaraFile(int conversionType, ImportTarget& target, int kind, std::string path, const BedLimits& bed,
                       bool fitToBed, bool stackParts, bool placeAtPointer) {
    // A reason left from an earlier import on the same target is not this one's.
    clearImportOutcome(target);
    if (refuseUnopenableFile(target, path)) return false;
    try {
        logInfo("*** Importing PlenaraFile %s ***", path.c_str());
        // The read and the build run off the calling thread when the target watches: a drawing
        // that takes long to fill (a path crossing itself thousands of times) keeps the window
        // drawn and answering, and its Cancel stops the import with nothing added.
        ImportWatch watch(target.buildWatcher());
        std::vector<BezierPath> outlines;
        ArtworkReadNotes notes;
        const auto refuseAsRead = [&] {
            target.refusalKey = notes.refusalKey;
            target.refusalDetail = notes.refusalDetail;
            target.refusalDetail2 = notes.refusalDetail2;
            return false;
        };
        bool read = false;
        watch.run([&] {
            read = kind == kDocumentKindSvg ? loadSvgOutlines(path, outlines, &notes)
                                            : loadPlenaraOutlines(path, &outlines, &notes);
        });
        if (!read) return kind == kDocumentKindSvg ? refuseAsRead() : false;
        // Groups nested too deep for the reader were left out with their shapes: the first thing
        // to tell, whether the rest builds or nothing is left.
        if (notes.nestedLeftOut > 0) {
            notes.refusalKey = target.noticeKey = "importNestedTooDeep";
            notes.refusalDetail = target.noticeDetail = std::to_string(notes.nestedLeftOut);
            notes.refusalDetail2.clear();
        }
        // Groups and dropped items leave paths without points; those alone build nothing.
        if (!hasDrawableContour(outlines)) {
            target.noticeKey.clear();
            return refuseAsRead();
        }
        // Values ignored on the way: the rest is built, and the user is told what was left out.
        if (!notes.unread.empty() && target.noticeKey.empty()) {
            target.noticeKey = "SvgValuesIgnored";
            target.noticeDetail = notes.unread;
        }
        const bool known = conversionType == kConvertExtrusion || conversionType == kConvertCookieCutter ||
                           conversionType == kConvertJewelBox || conversionType == kConvertStencil ||
                           conversionType == kConvertStencilBox || conversionType == kConvertEmboss;
        if (convertOutlines(conversionType, target, watch, outlines, bed, fitToBed, stackParts, placeAtPointer) ||
            !known) {
            logInfo("Import of %s done", path.c_str());
            return true;
        }
        // A cookie cutter's mirrored outlines keep their areas and sizes.
        watch.run([&] { refuseEmptyBuild(target, conversionType, outlines); });
        logError("Import of %s made nothing: %s %s %s", path.c_str(), target.refusalKey.c_str(),
                 target.refusalDetail.c_str(), target.refusalDetail2.c_str());
        return false;
    } catch (const platform::WorkCancelled&) {
        logInfo("Import of %s cancelled", path.c_str());
        target.noticeKey.clear();
        target.refusalKey = "importCancelled";
        return false;
    } catch (const std::exception& e) {
        logError("Import of %s failed: %s", path.c_str(), e.what());
        return false;
    }
}

bool convertOutlinesTo3D(int conversionType, ImportTarget& target, std::vector<BezierPath>& outlines,
                         const BedLimits& bed, bool fitToBed, bool stackParts, bool placeAtPointer) {
    clearImportOutcome(target);
    ImportWatch watch(target.buildWatcher());
    if (convertOutlines(conversionType, target, watch, outlines, bed, fitToBed, stackParts, placeAtPointer))
        return true;
    watch.run([&] { refuseEmptyBuild(target, conversionType, outlines); });
    return false;
}
