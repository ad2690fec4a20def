// bench_text           ms per build and per character, by stage, for 1..1000 characters
// bench_text --quick   one repetition of the small inputs, proving the program runs
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/text_samples.h"
#include "model/snap_point.h"
#include "outlines/text/text_font_manager.h"
#include "outlines/text/text_letters.h"
#include "platform/installed_fonts.h"
#include "platform/log.h"

namespace {

using bench_text::msSince;
using bench_text::sampleText;

// n counts characters, not bytes. Two of every three are three-byte UTF-8 sequences, so 100
// characters come out as 67 * 3 + 33 = 234 bytes.
std::string wqySample(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i % 3 == 0) ? "\xE6\x96\x87" : (i % 3 == 1) ? "\xE5\xAD\x97" : "a";
    return s;
}

// Milliseconds. While stages() loops these are running sums; its last step turns them into
// averages per repetition.
struct Stages {
    double open = 0, paths = 0, flatten = 0, meshes = 0, total = 0;
};

// Every repetition builds a new GlyphFont, so the cost of opening the font is measured each time.
// t restarts at each stage, while t0 stays put and gives the total, which therefore also holds the
// small gaps between stages. reps must be above zero, because the sums are divided by it.
Stages stages(const std::string& font, const std::string& text, int reps) {
    Stages s;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        GlyphFont f;
        f.open(font);
        s.open += msSince(t0);
        auto t = std::chrono::steady_clock::now();
        GlyphLines lines;
        textGlyphPaths(f, text, 50.0f, lines);
        s.paths += msSince(t);
        t = std::chrono::steady_clock::now();
        std::vector<PolygonSet> sets;
        for (const auto& line : lines)
            for (const BezierPath& p : line) {
                // One polygon set per path. The reference from sets.back() is used up at once,
                // since the next emplace_back may move the sets in memory.
                sets.emplace_back();
                p.flattenToPolygons(sets.back(), 0.2f);
            }
        s.flatten += msSince(t);
        t = std::chrono::steady_clock::now();
        size_t vertices = 0;
        for (const PolygonSet& set : sets) {
            // Fresh buffers for every set, so v.size() is the count of this set alone and can be
            // summed.
            std::vector<Vec3> v, n;
            set.extrude(v, n, Vec3(0, 0, 0), Vec3(0, 3, 0), false, true);
            vertices += v.size();
        }
        // Keeps the vertex count observable, so that the compiler cannot drop the work that
        // produced it.
        benchmark::DoNotOptimize(vertices);
        s.meshes += msSince(t);
        s.total += msSince(t0);
    }
    s.open /= reps, s.paths /= reps, s.flatten /= reps, s.meshes /= reps, s.total /= reps;
    return s;
}

// Floor: FreeType's decomposition into short line pieces and GLU's tessellator, nothing else.
struct FloorState {
    // One inner vector per contour, holding x, y, z triples in a row, the layout gluTessVertex
    // reads. The tessellator is given pointers into these vectors, so they must not grow until the
    // polygon has ended.
    std::vector<std::vector<GLdouble>> points;
    // The end of the previous segment. FreeType passes the curve callbacks only control points and
    // the new end, so the start has to be remembered here, in unscaled outline units.
    FT_Vector last{};
    // Raised once per vertex the tessellator emits, so one triangle adds three.
    size_t triangles = 0;
};

// Appends to the newest contour, so move_to must have opened one first. The y axis is flipped on
// the way: the outline point (640, 640) is stored as (5, -5, 0).
void addPoint(FloorState& s, double x, double y) {
    s.points.back().push_back(x / 128.0);
    s.points.back().push_back(-y / 128.0);
    s.points.back().push_back(0);
}

// Gives milliseconds per repetition, or -1 if the face cannot be opened. Opening the font and
// setting up the tessellator happen before the clock starts, so unlike the total of stages() this
// figure has no opening cost in it; loading each glyph is included.
double floorMs(const std::string& font, const std::string& text, int reps) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    std::string file;
    long faceIndex = 0;
    splitFontFaceSpec(font, file, faceIndex);
    FT_Face face;
    if (FT_New_Face(lib, file.c_str(), faceIndex, &face) != 0) return -1;
    // Sizes are in 1/64 point: 25 points at 96 dpi make 25 * 96 / 72 = 33.3 pixels per em.
    FT_Set_Char_Size(face, 25 * 64, 25 * 64, 96, 96);
    FT_Outline_Funcs funcs{};
    // Starts a new contour. This callback and the three below return 0 because any other value
    // makes FT_Outline_Decompose stop early.
    funcs.move_to = [](const FT_Vector* to, void* u) {
        auto* s = static_cast<FloorState*>(u);
        s->points.emplace_back();
        addPoint(*s, to->x, to->y);
        s->last = *to;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* u) {
        auto* s = static_cast<FloorState*>(u);
        addPoint(*s, to->x, to->y);
        s->last = *to;
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
        auto* s = static_cast<FloorState*>(u);
        // Starts at 1 because the point for t = 0 is s->last, which is already stored; i = 8 lands
        // exactly on the end point. Halfway, at i = 4, the weights are 0.25, 0.5 and 0.25.
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), d = t * t;
            addPoint(*s, a * s->last.x + b * c->x + d * to->x, a * s->last.y + b * c->y + d * to->y);
        }
        s->last = *to;
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
        auto* s = static_cast<FloorState*>(u);
        // The same eight steps with cubic weights: at i = 4 they are 0.125, 0.375, 0.375 and
        // 0.125. s->last may change only after the loop, as every step starts from it.
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, a = (1 - t) * (1 - t) * (1 - t), b = 3 * t * (1 - t) * (1 - t),
                         c = 3 * t * t * (1 - t), d = t * t * t;
            addPoint(*s, a * s->last.x + b * c1->x + c * c2->x + d * to->x,
                     a * s->last.y + b * c1->y + c * c2->y + d * to->y);
        }
        s->last = *to;
        return 0;
    };
    GLUtesselator* tess = gluNewTess();
    // With the odd rule a contour inside another, such as the inner ring of an "o", becomes a hole
    // whichever way the contours run.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // The _DATA form of the callback also receives the pointer given to gluTessBeginPolygon. That
    // is how a lambda without captures reaches the FloorState of the current glyph.
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void (*)()>(+[](void*, void* data) {
                        ++static_cast<FloorState*>(data)->triangles;
                    }));
    // Does nothing itself, but having an edge flag callback makes GLU emit separate triangles
    // only, no fans or strips, which keeps the count at three vertices per triangle.
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<void (*)()>(+[](GLboolean) {}));
    const auto t0 = std::chrono::steady_clock::now();
    size_t total = 0;
    for (int r = 0; r < reps; ++r) {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            // This call moves p on, and nothing else in the loop does. A glyph that fails to load
            // can therefore be skipped below without looping on it forever.
            const uint32_t c = utf8NextCodePoint(p, end);
            if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP) != 0) continue;
            FloorState s;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &s);
            gluTessBeginPolygon(tess, &s);
            for (auto& contour : s.points) {
                gluTessBeginContour(tess);
                // The first pointer gives the coordinates, the second is the opaque data handed
                // back to the vertex callback, which ignores it here.
                for (size_t i = 0; i + 2 < contour.size(); i += 3) gluTessVertex(tess, &contour[i], &contour[i]);
                gluTessEndContour(tess);
            }
            gluTessEndPolygon(tess);
            total += s.triangles;
        }
    }
    benchmark::DoNotOptimize(total);
    // Taken before the clean-up below, so that is not counted.
    const double ms = msSince(t0) / reps;
    gluDeleteTess(tess);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ms;
}

// An empty string means no match; main tests for that before using the path.
std::string match(const char* pattern) {
    platform::MatchedFont m;
    return platform::matchFont(pattern, m) ? m.file : std::string();
}

// The SceneText is made inside the loop, so copying the text and freeing the finished letters
// count towards the time as well.
void BM_Build(benchmark::State& state, std::string font, std::string text) {
    for (auto _ : state) {
        SceneText t;
        t.text = text;
        buildTextLetterMeshes(t, font, true, 0, 50.0f, 3.0f);
        benchmark::DoNotOptimize(t.letters.size());
    }
}

// A 50-font pack (DejaVu Sans under 50 names) extracted by FontManager and by `unzip -q`, and the
// time from raising the cancel flag during the first file to the return.
void packTable(const std::string& font) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name into this buffer, so it has to be a writable array.
    char pattern[] = "/tmp/bench-text-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const std::string root = pattern;
    FontFolderTree folders(root);
    fs::create_directories(folders.cloudFolder());
    fs::create_directories(folders.fontsFolder());
    const std::string zip = folders.cacheFolder() + "/50";
    // The script needs real newlines, since Python does not accept a for statement after a
    // semicolon on the same line.
    const std::string make = "python3 -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                             "for i in range(50): z.write(sys.argv[2],'Fonts/f%02d.ttf' % i)\nz.close()\" '" +
                             zip + "' '" + font + "'";
    if (std::system(make.c_str()) != 0) return;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    {
        // The manager and the map filled with the help of lib end with this block, before
        // FT_Done_FreeType releases lib.
        FontManager manager(folders);
        FontManager::FontMap out;
        auto t0 = std::chrono::steady_clock::now();
        const bool ok = manager.extractFontPack(FontEntryRef{"50", "p.font.zip"}, lib, out, nullptr);
        const double ours = msSince(t0);
        t0 = std::chrono::steady_clock::now();
        const std::string unzip = "unzip -q -o '" + zip + "' -d '" + root + "/unzipped'";
        // This time includes starting a shell and the unzip process, while the figure above is a
        // call within this process.
        const int rc = std::system(unzip.c_str());
        const double theirs = msSince(t0);
        std::printf("\npack of 50 fonts, %.1f MB: extract %.1f ms (%s), unzip -q %.1f ms (%s)\n",
                    static_cast<double>(fs::file_size(zip)) / 1e6, ours, ok ? "ok" : "failed", theirs,
                    rc == 0 ? "ok" : "failed");

        std::atomic<bool> cancel{false};
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            // FreeType expects a library object per thread unless calls are locked, so the worker
            // makes its own.
            FT_Library own;
            FT_Init_FreeType(&own);
            FontManager::FontMap o;
            manager.extractFontPack(FontEntryRef{"50", "p.font.zip"}, own, o, &cancel);
            // Set before the library is released, so that release is not part of the latency.
            returned = true;
            FT_Done_FreeType(own);
        });
        const std::string first = folders.fontsFolder() + "/50/Fonts/f00.ttf";
        while (!returned && !fs::exists(first)) std::this_thread::yield();
        t0 = std::chrono::steady_clock::now();
        cancel = true;
        while (!returned) std::this_thread::yield();
        const double latency = msSince(t0);
        // The worker uses these locals by reference, and destroying a thread that was not joined
        // would end the program.
        worker.join();
        // Expresses the latency in blocks of the full run. A font of 1,024,000 bytes makes 5,000
        // blocks; if the full run took 100 ms, a block takes 0.02 ms and a latency of 0.1 ms
        // prints as 5.0.
        std::printf("cancel latency %.3f ms (blocks of 10,240 bytes: %.1f)\n", latency,
                    latency / (ours / (static_cast<double>(fs::file_size(font)) * 50 / 10240)));
    }
    FT_Done_FreeType(lib);
    // With an error_code a failed removal is ignored instead of thrown.
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i) quick |= std::strcmp(argv[i], "--quick") == 0;
    setLogToConsole(false);
    const std::string dejavu = match("DejaVu Sans"), wqy = match("WenQuanYi Micro Hei");
    // A missing font ends the run with status 0, so it does not count as a failure.
    if (dejavu.empty()) {
        std::printf("bench_text: DejaVu Sans not installed, nothing measured\n");
        return 0;
    }
    struct Input {
        std::string name, font, text;
    };
    std::vector<Input> inputs;
    for (size_t n : quick ? std::vector<size_t>{1, 10} : std::vector<size_t>{1, 10, 100, 1000})
        inputs.push_back({"dejavu " + std::to_string(n), dejavu, sampleText(n)});
    if (!wqy.empty() && !quick) {
        inputs.push_back({"wqy?0 100", wqy, wqySample(100)});
        // The suffix is part of the font spec, which floorMs splits into a file and a face index.
        inputs.push_back({"wqy?1 100", wqy + "?1", wqySample(100)});
    }
    std::printf("%-12s %9s %9s %9s %9s %9s %9s | %9s\n", "input", "open ms", "paths ms", "flat ms", "mesh ms",
                "build ms", "ms/char", "floor ms");
    for (const Input& in : inputs) {
        // Decided by bytes: the 234 bytes of a wqy sample still get 10 repetitions.
        const int reps = quick ? 1 : in.text.size() >= 1000 ? 3 : 10;
        const Stages s = stages(in.font, in.text, reps);
        const double chars = static_cast<double>(in.text.size());
        std::printf("%-12s %9.3f %9.3f %9.3f %9.3f %9.3f %9.4f | %9.3f\n", in.name.c_str(), s.open, s.paths, s.flatten,
                    s.meshes, s.total, s.total / chars, floorMs(in.font, in.text, reps));
    }
    if (quick) return 0;
    packTable(dejavu);
    benchmark::RegisterBenchmark("build 100 chars DejaVu", BM_Build, dejavu, sampleText(100))
        ->Unit(benchmark::kMillisecond);
    // Shows the benchmark library the program name only, so it does not parse this program's own
    // arguments.
    int bargc = 1;
    benchmark::Initialize(&bargc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
