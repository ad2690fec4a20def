// scenetool export (--primitive NAME | FILE.stl | FILE.obj) [--mirror x|y|z] (--stl OUT | --obj OUT):
// a scene editor with the demo host adds the model (files are centred on the bed like the design
// screen's import), mirrors it and writes it through the editor's own exports. Prints the model
// count, the triangle count and the scene box (y up) of what was written.
#include <cstdio>
#include <string>
#include <vector>

#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "view/demo_scene.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

namespace {

// Runs one model through a scene editor without a user: it is added, optionally mirrored, and
// exported as STL or OBJ. parseExportArgs fills ExportArgs and refuses contradictory input before
// an editor exists. exportCommand then drives the editor, whose mirroring works on the selection,
// and finally measures the scene itself for the printed summary.
int exportUsage() {
    std::fprintf(stderr,
                 "usage: scenetool export (--primitive NAME | FILE.stl | FILE.obj) [--mirror x|y|z] "
                 "(--stl OUT | --obj OUT)\n");
    return 2;
}

// An empty string means the option was not given.
struct ExportArgs {
    std::string primitive, input, mirror, stl, obj;
};

bool parseExportArgs(int argc, char** argv, ExportArgs& a) {
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        // Maps an option to the field that takes its value; null means the argument is a file name
        // or an unknown option.
        std::string* target = s == "--primitive" ? &a.primitive
                              : s == "--mirror"  ? &a.mirror
                              : s == "--stl"     ? &a.stl
                              : s == "--obj"     ? &a.obj
                                                 : nullptr;
        if (target) {
            if (i + 1 >= argc) return false;
            *target = argv[++i];
        } else if (s.rfind("--", 0) == 0 || !a.input.empty()) {
            return false;
        } else {
            a.input = s;
        }
    }
    // Equal emptiness means both or neither were given, so this demands exactly one source and
    // exactly one output. A file together with --primitive gives false == false and is refused.
    if (a.primitive.empty() == a.input.empty() || a.stl.empty() == a.obj.empty()) return false;
    return a.mirror.empty() || a.mirror == "x" || a.mirror == "y" || a.mirror == "z";
}

}  // namespace

// Returns -1 for another command, so that main can try the next one; otherwise the result is the
// exit code.
int exportCommand(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "export") return -1;
    ExportArgs a;
    if (!parseExportArgs(argc, argv, a)) return exportUsage();

    // The editor keeps pointers to the pool and the host, so both are declared first and outlive
    // it.
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor(0, &host);
    editor.meshPool = &pool;
    host.currentEditor = &editor;

    if (!a.primitive.empty()) {
        PanelShape shape;
        if (!panelShapeFromName(a.primitive, shape)) {
            std::fprintf(stderr, "scenetool: unknown primitive '%s'\n", a.primitive.c_str());
            return 2;
        }
        editor.addMeshModel(createPanelShape(shape, editor.createColour));
    } else if (!editor.importModelFile(a.input)) {
        std::fprintf(stderr, "scenetool: cannot read %s\n", a.input.c_str());
        return 1;
    }
    // The flips below act on the selection, so an empty one is treated as a failed import.
    if (editor.scene.countSelected() == 0) {
        std::fprintf(stderr, "scenetool: nothing was added\n");
        return 1;
    }
    if (a.mirror == "x") editor.flipSelectionX();
    if (a.mirror == "y") editor.flipSelectionY();
    if (a.mirror == "z") editor.flipSelectionZ();

    const bool ok = a.stl.empty() ? editor.exportObj(a.obj, false) : editor.exportStl(a.stl, false);
    if (!ok) {
        std::fprintf(stderr, "scenetool: cannot write %s\n", (a.stl.empty() ? a.obj : a.stl).c_str());
        return 1;
    }
    std::vector<float> t;
    editor.scene.mergeTriangles(pool, t, false, false, false, false, -1, Vec3(0, 0, 0));
    Box3 box;
    // Each triangle is nine floats, three per corner: 108 floats are 36 corners for the box and 12
    // triangles in the count.
    for (size_t i = 0; i + 2 < t.size(); i += 3) box.addPoint({t[i], t[i + 1], t[i + 2]});
    std::printf("models %d\ntriangles %zu\n", editor.scene.countNotDeleted(), t.size() / 9);
    std::printf("scene box %.4f %.4f %.4f %.4f %.4f %.4f\n", box.min.x, box.min.y, box.min.z, box.max.x, box.max.y,
                box.max.z);
    return 0;
}
