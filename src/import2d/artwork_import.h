#pragma once
// The 2D artwork import: SVG files and Plenara documents to outlines, outlines to one of the six
// builders.
#include <string>
#include <vector>

#include "import2d/import_target.h"
#include "model/bed_limits.h"
#include "outlines/bezier_path.h"

enum OutlineConversionType : int {
    kConvertExtrusion = 1,
    kConvertCookieCutter = 2,
    kConvertJewelBox = 3,
    kConvertStencil = 4,
    kConvertNone = 5,
    kConvertStencilBox = 6,
    kConvertEmboss = 7,
};

constexpr int kDocumentKindSvg = 17;

// Case-insensitive; null and unknown names give extrusion.
OutlineConversionType conversionTypeFromName(const char* name);

// The builders by conversion type; the real ones are the default.
struct OutlineBuilderTable {
    using Build = void (*)(ImportTarget& target, const std::vector<BezierPath>& paths, uint32_t colour, bool fit,
                           const BedLimits& bed);
    Build extrusion, cookieCutter, jewelBox, stencil, stencilBox, emboss;
    static OutlineBuilderTable& active();
    static const OutlineBuilderTable& real();
};

// Never throws. False when the file could not be read, held no outline of 2 or more points, or
// its outlines made nothing; the target's refusal fields then say why, when there is more to say
// than that the file did not read.
bool importPlenaraFile(int conversionType, ImportTarget& target, int kind, std::string path, const BedLimits& bed,
                       bool fitToBed, bool stackParts, bool placeAtPointer);
// True when the builder made at least one mesh; otherwise nothing is added to the target and its
// refusal fields say why.
bool convertOutlinesTo3D(int conversionType, ImportTarget& target, std::vector<BezierPath>& outlines,
                         const BedLimits& bed, bool fitToBed, bool stackParts, bool placeAtPointer);
// What a read says beside its outlines. Both readers: the groups (and texts) nested past the
// deepest level the reader follows, each left out with everything inside it. The SVG reader also:
// what the file holds that it leaves out by design (SVGContainer::leftOut), the values it ignored
// (SVGContainer::unreadValues), and, when the file gave nothing, why as a translation key with its
// "%1" and "%2".
struct ArtworkReadNotes {
    size_t nestedLeftOut = 0;
    std::string leftOut, unread;
    std::string refusalKey, refusalDetail, refusalDetail2;
};
// Appends a Plenara document's outlines; false when it does not load.
bool loadPlenaraOutlines(std::string path, std::vector<BezierPath>* output, ArtworkReadNotes* notes = nullptr);
// The SVG reader's outlines; false when the file does not read.
bool loadSvgOutlines(const std::string& path, std::vector<BezierPath>& output, ArtworkReadNotes* notes = nullptr);
