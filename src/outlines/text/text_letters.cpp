/*
 * Builds 3D letters from a string: a font face is opened, the text is cleaned and cut into lines,
 * each line is shaped, glyph outlines become Bezier paths, and the paths are aligned, extruded and
 * optionally centred as meshes. The 2D half ends in paths grouped by line, which the mesh half
 * needs for alignment. The steps share one FreeType face whose size and glyph slot are mutable:
 * the size must be set before a glyph is loaded or measured, and each load overwrites the one
 * before. Outline coordinates are pixels divided by two.
 */
#include "outlines/text/text_letters.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>

#include "app/core/text.h"
#include "model/snap_point.h"
#include "ovu/ui_manager.h"
#include "platform/installed_fonts.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "platform/text_shaping.h"

// The outputs are filled with the whole spec and face 0 first, so each early return means "no face
// suffix". "a.ttc?2" gives "a.ttc" and 2, while "a.ttc?" stays whole.
void splitFontFaceSpec(const std::string& spec, std::string& file, long& faceIndex) {
    file = spec;
    faceIndex = 0;
    const size_t q = spec.rfind('?');
    // The question mark plus digits may take 10 characters, so at most 9 digits reach std::stol,
    // which then cannot overflow a long.
    if (q == std::string::npos || q + 1 >= spec.size() || spec.size() - q > 10) return;
    for (size_t i = q + 1; i < spec.size(); ++i)
        if (spec[i] < '0' || spec[i] > '9') return;
    file = spec.substr(0, q);
    faceIndex = std::stol(spec.substr(q + 1));
}

uint32_t utf8NextCodePoint(const char*& p, const char* end) {
    size_t used = 0;
    const uint32_t cp = utf8Decode(p, static_cast<size_t>(end - p), used);
    p += used;
    return cp;
}

// On false both outputs are left as they were; a match without a file name counts as no match.
bool defaultTextFont(std::string& file, long& faceIndex) {
    platform::MatchedFont m;
    if (!platform::matchFont("sans-serif:outline=true", m) || m.file.empty()) return false;
    file = m.file;
    faceIndex = m.faceIndex;
    return true;
}

// A failed initialisation leaves library_ null, which makes openFace refuse every file.
GlyphFont::GlyphFont() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

GlyphFont::~GlyphFont() {
    // The face goes first: FT_Done_FreeType also destroys the library's remaining faces, so
    // releasing it afterwards would touch freed memory.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
}

bool GlyphFont::openFace(const std::string& file, long index) {
    if (!library_ || file.empty()) return false;
    // The new face is opened into a local and the old one released only on success, so a failed
    // attempt leaves the current face and its recorded name and index intact.
    FT_Face face = nullptr;
    if (FT_New_Face(library_, file.c_str(), index, &face) != 0) return false;
    if (face_) FT_Done_Face(face_);
    face_ = face;
    openedFile_ = file;
    openedFace_ = index;
    return true;
}

// An empty name goes straight to the default font without a warning.
bool GlyphFont::open(const std::string& fontFile) {
    if (!fontFile.empty()) {
        std::string file;
        long index = 0;
        splitFontFaceSpec(fontFile, file, index);
        if (openFace(file, index)) return true;
        const std::string message = "Font '" + fontFile + "' can't be found. Using default font";
        // The user is told: in the program by a box, in a tool by the box provider it chose
        // (the console's writes to stderr), the log only where neither exists.
        if (ovu::UIManager* ui = ovu::UIManager::instance())
            ui->showMessageBox(48, message, "Font not found");
        else if (platform::MessageBoxProvider* boxes = platform::chosenMessageBoxProvider())
            boxes->show({platform::MessageBoxIcon::Warning, "Font not found", message, {{0, "OK", true, true}}});
        else
            logError("%s", message.c_str());
    }
    std::string file;
    long index = 0;
    // The default comes as a separate file and index, so it bypasses splitFontFaceSpec and a "?"
    // in its path is not interpreted.
    if (defaultTextFont(file, index) && openFace(file, index)) return true;
    logError("No default font for text");
    return false;
}

namespace {

// 26.6 pixels at 96 dpi to outline units (half pixels).
float outlineUnits(FT_Pos r) {
    // 26.6 values have 64 steps per pixel, so 640 is 10 pixels and gives 5 units. The integer
    // halving drops an odd last bit.
    return static_cast<float>(r / 2) / 64.0f;
}

// Converts TrueType (conic) and PostScript (cubic) contours alike. Control points become handles,
// stored relative to their on-curve point, and not points of their own.
void addOutlineContours(const FT_Outline& outline, const Vec2& pen, BezierPath& path) {
    int start = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        // Contour ends are inclusive point indices; one that runs backwards or past the point
        // array stops the loop, keeping the contours already added.
        if (last < start || last >= outline.n_points) break;
        const int n = last - start + 1;
        const auto at = [&](int i) {
            const FT_Vector& v = outline.points[start + i];
            return Vec2(pen.x + outlineUnits(v.x), pen.y + outlineUnits(v.y));
        };
        const auto tag = [&](int i) { return FT_CURVE_TAG(outline.tags[start + i]); };
        const auto offCurve = [&](int i) { return tag(i) != FT_CURVE_TAG_ON; };
        BezierContour contour;
        contour.closed = 1;
        for (int i = 0; i < n; ++i) {
            // Neighbours wrap around, since a contour is closed and may begin with a control
            // point.
            const int prev = (i + n - 1) % n, next = (i + 1) % n;
            if (tag(i) == FT_CURVE_TAG_ON) {
                const Vec2 a = at(i);
                // A conic segment has one control point, stored only as the out handle of the
                // point before it. A cubic has two: the first is that out handle, the second the
                // in handle of the point after, hence the cubic test on prev.
                const Vec2 out = offCurve(next) ? at(next) - a : Vec2();
                const Vec2 in = tag(prev) == FT_CURVE_TAG_CUBIC ? at(prev) - a : Vec2();
                contour.addPoint(a, in, out);
            } else if (tag(i) == FT_CURVE_TAG_CONIC && tag(next) == FT_CURVE_TAG_CONIC) {
                // Two conic control points in a row imply an on-curve point halfway between them.
                // Controls at (0,0) and (10,0) add the point (5,0) with out handle (5,0).
                const Vec2 p = at(i), q = at(next);
                const Vec2 a((p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f);
                contour.addPoint(a, Vec2(), q - a);
            }
        }
        start = last + 1;
        if (!contour.points.empty()) path.addContour(std::move(contour));
    }
}

}  // namespace

namespace {

void setCharSize(FT_Face face, int charSize) {
    FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(charSize) * 64, static_cast<FT_F26Dot6>(charSize) * 64, 96, 96);
}

// The outline of a loaded glyph at the pen; the missing glyph's empty outline becomes a diamond.
BezierPath loadedGlyphPath(FT_Face face, FT_UInt index, const Vec2& pen) {
    BezierPath path;
    FT_Glyph glyph = nullptr;
    // FT_Get_Glyph makes a copy, so the flip below does not alter the face's slot; the copy must
    // be released on every path out.
    if (FT_Get_Glyph(face->glyph, &glyph) != 0) return path;
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return path;
    }
    // The matrix is 16.16 fixed point, 0x10000 being 1. It negates y because font outlines have y
    // up and the layout has y down.
    FT_Matrix flip{0x10000, 0, 0, -0x10000};
    FT_Glyph_Transform(glyph, &flip, nullptr);
    const FT_Glyph_Metrics& metrics = face->glyph->metrics;
    const FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    if (index == 0 && outline.n_contours == 0) {
        // w is half of w2, which puts the diamond's upper and lower corners over its middle.
        const long w = metrics.horiAdvance >> 7, w2 = metrics.horiAdvance >> 6;
        const long height = face->height != 0 ? face->height : 1;
        const auto scaled = [&](long v) {
            // Scales font units to whole pixels by the ratio of vertical advance to face height.
            // With height 1000 and advance 1280, an ascender of 800 gives 1024 in 26.6, so 16.
            return static_cast<float>(static_cast<int16_t>((v * metrics.vertAdvance / height) >> 6));
        };
        const float a = scaled(face->ascender), d = scaled(face->descender);
        BezierContour diamond;
        diamond.closed = 1;
        diamond.addPoint(pen);
        diamond.addPoint(Vec2(pen.x + w, pen.y - a));
        diamond.addPoint(Vec2(pen.x + w2, pen.y));
        diamond.addPoint(Vec2(pen.x + w, pen.y - d));
        path.addContour(std::move(diamond));
    } else {
        addOutlineContours(outline, pen, path);
    }
    FT_Done_Glyph(glyph);
    return path;
}

// The pen's step down to the next line: the vertical advance of the line feed's glyph.
float lineStep(FT_Face face) {
    // Needs the character size set beforehand and overwrites the glyph slot. If the glyph cannot
    // be loaded the step is 0 and the next line lands on the same baseline.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 10), FT_LOAD_NO_BITMAP) != 0) return 0.0f;
    return static_cast<float>(static_cast<int16_t>(face->glyph->metrics.vertAdvance) >> 7);
}

}  // namespace

// newLine is only ever set to true, so the caller has to clear it. The pen stays put when a glyph
// fails to load or is not an outline.
BezierPath glyphPath(GlyphFont& font, int charSize, uint32_t codePoint, Vec2& pen, bool& newLine) {
    FT_Face face = font.face();
    if (!face) return {};
    setCharSize(face, charSize);
    if (codePoint == 10) {
        pen.x = 0;
        pen.y += lineStep(face);
        newLine = true;
        return {};
    }
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return {};
    BezierPath path = loadedGlyphPath(face, index, pen);
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return path;
    pen.x += outlineUnits(face->glyph->advance.x);
    pen.y += outlineUnits(face->glyph->advance.y);
    return path;
}

namespace {

// The characters of a text as it is laid out, up to a first NUL. Every line break (CR LF as one)
// becomes a line feed, a tab takes the room of four spaces, and other control characters are
// dropped: no font has a glyph for them, so each was drawn as the missing-glyph diamond.
std::u32string layoutCodePoints(const std::string& text) {
    std::u32string in = utf8ToCodePoints(text);
    // Without a NUL, find returns npos and the minimum keeps the full length.
    in.resize(std::min(in.find(U'\0'), in.size()));
    std::u32string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        if (isLineBreakCodePoint(c)) {
            out += U'\n';
            if (c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') ++i;
        } else if (c == U'\t') {
            out.append(4, U' ');
        } else if (!isControlCodePoint(c)) {
            out += c;
        }
    }
    return out;
}

}  // namespace

void textGlyphPaths(GlyphFont& font, const std::string& text, float size, GlyphLines& lines) {
    FT_Face face = font.face();
    if (!face) return;
    // The fraction is dropped: size 25 gives 12 points.
    const int charSize = static_cast<int>(size / 2.0f);
    setCharSize(face, charSize);
    const std::u32string cps = layoutCodePoints(text);
    const float step = lineStep(face);
    // Each line in its reading order and shaped (joined Arabic, ligatures): the glyphs left to right.
    platform::ShapingFonts shaping(FT_LOAD_NO_BITMAP);
    float y = 0;
    for (size_t start = 0;;) {
        const size_t end = std::min(cps.find(U'\n', start), cps.size());
        const platform::ShapedLine line =
            platform::shapeLine(cps, static_cast<int>(start), static_cast<int>(end), face, shaping);
        std::vector<BezierPath> paths;
        for (const platform::ShapedGlyph& g : line.glyphs) {
            // Skipping a glyph does not shift the others, because each pen comes from the shaped
            // positions and not from a running sum.
            if (FT_Load_Glyph(face, g.glyph, FT_LOAD_NO_BITMAP) != 0) continue;
            // Pixels to outline units (half pixels), y down.
            const Vec2 pen((g.x + g.xOffset) / 2.0f, y - g.yOffset / 2.0f);
            BezierPath path = loadedGlyphPath(face, g.glyph, pen);
            if (!path.contours.empty()) paths.push_back(std::move(path));
        }
        // Lines without any outline are not stored, yet y still moves on, so blank lines keep
        // their height while indices in lines may differ from line numbers in the text.
        if (!paths.empty()) lines.push_back(std::move(paths));
        if (end >= cps.size()) break;
        y += step;
        start = end + 1;
    }
}

void buildTextLetterMeshes(SceneText& text, const std::string& fontFile, bool centre, int alignment, float size,
                           float depth) {
    GlyphFont font;
    GlyphLines lines;
    // If no font opens, lines stays empty and the text ends up with no letters and a reset box.
    if (font.open(fontFile)) textGlyphPaths(font, text.text, size, lines);

    std::vector<boundingBox> lineBoxes;
    boundingBox textBox;
    for (const std::vector<BezierPath>& line : lines) {
        boundingBox box;
        for (const BezierPath& path : line) box.growBox(path.bounds);
        lineBoxes.push_back(box);
        textBox.growBox(box);
    }
    text.letters.clear();
    text.box.reset();
    const float textWidth = textBox.maxX - textBox.minX;
    for (size_t l = 0; l < lines.size(); ++l) {
        const float lineWidth = lineBoxes[l].maxX - lineBoxes[l].minX;
        float dx = 0.0f;
        // Widths are those of the outlines, not of the advances. For a 40 wide line in a 100 wide
        // text, dx is 30 when centred and 60 when aligned right.
        switch (alignment & 3) {
            case 1: dx = (textWidth - lineWidth) / 2.0f; break;
            case 2: dx = textWidth - lineWidth; break;
            default: break;
        }
        for (const BezierPath& path : lines[l]) {
            if (path.contours.empty()) continue;
            PolygonSet set;
            path.flattenToPolygons(set, 0.2f);
            std::vector<Vec3> vertices, normals;
            // Fonts fill by the nonzero rule: components of a letter that overlap (an accent on its
            // base) make one solid, where the odd rule would cut the overlap out.
            set.extrude(vertices, normals, Vec3(dx, 0, 0), Vec3(0, depth, 0), true, true);
            if (vertices.empty()) continue;
            PLXRmesh mesh;
            const uint32_t k = static_cast<uint32_t>(vertices.size());
            mesh.indices.resize(k);
            // The extruded vertices are used in sequence without sharing, so the indices simply
            // count up and elementCount equals the vertex count.
            for (uint32_t i = 0; i < k; ++i) mesh.indices[i] = i;
            mesh.elementCount = k;
            // The box has to be taken before the vertices are moved into the mesh.
            mesh.box.fromVertices(vertices);
            mesh.vertices = std::move(vertices);
            mesh.normals = std::move(normals);
            text.box.addBox(mesh.box);
            text.letters.push_back(std::move(mesh));
        }
    }
    if (centre && !text.letters.empty()) {
        // Depth runs along y, so only x and z are centred. A box from 0 to 100 in x shifts by -50;
        // vertices, mesh boxes and text box must all move together.
        const Vec3 shift(-(text.box.min.x + text.box.max.x) / 2.0f, 0.0f, -(text.box.min.z + text.box.max.z) / 2.0f);
        for (PLXRmesh& mesh : text.letters) {
            for (Vec3& v : mesh.vertices) v = v + shift;
            mesh.box.translate(shift);
        }
        text.box.translate(shift);
    }
}

void installTextLetterBuilder() {
    // The lambda captures nothing and so depends on no object's lifetime. It ignores the colour,
    // treats a nonzero flag as centring and passes style on as the alignment.
    SceneText::letterBuilder() = [](SceneText& text, const std::string& fontPath, uint32_t /*colour*/, int flag,
                                    int style, float size, float depth) {
        buildTextLetterMeshes(text, fontPath, flag != 0, style, size, depth);
    };
}
