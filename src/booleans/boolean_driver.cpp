#include "booleans/boolean_driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "booleans/engine/cork.h"
#include "booleans/exact_corefine.h"
#include "booleans/shared_faces.h"
#include "model/geometry.h"
#include "model/mesh.h"
#include "model/mesh_check.h"
#include "model/mesh_maps.h"
#include "model/mesh_pool.h"
#include "model/plane_split.h"
#include "model/scene_model.h"
#include "platform/log.h"
#include "platform/watched_work.h"

namespace {

BooleanEngineFn& engineHook() {
    static BooleanEngineFn fn;
    return fn;
}
BooleanAddMeshFn& addMeshHook() {
    static BooleanAddMeshFn fn;
    return fn;
}

std::string& failureSlot() {
    static std::string why;
    return why;
}

bool poolAdd(MeshPool& pool, const PLXRmesh& mesh) {
    if (addMeshHook()) return addMeshHook()(pool, mesh);
    return pool.addMesh(mesh);
}

const PLXRmesh* poolMesh(const MeshPool& pool, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= pool.meshes.size()) return nullptr;
    return &pool.meshes[static_cast<size_t>(index)];
}

// Whether a side of m has more than two triangles: shells touching along an edge, which can be no
// operand of a further step.
bool touchesItselfAlongAnEdge(const CorkTriMesh& m) {
    int32_t open = 0, shared = 0;
    return (countEdgeUses(std::vector<uint32_t>(m.triangles, m.triangles + 3 * size_t(m.n_triangles)), open, shared) & 2) != 0;
}

// Operands a union put off, each with whether it was shown clear of crossing itself.
struct PutOff {
    std::vector<OwnedCorkMesh> meshes;
    std::vector<char> clear;
};

// An operand's parts made solid that go on apart, to be combined all at once with the other
// operands, each with whether it was shown clear of crossing itself; nearlyFlush where parts lie
// nearly flush with each other, which the route that combines all at once then puts flush first.
struct PartsApart {
    std::vector<OwnedCorkMesh> meshes;
    std::vector<char> clear;
    bool nearlyFlush = false;
};

// Unites the operands into one running mesh, skipping empty ones. False on engine failure, and
// with asOperand where a union but the last (unless more follows) has sides of more than two
// triangles (shells touching along an edge), which can be no operand of the next step: such a
// step is put off once until the others are united (they often fill the place where the shells
// touch); where it still does, later (when given: in a union command, which unites them after all
// else) takes the operand instead. A step whose answer crosses itself once rounded is put off so
// too. clear tells, for each operand, whether it was shown clear of crossing itself; runningClear
// tells it of the running mesh (a union made here counts as not shown).
// The largest solids (by enclosed volume) are united first: a solid that holds others (the block
// of solids stacked on one spot) then swallows them step by step and every answer on the way stays
// about its size, where uniting the smaller first builds answers full of their contacts with each
// other (walls and rims flush), which the exact route takes seconds over.
bool uniteOperands(std::vector<OwnedCorkMesh>& list, std::vector<char>& clear, OwnedCorkMesh& running,
                   bool& runningClear, bool asOperand = false, bool moreFollows = false, PutOff* later = nullptr) {
    std::vector<size_t> order(list.size());
    std::vector<double> volume(list.size(), 0);
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        const double v = list[i].triangles() > 0 ? enclosedVolume(list[i].get()) : 0;
        volume[i] = std::isfinite(v) ? v : 0;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return volume[x] > volume[y]; });
    std::vector<char> putOff(list.size(), 0);
    // Whether an operand comes after the one at position at (one put off comes again at the end).
    const auto othersAfter = [&](size_t at) {
        for (size_t p = at + 1; p < order.size(); ++p)
            if (list[order[p]].triangles() > 0) return true;
        return false;
    };
    for (size_t at = 0; at < order.size(); ++at) {
        const size_t i = order[at];
        OwnedCorkMesh& operand = list[i];
        if (operand.triangles() == 0) {
            operand.release();
            continue;
        }
        if (running.triangles() == 0) {
            running = std::move(operand);
            runningClear = clear[i] != 0;
            continue;
        }
        bool ok = true;
        OwnedCorkMesh united = runCorkBoolean(running.get(), operand.get(), kBooleanUnion, ok,
                                              OperandsClear{runningClear, clear[i] != 0});
        const bool others = othersAfter(at);
        // An exact answer whose rounding crosses itself follows how the corefinement laid the
        // faces where the operands meet: united with what else comes first, the step meets others.
        const bool crossed = !ok && failureSlot() == kRoundedAnswerCrosses;
        if (!ok && !crossed) return false;
        if (crossed || (asOperand && (others || moreFollows) && touchesItselfAlongAnEdge(united.get()))) {
            if (!putOff[i] && others) {
                putOff[i] = 1;
                order.push_back(i);
                continue;
            }
            if (later) {
                later->meshes.push_back(std::move(operand));
                later->clear.push_back(clear[i]);
                continue;
            }
            if (!crossed) failureSlot() = "a union made on the way has shells touching along an edge";
            return false;
        }
        operand.release();
        running = std::move(united);
        runningClear = false;
    }
    list.clear();
    clear.clear();
    return true;
}

// False (logged) when the final result is empty, as the difference of identical operands is.
bool keepResult(const OwnedCorkMesh& result) {
    if (result.triangles() > 0) return true;
    logInfo("Boolean result is empty");
    return false;
}

}  // namespace

OwnedCorkMesh& OwnedCorkMesh::operator=(OwnedCorkMesh&& o) noexcept {
    if (this != &o) {
        release();
        m_ = o.m_;
        o.m_ = CorkTriMesh{};
    }
    return *this;
}

void OwnedCorkMesh::release() {
    freeCorkTriMesh(&m_);
    m_ = CorkTriMesh{};
}

void setBooleanEngineForTests(BooleanEngineFn fn) { engineHook() = std::move(fn); }
void setBooleanAddMeshForTests(BooleanAddMeshFn fn) { addMeshHook() = std::move(fn); }

bool appendWorldTriangleSoup(const PLXRmesh& mesh, const Matrix34& world, std::vector<float>& soup) {
    // The exports' own world triangles: a mirroring transform keeps every facet facing out.
    return mesh.appendWorldTriangles(world, soup, false, false, Vec3{0, 0, 0});
}

namespace {

// A copy of m that owns its arrays.
OwnedCorkMesh copiedMesh(const CorkTriMesh& m) {
    OwnedCorkMesh copy(CorkTriMesh{m.n_triangles, m.n_vertices, nullptr, nullptr});
    CorkTriMesh& c = copy.get();
    c.triangles = new uint32_t[3 * size_t(m.n_triangles)];
    c.vertices = new float[3 * size_t(m.n_vertices)];
    std::copy(m.triangles, m.triangles + 3 * size_t(m.n_triangles), c.triangles);
    std::copy(m.vertices, m.vertices + 3 * size_t(m.n_vertices), c.vertices);
    return copy;
}

}  // namespace

OwnedCorkMesh buildBooleanOperand(std::vector<float> soup) {
    std::vector<float> points;
    std::vector<uint32_t> welded;
    // Grouped on a 1e-4 grid (corners that transforms left a rounding apart meet), but no
    // corner moves: the answer keeps the operands' own coordinates.
    weldVerticesNearGrid(soup, points, welded, 0.0001f);
    std::vector<float>().swap(soup);
    std::vector<uint32_t> kept;
    appendNonDegenerateTriangles(welded, kept);
    int32_t open = 0, shared = 0;
    const int flags = countEdgeUses(kept, open, shared);
    if (flags & 1) logInfo("**** Mesh Error - %d open edges", open);
    if (flags & 2) logInfo("**** Mesh Error - %d shared edges", shared);

    return copiedMesh(CorkTriMesh{static_cast<uint32_t>(kept.size() / 3), static_cast<uint32_t>(points.size() / 3),
                                  kept.data(), points.data()});
}

bool splitHalvesHeldWhereTheyLie(const MeshPlaneSplit& cut, const PLXRmesh& whole) {
    if (cut.tooFarOut()) return false;
    const Vec3 o = cut.origin;
    if (o.x == 0 && o.y == 0 && o.z == 0) return true;
    // Judged less the centre (exactly: every corner lies within a factor of two of it), where the
    // engine's fixed-point grid is as fine as the model.
    size_t flat = 0;  // facets of no area the whole brings; the cut may add none
    const auto solid = [&o, &flat](const std::vector<Vec3>& v, const std::vector<uint32_t>& ix) {
        std::vector<Vec3> centred;
        centred.reserve(v.size());
        for (const Vec3& p : v) centred.push_back(p - o);
        // Closed and turned one way by its edges (the engine's test looks at crossings and holes only).
        const MeshCheck edges = checkMesh(centred, ix);
        if (!edges.closed() || edges.touchingEdges != 0 || !(edges.volume > 0) || edges.zeroAreaFacets > flat)
            return false;
        std::vector<float> soup;
        soup.reserve(3 * ix.size());
        for (uint32_t i : ix)
            if (i < centred.size()) soup.insert(soup.end(), {centred[i].x, centred[i].y, centred[i].z});
        OwnedCorkMesh m = buildBooleanOperand(std::move(soup));
        if (!(m.triangles() > 0) || !isSolid(m.get())) return false;
        // The engine's test rounds to its grid and misses facets the cut leaves crossing by less
        // than a step; exact predicates decide (they cannot where a facet has no area).
        return edges.zeroAreaFacets != 0 || !mayCrossItself(m.get());
    };
    flat = SIZE_MAX;
    if (!solid(whole.vertices, whole.indices)) return true;
    flat = checkMesh(whole).zeroAreaFacets;
    return
           (solid(cut.negativeVertices, cut.negativeIndices) && solid(cut.positiveVertices, cut.positiveIndices));
}

bool collectBooleanOperands(const SceneModel& model, const MeshPool& pool, const Matrix34& parentWorld,
                            std::vector<OwnedCorkMesh>& list, std::vector<int32_t>* sources) {
    if (!model.visible || model.deleted) return true;
    const Matrix34 world = model.localTransform.multiply(parentWorld);
    const size_t first = list.size();
    try {
        std::vector<float> soup;
        switch (model.modelType) {
            case kMeshModel: {
                const PLXRmesh* mesh = poolMesh(pool, model.meshIndex);
                if (!mesh) return true;
                if (!appendWorldTriangleSoup(*mesh, world, soup)) throw std::bad_alloc();
                list.push_back(buildBooleanOperand(std::move(soup)));
                const float det = world.determinant();
                if (sources) sources->push_back(std::isfinite(det) && det != 0 ? model.meshIndex : -1);
                return true;
            }
            case kGroupModel:
                if (!model.weldedGroup) {
                    for (const SceneModel& child : model.children)
                        if (!collectBooleanOperands(child, pool, world, list, sources)) return false;
                    return true;
                }
                for (const SceneModel& child : model.children) {
                    if (child.modelType != kMeshModel || child.deleted) continue;
                    const PLXRmesh* mesh = poolMesh(pool, child.meshIndex);
                    if (!mesh) continue;
                    if (!appendWorldTriangleSoup(*mesh, child.localTransform.multiply(world), soup)) throw std::bad_alloc();
                }
                list.push_back(buildBooleanOperand(std::move(soup)));
                if (sources) sources->push_back(-1);
                return true;
            case kTextModel:
                // Letters may overlap (tight spacing, a slanted style): one soup of them all would
                // cross itself, so each is an operand of its own and the text is their union.
                if (model.text.letters.empty()) list.push_back(buildBooleanOperand(std::move(soup)));
                for (const PLXRmesh& letter : model.text.letters) {
                    std::vector<float> one;
                    if (!appendWorldTriangleSoup(letter, world, one)) throw std::bad_alloc();
                    list.push_back(buildBooleanOperand(std::move(one)));
                }
                if (sources) sources->resize(sources->size() + (list.size() - first), -1);
                return true;
            default:
                return true;
        }
    } catch (const std::bad_alloc&) {
        logInfo("Not enough memory to create triangle mesh 2");
        return false;
    }
}

namespace {

// Whether the engine's answer can be the operation's: closed (each side once each way) and of a
// volume the operands allow (a union no smaller than either, an intersection no larger than
// either, a − b no larger than a nor smaller than a less b). On faces nearly flush, whose
// crossings the engine decides on nudged positions, it can take a whole operand for inside the
// other: such an answer is left to the exact routes.
bool plausibleEngineAnswer(BooleanOp op, const CorkTriMesh& a, const CorkTriMesh& b, const CorkTriMesh& answer) {
    if (!sidesWalkedBothWays(answer)) return false;
    const double va = enclosedVolume(a), vb = enclosedVolume(b), v = enclosedVolume(answer);
    const double slack = 1e-5 * (std::fabs(va) + std::fabs(vb));
    switch (op) {
        case kBooleanUnion: return v >= std::max(va, vb) - slack && v <= va + vb + slack;
        case kBooleanDifference: return v <= va + slack && v >= va - vb - slack;
        case kBooleanReverseDifference: return v <= vb + slack && v >= vb - va - slack;
        default: return v >= -slack && v <= std::min(va, vb) + slack;
    }
}

}  // namespace

void exactBoolean(BooleanOp op, CorkTriMesh a, CorkTriMesh b, CorkTriMesh* out, bool* corefined, OperandsClear clear) {
    if (op < kBooleanUnion || op > kBooleanIntersection) throw std::runtime_error("unknown boolean operation");
    // Neither route can place a position that is no number: the corefinement's exact numbers
    // stop the process with a floating-point exception.
    for (const CorkTriMesh* m : {&a, &b})
        for (size_t i = 0; i < 3 * size_t(m->n_vertices); ++i)
            if (!std::isfinite(m->vertices[i])) {
                logInfo("Boolean operands refused: a position is not a finite number");
                throw std::runtime_error("a position is not a finite number");
            }
    if (corefined) *corefined = false;
    *out = CorkTriMesh{};
    // A part nested in a part is left out for both routes: the engine misreads it, and the
    // corefinement crashes on it.
    std::vector<float> pointsA, pointsB;
    std::vector<uint32_t> trianglesA, trianglesB;
    std::string why;
    CorkTriMesh keptA{}, keptB{};
    if (!withNestedPartsLeftOut(a, clear.a, keptA, pointsA, trianglesA, why) ||
        !withNestedPartsLeftOut(b, clear.b, keptB, pointsB, trianglesB, why)) {
        logInfo("Boolean operands refused: %s", why.c_str());
        throw std::runtime_error(why);
    }
    a = keptA;
    b = keptB;
    // Operands that share whole triangles (an identical copy) and meet nowhere else are decided
    // by which way the shared triangles face, without clipping; the engine refuses such a contact.
    // A search of one triangle in 64 finds a shared region of many before the engine is tried; a
    // full search, which costs a third of the engine's time on dense operands, only after it refused.
    const bool sharedTried = mayShareTriangles(a, b, 64);
    if (sharedTried && resolveSharedTriangles(a, b, op, out, clear)) return;
    // Operands with a corner in one place touch there, which the engine refuses, but only once its
    // search of crossings has met that corner: such operands go to the exact routes at once. Faces
    // of both in one plane that meet there are answered by the engine only on nudged positions:
    // it stops at the first such pair it finds and they go there too.
    if (!operandsShareACorner(a, b)) try {
        switch (op) {
            case kBooleanUnion: corkBooleanUnlessFlush(CorkOperation::kUnion, a, b, out); break;
            case kBooleanDifference: corkBooleanUnlessFlush(CorkOperation::kDifference, a, b, out); break;
            case kBooleanReverseDifference: corkBooleanUnlessFlush(CorkOperation::kDifference, b, a, out); break;
            default: corkBooleanUnlessFlush(CorkOperation::kIntersection, a, b, out); break;
        }
        // Crossings on flat sides were placed on nudged positions: not the exact answer.
        // An answer whose folds from the rounding to floats cannot be mended goes there too.
        // Only triangles with a corner the rounding moved are looked at: the rest is the exact
        // answer's.
        // An empty answer is not taken from the engine: what its rounding lost may hold something,
        // which the exact route tells from an answer that is empty.
        if (corkLastStats().flatContacts == 0 && out->n_triangles > 0 && plausibleEngineAnswer(op, a, b, *out) &&
            mendRoundedFolds(*out, &corkLastRoundedCorners()))
            return;
        freeCorkTriMesh(out);
        *out = CorkTriMesh{};
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const platform::WorkCancelled&) {
        throw;
    } catch (const std::exception&) {
        // Refused: the operands touch exactly somewhere (or are not solids, which the
        // corefinement reports below).
    }
    if (!sharedTried && resolveSharedTriangles(a, b, op, out, clear)) return;
    if (!corefineExactly(a, b, op, out, why, clear)) {
        logInfo("Boolean operands refused: %s", why.c_str());
        throw std::runtime_error(why);
    }
    if (corefined) *corefined = true;
}

OwnedCorkMesh runCorkBoolean(const CorkTriMesh& a, const CorkTriMesh& b, BooleanOp op, bool& ok, OperandsClear clear) {
    CorkTriMesh out{};
    ok = true;
    try {
        if (engineHook()) engineHook()(op, a, b, &out);
        else exactBoolean(op, a, b, &out, nullptr, clear);
    } catch (const platform::WorkCancelled&) {
        throw;
    } catch (const std::exception& e) {
        logInfo("Boolean operation failed");
        failureSlot() = e.what();
        ok = false;
        return OwnedCorkMesh();
    }
    return OwnedCorkMesh(out);
}

bool addBooleanResultMesh(const CorkTriMesh& result, MeshPool& pool, uint32_t colour) {
    PLXRmesh mesh;
    return buildBooleanResultMesh(result, colour, mesh) && poolAdd(pool, mesh);
}

bool buildBooleanResultMesh(const CorkTriMesh& result, uint32_t colour, PLXRmesh& mesh) {
    mesh = PLXRmesh("BOOLEAN", 17, colour);
    mesh.vertices.reserve(3 * size_t(result.n_triangles));
    mesh.indices.reserve(3 * size_t(result.n_triangles));
    for (uint32_t t = 0; t < result.n_triangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const float* v = result.vertices + 3 * size_t(result.triangles[3 * t + k]);
            mesh.vertices.push_back(Vec3{v[0], v[1], v[2]});
            mesh.indices.push_back(3 * t + uint32_t(k));
        }
    }
    if (mesh.indices.empty()) return false;
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    mesh.computeNormals();
    mesh.box.fromVertices(mesh.vertices);
    mesh.primitiveMode = 4;
    mesh.setSolidity(MeshSolidity::kSolid);
    return true;
}

void addBooleanResultMeshSplit(MeshPool& pool, const std::vector<float>& positions,
                               const std::vector<uint32_t>& indices, uint32_t colour) {
    PLXRmesh mesh("BOOLEAN", 17, colour);
    uint32_t counter = 0;
    auto finish = [&] {
        mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
        mesh.computeNormals();
        mesh.box.fromVertices(mesh.vertices);
        mesh.primitiveMode = 4;
        poolAdd(pool, mesh);
    };
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        if (counter > 0xfffc) {
            finish();
            mesh.clear();
            counter = 0;
        }
        for (int k = 0; k < 3; ++k) {
            const size_t v = 3 * size_t(indices[i + k]);
            mesh.vertices.push_back(Vec3{positions[v], positions[v + 1], positions[v + 2]});
            mesh.indices.push_back(counter + uint32_t(k));
        }
        counter += 3;
    }
    if (counter > 0) finish();
}

namespace {

BooleanWatcher& watcherSlot() {
    static BooleanWatcher w;
    return w;
}

bool& cancelledSlot() {
    static bool cancelled = false;
    return cancelled;
}

std::string& refusedSlot() {
    static std::string model;
    return model;
}

// How the user knows the model: its mesh's name, its text, or its kind.
std::string modelLabel(const SceneModel& model, const MeshPool& pool) {
    if (model.modelType == kTextModel) return "\"" + model.text.text + "\"";
    if (model.modelType == kMeshModel) {
        const PLXRmesh* mesh = poolMesh(pool, model.meshIndex);
        if (mesh && !mesh->name.empty()) return mesh->name;
    }
    return model.modelType == kGroupModel ? "a group" : "a model";
}

std::atomic<size_t>& combinedAtOnce() {
    static std::atomic<size_t> count{0};
    return count;
}

std::atomic<size_t>& selfCrossingChecks() {
    static std::atomic<size_t> count{0};
    return count;
}

// What the command learnt of pool meshes (by index) while it read the pool; written back once
// the work is done.
using LearntSolidity = std::vector<std::pair<int32_t, MeshSolidity>>;

// Where more than two triangles (given in around) use the side u-v, shells touching there pair
// them: turning about the side, each triangle with its solid ahead joins the next one, which
// closes that solid; of two lying in one half-plane (faces of two shells touching flat) the
// closing one comes first. around is reordered into joined pairs; false where as many do not
// open solids as close them, with around as it was.
bool pairedAroundSide(const CorkTriMesh& m, uint32_t u, uint32_t v, std::vector<uint32_t>& around) {
    const float* pu = m.vertices + 3 * size_t(u);
    const float* pv = m.vertices + 3 * size_t(v);
    const double d[3] = {double(pv[0]) - pu[0], double(pv[1]) - pu[1], double(pv[2]) - pu[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(dd > 0)) return false;
    // A frame across the side: e1 from the first triangle's far corner, e2 = d x e1.
    struct Turn {
        double angle, slack;
        bool opens;
        uint32_t t;
    };
    std::vector<Turn> turns;
    double e1[3] = {0, 0, 0}, e2[3] = {0, 0, 0};
    for (size_t n = 0; n < around.size(); ++n) {
        const uint32_t* c = m.triangles + 3 * size_t(around[n]);
        int k = 0;
        while (k < 3 && (c[k] == u || c[k] == v)) ++k;
        if (k == 3) return false;
        const float* pw = m.vertices + 3 * size_t(c[k]);
        double r[3] = {double(pw[0]) - pu[0], double(pw[1]) - pu[1], double(pw[2]) - pu[2]};
        const double along = (r[0] * d[0] + r[1] * d[1] + r[2] * d[2]) / dd;
        for (int a = 0; a < 3; ++a) r[a] -= along * d[a];
        if (n == 0) {
            const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (!(len > 0)) return false;
            for (int a = 0; a < 3; ++a) e1[a] = r[a] / len;
            const double dl = std::sqrt(dd);
            e2[0] = (d[1] * e1[2] - d[2] * e1[1]) / dl;
            e2[1] = (d[2] * e1[0] - d[0] * e1[2]) / dl;
            e2[2] = (d[0] * e1[1] - d[1] * e1[0]) / dl;
        }
        const double x = r[0] * e1[0] + r[1] * e1[1] + r[2] * e1[2], y = r[0] * e2[0] + r[1] * e2[1] + r[2] * e2[2];
        // A triangle running u to v faces ahead, turning about u-v: its solid lies behind it.
        const bool runsUtoV = c[(k + 1) % 3] == u && c[(k + 2) % 3] == v;
        // Corners rounded to floats turn a face by up to a few float steps over the far corner's
        // distance from the side: faces that far apart lie in one half-plane.
        double scale = 0;
        for (const float* p : {pu, pv, pw})
            for (int a = 0; a < 3; ++a) scale = std::max(scale, std::abs(double(p[a])));
        const double slack = 8 * 0x1p-24 * scale / std::max(std::sqrt(x * x + y * y), 1e-300);
        double angle = std::atan2(y, x);
        if (angle < slack - M_PI) angle += 2 * M_PI;
        turns.push_back({angle, slack, !runsUtoV, around[n]});
    }
    std::sort(turns.begin(), turns.end(), [](const Turn& a, const Turn& b) { return a.angle < b.angle; });
    const size_t n = turns.size();
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && turns[j].angle - turns[j - 1].angle <= std::max(turns[j].slack, turns[j - 1].slack)) ++j;
        // Closing ones first; copies of one face in several shells (stored one after another)
        // close last the shell opened first, so that each closes its own.
        std::sort(turns.begin() + long(i), turns.begin() + long(j), [](const Turn& a, const Turn& b) {
            if (a.opens != b.opens) return !a.opens;
            return a.opens ? a.t < b.t : a.t > b.t;
        });
        i = j;
    }
    // Shells overlapping there (one copied onto another, one nested in another with faces flush)
    // open several solids before closing them: each closing triangle joins the last one opened,
    // so the solids nest about the side and together cover what the shells do. The walk starts
    // after the point where fewest solids are open, so that none closes before it opens.
    size_t opened = 0;
    long depth = 0, lowest = 0;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        opened += turns[i].opens ? 1 : 0;
        depth += turns[i].opens ? 1 : -1;
        if (depth < lowest) lowest = depth, start = i + 1;
    }
    if (n == 0 || 2 * opened != n) return false;
    std::vector<uint32_t> paired, open;
    for (size_t i = 0; i < n; ++i) {
        const Turn& t = turns[(start + i) % n];
        if (t.opens) {
            open.push_back(t.t);
            continue;
        }
        paired.push_back(open.back());
        open.pop_back();
        paired.push_back(t.t);
    }
    around.swap(paired);
    return true;
}

// Whether each of count shells (shellOf of each triangle) is closed on its own: each of its sides
// is one of exactly two of its triangles.
bool eachShellClosed(const CorkTriMesh& m, const std::vector<uint32_t>& shellOf, uint32_t count) {
    std::vector<std::vector<uint32_t>> corners(count);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        corners[shellOf[t]].insert(corners[shellOf[t]].end(), m.triangles + 3 * size_t(t), m.triangles + 3 * size_t(t) + 3);
    int32_t open = 0, shared = 0;
    for (const std::vector<uint32_t>& c : corners)
        if (countEdgeUses(c, open, shared) != 0) return false;
    return true;
}

// The mesh's shells (triangles joined across sides) as meshes of their own, in order of their
// first triangle; false, with none made, where it is one shell. Where sides of more than two
// triangles (touching) are, the triangles joined across sides of two alone are the shells when
// each is closed so: hollows sharing a wall and the side at its end, whose solids about that side
// overlap, stay apart, where pairing the triangles about the side by their solids joins them.
bool splitIntoShells(const CorkTriMesh& m, std::vector<OwnedCorkMesh>& shells, bool touching) {
    std::vector<uint32_t> shellOf;
    uint32_t count = 0;
    if (touching) {
        count = shellsOf(m, [](uint32_t, uint32_t, std::vector<uint32_t>& around) { return around.clear(), true; }, shellOf);
        if (count < 2 || !eachShellClosed(m, shellOf, count)) count = 0;
    }
    if (count == 0)
        count = shellsOf(
            m,
            [&](uint32_t u, uint32_t v, std::vector<uint32_t>& around) { return pairedAroundSide(m, u, v, around); },
            shellOf);
    if (count < 2) return false;
    std::vector<std::vector<float>> soups(count);
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const float* p = m.vertices + 3 * size_t(m.triangles[3 * size_t(t) + k]);
            soups[shellOf[t]].insert(soups[shellOf[t]].end(), p, p + 3);
        }
    shells.clear();
    for (std::vector<float>& soup : soups) shells.push_back(buildBooleanOperand(std::move(soup)));
    return true;
}

// Triangles of one surface on the same three corners, facing opposite ways, are a wall between
// two of its shells (blocks stored side by side, touching along a whole face): both go, which
// leaves the union of those shells, in without. True when any went.
bool dropInnerWalls(const CorkTriMesh& m, OwnedCorkMesh& without) {
    // Each triangle by its corners from the smallest, and whether the other two then ascend.
    struct Keyed {
        uint32_t a, b, c;
        bool ascending;
        uint32_t t;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(m.n_triangles);
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const uint32_t* c = m.triangles + 3 * size_t(t);
        const int k = c[0] < c[1] ? (c[0] < c[2] ? 0 : 2) : (c[1] < c[2] ? 1 : 2);
        const uint32_t second = c[(k + 1) % 3], third = c[(k + 2) % 3];
        keyed.push_back({c[k], std::min(second, third), std::max(second, third), second < third, t});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
        return std::tie(x.a, x.b, x.c, x.ascending) < std::tie(y.a, y.b, y.c, y.ascending);
    });
    std::vector<char> dropped(m.n_triangles, 0);
    bool any = false;
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i;
        while (j < keyed.size() && keyed[j].a == keyed[i].a && keyed[j].b == keyed[i].b && keyed[j].c == keyed[i].c) ++j;
        // [i, mid) descend, [mid, j) ascend: as many of each as can be paired go.
        size_t mid = i;
        while (mid < j && !keyed[mid].ascending) ++mid;
        const size_t pairs = std::min(mid - i, j - mid);
        for (size_t p = 0; p < pairs; ++p) dropped[keyed[i + p].t] = dropped[keyed[mid + p].t] = 1;
        any = any || pairs > 0;
        i = j;
    }
    if (!any) return false;
    std::vector<float> soup;
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        if (!dropped[t])
            for (int k = 0; k < 3; ++k) {
                const float* p = m.vertices + 3 * size_t(m.triangles[3 * size_t(t) + k]);
                soup.insert(soup.end(), p, p + 3);
            }
    without = buildBooleanOperand(std::move(soup));
    return true;
}

// Both surfaces' triangles as one operand, corners where they lie together shared.
OwnedCorkMesh joinedSurface(const CorkTriMesh& a, const CorkTriMesh& b) {
    std::vector<float> soup;
    soup.reserve(9 * (size_t(a.n_triangles) + b.n_triangles));
    for (const CorkTriMesh* m : {&a, &b})
        for (size_t i = 0; i < 3 * size_t(m->n_triangles); ++i) {
            const float* p = m->vertices + 3 * size_t(m->triangles[i]);
            soup.insert(soup.end(), p, p + 3);
        }
    return buildBooleanOperand(std::move(soup));
}

// A hollow (a shell facing in) that meets another shell of its operand, its wall lying in its
// part's wall or in another hollow's, taken away from the smallest part (by volumes) whose solid
// as it now stands holds all of it: the exact difference of the hollow facing out and that solid
// is empty. A hollow reaching out of every part, or into a hollow taken before, bounds no solid
// there: false, with the parts as they were.
bool takeHollowAway(const CorkTriMesh& hollow, const std::vector<double>& volumes, std::vector<OwnedCorkMesh>& parts,
                    std::vector<char>& partClear) {
    OwnedCorkMesh out = copiedMesh(hollow);
    CorkTriMesh& o = out.get();
    for (uint32_t t = 0; t < o.n_triangles; ++t) std::swap(o.triangles[3 * size_t(t) + 1], o.triangles[3 * size_t(t) + 2]);
    const std::array<float, 6> box = boxOfCorners(o);
    std::vector<size_t> order;
    for (size_t p = 0; p < parts.size(); ++p)
        if (boxWithin(box, boxOfCorners(parts[p].get()))) order.push_back(p);
    std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return volumes[x] < volumes[y]; });
    for (size_t p : order) {
        platform::throwIfWorkCancelled();
        bool ok = true;
        const std::string before = failureSlot();
        OwnedCorkMesh outside = runCorkBoolean(o, parts[p].get(), kBooleanDifference, ok);
        failureSlot() = before;
        if (!ok || outside.triangles() > 0) continue;
        OwnedCorkMesh left = runCorkBoolean(parts[p].get(), o, kBooleanDifference, ok, OperandsClear{partClear[p] != 0, false});
        if (!ok) return false;
        parts[p] = std::move(left);
        partClear[p] = 0;
        return true;
    }
    return false;
}

// An operand the engine and the corefinement can take: each edge between two triangles and,
// where its closed surface crosses itself, replaced by the union of its own parts. False with
// why (said of the model) otherwise. known is what its mesh is known to be; the check for a
// surface crossing itself runs only when that is unknown, and its answer is left in known.
// clear tells whether the operand as it is then is shown clear of crossing itself. Where the union
// of its overlapping shells would touch itself along an edge or at a corner (no operand CGAL's
// corefinement can take), its parts made solid stand for it instead: the first in operand, the
// others in apart, to be combined all at once.
bool makeOperandSolidAsStored(OwnedCorkMesh& operand, MeshSolidity& known, std::string& why, bool& clear, PartsApart& apart) {
    clear = false;
    const CorkTriMesh& m = operand.get();
    if (m.n_triangles == 0) return true;
    int32_t open = 0, shared = 0;
    const int flags = countEdgeUses(std::vector<uint32_t>(m.triangles, m.triangles + 3 * size_t(m.n_triangles)), open, shared);
    // An open operand goes on as it is (logged when it was built): the engine and the
    // corefinement tell what they can do with it.
    if (flags & 1) return true;
    // Positions that are no number are refused by exactBoolean; the sweep cannot place them.
    for (size_t i = 0; i < 3 * size_t(m.n_vertices); ++i)
        if (!std::isfinite(m.vertices[i])) return true;
    std::vector<OwnedCorkMesh> shells;
    const bool several = splitIntoShells(m, shells, (flags & 2) != 0);
    // Every shell facing in bounds no solid, whatever the operation and wherever the operand
    // stands: refused here as a whole, before the shells facing in are taken for hollows of none.
    bool inward = true;
    for (size_t i = 0; i < std::max<size_t>(shells.size(), 1) && inward; ++i)
        inward = enclosedVolumeSign(several ? shells[i].get() : m) < 0;
    if (inward) {
        why = "it is turned inside out";
        return false;
    }
    // Sides of more than two triangles: shells touching there (faces flush, triangulated
    // differently) go to the union of the shells below; anything else is no solid.
    const bool touching = (flags & 2) != 0;
    if (touching) {
        bool apart = several;
        for (size_t i = 0; i < shells.size() && apart; ++i) {
            const CorkTriMesh& s = shells[i].get();
            int32_t sOpen = 0, sShared = 0;
            apart = countEdgeUses(std::vector<uint32_t>(s.triangles, s.triangles + 3 * size_t(s.n_triangles)), sOpen, sShared) == 0;
        }
        if (!apart) {
            why = "its surface meets itself along an edge";
            return false;
        }
    } else if (known == MeshSolidity::kUnknown) {
        ++selfCrossingChecks();
        known = mayCrossItself(m) ? MeshSolidity::kCrossesItself : MeshSolidity::kClearOfItself;
    }
    if (!touching && known != MeshSolidity::kCrossesItself) {
        std::vector<const CorkTriMesh*> views;
        for (const OwnedCorkMesh& s : shells) views.push_back(&s.get());
        const ShellNesting nesting = several ? nestingOfShells(views) : ShellNesting::kSound;
        if (nesting == ShellNesting::kInsideOut) {
            why = "a part of its surface is turned inside out";
            return false;
        }
        // Shells meeting at a corner (parts exported corner to corner or side by side, turned) may
        // lie nearly flush beside it, and so may shells sharing no corner (a part resting on
        // another's face, rounded a sliver off it): those go to the union below, which puts them
        // flush.
        size_t corners = 0;
        for (const OwnedCorkMesh& s : shells) corners += s.get().n_vertices;
        if (nesting == ShellNesting::kSound && !(several && (corners > m.n_vertices || shellsNearlyFlush(views)))) {
            clear = true;
            return true;
        }
    }
    // Several closed shells (blocks stored as one surface, overlapping): each is made solid on
    // its own and they are united by the boolean itself. CGAL's union of the surface's own parts,
    // which resolves every crossing at once, crashes where faces of three shells meet flush in
    // one point.
    if (several) {
        std::vector<OwnedCorkMesh> parts, hollows;
        std::vector<double> volumes;
        for (OwnedCorkMesh& shell : shells) {
            if (enclosedVolumeSign(shell.get()) > 0) {
                volumes.push_back(enclosedVolume(shell.get()));
                parts.push_back(std::move(shell));
            } else {
                hollows.push_back(std::move(shell));
            }
        }
        // A shell turned inside out is a hollow of the smallest part that holds it, crossing no
        // other shell. One that meets a shell (its wall lies in the part's wall or in another
        // hollow's) is taken away from its part below.
        std::vector<std::vector<size_t>> hollowsOf(parts.size());
        std::vector<size_t> meeting;
        for (size_t h = 0; h < hollows.size(); ++h) {
            const CorkTriMesh& hollow = hollows[h].get();
            size_t owner = parts.size();
            for (size_t p = 0; p < parts.size(); ++p)
                if (surfaceHolds(parts[p].get(), hollow.vertices) && (owner == parts.size() || volumes[p] < volumes[owner]))
                    owner = p;
            bool crosses = owner == parts.size();
            for (size_t p = 0; p < parts.size() && !crosses; ++p)
                crosses = mayCrossItself(joinedSurface(hollow, parts[p].get()).get());
            for (size_t g = 0; g < hollows.size() && !crosses; ++g)
                crosses = g != h && mayCrossItself(joinedSurface(hollow, hollows[g].get()).get());
            if (crosses) meeting.push_back(h);
            else hollowsOf[owner].push_back(h);
        }
        // A part that folds through itself is made the union of its own parts alone (its check is
        // part of making the model solid, not the command's check of the model).
        std::vector<char> partClear;
        for (size_t p = 0; p < parts.size(); ++p) {
            const bool shown = !mayCrossItself(parts[p].get());
            if (!shown) {
                CorkTriMesh solid{};
                std::string detail;
                if (!solidifyExactly(parts[p].get(), &solid, detail)) {
                    why = "its surface crosses itself";
                    return false;
                }
                parts[p] = OwnedCorkMesh(solid);
            }
            for (size_t h : hollowsOf[p]) parts[p] = joinedSurface(parts[p].get(), hollows[h].get());
            partClear.push_back(shown ? 1 : 0);
        }
        for (size_t h : meeting)
            if (!takeHollowAway(hollows[h].get(), volumes, parts, partClear)) {
                why = "a part of its surface is turned inside out";
                return false;
            }
        // The parts as made solid, for the union of them all at once where a union on the way
        // below is refused.
        std::vector<OwnedCorkMesh> made;
        for (const OwnedCorkMesh& p : parts) made.push_back(copiedMesh(p.get()));
        const std::vector<char> madeClear = partClear;
        bool unitedOnTheWay = true, putFlush = false;
        // United two by two, level by level: each triangle goes through a few unions, not
        // through one for each part after it.
        while (parts.size() > 1 && unitedOnTheWay) {
            std::vector<OwnedCorkMesh> next;
            std::vector<char> nextClear;
            for (size_t p = 0; p < parts.size(); p += 2) {
                // Parts exported touching face to face and turned lie nearly flush there: put
                // flush, they unite into one solid, where the ordinary union keeps the sliver
                // between them (meeting itself along their shared side) or folds over it.
                CorkTriMesh flush{};
                platform::throwIfWorkCancelled();
                bool nearlyFlush = false;
                if (p + 1 < parts.size() && uniteNearlyFlushShells(parts[p].get(), parts[p + 1].get(), &flush,
                                                                   OperandsClear{partClear[p] != 0, partClear[p + 1] != 0},
                                                                   &nearlyFlush)) {
                    next.push_back(OwnedCorkMesh(flush));
                    nextClear.push_back(0);
                    continue;
                }
                // Nearly flush, but put flush they unite into no operand (one lies on the other along
                // an edge, which the union's surface meets itself along): the ordinary union would
                // keep the sliver between them, which folds the answers made with it. All the parts
                // go together instead, their nearly flush corners put flush there.
                if (nearlyFlush) {
                    unitedOnTheWay = false;
                    putFlush = true;
                    break;
                }
                std::vector<OwnedCorkMesh> two;
                std::vector<char> twoClear;
                for (size_t q = p; q < std::min(p + 2, parts.size()); ++q) {
                    two.push_back(std::move(parts[q]));
                    twoClear.push_back(partClear[q]);
                }
                OwnedCorkMesh united;
                bool unitedClear = false;
                if (!uniteOperands(two, twoClear, united, unitedClear)) {
                    unitedOnTheWay = false;
                    break;
                }
                next.push_back(std::move(united));
                nextClear.push_back(unitedClear ? 1 : 0);
            }
            parts.swap(next);
            partClear.swap(nextClear);
        }
        // A union on the way had shells touching at a corner or along an edge, which no later
        // union can take, or crossing itself once rounded: all the parts are corefined together
        // instead, and only their union is rounded.
        if (!unitedOnTheWay) {
            std::vector<CorkTriMesh> views;
            for (const OwnedCorkMesh& p : made) views.push_back(p.get());
            CorkTriMesh all{};
            std::string detail;
            if (!combineManyExactly(views, std::vector<char>(views.size(), 1), kBooleanUnion, &all, detail, madeClear, nullptr,
                                    putFlush)) {
                why = "its surface crosses itself";
                return false;
            }
            parts.clear();
            parts.push_back(OwnedCorkMesh(all));
            partClear.assign(1, 0);
        }
        // Parts that touch along an edge or at a corner unite into a surface meeting itself there,
        // which an operand may not be (the exact route takes minutes over it, where it answers at
        // all). Such parts are a solid all the same (two blocks sharing an edge): they go on
        // instead, to be combined all at once with the other operands, each face kept by whether
        // it bounds the union of the parts combined with those, and the answer rounded once.
        if (!parts.empty() && surfaceTouchesItself(parts[0].get())) {
            operand = std::move(made[0]);
            clear = madeClear[0] != 0;
            for (size_t p = 1; p < made.size(); ++p) {
                apart.meshes.push_back(std::move(made[p]));
                apart.clear.push_back(madeClear[p]);
            }
            apart.nearlyFlush = apart.nearlyFlush || putFlush;
            return true;
        }
        clear = !parts.empty() && partClear[0] != 0;
        operand = parts.empty() ? OwnedCorkMesh() : std::move(parts[0]);
        return true;
    }
    // One shell through itself: the union of its parts is rounded to floats, not shown clear.
    CorkTriMesh solid{};
    std::string detail;
    if (!solidifyExactly(m, &solid, detail)) {
        why = "its surface crosses itself";
        return false;
    }
    operand = OwnedCorkMesh(solid);
    return true;
}

// makeOperandSolidAsStored on the operand without the walls between its shells. A wall between a
// part and its hollow (a hollow whose wall lies in the part's outer wall) is no such wall: without
// it, the part's and the hollow's other walls lie on each other in one shell, which is no solid.
// Where the operand is refused so, its shells as stored are made solid instead.
bool makeOperandSolid(OwnedCorkMesh& operand, MeshSolidity& known, std::string& why, bool& clear, PartsApart& apart) {
    OwnedCorkMesh without;
    if (!dropInnerWalls(operand.get(), without)) return makeOperandSolidAsStored(operand, known, why, clear, apart);
    MeshSolidity knownWithout = known;
    if (makeOperandSolidAsStored(without, knownWithout, why, clear, apart)) {
        operand = std::move(without);
        known = knownWithout;
        return true;
    }
    std::string whyStored;
    if (makeOperandSolidAsStored(operand, known, whyStored, clear, apart)) return true;
    known = knownWithout;
    return false;
}

// Whether the model brings any triangle to a boolean (what collectBooleanOperands takes of it).
bool bringsTriangles(const SceneModel& model, const MeshPool& pool) {
    if (!model.visible || model.deleted) return false;
    switch (model.modelType) {
        case kMeshModel: {
            const PLXRmesh* mesh = poolMesh(pool, model.meshIndex);
            return mesh && mesh->indices.size() >= 3;
        }
        case kGroupModel:
            for (const SceneModel& child : model.children)
                if (bringsTriangles(child, pool)) return true;
            return false;
        case kTextModel:
            for (const PLXRmesh& letter : model.text.letters)
                if (letter.indices.size() >= 3) return true;
            return false;
        default: return false;
    }
}

// Appends the model's operands, each made solid, and to clear whether each was shown clear of
// crossing itself. False when memory ran out or one cannot be (the model and the reason are
// kept for the caller). What a check finds of a pool mesh goes to learnt. nearlyFlush is set where
// an operand's parts go on apart lying nearly flush with each other.
bool collectSolidOperands(const SceneModel& model, const MeshPool& pool, std::vector<OwnedCorkMesh>& list,
                          std::vector<char>& clear, LearntSolidity& learnt, std::string& remade, bool& nearlyFlush) {
    const size_t first = list.size();
    std::vector<int32_t> sources;
    if (!collectBooleanOperands(model, pool, Matrix34(), list, &sources)) return false;
    // A model whose every triangle lost its area in the weld bounds nothing the engine can see:
    // refused, so that no operation on it answers "empty".
    bool anyTriangle = false;
    for (size_t i = first; i < list.size() && !anyTriangle; ++i) anyTriangle = list[i].triangles() > 0;
    if (!anyTriangle && bringsTriangles(model, pool)) {
        refusedSlot() = modelLabel(model, pool);
        failureSlot() = refusedSlot() + " is not a solid: all its triangles have no area once corners closer than "
                                        "0.0001 mm are joined";
        logInfo("Boolean operands refused: %s", failureSlot().c_str());
        return false;
    }
    PartsApart apart;
    for (size_t i = first; i < first + sources.size(); ++i) {
        platform::throwIfWorkCancelled();
        const int32_t source = sources[i - first];
        const PLXRmesh* mesh = source >= 0 ? poolMesh(pool, source) : nullptr;
        const MeshSolidity before = mesh ? mesh->solidity() : MeshSolidity::kUnknown;
        MeshSolidity known = before;
        std::string why;
        bool shown = false;
        const bool made = makeOperandSolid(list[i], known, why, shown, apart);
        clear.push_back(shown ? 1 : 0);
        if (remade.empty() && known == MeshSolidity::kCrossesItself) remade = modelLabel(model, pool);
        if (mesh && known != before) learnt.emplace_back(source, known);
        if (made) continue;
        refusedSlot() = modelLabel(model, pool);
        failureSlot() = refusedSlot() + " is not a solid: " + why;
        logInfo("Boolean operands refused: %s", failureSlot().c_str());
        return false;
    }
    for (size_t p = 0; p < apart.meshes.size(); ++p) {
        list.push_back(std::move(apart.meshes[p]));
        clear.push_back(apart.clear[p]);
    }
    nearlyFlush = nearlyFlush || apart.nearlyFlush;
    return true;
}

// Both routes build the answer exactly, round its corners to floats and mend what that folds;
// an answer still crossing itself is refused. Where an operand had to be made solid (a file of
// few digits puts corners of a dense rim nearly on top of each other) that is its model's fault,
// and the model is named. remade: the model of the first operand found crossing itself, if any.
void blameRounding(const std::string& remade) {
    if (remade.empty() || failureSlot() != kRoundedAnswerCrosses) return;
    refusedSlot() = remade;
    failureSlot() = remade + " is not a solid: its surface crosses itself where its corners lie too close together";
    logInfo("Boolean result refused: %s", failureSlot().c_str());
}

// The operands for the route that combines them all at once, kept while the pairwise one uses them
// up: whether each was shown clear of crossing itself, is of the first model, and its model.
struct KeptOperands {
    std::vector<OwnedCorkMesh> meshes;
    std::vector<char> clear, first;
    std::vector<size_t> owner;
    bool nearlyFlush = false;  // parts of an operand among them lie nearly flush (PartsApart)
};

// The operands united model by model (the first model's, then the others'), then the operation
// between the two: false where a step failed (the failure reason set), or with result empty where
// there is nothing to make. firstCount: how many operands are the first model's. An operand
// whose union on the way would touch itself along an edge comes last: a union unites it with the
// answer, which may touch itself so, and a difference takes it away from the answer (a − (b ∪ c)
// is (a − b) − c) where it is one of the others'. A union (and one model alone) unites all the
// operands in one run, so that the largest come first whichever model they are of.
bool combinePairwise(std::vector<OwnedCorkMesh>& list, std::vector<char>& clear, size_t firstCount, bool several,
                     BooleanOp op, OwnedCorkMesh& result) {
    if (op == kBooleanUnion || !several) {
        firstCount = list.size();
        several = false;
    }
    std::vector<OwnedCorkMesh> rest;
    std::vector<char> restClear(clear.begin() + long(firstCount), clear.end());
    for (size_t i = firstCount; i < list.size(); ++i) rest.push_back(std::move(list[i]));
    list.resize(firstCount);
    clear.resize(firstCount);
    PutOff later;
    PutOff* putLast = several ? nullptr : &later;
    OwnedCorkMesh base;
    bool baseClear = false;
    if (!uniteOperands(list, clear, base, baseClear, true, several, putLast)) return false;
    if (!several) {
        // The operands put off, united with the answer last.
        if (!uniteOperands(later.meshes, later.clear, base, baseClear, true, false)) return false;
        result = std::move(base);
        return true;
    }
    if (op == kBooleanDifference) putLast = &later;
    platform::throwIfWorkCancelled();
    OwnedCorkMesh tools;
    bool toolsClear = false;
    if (!uniteOperands(rest, restClear, tools, toolsClear, true, true, putLast)) return false;
    OwnedCorkMesh all;
    bool allClear = false;
    if (tools.triangles() == 0) {
        if (later.meshes.empty()) return true;
        all = std::move(base);
        allClear = baseClear;
    } else {
        bool ok = true;
        result = runCorkBoolean(base.get(), tools.get(), op, ok, OperandsClear{baseClear, toolsClear});
        if (!ok || later.meshes.empty()) return ok;
        all = std::move(result);
    }
    // Only a difference puts the others' operands off: each is taken away from the answer last.
    if (all.triangles() == 0) return true;
    for (size_t i = 0; i < later.meshes.size(); ++i) {
        platform::throwIfWorkCancelled();
        bool ok = true;
        if (touchesItselfAlongAnEdge(all.get())) {
            failureSlot() = "a difference made on the way has shells touching along an edge";
            return false;
        }
        all = runCorkBoolean(all.get(), later.meshes[i].get(), kBooleanDifference, ok,
                             OperandsClear{allClear, later.clear[i] != 0});
        allClear = false;
        if (!ok) return false;
        if (all.triangles() == 0) break;
    }
    result = std::move(all);
    return true;
}

// The answer from all operands corefined together, for where a union made on the pairwise way
// could not be an operand again (shells of it touching along an edge, or crossing once rounded).
// A refusal names the model whose operand was at fault, where one was.
bool combineAtOnce(KeptOperands& left, const std::vector<SceneModel>& models, const MeshPool& pool, BooleanOp op,
                   OwnedCorkMesh& result) {
    std::vector<CorkTriMesh> views;
    for (const OwnedCorkMesh& m : left.meshes) views.push_back(m.get());
    std::string why;
    size_t blamed = views.size();
    CorkTriMesh out{};
    ++combinedAtOnce();
    // One model alone is the union of its operands.
    if (combineManyExactly(views, left.first, models.size() == 1 ? kBooleanUnion : op, &out, why, left.clear, &blamed,
                           left.nearlyFlush)) {
        failureSlot().clear();
        result = OwnedCorkMesh(out);
        return true;
    }
    if (blamed < views.size()) {
        refusedSlot() = modelLabel(models[left.owner[blamed]], pool);
        const std::string operand = "an operand ";
        failureSlot() = refusedSlot() + " is not a solid: " + (why.rfind(operand, 0) == 0 ? "it " + why.substr(operand.size()) : why);
    } else {
        failureSlot() = why;
    }
    logInfo("Boolean operands refused: %s", failureSlot().c_str());
    return false;
}

// The whole command up to the result mesh; reads the pool only.
bool combineIntoMesh(const std::vector<SceneModel>& models, const MeshPool& pool, BooleanOp op, uint32_t colour,
                     PLXRmesh& mesh, LearntSolidity& learnt) {
    if (models.empty()) return false;
    if (op < kBooleanUnion || op > kBooleanIntersection) return false;
    std::vector<OwnedCorkMesh> list;
    std::vector<char> clear;
    std::string remade;
    KeptOperands kept;
    std::vector<size_t> firstCounts;  // how many operands the models up to each one have
    for (size_t i = 0; i < models.size(); ++i) {
        if (!collectSolidOperands(models[i], pool, list, clear, learnt, remade, kept.nearlyFlush)) return false;
        firstCounts.push_back(list.size());
    }
    const size_t firstCount = firstCounts[0];
    platform::throwIfWorkCancelled();
    // The test seam stands for the whole exact boolean: no other route is tried beside it.
    for (size_t i = 0; i < list.size() && !engineHook(); ++i) {
        const CorkTriMesh& m = list[i].get();
        if (m.n_triangles == 0) continue;
        kept.meshes.push_back(copiedMesh(m));
        kept.clear.push_back(clear[i]);
        kept.first.push_back(i < firstCount ? 1 : 0);
        kept.owner.push_back(size_t(std::upper_bound(firstCounts.begin(), firstCounts.end(), i) - firstCounts.begin()));
    }
    OwnedCorkMesh result;
    if (!combinePairwise(list, clear, firstCount, models.size() > 1, op, result)) {
        platform::throwIfWorkCancelled();
        if (engineHook() || !combineAtOnce(kept, models, pool, op, result)) {
            blameRounding(remade);
            return false;
        }
    }
    if (models.size() == 1 ? result.triangles() == 0 : !keepResult(result)) return false;
    return buildBooleanResultMesh(result.get(), colour, mesh);
}

}  // namespace

void setBooleanWatcher(BooleanWatcher watcher) { watcherSlot() = std::move(watcher); }

bool booleanCombineModels(const std::vector<SceneModel>& models, MeshPool& pool, BooleanOp op, uint32_t colour) {
    PLXRmesh mesh;
    bool made = false;
    cancelledSlot() = false;
    failureSlot().clear();
    refusedSlot().clear();
    LearntSolidity learnt;
    // Kept whatever the command's end: each answer holds for its mesh as it is.
    const auto keepLearnt = [&] {
        for (const auto& [index, known] : learnt)
            if (PLXRmesh* m = pool.mesh(index)) m->setSolidity(known);
    };
    const BooleanWatcher watcher = watcherSlot();
    if (watcher) {
        try {
            platform::runWatched(watcher, [&] { made = combineIntoMesh(models, pool, op, colour, mesh, learnt); });
        } catch (const platform::WorkCancelled&) {
            logInfo("Boolean operation cancelled");
            cancelledSlot() = true;
            keepLearnt();
            return false;
        }
    } else {
        made = combineIntoMesh(models, pool, op, colour, mesh, learnt);
    }
    keepLearnt();
    return made && poolAdd(pool, mesh);
}

size_t booleanSelfCrossingChecks() { return selfCrossingChecks().load(); }

size_t booleansCombinedAtOnce() { return combinedAtOnce().load(); }

bool booleanWasCancelled() { return cancelledSlot(); }

const std::string& booleanFailureReason() { return failureSlot(); }

const std::string& booleanRefusedModel() { return refusedSlot(); }
