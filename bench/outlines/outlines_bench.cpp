// Outline-to-3D stages (flatten, stroke, merge, tessellate, extrude, cut, fit) and whole builders
// on (a) 120 glyph-like contours of ~6k points, (b) a 10k-point star of 500 spikes, (c) 2,000
// overlapping 16-point circles, (d) the 199,999-point budget; (a)-(c) at x1, x4 and x16 the count;
// (e) a dense field: 2,000 16-point circles of radius 4, 7 or 11 in a 300 mm square, every other
// one wound the other way (its builder row is the cookie cutter's time on one core).
// Beside them: Clipper's miter offset plus union for stroke-and-merge (enclosed area as the
// agreement column), GLU called directly and CGAL's constrained Delaunay triangulation for the caps
// (triangle area), a plain copy for the cut. Each peer's column ends with our time over its time:
// stroke and merge in one call (outerOutlinesOfWalls, the s+m column; the stroke and merge columns
// time the two steps apart) over Clipper's, the caps over GLU's, over CGAL's and over Clipper's
// nonzero union plus CGAL's triangulation (the same two steps); then the odd rule's merge
// and caps of the flat outline over Clipper's even-odd union plus CGAL's triangulation of the loops.
// Last, CGAL's triangulation of the flat outline itself, crossing edges split where they cross: alone
// (the least a single triangulation of the outline costs, over the triangulation of the merged loops),
// and keeping which edges cover each piece, with every face's winding found by a walk from outside
// (the region wound nonzero; its area is the agreement column).
// Every stage, ours and the peers', runs the same number of times in this process, each time on
// fresh copies of its input: the table gives the least, a second table the first (cold) runs.
// A first run pays the first touches of fresh pages, and whichever side ran first paid them for
// the sides after it; the least compares like with like.
//   bench_outlines           all sizes, then Google Benchmark timings of the builders
//   bench_outlines --quick   a tenth of the x1 inputs, the tables alone, two runs of each stage
//   bench_outlines NAME...   the stage table of the inputs so named, or whose names start with NAME and a space ("b star")
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_face_base_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_data_structure_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>
#include <sys/resource.h>

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>
#include <deque>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outlines/builders.h"
#include "outlines/extrusion.h"
#include "outlines/offset_layers.h"
#include "outlines/tessellation.h"

namespace {

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The processor time of the call (all threads): the figure of one core on a quiet machine even
// where other work shares the machine, and for ours and the peers alike.
double timeMs(const std::function<void()>& f) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
    };
    const double t0 = now();
    f();
    return now() - t0;
}

// How many times each stage runs; set once in main, the same for ours and the peers.
int gRuns = 3;

struct Timing {
    double cold = 0;  // the first run: fresh pages
    double best = 0;  // the least of all runs
};

// gRuns runs of `run`, each after `fresh` (untimed) has put fresh copies of the input and empty
// outputs in place; the last run's outputs stay.
Timing timeRuns(const std::function<void()>& fresh, const std::function<void()>& run) {
    Timing t;
    for (int i = 0; i < gRuns; ++i) {
        fresh();
        const double ms = timeMs(run);
        if (i == 0) t.cold = t.best = ms;
        else t.best = std::min(t.best, ms);
    }
    return t;
}

BezierContour polygonContour(const std::vector<Vec2>& pts) {
    BezierContour c;
    for (const Vec2& p : pts) c.addPoint(p);
    c.closed = 1;
    return c;
}

// (a) glyph-like blobs of 50 points each in a grid, n contours.
BezierPath glyphs(int n) {
    BezierPath p;
    ProgramRandom rnd(11);
    const int cols = static_cast<int>(std::ceil(std::sqrt(double(n))));
    for (int g = 0; g < n; ++g) {
        std::vector<Vec2> pts;
        const float cx = 30.0f * (g % cols), cy = 30.0f * (g / cols);
        for (int i = 0; i < 50; ++i) {
            const float a = 6.2831853f * i / 50.0f;
            const float r = 8.0f + 3.0f * std::sin(3.0f * a + g) + 1.0f * rnd.next() / 32767.0f;
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        if (!p.addContour(polygonContour(pts))) break;  // the path is full
    }
    return p;
}

// (b) a star of `spikes` spikes, 20 points per spike.
BezierPath star(int spikes) {
    std::vector<Vec2> pts;
    const int n = spikes * 20;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * i / n;
        const float r = 400.0f + 60.0f * std::fabs(std::sin(3.14159265f * spikes * i / n));
        pts.push_back({r * std::cos(a), r * std::sin(a)});
    }
    BezierPath p;
    p.addContour(polygonContour(pts));
    return p;
}

// (c) overlapping 16-point circles.
BezierPath circles(int n) {
    BezierPath p;
    ProgramRandom rnd(5);
    const float span = 20.0f * std::sqrt(float(n));
    for (int k = 0; k < n; ++k) {
        const float cx = span * rnd.next() / 32767.0f, cy = span * rnd.next() / 32767.0f, r = 8.0f;
        std::vector<Vec2> pts;
        for (int i = 0; i < 16; ++i) pts.push_back({cx + r * std::cos(6.2831853f * i / 16), cy + r * std::sin(6.2831853f * i / 16)});
        if (!p.addContour(polygonContour(pts))) break;  // the path is full
    }
    return p;
}

// (e) n circles of radius 4, 7 or 11 in a square of 300 * sqrt(n / 2000), alternate windings.
BezierPath denseField(int n) {
    BezierPath p;
    ProgramRandom rnd(53);
    const float span = 300.0f * std::sqrt(n / 2000.0f);
    for (int k = 0; k < n; ++k) {
        const float cx = span * rnd.next() / 32767.0f, cy = span * rnd.next() / 32767.0f;
        const float r = k % 3 == 0 ? 4.0f : (k % 3 == 1 ? 7.0f : 11.0f);
        std::vector<Vec2> pts;
        for (int i = 0; i < 16; ++i) {
            const float a = 6.2831853f * (k % 2 == 0 ? i : 16 - i) / 16;
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        if (!p.addContour(polygonContour(pts))) break;
    }
    return p;
}

// (d) the point budget: contours of 100 points up to 199,999 points.
BezierPath budget() {
    BezierPath p;
    int k = 0;
    while (p.pointCount + 100 <= kMaxPathPoints) {
        std::vector<Vec2> pts;
        const float cx = 25.0f * (k % 45), cy = 25.0f * (k / 45);
        for (int i = 0; i < 100; ++i) pts.push_back({cx + 10 * std::cos(6.2831853f * i / 100), cy + 10 * std::sin(6.2831853f * i / 100)});
        p.addContour(polygonContour(pts));
        ++k;
    }
    return p;
}

double setArea(const PolygonSet& s) {
    double a = 0;
    for (const OutlinePolygon& p : s.polygons) a += p.doubledArea() * 0.5;
    return a;
}

double soupCapArea(const std::vector<float>& t) {
    double a = 0;
    for (size_t i = 0; i + 8 < t.size(); i += 9)
        a += 0.5 * std::fabs((t[i + 3] - t[i]) * double(t[i + 7] - t[i + 1]) - (t[i + 6] - t[i]) * double(t[i + 4] - t[i + 1]));
    return a;
}

// Clipper's union of the contours by the given rule (the merge before the caps), on a grid of 2^-20.
double clipperUnion(const std::vector<std::vector<float>>& list, ClipperLib::PolyFillType rule, Timing& ms) {
    constexpr double kScale = 1048576.0;
    ClipperLib::Paths solution;
    std::vector<std::vector<float>> in;
    ms = timeRuns([&] { in = list, solution = {}; }, [&] {
        ClipperLib::Paths paths;
        for (const std::vector<float>& c : in) {
            ClipperLib::Path path;
            for (size_t i = 0; i + 1 < c.size(); i += 2) path.push_back({std::llround(c[i] * kScale), std::llround(c[i + 1] * kScale)});
            paths.push_back(std::move(path));
        }
        ClipperLib::Clipper clipper;
        clipper.AddPaths(paths, ClipperLib::ptSubject, true);
        clipper.Execute(ClipperLib::ctUnion, solution, rule, rule);
    });
    double area = 0;
    for (const ClipperLib::Path& p : solution) area += ClipperLib::Area(p);
    return std::fabs(area) / (kScale * kScale);
}

// Clipper: miter offset by h of every polygon (outer side) and a union.
double clipperStrokeMerge(const PolygonSet& set, float h, Timing& ms) {
    constexpr double kScale = 1000.0;
    ClipperLib::Paths solution;
    PolygonSet in;
    ms = timeRuns([&] { in = set, solution = {}; }, [&] {
        ClipperLib::ClipperOffset offset(2.0);
        for (const OutlinePolygon& p : in.polygons) {
            ClipperLib::Path path;
            for (const Vec2& q : p.points)
                path.push_back({static_cast<ClipperLib::cInt>(q.x * kScale), static_cast<ClipperLib::cInt>(q.y * kScale)});
            offset.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
        }
        ClipperLib::Paths grown;
        offset.Execute(grown, h * kScale);
        ClipperLib::Clipper c;
        c.AddPaths(grown, ClipperLib::ptSubject, true);
        c.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    });
    double area = 0;
    for (const ClipperLib::Path& p : solution) area += ClipperLib::Area(p);
    return area / (kScale * kScale);
}

// GLU called directly: the odd-rule triangles of the contours, no front end.
void GLAPIENTRY onVertex(void* v, void* data) {
    auto* out = static_cast<std::vector<float>*>(data);
    const double* p = static_cast<const double*>(v);
    out->insert(out->end(), {float(p[0]), float(p[1]), 0.0f});
}
void GLAPIENTRY onBegin(GLenum, void*) {}
void GLAPIENTRY onEdge(GLboolean) {}
void GLAPIENTRY onCombine(GLdouble c[3], void*[4], GLfloat[4], void** out, void* data) {
    (void)data;
    static std::deque<std::array<double, 3>> extra;  // stable addresses
    extra.push_back({c[0], c[1], 0});
    *out = extra.back().data();
}

Timing gluFloor(const std::vector<std::vector<float>>& list, std::vector<float>& tri) {
    std::vector<std::vector<double>> coords;
    return timeRuns([&] { coords = std::vector<std::vector<double>>(list.size()), tri = {}; }, [&] {
        GLUtesselator* t = gluNewTess();
        gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
        gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
        gluTessCallback(t, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(onEdge));
        gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
        gluTessBeginPolygon(t, &tri);
        for (size_t k = 0; k < list.size(); ++k) {
            coords[k].resize(list[k].size() / 2 * 3);
            gluTessBeginContour(t);
            for (size_t i = 0; i + 1 < list[k].size(); i += 2) {
                double* v = &coords[k][i / 2 * 3];
                v[0] = list[k][i], v[1] = list[k][i + 1], v[2] = 0;
                gluTessVertex(t, v, v);
            }
            gluTessEndContour(t);
        }
        gluTessEndPolygon(t);
        gluDeleteTess(t);
    });
}

// CGAL's constrained Delaunay triangulation used as its manual advises: every point and
// constraint given at once (CGAL sorts the points along a space-filling curve before it inserts
// them), then the faces inside the loops found by a walk from outside that crosses no constraint.
// The caps' triangle area is the agreement column.
using PeerK = CGAL::Exact_predicates_inexact_constructions_kernel;
using PeerFb = CGAL::Constrained_triangulation_face_base_2<PeerK, CGAL::Triangulation_face_base_with_info_2<int, PeerK>>;
using PeerTds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<PeerK>, PeerFb>;
using PeerCdt = CGAL::Constrained_Delaunay_triangulation_2<PeerK, PeerTds, CGAL::No_constraint_intersection_requiring_constructions_tag>;

// The triangles inside the constraints, as corner coordinates; false where CGAL declines.
bool peerTriangulation(const std::vector<double>& points, const std::vector<uint32_t>& segments, std::vector<double>& corners) {
    std::vector<PeerK::Point_2> pts;
    pts.reserve(points.size() / 2);
    for (size_t i = 0; i + 1 < points.size(); i += 2) pts.emplace_back(points[i], points[i + 1]);
    std::vector<std::pair<std::size_t, std::size_t>> cons;
    cons.reserve(segments.size() / 2);
    for (size_t s = 0; s + 1 < segments.size(); s += 2) cons.emplace_back(segments[s], segments[s + 1]);
    PeerCdt cdt;
    try {
        cdt.insert_constraints(pts.begin(), pts.end(), cons.begin(), cons.end());
    } catch (const PeerCdt::Intersection_of_constraints_exception&) {
        return false;
    }
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = 0;
    std::vector<PeerCdt::Face_handle> stack{cdt.infinite_face()};
    cdt.infinite_face()->info() = 1;
    while (!stack.empty()) {
        const PeerCdt::Face_handle f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            const PeerCdt::Face_handle g = f->neighbor(i);
            if (g->info() != 0 || cdt.is_constrained(PeerCdt::Edge(f, i))) continue;
            g->info() = 1;
            stack.push_back(g);
        }
    }
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (f->info() == 0)
            for (int k = 0; k < 3; ++k) corners.insert(corners.end(), {f->vertex(k)->point().x(), f->vertex(k)->point().y()});
    return true;
}

Timing cdtCaps(const std::vector<std::vector<float>>& loops, double& area) {
    std::vector<double> points;
    std::vector<uint32_t> segments;
    // Loops may touch at a corner (the odd rule's regions meet at crossings): a point met before is
    // that point's vertex, as the triangulation takes each point once.
    std::map<std::pair<float, float>, uint32_t> seen;
    for (const std::vector<float>& l : loops) {
        const size_t n = l.size() / 2;
        std::vector<uint32_t> ids(n);
        for (size_t i = 0; i < n; ++i) {
            const auto [it, fresh] = seen.emplace(std::make_pair(l[2 * i], l[2 * i + 1]), static_cast<uint32_t>(points.size() / 2));
            if (fresh) points.insert(points.end(), {double(l[2 * i]), double(l[2 * i + 1])});
            ids[i] = it->second;
        }
        for (size_t i = 0; i < n; ++i) segments.insert(segments.end(), {ids[i], ids[(i + 1) % n]});
    }
    std::vector<double> corners, pointsIn;
    std::vector<uint32_t> segmentsIn;
    const Timing ms = timeRuns([&] { pointsIn = points, segmentsIn = segments, corners = {}; },
                               [&] { peerTriangulation(pointsIn, segmentsIn, corners); });
    area = 0;
    for (size_t i = 0; i + 5 < corners.size(); i += 6) {
        const double* a = &corners[i];
        const double* b = &corners[i + 2];
        const double* c = &corners[i + 4];
        area += 0.5 * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    }
    return ms;
}

// Set where the walk's region wound nonzero differs from Clipper's: the bench then fails.
bool windingDisagrees = false;

// CGAL's triangulation of contours whose edges may cross: each crossing becomes a vertex (its point
// rounded to double), and the plus variant keeps which input edges, each way round, cover every piece.
using RawFb = CGAL::Constrained_triangulation_face_base_2<PeerK, CGAL::Triangulation_face_base_with_info_2<int, PeerK>>;
using RawTds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<PeerK>, RawFb>;
using RawCdt = CGAL::Constrained_Delaunay_triangulation_2<PeerK, RawTds, CGAL::Exact_predicates_tag>;
using RawPlus = CGAL::Constrained_triangulation_plus_2<RawCdt>;

// The triangulation of the contours' own edges: `plainMs` alone, `windingMs` keeping the edges
// that cover each piece plus the walk that gives every face its winding; `area` is that of the
// faces wound nonzero.
void rawTriangulation(const std::vector<std::vector<float>>& contours, Timing& plainMs, Timing& windingMs, double& area) {
    std::vector<PeerK::Point_2> pts;
    std::vector<std::pair<std::size_t, std::size_t>> cons;
    for (const std::vector<float>& c : contours) {
        const size_t n = c.size() / 2, base = pts.size();
        for (size_t i = 0; i < n; ++i) pts.emplace_back(c[2 * i], c[2 * i + 1]);
        for (size_t i = 0; i < n; ++i) cons.emplace_back(base + i, base + (i + 1) % n);
    }
    std::vector<PeerK::Point_2> ptsIn;
    std::vector<std::pair<std::size_t, std::size_t>> consIn;
    plainMs = timeRuns([&] { ptsIn = pts, consIn = cons; }, [&] {
        RawCdt plain;
        plain.insert_constraints(ptsIn.begin(), ptsIn.end(), consIn.begin(), consIn.end());
    });
    std::unique_ptr<RawPlus> made;
    area = 0;
    windingMs = timeRuns([&] { ptsIn = pts, consIn = cons, made = std::make_unique<RawPlus>(); }, [&] {
        RawPlus& cdt = *made;
        cdt.insert_constraints(ptsIn.begin(), ptsIn.end(), consIn.begin(), consIn.end());
        for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = INT_MIN;
        std::vector<RawPlus::Face_handle> stack{cdt.infinite_face()};
        cdt.infinite_face()->info() = 0;
        while (!stack.empty()) {
            const RawPlus::Face_handle f = stack.back();
            stack.pop_back();
            for (int i = 0; i < 3; ++i) {
                const RawPlus::Face_handle g = f->neighbor(i);
                if (g->info() != INT_MIN) continue;
                int w = f->info();
                // f lies left of the piece from a to b: an input edge that way round winds f one
                // more than g.
                if (cdt.is_constrained(RawPlus::Edge(f, i))) {
                    const RawPlus::Vertex_handle a = f->vertex(RawPlus::ccw(i)), b = f->vertex(RawPlus::cw(i));
                    for (const auto& context : cdt.contexts(a, b)) {
                        const auto at = context.current();
                        const auto next = std::next(at);
                        w += *at == a && next != context.vertices_end() && *next == b ? -1 : 1;
                    }
                }
                g->info() = w;
                stack.push_back(g);
            }
        }
    });
    const RawPlus& cdt = *made;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (f->info() != 0) area += std::fabs(cdt.triangle(f).area());
}

// The first runs' rows, printed after the table of the least.
std::vector<std::string> coldRows;

void stageTable(const char* name, const BezierPath& path) {
    PolygonSet flat, toStroke, strokes, toMerge, merged;
    std::vector<std::vector<float>> list, in;
    std::vector<float> tri, floorTri;
    std::vector<Vec3> v, n, vIn, nIn;
    MeshPool pool, cutPool;
    Box3 box, cutBox;
    const Timing tFlatten = timeRuns([&] { flat = {}; }, [&] { path.flattenToPolygons(flat, 0.1f); });
    const Timing tStroke = timeRuns([&] { toStroke = flat, strokes = {}; }, [&] { strokes = toStroke.strokeWalls(2.0f); });
    const Timing tMerge = timeRuns([&] { toMerge = strokes, merged = {}; }, [&] { merged = mergeOuterOutlines(toMerge); });
    // Stroke and merge as the product does them both at once: Clipper's job (outward offset and
    // union), the same loops as the two steps above.
    PolygonSet walled;
    const Timing tWalls = timeRuns([&] { toStroke = flat, walled = {}; }, [&] { walled = outerOutlinesOfWalls(std::move(toStroke), 2.0f); });
    const auto samePoints = [](const PolygonSet& x, const PolygonSet& y) {
        if (x.polygons.size() != y.polygons.size()) return false;
        for (size_t k = 0; k < x.polygons.size(); ++k)
            if (x.polygons[k].points != y.polygons[k].points) return false;
        return true;
    };
    if (!samePoints(walled, merged)) {
        std::fprintf(stderr, "%s: the merged walls are not the merge of the strokes\n", name);
        windingDisagrees = true;
    }
    flat.toContourList(list);
    std::vector<std::vector<float>> loops;
    const Timing tTess = timeRuns([&] { in = list, tri = {}, loops = {}; }, [&] { tessellateNonzero(in, &tri, &loops); });
    std::vector<std::vector<float>> oddLoops;
    std::vector<float> oddTri;
    const Timing tOdd = timeRuns([&] { in = list, oddTri = {}, oddLoops = {}; }, [&] { tessellateOdd(in, &oddTri, &oddLoops); });
    const Timing tExtrude = timeRuns([&] { v = {}, n = {}; }, [&] { flat.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 2, 0), true, true); });
    const Timing tCut = timeRuns([&] { vIn = v, nIn = n, cutPool = {}, cutBox = {}; },
                                 [&] { appendBuiltMeshes(cutPool, vIn, nIn, cutBox, 0xffffffffu); });
    const Timing tFit = timeRuns([&] { pool = cutPool, box = cutBox; }, [&] { fitMeshesToBed(pool, box, 0, BedLimits::round(65, 130)); });
    Timing clipperMs;
    const double clipperArea = clipperStrokeMerge(flat, 2.0f, clipperMs);
    const Timing floorMs = gluFloor(list, floorTri);
    double cdtArea = 0;
    const Timing cdtMs = cdtCaps(loops, cdtArea);
    double cdtOddArea = 0;
    Timing clipperOddMs;
    const Timing cdtOddMs = cdtCaps(oddLoops, cdtOddArea);
    const double clipperOddArea = clipperUnion(list, ClipperLib::pftEvenOdd, clipperOddMs);
    Timing clipperNonzeroMs;
    const double clipperNonzeroArea = clipperUnion(list, ClipperLib::pftNonZero, clipperNonzeroMs);
    Timing rawMs, rawWindingMs;
    double rawArea = 0;
    rawTriangulation(list, rawMs, rawWindingMs, rawArea);
    // Clipper's grid of 2^-20 moves the area by far less than this.
    if (!(std::fabs(rawArea - clipperNonzeroArea) <= 1e-6 * clipperNonzeroArea)) {
        std::fprintf(stderr, "%s: the faces wound nonzero cover %.9g, Clipper's nonzero union %.9g\n", name, rawArea, clipperNonzeroArea);
        windingDisagrees = true;
    }
    // The ratios to the peers: stroke and merge in one call against Clipper's offset and union, the
    // caps (merge of the flat outline and its triangles) against GLU, against CGAL's triangulation
    // of the merged loops alone, and against the same two steps done by Clipper's nonzero union
    // and CGAL.
    const double mergeArea = setArea(merged), capArea = soupCapArea(tri), floorArea = soupCapArea(floorTri),
                 oddArea = soupCapArea(oddTri), peak = peakMb();
    const auto row = [&](bool cold) {
        const auto t = [cold](const Timing& x) { return cold ? x.cold : x.best; };
        char line[1024];
        std::snprintf(line, sizeof line,
                      "%-14s %7u %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9zu %7.1f | %8.1f %12.0f %12.0f %7.2f | %8.1f "
                      "%12.0f %12.0f %7.2f | %8.1f %12.0f %7.2f %8.1f %7.2f | %8.1f %8.1f %8.1f %12.0f %12.0f %12.0f %7.2f | %8.1f %7.2f %8.1f %12.0f\n",
                      name, path.pointCount, t(tFlatten), t(tStroke), t(tMerge), t(tWalls), t(tTess), t(tExtrude), t(tCut), t(tFit), v.size() / 3,
                      peak, t(clipperMs), mergeArea, clipperArea, t(tWalls) / t(clipperMs), t(floorMs), capArea,
                      floorArea, t(tTess) / t(floorMs), t(cdtMs), cdtArea, t(tTess) / t(cdtMs), t(clipperNonzeroMs),
                      t(tTess) / (t(clipperNonzeroMs) + t(cdtMs)), t(tOdd), t(clipperOddMs), t(cdtOddMs), oddArea, clipperOddArea,
                      cdtOddArea, t(tOdd) / (t(clipperOddMs) + t(cdtOddMs)), t(rawMs), t(rawMs) / t(cdtMs), t(rawWindingMs), rawArea);
        return std::string(line);
    };
    std::fputs(row(false).c_str(), stdout);
    coldRows.push_back(row(true));
    std::fflush(stdout);
}

void stageHeader() {
    std::printf("%-14s %7s %8s %8s %8s %8s %8s %8s %8s %8s %9s %7s | %8s %12s %12s %7s | %8s %12s %12s %7s | %8s %12s %7s %8s %7s | %8s "
                "%8s %8s %12s %12s %12s %7s | %8s %7s %8s %12s\n",
                "input", "points", "flatten", "stroke", "merge", "s+m", "tess", "extrude", "cut", "fit", "triangles", "peakMB",
                "clipper", "merge area", "clipper area", "s+m/clp", "glu ms", "cap area", "glu area", "tess/glu",
                "cdt ms", "cdt area", "tess/cdt", "clp nz", "t/c+c", "odd ms", "clp odd", "cdt ms", "odd area", "clp area", "cdt area", "odd/peer", "raw cdt", "raw/cdt", "raw wind", "wound area");
}

// The first run of every stage, ours and the peers', in memory no run of that stage touched before.
void coldTable() {
    std::printf("\nfirst run of each stage\n");
    stageHeader();
    for (const std::string& r : coldRows) std::fputs(r.c_str(), stdout);
    std::fflush(stdout);
}

void cutTable(bool quick) {
    const size_t count = quick ? 100000 : 1000000;
    std::vector<Vec3> v(count), n(count, Vec3(0, 1, 0));
    for (size_t i = 0; i < count; ++i) v[i] = Vec3(float(i % 1000), float(i % 7), float(i / 1000));
    MeshPool pool;
    Box3 box;
    const Timing cut = timeRuns([&] { pool = {}, box = {}; }, [&] { appendBuiltMeshes(pool, v, n, box, 0); });
    std::vector<Vec3> copy;
    const Timing plain = timeRuns([&] { copy = {}; }, [&] { copy = v; });
    std::printf("\ncut of a %zu-vertex soup: %.1f ms (first %.1f) into %zu meshes; plain copy %.1f ms (first %.1f)\n", count, cut.best,
                cut.cold, pool.meshes.size(), plain.best, plain.cold);
}

void builderTable(const char* name, const BezierPath& path) {
    const std::vector<BezierPath> paths{path};
    const BedLimits area = BedLimits::round(65, 130);
    const auto run = [&](const std::function<void(MeshPool&, Scene&)>& f) {
        MeshPool pool;
        Scene scene;
        size_t tris = 0;
        const double ms = timeMs([&] { f(pool, scene); });
        for (const PLXRmesh& m : pool.meshes) tris += m.vertices.size() / 3;
        std::printf(" %9.1f %8zu", ms, tris);
    };
    std::printf("%-14s", name);
    run([&](MeshPool& p, Scene& s) { buildExtrusion(p, s, paths, 2, 0, true, area, 0.1f); });
    run([&](MeshPool& p, Scene&) { buildCookieCutter(p, paths, 0, true, area); });
    run([&](MeshPool& p, Scene& s) { buildJewelBox(p, s, paths, 2, 0, true, area, true, 0.1f); });
    run([&](MeshPool& p, Scene&) { buildStencil(p, paths, 0, true, area, true, 0.1f); });
    run([&](MeshPool& p, Scene& s) { buildStencilBox(p, s, paths, 0, true, area, 0.1f); });
    run([&](MeshPool& p, Scene& s) { buildEmboss(p, s, paths, 0, true, area, 0.1f); });
    std::printf("  %.1f MB\n", peakMb());
    std::fflush(stdout);
}

void BM_Extrusion(benchmark::State& state) {
    const BezierPath p = glyphs(int(state.range(0)));
    for (auto _ : state) {
        MeshPool pool;
        Scene scene;
        buildExtrusion(pool, scene, {p}, 2, 0, true, BedLimits::round(65, 130), 0.1f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else only.push_back(argv[i]);
    }
    const std::vector<int> factors = quick ? std::vector<int>{1} : std::vector<int>{1, 4, 16};
    // Two runs in CI's quick check still take the least over a run in memory the first one freed.
    gRuns = quick ? 2 : 3;
    std::printf("least of %d runs of each stage\n", gRuns);
    stageHeader();
    std::vector<std::pair<std::string, BezierPath>> inputs;
    // --quick proves the program runs: a tenth of each input.
    const int d = quick ? 10 : 1;
    for (int f : factors) {
        inputs.push_back({"a glyphs x" + std::to_string(f), glyphs(120 * f / d)});
        inputs.push_back({"b star x" + std::to_string(f), star(500 * f / d)});
        inputs.push_back({"c circles x" + std::to_string(f), circles(2000 * f / d)});
    }
    if (!quick) inputs.push_back({"d budget", budget()});
    inputs.push_back({"e dense field", denseField(2000 / d)});
    if (!only.empty()) {
        for (auto& [name, path] : inputs)
            if (std::any_of(only.begin(), only.end(), [&](const std::string& o) { return name == o || name.rfind(o + " ", 0) == 0; }))
                stageTable(name.c_str(), path);
        coldTable();
        return windingDisagrees ? 1 : 0;
    }
    for (auto& [name, path] : inputs) stageTable(name.c_str(), path);
    coldTable();
    cutTable(quick);
    std::printf("\n%-14s %9s %8s %9s %8s %9s %8s %9s %8s %9s %8s %9s %8s\n", "builder ms/tris", "extrude", "", "cutter", "",
                "jewelbox", "", "stencil", "", "stencilbox", "", "emboss", "");
    for (size_t i = 0; i < std::min<size_t>(inputs.size(), 3); ++i) builderTable(inputs[i].first.c_str(), inputs[i].second);
    builderTable(inputs.back().first.c_str(), inputs.back().second);
    if (quick || windingDisagrees) return windingDisagrees ? 1 : 0;
    benchmark::RegisterBenchmark("extrusion of glyphs", BM_Extrusion)->Arg(120)->Arg(480)->Unit(benchmark::kMillisecond);
    int bargc = 1;
    benchmark::Initialize(&bargc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return windingDisagrees ? 1 : 0;
}
