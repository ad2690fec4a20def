// The SVG reader against a renderer's public conformance suite (../shared/corpora/svg-suite):
// for every file, our outlines (each shape filled on its own, as the builders read them, the
// test's frame rect left out) cover what the file's reference picture paints, silhouette IoU at
// least 0.97 at 200 pixels across. Files whose feature the reader leaves out by design are in the
// skip table with the feature and why; the README's list of what is left out is that table.
// A sample runs by default; KVQ_SVG_SUITE=all (the `long` label) runs every file and prints the
// counts per folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import2d/svg/svg_reader.h"
#include "kvq_build_paths.h"
#include "log_capture.h"
#include "platform/texture.h"
#include "svg_coverage.h"
#include "temp_xdg.h"

namespace {

namespace fs = std::filesystem;

// What the reader leaves out by design. A file is skipped when its path starts with `prefix` (a
// folder, or a file without its extension) and, where `uses` is given, its text (the frame left
// out) uses that feature.
struct Skip {
    const char* prefix;
    const char* uses;
    const char* feature;
    const char* reason;
};

const char* const kStroke = "strokes: a stroke's width adds no area and every shape counts as filled, so what a stroke alone draws gives no solid";
const char* const kPaint = "paint: colours, gradients, patterns, opacity and blending do not change a solid's shape";
const char* const kText = "text: turn the text into paths first";
const char* const kPicture = "pictures and foreign content: a picture is imported as a lithophane";
const char* const kClip = "masks and clips: shapes come unmasked and unclipped, by masks, clip paths and the edges of nested viewports and symbols alike";
const char* const kMarker = "markers: they are drawn on strokes";
const char* const kCss = "CSS style sheets: style attributes are read, style sheets and classes are not";
const char* const kFontUnits = "lengths of fonts and windows: em and ex count rsvg's default 12-pixel font, and a length in units of other font measures or of the window is ignored as rsvg ignores it, and named";
const char* const kNamespace = "namespace-prefixed SVG elements: write the elements without a prefix";
const char* const kNoSize = "roots of zero or negative size: the shapes are read in user units, as for a root without a size";
const char* const kLanguage = "the user's language: conditions on it (systemLanguage) count as met";
const char* const kPathStyle = "path data in a style (the `d` property, which rsvg does not read either): write it in the `d` attribute";

const std::vector<Skip>& skipTable() {
    static const std::vector<Skip> table = {
        {"masking/", nullptr, "masks and clip paths", kClip},
        {"", "clip-path", "clip paths", kClip},
        {"", "mask=", "masks", kClip},
        {"structure/svg/deeply-nested-svg", nullptr, "clipping at nested viewports", kClip},
        {"structure/svg/nested-svg-with-", nullptr, "clipping at nested viewports", kClip},
        {"structure/symbol/content-outside-the-viewbox", nullptr, "clipping at a symbol's viewport", kClip},
        {"structure/symbol/with-custom-use-size", nullptr, "clipping at a symbol's viewport", kClip},
        {"structure/symbol/with-viewBox-and-custom-use", nullptr, "clipping at a symbol's viewport", kClip},
        {"structure/symbol/with-transform-on-use", nullptr, "clipping at a symbol's viewport", kClip},
        {"structure/use/xlink-to-svg-element", nullptr, "clipping at a used svg element's viewport", kClip},
        {"structure/use/nested-xlink-to-svg-element", nullptr, "clipping at a used svg element's viewport", kClip},
        {"painting/marker", nullptr, "markers", kMarker},
        {"", "<marker", "markers", kMarker},
        {"painting/context", nullptr, "context paint of markers", kMarker},
        {"painting/stroke", nullptr, "stroke properties", kStroke},
        {"painting/paint-order", nullptr, "paint order of fill and stroke", kStroke},
        {"shapes/line", nullptr, "lines, drawn by their stroke", kStroke},
        {"shapes/path/M-H", nullptr, "lines, drawn by their stroke", kStroke},
        {"shapes/path/M-V", nullptr, "lines, drawn by their stroke", kStroke},
        {"shapes/path/M-L-M", nullptr, "lines, drawn by their stroke", kStroke},
        {"", "fill=\"none\"", "unfilled shapes", kStroke},
        {"", "<text", "text", kText},
        {"structure/image", nullptr, "pictures", kPicture},
        {"painting/image-rendering", nullptr, "picture rendering", kPicture},
        {"", "<image", "pictures", kPicture},
        {"", "<foreignObject", "foreign content", kPicture},
        {"painting/mix-blend-mode", nullptr, "blending", kPaint},
        {"painting/isolation", nullptr, "blending", kPaint},
        {"painting/shape-rendering", nullptr, "anti-aliasing", kPaint},
        {"painting/fill/funcIRI-to-a", nullptr, "a fill that paints nothing", kPaint},
        {"painting/fill/rgba-", nullptr, "see-through colours", kPaint},
        {"painting/fill/pattern-on-shape", nullptr, "patterns", kPaint},
        {"painting/color/recursive-nested-context", nullptr, "context paint", kPaint},
        {"structure/g/recursive-inheritance", nullptr, "a fill that paints nothing", kPaint},
        {"structure/transform-origin/on-pattern", nullptr, "patterns", kPaint},
        {"structure/use/opacity-inheritance", nullptr, "opacity", kPaint},
        {"", "background-color", "background colours", kPaint},
        {"", "<style", "style sheets", kCss},
        {"", "class=", "classes", kCss},
        {"shapes/rect/cap-", nullptr, "font units", kFontUnits},
        {"shapes/rect/ch-", nullptr, "font units", kFontUnits},
        {"shapes/rect/ex-", nullptr, "font units", kFontUnits},
        {"shapes/rect/ic-", nullptr, "font units", kFontUnits},
        {"shapes/rect/lh-", nullptr, "font units", kFontUnits},
        {"shapes/rect/rlh-", nullptr, "font units", kFontUnits},
        {"shapes/rect/vi-and-vb-", nullptr, "window units", kFontUnits},
        {"shapes/rect/vw-and-vh-", nullptr, "window units", kFontUnits},
        {"structure/svg/explicit-svg-namespace", nullptr, "prefixed elements", kNamespace},
        {"structure/svg/mixed-namespaces", nullptr, "prefixed elements", kNamespace},
        {"", "systemLanguage", "language conditions", kLanguage},
        {"", "d:path(", "path data in a style", kPathStyle},
        {"structure/svg/zero-size", nullptr, "a root of no size", kNoSize},
        {"structure/svg/negative-size", nullptr, "a root of negative size", kNoSize},
    };
    return table;
}

const Skip* skipFor(const std::string& relative, const std::string& text) {
    for (const Skip& s : skipTable())
        if (relative.rfind(s.prefix, 0) == 0 && (!s.uses || text.find(s.uses) != std::string::npos)) return &s;
    return nullptr;
}

fs::path suiteFolder() { return fs::weakly_canonical(fs::path(KVQ_SOURCE_DIR) / ".." / "shared" / "corpora" / "svg-suite"); }

// The file's text without its frame rect (id "frame"), which is no part of the test.
std::string withoutFrame(std::string text, float frame[4]) {
    const size_t at = text.find("id=\"frame\"");
    frame[2] = frame[3] = 0;
    if (at == std::string::npos) return text;
    const size_t open = text.rfind('<', at), close = text.find('>', at);
    if (open == std::string::npos || close == std::string::npos) return text;
    const std::string tag = text.substr(open, close - open + 1);
    auto number = [&](const char* name, float fallback) {
        const size_t k = tag.find(std::string(" ") + name + "=\"");
        return k == std::string::npos ? fallback : std::strtof(tag.c_str() + k + std::strlen(name) + 3, nullptr);
    };
    frame[0] = number("x", 0), frame[1] = number("y", 0), frame[2] = number("width", 0), frame[3] = number("height", 0);
    return text.erase(open, close - open + 1);
}

// The reference picture's coverage on a w x h grid: the mean alpha over each cell at least half.
std::vector<uint8_t> referencePainted(const std::string& png, int w, int h) {
    CIwTexture t;
    if (!t.loadImage(png) || t.bytesPerPixel != 4) return {};
    std::vector<uint8_t> painted(static_cast<size_t>(w) * h);
    const double sx = double(t.width) / w, sy = double(t.height) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, int((x + 1) * sx));
            const int y0 = int(y * sy), y1 = std::max(y0 + 1, int((y + 1) * sy));
            double sum = 0;
            for (int yy = y0; yy < y1 && yy < t.height; ++yy)
                for (int xx = x0; xx < x1 && xx < t.width; ++xx) sum += t.pixels[size_t(yy) * t.pitch + size_t(xx) * 4 + 3];
            painted[size_t(y) * w + x] = sum / ((x1 - x0) * (y1 - y0)) >= 127.5;
        }
    return painted;
}

struct Outcome {
    bool passed = false;
    double iou = 0;
    std::string why;
};

Outcome checkFile(const fs::path& svg, const TempDir& dir) {
    Outcome o;
    float frame[4] = {0, 0, 0, 0};
    const std::string text = withoutFrame(readFileOrEmpty(svg.string()), frame);
    const std::string copy = dir.file("suite.svg");
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << text;
    LogCapture log;
    SVGContainer reader(copy);
    std::vector<BezierPath> paths;
    reader.collectOutlines(paths);
    if (reader.failed()) {
        o.why = "not read: " + reader.errorText();
        return o;
    }
    Vec2 size = reader.documentSize;
    if (!(size.x > 0 && size.y > 0)) size = {200, 200};  // no size given: user units as pixels
    const int w = 200, h = std::max(1, static_cast<int>(std::lround(200 * size.y / size.x)));
    const float px = 200.0f / size.x;
    std::vector<uint8_t> painted = referencePainted(fs::path(svg).replace_extension(".png").string(), w, h);
    if (painted.empty()) {
        o.why = "no reference picture";
        return o;
    }
    std::vector<uint8_t> ours(painted.size(), 0);
    for (const BezierPath& p : paths) {
        const std::vector<uint8_t> one = svg_coverage::rasterise(svg_coverage::ringsOf({p}, px), w, h, true);
        for (size_t i = 0; i < ours.size(); ++i) ours[i] |= one[i];
    }
    // The frame's stroke (1 unit wide, a pixel more either side for smoothing) is in neither: its
    // corners in pixels through the root's transform.
    if (frame[2] > 0 && frame[3] > 0) {
        const Vec2 a = reader.matrix.map({frame[0], frame[1]}) * px;
        const Vec2 b = reader.matrix.map({frame[0] + frame[2], frame[1] + frame[3]}) * px;
        const float reach = 0.5f * std::fabs(reader.matrix.m[0]) * px + 1.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float ux = x + 0.5f, uy = y + 0.5f;
                const bool nearX = std::fabs(ux - a.x) <= reach || std::fabs(ux - b.x) <= reach;
                const bool nearY = std::fabs(uy - a.y) <= reach || std::fabs(uy - b.y) <= reach;
                const bool withinX = ux >= a.x - reach && ux <= b.x + reach;
                const bool withinY = uy >= a.y - reach && uy <= b.y + reach;
                if ((nearX && withinY) || (nearY && withinX)) painted[size_t(y) * w + x] = ours[size_t(y) * w + x] = 0;
            }
    }
    // Two rasterisers part on edges by a pixel: a pixel one paints counts as shared where the
    // other paints within a pixel of it.
    o.iou = svg_coverage::agreement(painted, ours, w, 1);
    o.passed = o.iou < 0 || o.iou >= 0.97;  // neither paints anything: they agree
    if (!o.passed) o.why = "IoU " + std::to_string(o.iou);
    return o;
}

}  // namespace

TEST(SvgSuite, OutlinesCoverWhatTheReferencePaints) {
    const fs::path root = suiteFolder();
    if (!fs::is_directory(root)) GTEST_SKIP() << "no SVG suite at " << root;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".svg") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 600u);
    const char* all = std::getenv("KVQ_SVG_SUITE");
    const bool everything = all && std::string(all) == "all";
    // Per top folder: files run, passed, skipped.
    std::map<std::string, std::array<int, 3>> counts;
    TempDir dir;
    size_t index = 0;
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, root).string();
        const std::string folder = relative.substr(0, relative.find('/'));
        // The sample: every sixth file of those not skipped.
        float frame[4];
        const Skip* skip = skipFor(relative, withoutFrame(readFileOrEmpty(file.string()), frame));
        if (skip) {
            ++counts[folder][2];
            continue;
        }
        if (!everything && index++ % 6 != 0) continue;
        ++counts[folder][0];
        const Outcome o = checkFile(file, dir);
        if (o.passed) ++counts[folder][1];
        else ADD_FAILURE() << relative << ": " << o.why;
    }
    for (const auto& [folder, c] : counts)
        std::printf("svg-suite %-10s run %3d passed %3d skipped %3d\n", folder.c_str(), c[0], c[1], c[2]);
}

// The README's list of what the SVG import leaves out gives every reason of the skip table, word
// for word, and no other item.
TEST(SvgSuite, SkipTableMatchesTheReadme) {
    const std::string readme = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/README.md");
    const size_t from = readme.find("## What the SVG import leaves out");
    ASSERT_NE(from, std::string::npos);
    std::string section;
    for (char c : readme.substr(from, readme.find("\n## ", from + 4) - from)) {
        if (c == '\n') c = ' ';
        if (c != ' ' || section.empty() || section.back() != ' ') section += c;
    }
    std::set<std::string> reasons;
    for (const Skip& s : skipTable()) {
        reasons.insert(s.reason);
        EXPECT_NE(section.find(std::string("- ") + s.reason), std::string::npos) << "README lacks: " << s.reason;
    }
    size_t items = 0;
    for (size_t at = section.find(" - "); at != std::string::npos; at = section.find(" - ", at + 3)) ++items;
    EXPECT_EQ(items, reasons.size()) << section;
}
