/*
 * Carries triangle meshes between flat arrays and CorkMesh, and runs the boolean operations on
 * them. The array entry points go through runBoolean: read both operands, let BoolProblem label
 * and filter the merged mesh, write the result as floats, and check it if flat contacts were
 * involved. The CorkMesh members work in place through inPlace and keep double positions, with
 * neither the rounding nor that check. Each export also replaces one program-wide list of rounded
 * corners, so it describes the latest export only. The solid tests at the end combine an edge
 * count with a search for self-intersections.
 */
#include "booleans/engine/cork.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "booleans/engine/bool_problem.h"
#include "booleans/engine/egraph.h"
#include "booleans/engine/error_log.h"
#include "booleans/engine/isct_problem.h"

// The arrays must come from new[], as toCorkTriMesh makes them. The pointers are not cleared, so a
// mesh goes through here once unless its arrays are set anew.
void freeCorkTriMesh(CorkTriMesh* mesh) {
    delete[] mesh->triangles;
    delete[] mesh->vertices;
    mesh->n_triangles = 0;
    mesh->n_vertices = 0;
}

float cornerFloat(double c) { return static_cast<float>(c); }

namespace {

// One list shared by the whole program, not one per thread. The reference that
// corkLastRoundedCorners hands out shows new contents after the next export.
std::vector<char>& roundedCorners() {
    static std::vector<char> flags;
    return flags;
}

}  // namespace

// The mesh is emptied before the input is looked at, so a refused input leaves it empty and not
// with its former contents.
void CorkMesh::fromCorkTriMesh(const CorkTriMesh& in, Mesh& mesh) {
    mesh.tris.clear();
    mesh.verts.clear();
    if (in.n_vertices == 0 || in.n_triangles == 0) {
        reportEngineError("empty mesh input to Cork routine.");
        return;
    }
    uint32_t maxIndex = 0;
    // The product is taken in size_t, as three times a 32-bit triangle count can pass 32 bits.
    for (size_t i = 0; i < 3 * size_t(in.n_triangles); ++i) maxIndex = std::max(maxIndex, in.triangles[i]);
    if (maxIndex >= in.n_vertices) {
        reportEngineError("mesh input to Cork routine has an out of range reference to a vertex.");
        return;
    }
    // Filled in place: the operands of a large boolean are not worth a second copy.
    mesh.verts.resize(in.n_vertices);
    for (uint32_t i = 0; i < in.n_vertices; ++i)
        mesh.verts[i] = CorkVertex{in.vertices[3 * i], in.vertices[3 * i + 1], in.vertices[3 * i + 2]};
    mesh.tris.resize(in.n_triangles);
    for (uint32_t i = 0; i < in.n_triangles; ++i) {
        Tri& t = mesh.tris[i];
        // The corner numbers are held twice, in the triangle and in its data, and both are set
        // together here.
        t.a = t.data.a = in.triangles[3 * i];
        t.b = t.data.b = in.triangles[3 * i + 1];
        t.c = t.data.c = in.triangles[3 * i + 2];
        t.data.boolLabel = 0;
    }
}

// As fromCorkTriMesh, but from lists the function owns, and by way of a RawCorkMesh. A refused
// input replaces mesh with one built from an empty RawCorkMesh.
void CorkMesh::fromCorkVectors(std::vector<float> vertices, std::vector<uint32_t> indices, Mesh& mesh) {
    if (vertices.empty() || indices.empty()) {
        reportEngineError("empty mesh input to Cork routine.");
        mesh = Mesh(RawCorkMesh{});
        return;
    }
    CorkTriMesh view;
    // Whole division drops an incomplete last vertex or triangle: 7 floats make 2 vertices.
    view.n_vertices = static_cast<uint32_t>(vertices.size() / 3);
    view.n_triangles = static_cast<uint32_t>(indices.size() / 3);
    view.vertices = vertices.data();
    view.triangles = indices.data();
    uint32_t maxIndex = 0;
    for (uint32_t i = 0; i < view.n_triangles * 3; ++i) maxIndex = std::max(maxIndex, indices[i]);
    // Lists that are not empty can still hold no whole vertex or triangle, such as 2 floats. This
    // comes before the range test, which any index would fail with 0 vertices, giving the wrong
    // message.
    if (view.n_vertices == 0 || view.n_triangles == 0) {
        reportEngineError("empty mesh input to Cork routine.");
        mesh = Mesh(RawCorkMesh{});
        return;
    }
    if (maxIndex >= view.n_vertices) {
        reportEngineError("mesh input to Cork routine has an out of range reference to a vertex.");
        mesh = Mesh(RawCorkMesh{});
        return;
    }
    RawCorkMesh raw;
    raw.vertices.resize(view.n_vertices);
    raw.triangles.resize(view.n_triangles);
    for (uint32_t i = 0; i < view.n_triangles; ++i)
        raw.triangles[i] = CorkTriangle{indices[3 * i], indices[3 * i + 1], indices[3 * i + 2], 0};
    for (uint32_t i = 0; i < view.n_vertices; ++i)
        raw.vertices[i] = CorkVertex{vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]};
    mesh = Mesh(raw);
}

// Allocates both arrays and overwrites the pointers in out without freeing what they held. The
// caller owns the new arrays and gives them back through freeCorkTriMesh.
void CorkMesh::toCorkTriMesh(CorkTriMesh* out) const {
    out->n_triangles = static_cast<uint32_t>(tris.size());
    out->n_vertices = static_cast<uint32_t>(verts.size());
    out->triangles = new uint32_t[3 * tris.size()];
    out->vertices = new float[3 * verts.size()];
    for (size_t i = 0; i < tris.size(); ++i) {
        out->triangles[3 * i] = tris[i].a;
        out->triangles[3 * i + 1] = tris[i].b;
        out->triangles[3 * i + 2] = tris[i].c;
    }
    std::vector<char>& rounded = roundedCorners();
    rounded.assign(verts.size(), 0);
    for (size_t i = 0; i < verts.size(); ++i) {
        out->vertices[3 * i] = cornerFloat(verts[i].x);
        out->vertices[3 * i + 1] = cornerFloat(verts[i].y);
        out->vertices[3 * i + 2] = cornerFloat(verts[i].z);
        // The floats are compared as doubles, so a corner is flagged if any coordinate changed:
        // 0.5 survives the rounding, 0.1 does not.
        rounded[i] = out->vertices[3 * i] != verts[i].x || out->vertices[3 * i + 1] != verts[i].y ||
                     out->vertices[3 * i + 2] != verts[i].z;
    }
}

const std::vector<char>& corkLastRoundedCorners() { return roundedCorners(); }

namespace {

// A result built through crossings on flat sides carries positions from the nudged grid;
// after rounding to floats it is checked to be a solid before it is handed out.
void checkFlatContactResult(CorkTriMesh* out) {
    // Results without flat contacts skip the check, and an empty result passes as it is.
    if (corkLastStats().flatContacts == 0 || out->n_triangles == 0) return;
    CorkMesh m;
    {
        std::vector<float> v(out->vertices, out->vertices + 3 * size_t(out->n_vertices));
        std::vector<uint32_t> t(out->triangles, out->triangles + 3 * size_t(out->n_triangles));
        RawCorkMesh raw;
        raw.vertices.resize(out->n_vertices);
        for (uint32_t i = 0; i < out->n_vertices; ++i) raw.vertices[i] = CorkVertex{v[3 * i], v[3 * i + 1], v[3 * i + 2]};
        raw.triangles.resize(out->n_triangles);
        for (uint32_t i = 0; i < out->n_triangles; ++i) raw.triangles[i] = CorkTriangle{t[3 * i], t[3 * i + 1], t[3 * i + 2], 0};
        // Built from the rounded floats, so the tests see the positions the caller will get and
        // not the doubles before them.
        m = CorkMesh(raw);
    }
    std::vector<std::array<float, 3>> pos(out->n_vertices);
    for (uint32_t i = 0; i < out->n_vertices; ++i) pos[i] = {out->vertices[3 * i], out->vertices[3 * i + 1], out->vertices[3 * i + 2]};
    std::sort(pos.begin(), pos.end());
    // Two vertices may round to one position, as 1 and 1 + 1e-12 do. The closed-surface test goes
    // by vertex number and would miss that, so sorting brings equal positions side by side first.
    bool ok = std::adjacent_find(pos.begin(), pos.end()) == pos.end() && m.isClosedSurface();
    if (ok) {
        // The intersection search runs only on a mesh that passed the tests before it.
        IsctProblem ip(&m);
        ok = !ip.anyIntersectionQuiet();
    }
    if (!ok) {
        // The result is freed and its pointers cleared before the throw, so the caller gets no
        // arrays to release.
        freeCorkTriMesh(out);
        out->triangles = nullptr;
        out->vertices = nullptr;
        reportEngineError("The result is not a solid: the inputs touch exactly along an edge");
        throw std::runtime_error("The result is not a solid");
    }
}

void runBoolean(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out, int (*classifier)(uint8_t), bool flushStops = false) {
    CorkMesh m0, m1;
    CorkMesh::fromCorkTriMesh(in0, m0);
    CorkMesh::fromCorkTriMesh(in1, m1);
    {
        CorkMesh::BoolProblem bp(&m0);
        bp.setup(m1, flushStops);
        bp.deleteAndFlip(classifier);
    }
    // The export has to follow deleteAndFlip: until then m0 holds the triangles of both operands,
    // including those to be dropped.
    m0.toCorkTriMesh(out);
    checkFlatContactResult(out);
}

// self becomes the result, while other is only read.
void inPlace(CorkMesh& self, const CorkMesh& other, int (*classifier)(uint8_t)) {
    CorkMesh::BoolProblem bp(&self);
    bp.setup(other);
    bp.deleteAndFlip(classifier);
}

}  // namespace

void corkUnion(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) { runBoolean(in0, in1, out, classifyUnion); }
void corkDifference(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) {
    runBoolean(in0, in1, out, classifyDifference);
}
void corkIntersection(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) {
    runBoolean(in0, in1, out, classifyIntersection);
}
// The one entry point that passes flushStops as true. An op that is neither union nor difference
// is run as an intersection.
void corkBooleanUnlessFlush(CorkOperation op, CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) {
    const auto classifier = op == CorkOperation::kUnion        ? classifyUnion
                            : op == CorkOperation::kDifference ? classifyDifference
                                                               : classifyIntersection;
    runBoolean(in0, in1, out, classifier, true);
}
void corkSymmetricDifference(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) {
    runBoolean(in0, in1, out, classifySymmetricDifference);
}

// Only cuts the two meshes where they meet: nothing is labelled, dropped or flipped, so out holds
// the triangles of both.
void corkSplitAtIntersections(CorkTriMesh in0, CorkTriMesh in1, CorkTriMesh* out) {
    CorkMesh m0, m1;
    CorkMesh::fromCorkTriMesh(in0, m0);
    CorkMesh::fromCorkTriMesh(in1, m1);
    m0.appendMesh(m1);
    IsctProblem::findAndResolveIntersections(&m0);
    m0.toCorkTriMesh(out);
}

void CorkMesh::unionWith(const Mesh& other) { inPlace(*this, other, classifyUnion); }
void CorkMesh::differenceWith(const Mesh& other) { inPlace(*this, other, classifyDifference); }
void CorkMesh::intersectionWith(const Mesh& other) { inPlace(*this, other, classifyIntersection); }
void CorkMesh::symmetricDifferenceWith(const Mesh& other) { inPlace(*this, other, classifySymmetricDifference); }

// Closed means that each edge is run through as often one way as the other. Two triangles passing
// 1 to 2 and 2 to 1 cancel to 0; a border edge leaves 1 and -1, and two triangles running the same
// way leave 2 and -2. Edges go by vertex number, so triangles that each bring their own copies of
// the corners do not close.
bool CorkMesh::isClosedSurface() const {
    EGraphCache<int> g = buildEdgeGraph<int>(*this);
    // The counts must start from zero, as the loop below only adds and subtracts.
    g.forEach([](uint32_t, uint32_t, EGraphEntry<int>& e) { e.data = 0; });
    for (const Tri& t : tris) {
        g.entry(t.a, t.b).data += 1;
        g.entry(t.b, t.a).data -= 1;
        g.entry(t.b, t.c).data += 1;
        g.entry(t.c, t.b).data -= 1;
        g.entry(t.c, t.a).data += 1;
        g.entry(t.a, t.c).data -= 1;
    }
    bool closed = true;
    g.forEach([&](uint32_t, uint32_t, EGraphEntry<int>& e) { closed = closed && e.data == 0; });
    return closed;
}

bool CorkMesh::hasSelfIntersections() {
    IsctProblem ip(this);
    return ip.anyIntersection();
}

// Both tests run even when the first fails, so a mesh that crosses itself and is also open gets
// both messages.
bool CorkMesh::isSolid(CorkTriMesh in) {
    CorkMesh mesh;
    fromCorkTriMesh(in, mesh);
    bool selfIsct;
    {
        IsctProblem ip(&mesh);
        selfIsct = ip.anyIntersection();
    }
    bool solid = true;
    if (selfIsct) {
        reportEngineError("isSolid() was given a self-intersecting mesh");
        solid = false;
    }
    if (!mesh.isClosedSurface()) {
        reportEngineError("isSolid() was given a non-closed mesh");
        solid = false;
    }
    return solid;
}

bool isSolid(CorkTriMesh mesh) { return CorkMesh::isSolid(mesh); }
