// scenetool knife FILE --plane nx,ny,nz,px,py,pz --out-prefix P
// scenetool stretch FILE --plane nx,ny,nz,px,py,pz --amount A --out OUT.stl
// FILE (STL or OBJ) goes into a scene editor with the demo host, every mesh one selected model;
// the plane is given in the file's axes (z up). The knife writes one binary STL per resulting
// model, P_1.stl, P_2.stl ... in scene order; the stretch writes the whole scene to OUT.stl.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "formats/obj/obj_reader.h"
#include "formats/stl/stl_file.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

// scenetool.cpp
bool parseFloatList(const std::string& text, float* out, size_t count);

namespace {

// Cuts or stretches the models of a mesh file with a plane, using the scene editor's own tools.
// loadFile puts the meshes into the editor's pool and scene as selected models, since the cut
// works on the selection. knifeCommand checks its options, turns the plane into scene axes and
// runs the cut, which the tool mode makes either a knife cut or the start of a stretch. liveModels
// then collects what is left and writeModels saves it.
int knifeUsage() {
    std::fprintf(stderr,
                 "usage: scenetool knife FILE --plane nx,ny,nz,px,py,pz --out-prefix P\n"
                 "       scenetool stretch FILE --plane nx,ny,nz,px,py,pz --amount A --out OUT.stl\n");
    return 2;
}

// The suffix must be passed in lower case, because only the characters of s are lowered. The cast
// matters since tolower is undefined for negative char values.
bool endsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Every mesh of the file as one selected model at the identity.
bool loadFile(const std::string& file, SceneEditor& editor) {
    MeshPool& pool = *editor.meshPool;
    // The pool size before reading marks where this file's meshes start; the loop and the empty
    // check below rely on it.
    const size_t first = pool.meshes.size();
    Box3 box;
    formats::ReadWarnings warnings;
    if (endsWithNoCase(file, ".stl")) {
        const int r = stl::readStlFile(file, pool.meshes, editor.createColour, box, nullptr, nullptr, nullptr, &warnings);
        if (r != stl::kStlOk) {
            std::fprintf(stderr, "scenetool: cannot read STL %s (result %d)\n", file.c_str(), r);
            return false;
        }
    } else if (endsWithNoCase(file, ".obj")) {
        // parts/a.obj becomes folder parts and name a.obj; a bare a.obj is looked up in the
        // current folder.
        const size_t slash = file.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        std::vector<SnapPoint> markers;
        std::vector<std::string> log;
        bool read = false;
        try {
            // A read counts only if the log stayed empty, so a single logged line makes the load
            // fail even when the reader returned true.
            read = obj::readObjFile(pool, folder, name, editor.createColour, false, box, markers, log, nullptr, nullptr,
                                    &warnings) &&
                   log.empty();
        } catch (int) {  // a face or number the reader refused; its line is in the log
        }
        if (!read) {
            std::fprintf(stderr, "scenetool: cannot read OBJ %s%s%s\n", file.c_str(), log.empty() ? "" : ": ",
                         log.empty() ? "" : log.back().c_str());
            return false;
        }
    } else {
        std::fprintf(stderr, "scenetool: %s is neither .stl nor .obj\n", file.c_str());
        return false;
    }
    // Warnings are printed but do not stop the load, unlike entries in the OBJ log.
    for (const formats::ReadWarning& w : warnings)
        std::fprintf(stderr, "scenetool: warning: %s: %s\n", file.c_str(), w.text.c_str());
    for (size_t i = first; i < pool.meshes.size(); ++i) {
        editor.scene.models.emplace_back(static_cast<int>(i), pool);
        editor.scene.models.back().selected = 1;
    }
    editor.scene.update(false, &pool);
    if (pool.meshes.size() == first) {
        std::fprintf(stderr, "scenetool: %s holds no mesh\n", file.c_str());
        return false;
    }
    return true;
}

// File axes (z up) to the scene's (y up).
Vec3 sceneAxes(const float* v) { return {v[0], v[2], -v[1]}; }

// Joins the world triangles of all given models into one facet list, so several models end up in a
// single STL. On failure the writer's own reason is preferred, with a general text when it gave
// none.
bool writeModels(const SceneEditor& editor, const std::vector<const SceneModel*>& models, const std::string& path) {
    const MeshPool& pool = *editor.meshPool;
    std::vector<float> tris;
    for (const SceneModel* m : models) editor.scene.appendWorldTriangles(*m, pool, tris);
    std::string why;
    ReplaceOptions options;
    options.failure = &why;
    if (!writeFileReplacing(path, [&](std::ostream& out) { return stl::writeBinaryStl(out, tris); }, options)) {
        std::fprintf(stderr, "scenetool: %s\n", why.empty() ? ("cannot write " + path).c_str() : why.c_str());
        return false;
    }
    std::printf("%s: %zu facets\n", path.c_str(), tris.size() / 9);
    return true;
}

// The pointers refer to elements of the editor's scene, so fetch a new list after any edit instead
// of keeping an old one.
std::vector<const SceneModel*> liveModels(const SceneEditor& editor) {
    std::vector<const SceneModel*> out;
    for (const SceneModel& m : editor.scene.models)
        if (m.isLive()) out.push_back(&m);
    return out;
}

}  // namespace

// -1 when argv[1] is not one of these commands.
int knifeCommand(int argc, char** argv) {
    const std::string cmd = argv[1];
    if (cmd != "knife" && cmd != "stretch") return -1;
    std::string file;
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--plane" || s == "--out-prefix" || s == "--amount" || s == "--out") {
            if (i + 1 >= argc) return knifeUsage();
            options[s] = argv[++i];
        } else if (s.rfind("--", 0) == 0 || !file.empty()) {
            return knifeUsage();
        } else {
            file = s;
        }
    }
    float plane[6];
    // The plane array is uninitialised until the parse succeeds, so nothing may read it before
    // this check.
    if (file.empty() || !options.count("--plane") || !parseFloatList(options["--plane"], plane, 6))
        return knifeUsage();
    // The first three numbers are the normal and the last three a point on the plane. For
    // 0,0,1,0,0,10 the scene gets normal (0, 1, 0) and point (0, 10, 0), a level cut at height 10.
    const Vec3 normal = normalised(sceneAxes(plane)), point = sceneAxes(plane + 3);
    // A normalised vector has length 1, so anything under one half means no direction was given.
    if (normal.length() < 0.5f) {
        std::fprintf(stderr, "scenetool: the plane needs a non-zero normal\n");
        return 2;
    }
    float amount = 0;
    // Each command checks just the options it needs; one meant for the other command is accepted
    // and ignored.
    if (cmd == "knife" && !options.count("--out-prefix")) return knifeUsage();
    if (cmd == "stretch" && (!options.count("--out") || !options.count("--amount") ||
                             !parseFloatList(options["--amount"], &amount, 1)))
        return knifeUsage();

    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor(0, &host);
    editor.meshPool = &pool;
    if (!loadFile(file, editor)) return 1;

    if (cmd == "knife") {
        const size_t before = liveModels(editor).size();
        editor.cutSelectionWithPlane(normal, point);
        const std::vector<const SceneModel*> result = liveModels(editor);
        // An empty undo history is the sign that the cut changed nothing.
        if (!editor.history.canUndo()) {
            std::fprintf(stderr, "scenetool: the plane does not cut the model\n");
            return 1;
        }
        std::printf("%zu models cut into %zu\n", before, result.size());
        // Numbering starts at 1. A failed write ends the loop, and the files written before it
        // stay on disk.
        for (size_t i = 0; i < result.size(); ++i)
            if (!writeModels(editor, {result[i]}, options["--out-prefix"] + "_" + std::to_string(i + 1) + ".stl"))
                return 1;
        return 0;
    }

    // The mode has to be set before the cut, because it makes the same call prepare a stretch. If
    // the mode is no longer kToolStretch afterwards, the plane missed the model.
    editor.toolMode = kToolStretch;
    editor.cutSelectionWithPlane(normal, point);
    if (editor.toolMode != kToolStretch) {
        std::fprintf(stderr, "scenetool: the plane does not cut the model\n");
        return 1;
    }
    // The amount is applied first and then committed to the scene; only after that do the live
    // models hold the shape to write.
    editor.stretch.setStretch(amount);
    editor.finishStretch(false);
    return writeModels(editor, liveModels(editor), options["--out"]) ? 0 : 1;
}
