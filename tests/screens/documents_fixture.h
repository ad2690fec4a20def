/*
 * Tests built on this fixture get a finished design screen with a live GL context, and ask its
 * helpers for input files by name. The makers build their bytes in memory and pass them through
 * write(), which returns the full path that tests hand to the import and open calls or queue as a
 * chooser answer. SetUp installs the chooser before the screen is built, and TearDown clears what
 * the tests share globally before the base class tears down.
 */
#pragma once
// The design screen with a scripted file chooser and files to open: binary STL boxes, OBJ,
// native documents, SVG, Plenara documents and PNG images written into a temporary folder.
#include <GL/glew.h>
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "design_screen_fixture.h"
#include "fixture_writer.h"
#include "formats/document/kvq_document.h"
#include "model/mesh.h"
#include "ovu/widgets/file_dialog.h"
#include "ovu/widgets/scripted_file_chooser.h"
#include "screens/design_screen.h"
#include "view/scene_editor.h"

class DocumentsGl : public DesignScreenGl {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the screen is built.
        if (IsSkipped() || HasFatalFailure()) return;
        ovu::setFileDialogBackend(&chooser_);
        build();
        // Imports draw footprints and thumbnails off-screen: the main window's context, loaded.
        ASSERT_TRUE(screen_->window());
        screen_->window()->makeCurrent();
        // GLEW reads this flag inside glewInit, and glewInit loads its function pointers for the
        // current context, so both follow makeCurrent.
        glewExperimental = GL_TRUE;
        glewInit();
    }
    void TearDown() override {
        // The backend holds a pointer to the member chooser_, so it is cleared while that member
        // still exists.
        ovu::setFileDialogBackend(nullptr);
        // The hooks outlive one test; resetting them keeps one test's hooks from acting on the
        // next.
        kvq::kvqSaveHooks() = kvq::KvqSaveHooks{};
        DesignScreenGl::TearDown();
    }

    SceneEditor& current() { return *screen_->canvas->currentEditor(); }
    size_t tabCount() const { return screen_->canvas->sceneEditors().size(); }
    // Deleted models stay in the scene's list with a flag, so the list's size would count too
    // many.
    static size_t liveModels(const SceneEditor& e) {
        size_t n = 0;
        for (const auto& m : e.scene.models) n += !m.deleted;
        return n;
    }

    // A binary STL box of the given size centred on the origin (12 triangles).
    std::string stlBox(const std::string& name, float sx, float sy, float sz) {
        const float x = sx / 2, y = sy / 2, z = sz / 2;
        const float v[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                               {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
        // Corners run counter-clockwise seen from outside. The normals are written as zero, so
        // this order alone tells the outside: 0, 2, 1 faces down the z axis.
        const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
        // An 80-byte header, a 4-byte count and 12 records of 50 bytes make 684 bytes.
        std::string bytes(80, '\0');
        const uint32_t count = 12;
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        for (const auto& t : f) {
            const float normal[3] = {0, 0, 0};
            bytes.append(reinterpret_cast<const char*>(normal), 12);
            for (int c : t) bytes.append(reinterpret_cast<const char*>(v[c]), 12);
            bytes.append(2, '\0');
        }
        return write(name, bytes);
    }
    std::string objTriangle(const std::string& name) {
        return write(name, "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n");
    }
    std::string svgSquare(const std::string& name) {
        return write(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                           "<path d=\"M 0 0 L 40 0 L 40 40 L 0 40 Z\"/></svg>");
    }
    std::string plenaraSquare(const std::string& name) {
        ShapeList tree;
        tree.shapes.push_back(plenara_fixtures::squareShape(0, 0, 20));
        const auto bytes = plenara_fixtures::documentBytes(tree);
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    // An RGBA picture filled with one colour.
    std::string png(const std::string& name, int w, int h, uint32_t rgba = 0xff3366cc) {
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        // The colour is copied in memory order: on a little-endian machine 0xff3366cc becomes cc
        // 66 33 ff, so red is cc and alpha is ff.
        for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &rgba, 4);
        const auto bytes = plenara_fixtures::encodePng(w, h, pixels);
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A native document holding the STL box as one model.
    std::string kvqBox(const std::string& name, float size) {
        // The source mesh stays in the folder beside the document: "c.kvq" also leaves
        // "c.kvq.stl".
        const std::string stl = stlBox(name + ".stl", size, size, size);
        auto editor = screen_->makeSceneEditor(-1);
        EXPECT_TRUE(editor->importModelFile(stl));
        kvq::KvqDocumentContext ctx;
        EXPECT_TRUE(kvq::saveKvqDocumentToFile(ctx, dir_.file(name), *editor->meshPool, editor->scene, "", false, ""));
        return dir_.file(name);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. An existing file of that name is replaced.
        std::ofstream(dir_.file(name), std::ios::binary) << bytes;
        return dir_.file(name);
    }

    ovu::ScriptedFileChooser chooser_;
    TempDir dir_;
};
