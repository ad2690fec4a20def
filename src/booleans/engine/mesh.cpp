/*
 * Converts between the raw lists and the working mesh and joins meshes; a triangle's live corners
 * are Tri's own a, b and c, while the copies inside data can go stale.
 */
#include "booleans/engine/mesh.h"

CorkMesh::Mesh(const RawCorkMesh& raw) : verts(raw.vertices) {
    tris.resize(raw.triangles.size());
    for (size_t i = 0; i < raw.triangles.size(); ++i) {
        const CorkTriangle& r = raw.triangles[i];
        tris[i].data = r;
        tris[i].a = r.a;
        tris[i].b = r.b;
        tris[i].c = r.c;
    }
}

CorkMesh& CorkMesh::operator=(const Mesh& o) {
    if (this != &o) {
        tris = o.tris;
        verts = o.verts;
    }
    return *this;
}

RawCorkMesh CorkMesh::toRaw() const {
    RawCorkMesh raw;
    raw.vertices = verts;
    raw.triangles.resize(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        // This brings data's corners along, which appendMesh leaves unshifted, so the live ones
        // must overwrite them next.
        raw.triangles[i] = tris[i].data;
        raw.triangles[i].a = tris[i].a;
        raw.triangles[i].b = tris[i].b;
        raw.triangles[i].c = tris[i].c;
    }
    return raw;
}

void CorkMesh::forTris(const std::function<void(CorkTriangle&, CorkVertex&, CorkVertex&, CorkVertex&)>& action) {
    // A vertex shared by several triangles reaches the action once for each, so an action that
    // moves vertices would move it repeatedly.
    for (Tri& t : tris) action(t.data, verts[t.a], verts[t.b], verts[t.c]);
}

void CorkMesh::appendMesh(const Mesh& other) {
    // Must be read before verts grows: with 8 vertices here, the other mesh's corner 2 becomes 10.
    const uint32_t offset = static_cast<uint32_t>(verts.size());
    verts.insert(verts.end(), other.verts.begin(), other.verts.end());
    const size_t first = tris.size();
    tris.resize(first + other.tris.size());
    for (size_t i = 0; i < other.tris.size(); ++i) {
        Tri t = other.tris[i];
        t.a += offset;
        t.b += offset;
        t.c += offset;
        tris[first + i] = t;
    }
}
