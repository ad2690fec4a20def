#pragma once
// The boolean driver: turns selected scene models into engine operands, runs one operation
// and stores the result as a new "BOOLEAN" mesh of the mesh pool. UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "booleans/engine/cork_tri_mesh.h"
#include "booleans/exact_corefine.h"
#include "platform/matrix.h"
#include "platform/watched_work.h"

class MeshPlaneSplit;
class MeshPool;
class PLXRmesh;
class SceneModel;

// 0 union, 1 base minus tools, 2 tools minus base, 3 intersection.
using BooleanOp = int32_t;
enum : BooleanOp { kBooleanUnion = 0, kBooleanDifference = 1, kBooleanReverseDifference = 2, kBooleanIntersection = 3 };

// True when a result mesh was added to the pool (it is then the pool's last mesh); false
// leaves the pool unchanged. colour is packed as held in memory.
bool booleanCombineModels(const std::vector<SceneModel>& models, MeshPool& pool, BooleanOp op, uint32_t colour);

// With a watcher set, booleanCombineModels works on a worker thread (reading the pool) while the
// calling thread calls watcher(elapsed ms, false) every few tens of milliseconds, then
// watcher(elapsed ms, true) once before the pool changes. Without one it works on the calling
// thread. One boolean at a time: the engine is not re-entrant.
// The watcher may stop the work with platform::cancelWatchedWork: booleanCombineModels then
// returns false with the pool unchanged, and booleanWasCancelled tells so until the next call.
using BooleanWatcher = platform::WorkWatcher;
void setBooleanWatcher(BooleanWatcher watcher);
bool booleanWasCancelled();
// Why the last booleanCombineModels call made nothing, when the operands were refused ("an
// operand is turned inside out"); empty after a success, a cancel or an empty result.
const std::string& booleanFailureReason();
// The model that was refused as not a solid by the last call (its mesh's name, its text in
// quotation marks, "a group"); empty when none was.
const std::string& booleanRefusedModel();

// A CorkTriMesh that releases its arrays.
class OwnedCorkMesh {
public:
    OwnedCorkMesh() = default;
    explicit OwnedCorkMesh(CorkTriMesh m) : m_(m) {}
    OwnedCorkMesh(OwnedCorkMesh&& o) noexcept : m_(o.m_) { o.m_ = CorkTriMesh{}; }
    OwnedCorkMesh& operator=(OwnedCorkMesh&& o) noexcept;
    OwnedCorkMesh(const OwnedCorkMesh&) = delete;
    OwnedCorkMesh& operator=(const OwnedCorkMesh&) = delete;
    ~OwnedCorkMesh() { release(); }
    void release();
    const CorkTriMesh& get() const { return m_; }
    CorkTriMesh& get() { return m_; }
    uint32_t triangles() const { return m_.n_triangles; }

private:
    CorkTriMesh m_{};
};

// Appends this node's operands in world space. False when memory ran out. sources, when given,
// gets for each operand the pool index of the mesh it was made from, when its world transform
// keeps what is known of that mesh as a solid (any affine one that flattens nothing, mirrors
// included), or -1.
bool collectBooleanOperands(const SceneModel& model, const MeshPool& pool, const Matrix34& parentWorld,
                            std::vector<OwnedCorkMesh>& list, std::vector<int32_t>* sources = nullptr);
// Appends the mesh's triangles in world space, facing out (a mirroring transform swaps their
// corners), as nine floats per triangle. False when memory ran out (the soup is as it was).
bool appendWorldTriangleSoup(const PLXRmesh& mesh, const Matrix34& world, std::vector<float>& soup);
// Welds a soup (corners within one 1e-4 grid cell meet; none moves) and drops degenerate triangles.
OwnedCorkMesh buildBooleanOperand(std::vector<float> soup);
// The exact answer: the engine's for operands in general position; operands that share whole
// triangles and meet nowhere else are decided by those triangles' facing; other operands that
// touch exactly (which the engine refuses, or decides only on nudged positions) go to the exact
// corefinement.
// Throws std::runtime_error when neither can answer (operands open or self-intersecting) and
// std::bad_alloc. corefined, when given, tells which route answered; clear names the operands
// the caller has shown clear of crossing themselves, which the corefinement does not check again.
void exactBoolean(BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out, bool* corefined = nullptr,
                  OperandsClear clear = {});
// exactBoolean (or the test seam); ok is false when it failed (logged "Boolean operation failed").
OwnedCorkMesh runCorkBoolean(const CorkTriMesh& a, const CorkTriMesh& b, BooleanOp op, bool& ok,
                             OperandsClear clear = {});
// Builds the result mesh, known as a solid; false when it has no triangles.
bool buildBooleanResultMesh(const CorkTriMesh& result, uint32_t colour, PLXRmesh& mesh);
// Builds the result mesh and adds it to the pool; false when nothing was added.
bool addBooleanResultMesh(const CorkTriMesh& result, MeshPool& pool, uint32_t colour);
// Meshes of at most 65535 vertices each.
void addBooleanResultMeshSplit(MeshPool& pool, const std::vector<float>& positions,
                               const std::vector<uint32_t>& indices, uint32_t colour);

// Whether a capped plane split of a mesh that was cut about its centre, far from the origin, still
// gives two solids where its halves lie (their corners round there) when the mesh was one.
bool splitHalvesHeldWhereTheyLie(const MeshPlaneSplit& cut, const PLXRmesh& whole);
// How many operands the boolean command has checked for a surface crossing itself since the
// program started (operands of meshes known as solids, or checked before, are not).
size_t booleanSelfCrossingChecks();
// How many commands since the program started combined their models' operands all at once, where
// the model by model route failed (slow on dense models: minutes for the shape panel's solids
// stacked on one spot).
size_t booleansCombinedAtOnce();

// Test seams: the exact boolean and the pool's addMesh.
using BooleanEngineFn = std::function<void(BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out)>;
void setBooleanEngineForTests(BooleanEngineFn fn);  // empty restores exactBoolean
using BooleanAddMeshFn = std::function<bool(MeshPool& pool, const PLXRmesh& mesh)>;
void setBooleanAddMeshForTests(BooleanAddMeshFn fn);  // empty restores MeshPool::addMesh
