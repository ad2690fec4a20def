// The program's own share of slicing: STL export against a bare fwrite, the settings text
// against RapidJSON's compact writer, the whole job against the slicer alone, and profile
// loading with custom profiles present. --quick skips the 1M-triangle sphere's slicing.
#include "kvq_build_paths.h"
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/primitives.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "printing/print_files.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/profile_document.h"
#include "printing/slicer_run.h"

using namespace printing;

namespace {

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
    models.push_back({"sphere 1M triangles", sphereTriangles(30, 500, 1000), !quick});

    PrintProfilesManager profiles(KVQ_RESOURCE_DIR, root + "/data");
    PrintProfile* standard = profiles.profileByName("Standard (PLA)");
    if (!standard) {
        std::fprintf(stderr, "no Standard (PLA) profile in %s\n", KVQ_RESOURCE_DIR);
        return 1;
    }
    const PrinterRecord kelm = defaultKelmPrinter("Kelm", "B");

    std::printf("%-22s %10s %10s %10s %10s\n", "STL export", "ms", "MB/s", "fwrite ms", "MB/s");
    for (const Model& m : models) {
        const std::string path = root + "/export.stl";
        const double mb = (84.0 + m.triangles.size() / 12 * 50.0) / 1e6;
        double ours = timeMs([&] { exportBinaryStlForSlicing(path, m.triangles, 0, 0); }, minMs);
        std::vector<char> floor(static_cast<size_t>(mb * 1e6), 1);
        double bare = timeMs(
            [&] {
                FILE* f = std::fopen(path.c_str(), "wb");
                std::fwrite(floor.data(), 1, floor.size(), f);
                std::fclose(f);
            },
            minMs);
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

    std::printf("\n%-22s %12s %12s %10s\n", "slicing", "slicer ms", "job ms", "overhead");
    const std::string settingsText = profiles.settingsJsonForSlicing(*standard, kelm);
    // Alternating runs, the fastest of each kind: the shared machine's noise stays out.
    const int rounds = quick ? 2 : 3;
    for (const Model& m : models) {
        if (!m.slice) continue;
        const std::string model = root + "/direct.stl";
        exportBinaryStlForSlicing(model, m.triangles, 0, 0);
        writeFileAtomic(model + ".json", settingsText);
        double alone = 1e300, whole = 1e300;
        bool ok = true;
        for (int round = 0; round < rounds; ++round) {
            uint64_t t0 = nowMs();
            SlicerRunResult direct = runCuraEngine(slicer, model + ".json", model);
            alone = std::min(alone, static_cast<double>(nowMs() - t0));
            ok = ok && direct.exitStatus == 0;

            PrinterManagerOptions o;
            o.port = 1;  // nothing is sent while slicing
            o.dataRoot = root + "/data";
            o.resourceDir = KVQ_RESOURCE_DIR;
            o.linkServicePath = root + "/none";
            o.startPollTimer = false;
            PrinterManager manager(o);
            uint64_t t1 = nowMs();
            int index = manager.createJob(settingsText);
            std::shared_ptr<PrintJob> job = manager.jobs.at(static_cast<size_t>(index));
            job->triangles = m.triangles;
            while (job->state.load() != kJobSliced && job->state.load() != kJobError) {
                manager.tick();
                platform::clock().sleepMs(1);  // a main-loop pass, without spinning against the slicer
            }
            whole = std::min(whole, static_cast<double>(nowMs() - t1));
            ok = ok && job->state.load() == kJobSliced;
        }
        std::printf("%-22s %12.0f %12.0f %9.1f%%%s\n", m.name, alone, whole, (whole - alone) / alone * 100.0,
                    ok ? "" : "  (failed)");
    }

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
