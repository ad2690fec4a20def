// File bytes through the G-code loader; every point, normal and the time must stay finite and
// the counts must agree with the blocks.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/log.h"
#include "printing/gcode_loader.h"

namespace {

// Exists for its destructor: the static in fuzzPath() removes the file at normal exit.
struct FuzzFile {
    std::string path;
    ~FuzzFile() { std::remove(path.c_str()); }
};

const std::string& fuzzPath() {
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const FuzzFile file{std::filesystem::temp_directory_path().string() + "/kvq-fuzz-gcode-" +
                               std::to_string(::getpid()) + ".gcode"};
    return file.path;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

int kvqFuzzGCodeLoader(const uint8_t* data, size_t size) {
    setLogToConsole(false);
    std::FILE* f = std::fopen(fuzzPath().c_str(), "wb");
    // A file that cannot be opened skips the input instead of reporting a crash.
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    printing::GCODEModelsContainer::clear(nullptr);
    auto model = std::make_shared<printing::GCODEModelsContainer>();
    printing::GCodeFileLoader loader(model);
    // Any bytes at all must load, an empty file included; a refusal counts as a failure.
    if (!loader.load(fuzzPath()) || !model->ready) std::abort();
    if (!std::isfinite(model->printTime) || model->printTime < 0) std::abort();
    uint64_t points = 0;
    for (const printing::GCodeToolpathBlock& b : model->blocks) {
        // The four arrays run in parallel, so their lengths are compared before the loop below
        // indexes normals and values by point.
        if (b.points.size() > printing::kToolpathBlockLimit || b.normals.size() != b.points.size() ||
            b.values.size() != b.points.size() || b.colours.size() != b.points.size())
            std::abort();
        for (size_t i = 0; i < b.points.size(); ++i)
            if (!finite(b.points[i]) || !finite(b.normals[i]) || !std::isfinite(b.values[i])) std::abort();
        points += b.points.size();
    }
    if (points != model->pointCount) std::abort();
    uint64_t drawn = 0;
    // At 100 the draw counts must cover every point: blocks of 5 and 3 points have to add up to 8.
    for (uint32_t n : printing::toolpathDrawCounts(model->blockSizes(), model->pointCount, 100.f)) drawn += n;
    if (drawn != points) std::abort();
    return 0;
}
