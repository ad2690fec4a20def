// The program's own share of slicing. First the whole path from a bed to the first frame of its
// toolpath preview, step by step, beside the slicer run directly on the same files in the same
// run: bed export (binary STL), settings (profile to JSON and its file), the job machine's passes
// (its whole run less the export and the slicer it ran, both timed inside that run), spawn (the
// project's launcher with its pipe against a bare posix_spawn, both of a program that does
// nothing, so the slicer's own spread stays out), G-code load, preview build and the first frame
// (in a hidden window's frame buffer, multisampled as the program's window is; left out without a
// display). The program's share is every step but the slicer's. The preview draws a new toolpath
// over a few frames, nearest moves first: beside the first frame, the time and frames until the
// whole toolpath shows, the share counted to then, and a later frame with nothing changed.
// The load meets fresh memory, as a program's first load does: on a virtual machine with costly
// page faults that is most of its time. Then the STL export against the bare write of its bytes,
// the settings text against RapidJSON's compact writer, and profile loading with custom profiles
// present.
// --quick leaves out the 1.31M-triangle sphere.
#include "kvq_build_paths.h"
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "model/primitives.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_preview.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/profile_document.h"
#include "printing/slicer_run.h"

extern char** environ;

using namespace printing;

namespace {

constexpr int kW = 800, kH = 600;

uint64_t nowMs() { return platform::clock().now(); }

// Average milliseconds per run, repeating until at least minMs have passed.
double timeMs(const std::function<void()>& run, uint64_t minMs) {
    uint64_t start = nowMs();
    int n = 0;
    do {
        run();
        ++n;
    } while (nowMs() - start < minMs);
    return static_cast<double>(nowMs() - start) / n;
}

uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

std::vector<float> cubeTriangles() {
    std::ifstream in(KVQ_CUBE_STL, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    for (size_t f = 0; 84 + (f + 1) * 50 <= b.size(); ++f)
        for (int i = 0; i < 12; ++i) {
            float v;
            std::memcpy(&v, b.data() + 84 + f * 50 + i * 4, 4);
            out.push_back(v);
        }
    return out;
}

// A sphere from the shape builders, turned to the slicer's Z-up axes.
std::vector<float> sphereTriangles(float radius, int steps, int segments) {
    PLXRmesh mesh = createSphereMesh(Vec3{0, 0, 0}, radius, 0xFFFFFFFFu, 0.0f, steps, segments, false);
    std::vector<float> out;
    out.reserve(mesh.triangleCount() * 12);
    for (size_t t = 0; t < mesh.triangleCount(); ++t) {
        out.insert(out.end(), {0.0f, 0.0f, 0.0f});
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = mesh.vertices[mesh.indices[t * 3 + k]];
            out.insert(out.end(), {v.x, -v.z, v.y});
        }
    }
    return out;
}

// Milliseconds of one run of f.
double timed(const std::function<void()>& f) {
    const uint64_t t = nowMs();
    f();
    return static_cast<double>(nowMs() - t);
}

// A program started as a shell would: output to /dev/null, waited for.
bool spawnBare(const std::string& program, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int e = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The slicer alone, as a shell would start it: output to /dev/null, waited for.
bool sliceDirectly(const std::string& slicer, const std::string& settings, const std::string& model) {
    const std::string out = model + ".direct.gcode";
    return spawnBare(slicer, {slicer, "slice", "-v", "-j", settings, "-o", out, "-l", model});
}

struct Steps {
    double slicer = 1e300, exportStl = 1e300, settings = 1e300, spawn = 1e300, passes = 1e300, load = 1e300,
           build = 1e300, frame = 1e300, whole = 1e300, kept = 1e300;
    int wholeFrames = 0;
    double ownBefore() const { return exportStl + settings + spawn + passes + load + build; }
    double own() const { return ownBefore() + (frame < 1e299 ? frame : 0); }
    double ownWhole() const { return ownBefore() + (whole < 1e299 ? whole : 0); }
};

void keepBest(double& best, double v) { best = std::min(best, v); }

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const uint64_t minMs = quick ? 30 : 300;
    const std::string root = std::filesystem::temp_directory_path().string() + "/kvq-bench-slice-" +
                             std::to_string(::getpid());
    std::filesystem::create_directories(root);
    const std::string slicer = slicerPathIn(KVQ_RESOURCE_DIR);

    struct Model {
        const char* name;
        std::vector<float> triangles;
        bool slice;
    };
    std::vector<Model> models;
    models.push_back({"cube 20 mm", cubeTriangles(), true});
    models.push_back({"sphere 60 mm", sphereTriangles(30, 48, 96), true});
    models.push_back({"sphere 1.31M tris", sphereTriangles(30, 573, 1146), !quick});

    PrintProfilesManager profiles(KVQ_RESOURCE_DIR, root + "/data");
    PrintProfile* standard = profiles.profileByName("Standard (PLA)");
    if (!standard) {
        std::fprintf(stderr, "no Standard (PLA) profile in %s\n", KVQ_RESOURCE_DIR);
        return 1;
    }
    const PrinterRecord kelm = defaultKelmPrinter("Kelm", "B");

    std::printf("%-22s %10s %10s %10s %10s\n", "STL export", "ms", "MB/s", "write ms", "MB/s");
    for (const Model& m : models) {
        const std::string path = root + "/export.stl";
        const double mb = (84.0 + m.triangles.size() / 12 * 50.0) / 1e6;
        // Each timed after one untimed run: a first write of that many new pages costs several
        // times a later one. The floor writes the same bytes as the export does (truncating the
        // same file, pieces of 20,000 records), only without making them.
        const auto export_ = [&] { exportBinaryStlForSlicing(path, m.triangles, 0, 0); };
        export_();
        double ours = timeMs(export_, minMs);
        std::vector<char> floor(static_cast<size_t>(mb * 1e6), 1);
        const auto write = [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            constexpr size_t kPiece = 20000 * 50;
            for (size_t at = 0; fd >= 0 && at < floor.size(); at += kPiece)
                if (::write(fd, floor.data() + at, std::min(kPiece, floor.size() - at)) < 0) break;
            if (fd >= 0) ::close(fd);
        };
        write();
        double bare = timeMs(write, minMs);
        std::printf("%-22s %10.2f %10.1f %10.2f %10.1f\n", m.name, ours, mb / (ours / 1000), bare,
                    mb / (bare / 1000));
    }

    double settings = timeMs([&] { (void)profiles.settingsJsonForSlicing(*standard, kelm); }, minMs);
    double compact = timeMs(
        [&] {
            rapidjson::StringBuffer sb;
            rapidjson::Writer<rapidjson::StringBuffer> w(sb);
            standard->document->doc.Accept(w);
        },
        minMs);
    std::printf("\n%-22s %10.2f ms   RapidJSON compact Writer %8.2f ms\n", "settingsJsonForSlicing", settings,
                compact);

    platform::OffscreenCanvas canvas;
    const bool gl = canvas.open("slice pipeline", kW, kH);
    GLint samples = 0;
    if (gl) {  // the window's own buffers, as the program draws
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glGetIntegerv(GL_SAMPLES, &samples);
    }
    const int rounds = quick ? 1 : 3;
    FixedPreviewHost host;
    GCODEModelsWidget widget;
    host.widget = &widget;
    widget.width = kW;
    widget.height = kH;
    widget.addChild(makeStandInPreviewControls());
    widget.attach(&host);

    // The launcher's own cost: its run of a program that does nothing, less a bare start of it.
    const std::string noop = "/bin/true";
    const double launcher = std::max(0.0, timeMs([&] { (void)runCuraEngine(noop, root + "/x.json", root + "/x"); }, minMs) -
                                              timeMs([&] { (void)spawnBare(noop, {noop}); }, minMs));

    if (gl) std::printf("\npreview drawn %dx%d with %d samples\n", kW, kH, samples);
    std::printf("\n%-18s %9s | %8s %8s %8s %8s %8s %8s %8s | %8s %7s | %6s | %12s %8s %7s %8s\n", "model (triangles)", "slicer",
                "export", "settings", "passes", "spawn", "load", "build", "frame", "own ms", "own %", "ticks",
                "whole ms (n)", "own ms", "own %", "kept ms");
    const std::string settingsText = profiles.settingsJsonForSlicing(*standard, kelm);
    for (const Model& m : models) {
        if (!m.slice) continue;
        Steps best;
        best.spawn = launcher;
        bool ok = true;
        int ticks = 0;
        const std::string model = root + "/bed.stl";
        // Alternating runs, the fastest of each step: the shared machine's noise stays out.
        for (int round = 0; round < rounds; ++round) {
            keepBest(best.exportStl, timed([&] { ok = exportBinaryStlForSlicing(model, m.triangles, 0, 0) && ok; }));
            keepBest(best.settings, timed([&] {
                         const std::string text = profiles.settingsJsonForSlicing(*standard, kelm);
                         ok = writeBytes(model + ".json", text.data(), static_cast<uint32_t>(text.size())) && ok;
                     }));
            keepBest(best.slicer, timed([&] { ok = sliceDirectly(slicer, model + ".json", model) && ok; }));

            // The job machine as the main loop drives it (a pass about every millisecond), less
            // the export and the slicer run it contains, both timed inside this run.
            double exportInJob = 0;
            PrinterManagerOptions o;
            o.port = 1;  // nothing is sent while slicing
            o.dataRoot = root + "/data";
            o.resourceDir = KVQ_RESOURCE_DIR;
            o.linkServicePath = root + "/none";
            o.startPollTimer = false;
            o.removeOldJobFiles = false;
            o.exportStl = [&exportInJob](const std::string& path, const std::vector<float>& t, float x, float y) {
                bool done = false;
                exportInJob = timed([&] { done = exportBinaryStlForSlicing(path, t, x, y); });
                return done;
            };
            PrinterManager manager(o);
            // The bed's triangles are the job's before its first step, as the print preview
            // gives them; their copy here is the bench's, not the job machine's.
            const int index = manager.createJob(settingsText);
            std::shared_ptr<PrintJob> job = manager.jobs.at(static_cast<size_t>(index));
            job->triangles = m.triangles;
            uint64_t slicerStart = 0, slicerEnd = 0;
            int runTicks = 0;
            const double whole = timed([&] {
                while (job->state.load() != kJobSliced && job->state.load() != kJobError) {
                    // The slicer's run as the job sees it: from its start to its result.
                    const std::shared_ptr<JobTask<SlicerRunResult>> task = job->slicingTask;
                    if (task && task->pid.load() > 0 && slicerStart == 0) slicerStart = nowMs();
                    if (task && task->isDone() && slicerEnd == 0) slicerEnd = nowMs();
                    // A pass that found no task at work is one the program waits a main-loop pass for.
                    const bool working = (task && !task->isDone()) || (job->stlExportTask && !job->stlExportTask->isDone());
                    runTicks += working ? 0 : 1;
                    manager.tick();
                    platform::clock().sleepMs(1);
                }
            });
            ok = ok && job->state.load() == kJobSliced && slicerEnd >= slicerStart;
            ticks = runTicks;
            keepBest(best.passes, whole - exportInJob - static_cast<double>(slicerEnd - slicerStart));

            // The earlier round's model goes and its memory is handed back, as in a program that
            // loads its first toolpath: the load meets fresh pages, as the program's does.
            widget.model.reset();
            malloc_trim(0);
            auto toolpath = std::make_shared<GCODEModelsContainer>();
            keepBest(best.load, timed([&] { ok = GCodeFileLoader(toolpath).load(job->gcodePath) && ok; }));
            keepBest(best.build, timed([&] { toolpath->recolourAll(); }));
            if (gl) {
                widget.model = toolpath;
                widget.setPlaybackProgress(1.f);
                const double first = timed([&] {
                    widget.drawContent();
                    glFinish();
                });
                double whole = first;
                int frames = 1;
                for (; !widget.pictureWhole() && frames < 1000; ++frames)
                    whole += timed([&] {
                        widget.drawContent();
                        glFinish();
                    });
                keepBest(best.frame, first);
                if (whole < best.whole) best.wholeFrames = frames;
                keepBest(best.whole, whole);
                keepBest(best.kept, timed([&] {  // nothing changed: the kept picture
                             widget.drawContent();
                             glFinish();
                         }));
            }
        }
        best.passes = std::max(0.0, best.passes);
        char name[64];
        std::snprintf(name, sizeof name, "%s (%zu)", m.name, m.triangles.size() / 12);
        std::printf("%-18s %9.0f | %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f ", name, best.slicer, best.exportStl,
                    best.settings, best.passes, best.spawn, best.load, best.build);
        if (gl)
            std::printf("%8.1f", best.frame);
        else
            std::printf("%8s", "-");
        std::printf(" | %8.1f %6.1f%% | %6d |", best.own(), best.own() / best.slicer * 100.0, ticks);
        if (gl)
            std::printf(" %7.1f (%2d) %8.1f %6.1f%% %8.1f", best.whole, best.wholeFrames, best.ownWhole(),
                        best.ownWhole() / best.slicer * 100.0, best.kept);
        std::printf("%s\n", ok ? "" : "  (failed)");
    }
    if (!gl) std::printf("no display: the first frame was not measured\n");

    std::printf("\n%-22s %10s %14s\n", "profile loading", "ms", "bytes written");
    for (int count : {0, 5, 20}) {
        const std::string data = root + "/load" + std::to_string(count);
        std::filesystem::create_directories(data + "/customProfiles");
        const std::string text = standard->toJsonText();
        for (int i = 0; i < count; ++i)
            writeFileAtomic(data + "/customProfiles/Custom " + std::to_string(i) + ".json", text);
        uint64_t before = bytesWritten();
        double ms = timeMs([&] { PrintProfilesManager loaded(KVQ_RESOURCE_DIR, data); }, minMs);
        PrintProfilesManager once(KVQ_RESOURCE_DIR, data);
        (void)once;
        uint64_t after = bytesWritten();
        std::printf("%-22d %10.1f %14llu\n", count, ms, static_cast<unsigned long long>(after - before));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
