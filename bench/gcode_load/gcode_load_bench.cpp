// G-code loading: the cube and a 60 mm sphere sliced at 0.1 mm now, and a synthetic file of
// 2M moves, each beside two floors: splitting lines and parsing numbers only, and a plain read.
// --quick: the cube and 200k synthetic moves.
#include "kvq_build_paths.h"
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/primitives.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "printing/gcode_loader.h"
#include "printing/print_profiles.h"
#include "printing/slicer_run.h"

using namespace printing;

namespace {

// Prepares G-code files, by slicing generated meshes or by writing moves directly, then times
// three passes over each: a full load, a bare number scan and a raw read. The slicing path goes
// from mesh to facets, to an STL and a settings JSON, to the slicer process, and ends in a file
// path that is empty on failure. measure() accepts that empty path and reports the case as
// unavailable, so one failed slice does not stop the rest. The files are finished before measure()
// starts, which keeps their creation out of the timings.
uint64_t nowMs() { return platform::clock().now(); }

// Linux reports ru_maxrss in kilobytes. It is a high-water mark for the whole process, so a later
// row can show a peak reached by an earlier case.
double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Best of a few runs, in milliseconds.
double bestMs(const std::function<void()>& run, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const uint64_t t = nowMs();
        run();
        best = std::min(best, static_cast<double>(nowMs() - t));
    }
    // The clock ticks in whole milliseconds, so a short run may measure 0. Half a millisecond is
    // the lower limit, which keeps the rates computed from this value finite.
    return std::max(best, 0.5);
}

// Emits twelve floats per triangle: a zero normal, then three corners. The loop bound drops an
// incomplete triangle at the end of the index list. A scene vertex (1, 2, 3) becomes (1, -3, 2).
std::vector<float> facets(const PLXRmesh& mesh) {
    std::vector<float> out;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        out.insert(out.end(), {0.f, 0.f, 0.f});
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = mesh.vertices[mesh.indices[i + static_cast<size_t>(k)]];
            out.insert(out.end(), {v.x, -v.z, v.y});  // Y-up scene to the slicer's Z-up
        }
    }
    return out;
}

// Slices triangles with "High Quality (PLA)" (0.1 mm layers); the G-code path or "".
std::string slice(const std::string& folder, const std::string& name, const std::vector<float>& triangles) {
    PrintProfilesManager profiles(KVQ_RESOURCE_DIR, folder + "/data");
    PrintProfile* p = profiles.profileByName("High Quality (PLA)");
    const std::string model = folder + "/" + name + ".stl";
    if (!p || !exportBinaryStlForSlicing(model, triangles, 0, 0)) return {};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the slicer opens the file.
    std::ofstream(model + ".json") << profiles.settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "B"));
    const SlicerRunResult r = runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), model + ".json", model);
    return r.exitStatus == 0 ? model + ".gcode" : std::string();
}

// Each layer holds 4000 extrusion moves, so move 8000 opens layer 2 at Z0.4. M82 selects absolute
// extrusion, which is why E is written as the running total e.
std::string synthetic(const std::string& folder, int moves) {
    const std::string path = folder + "/synthetic.gcode";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, ";synthetic\nG28\nG90\nM82\nG92 E0\n");
    double e = 0;
    for (int i = 0; i < moves; ++i) {
        const int layer = i / 4000;
        if (i % 4000 == 0) std::fprintf(f, ";LAYER:%d\nG0 F7200 X0 Y0 Z%.1f\n", layer, 0.2 + layer * 0.1);
        const int k = i % 4000;
        const double x = (k % 2) ? 50.0 : 0.0, y = k * 0.0125;
        e += 0.05;
        std::fprintf(f, "G1 F%d X%.3f Y%.3f E%.5f\n", 1200 + (k % 7) * 300, x, y, e);
        // After every 50 moves the filament is pulled back by 5, the head travels 0.5 in Y, and
        // the filament is pushed forward again. At k = 49 in the first layer e is 2.5, so E goes
        // to -2.5 and returns to 2.5, leaving the running total valid for the next move.
        if (k % 50 == 49) std::fprintf(f, "G1 F2400 E%.5f\nG0 F7200 X%.3f Y%.3f\nG1 F2400 E%.5f\n", e - 5, x, y + 0.5, e);
    }
    std::fclose(f);
    return path;
}

// The parse floor: lines split, blanks skipped and every number after a letter parsed.
double parseFloor(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reading the file is part of the timed call, so this floor includes I/O as well as parsing.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    double sink = 0;
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
        // A last line without a newline ends at the end of the text.
        const char* end = nl ? nl : e;
        for (const char* q = p; q < end; ++q)
            if (*q >= 'A' && *q <= 'Z') {
                float v = 0;
                auto r = std::from_chars(q + 1, end, v);
                // Stepping back by one offsets the loop's ++q. In "X12.5 Y3" q lands on the 5 and
                // the loop continues at the space. If no number follows the letter, q stays and
                // the scan goes on with the next character.
                if (r.ec == std::errc()) sink += v, q = r.ptr - 1;
            }
        p = end + 1;
    }
    return sink;
}

size_t plainRead(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> buf(1 << 20);
    size_t total = 0, n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) total += n;
    std::fclose(f);
    return total;
}

void measure(const char* label, const std::string& path, int runs) {
    if (path.empty()) {
        std::printf("%-22s (not available: slicing failed)\n", label);
        return;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::shared_ptr<GCODEModelsContainer> model;
    uint64_t drawn = 0;
    const double loadMs = bestMs(
        [&] {
            // Every run starts from a cleared container and a new model, so no run benefits from
            // an earlier one. The model and drawn count used below come from the last run.
            GCODEModelsContainer::clear(nullptr);
            model = std::make_shared<GCODEModelsContainer>();
            GCodeFileLoader loader(model);
            loader.load(path);
            drawn = loader.drawnMoves();
        },
        runs);
    size_t bytes = 0;
    // Capacity is counted instead of size, because spare room in the vectors is also memory the
    // model holds.
    for (const GCodeToolpathBlock& b : model->blocks)
        bytes += b.points.capacity() * sizeof(Vec3) + b.normals.capacity() * sizeof(Vec3) +
                 b.values.capacity() * sizeof(float) + b.colours.capacity() * sizeof(uint32_t);
    double sink = 0;
    const double parseMs = bestMs([&] { sink += parseFloor(path); }, runs);
    const double readMs = bestMs([&] { sink += static_cast<double>(plainRead(path)); }, runs);
    std::printf("%-22s %7.1f MB %9u lines %9llu drawn %10u points %4zu blocks\n", label, mb, model->lineCount,
                static_cast<unsigned long long>(drawn), model->pointCount, model->blocks.size());
    // Sizes are in millions of bytes: 50 MB in 500 ms is 100 MB/s. A load of 200 ms for 400,000
    // lines is 50 ms per 100k lines. With no drawn moves the bytes per move print as 0 instead of
    // dividing by zero.
    std::printf("  %-20s %8.1f ms %7.1f MB/s %7.2f ms/100k lines   peak RSS %.0f MB   %.0f bytes/drawn move\n",
                "load", loadMs, mb / loadMs * 1000, loadMs / model->lineCount * 1e5, peakRssMb(),
                drawn ? static_cast<double>(bytes) / static_cast<double>(drawn) : 0.0);
    std::printf("  %-20s %8.1f ms %7.1f MB/s\n", "parse floor", parseMs, mb / parseMs * 1000);
    // Comparing sink uses the results of both floors, so the optimiser cannot discard the work
    // that produced them.
    std::printf("  %-20s %8.1f ms %7.1f MB/s%s\n", "I/O floor", readMs, mb / readMs * 1000, sink == 1.2345 ? " " : "");
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string folder = std::filesystem::temp_directory_path().string() + "/kvq-bench-gcode-" +
                               std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::printf("G-code load (aim: 80 MB/s or more, 350 bytes per drawn move or fewer)\n");
    measure("cube 0.1 mm", slice(folder, "cube", facets(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 1, 0xffffffffu, false))),
            quick ? 1 : 5);
    if (!quick)
        measure("sphere 60 mm 0.1 mm", slice(folder, "sphere", facets(createSphereMesh({0, 30, 0}, 30, 0xffffffffu, 0.f, 48, 96, false))), 3);
    measure(quick ? "synthetic 200k moves" : "synthetic 2M moves", synthetic(folder, quick ? 200000 : 2000000),
            quick ? 1 : 3);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
