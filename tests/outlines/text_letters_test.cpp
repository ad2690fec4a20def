#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "model/mesh_check.h"
#include "model/scene_model.h"
#include "model/snap_point.h"
#include "outline_fixtures.h"
#include "outlines/text/text_letters.h"
#include "run_process.h"
#include "ovu/font_face.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "text_fonts.h"
#include "utf8_cases.h"

namespace {

// ---- UTF-8 ----

TEST(TextUtf8, DecodesValidTextAndBoundsEveryRead) {
    for (const Utf8Case& c : utf8Cases()) {
        // An exact-size heap copy, so a read past the end trips the address sanitizer.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        const char* p = exact.data();
        const char* end = p + exact.size();
        std::vector<uint32_t> got;
        while (p < end) got.push_back(utf8NextCodePoint(p, end));
        EXPECT_EQ(got, c.codePoints) << c.name;
        EXPECT_EQ(p, end) << c.name;
    }
}

TEST(TextFontSpec, FaceNumberOnlyFromATrailingQuestionMarkWithDigits) {
    struct Case {
        std::string spec, file;
        long face;
    };
    const std::vector<Case> cases = {
        {"/f/a.ttc?1", "/f/a.ttc", 1},   {"/f/a.ttf", "/f/a.ttf", 0},      {"/f/we?ird.ttf", "/f/we?ird.ttf", 0},
        {"/f/a?b.ttc?2", "/f/a?b.ttc", 2}, {"/f/a.ttc?", "/f/a.ttc?", 0},   {"/f/a.ttc?1x", "/f/a.ttc?1x", 0},
    };
    for (const Case& c : cases) {
        std::string file;
        long face = -1;
        splitFontFaceSpec(c.spec, file, face);
        EXPECT_EQ(file, c.file) << c.spec;
        EXPECT_EQ(face, c.face) << c.spec;
    }
}

// ---- glyph outlines against FreeType's own decomposition ----

struct FtSegment {
    Vec2 from, c1, c2, to;
    int kind = 1;  // 1 line, 2 conic, 3 cubic
};

Vec2 units(const FT_Vector* v) {
    return {static_cast<float>(v->x / 2) / 64.0f, static_cast<float>(v->y / 2) / 64.0f};
}

// The glyph loaded as the builder loads it (25 pt at 96 dpi, FT_LOAD_NO_BITMAP), flipped in y.
std::vector<std::vector<FtSegment>> freetypeSegments(const std::string& file, uint32_t codePoint) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<std::vector<FtSegment>> contours;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0) << file;
    if (!face) return contours;
    FT_Set_Char_Size(face, 25 * 64, 25 * 64, 96, 96);
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, codePoint), FT_LOAD_NO_BITMAP), 0);
    FT_Matrix flip{0x10000, 0, 0, -0x10000};
    FT_Outline_Transform(&face->glyph->outline, &flip);
    struct State {
        std::vector<std::vector<FtSegment>>* out;
        Vec2 pen;
    } state{&contours, {}};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* u) {
        auto* s = static_cast<State*>(u);
        s->out->emplace_back();
        s->pen = units(to);
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* u) {
        auto* s = static_cast<State*>(u);
        s->out->back().push_back({s->pen, {}, {}, units(to), 1});
        s->pen = units(to);
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
        auto* s = static_cast<State*>(u);
        s->out->back().push_back({s->pen, units(c), {}, units(to), 2});
        s->pen = units(to);
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
        auto* s = static_cast<State*>(u);
        s->out->back().push_back({s->pen, units(c1), units(c2), units(to), 3});
        s->pen = units(to);
        return 0;
    };
    EXPECT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &state), 0);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return contours;
}

bool near(const Vec2& a, const Vec2& b) {
    // Midpoints are taken after the half-pixel rounding here and before it in FreeType.
    return std::fabs(a.x - b.x) <= 1.0f / 32 && std::fabs(a.y - b.y) <= 1.0f / 32;
}

// Every curved piece FreeType reports starts at one of our anchors, whose outgoing handle reaches
// the first control point; a quadratic piece ends in an anchor without incoming handle, a cubic
// one in an anchor whose incoming handle reaches the second control point.
void expectSameCurves(const BezierPath& path, const std::string& file, uint32_t codePoint) {
    const auto ft = freetypeSegments(file, codePoint);
    ASSERT_EQ(path.contours.size(), ft.size());
    for (size_t c = 0; c < ft.size(); ++c) {
        const BezierContour& contour = path.contours[c];
        EXPECT_EQ(contour.closed, 1);
        const size_t n = contour.points.size();
        size_t curves = 0;
        for (const FtSegment& s : ft[c]) {
            if (s.kind == 1) continue;
            ++curves;
            size_t i = 0;
            while (i < n && !near(contour.points[i], s.from)) ++i;
            ASSERT_LT(i, n) << "no anchor at " << s.from.x << "," << s.from.y;
            const size_t j = (i + 1) % n;
            EXPECT_TRUE(near(contour.points[i] + contour.outHandles[i], s.c1));
            EXPECT_TRUE(near(contour.points[j], s.to));
            if (s.kind == 2)
                EXPECT_EQ(contour.inHandles[j], Vec2());
            else
                EXPECT_TRUE(near(contour.points[j] + contour.inHandles[j], s.c2));
        }
        EXPECT_GT(curves, 0u);
    }
}

TEST(TextGlyphs, QuadraticConicOnlyAndCubicOutlinesFollowFreeType) {
    struct Case {
        std::string file;
        uint32_t codePoint;
        size_t anchors;
    };
    const std::vector<Case> cases = {
        {text_fonts::generated("quad.ttf"), 'A', 2},   // P0, Q, P1
        {text_fonts::generated("quad.ttf"), 'B', 4},   // four conic points: four midpoints
        {text_fonts::generated("cubic.otf"), 'C', 2},  // P0, C1, C2, P3
    };
    for (const Case& c : cases) {
        GlyphFont font;
        ASSERT_TRUE(font.open(c.file));
        Vec2 pen;
        bool newLine = false;
        const BezierPath path = glyphPath(font, 25, c.codePoint, pen, newLine);
        ASSERT_EQ(path.contours.size(), 1u) << c.codePoint;
        EXPECT_EQ(path.contours[0].points.size(), c.anchors) << c.codePoint;
        expectSameCurves(path, c.file, c.codePoint);
    }
}

TEST(TextGlyphs, QuadraticPieceUsesItsControlPointAsFirstHandle) {
    GlyphFont font;
    ASSERT_TRUE(font.open(text_fonts::generated("quad.ttf")));
    Vec2 pen(10, 0);
    bool newLine = false;
    const BezierPath path = glyphPath(font, 25, 'A', pen, newLine);
    ASSERT_EQ(path.contours.size(), 1u);
    const BezierContour& c = path.contours[0];
    ASSERT_EQ(c.points.size(), 2u);
    // 1000 units per em at 25 pt, 96 dpi: 100 units are 3.33 px, flipped in y, in half pixels.
    EXPECT_NEAR(c.points[0].x, 10 + 100 * 25.0 * 96 / 72 / 1000 / 2, 0.05);
    EXPECT_NEAR(c.points[0].y, 0, 0.05);
    EXPECT_LT(c.outHandles[0].y, 0);  // Q lies above the base line: y grows downwards
    EXPECT_NEAR(c.points[0].x + c.outHandles[0].x, 10 + 300 * 25.0 * 96 / 72 / 1000 / 2, 0.05);
    EXPECT_EQ(c.inHandles[1], Vec2());
    EXPECT_EQ(c.outHandles[1], Vec2());
    EXPECT_FALSE(newLine);
}

TEST(TextGlyphs, MissingCharacterBecomesTheDiamond) {
    const std::string file = text_fonts::generated("quad.ttf");
    GlyphFont font;
    ASSERT_TRUE(font.open(file));
    Vec2 pen(4, 6);
    bool newLine = false;
    const BezierPath path = glyphPath(font, 25, 'Z', pen, newLine);
    ASSERT_EQ(path.contours.size(), 1u);
    const BezierContour& d = path.contours[0];

    FT_Face f = font.face();  // the slot still holds the .notdef glyph
    const long adv = f->glyph->metrics.horiAdvance, vert = f->glyph->metrics.vertAdvance;
    const float w = static_cast<float>(adv >> 7), w2 = static_cast<float>(adv >> 6);
    const float a = static_cast<int16_t>((f->ascender * vert / f->height) >> 6);
    const float dd = static_cast<int16_t>((f->descender * vert / f->height) >> 6);
    ASSERT_GT(w, 0);
    ASSERT_GT(a, 0);
    const std::vector<Vec2> expected = {{4, 6}, {4 + w, 6 - a}, {4 + w2, 6}, {4 + w, 6 - dd}};
    EXPECT_EQ(d.points, expected);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.outHandles[i], Vec2());
    EXPECT_NEAR(pen.x, 4 + w, 0.5);  // W is one pen advance
}

TEST(TextGlyphs, SizeSetsHalfItsValueInPointsAndThePenMovesByTheSlotAdvance) {
    const std::string file = text_fonts::dejaVuSans();
    ASSERT_FALSE(file.empty());
    GlyphFont font;
    ASSERT_TRUE(font.open(file));
    Vec2 pen;
    bool newLine = false;
    glyphPath(font, 25, 'W', pen, newLine);
    FT_Face f = font.face();
    EXPECT_EQ(f->size->metrics.x_ppem, 33);  // 25 pt at 96 dpi
    EXPECT_FLOAT_EQ(pen.x, static_cast<float>(f->glyph->advance.x / 2) / 64.0f);
    EXPECT_EQ(pen.y, 0.0f);

    Vec2 nl(7, 1);
    glyphPath(font, 25, '\n', nl, newLine);
    EXPECT_TRUE(newLine);
    EXPECT_EQ(nl.x, 0.0f);
    EXPECT_EQ(nl.y, 1.0f + static_cast<float>(static_cast<int16_t>(f->glyph->metrics.vertAdvance) >> 7));
}

// ---- letter meshes ----

SceneText built(const std::string& text, const std::string& font, bool centre = false, int alignment = 0) {
    SceneText t;
    t.text = text;
    buildTextLetterMeshes(t, font, centre, alignment, 50.0f, 3.0f);
    return t;
}

TEST(TextLetters, EmptyTextSpacesAndLines) {
    const std::string font = text_fonts::dejaVuSans();
    ASSERT_FALSE(font.empty());
    const SceneText empty = built("", font);
    EXPECT_TRUE(empty.letters.empty());
    EXPECT_TRUE(empty.box.isEmpty());

    const SceneText ab = built("AB", font), spaced = built("A B", font);
    ASSERT_EQ(spaced.letters.size(), 2u);
    ASSERT_EQ(ab.letters.size(), 2u);
    GlyphFont f;
    ASSERT_TRUE(f.open(font));
    Vec2 pen;
    bool nl = false;
    glyphPath(f, 25, ' ', pen, nl);
    EXPECT_GT(pen.x, 0);
    EXPECT_NEAR(spaced.letters[1].box.min.x - ab.letters[1].box.min.x, pen.x, 1e-3);

    // Each newline moves the pen down by the same step; an empty line makes no entry.
    const SceneText one = built("b", font), two = built("a\nb", font), three = built("a\n\nb", font);
    ASSERT_EQ(three.letters.size(), 2u);
    const float step = two.letters[1].box.min.z - one.letters[0].box.min.z;
    EXPECT_GT(step, 5.0f);
    EXPECT_NEAR(three.letters[1].box.min.z - two.letters[1].box.min.z, step, 1e-3);

    for (const PLXRmesh& m : ab.letters) {
        EXPECT_EQ(m.elementCount, m.vertices.size());
        EXPECT_EQ(m.indices.size(), m.vertices.size());
        EXPECT_EQ(m.normals.size(), m.vertices.size());
        EXPECT_EQ(m.indices.back(), m.vertices.size() - 1);
        EXPECT_EQ(m.box.min.y, 0.0f);
        EXPECT_EQ(m.box.max.y, 3.0f);
    }
}

// Control characters have no glyph in any font: each was drawn as the missing-glyph diamond. A
// line break of any kind (CR LF as one) lays the text out as a line feed does, a tab as four
// spaces, and any other control character takes no room. Each text is built as the text it
// stands for, letter for letter, and every letter is a closed solid.
TEST(TextLetters, ControlCharactersBreakLinesOrTakeNoRoom) {
    const std::string font = text_fonts::dejaVuSans();
    ASSERT_FALSE(font.empty());
    struct Case {
        const char* name;
        std::string text, laidOutAs;
    };
    const Case cases[] = {
        {"carriage return", "ab\rcd", "ab\ncd"},
        {"CR LF", "ab\r\ncd", "ab\ncd"},
        {"CR LF then LF", "ab\r\n\ncd", "ab\n\ncd"},
        {"two carriage returns", "ab\r\rcd", "ab\n\ncd"},
        {"LF CR", "ab\n\rcd", "ab\n\ncd"},
        {"vertical tab and form feed", "a\vb\fc", "a\nb\nc"},
        {"next line, line and paragraph separators", "a\u0085b\u2028c\u2029d", "a\nb\nc\nd"},
        {"tab", "a\tb", "a    b"},
        {"tabs in a line of two", "x\n\ty\tz", "x\n    y    z"},
        {"escape, bell, backspace, DEL", "a\x1b" "[b\x07" "c\x08" "d\x7f", "a[bcd"},
        {"C1 controls", "a\u0080b\u009bc", "abc"},
        {"a trailing carriage return", "ab\r", "ab\n"},
    };
    for (const Case& c : cases) {
        const SceneText got = built(c.text, font), want = built(c.laidOutAs, font);
        EXPECT_FALSE(want.letters.empty()) << c.name;
        if (got.letters.size() != want.letters.size()) {
            ADD_FAILURE() << c.name << ": " << got.letters.size() << " letters where " << want.letters.size()
                          << " stand";
            continue;
        }
        for (size_t i = 0; i < got.letters.size(); ++i) {
            EXPECT_EQ(got.letters[i].vertices, want.letters[i].vertices) << c.name << ", letter " << i;
            const MeshCheck check = checkMesh(got.letters[i]);
            EXPECT_TRUE(check.closed() && check.nonFiniteVertices == 0 && check.volume > 0.0)
                << c.name << ", letter " << i << ": " << check.summary();
        }
    }
}

TEST(TextLetters, AlignmentShiftsOnlyTheNarrowerLine) {
    const std::string font = text_fonts::dejaVuSans();
    ASSERT_FALSE(font.empty());
    const SceneText left = built("mm\nij", font, false, 0);
    ASSERT_EQ(left.letters.size(), 4u);
    const auto lineMinMax = [](const SceneText& t, size_t first, float& lo, float& hi) {
        lo = std::min(t.letters[first].box.min.x, t.letters[first + 1].box.min.x);
        hi = std::max(t.letters[first].box.max.x, t.letters[first + 1].box.max.x);
    };
    float lo0, hi0, lo1, hi1;
    lineMinMax(left, 0, lo0, hi0);
    lineMinMax(left, 2, lo1, hi1);
    const float diff = (hi0 - lo0) - (hi1 - lo1);
    ASSERT_GT(diff, 5.0f);

    struct Case {
        int alignment;
        float shift;
    };
    for (const Case& c : {Case{1, diff / 2}, Case{2, diff}, Case{3, 0.0f}, Case{4 | 2, diff}}) {
        const SceneText t = built("mm\nij", font, false, c.alignment);
        ASSERT_EQ(t.letters.size(), 4u);
        // The flattened box differs from the outline box by less than the tolerance.
        for (size_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(t.letters[i].box.min.x, left.letters[i].box.min.x);
        for (size_t i = 2; i < 4; ++i)
            EXPECT_NEAR(t.letters[i].box.min.x - left.letters[i].box.min.x, c.shift, 0.25f) << c.alignment;
    }
    const SceneText single = built("ij", font, false, 0), singleRight = built("ij", font, false, 2);
    EXPECT_FLOAT_EQ(singleRight.letters[0].box.min.x, single.letters[0].box.min.x);
}

// A word typed for a 3D text is built as it reads: each letter's solid where hb-shape puts its
// glyph's ink (right to left, the first letter rightmost, Arabic joined into its contextual forms
// and lam-alef), not the letters of the word from left to right.
TEST(TextLetters, HebrewAndArabicLettersStandWhereHbShapePutsTheirGlyphs) {
    const std::string font = text_fonts::dejaVuSans();
    ASSERT_FALSE(font.empty());
    const std::regex glyph(R"(\{"g":\d+,"cl":\d+,"dx":(-?\d+),"dy":-?\d+,"ax":(-?\d+),"ay":-?\d+,"xb":(-?\d+),"yb":-?\d+,"w":(-?\d+))");
    for (const char* word : {"אבג", "שלום עולם", "سلام", "مرحبا بكم", "لا"}) {
        SCOPED_TRACE(word);
        const SceneText t = built(word, font);  // 25 pt at 96 dpi
        // hb-shape in font units; outline units are half pixels at 100/3 pixels per em.
        const ProcessResult r = runProcess({"hb-shape", font, "--no-glyph-names", "--output-format=json",
                                            "--show-extents", "--", word});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        FT_Library lib = nullptr;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        ASSERT_EQ(FT_New_Face(lib, font.c_str(), 0, &face), 0);
        const double scale = 25.0 * 96 / 72 / face->units_per_EM / 2;
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        std::vector<std::pair<double, double>> expected, ours;
        double pen = 0;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), glyph), e; it != e; ++it) {
            const double x = pen + std::stod((*it)[1]) + std::stod((*it)[3]), w = std::stod((*it)[4]);
            if (w > 0) expected.emplace_back(x * scale, (x + w) * scale);
            pen += std::stod((*it)[2]);
        }
        for (const PLXRmesh& m : t.letters) ours.emplace_back(m.box.min.x, m.box.max.x);
        std::sort(ours.begin(), ours.end());
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t k = 0; k < ours.size(); ++k) {
            SCOPED_TRACE(k);
            // Hinted advances against unhinted ones: a pixel or so.
            EXPECT_NEAR(ours[k].first, expected[k].first, 1.5);
            EXPECT_NEAR(ours[k].second, expected[k].second, 1.5);
        }
    }
}

TEST(TextLetters, CentringMovesXAndZOnly) {
    const std::string font = text_fonts::dejaVuSans();
    const SceneText t = built("Hg\nx", font, true, 1);
    ASSERT_EQ(t.letters.size(), 3u);
    EXPECT_NEAR(t.box.min.x, -t.box.max.x, 1e-3);
    EXPECT_NEAR(t.box.min.z, -t.box.max.z, 1e-3);
    EXPECT_EQ(t.box.min.y, 0.0f);
    EXPECT_EQ(t.box.max.y, 3.0f);
    Box3 fromVertices;
    for (const PLXRmesh& m : t.letters)
        for (const Vec3& v : m.vertices) fromVertices.addPoint(v);
    EXPECT_NEAR(fromVertices.min.x, t.box.min.x, 1e-4);
    EXPECT_NEAR(fromVertices.max.z, t.box.max.z, 1e-4);
}

// ---- opening ----

// Fonts draw by the nonzero rule: accented letters whose components overlap (a ring on an A, a
// cedilla or ogonek on a stem) must come out as one closed solid per letter.
TEST(TextLetters, EveryLatinLetterOfTheInstalledFacesIsAClosedSolid) {
    std::u32string all;
    for (char32_t c = 0x21; c <= 0x17F; ++c)
        if (c < 0x7F || c > 0xA0) all.push_back(c);
    std::vector<std::string> faces;
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".ttf") faces.push_back(e.path().string());
    }
    ASSERT_FALSE(faces.empty());
    for (const std::string& face : faces) {
        const SceneText t = built(ovu::encodeUtf8(all), face);
        EXPECT_GT(t.letters.size(), all.size() / 2) << face;
        bool bad = false;
        for (const PLXRmesh& m : t.letters) {
            const MeshCheck d = checkMesh(m);
            bad |= !d.closed() || d.touchingEdges || d.nonFiniteVertices || !(d.volume > 0.0);
        }
        if (!bad) continue;
        // Letter by letter, to name the culprits.
        for (char32_t c : all) {
            const SceneText one = built(ovu::encodeUtf8(std::u32string(1, c)), face);
            for (const PLXRmesh& m : one.letters) {
                const MeshCheck d = checkMesh(m);
                EXPECT_TRUE(d.closed() && !d.touchingEdges && !d.nonFiniteVertices && d.volume > 0.0)
                    << face << " U+" << std::hex << uint32_t(c) << std::dec << ": " << d.summary();
            }
        }
    }
}

TEST(TextFontOpen, CollectionFacesPathsWithQuestionMarksAndMissingFiles) {
    const std::string wqy = text_fonts::wqyCollection();
    ASSERT_FALSE(wqy.empty());
    ovu::UIManager ui;
    ScriptedMessageBoxes boxes;  // any box not expected here fails the test
    GlyphFont f0, f1;
    ASSERT_TRUE(f0.open(wqy));
    ASSERT_TRUE(f1.open(wqy + "?1"));
    EXPECT_EQ(f1.face()->face_index, 1);
    EXPECT_NE(std::string(f0.face()->family_name), std::string(f1.face()->family_name));

    TempDir dir;
    const std::string odd = dir.file("we?ird.ttf");
    std::filesystem::copy_file(text_fonts::generated("quad.ttf"), odd);
    GlyphFont q;
    ASSERT_TRUE(q.open(odd));
    EXPECT_EQ(q.openedFile(), odd);
    EXPECT_TRUE(boxes.shown().empty());

    boxes.expectBox(0);
    const std::string missing = dir.file("gone.ttf");
    const SceneText t = built("A", missing);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Font not found");
    EXPECT_EQ(shown[0].message, "Font '" + missing + "' can't be found. Using default font");
    EXPECT_EQ(t.letters.size(), 1u);  // set in the default font
}

TEST(TextFontOpen, SceneModelBuildsCentredLettersThroughTheSeam) {
    const TextLetterBuilder saved = SceneText::letterBuilder();
    installTextLetterBuilder();
    SceneModel model;
    model.makeText("Kv", "DejaVu Sans", "DejaVuSans.ttf", text_fonts::dejaVuSans(), 0, 0xff0000ffu, 0);
    SceneText::letterBuilder() = saved;
    ASSERT_EQ(model.text.letters.size(), 2u);
    EXPECT_NEAR(model.text.box.min.x, -model.text.box.max.x, 1e-3);
    EXPECT_NEAR(model.text.box.min.z, -model.text.box.max.z, 1e-3);
    ASSERT_FALSE(model.snapPoints.empty());
    const Vec3 snap = model.snapPoints[0].position();
    EXPECT_NEAR(snap.x, 0, 1e-3);
    EXPECT_NEAR(snap.y, 0, 1e-3);
    EXPECT_NEAR(snap.z, 0, 1e-3);
}

}  // namespace
