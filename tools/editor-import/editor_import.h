#pragma once
// A document tab without a window for the tools: a scene editor on the demo host with a
// round or rectangular bed, the program's import target for it, and the tab's STL export. A tool that
// imports through it builds what the program builds for the same file and builder (the overlapping
// parts stacked by their footprints, every model where the program places it).
#include <string>

#include "model/mesh_pool.h"
#include "screens/editor_import_target.h"
#include "view/bed_grid.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"

class ToolDocument {
public:
    // Draws the footprints as the program does: a GL context must be current while it lives.
    // The bed's kind and size as the bed grid takes them (BedLimits); the editor adds its clearance.
    ToolDocument(int32_t bedKind, const Vec3& bedSize);
    ~ToolDocument();
    ToolDocument(const ToolDocument&) = delete;
    ToolDocument& operator=(const ToolDocument&) = delete;

    BedLimits bedLimits() const { return editor.bedLimits(); }
    // The print's bed check of the models as they stand: "" when they fit, else its key.
    std::string bedCheck();
    // Why the last import made nothing, in the program's English words with the key after them;
    // "" when it gave no reason.
    std::string refusal() const;
    // What the last import left out of what it built, the same way; "" when nothing.
    std::string notice() const;
    // Every live model as one binary STL, z up, as the program's export writes it. False with the
    // reason when there is no triangle to write, a corner is not a number, or the file cannot be
    // written (an existing file is then left as it was).
    bool writeStl(const std::string& path, std::string& why);

    MeshPool pool;
    DemoEditorHost host;
    grid3d bed;
    SceneEditor editor;
    EditorImportTarget target;
};

// Why a file a tool was given cannot be opened (gone, a folder, not allowed, a pipe or a device), in
// the program's English words naming it; "" when it opens.
std::string unopenableFileText(const std::string& file);
