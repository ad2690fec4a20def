/*
 * Checks the text format of UI shapes and the rules for drawing them. The grammar tests pass short
 * texts to UiShapeSet::loadText and look at the parts that find returns, or at the messages
 * LogCapture gathers. The later tests cover the colour a part is drawn in, the turning and
 * projecting of vertices, and the shipped EditHandles file, which goes through the same set from
 * disk.
 */
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include "log_capture.h"
#include "view/ui_shapes.h"

namespace {

TEST(UiShapesGrammar, PartsShapesAndColourRegisters) {
    UiShapeSet set;
    ASSERT_TRUE(set.loadText("v 1 2 3\n"                     // before any shape: a fan of the empty name
                             "shape Empty\n"
                             "outline\n"
                             "shape A\n"
                             "v 0 0 0\n"                      // goes into the strip begun by "shape"
                             "tristrip\n"
                             "colour 0xff00ff00\n"            // applies to the next part only
                             "v 1 1 1\n"
                             "outline\n"
                             "v 2 2 2\n"
                             "# comment\r\n"
                             "\r\n"
                             "unknown tokens are skipped\n"
                             "shape A\n"
                             "v 9 9 9\n"));
    ASSERT_TRUE(set.find(""));
    EXPECT_EQ(set.find("")->parts.at(0).mode, 6);
    EXPECT_EQ(set.find("")->parts[0].vertices.at(0), Vec3(1, 2, 3));
    // Its only part, the outline, got no vertices, and a shape left without any vertex is not
    // kept.
    EXPECT_FALSE(set.find("Empty"));
    const UiShape* a = set.find("A");
    ASSERT_TRUE(a);
    // One part for the strip begun by "shape", one for "tristrip" and one for "outline"; the
    // second "shape A" adds nothing.
    ASSERT_EQ(a->parts.size(), 3u);
    EXPECT_EQ(a->parts[0].mode, 5);
    EXPECT_EQ(a->parts[1].mode, 5);
    // The colour line came after "tristrip" had begun this part, so it lands on the outline that
    // follows and this part keeps 0.
    EXPECT_EQ(a->parts[1].colour, 0u);
    EXPECT_EQ(a->parts[1].selectionColour, 0xff0000ffu);
    EXPECT_EQ(a->parts[2].mode, 3);
    EXPECT_EQ(a->parts[2].colour, 0xff00ff00u);
    EXPECT_EQ(a->parts[2].vertices.at(0), Vec3(2, 2, 2));  // the first definition of A won
}

TEST(UiShapesGrammar, NumbersAndNamedFloats) {
    UiShapeSet set;
    // Names are looked up as each vertex is read: the first uses w as 2.5, and the later change to
    // 4 reaches only the second.
    ASSERT_TRUE(set.loadText("float w = 2.5\nfloat 7 = 1\nshape S\nv -w 0 w\nfloat w = 4\nv w --3 7\n"
                             "v 1.5abc -0 0\n"));
    const auto& v = set.find("S")->parts.at(0).vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], Vec3(-2.5f, 0, 2.5f));
    EXPECT_EQ(v[1].x, 4.f);
    EXPECT_EQ(v[1].y, 3.f);  // only the first minus is removed and negates "-3"
    EXPECT_EQ(v[1].z, 1.f);  // a named number that looks like a numeral wins
    // Reading stops at the first character that cannot belong to the number, so the trailing
    // letters are ignored.
    EXPECT_EQ(v[2].x, 1.5f);
}

TEST(UiShapesGrammar, BadNumberIsLoggedAndEarlierShapesStay) {
    LogCapture log;
    UiShapeSet set;
    EXPECT_FALSE(set.loadText("shape Kept\nv 0 0 0\nshape Lost\nv 1 1 1\nv 1 2\n", "test.ashape"));
    EXPECT_TRUE(set.find("Kept"));
    EXPECT_FALSE(set.find("Lost"));
    EXPECT_TRUE(log.contains("test.ashape line 5: invalid stof argument"));
    // 1e99 is beyond the largest float, about 3.4e38.
    EXPECT_FALSE(set.loadText("float big = 1e99\n"));
    EXPECT_TRUE(log.contains("stof argument out of range"));
}

TEST(UiShapesGrammar, OversizePartsAreRefusedAtLoad) {
    std::string text = "shape Big\n";
    // With 1001 vertices the strip is over the limit. Only that part is dropped: the load still
    // succeeds and the outline after it stays in the shape.
    for (int i = 0; i < 1001; ++i) text += "v 0 0 0\n";
    text += "outline\nv 1 1 1\n";
    UiShapeSet set;
    LogCapture log;
    EXPECT_TRUE(set.loadText(text));
    ASSERT_TRUE(set.find("Big"));
    ASSERT_EQ(set.find("Big")->parts.size(), 1u);
    EXPECT_EQ(set.find("Big")->parts[0].mode, 3);
    EXPECT_TRUE(log.contains("over the limit"));
}

TEST(UiShapesColours, SelectionPickAndOutlineRules) {
    UiShapePart fill;
    fill.mode = 5;
    fill.colour = 0x80112233u;
    fill.selectionColour = 0xff00ff00u;
    UiShapePart outline = fill;
    outline.mode = 3;
    // The second argument is a pick colour, and 0 means normal drawing. Selection then changes
    // fills only; an outline keeps its own colour.
    EXPECT_EQ(fill.drawColour(false, 0), 0x80112233u);
    EXPECT_EQ(fill.drawColour(true, 0), 0xff00ff00u);
    EXPECT_EQ(outline.drawColour(true, 0), 0x80112233u);
    // A pick colour overrides both the part's colour and the selection, for outlines too, and its
    // top byte is forced to ff. 26 is 0x1a, which lies in the lowest byte, red.
    EXPECT_EQ(fill.drawColour(true, 26), 0xff00001au);  // red 26, green 0, blue 0, opaque
    EXPECT_EQ(outline.drawColour(false, 0x00334455u), 0xff334455u);
}

TEST(UiShapesPlacement, OrientationTable) {
    const Vec3 v{1, 2, 3};
    const Vec3 expected[12] = {{1, 2, 3}, {1, -2, 3}, {3, 2, 1}, {3, -2, 1}, {1, 3, 2},  {1, 3, -2},
                               {3, 1, 2}, {3, 1, -2}, {2, 3, 1}, {-2, 3, 1}, {2, 1, 3}, {-2, 1, 3}};
    // The scale applies after the axes are swapped or negated: orientation 3 turns (1, 2, 3) into
    // (3, -2, 1) and then (6, -4, 2).
    for (int o = 0; o < 12; ++o) EXPECT_EQ(orientShapeVertex(v, o, 2.f), expected[o] * 2.f) << o;
    Matrix34 view;
    view.setTranslation({0, 0, -100});
    // At a depth of 100 both axes grow by a factor of 8, so 10 and 5 become 80 and 40. With the
    // last argument true the point is only moved by the view.
    const Vec3 p = projectShapePoint({10, 5, 0}, view, false);
    EXPECT_FLOAT_EQ(p.x, 80.f);
    EXPECT_FLOAT_EQ(p.y, 40.f);
    EXPECT_EQ(projectShapePoint({10, 5, 0}, view, true), Vec3(10, 5, -100));
}

TEST(UiShapesShipped, EditHandlesDefineEveryDrawnName) {
    UiShapeSet set;
    LogCapture log;
    ASSERT_TRUE(set.load(std::string(KVQ_SOURCE_DIR) + "/resources/uishapes/EditHandles.ashape"));
    for (const char* name : {"MirrorArrow", "LeftJustify", "CentreJustify", "RightJustify", "LeftJustifyTouch",
                             "CentreJustifyTouch", "RightJustifyTouch", "StretchArrow"}) {
        const UiShape* s = set.find(name);
        ASSERT_TRUE(s) << name;
        for (const UiShapePart& p : s->parts) {
            EXPECT_LE(p.vertices.size(), UiShapeSet::kMaxPartVertices);
            EXPECT_NE(p.colour >> 24, 0u) << name;  // visible, opaque colours
        }
    }
    // Parse errors are logged with the word "line" and a number, so its absence means that none
    // was reported for the file.
    EXPECT_FALSE(log.contains("line"));
}

}  // namespace
