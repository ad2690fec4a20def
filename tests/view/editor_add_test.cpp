/*
 * Drives the editor's add commands for meshes, mesh ranges, shapes, text and images, along with
 * document save and load and the background, and checks the scene, the undo index and the message
 * boxes afterwards. The fixture ties one editor to a host, a mesh pool and a font double, so a
 * test calls a command and reads the results from those shared objects. A command that is to show
 * a box needs its answer queued first; the text is read afterwards. Tests that depend on exact
 * model and history positions for several cases build a new editor for each case. The last test
 * reaches the editor through a canvas instead.
 */
#include "kvq_build_paths.h"
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <functional>

#include "../model/model_test_support.h"
#include "model/primitives.h"
#include "ovu/file_problem.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

const std::string kFixtures = std::string(KVQ_SOURCE_DIR) + "/tests/fixtures/view";

// Families resolve to a file that opens (so the letter double makes letters), except "NoLetters".
struct FakeFonts : IFontsProvider {
    // Holds each lookup as "family|file" in call order, so a test can compare the whole list and
    // catch an extra lookup as well as a wrong one.
    std::vector<std::string> asked;
    std::string findFontFile(const std::string& family, const std::string& fontFile) override {
        asked.push_back(family + "|" + fontFile);
        return family == "NoLetters" ? std::string("/nonexistent/font.ttf") : kFixtures + "/markers_cube.obj";
    }
};

// Members are destroyed in reverse order of declaration, so the editor goes before the host, fonts
// and pool it points to. Keep the editor below them when adding members.
struct AddFixture : ::testing::Test {
    ovu::UIManager ui;
    ScriptedMessageBoxes boxes;
    MeshPool pool;
    FakeFonts fonts;
    DemoEditorHost host;
    // The first argument is the tab id, which added models carry as their tabRef.
    SceneEditor editor{1, &host};
    model_test::LetterBuilderScope letters;
    TempDir dir;

    AddFixture() {
        ui.translations().loadText(
            "key\ten\nNoMemory\tNo memory%1\nTextFontError\tNo letters in this font%1\n"
            "kvq_errors_report\tShow the report?%1\nkvq_not_recognised\tNot a design file%1\n"
            "msgAboutFile\t%1: %2\n");
        ui.translations().setLanguageCode("en");
        // The editor works on the fixture's pool through a pointer, so tests read the meshes it
        // adds directly from pool.
        editor.meshPool = &pool;
        host.fonts = &fonts;
        host.currentEditor = &editor;
    }
    // The second argument holds half sizes, so the default of 5 gives a cube of 10 on each side.
    PLXRmesh cube(float half = 5.f) { return createCuboidMesh({0, half, 0}, {half, half, half}, 1, 0xffffffffu, false); }
    // The boxes accumulate over a test, so this returns the text of each one shown since the test
    // began, oldest first.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& s : boxes.shown()) out.push_back(s.message);
        return out;
    }
    // An undone add stays in the list with its deleted flag set, so the size of the list is no
    // count of what the user sees. Each isLive() result adds 0 or 1.
    int live() const {
        int n = 0;
        for (const SceneModel& m : editor.scene.models) n += m.isLive();
        return n;
    }
    // Works only for a string and family that make letters: otherwise nothing is added and back()
    // is an earlier model, or undefined on an empty scene. Don't hold the reference over a later
    // add, which may move the models.
    SceneModel& text(const std::string& s, const std::string& family = "Sans") {
        StringTripleRecord r;
        r.family = family;
        r.fontFile = family + ".ttf";
        editor.addTextModel(s, 0, &r);
        return editor.scene.models.back();
    }
};

TEST_F(AddFixture, NothingToAddChangesNothing) {
    PLXRmesh empty;
    editor.addMeshModel(empty);
    editor.addTextModel("", 0, nullptr);
    editor.addTextModel("   ", 0, nullptr);  // the letter double makes no letter for a space
    // The first mesh index equals the pool size, so the range is empty.
    editor.addConvertedMeshes(pool, static_cast<int>(pool.meshes.size()), false, false, true);
    // With no model selected there is nothing to place, and the drop must not start.
    editor.beginDropPlacement();
    EXPECT_TRUE(editor.scene.models.empty());
    EXPECT_TRUE(pool.meshes.empty());
    EXPECT_FALSE(editor.history.canUndo());
    EXPECT_FALSE(editor.dropPlacementActive);
    EXPECT_EQ(host.sceneChangedCount, 0);
}

TEST_F(AddFixture, AMeshIsAddedSelectedAsOneStepThatLeavesOtherModelsAlone) {
    editor.addMeshModel(cube());
    editor.addMeshModel(cube(2.f));  // the first stays selected
    ASSERT_EQ(editor.scene.models.size(), 2u);
    EXPECT_EQ(pool.meshes.size(), 2u);
    const SceneModel& m = editor.scene.models[1];
    EXPECT_TRUE(m.selected);
    // The index is a position in the pool: the second cube was appended after the first, so it is
    // 1.
    EXPECT_EQ(m.meshIndex, 1);
    EXPECT_EQ(m.tabRef, editor.tabId);
    EXPECT_EQ(m.lineColour, editor.lineColour);
    EXPECT_EQ(editor.manipulator.selectedCount, 1);
    // The index counts committed steps, here one for each add.
    EXPECT_EQ(editor.history.index, 2);
    EXPECT_EQ(host.sceneChangedCount, 2);
    // Undo marks the model deleted and leaves it in the list, so models[1] is still there to look
    // at and redo can revive it in the same place.
    editor.undo();
    EXPECT_TRUE(editor.scene.models[1].deleted);
    EXPECT_FALSE(editor.scene.models[0].deleted);
    editor.redo();
    EXPECT_EQ(live(), 2);
}

TEST_F(AddFixture, ADisplayObjectIsAKindFourModelWithoutAStep) {
    // The drawing is empty because the test looks only at how the model wraps the object.
    struct Hourglass : PLXRsceneModelDisplayObject {
        void draw(SceneModel&, MeshPool&, const Matrix34&, const Matrix34&, bool, CIwMaterial*, uint32_t, int) override {}
    };
    auto object = std::make_shared<Hourglass>();
    editor.addDisplayObject(object);
    ASSERT_EQ(editor.scene.models.size(), 1u);
    const SceneModel& m = editor.scene.models[0];
    EXPECT_EQ(m.modelType, kDisplayModel);
    // Comparing the pointers shows that the model holds the very object passed in and no copy.
    EXPECT_EQ(m.displayObject.get(), object.get());
    EXPECT_TRUE(m.selected);
    // Hourglass gives no size, so this is the box the editor assigns: 20 along each axis, standing
    // on y = 0 and centred in x and z.
    EXPECT_EQ(m.modelBox.min, Vec3(-10, 0, -10));
    EXPECT_EQ(m.modelBox.max, Vec3(10, 20, 10));
    // Unlike a mesh, a display object can't be undone and doesn't report a scene change.
    EXPECT_FALSE(editor.history.canUndo());
    EXPECT_EQ(host.sceneChangedCount, 0);
}

TEST_F(AddFixture, AMeshRangeBecomesOneGroupPlacedByItsRecords) {
    // These take pool indices 0 and 1, the range [0, 2) passed below. The cube added next gets
    // index 2 and stays out of the group.
    for (int i = 0; i < 2; ++i) pool.addMesh(cube());
    editor.addMeshModel(cube());  // selected before; the range deselects it
    SnapPoint up;
    // Type 4 is the "#up" record, which places the group. Types 1, 2 and 3 below stand for snap,
    // weld and body.
    up.type = 4;
    // The first three numbers are the position, the other nine the axes. The axes are not the
    // default ones, so a group that was merely moved would fail the matrix comparison below.
    const float frame[12] = {5, 0, -5, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    std::copy(frame, frame + 12, up.frame);
    SnapPoint snap, weld, body, outside;
    snap.type = 1;
    weld.type = 2;
    body.type = 3;
    outside.type = 1;
    // The record range is [1, 5), so the entry at index 0 must be ignored. Of the four left, "up"
    // is used up by the placement and three remain as snap points; taking in "outside" would make
    // four.
    const std::vector<SnapPoint> records{outside, up, snap, weld, body};
    // Without an "#up" record this would put the group at the negated offset, (40, 0, 50). It is
    // set so that the matrix check can tell the two placements apart.
    editor.camera.sceneOffset = {-40, 0, -50};
    editor.addMeshRangeAsModel(pool, 0, 2, records, 1, 5, 1.f, false, false, false, false, true);
    ASSERT_EQ(editor.scene.models.size(), 2u);
    EXPECT_FALSE(editor.scene.models[0].selected);
    const SceneModel& g = editor.scene.models[1];
    EXPECT_TRUE(g.isGroup());
    EXPECT_EQ(g.children.size(), 2u);
    EXPECT_TRUE(g.selected);
    // "#up" replaces the whole matrix (the move to the point of interest included).
    const Matrix34 expected = up.frameMatrix().inverse();
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(g.localTransform.m[k], expected.m[k], 1e-5f) << k;
    // The inverse of the frame carries the marker's own position to the origin.
    EXPECT_EQ(g.localTransform.transformPoint({5, 0, -5}), Vec3(0, 0, 0));
    EXPECT_EQ(g.snapPoints.size(), 3u);
    EXPECT_TRUE(g.hasSnap && g.hasWeld && g.hasBody);
    // One step for the single cube and one for the whole range, however many meshes the group has.
    EXPECT_EQ(editor.history.index, 2);
    editor.undo();
    EXPECT_TRUE(editor.scene.models[1].deleted);
    EXPECT_FALSE(editor.scene.models[0].deleted);
}

TEST_F(AddFixture, AShapeWithAnUpMarkerIsPlacedByItsFrameAsOneStep) {
    editor.camera.sceneOffset = {-40, 0, -50};  // not used: "#up" places the shape
    editor.addShapeFromObj(kFixtures, "markers_cube.obj");
    ASSERT_EQ(editor.scene.models.size(), 1u);
    const SceneModel& g = editor.scene.models[0];
    ASSERT_TRUE(g.isGroup());
    ASSERT_EQ(g.children.size(), 2u);  // the cube and the support leg; markers are no geometry
    EXPECT_TRUE(pool.meshes[1].support);
    // Centred on the bed (the leg reaches 2 mm below the cube), the "#up" triangle's centre is
    // (0, 2, 0) with the default axes; the shape takes the inverse of that frame.
    SnapPoint up;
    // Only the position is set, which leaves the axes at the defaults the marker is expected to
    // have.
    up.setPosition({0, 2, 0});
    const Matrix34 expected = up.frameMatrix().inverse();
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(g.localTransform.m[k], expected.m[k], 1e-4f) << k;
    EXPECT_EQ(g.snapPoints.size(), 3u);
    EXPECT_TRUE(g.hasSnap && g.hasWeld && g.hasBody);
    EXPECT_TRUE(g.selected);
    EXPECT_EQ(editor.history.index, 1);
    editor.undo();
    EXPECT_TRUE(editor.scene.models[0].deleted);
    // A single undo empties the history, so the placement and the selection did not become steps
    // of their own.
    EXPECT_FALSE(editor.history.canUndo());
}

TEST_F(AddFixture, ARangeWithoutRecordsGoesToThePointOfInterestOrFollowsThePointer) {
    pool.addMesh(cube());
    editor.camera.sceneOffset = {-40, 0, -50};
    editor.addConvertedMeshes(pool, 0, false, false, true);
    // The point of interest is the negated scene offset: (-40, 0, -50) gives (40, 0, 50).
    EXPECT_EQ(editor.scene.models[0].localTransform.translation(), Vec3(40, 0, 50));
    EXPECT_EQ(editor.history.index, 1);

    // At the pointer the step stays open until the drop ends.
    editor.dragPoint[0] = {7, 0, 9};
    editor.addConvertedMeshes(pool, 0, false, true, true);
    EXPECT_EQ(editor.scene.models[1].localTransform.translation(), Vec3(7, 0, 9));
    EXPECT_TRUE(editor.dropPlacementActive);
    // The add is captured but not committed, so the index stays at 1 while the model is already in
    // the scene.
    EXPECT_EQ(editor.history.index, 1);
    EXPECT_TRUE(editor.history.current.captured);
    // Closes the open step by hand, as no drop is played out here. Without it the undo below would
    // have no step for the second model.
    editor.history.commitPending(editor.scene);
    EXPECT_EQ(editor.history.index, 2);
    editor.undo();
    EXPECT_TRUE(editor.scene.models[1].deleted);
    EXPECT_FALSE(editor.scene.models[0].deleted);
}

TEST_F(AddFixture, TextUsesTheRecordTheDefaultFontOrTheEditorsFont) {
    StringTripleRecord r;
    r.family = "Serif";
    r.fontFile = "Serif.ttf";
    r.bold = true;
    editor.camera.sceneOffset = {-10, 0, 0};
    // Style bit 4 is bold and bit 8 is italic, and both come from the record. The request 8 | 1 =
    // 9 is therefore stored as 4 | 1 = 5.
    editor.addTextModel("AB", 8 | 1, &r);  // italic cleared, bold set, justification kept
    ASSERT_EQ(editor.scene.models.size(), 1u);
    const SceneModel& t = editor.scene.models[0];
    EXPECT_EQ(t.modelType, kTextModel);
    EXPECT_EQ(t.text.text, "AB");
    EXPECT_EQ(t.text.style, 4 | 1);
    EXPECT_EQ(t.text.letters.size(), 2u);
    EXPECT_EQ(t.localTransform.translation(), Vec3(10, 0, 0));
    EXPECT_TRUE(t.selected);
    EXPECT_EQ(editor.history.index, 1);

    // With no record given, the host's default family is used only if the editor's font is flagged
    // as default and that family is not empty. Each of the other two rows breaks one of these
    // conditions and falls back to the editor's own font.
    struct {
        bool fontIsDefault;
        const char* defaultFamily;
        const char* expected;
    } cases[] = {{true, "Toolkit", "Toolkit"}, {true, "", "Mine"}, {false, "Toolkit", "Mine"}};
    editor.textFont.family = "Mine";
    for (const auto& c : cases) {
        editor.textFontIsDefault = c.fontIsDefault;
        host.defaultFont.family = c.defaultFamily;
        editor.addTextModel("C", 0, nullptr);
        EXPECT_EQ(editor.scene.models.back().text.font, c.expected) << c.defaultFamily;
    }
}

TEST_F(AddFixture, TextCommandsNeedExactlyOneSelectedText) {
    text("A");
    text("B");
    // Set by hand so that two texts are selected for certain, whatever the adds did to the
    // selection.
    for (SceneModel& m : editor.scene.models) m.selected = 1;
    StringTripleRecord r;
    r.family = "Serif";
    editor.setSelectedText("changed");
    editor.setTextStyle(0, 8);
    editor.setTextFont(r);
    // The font is still remembered as the editor's own, although neither text changes.
    EXPECT_EQ(editor.textFont.family, "Serif");
    EXPECT_EQ(editor.scene.models.size(), 2u);
    EXPECT_EQ(editor.scene.models[0].text.text, "A");
    EXPECT_EQ(editor.scene.models[1].text.text, "B");
    // The two steps are the adds from the start of the test; the three commands recorded nothing.
    EXPECT_EQ(editor.history.index, 2);
    // -1 means there is no single selected text to replace. A replacement that gets no letters
    // returns 1 instead, as a later test shows.
    EXPECT_EQ(editor.replaceSelectedText("x", "Sans", "", "", 0), -1);
}

TEST_F(AddFixture, AChangedTextIsOneUndoStepThatSparesOtherSelectedModels) {
    // Each row changes one property and lists all three expected values, so a command that loses
    // one of the others fails.
    struct {
        const char* name;
        std::function<void(SceneEditor&)> command;
        std::string text;
        int32_t style;
        std::string family;
    } cases[] = {
        {"text", [](SceneEditor& e) { e.setSelectedText("XYZ"); }, "XYZ", 0, "Sans"},
        {"style", [](SceneEditor& e) { e.setTextStyle(0, 8 | 2); }, "AB", 8 | 2, "Sans"},
        {"font", [](SceneEditor& e) {
             StringTripleRecord r;
             r.family = "Serif";
             r.bold = true;
             e.setTextFont(r);
         }, "AB", 4, "Serif"},
    };
    for (const auto& c : cases) {
        // Each case needs its own editor because the checks use fixed model and history positions.
        // The pool is shared and keeps growing, which these checks don't depend on.
        SceneEditor e(1, &host);
        e.meshPool = &pool;
        e.addMeshModel(cube());
        StringTripleRecord sans;
        sans.family = "Sans";
        e.addTextModel("AB", 0, &sans);
        e.scene.models[0].selected = 1;  // a mesh selected with the text
        const Vec3 where{12, 0, 3};
        // Moves the text directly and records no step, so the history still stands at 2 when the
        // command runs.
        e.scene.models[1].translate(where);

        c.command(e);
        // The mesh, the old text marked deleted, and its replacement.
        ASSERT_EQ(e.scene.models.size(), 3u) << c.name;
        const SceneModel& fresh = e.scene.models[2];
        EXPECT_EQ(fresh.text.text, c.text) << c.name;
        EXPECT_EQ(fresh.text.style, c.style) << c.name;
        EXPECT_EQ(fresh.text.font, c.family) << c.name;
        EXPECT_EQ(fresh.text.letters.size(), c.text.size()) << c.name;
        EXPECT_TRUE(fresh.selected && fresh.isLive()) << c.name;
        EXPECT_EQ(fresh.localTransform.translation(), where) << c.name;
        // One snap point shows the letter, whether the new text has two letters or three.
        EXPECT_EQ(std::count_if(fresh.snapPoints.begin(), fresh.snapPoints.end(),
                                [](const SnapPoint& p) { return p.showsLetter; }),
                  1)
            << c.name;
        EXPECT_TRUE(e.scene.models[1].deleted) << c.name;
        // The replacement takes two entries, from 2 to 4, which undo and redo cross together.
        EXPECT_EQ(e.history.index, 4) << c.name;

        e.undo();  // one undo: the old text back, the new one gone
        EXPECT_EQ(e.history.index, 2) << c.name;
        EXPECT_TRUE(e.scene.models[1].isLive()) << c.name;
        EXPECT_TRUE(e.scene.models[2].deleted) << c.name;
        e.redo();
        EXPECT_EQ(e.history.index, 4) << c.name;
        EXPECT_TRUE(e.scene.models[1].deleted) << c.name;
        EXPECT_TRUE(e.scene.models[2].isLive()) << c.name;
        EXPECT_TRUE(e.scene.models[0].isLive()) << c.name;  // the selected mesh survives the redo
    }
}

TEST_F(AddFixture, AddsAfterAnUndoNameTheirOwnModelOnce) {
    // An undone add leaves a deleted model that only the redo tail names; the next command drops
    // it, and its steps must still name the right models.
    struct {
        const char* name;
        std::function<void(SceneEditor&)> command;
        // The size expected after the command. The undone cube must be gone from the list: "A" and
        // the new model make 2, and keeping the cube would make 3.
        size_t models;
    } cases[] = {
        {"text", [](SceneEditor& e) { e.addTextModel("AB", 0, nullptr); }, 2},
        {"mesh", [](SceneEditor& e) {
             e.addMeshModel(createCuboidMesh({0, 1, 0}, {1, 1, 1}, 1, 0xffffffffu, false));
         }, 2},
        {"replace", [](SceneEditor& e) {
             // Replacing needs exactly one selected text, so the selection of "A" is made certain
             // here.
             e.scene.models[0].selected = 1;
             e.setSelectedText("XYZ");
         }, 2},
    };
    for (const auto& c : cases) {
        SceneEditor e(1, &host);
        e.meshPool = &pool;
        e.textFont.family = "Sans";
        e.addTextModel("A", 0, nullptr);
        e.addMeshModel(cube());
        e.undo();  // the cube: deleted, named only by the redo tail
        c.command(e);
        ASSERT_EQ(e.scene.models.size(), c.models) << c.name;
        SceneModel& added = e.scene.models.back();
        EXPECT_TRUE(added.isLive() && added.selected) << c.name;
        EXPECT_FALSE(e.history.canRedo()) << c.name;
        e.undo();
        // Looks up the last model again, now that the history has moved.
        EXPECT_TRUE(e.scene.models.back().deleted) << c.name;
        EXPECT_TRUE(e.scene.models[0].isLive()) << c.name;
        e.redo();
        EXPECT_TRUE(e.scene.models.back().isLive()) << c.name;
        // Redoing a replacement deletes the old text again; the other two commands never touch it.
        EXPECT_EQ(e.scene.models[0].isLive(), std::string(c.name) != "replace") << c.name;
    }
}

TEST_F(AddFixture, AFontWithoutLettersKeepsTheOldTextAndRecordsNothing) {
    text("AB");
    const int before = editor.history.index;
    // The answer must be queued before the command that shows the box.
    boxes.expectBox(0);
    StringTripleRecord r;
    r.family = "NoLetters";
    editor.setTextFont(r);
    // The chosen font becomes the editor's own even though the selected text could not take it.
    EXPECT_EQ(editor.textFont.family, "NoLetters");
    ASSERT_EQ(editor.scene.models.size(), 1u);
    EXPECT_TRUE(editor.scene.models[0].isLive());
    EXPECT_TRUE(editor.scene.models[0].selected);
    EXPECT_EQ(editor.scene.models[0].text.text, "AB");
    EXPECT_EQ(editor.history.index, before);
    EXPECT_EQ(messages(), std::vector<std::string>{"No letters in this font"});

    // An empty new string has no letters either.
    boxes.expectBox(0);
    // The font path opens here, so the empty string alone is what stops the replacement. It
    // returns 1 and shows the box again.
    EXPECT_EQ(editor.replaceSelectedText("", "Sans", "Sans.ttf", kFixtures + "/markers_cube.obj", 0), 1);
    EXPECT_EQ(editor.scene.models.size(), 1u);
    EXPECT_EQ(editor.history.index, before);
}

TEST_F(AddFixture, SetSelectedTextResolvesAPlaceholderFamily) {
    text("AB", "(cloud)");
    // The host is asked by font file name, and text() built that name from the placeholder family.
    host.familyByFontFile["(cloud).ttf"] = "Cloud Sans";
    // Drops what the set-up asked for, so the comparison below covers the command alone.
    fonts.asked.clear();
    editor.setSelectedText("ABC");
    EXPECT_EQ(editor.scene.models.back().text.font, "Cloud Sans");
    // The lookup uses the resolved family with the unchanged file name, and happens once.
    EXPECT_EQ(fonts.asked, std::vector<std::string>{"Cloud Sans|(cloud).ttf"});
}

// Returns void because ASSERT macros need it. A failed one leaves this helper only, and the
// calling test goes on.
void writeGreyPng(const std::string& file, int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The grey rises along the diagonals and wraps after 255: x = 200, y = 100 gives 300 %
            // 256 = 44. A picture of 300 x 200 pixels thus holds every grey from 0 to 255.
            const uint8_t v = static_cast<uint8_t>((x + y) % 256);
            // The pitch is in bytes and may be more than the width times four, so the row start is
            // worked out from it and divided by the four bytes of a pixel.
            static_cast<uint32_t*>(s->pixels)[y * s->pitch / 4 + x] = 0xff000000u | v << 16 | v << 8 | v;
        }
    ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0);
    SDL_FreeSurface(s);
}

TEST_F(AddFixture, AnImageBecomesAReliefATenthOfItsPixelSize) {
    const std::string png = dir.file("relief.png");
    writeGreyPng(png, 300, 200);
    // Set away from zero so that the translation check below shows the relief ignores the point of
    // interest.
    editor.camera.sceneOffset = {-40, 0, -50};
    editor.addImageMesh(png);
    ASSERT_EQ(editor.scene.models.size(), 1u);
    const SceneModel& m = editor.scene.models[0];
    const Vec3 size = pool.meshes[static_cast<size_t>(m.meshIndex)].box.size();
    // Asked for 30 x 3 x 20 mm: one sample per pixel, 0.1 mm apart, so the corners span 29.9 x 19.9.
    EXPECT_NEAR(size.x, 30.f - 0.1f, 1e-3f);
    EXPECT_NEAR(size.y, 3.f, 1e-3f);
    EXPECT_NEAR(size.z, 20.f - 0.1f, 1e-3f);
    EXPECT_EQ(m.localTransform.translation(), Vec3(0, 0, 0));  // left where it was built
    EXPECT_TRUE(m.selected);
    EXPECT_EQ(editor.history.index, 1);
}

// A picture the image command cannot build from tells the user why, in the words the lithophane
// import uses: a file cut short, or one that is no picture; a file it cannot open at all (not
// there, a folder, a pipe) is named with the system's reason, as every open says it. Nothing is
// added. Before, a file not there or a folder added nothing and said nothing.
TEST_F(AddFixture, AnImageThatCannotBeReadSaysWhy) {
    // The fixture's small table lacks the picture messages, so the program's own language file is
    // loaded.
    const std::string lang = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/resources/langfile.txt");
    // A file that can't be read comes back empty, and the comparisons below would then run without
    // the real texts.
    ASSERT_FALSE(lang.empty());
    ui.translations().loadText(lang);
    const std::string png = dir.file("whole.png");
    writeGreyPng(png, 120, 90);
    const std::string bytes = readFileOrEmpty(png);
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the editor opens it.
    std::ofstream(dir.file("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir.file("words.png"), std::ios::binary) << "not a picture at all";
    const struct {
        const char* file;
        const char* key;
    } cases[] = {{"cut.png", "PictureCutShort"}, {"words.png", "CantOpenLithophane"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The list also holds boxes from earlier rows, so each row checks for exactly one more.
        const size_t before = boxes.shown().size();
        boxes.expectBox(0);
        editor.addImageMesh(dir.file(c.file));
        EXPECT_TRUE(editor.scene.models.empty());
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown().back().message, ui.translations().format2(c.key, "", ""));
    }
    ASSERT_EQ(::mkdir(dir.file("folder.png").c_str(), 0700), 0);
    // By default, opening a pipe for reading waits for a writer, and none comes here: a command
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // The first two rows expect the system's reason for the given error number. A pipe has no such
    // error, so it has a message of its own.
    const struct {
        std::string file, said;
    } unopenable[] = {
        {dir.file("missing.png"), unreadableFileText(ui.translations(), dir.file("missing.png"), ENOENT)},
        {dir.file("folder.png"), unreadableFileText(ui.translations(), dir.file("folder.png"), EISDIR)},
        {dir.file("pipe.png"), ui.translations().format1("msgNotAFile", dir.file("pipe.png"))},
    };
    for (const auto& c : unopenable) {
        SCOPED_TRACE(c.file);
        const size_t before = boxes.shown().size();
        boxes.expectBox(0);
        editor.addImageMesh(c.file);
        EXPECT_TRUE(editor.scene.models.empty());
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown().back().message, c.said);
    }
}

// A document of one cube written through the editor's own save forward.
std::string writeCubeDocument(const TempDir& dir, const std::string& name) {
    // A separate pool and host keep the cube out of the fixture's pool, so a mesh found there
    // after loading came from the file.
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor source(2, &host);
    source.meshPool = &pool;
    source.addMeshModel(createCuboidMesh({0, 5, 0}, {5, 5, 5}, 1, 0xffffffffu, false));
    // EXPECT is used because ASSERT can't appear in a function that returns a value.
    EXPECT_TRUE(source.saveKvqDocumentNamed(dir.path(), name, false, "tester"));
    return dir.file(name + ".kvq");
}

// Replaces the first match only. Use a replacement of the same length if later bytes must keep
// their positions, as "INDX" to "INDY" does.
void replaceBytes(const std::string& file, const std::string& from, const std::string& to) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from being read as a function
    // declaration; the empty braces make the end iterator.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const size_t at = bytes.find(from);
    // A missing pattern fails the test at this point, so an undamaged file can't go unnoticed.
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST_F(AddFixture, TheDocumentForwardsSaveAndLoadThroughTheEditor) {
    const std::string file = writeCubeDocument(dir, "cube");
    // The old entry shows that a load clears the caller's list before it reports.
    std::vector<std::string> lines{"stale"};
    // An empty result means success; a failure returns the key of its message, as for the junk
    // file below.
    EXPECT_EQ(editor.loadKvqDocument(file, &lines), "");
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(editor.scene.models.size(), 1u);
    EXPECT_EQ(pool.meshes.size(), 1u);
    EXPECT_EQ(pool.meshes[0].box.size(), Vec3(10, 10, 10));

    std::ofstream(dir.file("junk.kvq")) << "not a document";
    EXPECT_EQ(editor.loadKvqDocument(dir.file("junk.kvq"), &lines), "kvq_not_recognised");
    EXPECT_FALSE(lines.empty());
    EXPECT_FALSE(editor.saveKvqDocumentNamed(dir.file("no/such/folder"), "x", false, ""));
}

TEST_F(AddFixture, AModelWithASnapRecordKeepsItsSnapFlagThroughTheDocument) {
    pool.addMesh(cube());
    SnapPoint snap;
    snap.type = 1;
    // The random id lets the record be recognised after it is read back.
    snap.assignRandomId();
    editor.addMeshRangeAsModel(pool, 0, 1, {snap}, 0, 1, 1.f, false, true, true, false, true);
    ASSERT_TRUE(editor.saveKvqDocumentNamed(dir.path(), "snap", false, ""));
    SceneEditor reader(2, &host);
    // An empty pool of its own, so the reader can't use meshes the writer left in memory.
    MeshPool readPool;
    reader.meshPool = &readPool;
    EXPECT_EQ(reader.loadKvqDocument(dir.file("snap.kvq")), "");
    ASSERT_EQ(reader.scene.models.size(), 1u);
    const SceneModel& m = reader.scene.models[0];
    EXPECT_EQ(m.hasSnap, 1);
    EXPECT_EQ(m.hasWeld, 0);
    ASSERT_EQ(m.snapPoints.size(), 1u);
    EXPECT_EQ(m.snapPoints[0].id, snap.id);
}

TEST_F(AddFixture, ABackgroundDocumentBecomesTheEnvironmentAndRemoveEmptiesIt) {
    const std::string file = writeCubeDocument(dir, "room");
    // One that is not there is named with the reason (before, nothing was said).
    boxes.expectBox(0);
    editor.loadBackground(dir.file("missing.kve"));
    EXPECT_FALSE(editor.backgroundShown);
    EXPECT_EQ(messages(), std::vector<std::string>{unreadableFileText(ui.translations(), dir.file("missing.kve"), ENOENT)});
    editor.loadBackground(file);
    EXPECT_TRUE(editor.backgroundShown);
    EXPECT_TRUE(editor.background.isGroup());
    EXPECT_EQ(editor.background.children.size(), 1u);
    // The environment is held in background, apart from the scene's models and the history, so
    // loading it can't be undone.
    EXPECT_TRUE(editor.scene.models.empty());
    EXPECT_FALSE(editor.history.canUndo());
    editor.removeBackground();
    EXPECT_FALSE(editor.backgroundShown);
    EXPECT_TRUE(editor.background.children.empty());
    // Being empty is not enough: the background must also stop being a group.
    EXPECT_EQ(editor.background.modelType, kMeshModel);
}

// The boxes about a background document name the file they mean.
TEST_F(AddFixture, ACriticalBackgroundLineIsShownAloneAndCut) {
    // An empty file gives an ERROR line before the CRITICAL one.
    std::ofstream(dir.file("empty.kve")).close();
    // Only one answer is queued although the load reports two lines, because the critical one
    // alone is shown.
    boxes.expectBox(0);
    editor.loadBackground(dir.file("empty.kve"));
    EXPECT_EQ(messages(), std::vector<std::string>{dir.file("empty.kve") + ": Not a design file"});
}

TEST_F(AddFixture, OtherBackgroundLinesAskBeforeTheReport) {
    const std::string file = writeCubeDocument(dir, "damaged");
    // Damages one tag, which the reader reports while still keeping the content it could read.
    replaceBytes(file, "INDX", "INDY");
    // Answering Yes opens a second box with the report, while No ends after the question.
    struct {
        int answer;
        size_t boxes;
    } cases[] = {{0 /* Yes */, 2}, {1 /* No */, 1}};
    // Boxes from the first row stay in the list: it ends at 2, so the second row's question is at
    // index 2 and the list then holds 3.
    size_t seen = 0;
    for (const auto& c : cases) {
        boxes.expectBox(c.answer);
        if (c.boxes == 2) boxes.expectBox(0);
        editor.loadBackground(file);
        const auto shown = boxes.shown();
        ASSERT_EQ(shown.size(), seen + c.boxes);
        EXPECT_EQ(shown[seen].message, file + ": Show the report?");
        ASSERT_EQ(shown[seen].buttons.size(), 2u);
        if (c.boxes == 2) {
            // Searching backwards from position 0 can match only at the start, so this tests that
            // the report begins with the line.
            EXPECT_EQ(shown[seen + 1].message.rfind("ERROR: Expected tag 'INDX' not found!", 0), 0u)
                << shown[seen + 1].message;
            EXPECT_EQ(shown[seen + 1].message.back(), '\n');
        }
        seen = shown.size();
        EXPECT_TRUE(editor.backgroundShown);  // what was read is kept
    }
}

TEST_F(AddFixture, DropPlacementStartsOnTheSelection) {
    editor.addMeshModel(cube());
    editor.pointerOffset = {0, 0};
    // Preset to another value so that the zeros checked below must have been written by
    // beginDropPlacement.
    editor.dragPoint[1] = {3, 3, 3};
    editor.beginDropPlacement();
    EXPECT_TRUE(editor.dropPlacementActive);
    EXPECT_EQ(editor.dragPoint[1], Vec3(0, 0, 0));
}

TEST(CanvasContextMenu, RemoveBackgroundReachesTheEditor) {
    ovu::UIManager ui;
    DemoEditorHost host;
    auto canvas = std::make_shared<PLXRcanvas>();
    canvas->attach(&host);
    // Attaching the host is what gives the canvas its current editor.
    ASSERT_NE(canvas->current, nullptr);
    // The background is set up by hand, with two default models as its group, so the test needs no
    // document on disk.
    canvas->current->backgroundShown = true;
    canvas->current->background = SceneModel(std::vector<SceneModel>(2));
    canvas->onContextMenuCommand("RemoveBackground");
    EXPECT_FALSE(canvas->current->backgroundShown);
    EXPECT_TRUE(canvas->current->background.children.empty());
}

}  // namespace
