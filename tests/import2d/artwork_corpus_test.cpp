// Real SVG files of Debian packages (icons, logos, documentation diagrams) through the six
// builders, at the drawing's own size and scaled to 60 mm across: every solid a builder makes
// passes the mesh checker, an import that makes nothing says why (and the size it asks for
// makes something), and the extrusion covers what librsvg paints. CI runs a fixed sample;
// KVQ_ARTWORK_CORPUS=all takes every SVG file under /usr/share and prints the table (with
// KVQ_ARTWORK_CORPUS_SHARD=k/n, one part of it); KVQ_ARTWORK_CORPUS=FILE:FILE... takes those files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "built_solids.h"
#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "import2d/svg/svg_reader.h"
#include "log_capture.h"
#include "model/mesh_check.h"
#include "outlines/builders.h"
#include "outlines/outline_polygon.h"
#include "svg_coverage.h"

namespace {

// Installed by scripts/install-deps.sh or the packages it pulls in: the files of the reported
// faults, symbolic icons of thin strokes and small dots, and diagrams of lines and text.
// (The large logos, doxygen.svg and GDAL's, take a minute through all the builders: the whole
// corpus takes them, and the scenetool test with admesh doxygen.svg.)
const char* const kSample[] = {
    "/usr/share/doc/postgresql-common/dependencies.svg",
    "/usr/share/icons/Adwaita/scalable/status/user-trash-full-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/status/weather-storm-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/actions/mail-send-receive-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/devices/input-gaming-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/emblems/emblem-favorite-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/ui/window-close-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/actions/list-add-symbolic.svg",
    "/usr/share/doc/cura-engine/assets/insets.svg",
    // Wall rings whose offsets come a hair apart on the inside of a bend (cookie cutters).
    "/usr/share/icons/Adwaita/scalable/actions/go-last-symbolic.svg",
    "/usr/share/icons/Adwaita/scalable/devices/audio-headphones-symbolic.svg",
    // Boxes around overlapping strokes whose union leaves corners on a straight run.
    "/usr/share/doc/cura-engine/assets/preheat_insert.svg",
    // Paths drawn again over others in relative steps, each corner a float step off the first
    // drawing's (odd-rule stencils and embossings).
    "/usr/share/doc/cura-engine/assets/stitching_open.svg",
    "/usr/share/icons/Adwaita/scalable/status/semi-starred-symbolic.svg",
    // Lines of a diagram closed into thin contours that flattening leaves without three corners
    // at any size: the size once asked for made nothing.
    "/usr/share/doc/cura-engine/assets/stitching_direction.svg",
    // A tablet's layout whose odd-rule caps at 60 mm had a needle-thin facet (stencil, stencil box).
    "/usr/share/libwacom/layouts/xp-pen-artist12.svg",
};

const char* const kBuilders[] = {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"};
const BedLimits kBed = BedLimits::round(65, 130);

std::vector<std::string> corpus() {
    const char* all = std::getenv("KVQ_ARTWORK_CORPUS");
    std::vector<std::string> files;
    if (all && std::string(all) == "all") {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/share", ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".svg" && it->is_regular_file(ec)) files.push_back(it->path().string());
        std::sort(files.begin(), files.end());
        // KVQ_ARTWORK_CORPUS_SHARD=k/n keeps every n-th file from the k-th, to run the corpus in parts.
        int k = 0, n = 1;
        if (const char* shard = std::getenv("KVQ_ARTWORK_CORPUS_SHARD")) std::sscanf(shard, "%d/%d", &k, &n);
        std::vector<std::string> part;
        for (size_t i = 0; i < files.size(); ++i)
            if (n > 0 && static_cast<int>(i % static_cast<size_t>(n)) == k) part.push_back(files[i]);
        files = std::move(part);
    } else if (all && *all) {
        std::string list = all;
        for (size_t from = 0; from <= list.size();) {
            const size_t to = std::min(list.find(':', from), list.size());
            if (to > from) files.push_back(list.substr(from, to - from));
            from = to + 1;
        }
    } else {
        files.assign(std::begin(kSample), std::end(kSample));
    }
    return files;
}

struct Outcome {
    bool built = false;
    std::string failure;  // empty when every solid is sound
};

Outcome checkBuilt(const MeshPool& pool) {
    Outcome o;
    o.built = !pool.meshes.empty();
    o.failure = built_solids::firstDefect(pool);
    return o;
}

int typeOf(const std::string& name) { return conversionTypeFromName(name.c_str()); }

std::vector<BezierPath> scaledTo(std::vector<BezierPath> paths, double across) {
    boundingBox all;
    for (const BezierPath& p : paths)
        for (const BezierContour& c : p.contours) all.growBox(c.bounds);
    const double size = std::max(all.maxX - all.minX, all.maxY - all.minY);
    if (!(size > 0)) return paths;
    const float k = static_cast<float>(across / size);
    for (BezierPath& p : paths) p.scale(k, k);
    return paths;
}

#ifdef KVQ_HAVE_RSVG
// How far the extrusion of `extruded` covers what librsvg paints of a file of filled shapes read as
// `asRead`, in a picture 128 pixels across; -1 where the two cannot be compared.
double extrusionCoverage(const std::string& file, const std::vector<BezierPath>& asRead,
                         const std::vector<BezierPath>& extruded) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!svg_coverage::filledShapesOnly(text)) return -1;
    SVGContainer reader(file);
    const Vec2 size = reader.documentSize;
    if (reader.failed() || !(size.x > 0 && size.y > 0)) return -1;
    const float px = 128 / std::max(size.x, size.y);
    const int w = std::max(1, static_cast<int>(std::lround(size.x * px)));
    const int h = std::max(1, static_cast<int>(std::lround(size.y * px)));
    // Only where the outlines fill the same under either rule: the extrusion follows each path's
    // holes by the odd rule, which a drawing filled by the non-zero rule need not.
    const std::vector<std::vector<Vec2>> rings = svg_coverage::ringsOf(asRead, w / size.x);
    if (svg_coverage::rasterise(rings, w, h, true) != svg_coverage::rasterise(rings, w, h, false)) return -1;
    const std::vector<uint8_t> painted = svg_coverage::rsvgPainted(file, w, h);
    if (painted.empty()) return -1;
    // Within a pixel: the extrusion flattens curves by steps of about a pixel at the own size of
    // an icon, and an icon's lines a pixel wide are all edge.
    return svg_coverage::agreement(painted, svg_coverage::extrusionFootprint(extruded, w / size.x, w, h), w, 1);
}
#endif

}  // namespace

TEST(ArtworkCorpus, EveryBuilderMakesSoundSolidsOrSaysWhyNot) {
    LogCapture quiet;
    const std::vector<std::string> files = corpus();
    struct Tally {
        int sound = 0, told = 0, unsound = 0;
    };
    std::map<std::string, Tally> table;
    int read = 0, unreadable = 0, compared = 0;
    for (const std::string& file : files) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " (scripts/install-deps.sh installs it)";
        std::vector<BezierPath> asRead;
        if (!loadSvgOutlines(file, asRead)) {
            ++unreadable;
            continue;
        }
        ++read;
        for (const char* builder : kBuilders) {
            // The drawing's own size, through the import as the program runs it.
            {
                HeadlessImportTarget target;
                target.bed = kBed;
                const bool made = importPlenaraFile(typeOf(builder), target, kDocumentKindSvg, file, kBed, true, false,
                                                    false);
                const Outcome o = checkBuilt(target.pool);
                Tally& t = table[std::string(builder) + " own size"];
                if (!o.failure.empty()) {
                    ++t.unsound;
                    ADD_FAILURE() << file << " as " << builder << ", own size: " << o.failure;
                } else if (made && o.built) {
                    ++t.sound;
                } else {
                    ++t.told;
                    // Only a file without a shape of two points is refused without a reason.
                    bool drawable = false;
                    for (const BezierPath& p : asRead)
                        for (const BezierContour& c : p.contours) drawable = drawable || c.points.size() >= 2;
                    EXPECT_EQ(made, false) << file << " as " << builder;
                    EXPECT_TRUE(!drawable || !target.refusalKey.empty()) << file << " as " << builder << ": no reason";
                    if (target.refusalKey == "importOutlinesTooSmall") {
                        // The size it asks for makes something.
                        HeadlessImportTarget larger;
                        std::vector<BezierPath> paths = scaledTo(asRead, std::atof(target.refusalDetail2.c_str()));
                        EXPECT_TRUE(convertOutlinesTo3D(typeOf(builder), larger, paths, kBed, true, false, false))
                            << file << " as " << builder << " at the " << target.refusalDetail2 << " mm asked for";
                        const Outcome again = checkBuilt(larger.pool);
                        EXPECT_TRUE(again.failure.empty()) << file << " as " << builder << " at "
                                                           << target.refusalDetail2 << " mm: " << again.failure;
                    }
                }
            }
            // Scaled to 60 mm across, as a user sizes a logo or an icon for the bed.
            {
                HeadlessImportTarget target;
                std::vector<BezierPath> paths = scaledTo(asRead, 60.0);
                const bool made = convertOutlinesTo3D(typeOf(builder), target, paths, kBed, true, false, false);
                const Outcome o = checkBuilt(target.pool);
                Tally& t = table[std::string(builder) + " 60 mm"];
                if (!o.failure.empty()) {
                    ++t.unsound;
                    ADD_FAILURE() << file << " as " << builder << ", 60 mm: " << o.failure;
                } else if (made) {
                    ++t.sound;
                } else {
                    ++t.told;
                    EXPECT_NE(diagnoseEmptyBuild(typeOf(builder), paths).kind, BuildShortfall::kNone) << file;
                }
            }
        }
#ifdef KVQ_HAVE_RSVG
        const double share = extrusionCoverage(file, asRead, asRead);
        if (share < 0) continue;
        ++compared;
        EXPECT_GE(share, 0.9) << file << ": the extrusion covers what librsvg paints";
#endif
    }
    std::printf("Artwork corpus: %zu files, %d read, %d not read by the SVG reader, %d compared with librsvg\n",
                files.size(), read, unreadable, compared);
    std::printf("%-26s %7s %7s %7s\n", "builder, size", "sound", "told", "unsound");
    for (const auto& [name, t] : table) std::printf("%-26s %7d %7d %7d\n", name.c_str(), t.sound, t.told, t.unsound);
    EXPECT_GT(read, 0);
}

// GDAL's logos at their own size (575 units, fitted to the bed) through the odd-rule builders:
// loops rounded to float cross by a hair near the far end of an edge that leaves a corner where
// two filled slivers touch, and the corner is parted all the same; corners of two loops a float
// step apart stay apart when the fit scales and moves them.
TEST(ArtworkCorpus, LargeLogoCornersStayApartAtOwnSize) {
    LogCapture quiet;
    const struct {
        const char* file;
        const char* builder;
    } cases[] = {
        {"/usr/share/gdal/GDALLogoColor.svg", "stencil"},
        {"/usr/share/gdal/GDALLogoColor.svg", "stencilbox"},
        {"/usr/share/gdal/GDALLogoColor.svg", "emboss"},
        {"/usr/share/gdal/GDALLogoBW.svg", "emboss"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(std::filesystem::exists(c.file)) << c.file << " (scripts/install-deps.sh installs it)";
        HeadlessImportTarget target;
        target.bed = kBed;
        EXPECT_TRUE(importPlenaraFile(typeOf(c.builder), target, kDocumentKindSvg, c.file, kBed, true, false, false))
            << c.file << " as " << c.builder;
        EXPECT_EQ(built_solids::firstDefect(target.pool), "") << c.file << " as " << c.builder;
    }
}

// A spinner icon drawn as turns of a spiral a pixel or two apart: at the icon's own size the
// extrusion's lines and librsvg's part by a pixel on every edge, so the coverage is taken within a
// pixel; moved by three pixels, the same extrusion no longer covers the picture.
TEST(ArtworkCorpus, LinesAPixelWideCoverWhatRsvgPaintsWithinAPixel) {
#ifndef KVQ_HAVE_RSVG
    GTEST_SKIP() << "built without librsvg";
#else
    LogCapture quiet;
    const std::string file = "/usr/share/icons/Adwaita/scalable-up-to-32/status/process-working-symbolic.svg";
    ASSERT_TRUE(std::filesystem::exists(file)) << file << " (scripts/install-deps.sh installs it)";
    std::vector<BezierPath> asRead;
    ASSERT_TRUE(loadSvgOutlines(file, asRead));
    EXPECT_GE(extrusionCoverage(file, asRead, asRead), 0.9);
    std::vector<BezierPath> moved = asRead;
    for (BezierPath& p : moved) p.translate({3 * 16 / 128.0f, 0});  // 128 pixels across the 16-unit icon
    const double share = extrusionCoverage(file, asRead, moved);
    EXPECT_GE(share, 0);
    EXPECT_LT(share, 0.9);
#endif
}
