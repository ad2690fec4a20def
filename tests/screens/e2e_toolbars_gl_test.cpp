// The real program driven with xdotool through its tool bars: a tab opened with the new-tab
// button and closed with a middle click; the shapes pop-out's cube twice, the second moved off the
// first with the arrow keys, both united from the boolean pop-out. What the scene holds is read
// back from documents the program saves (Save As answered by the fake zenity). A long union of
// two cubes on one spot shows the progress overlay before the scene changes.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <array>
#include <map>

#include "cgal_reference.h"
#include "e2e_program_fixture.h"
#include "formats/document/kvq_document.h"
#include "model/primitives.h"
#include "saved_document_boxes.h"
#include "screens/left_toolbar.h"
#include "screens/object_tab_bar.h"
#include "screens/pop_out_icon.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

std::string boxText(const Box3& b) {
    char s[160];
    std::snprintf(s, sizeof s, "(%.3f %.3f %.3f)-(%.3f %.3f %.3f)", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y,
                  b.max.z);
    return s;
}

::testing::AssertionResult near(const Vec3& a, const Vec3& b) {
    if (std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f)
        return ::testing::AssertionSuccess();
    char s[120];
    std::snprintf(s, sizeof s, "(%.4f %.4f %.4f) is not (%.4f %.4f %.4f)", a.x, a.y, a.z, b.x, b.y, b.z);
    return ::testing::AssertionFailure() << s;
}

// World triangles (nine floats each) welded by position: closed and consistently turned when
// every directed edge has exactly one partner the other way; the signed volume.
struct WorldSolid {
    std::vector<float> points;
    std::vector<uint32_t> tris;
    bool closed = false;
    double volume = 0;
};
WorldSolid weldWorld(const std::vector<float>& soup) {
    WorldSolid w;
    std::map<std::array<float, 3>, uint32_t> ids;
    for (size_t i = 0; i + 2 < soup.size(); i += 3) {
        const std::array<float, 3> key{soup[i], soup[i + 1], soup[i + 2]};
        auto [it, fresh] = ids.insert({key, uint32_t(ids.size())});
        if (fresh) w.points.insert(w.points.end(), key.begin(), key.end());
        w.tris.push_back(it->second);
    }
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t + 2 < w.tris.size(); t += 3) {
        const float* a = &w.points[3 * w.tris[t]];
        const float* b = &w.points[3 * w.tris[t + 1]];
        const float* c = &w.points[3 * w.tris[t + 2]];
        w.volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                     double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                     double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                    6.0;
        for (int k = 0; k < 3; ++k) ++edges[{w.tris[t + k], w.tris[t + (k + 1) % 3]}];
    }
    w.closed = !edges.empty();
    for (const auto& [e, n] : edges) {
        auto back = edges.find({e.second, e.first});
        w.closed = w.closed && back != edges.end() && back->second == n;
    }
    return w;
}

class ProgramToolbarsEndToEnd : public ProgramE2e {
protected:
    // Where a pop-out's choice shows once its icon has opened it.
    Target choiceOf(PopOutIcon* icon, const std::string& name) {
        EXPECT_NE(icon, nullptr);
        if (!icon) return {};
        icon->showPopup();
        drawOracle();
        const Target t = target(findByName(icon->popOutWidget.get(), name));
        PopOutIcon::closePopup();
        drawOracle();
        return t;
    }
    // The model counts the program's click log gives after each scene change, newest last.
    std::vector<std::string> modelCounts() const {
        std::vector<std::string> out;
        for (const auto& l : program_.clickedLabels())
            if (l.find("Object found") != std::string::npos) out.push_back(l.substr(0, l.find(')') + 1));
        return out;
    }
    bool waitForModels(const std::string& count) const {
        return ProgramRun::waitUntil([&] {
            const auto c = modelCounts();
            return !c.empty() && c.back() == count;
        });
    }
    // The shapes of a long union, added from the shapes pop-out one by one on one spot: eight of
    // the pop-out's dense solids in its order from the cylinder to the wedge, all standing on the
    // bed about one centre, their sides crossing. Each union along the way goes through the exact
    // route, and the answer grows with each.
    std::vector<Target> longUnionShapes(PopOutIcon* shapes) {
        std::vector<Target> choices;
        for (const char* name : {"cylinderButton", "domeButton", "pyramidButton", "sphereButton", "tconeButton",
                                 "torusButton", "tubeButton", "wedgeButton"})
            choices.push_back(choiceOf(shapes, name));
        return choices;
    }
    void addShapes(const Target& shapesButton, const std::vector<Target>& choices) {
        for (size_t i = 0; i < choices.size(); ++i) {
            clickExpecting(main_, shapesButton);
            clickExpecting(main_, choices[i]);
            ASSERT_TRUE(waitForModels("(" + std::to_string(i + 1) + ")")) << "shape " << i << " was not added";
        }
    }
    void keys(const std::string& k, int times) {
        for (int i = 0; i < times; ++i) ASSERT_TRUE(program_.key(main_, k));
    }
    // Save As of the current tab under the queue's next name; the models of the written document.
    std::vector<Box3> saveAs(const std::string& file) {
        EXPECT_TRUE(program_.key(main_, "ctrl+shift+s"));
        const bool written = ProgramRun::waitUntil([&] { return std::filesystem::exists(file); });
        EXPECT_TRUE(written) << file << " was not written\n" << program_.logText();
        if (!written) return {};
        // The file appears through a rename of the complete temporary file.
        return savedModelBoxes(file);
    }

    TempDir dir_;
};

}  // namespace

TEST_F(ProgramToolbarsEndToEnd, TwoCubesFromTheShapesPopOutUniteAndATabOpensAndCloses) {
    std::ofstream(dir_.file("answers")) << dir_.file("apart") << "\n"
                                        << dir_.file("united") << "\n";
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    ASSERT_NE(oracle.objectTabBar, nullptr);
    PopOutIcon* shapes = oracle.leftToolbar->flexiShapesButton;
    PopOutIcon* booleans = oracle.leftToolbar->booleanButton;
    const Target shapesButton = target(shapes);
    const Target cube = choiceOf(shapes, "cubeButton");
    const Target booleanButton = target(booleans);
    const Target unite = choiceOf(booleans, "union");
    const Target newTab = target(oracle.objectTabBar->newTabButton.get());
    // The second tab's label, where the new-tab button puts it.
    oracle.canvas->addScene(nullptr);
    drawOracle();
    auto* secondTab = dynamic_cast<ovu::Container*>(oracle.objectTabBar->getChild("1").get());
    ASSERT_NE(secondTab, nullptr);
    const Target secondLabel = target(secondTab->getChild("label").get());
    ASSERT_NE(oracle.objectTabBarContainer, nullptr);
    const ovu::Widget& bar = *oracle.objectTabBarContainer;
    const int barX = static_cast<int>(bar.drawnX), barY = static_cast<int>(bar.drawnY);
    const int barW = static_cast<int>(bar.width), barH = static_cast<int>(bar.height);
    ASSERT_GT(barW, 0);
    ASSERT_GT(barH, 0);
    const Target canvasMiddle = target(oracle.canvas);
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target selectTool = target(oracle.leftToolbar->toolTab->getChild("selectButton").get());
    ASSERT_FALSE(HasFailure());

    startProgram({}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});
    // A new tab, closed again with a middle click on its label: the tab bar looks as before (the
    // pointer away from it), the first tab selected. The tab bar comes first: a saved document's
    // name changes its tab's width, and with it where the new-tab button is.
    const auto park = [&] {
        return ProgramRun::xdo({"mousemove", "--window", main_, std::to_string(canvasMiddle.x),
                                std::to_string(canvasMiddle.y)}) == 0;
    };
    const auto tabBar = [&] { return ProgramRun::regionPicture(main_, barX, barY, barW, barH); };
    clickUntilHit(main_, selectTool);  // the window is drawn and takes clicks
    ASSERT_TRUE(park());
    std::string oneTab;
    // Frames come with activity: the bar is settled once two looks agree.
    ASSERT_TRUE(ProgramRun::waitUntil([&] {
        const std::string a = tabBar();
        const bool same = !a.empty() && a == oneTab;
        oneTab = a;
        return same;
    }));
    clickUntilHit(main_, newTab);
    ASSERT_TRUE(park());
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return tabBar() != oneTab; })) << "the new-tab button added no tab";
    ASSERT_TRUE(program_.focus(main_));
    ASSERT_EQ(ProgramRun::xdo({"mousemove", "--window", main_, std::to_string(secondLabel.x),
                               std::to_string(secondLabel.y), "click", "2"}),
              0);
    ASSERT_TRUE(park());
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return tabBar() == oneTab; }))
        << "the tab bar does not show one tab again after the middle click";

    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbars-tabs")));

    // Two cubes in the first tab.
    clickExpecting(main_, shapesButton);
    clickExpecting(main_, cube);
    ASSERT_TRUE(waitForModels("(1)")) << "the cube was not added";
    clickExpecting(main_, shapesButton);
    clickExpecting(main_, cube);
    ASSERT_TRUE(waitForModels("(2)")) << "the second cube was not added";
    // The new cube is selected. The editor's exact moves are the arrow keys' steps: 0.5 mm with
    // the grid hidden ('g'). 7.5 mm along x, 4 mm up, 3 mm along z: no face of one cube lies in
    // a face of the other.
    ASSERT_TRUE(program_.key(main_, "g"));
    keys("Right", 15);
    keys("shift+Up", 8);
    keys("Down", 6);
    const Vec3 move{7.5f, 4.f, 3.f};
    const std::vector<Box3> apart = saveAs(dir_.file("apart.kvq"));
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_TRUE(near(apart[0].size(), {20.f, 20.f, 20.f})) << "the cubes' size";
    EXPECT_TRUE(near(apart[1].size(), apart[0].size())) << "the cubes' sizes";
    ASSERT_TRUE(near(apart[1].min - apart[0].min, move))
        << "the second cube's move: " << boxText(apart[0]) << " " << boxText(apart[1]);

    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    clickExpecting(main_, booleanButton);
    clickExpecting(main_, unite);
    ASSERT_TRUE(waitForModels("(1)")) << "the union did not leave one model; counts: "
                                      << ::testing::PrintToString(modelCounts());
    const std::vector<Box3> united = saveAs(dir_.file("united.kvq"));
    ASSERT_EQ(united.size(), 1u);
    Box3 both = apart[0];
    both.addBox(apart[1]);
    EXPECT_TRUE(near(united[0].min, both.min) && near(united[0].max, both.max))
        << "the union's box " << boxText(united[0]) << " spans " << boxText(both);
    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbars-union")));
}

// Shapes from the shapes pop-out on one spot (longUnionShapes): their union is made of exact
// corefinements of dense flat contacts, which together take seconds (two cubes would share every
// triangle and unite at once). Past half a second the progress overlay shows, while the scene
// still holds every model; the scene holds the one union only once the overlay is gone.
TEST_F(ProgramToolbarsEndToEnd, ALongUnionShowsItsProgressAndChangesTheSceneWhenDone) {
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    PopOutIcon* shapes = oracle.leftToolbar->flexiShapesButton;
    PopOutIcon* booleans = oracle.leftToolbar->booleanButton;
    const Target shapesButton = target(shapes);
    const std::vector<Target> shapeChoices = longUnionShapes(shapes);
    const Target booleanButton = target(booleans);
    const Target unite = choiceOf(booleans, "union");
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target selectTool = target(oracle.leftToolbar->toolTab->getChild("selectButton").get());
    // A spot just inside the overlay's panel, and the panel's colour.
    ASSERT_NE(oracle.loadingModelDialog, nullptr);
    oracle.showBooleanProgress(true);
    drawOracle();
    const ovu::Widget& panel = *oracle.loadingModelDialog;
    const int spotX = static_cast<int>(panel.drawnX) + 8, spotY = static_cast<int>(panel.drawnY) + 8;
    const uint32_t panelColour = panel.backgroundColour;
    ASSERT_GT(panel.width, 16.f);
    oracle.showBooleanProgress(false);
    drawOracle();
    ASSERT_FALSE(HasFailure());

    startProgram();
    clickUntilHit(main_, selectTool);
    addShapes(shapesButton, shapeChoices);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    ASSERT_FALSE(sameColour(pixel(spotX, spotY), panelColour)) << "the spot shows the panel's colour before the union";

    clickExpecting(main_, booleanButton);
    clickExpecting(main_, unite);
    // The overlay counts as seen while every model is there when the scene count reads so before
    // and after the spot shows the panel.
    const std::string all = "(" + std::to_string(shapeChoices.size()) + ")";
    bool seenWithAll = false;
    const bool united = ProgramRun::waitUntil(
        [&] {
            const auto before = modelCounts();
            const bool shown = sameColour(pixel(spotX, spotY), panelColour);
            const auto after = modelCounts();
            if (shown && before.back() == all && after.back() == all) seenWithAll = true;
            return after.back() == "(1)";
        },
        120000);
    EXPECT_TRUE(seenWithAll) << "no progress overlay while the union ran";
    ASSERT_TRUE(united) << "the union did not leave one model; counts: " << ::testing::PrintToString(modelCounts())
                        << "\n" << program_.logText();
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !sameColour(pixel(spotX, spotY), panelColour); }, 10000))
        << "the overlay stayed after the union";
    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbars-long-union")));
}

// The same long union, cancelled with the overlay's Cancel: the overlay goes, the scene keeps
// every model where it was (read back from a saved document), and the click reaches nothing
// but Cancel: no click the program held back lands on the canvas afterwards.
TEST_F(ProgramToolbarsEndToEnd, CancelStopsALongUnionAndLeavesTheSceneAsItWas) {
    std::ofstream(dir_.file("answers")) << dir_.file("before") << "\n" << dir_.file("after") << "\n";
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    PopOutIcon* shapes = oracle.leftToolbar->flexiShapesButton;
    PopOutIcon* booleans = oracle.leftToolbar->booleanButton;
    const Target shapesButton = target(shapes);
    const std::vector<Target> shapeChoices = longUnionShapes(shapes);
    const Target booleanButton = target(booleans);
    const Target unite = choiceOf(booleans, "union");
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target selectTool = target(oracle.leftToolbar->toolTab->getChild("selectButton").get());
    ASSERT_NE(oracle.loadingModelDialog, nullptr);
    oracle.showBooleanProgress(true);
    drawOracle();
    const ovu::Widget& panel = *oracle.loadingModelDialog;
    const int spotX = static_cast<int>(panel.drawnX) + 8, spotY = static_cast<int>(panel.drawnY) + 8;
    const uint32_t panelColour = panel.backgroundColour;
    const Target cancel = target(findByName(oracle.loadingModelDialog.get(), "cancelButton"));
    oracle.showBooleanProgress(false);
    drawOracle();
    ASSERT_FALSE(HasFailure());

    startProgram({}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});
    clickUntilHit(main_, selectTool);
    addShapes(shapesButton, shapeChoices);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    const std::vector<Box3> before = saveAs(dir_.file("before.kvq"));
    ASSERT_EQ(before.size(), shapeChoices.size());
    const std::string all = "(" + std::to_string(shapeChoices.size()) + ")";

    clickExpecting(main_, booleanButton);
    clickExpecting(main_, unite);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return sameColour(pixel(spotX, spotY), panelColour); }, 30000))
        << "no progress overlay while the union ran";
    const size_t logged = program_.clickedLabels().size();
    ASSERT_TRUE(program_.click(main_, cancel.x, cancel.y));
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return !sameColour(pixel(spotX, spotY), panelColour); }, 30000))
        << "the overlay stayed after Cancel";
    // The cancelled union changes nothing: the scene count stays as it was, and the next scene change
    // is this test's own Save As.
    const std::vector<Box3> after = saveAs(dir_.file("after.kvq"));
    ASSERT_EQ(after.size(), before.size()) << "counts: " << ::testing::PrintToString(modelCounts()) << "\n" << program_.logText();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(near(after[i].min, before[i].min) && near(after[i].max, before[i].max))
            << "model " << i << ": " << boxText(after[i]) << " was " << boxText(before[i]);
    EXPECT_NE(program_.logText().find("Boolean operation cancelled"), std::string::npos) << program_.logText();
    // Only Cancel took the click; the scene counts logged since still read every model.
    const auto clicks = program_.clickedLabels();
    for (size_t i = logged; i < clicks.size(); ++i) {
        if (clicks[i].find("Object found") != std::string::npos) {
            EXPECT_EQ(clicks[i].substr(0, all.size()), all) << clicks[i];
            continue;
        }
        bool onCancel = false;
        for (const auto& l : cancel.labels) onCancel = onCancel || clicks[i] == l;
        EXPECT_TRUE(onCancel) << "a click reached " << clicks[i];
    }
    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbars-cancelled-union")));
}

// A cone flipped along X (its transform mirrors it) united with a cube lifted into it, in the
// real program from a document given on its command line: the saved union is closed, turned
// outward, and has the volume CGAL gives the two solids wound outward in world space.
TEST_F(ProgramToolbarsEndToEnd, AUnionWithAFlippedModelIsAnOutwardSolid) {
    std::ofstream(dir_.file("answers")) << dir_.file("united") << "\n";
    const std::string document = dir_.file("flipped.kvq");
    CgalAnswer expected;
    {
        MeshPool pool;
        Scene scene;
        pool.meshes.push_back(createConeMesh({0, 0, 0}, 10, 20, 0xff3366ccu, 0, 60, 1));
        pool.meshes.push_back(createCuboidMesh({3, 7, 0}, {5, 5, 5}, 1, 0xffcc6633u, false));
        SceneModel cone(0, pool), cube(1, pool);
        cone.localTransform.m[0] = -1;  // flipped along X
        scene.addModel(cone);
        scene.addModel(cube);
        kvq::KvqDocumentContext ctx;
        ASSERT_TRUE(kvq::saveKvqDocumentToFile(ctx, document, pool, scene, "", false, ""));
        // The oracle's operands: each model's triangles carried to world space here, a mirrored
        // model's turned over.
        std::vector<WorldSolid> solids;
        for (const SceneModel& m : scene.models) {
            const PLXRmesh& mesh = pool.meshes[size_t(m.meshIndex)];
            const float* a = m.localTransform.m;
            const bool mirrored = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                                      a[2] * (a[3] * a[7] - a[4] * a[6]) <
                                  0;
            std::vector<float> soup;
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
                for (size_t k : {size_t(0), size_t(mirrored ? 2 : 1), size_t(mirrored ? 1 : 2)}) {
                    const Vec3& v = mesh.vertices[mesh.indices[i + k]];
                    soup.insert(soup.end(), {a[0] * v.x + a[3] * v.y + a[6] * v.z + a[9],
                                             a[1] * v.x + a[4] * v.y + a[7] * v.z + a[10],
                                             a[2] * v.x + a[5] * v.y + a[8] * v.z + a[11]});
                }
            solids.push_back(weldWorld(soup));
            ASSERT_TRUE(solids.back().closed && solids.back().volume > 0);
        }
        auto view = [](WorldSolid& w) {
            CorkTriMesh m;
            m.n_vertices = uint32_t(w.points.size() / 3);
            m.n_triangles = uint32_t(w.tris.size() / 3);
            m.vertices = w.points.data();
            m.triangles = w.tris.data();
            return m;
        };
        expected = cgalBoolean(view(solids[0]), view(solids[1]), 0, true);
        ASSERT_TRUE(expected.ok);
    }
    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.leftToolbar, nullptr);
    PopOutIcon* booleans = oracle.leftToolbar->booleanButton;
    const Target booleanButton = target(booleans);
    const Target unite = choiceOf(booleans, "union");
    ASSERT_NE(oracle.leftToolbar->toolTab, nullptr);
    const Target selectTool = target(oracle.leftToolbar->toolTab->getChild("selectButton").get());
    ASSERT_FALSE(HasFailure());

    startProgram({document}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});
    clickUntilHit(main_, selectTool);
    // The document opens before the window shows.
    ASSERT_TRUE(program_.key(main_, "ctrl+a"));
    clickExpecting(main_, booleanButton);
    clickExpecting(main_, unite);
    ASSERT_TRUE(waitForModels("(1)")) << "the union did not leave one model; counts: "
                                      << ::testing::PrintToString(modelCounts()) << "\n" << program_.logText();
    const std::vector<Box3> united = saveAs(dir_.file("united.kvq"));
    ASSERT_EQ(united.size(), 1u);
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, dir_.file("united.kvq"), pool, scene, profile);
    std::vector<float> soup;
    ASSERT_TRUE(scene.mergeTriangles(pool, soup, false, false, false, false, 0, {0, 0, 0}));
    const WorldSolid result = weldWorld(soup);
    EXPECT_TRUE(result.closed) << "the union is open or turned inconsistently";
    EXPECT_NEAR(result.volume, expected.volume, 1e-5 * expected.volume);
    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbars-flipped-union")));
}
