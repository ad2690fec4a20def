#pragma once
// OBJ export of a scene (Z-up, one object, no materials), the per-mesh OBJ writer with
// normals, and the OFF export of the merged world triangles.
#include <iosfwd>
#include <string>

class MeshPool;
class PLXRmesh;
class Scene;
class SceneModel;
struct Matrix34;

namespace obj {

// Writes every visible, undeleted model (selected ones only when asked, at every depth). With
// onePlate only the top-level models on that print bed, placed by their bed transforms.
// Models that do not fit their print bed are left out. True when the stream took every byte.
bool writeObjFile(std::ostream& out, const MeshPool& pool, const Scene& scene, bool selectedOnly, bool onePlate,
                  int plateNumber);
// Appends ".obj" unless the path ends in it, opens the file and writes it; false on failure.
bool exportObjFile(std::string path, const MeshPool& pool, const Scene& scene, bool selectedOnly);

// One "o" object per mesh with "vn" lines and v//vn faces; offset counts the vertices written.
void writeObjModelWithNormals(std::ostream& out, const SceneModel& model, int& offset, const MeshPool& pool,
                              const Matrix34& parent, bool selectedOnly);
void writeObjMeshWithNormals(std::ostream& out, const PLXRmesh& mesh, int& offset, const Matrix34& world, int number);

// Appends ".off" unless present and writes the merged world triangles; false when the
// triangles cannot be collected or the file cannot be written.
bool exportOffFile(std::string path, const MeshPool& pool, const Scene& scene, bool selectedOnly);
// The OFF text of triangles given as nine floats each.
bool writeOff(std::ostream& out, const float* triangles, size_t count);

}  // namespace obj
