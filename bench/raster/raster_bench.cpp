// The bitmap tracer beside libpotrace and the polygon rasterizer beside Cairo.
//   bench_raster            benchmarks at 512, 2048 and 4096 pixels plus the agreement tables
//   bench_raster --quick    the 512 bitmaps only: agreement tables and one timed run each
//   bench_raster --check    the agreement check alone (exit 1 on disagreement)
// Tracer columns: the preparation (potrace's bit packing; none for ours), the trace (ours: the
// whole call), the whole over potrace's whole, contours, points, enclosed area, peak MB. Potrace
// traces set bits, so it gets the white pixels, with turdsize 100.
#include "kvq_build_paths.h"
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <potracelib.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/random.h"
#include "outlines/bitmap_tracer.h"
#include "outlines/contour_style.h"
#include "outlines/image_filters.h"
#include "outlines/outline_json.h"
#include "outlines/polygon_rasterizer.h"

namespace {

// Generates synthetic bitmaps and polygons, runs each through this program's code and through the
// reference library, and prints the results side by side. Bitmaps go from kBitmaps through
// runTracer and runPotrace into traceTable; polygons go through fillOurs and fillCairo into
// fillTable, which compares the two pixel buffers. Both tables are printed in every mode before a
// benchmark is registered, and their verdicts reach the exit status only with --check. White and
// black differ in the low byte, which is what runPotrace tests, while in the fill buffers 0 means
// not filled.
constexpr uint32_t kWhite = 0xffffffffu, kBlack = 0xff000000u;

// ru_maxrss is in kilobytes on Linux and is the high-water mark of the whole process. It never
// falls, so a trace can only show as much as or more than the traces measured before it.
double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Steady clock, so only differences between two calls mean anything.
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A square picture stored row by row, opaque black at first. The drawing calls clip to it, so
// shapes may reach over the border.
struct Bitmap {
    int size = 0;
    std::vector<uint32_t> px;
    explicit Bitmap(int s) : size(s), px(size_t(s) * s, kBlack) {}
    void disc(float cx, float cy, float r, uint32_t v) {
        for (int y = std::max(0, int(cy - r)); y <= std::min(size - 1, int(cy + r)); ++y)
            for (int x = std::max(0, int(cx - r)); x <= std::min(size - 1, int(cx + r)); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) px[size_t(y) * size + x] = v;
    }
    // x1 and y1 are exclusive, unlike the inclusive bounds in disc: rect(0, 0, 2, 2) sets four
    // pixels.
    void rect(int x0, int y0, int x1, int y1, uint32_t v) {
        for (int y = std::max(0, y0); y < std::min(size, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(size, x1); ++x) px[size_t(y) * size + x] = v;
    }
};

// A row of glyph-like outlines (the fixtures' star, ring and framed square) filled in white.
Bitmap glyphRow(int s) {
    Bitmap b(s);
    std::vector<BezierPath> shapes;
    for (const char* name : {"star.json", "ring_o.json", "square_hole.json"}) {
        std::vector<BezierPath> p;
        std::string error;
        // Only the first path of a file is used. A file that fails to load is left out, and if
        // none loads the loop below never runs and the bitmap stays black.
        if (loadOutlineJson(std::string(KVQ_OUTLINE_FIXTURES) + "/" + name, p, error)) shapes.push_back(p[0]);
    }
    const int glyphs = 8;
    const float cell = float(s) / glyphs;
    ContourStyle style(kWhite, 0, 0.0f);
    std::vector<uint32_t> layer(b.px.size());
    for (int g = 0; g < glyphs && !shapes.empty(); ++g) {
        BezierPath p = shapes[size_t(g) % shapes.size()];
        // The larger side of the glyph fills 80% of its cell: at 512 pixels a cell is 64 wide and
        // the glyph 51.2, which leaves a margin of 6.4 on each side.
        const float scale = cell * 0.8f / std::max(p.bounds.width(), p.bounds.height());
        std::fill(layer.begin(), layer.end(), 0u);
        p.translate({-p.bounds.minX, -p.bounds.minY});
        // The offset is worked out in pixels and divided by scale, so it is passed in path units.
        // For g = 1 at 512 pixels the glyph starts at x = 70.4 and y = 230.4.
        p.renderToBitmap(layer.data(), uint32_t(s), uint32_t(s), {(g * cell + cell * 0.1f) / scale, (s * 0.5f - cell * 0.4f) / scale},
                         scale, style);
        // Each nonzero layer pixel becomes full white, so the tracers get a two-valued picture
        // whatever values the renderer leaves along the edges.
        for (size_t i = 0; i < layer.size(); ++i)
            if (layer[i]) b.px[i] = kWhite;
    }
    return b;
}

// 200 discs of random size and place, one per cell of a 15 x 14 grid so that none overlap (their
// gaps would make tiny holes that the two tracers' small-area rules treat differently).
Bitmap randomDiscs(int s) {
    Bitmap b(s);
    // The fixed seed gives the same discs on each run. Each disc takes three numbers in the order
    // r, jx, jy; changing that order changes the picture.
    ProgramRandom rnd(7);
    const float cw = s / 15.0f, ch = s / 14.0f;
    for (int i = 0; i < 200; ++i) {
        const float r = std::min(cw, ch) * (0.25f + 0.2f * rnd.next() / 32767.0f);
        // The shift is at most half a cell minus the radius, which keeps the disc inside its cell.
        // With next() from 0 to 32767, a 512 bitmap has cells about 34 x 37 and radii from 8.5 to
        // 15.4, so even the smallest disc, about 229 pixels, lies above potrace's turdsize.
        const float jx = (cw * 0.5f - r) * (2.0f * rnd.next() / 32767.0f - 1.0f);
        const float jy = (ch * 0.5f - r) * (2.0f * rnd.next() / 32767.0f - 1.0f);
        b.disc((i % 15 + 0.5f) * cw + jx, (i / 15 + 0.5f) * ch + jy, r, kWhite);
    }
    return b;
}

// One square with 36 round holes. Centres run from 0.18 to 0.82 of the size with radius 0.04, so
// neighbouring holes stay 0.048 apart; at 512 a hole covers about 1,300 pixels, well above
// turdsize.
Bitmap shapeWithHoles(int s) {
    Bitmap b(s);
    b.rect(s / 16, s / 16, s - s / 16, s - s / 16, kWhite);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) b.disc(s * (0.18f + 0.128f * i), s * (0.18f + 0.128f * j), s * 0.04f, kBlack);
    return b;
}

// One-pixel-wide horizontal and vertical strokes forming a grid of closed cells.
Bitmap thinStrokes(int s) {
    Bitmap b(s);
    const int step = s / 8;
    for (int k = 1; k < 8; ++k) {
        // The + 1 carries each stroke through the last crossing: at 512 the strokes lie at 64 to
        // 448, and pixel (448, 448) is set only because the exclusive end is 449. Without it the
        // bottom right cell would be open at its corner. This relies on s being a multiple of 8.
        b.rect(step, k * step, s - step + 1, k * step + 1, kWhite);
        b.rect(k * step, step, k * step + 1, s - step + 1, kWhite);
    }
    return b;
}

struct Named {
    const char* name;
    Bitmap (*make)(int);
};
// BM_Tracer and BM_Potrace index this table, and main registers indices 0 to 3, so a new entry
// needs that loop changed too.
const Named kBitmaps[] = {{"glyph row", glyphRow}, {"200 discs", randomDiscs}, {"shape with holes", shapeWithHoles},
                          {"1-pixel strokes", thinStrokes}};

// maskMs is the preparation and walkMs the trace. runTracer leaves maskMs at 0.
struct TraceResult {
    size_t contours = 0, points = 0;
    double area = 0, maskMs = 0, walkMs = 0, peak = 0;
};

// The whole call, as the program makes it (no scratch mask).
TraceResult runTracer(const Bitmap& b) {
    TraceResult r;
    BitmapTracer tracer;
    BezierPath path;
    const double t0 = nowMs();
    tracer.trace(path, b.px.data(), b.size, b.size);
    r.walkMs = nowMs() - t0;
    // Read before the polygons below are built, so their memory does not count towards this trace.
    r.peak = peakMb();
    r.contours = path.contours.size();
    for (const BezierContour& c : path.contours) {
        r.points += c.points.size();
        // The absolute value makes holes add to the sum instead of reducing it. runPotrace sums
        // the same way, so the two areas can be compared.
        r.area += std::fabs(c.toPolygon().doubledArea()) * 0.5;
    }
    return r;
}

TraceResult runPotrace(const Bitmap& b) {
    TraceResult r;
    const int bits = int(sizeof(potrace_word) * 8);
    // Words per row, rounded up: with 64-bit words 512 pixels take 8 words and 513 would take 9.
    const int dy = (b.size + bits - 1) / bits;
    std::vector<potrace_word> words(size_t(dy) * b.size, 0);
    const double t0 = nowMs();
    for (int y = 0; y < b.size; ++y)
        for (int x = 0; x < b.size; ++x)
            if (b.px[size_t(y) * b.size + x] & 0xff)
                words[size_t(y) * dy + x / bits] |= potrace_word(1) << (bits - 1 - x % bits);
    potrace_bitmap_t bm{b.size, b.size, dy, words.data()};
    potrace_param_t* param = potrace_param_default();
    param->turdsize = 100;
    const double t1 = nowMs();
    potrace_state_t* st = potrace_trace(param, &bm);
    r.walkMs = nowMs() - t1;
    r.maskMs = t1 - t0;
    r.peak = peakMb();
    // An incomplete trace leaves the counts at 0, which shows as a disagreement as soon as ours
    // found a contour. Following next visits outlines and holes alike.
    if (st && st->status == POTRACE_STATUS_OK)
        for (potrace_path_t* p = st->plist; p; p = p->next) {
            ++r.contours;
            // curve.n counts segments, not control points, so this column is not the same measure
            // as ours and takes no part in the agreement.
            r.points += size_t(p->curve.n);
            r.area += std::fabs(double(p->area));
        }
    potrace_state_free(st);
    potrace_param_free(param);
    return r;
}

// Prints the tracer table; false when contour counts differ or areas disagree by more than 3%.
bool traceTable(const std::vector<int>& sizes) {
    bool ok = true;
    std::printf("%-18s %5s %-8s %9s %9s %9s %9s %8s %12s %8s %s\n", "bitmap", "size", "tracer", "prep ms", "trace ms",
                "ratio", "contours", "points", "area", "peak MB", "agree");
    for (int s : sizes)
        for (const Named& n : kBitmaps) {
            const Bitmap b = n.make(s);
            // Ours runs first, so potrace's peak figure already includes whatever ours reached.
            const TraceResult ours = runTracer(b), theirs = runPotrace(b);
            // The tolerance is relative to potrace's area: 100,000 pixels allow a difference of
            // 3,000. The contour counts must match exactly.
            const bool agree = ours.contours == theirs.contours && std::fabs(ours.area - theirs.area) <= 0.03 * theirs.area;
            ok = ok && agree;
            for (const auto& [who, r] : {std::pair<const char*, const TraceResult&>{"ours", ours}, {"potrace", theirs}})
                std::printf("%-18s %5d %-8s %9.1f %9.1f %9.2f %9zu %8zu %12.0f %8.1f %s\n", n.name, s, who, r.maskMs,
                            r.walkMs, (r.maskMs + r.walkMs) / (theirs.maskMs + theirs.walkMs), r.contours, r.points, r.area,
                            r.peak, agree ? "yes" : "NO");
        }
    return ok;
}

// ---- Rasterizer beside Cairo --------------------------------------------------------------------

constexpr int kRaster = 1024;

// The radius stays between 185 and 475 around (512, 512), so the star lies wholly inside the
// raster. The first point is not repeated; the fill functions close the outline.
std::vector<std::vector<Vec2>> starPolygon() {
    std::vector<Vec2> p;
    for (int i = 0; i < 10000; ++i) {
        const float a = 6.2831853f * i / 10000.0f;
        const float r = 330.0f + 120.0f * std::sin(7.0f * a) + 25.0f * std::sin(53.0f * a);
        p.push_back({512.0f + r * std::cos(a), 512.0f + r * std::sin(a)});
    }
    return {p};
}

// The squares shrink from 10..1014 to 505..519, all wound the same way. Under the even-odd rule
// they become alternating rings 5 pixels wide, wide enough to keep pixels that differAwayFromEdges
// can test.
std::vector<std::vector<Vec2>> nestedSquares() {
    std::vector<std::vector<Vec2>> out;
    for (int i = 0; i < 100; ++i) {
        const float a = 10.0f + 5.0f * i, b = 1014.0f - 5.0f * i;
        out.push_back({{a, a}, {b, a}, {b, b}, {a, b}});
    }
    return out;
}

void fillOurs(const std::vector<std::vector<Vec2>>& polys, std::vector<uint32_t>& px) {
    std::fill(px.begin(), px.end(), 0u);
    PolygonRasterizer r;
    r.init(kRaster, kRaster, px.data());
    r.clearRows();
    std::vector<float> list;
    for (const auto& p : polys) {
        list.clear();
        // Each point is a triple of flag, x and y, with flag 0 for the starting point and 1 for
        // the rest. Running to p.size() inclusive wraps back to the first point and closes the
        // outline, so a square gives 5 triples. addPolygon gets the number of floats, here 15, not
        // of points.
        for (size_t i = 0; i <= p.size(); ++i) list.insert(list.end(), {i ? 1.0f : 0.0f, p[i % p.size()].x, p[i % p.size()].y});
        r.addPolygon(list.data(), int(list.size()));
    }
    // Filled once after all polygons are added, so nested outlines cut holes into each other
    // instead of being painted over one another.
    r.fillAndDraw({0, 0}, {float(kRaster), float(kRaster)}, kWhite);
    r.release();
}

void fillCairo(const std::vector<std::vector<Vec2>>& polys, std::vector<uint32_t>& px) {
    std::fill(px.begin(), px.end(), 0u);
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(px.data()),
                                                             CAIRO_FORMAT_ARGB32, kRaster, kRaster, kRaster * 4);
    cairo_t* cr = cairo_create(s);
    // Without antialiasing a pixel is either set or not, which the comparison with 0 in
    // differAwayFromEdges relies on.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Cairo's default winding rule would fill the nested squares solid, since they all turn the
    // same way.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    for (const auto& p : polys) {
        cairo_move_to(cr, p[0].x, p[0].y);
        for (size_t i = 1; i < p.size(); ++i) cairo_line_to(cr, p[i].x, p[i].y);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo draws straight into px, so px must outlive the surface. Dropping the last reference
    // here finishes the surface before the caller reads the pixels.
    cairo_surface_destroy(s);
}

// Pixels that differ where our fill is uniform over the 3 x 3 neighbourhood.
size_t differAwayFromEdges(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    // The outermost pixels are skipped because their neighbourhood would leave the buffer.
    for (int y = 1; y + 1 < kRaster; ++y)
        for (int x = 1; x + 1 < kRaster; ++x) {
            // Only a decides what counts as an edge, so our buffer must be the first argument.
            // Pixels at an edge are left out because the two rasterizers may round them
            // differently.
            const bool on = a[size_t(y) * kRaster + x] != 0;
            bool uniform = true;
            for (int j = -1; j <= 1 && uniform; ++j)
                for (int i = -1; i <= 1; ++i)
                    if ((a[size_t(y + j) * kRaster + x + i] != 0) != on) uniform = false;
            if (uniform && on != (b[size_t(y) * kRaster + x] != 0)) ++n;
        }
    return n;
}

bool fillTable() {
    bool ok = true;
    std::printf("\n%-16s %10s %10s %22s\n", "polygon", "ours ms", "cairo ms", "differ away from edges");
    const std::pair<const char*, std::vector<std::vector<Vec2>>> cases[] = {{"10k-edge star", starPolygon()},
                                                                            {"100 nested", nestedSquares()}};
    std::vector<uint32_t> ours(size_t(kRaster) * kRaster), cairo(ours.size());
    for (const auto& [name, polys] : cases) {
        const double t0 = nowMs();
        fillOurs(polys, ours);
        const double t1 = nowMs();
        fillCairo(polys, cairo);
        const double t2 = nowMs();
        const size_t differ = differAwayFromEdges(ours, cairo);
        ok = ok && differ == 0;
        std::printf("%-16s %10.2f %10.2f %22zu\n", name, t1 - t0, t2 - t1, differ);
        std::fflush(stdout);
    }
    return ok;
}

// range(0) is the bitmap size and range(1) the index into kBitmaps. The bitmap is made outside the
// timed loop, but the reported time covers all of runTracer, with its area sums; the walkMs
// counter holds the trace alone, from the last iteration.
void BM_Tracer(benchmark::State& state) {
    const Bitmap b = kBitmaps[state.range(1)].make(int(state.range(0)));
    TraceResult r;
    for (auto _ : state) r = runTracer(b);
    state.SetLabel(kBitmaps[state.range(1)].name);
    state.counters["contours"] = double(r.contours);
    state.counters["points"] = double(r.points);
    state.counters["maskMs"] = r.maskMs;
    state.counters["walkMs"] = r.walkMs;
    state.counters["peakMB"] = peakMb();
}

void BM_Potrace(benchmark::State& state) {
    const Bitmap b = kBitmaps[state.range(1)].make(int(state.range(0)));
    TraceResult r;
    for (auto _ : state) r = runPotrace(b);
    state.SetLabel(kBitmaps[state.range(1)].name);
    state.counters["contours"] = double(r.contours);
    state.counters["points"] = double(r.points);
    state.counters["peakMB"] = peakMb();
}

// Argument 0 is the star and 1 the nested squares, the same order as in fillTable. Clearing px is
// part of the time, as it is for Cairo.
void BM_FillOurs(benchmark::State& state) {
    const auto polys = state.range(0) ? nestedSquares() : starPolygon();
    std::vector<uint32_t> px(size_t(kRaster) * kRaster);
    for (auto _ : state) fillOurs(polys, px);
}

void BM_FillCairo(benchmark::State& state) {
    const auto polys = state.range(0) ? nestedSquares() : starPolygon();
    std::vector<uint32_t> px(size_t(kRaster) * kRaster);
    for (auto _ : state) fillCairo(polys, px);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, check = false;
    for (int i = 1; i < argc; ++i) {
        quick |= std::strcmp(argv[i], "--quick") == 0;
        check |= std::strcmp(argv[i], "--check") == 0;
    }
    const std::vector<int> sizes = quick || check ? std::vector<int>{512} : std::vector<int>{512, 2048, 4096};
    // Both tables run before the results are combined, so a disagreement in the first does not
    // hide the second.
    const bool traced = traceTable(sizes);
    const bool filled = fillTable();
    // Tested before quick, so with both flags given the check decides the exit status.
    if (check) return traced && filled ? 0 : 1;
    if (quick) return 0;
    for (int s : sizes)
        for (int k = 0; k < 4; ++k) {
            benchmark::RegisterBenchmark("tracer", BM_Tracer)->Args({s, k})->Unit(benchmark::kMillisecond)->Iterations(1);
            benchmark::RegisterBenchmark("potrace", BM_Potrace)->Args({s, k})->Unit(benchmark::kMillisecond)->Iterations(1);
        }
    for (int k = 0; k < 2; ++k) {
        benchmark::RegisterBenchmark("fill ours", BM_FillOurs)->Arg(k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("fill cairo", BM_FillCairo)->Arg(k)->Unit(benchmark::kMillisecond);
    }
    // The library is told of the program name only, so command line arguments do not reach it.
    int bargc = 1;
    benchmark::Initialize(&bargc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
