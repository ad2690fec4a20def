// The real program: Ctrl+O opens a committed STL cube, the left tool bar adds a 20 mm cube, Save
// As writes "scene.kvq", the tab closes, File > Open Recent reopens the document with both models,
// and Save As "scene.stl" writes binary STL that admesh reads; a save beyond the file-size limit is
// reported and the program runs on; a quit or close that saves another tab and goes no further
// leaves the user on the current tab. The file dialogs are the fake zenity answering from a queue.
#include "kvq_build_paths.h"
#include <array>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "e2e_program_fixture.h"
#include "file_size_limit.h"
#include "formats/document/kvq_document.h"
#include "golden_image.h"
#include "model/mesh.h"
#include "model/scene.h"
#include "screens/left_toolbar.h"
#include "screens/object_tab_bar.h"
#include "screens/pop_out_icon.h"
#include "view/canvas.h"

namespace {

// "Program...EndToEnd": run alone (real X input).
class ProgramDocumentsEndToEnd : public ProgramE2e {};

struct DocumentBox {
    size_t models = 0, triangles = 0;
    Box3 box;
    std::vector<Box3> boxes;
};

// The top-level models of a native document and the box around them.
DocumentBox readDocument(const std::string& file) {
    DocumentBox out;
    kvq::KvqDocumentContext ctx;
    MeshPool pool;
    Scene scene;
    std::string profile;
    kvq::readKvqDocument(ctx, file, pool, scene, profile);
    for (const PLXRmesh& mesh : pool.meshes) out.triangles += mesh.indices.size() / 3;
    for (SceneModel& m : scene.models) {
        if (m.deleted) continue;
        m.update(&pool, Matrix34Identity);
        Box3 b;
        m.updateBoxes(pool, b, Matrix34Identity);
        ++out.models;
        out.boxes.push_back(b);
        out.box.addBox(b);
    }
    return out;
}

double admeshValue(const std::string& report, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(report, m, std::regex(name + "\\s*[=:]\\s*(-?[0-9.]+)"))) return NAN;
    return std::stod(m[1]);
}

}  // namespace

TEST_F(ProgramDocumentsEndToEnd, OpenAddSaveCloseReopenAndExport) {
    if (runProcess({"admesh", "--version"}).exitStatus != 0 && runProcess({"which", "admesh"}).exitStatus != 0)
        GTEST_SKIP() << "no admesh";
    TempDir dir;
    const std::string cube = std::string(KVQ_SOURCE_DIR) + "/tests/screens/fixtures/cube20.stl";
    const std::string queue = dir.file("answers");
    std::ofstream(queue) << cube << "\n" << dir.file("scene") << "\n" << dir.file("again") << "\n"
                         << dir.file("scene.stl") << "\n";

    // Where the left tool bar's shapes button and its cube are drawn.
    DesignScreen& oracle = buildOracle();
    auto* leftToolbar = dynamic_cast<LeftToolbar*>(oracle.namedWidgets["leftToolbar"].get());
    if (!leftToolbar) GTEST_SKIP() << "the main window's left tool bar is not the real one yet";
    PopOutIcon* shapes = leftToolbar->flexiShapesButton;
    ASSERT_NE(shapes, nullptr);
    const Target shapesButton = target(shapes);
    shapes->showPopup();
    drawOracle();
    const Target cubeButton = target(findByName(shapes->popOutWidget.get(), "cubeButton"));

    startProgram({}, {{"FAKE_ZENITY_QUEUE", queue}});
    ASSERT_TRUE(program_.key(main_, "ctrl+o"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return readFileOrEmpty(queue).find(cube) == std::string::npos; }))
        << "Ctrl+O asked no file";
    // What the open brings late on a busy machine (the cube's tab, a focus change) closes the
    // pop-out: open it again until its cube is hit.
    const size_t beforeCube = program_.clickedLabels().size();
    const bool cubeHit = ProgramRun::waitUntil(
        [&] {
            clickUntilHit(main_, shapesButton);
            if (HasFatalFailure()) return true;
            program_.click(main_, cubeButton.x, cubeButton.y);
            return clickedOneOf(cubeButton, beforeCube);
        },
        60000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(cubeHit) << "the shapes pop-out's cube was never hit; the click log holds: " << clickTail(beforeCube);
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    const std::string scene = dir.file("scene.kvq");
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(scene); })) << program_.logText();
    const DocumentBox saved = readDocument(scene);
    EXPECT_EQ(saved.models, 2u);

    ASSERT_TRUE(program_.key(main_, "ctrl+w"));
    // File > Open Recent, most recent first: the scene, then the cube (opened first).
    chooseFileMenuRow(2);
    ASSERT_TRUE(program_.key(main_, "Down"));
    ASSERT_TRUE(program_.key(main_, "Return"));
    // The reopened scene as drawn (frames come only with activity: look until it shows).
    const std::string shot = shotPath("documents-reopened");
    GoldenResult g;
    ProgramRun::waitUntil(
        [&] {
            g = program_.screenshot(main_, shot) ? compareWithGolden(shot, "screens/documents-reopened.png")
                                                 : GoldenResult{false, "no screenshot"};
            return g.ok;
        },
        10000);
    EXPECT_TRUE(g.ok) << g.message;
    // The reopened document saved again has the same models in the same places.
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    const std::string again = dir.file("again.kvq");
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(again); })) << program_.logText();
    const DocumentBox reopened = readDocument(again);
    ASSERT_EQ(reopened.models, 2u);
    for (size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&reopened.boxes[i].min.x)[k], (&saved.boxes[i].min.x)[k], 1e-3) << i;
            EXPECT_NEAR((&reopened.boxes[i].max.x)[k], (&saved.boxes[i].max.x)[k], 1e-3) << i;
        }
    // Save As "scene.stl": binary STL of both models, read by admesh without errors.
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    const std::string stl = dir.file("scene.stl");
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(stl); }));
    EXPECT_EQ(std::filesystem::file_size(stl), 84u + saved.triangles * 50u);
    const ProcessResult admesh = runProcess({"admesh", stl});
    ASSERT_EQ(admesh.exitStatus, 0) << admesh.out;
    EXPECT_EQ(admeshValue(admesh.out, "Number of facets"), static_cast<double>(saved.triangles)) << admesh.out;
    const double dx = admeshValue(admesh.out, "Max X") - admeshValue(admesh.out, "Min X");
    const double dy = admeshValue(admesh.out, "Max Y") - admeshValue(admesh.out, "Min Y");
    const double dz = admeshValue(admesh.out, "Max Z") - admeshValue(admesh.out, "Min Z");
    const Box3& b = saved.box;
    EXPECT_NEAR(dx, b.max.x - b.min.x, 1e-2) << admesh.out;
    // The file is z-up: its y and z are the scene's depth and height.
    EXPECT_NEAR(dy, b.max.z - b.min.z, 1e-2) << admesh.out;
    EXPECT_NEAR(dz, b.max.y - b.min.y, 1e-2) << admesh.out;
    EXPECT_EQ(admesh.out.find("Degenerate facets     :     0") != std::string::npos, true) << admesh.out;
}

// A save that runs into the file-size limit (ulimit -f) is a failed save like a full disk: the
// program reports it and runs on with the document, and leaves no part of the file behind.
TEST_F(ProgramDocumentsEndToEnd, ASaveBeyondTheFileSizeLimitIsReportedAndTheProgramRunsOn) {
    TempDir dir;
    // A sphere of irregular coordinates: its document is far beyond the limit, packed or not.
    const int rings = 150, segments = 200;
    std::string stl(80, '\0');
    const uint32_t count = static_cast<uint32_t>(2 * rings * segments);
    stl.append(reinterpret_cast<const char*>(&count), 4);
    auto at = [&](int r, int s) {
        const double th = M_PI * r / rings, ph = 2 * M_PI * s / segments, rad = 30 + 0.37 * std::sin(7.1 * s + 3.3 * r);
        return std::array<float, 3>{static_cast<float>(rad * std::sin(th) * std::cos(ph)),
                                    static_cast<float>(rad * std::sin(th) * std::sin(ph)),
                                    static_cast<float>(rad * std::cos(th))};
    };
    auto triangle = [&](const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
        stl.append(12, '\0');
        for (const auto* v : {&a, &b, &c}) stl.append(reinterpret_cast<const char*>(v->data()), 12);
        stl.append(2, '\0');
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            triangle(at(r, s), at(r + 1, s), at(r + 1, s + 1));
            triangle(at(r, s), at(r + 1, s + 1), at(r, s + 1));
        }
    const std::string model = dir.file("sphere.stl");
    writeFileOrDie(model, stl);
    const std::string queue = dir.file("answers");
    std::ofstream(queue) << dir.file("big") << "\n";
    {
        // The program inherits the limit; it starts with SIGXFSZ at its default.
        FileSizeLimit limit(128 * 1024);
        startProgram({model}, {{"FAKE_ZENITY_QUEUE", queue}, {"MESA_SHADER_CACHE_DISABLE", "true"}});
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    const std::string box = waitForOtherWindow(60000);
    EXPECT_FALSE(box.empty()) << "no message reported the failed save; the program " << (program_.running() ? "runs" : "ended")
                              << "\n" << program_.logText();
    EXPECT_TRUE(program_.running()) << "the program ended in the save";
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.kvq")));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    if (!box.empty()) {
        ASSERT_TRUE(program_.key(box, "Return"));
        EXPECT_TRUE(waitForNoOtherWindow());
    }
    EXPECT_TRUE(program_.running());
}

// A quit, a window close or a tab close that saves another tab and then goes no further (the
// user cancels the Save As dialog, or the save fails and is reported) leaves the user on the tab
// they were on: the view shows that tab's document, Ctrl+S writes that document, and the tab
// asked about keeps its unsaved work under its own name (its autosave at SIGTERM).
namespace {

struct UnfinishedSave {
    const char* name;
    bool failedSave;     // the document has a file whose folder is gone; else Save As is cancelled
    const char* trigger;  // "quit" (Ctrl+Q), "window" (close request), "tab" (middle click on its tab)
};

const UnfinishedSave kUnfinishedSaves[] = {
    {"QuitCancelledInSaveAs", false, "quit"},
    {"QuitWithAFailedSave", true, "quit"},
    {"WindowCloseWithAFailedSave", true, "window"},
    {"WindowCloseCancelledInSaveAs", false, "window"},
    {"TabCloseCancelledInSaveAs", false, "tab"},
};

void PrintTo(const UnfinishedSave& way, std::ostream* out) { *out << way.name; }

class ProgramUnfinishedSaveEndToEnd : public ProgramE2e, public ::testing::WithParamInterface<UnfinishedSave> {
protected:
    std::string autosaveFolder() const { return xdg_->dataHome() + "/Dravenholt/Korvanelle 3D/autosaves"; }
    std::vector<std::string> autosaves() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(autosaveFolder(), ec))
            if (f.path().filename().string()[0] != '.') out.push_back(f.path().string());
        return out;
    }
    // Answers the program's next box with its focused button (Yes, OK).
    void answerBox(const char* what) {
        const std::string box = waitForOtherWindow(30000);
        ASSERT_FALSE(box.empty()) << "no box: " << what << "\n" << program_.logText();
        ASSERT_TRUE(program_.key(box, "Return"));
        ASSERT_TRUE(waitForNoOtherWindow()) << what << " stayed open";
    }
};

}  // namespace

TEST_P(ProgramUnfinishedSaveEndToEnd, TheViewTheTabBarAndTheNextSaveStayOnTheCurrentTab) {
    const UnfinishedSave& way = GetParam();
    TempDir dir;
    const std::string cube = std::string(KVQ_SOURCE_DIR) + "/tests/screens/fixtures/cube20.stl";
    const std::string queue = dir.file("answers");
    const std::string folder = dir.file("gone");
    std::filesystem::create_directories(folder);
    writeFileOrDie(queue, way.failedSave ? folder + "/a\n" : "");  // empty: the dialog is cancelled

    DesignScreen& oracle = buildOracle();
    ASSERT_NE(oracle.canvas, nullptr);
    ASSERT_NE(oracle.objectTabBar, nullptr);
    const ovu::Widget& view = *oracle.canvas;
    const int vx = static_cast<int>(view.drawnX) + 40, vy = static_cast<int>(view.drawnY) + 40;
    const int vw = static_cast<int>(view.width) - 80, vh = static_cast<int>(view.height) - 80;
    // The first tab's row, left of any label's end.
    const int firstTabX = static_cast<int>(oracle.objectTabBar->drawnX) + 12;
    const int firstTabY = static_cast<int>(oracle.objectTabBar->drawnY + oracle.objectTabBar->height / 2);
    ASSERT_GT(vw, 0);
    ASSERT_GT(vh, 0);

    startProgram({cube}, {{"FAKE_ZENITY_QUEUE", queue}, {"KVQ_NATIVE_MESSAGE_BOX", "0"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(sceneCountIs(1)) << lastSceneChange();
    size_t models = 1;
    std::string stem = "cube20";
    if (way.failedSave) {
        // Saved into the folder, changed (a pasted copy), and the folder removed.
        ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
        ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(folder + "/a.kvq"); }))
            << program_.logText();
        ASSERT_TRUE(keys(main_, {"ctrl+a", "ctrl+c", "ctrl+v"}));
        ASSERT_TRUE(sceneCountIs(2)) << lastSceneChange();
        std::filesystem::remove_all(folder);
        models = 2;
        stem = "a";
    }
    const std::string cubeShown = ProgramRun::regionPicture(main_, vx, vy, vw, vh);
    ASSERT_TRUE(keys(main_, {"ctrl+n"}));
    // The new tab's empty design once drawn and settled (two looks apart agree).
    std::string emptyShown;
    ASSERT_TRUE(ProgramRun::waitUntil([&] {
        const std::string first = ProgramRun::regionPicture(main_, vx, vy, vw, vh);
        ProgramRun::waitUntil([] { return false; }, 300);
        emptyShown = ProgramRun::regionPicture(main_, vx, vy, vw, vh);
        return !emptyShown.empty() && emptyShown == first && emptyShown != cubeShown;
    })) << "the new tab's empty design was not drawn";

    if (std::string(way.trigger) == "quit") ASSERT_TRUE(program_.key(main_, "ctrl+q"));
    if (std::string(way.trigger) == "window")
        runProcess({std::string(KVQ_BINARY_DIR) + "/tools/kvq-close-window", main_}, 5000);
    if (std::string(way.trigger) == "tab")
        ASSERT_EQ(ProgramRun::xdo({"mousemove", "--window", main_, std::to_string(firstTabX), std::to_string(firstTabY),
                                   "click", "2"}),
                  0);
    answerBox("the question about the changed tab");
    ASSERT_FALSE(HasFatalFailure());
    if (way.failedSave) answerBox("the message about the failed save");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(program_.running()) << "the program ended";

    // The view is back on the current tab's (empty) design.
    auto showsEmpty = [&] { return ProgramRun::regionPicture(main_, vx, vy, vw, vh) == emptyShown; };
    EXPECT_TRUE(ProgramRun::waitUntil(showsEmpty, 10000)) << "the view does not show the current tab's document";
    program_.screenshot(main_, shotPath(std::string("unfinished-save-") + way.name));

    // Ctrl+S saves the current tab's document: the empty design, not the one asked about.
    writeFileOrDie(queue, dir.file("three") + "\n");
    ASSERT_TRUE(program_.key(main_, "ctrl+s"));
    const std::string three = dir.file("three.kvq");
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(three); })) << program_.logText();
    EXPECT_EQ(readDocument(three).models, 0u) << "Ctrl+S wrote another tab's document";
    // Drawn again since (the renamed tab): a frame still left from before the question is gone.
    EXPECT_TRUE(ProgramRun::waitUntil(showsEmpty, 10000)) << "after the save the view shows another document";

    // Asked to end from outside, the program autosaves the tab still changed, under its own name.
    ::kill(program_.pid(), SIGTERM);
    std::vector<std::string> saved;
    EXPECT_TRUE(ProgramRun::waitUntil(
        [&] {
            saved = autosaves();
            return !saved.empty();
        },
        30000))
        << "the changed tab was not autosaved\n" << program_.logText();
    ::kill(program_.pid(), SIGKILL);
    program_.close(5000);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("-" + stem + ".kvq"), std::string::npos) << saved[0];
    EXPECT_EQ(readDocument(saved[0]).models, models) << saved[0];
}

INSTANTIATE_TEST_SUITE_P(, ProgramUnfinishedSaveEndToEnd, ::testing::ValuesIn(kUnfinishedSaves),
                         [](const ::testing::TestParamInfo<UnfinishedSave>& i) { return std::string(i.param.name); });
