// bench_text_gather           ms to gather the world triangles of a 3D text of 100 and 1,000
//                             characters (one mesh per letter), beside a bare copy of the same
//                             floats, and `outlinetool text` end to end; the last column is the
//                             1,000-character time over ten times the 100-character time
//                             (1.0 is linear).
// bench_text_gather --quick   one repetition, proving the program runs
#include "kvq_build_paths.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/text_samples.h"
#include "model/mesh_pool.h"
#include "model/scene.h"
#include "outlines/text/text_letters.h"
#include "platform/installed_fonts.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

using bench_text::msSince;
using bench_text::sampleText;

struct Row {
    double gather = 0, copy = 0, tool = 0;
    size_t triangles = 0;
};

Row measure(const std::string& font, size_t characters, int reps, const TempDir& dir) {
    Row row;
    SceneText text;
    text.text = sampleText(characters);
    buildTextLetterMeshes(text, font, true, 0, 50.0f, 3.0f);
    Scene scene;
    SceneModel model;
    model.modelType = kTextModel;
    model.text = text;
    scene.models.push_back(model);
    MeshPool pool;
    std::vector<float> gathered;
    for (int r = 0; r < reps; ++r) {
        gathered.clear();
        gathered.shrink_to_fit();
        const auto t0 = std::chrono::steady_clock::now();
        scene.mergeTriangles(pool, gathered, true, false, false, false, 0, Vec3(0, 0, 0));
        row.gather += msSince(t0);
        // The floor: the same floats copied into one buffer sized up front.
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<float> copy(gathered.size());
        std::memcpy(copy.data(), gathered.data(), gathered.size() * sizeof(float));
        row.copy += msSince(t1);
        const auto t2 = std::chrono::steady_clock::now();
        const ProcessResult p = runProcess({KVQ_OUTLINETOOL, "text", text.text, "--font", font, "--out", dir.file("t.stl")},
                                           600000);
        row.tool += msSince(t2);
        if (p.exitStatus != 0) std::fprintf(stderr, "outlinetool failed: %s\n", p.err.c_str());
    }
    row.gather /= reps;
    row.copy /= reps;
    row.tool /= reps;
    row.triangles = gathered.size() / 9;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    platform::MatchedFont f;
    if (!platform::matchFont("DejaVu Sans", f)) {
        std::printf("DejaVu Sans is not installed\n");
        return 0;
    }
    TempDir dir;
    const int reps = quick ? 1 : 3;
    const Row small = measure(f.file, 100, reps, dir);
    const Row large = measure(f.file, 1000, reps, dir);
    std::printf("%-12s %10s %12s %12s %16s\n", "characters", "triangles", "gather ms", "bare copy ms",
                "outlinetool ms");
    for (const auto& [n, r] : {std::pair<int, const Row&>{100, small}, std::pair<int, const Row&>{1000, large}})
        std::printf("%-12d %10zu %12.2f %12.2f %16.1f\n", n, r.triangles, r.gather, r.copy, r.tool);
    std::printf("1000 / (10 x 100): gather %.2f, bare copy %.2f, outlinetool %.2f\n",
                large.gather / (10 * small.gather), large.copy / (10 * small.copy), large.tool / (10 * small.tool));
    return 0;
}
