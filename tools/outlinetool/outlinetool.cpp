// Developer command line for outline fixtures and records:
//   outlinetool dump IN
//   outlinetool convert IN OUT            (OUT ending in .json: fixture text, else record bytes)
//   outlinetool cutter IN --out F.stl
//   outlinetool draw IN --screenshot F.png [--width W] [--dashes a,b] [--markers] [--texture IMG]
//   outlinetool trace IN.png --out F.json [--threshold 129]   (red byte >= threshold is foreground)
//   outlinetool build --kind K --in F.json --out F.stl [--no-fit] [--area X,Z | --round R]
//     K: extrusion, cookiecutter, jewelbox, stencil, stencilbox, emboss; binary STL, Z up;
//     built as the program's 2D import builds the drawing into a tab (a GL context draws the
//     footprints that stack paths), fitted to a round bed of radius 65 (--round R) or a
//     rectangular one X wide and Z deep (--area), 130 high; prints the box and the print's bed
//     check ("fits" or its key); coordinates beyond 1e6 are refused, a build of nothing too
//   outlinetool text TEXT --font FILE[?N] [--style BITS] --out F.stl   (letters centred; binary STL, Z up)
//   outlinetool fontpack PACK.zip --into DIR [--id ID]   (extracts into DIR/ID, lists the fonts)
// IN is an outline fixture (JSON) or a record file (paths, each in its 1001 envelope).
#include <SDL.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "editor_import.h"
#include "import2d/artwork_import.h"
#include "app/core/file_system.h"
#include "app/core/path.h"
#include "outlines/bezier_path.h"
#include "outlines/bitmap_tracer.h"
#include "outlines/builders.h"
#include "formats/stl/stl_file.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outlines/contour_style.h"
#include "outlines/outline_json.h"
#include "outlines/text/text_font_manager.h"
#include "outlines/text/text_letters.h"
#include "platform/gfx.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/log.h"
#include "platform/texture.h"
#include "platform/window.h"
#include "view/scene_draw.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: outlinetool dump IN\n"
                 "       outlinetool convert IN OUT\n"
                 "       outlinetool cutter IN --out F.stl\n"
                 "       outlinetool draw IN --screenshot F.png [--width W] [--dashes a,b] [--markers] "
                 "[--texture IMG]\n"
                 "       outlinetool trace IN.png --out F.json [--threshold 129]\n"
                 "       outlinetool build --kind K --in F.json --out F.stl [--no-fit] [--area X,Z | --round R]\n"
                 "       outlinetool text TEXT --font FILE[?N] [--style BITS] --out F.stl\n"
                 "       outlinetool fontpack PACK.zip --into DIR [--id ID]\n");
    return 2;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // The length is compared first; without that the unsigned subtraction would wrap for a string
    // shorter than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool readFile(const std::string& path, std::string& out) { return readFileToString(path, out); }

bool writeFile(const std::string& path, const std::string& bytes) { return writeFileReplacing(path, bytes); }

// Adds the file's paths to the list and prints its own reason on failure. A broken record stops
// the read with the earlier paths still in the list, so callers must go by the result and not by
// the list.
bool loadPaths(const std::string& file, std::vector<BezierPath>& paths) {
    std::string bytes;
    if (!readFile(file, bytes)) {
        std::fprintf(stderr, "outlinetool: cannot read %s\n", file.c_str());
        return false;
    }
    // The first character that is not blank decides the form: '{' means fixture text, anything
    // else is read as records. The blanks are skipped for this test alone; the record reader gets
    // the bytes from the very start.
    const size_t first = bytes.find_first_not_of(" \t\r\n");
    std::string error;
    if (first != std::string::npos && bytes[first] == '{') {
        if (!parseOutlineJson(bytes, paths, error)) {
            std::fprintf(stderr, "outlinetool: %s: %s\n", file.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    std::istringstream is(bytes);
    BinaryInStream in(&is);
    // Records carry no count, so reading goes on until the bytes run out exactly between two
    // records. Bytes that end inside one make the read fail. An empty file gives no paths and
    // counts as success.
    while (is.peek() != std::char_traits<char>::eof()) {
        BezierPath p;
        if (!BinarySerializable::readVersioned(p, in) || is.fail()) {
            std::fprintf(stderr, "outlinetool: %s: broken record at path %zu\n", file.c_str(), paths.size());
            return false;
        }
        // The count is worked out again from the contours just read, so that pointCount agrees
        // with them when it is printed or compared.
        p.recountPoints();
        paths.push_back(std::move(p));
    }
    return true;
}

void printBox(const char* name, const boundingBox& b) {
    std::printf("%s (%g, %g) - (%g, %g)%s\n", name, b.minX, b.minY, b.maxX, b.maxY, b.isEmpty() ? " empty" : "");
}

// Prints the structure from path to contour to point with indices from 0, the same numbering
// coordinateFault uses in its message.
int dump(const std::vector<BezierPath>& paths) {
    std::printf("paths %zu\n", paths.size());
    for (size_t p = 0; p < paths.size(); ++p) {
        const BezierPath& path = paths[p];
        std::printf("path %zu: contours %zu, pointCount %u\n", p, path.contours.size(), path.pointCount);
        printBox("  bounds", path.bounds);
        for (size_t c = 0; c < path.contours.size(); ++c) {
            const BezierContour& k = path.contours[c];
            std::printf("  contour %zu: %s, points %zu\n", c, k.closed ? "closed" : "open", k.points.size());
            printBox("    bounds", k.bounds);
            // The handle lists run in parallel with the points: entry i of inHandles and
            // outHandles belongs to point i.
            for (size_t i = 0; i < k.points.size(); ++i)
                std::printf("    %zu: (%g, %g) in (%g, %g) out (%g, %g)\n", i, k.points[i].x, k.points[i].y,
                            k.inHandles[i].x, k.inHandles[i].y, k.outHandles[i].x, k.outHandles[i].y);
        }
    }
    return 0;
}

int convert(const std::vector<BezierPath>& paths, const std::string& out) {
    std::string bytes;
    // The ending is compared exactly, so "OUT.JSON" would be written as records.
    if (endsWith(out, ".json")) {
        bytes = outlineJsonText(paths);
    } else {
        std::ostringstream os;
        BinaryOutStream o(&os);
        // Paths are written one after another with nothing between or before them, which is the
        // form loadPaths reads back.
        for (const BezierPath& p : paths) BinarySerializable::writeVersioned(p, o);
        bytes = os.str();
    }
    // The output is built whole in memory first, so a file is touched only once its full content
    // is known.
    if (!writeFile(out, bytes)) {
        std::fprintf(stderr, "outlinetool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Joins the contours of the given paths into one path, so that bounds and drawing cover the
// drawing as a whole. The input paths stay as they are.
BezierPath merged(const std::vector<BezierPath>& paths) {
    BezierPath all;
    for (const BezierPath& p : paths) all.appendContours(p);
    return all;
}

int cutter(const std::vector<BezierPath>& paths, const std::string& out) {
    BezierPath all = merged(paths);
    // The 2D shape code's values: base half-width 12, blade half-width 1, heights 3 and 35.
    // Written as the united strokes, not the display's stroke band, whose corner joins overlap.
    const std::string text = cutterWallsStlText(all, 12.0f, 1.0f, 3.0f, 35.0f);
    // Empty text is the sign that no wall came out; stopping here keeps an existing output file
    // from being replaced by nothing.
    if (text.empty()) {
        std::fprintf(stderr, "outlinetool: the outlines give no cutter wall; %s not written\n", out.c_str());
        return 1;
    }
    if (!writeFile(out, text)) {
        std::fprintf(stderr, "outlinetool: cannot write %s\n", out.c_str());
        return 1;
    }
    // Checked after the file is written: the part that fits is kept, and the status of 1 tells a
    // script that the result is not complete.
    if (const size_t leftOut = contoursPastPointBudget(paths)) {
        std::fprintf(stderr, "outlinetool: the outlines have more than %u points: %zu contours were left out; %s holds the rest\n",
                     kMaxPathPoints, leftOut, out.c_str());
        return 1;
    }
    return 0;
}

// Width and dash lengths are in pixels of the picture; draw turns them into outline units. An
// empty texture name means a plain stroke.
struct DrawOptions {
    std::string screenshot;
    float width = 0.0f;
    std::vector<float> dashes;
    bool markers = false;
    std::string texture;
};

int draw(const std::vector<BezierPath>& paths, const DrawOptions& opt) {
    BezierPath all = merged(paths);
    if (all.bounds.isEmpty()) {
        std::fprintf(stderr, "outlinetool: nothing to draw\n");
        return 1;
    }
    // The outline's larger side fills 480 pixels, y up, with a 16-pixel margin.
    const float side = std::fmax(all.bounds.width(), all.bounds.height());
    // Tested before the sizes are converted to int below, since converting an infinite or NaN
    // float to an integer is undefined in C++.
    if (!std::isfinite(side) || !std::isfinite(all.bounds.minX) || !std::isfinite(all.bounds.minY)) {
        std::fprintf(stderr, "outlinetool: the outline's coordinates are not finite\n");
        return 1;
    }
    // An outline 240 by 120 gets scale 2 and a picture of 512 by 272, which is 480 and 240 plus 16
    // pixels on each side. An outline that is a single point has side 0; scale 1 avoids the
    // division and gives 32 by 32.
    const float scale = side > 0.0f ? 480.0f / side : 1.0f;
    const int w = static_cast<int>(std::ceil(all.bounds.width() * scale)) + 32;
    const int h = static_cast<int>(std::ceil(all.bounds.height() * scale)) + 32;

    platform::OffscreenCanvas canvas;
    if (!canvas.open("outlinetool", w, h)) {
        std::fprintf(stderr, "outlinetool: cannot open a GL context: %s\n", SDL_GetError());
        return 1;
    }
    // Starts as failure and turns to 0 once the picture is saved, so both outcomes share the close
    // at the end.
    int rc = 1;
    gfxSetClearColour(255, 255, 255, 255);
    gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Outline units to pixels in the model matrix, so strokes and markers agree; y up.
    gfxSetOrtho(0.f, float(w), 0.f, float(h), -10.f, 10.f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL applies the last matrix call to a point first: the outline is scaled, then moved by
    // the margin. In the other order the margin would be scaled too.
    glTranslatef(16.0f, 16.0f, 0.0f);
    glScalef(scale, scale, 1.0f);
    glEnable(GL_LINE_SMOOTH);
    // The model matrix enlarges strokes along with the outline, so pixel sizes are divided by the
    // scale beforehand. At scale 2 a width of 4 becomes 2 units and is drawn 4 pixels wide; the
    // dashes go the same way.
    ContourStyle style(0, 0xff804000u, opt.width / scale);
    for (float d : opt.dashes) style.dashes.push_back(d / scale);
    if (!opt.texture.empty()) style.setStrokeTexture(opt.texture, 0.0f);
    // Moves the lower left corner of the bounds to zero, so outlines lying far from the origin
    // still land inside the picture.
    const Vec2 origin(-all.bounds.minX, -all.bounds.minY);
    for (BezierContour& c : all.contours) c.draw(origin, 1.0f, style, Vec2(float(w), float(h)), false, opt.markers);
    gfxSetMaterial(nullptr);
    // The pixels are read back while the canvas is open; the copy no longer depends on it.
    const std::vector<uint8_t> rgba = canvas.target().capture();
    if (platform::saveRGBAasPNG(opt.screenshot, rgba.data(), w, h)) {
        std::printf("wrote %s (%dx%d)\n", opt.screenshot.c_str(), w, h);
        rc = 0;
    } else {
        std::fprintf(stderr, "outlinetool: cannot write %s\n", opt.screenshot.c_str());
    }
    canvas.close();
    return rc;
}

int trace(const std::string& png, const std::string& out, int threshold) {
    CIwTexture image;
    // The loop below steps four bytes a pixel, so an image loaded in another layout is refused.
    if (!image.loadImage(png) || !image.pixels || image.bytesPerPixel != 4) {
        std::fprintf(stderr, "outlinetool: cannot read %s\n", png.c_str());
        return 1;
    }
    // One factor is widened before multiplying, so the product is formed in size_t and not in int.
    std::vector<uint32_t> px(static_cast<size_t>(image.width) * image.height);
    // Source rows are pitch bytes apart, which may be more than the pixels need, while the
    // tracer's copy is packed by width. Byte 0 of a pixel is red: at the usual threshold of 129 a
    // red of 128 turns black and 129 turns white.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            px[static_cast<size_t>(y) * image.width + x] =
                image.pixels[static_cast<size_t>(y) * image.pitch + 4 * x] >= threshold ? 0xffffffffu : 0xff000000u;
    BitmapTracer tracer;
    // The tracer puts its contours into this one path; the list is there because convert takes
    // one.
    std::vector<BezierPath> paths(1);
    tracer.trace(paths[0], px.data(), image.width, image.height);
    std::printf("contours %zu, points %u\n", paths[0].contours.size(), paths[0].pointCount);
    const int rc = convert(paths, out);
    // The file has been written by now, or convert has said why not. Contours left out make the
    // status 1 even when the writing itself went well.
    if (tracer.droppedContours > 0) {
        std::fprintf(stderr, "outlinetool: the picture traces to more than %u points: %d contours were left out; %s holds the rest\n",
                     kMaxPathPoints, tracer.droppedContours, out.c_str());
        return 1;
    }
    return rc;
}

// Beyond this the builders' float geometry overflows or loses the outline's detail.
constexpr float kMaxCoordinate = 1e6f;

// The first point or handle that is not a number or lies beyond kMaxCoordinate, described; "" when none.
std::string coordinateFault(const std::vector<BezierPath>& paths) {
    // Written as a negated "within the limit" because comparisons with NaN are false: a NaN fails
    // the test and is caught, where a plain "greater than" would let it pass.
    const auto bad = [](const Vec2& v) {
        return !(std::fabs(v.x) <= kMaxCoordinate) || !(std::fabs(v.y) <= kMaxCoordinate);
    };
    for (size_t p = 0; p < paths.size(); ++p)
        for (size_t c = 0; c < paths[p].contours.size(); ++c) {
            const BezierContour& k = paths[p].contours[c];
            // Handles are checked as far as their lists reach. The message gives the point's
            // coordinates even if the value at fault is in one of its handles.
            for (size_t i = 0; i < k.points.size(); ++i)
                if (bad(k.points[i]) || (i < k.inHandles.size() && bad(k.inHandles[i])) ||
                    (i < k.outHandles.size() && bad(k.outHandles[i]))) {
                    char text[160];
                    std::snprintf(text, sizeof text, "path %zu, contour %zu, point %zu: (%g, %g)", p, c, i,
                                  k.points[i].x, k.points[i].y);
                    return text;
                }
        }
    return "";
}

// The drawing built into a document tab by the program's own conversion (tolerance 0.1, height and
// decoration height 2, overlapping paths stacked by their footprints as the program draws them,
// cookie-cutter paths mirrored), written as the tab exports it. A build that makes nothing ends
// with the program's reason and writes no file. Coordinates the geometry cannot hold are refused.
int build(const std::string& kind, std::vector<BezierPath>& paths, const std::string& out, bool fit, int32_t bedKind,
          const Vec3& bed) {
    // The cheap tests on coordinates and kind come before a GL context is opened, so they give
    // their answer without a display.
    const std::string fault = coordinateFault(paths);
    if (!fault.empty()) {
        std::fprintf(stderr, "outlinetool: coordinates must be numbers within %g: %s\n", kMaxCoordinate, fault.c_str());
        return 1;
    }
    static const char* const kKinds[] = {"extrusion", "cookiecutter", "jewelbox", "stencil", "stencilbox", "emboss"};
    // The name is looked up here so that conversionTypeFromName is called with listed kinds only.
    // A new kind has to be added to this list as well.
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) return usage();
    platform::OffscreenCanvas canvas;
    if (!canvas.open("outlinetool", 64, 64)) {
        std::fprintf(stderr, "outlinetool: cannot open a GL context for the footprints: %s\n", SDL_GetError());
        return 1;
    }
    int rc = 1;
    {
        // The document lives in this inner block and is destroyed before canvas.close(), while the
        // GL context is still open.
        ToolDocument document(bedKind, bed);
        std::string why;
        // Three outcomes follow: refused by the conversion, built but not written, or written. rc
        // stays 1 in the first two.
        if (!convertOutlinesTo3D(conversionTypeFromName(kind.c_str()), document.target, paths, document.bedLimits(), fit, false,
                                 false)) {
            std::fprintf(stderr, "outlinetool: %s (%s); %s not written\n", document.refusal().c_str(), kind.c_str(),
                         out.c_str());
        } else if (!document.writeStl(out, why)) {
            std::fprintf(stderr, "outlinetool: %s: %s\n", out.c_str(), why.c_str());
        } else {
            // Merged a second time just to measure what is printed. Nine floats make a triangle,
            // so 108 floats are reported as 12 triangles.
            std::vector<float> triangles;
            document.editor.scene.mergeTriangles(document.pool, triangles, true, false, false, false, 0, Vec3());
            Box3 world;
            for (size_t i = 0; i + 2 < triangles.size(); i += 3)
                world.addPoint(Vec3(triangles[i], triangles[i + 1], triangles[i + 2]));
            std::printf("models %d, meshes %zu, triangles %zu, box (%g, %g, %g) - (%g, %g, %g)\n",
                        document.editor.scene.countNotDeleted(), document.pool.meshes.size(), triangles.size() / 9,
                        world.min.x, world.min.y, world.min.z, world.max.x, world.max.y, world.max.z);
            // An empty answer means the print fits. The result is printed for information and does
            // not change the exit status.
            const std::string check = document.bedCheck();
            std::printf("bed check: %s\n", check.empty() ? "fits" : check.c_str());
            // A model made without some of the outlines is written, but the run did not do all it was asked.
            const std::string notice = document.notice();
            if (!notice.empty()) std::fprintf(stderr, "outlinetool: %s; %s holds the rest\n", notice.c_str(), out.c_str());
            rc = notice.empty() ? 0 : 1;
        }
    }
    canvas.close();
    return rc;
}

// Builds a mesh for each letter, merges them into one triangle list and writes that as a single
// STL. The text comes straight from the command line, not from a file.
int textStl(const std::string& text, const std::string& font, int style, const std::string& out) {
    SceneText letters;
    letters.text = text;
    buildTextLetterMeshes(letters, font, true, style, 50.0f, 3.0f);
    std::vector<float> triangles;
    for (const PLXRmesh& m : letters.letters) m.appendWorldTriangles(Matrix34(), triangles, true, false, Vec3(0, 0, 0));
    // Text made of blanks, for one, has no outlines and ends here without a file.
    if (triangles.empty()) {
        std::fprintf(stderr, "outlinetool: the text gives no letter with an outline; %s not written\n", out.c_str());
        return 1;
    }
    std::ostringstream os;
    // The STL is encoded in memory first, so a failure in the encoding leaves the output path
    // untouched.
    if (!stl::writeBinaryStl(os, triangles) || !writeFile(out, os.str())) {
        std::fprintf(stderr, "outlinetool: cannot write %s\n", out.c_str());
        return 1;
    }
    // This is the box the letters carry from their building, not one measured on the triangles
    // written.
    const Box3& b = letters.box;
    std::printf("letters %zu, triangles %zu, box (%g, %g, %g) - (%g, %g, %g)\n", letters.letters.size(),
                triangles.size() / 9, b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z);
    return 0;
}

// The pack itself is the "cache file"; DIR is the fonts folder; the list goes to a temporary folder.
class ToolFontFolders : public FontCloudFolders {
public:
    ToolFontFolders(std::string pack, std::string into, std::string listFolder)
        : pack_(std::move(pack)), into_(std::move(into)), list_(std::move(listFolder)) {}
    // The font manager keeps its list here. fontPack passes a throwaway folder, so lists from
    // earlier runs play no part.
    std::string cloudFolder() const override { return list_; }
    std::string cacheFolder() const override { return into_; }
    std::string fontsFolder() const override { return into_; }
    // The entry asked about is ignored: whichever it is, the answer is the pack named on the
    // command line.
    std::string cachePathOf(const FontEntryRef&) const override { return pack_; }

private:
    std::string pack_, into_, list_;
};

int fontPack(const std::string& pack, std::string into, const std::string& id) {
    while (into.size() > 1 && into.back() == '/') into.pop_back();
    // The target is made absolute: "fonts/" first loses its slash and, run from /work, becomes
    // "/work/fonts". The trimming above stops at one character, so "/" stays itself.
    if (!into.empty() && into[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return 1;
        into = std::string(cwd) + "/" + into;
    }
    char pattern[] = "/tmp/outlinetool-XXXXXX";
    // mkdtemp fills in the array and returns a pointer to it, so listFolder is valid as long as
    // pattern is.
    const char* listFolder = mkdtemp(pattern);
    if (!listFolder || !path(into).mkdirp()) {
        std::fprintf(stderr, "outlinetool: cannot make folders\n");
        return 1;
    }
    int rc = 0;
    {
        // The inner block ends the manager, then the folders it was given, before the list folder
        // is deleted below. The order of declaration matters: what is declared last is destroyed
        // first.
        ToolFontFolders folders(pack, into, listFolder);
        FontManager manager(folders);
        FT_Library library = nullptr;
        FT_Init_FreeType(&library);
        FontManager::FontMap fonts;
        std::vector<std::string> refused;
        // Fonts turned down one by one are collected in refused and do not by themselves fail the
        // run; a false result does.
        if (!manager.extractFontPack(FontEntryRef{id, pack}, library, fonts, nullptr, &refused)) {
            std::fprintf(stderr, "outlinetool: cannot extract %s\n", pack.c_str());
            rc = 1;
        }
        FT_Done_FreeType(library);
        // The output is tab-separated with the kind of line in the first field: font, key or
        // refused. It is printed after a failed extraction too, showing how far it got.
        for (const auto& [name, fontPath] : fonts) std::printf("font\t%s\t%s\n", name.c_str(), fontPath.c_str());
        for (const auto& [key, name] : manager.listSnapshot()) std::printf("key\t%s\n", key.c_str());
        for (const std::string& name : refused) std::printf("refused\t%s\n", name.c_str());
    }
    // Removed on success and failure alike, since both reach this line.
    deleteWithShell(listFolder, false);
    return rc;
}

// The whole string must be a number: "1.5" passes, while "1.5x", "" and " 1" are refused.
// from_chars does not depend on the locale, so the decimal sign is always a point.
bool parseFloat(const std::string& s, float& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("outlinetool");
    setLogToConsole(false);
    if (argc < 3) return usage();
    // argv[2] means something else to some commands: the text itself for "text", the zip for
    // "fontpack" and the first option for "build".
    const std::string cmd = argv[1], in = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    std::vector<BezierPath> paths;
    if (cmd == "dump") {
        if (!args.empty()) return usage();
        return loadPaths(in, paths) ? dump(paths) : 1;
    }
    if (cmd == "convert") {
        if (args.size() != 1) return usage();
        return loadPaths(in, paths) ? convert(paths, args[0]) : 1;
    }
    if (cmd == "cutter") {
        if (args.size() != 2 || args[0] != "--out") return usage();
        return loadPaths(in, paths) ? cutter(paths, args[1]) : 1;
    }
    if (cmd == "draw") {
        DrawOptions opt;
        for (size_t i = 0; i < args.size(); ++i) {
            // An option that needs a value but stands last matches no branch with hasValue and so
            // ends in the usage text.
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--screenshot" && hasValue) {
                opt.screenshot = args[++i];
            } else if (args[i] == "--width" && hasValue) {
                if (!parseFloat(args[++i], opt.width) || opt.width < 0) return usage();
            } else if (args[i] == "--dashes" && hasValue) {
                std::stringstream ss(args[++i]);
                std::string item;
                // "4,2" gives the dashes 4 and 2. An empty piece, as in "4,,2", is not a number
                // and refuses the line.
                while (std::getline(ss, item, ',')) {
                    float d = 0;
                    if (!parseFloat(item, d) || d < 0) return usage();
                    opt.dashes.push_back(d);
                }
            } else if (args[i] == "--markers") {
                opt.markers = true;
            } else if (args[i] == "--texture" && hasValue) {
                opt.texture = args[++i];
            } else {
                return usage();
            }
        }
        if (opt.screenshot.empty()) return usage();
        return loadPaths(in, paths) ? draw(paths, opt) : 1;
    }
    if (cmd == "build") {
        // "build" takes no positional input: in holds the first option.
        std::vector<std::string> all(argv + 2, argv + argc);
        std::string kind, file, out;
        bool fit = true;
        // The bed used when neither --area nor --round is given: x and y are its half-width or
        // extent on the plate, z its height, which no option changes.
        Vec3 bed(65, 65, 130);
        // 0 stands for the round bed and 1 for the rectangular one. Of --area and --round the
        // later one wins, as each sets x, y and the kind.
        int32_t bedKind = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            const bool hasValue = i + 1 < all.size();
            if (all[i] == "--kind" && hasValue) kind = all[++i];
            else if (all[i] == "--in" && hasValue) file = all[++i];
            else if (all[i] == "--out" && hasValue) out = all[++i];
            else if (all[i] == "--no-fit") fit = false;
            else if (all[i] == "--area" && hasValue) {
                const std::string v = all[++i];
                const size_t comma = v.find(',');
                // "200,150" sets x to 200 and y to 150. A second comma stays in the second part,
                // which then is no number and is refused.
                if (comma == std::string::npos || !parseFloat(v.substr(0, comma), bed.x) ||
                    !parseFloat(v.substr(comma + 1), bed.y))
                    return usage();
                bedKind = 1;
            } else if (all[i] == "--round" && hasValue) {
                if (!parseFloat(all[++i], bed.x)) return usage();
                bed.y = bed.x;
                bedKind = 0;
            } else {
                return usage();
            }
        }
        if (kind.empty() || file.empty() || out.empty()) return usage();
        return loadPaths(file, paths) ? build(kind, paths, out, fit, bedKind, bed) : 1;
    }
    if (cmd == "text") {
        std::string font, out;
        // Read as a float because parseFloat is the one number reader here, then cut to an integer
        // for textStl: "3" gives 3 and "2.7" gives 2.
        float style = 0;
        for (size_t i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--font" && hasValue) font = args[++i];
            else if (args[i] == "--out" && hasValue) out = args[++i];
            else if (args[i] == "--style" && hasValue && parseFloat(args[i + 1], style)) ++i;
            else return usage();
        }
        if (out.empty()) return usage();
        return textStl(in, font, static_cast<int>(style), out);
    }
    if (cmd == "fontpack") {
        // Without --id the fonts go into the folder "pack" under the target.
        std::string into, id = "pack";
        for (size_t i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--into" && hasValue) into = args[++i];
            else if (args[i] == "--id" && hasValue) id = args[++i];
            else return usage();
        }
        if (into.empty()) return usage();
        return fontPack(in, into, id);
    }
    if (cmd == "trace") {
        std::string out;
        // The value is looked at before the index moves on, so a word that is not a number falls
        // to the usage text.
        float threshold = 129;
        for (size_t i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--out" && hasValue) out = args[++i];
            else if (args[i] == "--threshold" && hasValue && parseFloat(args[i + 1], threshold)) ++i;
            else return usage();
        }
        // The limits are the useful extremes: at 0 every pixel is foreground, and at 256 none is,
        // as a byte ends at 255. A fraction is dropped, so 128.5 works as 128.
        if (out.empty() || threshold < 0 || threshold > 256) return usage();
        return trace(in, out, static_cast<int>(threshold));
    }
    return usage();
}
