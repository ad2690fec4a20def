#pragma once
// Small scenes for the developer tools and benchmarks: named primitive solids and image
// lithophanes laid side by side on the bed.
#include <string>
#include <vector>

#include "model/primitives.h"

class SceneEditor;

// "cube", "cone", "cylinder", "dome", "pyramid", "sphere", "tcone", "torus", "tube", "wedge".
bool panelShapeFromName(const std::string& name, PanelShape& out);
// A flat lithophane of an image file; false when the image cannot be read or is too small.
bool lithophaneFromImage(const std::string& imagePath, PLXRmesh& out);
// Adds the meshes to the editor's pool and scene in its createColour, left to right with 5 mm
// gaps, centred on the origin, standing on the bed. False when the pool refuses a mesh.
bool addSideBySide(SceneEditor& editor, std::vector<PLXRmesh> meshes);
// A square field of cubes (10 subdivisions, 1200 triangles each) with at least `triangles` in all,
// each its own pool mesh (benchmarks).
void addCubeField(SceneEditor& editor, size_t triangles);
