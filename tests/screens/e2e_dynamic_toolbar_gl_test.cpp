// The real program: a 20 mm cube opened from the command line is selected, the size lock is
// switched on and 40 typed into the width field with Return: the cube becomes 40 mm on every axis
// (the program logs the selection's new size, and the document it saves holds a 40 mm cube).
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "e2e_program_fixture.h"
#include "model/mesh.h"
#include "model/scene.h"
#include "model/primitives.h"
#include "ovu/widgets/pages.h"
#include "screens/dynamic_toolbar.h"
#include "view/scene_editor.h"
#include "saved_document_boxes.h"

namespace {

class ProgramToolbarEndToEnd : public ProgramE2e {
protected:
    // A binary STL cube of edge `edge` mm.
    static void writeCube(const std::string& file, float edge) {
        const float v[8][3] = {{0, 0, 0}, {edge, 0, 0}, {edge, edge, 0}, {0, edge, 0},
                               {0, 0, edge}, {edge, 0, edge}, {edge, edge, edge}, {0, edge, edge}};
        const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                  {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
        std::ofstream out(file, std::ios::binary);
        char header[80] = {};
        out.write(header, 80);
        const uint32_t count = 12;
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (const auto& f : faces) {
            const float normal[3] = {0, 0, 0};
            out.write(reinterpret_cast<const char*>(normal), 12);
            for (int corner : f) out.write(reinterpret_cast<const char*>(v[corner]), 12);
            const uint16_t attributes = 0;
            out.write(reinterpret_cast<const char*>(&attributes), 2);
        }
    }
    // The oracle screen with one model selected, drawn as the program draws it: its size fields.
    ovu::Container* sizeFieldsOfOneModel(DesignScreen& oracle) {
        SceneEditor* editor = oracle.canvas->currentEditor();
        if (!editor) return nullptr;
        editor->addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xff3399ffu, false));
        oracle.dynamicToolbar->refresh(true);
        drawOracle();
        return dynamic_cast<ovu::Container*>(findByName(oracle.namedWidgets.at("standardMode").get(), "dimensions"));
    }
    // A region of the program's window as a picture (PNG bytes).
    struct Region {
        int x, y, w, h;
    };
    std::string picture(const Region& r) const { return ProgramRun::regionPicture(main_, r.x, r.y, r.w, r.h); }
    // The size of each model of a native document.
    static std::vector<Vec3> modelSizes(const std::string& file) {
        std::vector<Vec3> out;
        for (const Box3& b : savedModelBoxes(file)) out.push_back(b.max - b.min);
        return out;
    }

    std::string folderListing() const {
        std::string out;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(dir_.path(), ec)) out += f.path().string() + "\n";
        return out;
    }
    TempDir dir_;
};

}  // namespace

TEST_F(ProgramToolbarEndToEnd, FortyTypedIntoTheWidthWithTheSizeLockMakesAFortyMillimetreCube) {
    // Where the lock and the width field are drawn with one model selected.
    DesignScreen& oracle = buildOracle();
    auto* dims = sizeFieldsOfOneModel(oracle);
    ASSERT_NE(dims, nullptr);
    ASSERT_NE(oracle.dynamicToolbar->dimLock, nullptr);
    ASSERT_EQ(oracle.dynamicToolbar->dimLock->getState(), 0) << "the size lock starts open";
    const Target lock = target(oracle.dynamicToolbar->dimLock), width = target(dims->getChild("xValue").get());
    const Target unit = target(dims->getChild("unit").get());
    const ovu::Widget* depth = dims->getChild("zValue").get();
    ASSERT_NE(depth, nullptr);
    // The depth field: drawn dimmed once the lock is on.
    const Region depthField{static_cast<int>(depth->drawnX), static_cast<int>(depth->drawnY),
                            static_cast<int>(depth->width), static_cast<int>(depth->height)};
    // A spot in the bar's left padding: the bar's surface while it shows, the canvas without it.
    const int spotX = static_cast<int>(oracle.dynamicToolbar->drawnX) + 3,
              spotY = static_cast<int>(oracle.dynamicToolbar->drawnY) + 3;
    const uint32_t surface = oracle.dynamicToolbar->backgroundColour;
    ASSERT_NE(surface, 0u) << "the bar shows its surface with a selection";
    ASSERT_NE(surface & 0xffffffu, oracle.canvas->backgroundColour & 0xffffffu);

    const std::string cube = xdg_->root() + "/cube.stl";
    writeCube(cube, 20.f);
    const std::string saved = dir_.file("forty.kvq");
    std::ofstream(dir_.file("answers")) << saved << "\n";
    startProgram({cube}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});

    // Edit > Select all until the bar shows: the cube may still be loading at the first try.
    const bool shown = ProgramRun::waitUntil(
        [&] {
            program_.key(main_, "ctrl+a");
            return ProgramRun::waitUntil([&] { return sameColour(pixel(spotX, spotY), surface); }, 2000);
        },
        30000);
    if (!shown) program_.screenshot(main_, shotPath("toolbar-not-shown"));
    ASSERT_TRUE(shown) << "Ctrl+A never showed the dynamic tool bar (picture e2e-toolbar-not-shown.png)\n"
                       << program_.logText();

    // One click on the lock (each hit toggles it), confirmed by the click log, then by the depth
    // field turning dimmed.
    const std::string depthOpen = picture(depthField);
    clickExpecting(main_, lock);
    EXPECT_TRUE(ProgramRun::waitUntil([&] { return picture(depthField) != depthOpen; }, 10000))
        << "the depth field did not dim: the lock is not on";

    typeInto(main_, width, "40");
    ASSERT_TRUE(program_.key(main_, "Return"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] {
        return program_.logText().find("Selection resized to 40.00 x 40.00 x 40.00 mm") != std::string::npos;
    })) << program_.logText() << "\nlock " << lock.x << "," << lock.y << " width " << width.x << "," << width.y
        << " clicks: " << clickTail(0);

    // Save As (answered by the fake zenity) writes what the scene holds, and the program then
    // closes without asking about unsaved changes. A click on the unit label first takes the
    // keyboard from the field (a field keeps Ctrl+Shift keys to itself).
    clickExpecting(main_, unit);
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(saved); }))
        << saved << " was not written\n" << program_.logText() << folderListing();
    const std::vector<Vec3> sizes = modelSizes(saved);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].x, 40.f, 0.01f);
    EXPECT_NEAR(sizes[0].y, 40.f, 0.01f);
    EXPECT_NEAR(sizes[0].z, 40.f, 0.01f);
    EXPECT_TRUE(program_.screenshot(main_, shotPath("toolbar-forty")));
}

// Return in the width field acts there alone: the cloud library's sign-in form beside it stays as
// it was. A tool bar button acts only on a press and a release both on it: sliding from Duplicate
// onto Delete (or back) does neither. With nothing selected the empty bar takes no click: the
// view under it does.
TEST_F(ProgramToolbarEndToEnd, ReturnAndClicksActOnlyWhereTheyWereMeant) {
    DesignScreen& oracle = buildOracle();
    auto* dims = sizeFieldsOfOneModel(oracle);
    ASSERT_NE(dims, nullptr);
    const Target width = target(dims->getChild("xValue").get()), unit = target(dims->getChild("unit").get());
    const Target duplicate = target(findByName(oracle.dynamicToolbar, "duplicateBtn"));
    const Target remove = target(findByName(oracle.dynamicToolbar, "deleteBtn"));
    const ovu::Widget* form = findByName(oracle.namedWidgets.at("cloudLogin").get(), "form");
    ASSERT_NE(form, nullptr);
    const Region signIn{static_cast<int>(form->drawnX), static_cast<int>(form->drawnY), static_cast<int>(form->width),
                        static_cast<int>(form->height)};
    ASSERT_GT(signIn.w * signIn.h, 0) << "the sign-in form is not drawn";
    std::vector<std::string> canvasLabels;
    ProgramE2eLabels::collect(oracle.canvas, canvasLabels);
    ASSERT_FALSE(canvasLabels.empty());
    const std::string canvasName = canvasLabels.front();
    const int viewX = static_cast<int>(oracle.canvas->drawnX + oracle.canvas->width / 2),
              viewY = static_cast<int>(oracle.canvas->drawnY + oracle.canvas->height) - 40;
    const int spotX = static_cast<int>(oracle.dynamicToolbar->drawnX) + 3,
              spotY = static_cast<int>(oracle.dynamicToolbar->drawnY) + 3;
    const uint32_t surface = oracle.dynamicToolbar->backgroundColour;

    const std::string cube = xdg_->root() + "/cube.stl";
    writeCube(cube, 20.f);
    const std::string saved = dir_.file("two.kvq");
    std::ofstream(dir_.file("answers")) << saved << "\n";
    startProgram({cube}, {{"FAKE_ZENITY_QUEUE", dir_.file("answers")}});
    ASSERT_TRUE(ProgramRun::waitUntil(
        [&] {
            program_.key(main_, "ctrl+a");
            return ProgramRun::waitUntil([&] { return sameColour(pixel(spotX, spotY), surface); }, 2000);
        },
        30000))
        << program_.logText();

    const std::string signInBefore = picture(signIn);
    ASSERT_FALSE(signInBefore.empty());
    typeInto(main_, width, "25");
    ASSERT_TRUE(program_.key(main_, "Return"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] {
        return program_.logText().find("Selection resized to 25.00 x") != std::string::npos;
    })) << program_.logText();
    EXPECT_FALSE(ProgramRun::waitUntil([&] { return picture(signIn) != signInBefore; }, 3000))
        << "Return in the width field reached the sign-in form (picture e2e-return-sign-in.png)";
    if (picture(signIn) != signInBefore) program_.screenshot(main_, shotPath("return-sign-in"));

    // One real click: two models. Then a press slid to the other button, both ways.
    clickExpecting(main_, duplicate);
    const auto s = [](int v) { return std::to_string(v); };
    for (const auto& [from, to] : {std::pair{duplicate, remove}, std::pair{remove, duplicate}}) {
        ASSERT_EQ(ProgramRun::xdo({"mousemove", "--window", main_, s(from.x), s(from.y)}), 0);
        ASSERT_EQ(ProgramRun::xdo({"mousedown", "1"}), 0);
        for (int i = 1; i <= 4; ++i)
            ASSERT_EQ(ProgramRun::xdo({"mousemove", "--window", main_, s(from.x + (to.x - from.x) * i / 4),
                                       s(from.y + (to.y - from.y) * i / 4), "sleep", "0.05"}),
                      0);
        ASSERT_EQ(ProgramRun::xdo({"mouseup", "1"}), 0);
    }
    clickExpecting(main_, unit);
    ASSERT_TRUE(program_.key(main_, "ctrl+shift+s"));
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return std::filesystem::exists(saved); }))
        << saved << " was not written\n" << program_.logText() << folderListing();
    EXPECT_EQ(modelSizes(saved).size(), 2u) << "a press slid onto another button made it act";

    // Nothing selected (a click on the empty view below the models): the bar empties, and a click
    // where Duplicate was goes to the view.
    const Target emptyView{viewX, viewY, {canvasName}};
    clickExpecting(main_, emptyView);
    ASSERT_TRUE(ProgramRun::waitUntil([&] { return !sameColour(pixel(spotX, spotY), surface); }, 10000))
        << "the bar still shows with nothing selected";
    const Target underDuplicate{duplicate.x, duplicate.y, {canvasName}};
    clickExpecting(main_, underDuplicate);
}
