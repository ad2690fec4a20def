// bench_svg_import [--quick] [--subpaths N [--alternate] [--evenodd]] [--crossing N]: reader time, time per MB and peak RSS on
// generated SVG files (not committed), beside librsvg's parse of the same file, and for the subpath-heavy file and the logo the
// peak of the whole hand-over to the builders, and of the extrusion built from it; then lithophane
// imports by image size. --subpaths N times only the extrusion of the subpath-heavy file with N subpaths;
// --alternate winds every other subpath the other way round; --evenodd fills the path by the even-odd rule.
// --crossing N times only one path of N random lines crossing each other (nonzero rule): the read with its
// fill, the fill's steps, one Clipper union alone and librsvg's drawing of the same file, with the areas.
#include <SDL.h>
#include <SDL_image.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <string_view>

#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "import2d/svg/svg_reader.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outlines/builders.h"
#include "outlines/tessellation.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "support/child_process.h"

#ifdef KVQ_HAVE_RSVG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

#include <polyclipping/clipper.hpp>

namespace {

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct Generated {
    std::string name;
    std::string path;
    size_t elements;
};

Generated smallElements(const std::filesystem::path& dir, size_t megabytes) {
    Generated g{std::to_string(megabytes) + " MB small elements", (dir / ("small" + std::to_string(megabytes) + ".svg")).string(), 0};
    std::ofstream out(g.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"><g>\n";
    size_t bytes = 0;
    char line[160];
    while (bytes < megabytes * 1000000) {
        const size_t i = g.elements++;
        const int n = i % 3 == 0
            ? std::snprintf(line, sizeof line, "<circle cx=\"%zu\" cy=\"%zu\" r=\"3\"/>\n", i % 997, i % 991)
            : i % 3 == 1 ? std::snprintf(line, sizeof line, "<rect x=\"%zu\" y=\"%zu\" width=\"4\" height=\"2\"/>\n", i % 983, i % 977)
                         : std::snprintf(line, sizeof line, "<path d=\"M%zu %zu l5 0 l0 5 z\"/>\n", i % 971, i % 967);
        out << line;
        bytes += static_cast<size_t>(n);
    }
    out << "</g></svg>\n";
    return g;
}

// Overlapping small triangles, each a step beside the last, all wound one way or wound in turn.
// Each is closed: a relative moveto then starts from its start under every reader's rules.
Generated manySubpaths(const std::filesystem::path& dir, size_t count, bool alternate = false, bool evenOdd = false) {
    Generated g{"one path of " + std::to_string(count) + (alternate ? " subpaths wound in turn" : " subpaths") + (evenOdd ? ", even-odd" : ""),
                (dir / "subpaths.svg").string(), count};
    std::ofstream out(g.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\"><path "
        << (evenOdd ? "fill-rule=\"evenodd\" " : "") << "d=\"M0.5 0.5 l1 0 l0 1 z";
    for (size_t i = 1; i < g.elements; ++i) out << (alternate && i % 2 ? " m0.01 0.02 l0 1 l1 0 z" : " m0.01 0.02 l1 0 l0 1 z");
    out << "\"/></svg>\n";
    return g;
}

// A logo of about 0.9 MB (closed curved shapes with ids, in groups) written several times over.
Generated repeatedLogo(const std::filesystem::path& dir, int copies) {
    Generated g{"0.9 MB logo x " + std::to_string(copies), (dir / "logo.svg").string(), 0};
    std::string logo;
    char piece[200];
    for (int i = 0; logo.size() < 900000; ++i) {
        std::snprintf(piece, sizeof piece,
                      "<path id=\"p%d\" fill=\"#%06x\" d=\"M%d.5 %d.25c1.5-2.25 4.75-2.5 6.25 0s-1.25 4.5-3.5 4.25-4.25-1.75-2.75-4.25z\"/>\n",
                      i, (i * 2654435761u) & 0xffffff, i % 500, (i / 500) % 500);
        logo += piece;
        ++g.elements;
    }
    std::ofstream out(g.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500mm\" height=\"500mm\" viewBox=\"0 0 500 500\">\n";
    for (int c = 0; c < copies; ++c) out << "<g transform=\"translate(" << c * 3 << " 0)\">\n" << logo << "</g>\n";
    out << "</svg>\n";
    g.elements *= static_cast<size_t>(copies);
    return g;
}

// Elements sharing one id and as many uses of it (each use draws the first element).
Generated useBomb(const std::filesystem::path& dir, size_t n) {
    Generated g{std::to_string(n) + " same ids, " + std::to_string(n) + " use", (dir / "bomb.svg").string(), 2 * n};
    std::ofstream out(g.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (size_t i = 0; i < n; ++i) out << "<circle id=\"c\" cx=\"" << i % 997 << "\" cy=\"5\" r=\"1\"/>\n";
    for (size_t i = 0; i < n; ++i) out << "<use href=\"#c\"/>\n";
    out << "</svg>\n";
    return g;
}

Generated idsAndUses(const std::filesystem::path& dir) {
    Generated g{"100000 ids and 10000 use", (dir / "uses.svg").string(), 110000};
    std::ofstream out(g.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"1000\" height=\"1000\">\n";
    for (size_t i = 0; i < 100000; ++i)
        out << "<circle id=\"c" << i << "\" cx=\"" << i % 997 << "\" cy=\"" << i % 991 << "\" r=\"2\"/>\n";
    for (size_t i = 0; i < 10000; ++i)
        out << "<use xlink:href=\"#c" << (i * 7) % 100000 << "\" transform=\"translate(1 1)\"/>\n";
    out << "</svg>\n";
    return g;
}

using bench_support::inChildProcess;

void timeReader(const Generated& g) {
    inChildProcess([&g] {
        const double mb = static_cast<double>(std::filesystem::file_size(g.path)) / 1e6;
        const double before = peakRssMb();
        uint64_t t0 = platform::clock().now();
        size_t paths = 0;
        double held = 0;  // bytes the packed outlines themselves hold
        {
            SVGContainer reader(g.path);
            PackedOutlines out;
            reader.collectOutlines(out);
            paths = out.pathCount();
            held = static_cast<double>(out.heldBytes());
        }
        const double ms = static_cast<double>(platform::clock().now() - t0);
        const double rss = peakRssMb();
        double rsvgMs = -1;
#ifdef KVQ_HAVE_RSVG
        t0 = platform::clock().now();
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(g.path.c_str(), &error);
        rsvgMs = static_cast<double>(platform::clock().now() - t0);
        if (handle) g_object_unref(handle);
        if (error) g_error_free(error);
#endif
        std::printf("%-28s %7.2f MB %8zu elements %8zu paths  reader %8.0f ms  %7.1f ms/MB  peak RSS %7.1f MB (%5.1f MB/MB over the %4.1f MB at start; the outlines alone %5.1f MB/MB)  librsvg %8.0f ms\n",
                    g.name.c_str(), mb, g.elements, paths, ms, mb > 0 ? ms / mb : 0.0, rss, mb > 0 ? (rss - before) / mb : 0.0,
                    before, mb > 0 ? held / 1e6 / mb : 0.0, rsvgMs);
    });
}

// The import's hand-over as a whole: the packed read, then the builders' BezierPaths made once
// the reader is gone (the builders' own work not included). In a child process of its own.
void timeHandOver(const Generated& g) {
    inChildProcess([&g] {
        const double mb = static_cast<double>(std::filesystem::file_size(g.path)) / 1e6;
        const double before = peakRssMb();
        const uint64_t t0 = platform::clock().now();
        std::vector<BezierPath> paths;
        const bool ok = loadSvgOutlines(g.path, paths);
        const double ms = static_cast<double>(platform::clock().now() - t0);
        std::printf("%-28s %s read and handed to the builders as %zu BezierPaths  %8.0f ms  peak RSS %7.1f MB (%5.1f MB/MB)\n",
                    g.name.c_str(), ok ? "ok  " : "FAIL", paths.size(), ms, peakRssMb(),
                    mb > 0 ? (peakRssMb() - before) / mb : 0.0);
    });
}

// The hand-over and then the extrusion builder (2 mm high, fitted to the bed) on its paths, as
// the import's extrusion choice runs them. In a child process of its own.
void timeExtrusion(const Generated& g) {
    inChildProcess([&g] {
        const uint64_t t0 = platform::clock().now();
        std::vector<BezierPath> paths;
        const bool ok = loadSvgOutlines(g.path, paths);
        const uint64_t t1 = platform::clock().now();
        MeshPool pool;
        Scene scene;
        if (ok) buildExtrusion(pool, scene, paths, 2, 0, true, BedLimits::round(65, 130), 0.1f);
        const uint64_t t2 = platform::clock().now();
        size_t triangles = 0;
        // A hash of the meshes' corners and triangles, to tell whether a change kept the solid.
        size_t hash = 0;
        const auto mix = [&hash](const void* bytes, size_t n) {
            hash = hash * 1099511628211ull ^ std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), n));
        };
        for (const PLXRmesh& m : pool.meshes) {
            triangles += m.vertices.size() / 3;
            mix(m.vertices.data(), m.vertices.size() * sizeof(Vec3));
            mix(m.indices.data(), m.indices.size() * sizeof(uint32_t));
        }
        std::printf("%-28s %s extruded: read %8.0f ms, build %8.0f ms, %zu triangles (mesh %016zx)  peak RSS %7.1f MB\n",
                    g.name.c_str(), ok ? "ok  " : "FAIL", static_cast<double>(t1 - t0), static_cast<double>(t2 - t1), triangles, hash,
                    peakRssMb());
    });
}

// One path of `lines` random lines across a 200-unit square, closed, filled by the nonzero rule:
// nearly every pair of lines crosses, so a fill meets about lines² / 10 crossings.
struct CrossingPath {
    Generated file;
    std::vector<float> contour;
};

CrossingPath crossingLines(const std::filesystem::path& dir, size_t lines) {
    CrossingPath c{{"one path of " + std::to_string(lines) + " crossing lines", (dir / ("crossing" + std::to_string(lines) + ".svg")).string(), 1}, {}};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> at(0, 200000);
    std::ofstream out(c.file.path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\" viewBox=\"0 0 200 200\"><path d=\"M0 0";
    c.contour = {0.0f, 0.0f};
    char step[64];
    for (size_t i = 0; i < lines; ++i) {
        const int x = at(random), y = at(random);
        std::snprintf(step, sizeof step, " L%d.%03d %d.%03d", x / 1000, x % 1000, y / 1000, y % 1000);
        out << step;
        c.contour.insert(c.contour.end(), {static_cast<float>(x) / 1000.0f, static_cast<float>(y) / 1000.0f});
    }
    out << "Z\"/></svg>\n";
    return c;
}

double loopsArea(const ContourList& loops) {
    double a = 0;
    for (const std::vector<float>& l : loops) a += contourShoelaceSum(l) / 2;
    return std::fabs(a);
}

void timeCrossing(const CrossingPath& c) {
    inChildProcess([&c] {
        const double ms = 1.0;
        std::printf("%s\n", c.file.name.c_str());
        // The import's read: the reader, then the fill that turns the nonzero region into loops.
        uint64_t t0 = platform::clock().now();
        std::vector<BezierPath> paths;
        const bool ok = loadSvgOutlines(c.file.path, paths);
        double readMs = static_cast<double>(platform::clock().now() - t0) * ms;
        double readArea = 0;
        for (const BezierPath& p : paths)
            for (const BezierContour& k : p.contours) {
                std::vector<float> l;
                for (const Vec2& v : k.points) l.insert(l.end(), {v.x, v.y});
                readArea += contourShoelaceSum(l) / 2;
            }
        std::printf("  ours: read and fill          %s %9.0f ms  area %9.1f\n", ok ? "ok  " : "FAIL", readMs, std::fabs(readArea));
        // The fill's steps on their own.
        t0 = platform::clock().now();
        const double twice = multiplyWoundArea(ContourList{c.contour});
        std::printf("  ours: area wound twice      %9.0f ms  area %9.1f\n", static_cast<double>(platform::clock().now() - t0) * ms, twice);
        t0 = platform::clock().now();
        ContourList loops;
        windingBoundary(ContourList{c.contour}, loops, kTessWindingNonzero);
        std::printf("  ours: nonzero loops         %9.0f ms  area %9.1f, %zu loops\n", static_cast<double>(platform::clock().now() - t0) * ms,
                    loopsArea(loops), loops.size());
        // Clipper alone: one nonzero union of the contour on a grid of 2^-20 units.
        t0 = platform::clock().now();
        ClipperLib::Path path;
        for (size_t i = 0; i + 1 < c.contour.size(); i += 2)
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(c.contour[i] * 1048576.0)),
                            static_cast<ClipperLib::cInt>(std::llround(c.contour[i + 1] * 1048576.0))});
        ClipperLib::Clipper clipper;
        clipper.AddPath(path, ClipperLib::ptSubject, true);
        ClipperLib::Paths solution;
        clipper.Execute(ClipperLib::ctUnion, solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        double clipperArea = 0;
        for (const ClipperLib::Path& p : solution) clipperArea += ClipperLib::Area(p);
        std::printf("  Clipper alone: one union    %9.0f ms  area %9.1f, %zu loops\n", static_cast<double>(platform::clock().now() - t0) * ms,
                    std::fabs(clipperArea) / (1048576.0 * 1048576.0), solution.size());
#ifdef KVQ_HAVE_RSVG
        // librsvg draws the file as rsvg-convert does, at 1000 px (5 px a unit); the area is the coverage.
        t0 = platform::clock().now();
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(c.file.path.c_str(), &error);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1000, 1000);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport{0, 0, 1000, 1000};
        if (handle) rsvg_handle_render_document(handle, cr, &viewport, nullptr);
        cairo_surface_flush(surface);
        const double rsvgMs = static_cast<double>(platform::clock().now() - t0) * ms;
        double cover = 0;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x) cover += data[y * stride + x * 4 + 3] / 255.0;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (handle) g_object_unref(handle);
        if (error) g_error_free(error);
        std::printf("  librsvg: read and draw      %9.0f ms  area %9.1f\n", rsvgMs, cover / 25.0);
#endif
        // The extrusion the import builds from the read's outlines.
        t0 = platform::clock().now();
        MeshPool pool;
        Scene scene;
        if (ok) buildExtrusion(pool, scene, paths, 2, 0, false, BedLimits::round(200, 200), 0.1f);
        std::printf("  ours: extrusion built       %9.0f ms  %zu meshes\n", static_cast<double>(platform::clock().now() - t0) * ms,
                    pool.meshes.size());
    });
}

void timeLithophane(const std::filesystem::path& dir, int w, int h) {
    const std::string path = (dir / ("litho" + std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return;
    auto* px = static_cast<uint8_t*>(s->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + y * s->pitch + x * 4;
            p[0] = p[1] = p[2] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
            p[3] = 255;
        }
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    uint64_t t0 = platform::clock().now();
    SDL_Surface* decoded = IMG_Load(path.c_str());
    const double decodeMs = static_cast<double>(platform::clock().now() - t0);
    if (decoded) SDL_FreeSurface(decoded);
    HeadlessImportTarget target;
    t0 = platform::clock().now();
    const bool ok = importLithophane(1, target, path, false);
    const double ms = static_cast<double>(platform::clock().now() - t0);
    std::printf("lithophane %5d x %-5d %s  import %8.0f ms  decode alone %6.0f ms  peak RSS %7.1f MB\n", w, h,
                ok ? "ok  " : "FAIL", ms, decodeMs, peakRssMb());
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, alternate = false, evenOdd = false;
    size_t subpaths = 0, crossing = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        else if (std::strcmp(argv[i], "--crossing") == 0 && i + 1 < argc) crossing = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--subpaths") == 0 && i + 1 < argc) subpaths = std::strtoul(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--alternate") == 0) alternate = true;
        else if (std::strcmp(argv[i], "--evenodd") == 0) evenOdd = true;
    setLogToConsole(false);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kvq_svg_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (subpaths > 0) {
        timeExtrusion(manySubpaths(dir, subpaths, alternate, evenOdd));
    } else if (crossing > 0) {
        timeCrossing(crossingLines(dir, crossing));
    } else if (quick) {
        timeCrossing(crossingLines(dir, 200));
        timeReader(smallElements(dir, 1));
        timeReader(useBomb(dir, 2000));
        timeLithophane(dir, 500, 500);
    } else {
        for (size_t mb : {1, 10, 50}) timeReader(smallElements(dir, mb));
        for (const Generated& g : {manySubpaths(dir, 400000), repeatedLogo(dir, 8)}) {
            timeReader(g);
            timeHandOver(g);
            timeExtrusion(g);
        }
        timeReader(idsAndUses(dir));
        timeReader(useBomb(dir, 20000));
        for (size_t lines : {500, 1000, 2000, 5000}) timeCrossing(crossingLines(dir, lines));
        for (auto [w, h] : {std::pair{500, 500}, {1000, 1000}, {2000, 2000}, {4000, 3000}}) timeLithophane(dir, w, h);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
