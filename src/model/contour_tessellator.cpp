#include "model/contour_tessellator.h"

#include <GL/glu.h>

#include <array>
#include <deque>

namespace {

struct TessState {
    std::vector<float>* out = nullptr;
    std::deque<std::array<double, 3>> extra;  // vertices made by the combine callback
    bool failed = false;
};

#ifndef CALLBACK
#define CALLBACK
#endif

void CALLBACK onVertex(void* data, void* user) {
    auto* s = static_cast<TessState*>(user);
    const double* v = static_cast<const double*>(data);
    s->out->push_back(static_cast<float>(v[0]));
    s->out->push_back(static_cast<float>(v[1]));
    s->out->push_back(-0.9f);
}
void CALLBACK onEdgeFlag(GLboolean, void*) {}  // its presence forces plain triangles
void CALLBACK onBegin(GLenum, void*) {}
void CALLBACK onEnd(void*) {}
void CALLBACK onError(GLenum, void* user) { static_cast<TessState*>(user)->failed = true; }
void CALLBACK onCombine(const GLdouble coords[3], void*[4], const GLfloat[4], void** outData, void* user) {
    auto* s = static_cast<TessState*>(user);
    s->extra.push_back({coords[0], coords[1], coords[2]});
    *outData = s->extra.back().data();
}

}  // namespace

void tessellateContoursWithGlu(const std::vector<std::vector<float>>& contours, std::vector<float>* triangles,
                               bool boundaryOnly, double windingRule) {
    if (!triangles || contours.empty()) return;
    GLUtesselator* tess = gluNewTess();
    if (!tess) return;
    TessState state;
    state.out = triangles;
    const size_t start = triangles->size();
    using Fn = void(CALLBACK*)();
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Fn>(onVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Fn>(onEdgeFlag));
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Fn>(onBegin));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<Fn>(onEnd));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Fn>(onError));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Fn>(onCombine));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, windingRule);
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, boundaryOnly ? GL_TRUE : GL_FALSE);
    // Input vertices must outlive the polygon.
    std::vector<std::vector<std::array<double, 3>>> coords(contours.size());
    gluTessBeginPolygon(tess, &state);
    for (size_t c = 0; c < contours.size(); ++c) {
        const std::vector<float>& ct = contours[c];
        coords[c].reserve(ct.size() / 2);
        gluTessBeginContour(tess);
        for (size_t i = 0; i + 1 < ct.size(); i += 2) {
            coords[c].push_back({ct[i], ct[i + 1], 0.0});
            gluTessVertex(tess, coords[c].back().data(), coords[c].back().data());
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (state.failed || (triangles->size() - start) % 9 != 0) triangles->resize(start);
}

ContourTessellator& contourTessellator() {
    static ContourTessellator t = tessellateContoursWithGlu;
    return t;
}
