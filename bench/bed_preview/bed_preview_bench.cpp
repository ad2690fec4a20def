// Selecting a bed in the print view until its toolpath is in the preview (the bed panel's share:
// the loader, the model hand-over, the usage event and the estimates, all on the UI thread), beside
// the bare loader on the same file: the cube and a 60 mm sphere sliced now, and a generated file
// of 2M moves. The difference is the panel's own share. With a display the preview then draws the
// toolpath (its first frame after the selection, and a later one): selection plus first frame is
// the UI stall until the toolpath shows. --quick: cube and 200k moves.
#include "kvq_build_paths.h"
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/primitives.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/selection_list.h"
#include "platform/clock.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_preview.h"
#include "printing/multi_print_panel.h"
#include "printing/print_bed_layout.h"
#include "printing/print_panel_host.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/slicer_run.h"

using namespace printing;

namespace {

// The preview's size in the program's window (the view above the bed tiles).
constexpr int kViewW = 1040, kViewH = 626;

// Mesh triangles as the slicer's facets (normal left zero), Y-up to Z-up.
std::vector<float> facetsOf(const PLXRmesh& mesh) {
    std::vector<float> out;
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        out.insert(out.end(), 3, 0.f);
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = mesh.vertices[mesh.indices[i + static_cast<size_t>(k)]];
            out.insert(out.end(), {v.x, -v.z, v.y});
        }
    }
    return out;
}

std::string sliced(const std::string& folder, const std::string& name, const std::vector<float>& triangles) {
    PrintProfilesManager profiles(KVQ_RESOURCE_DIR, folder + "/data");
    const PrintProfile* p = profiles.profileByName("Standard (PLA)");
    const std::string stl = folder + "/" + name + ".stl";
    if (!p || !exportBinaryStlForSlicing(stl, triangles, 0, 0)) return {};
    std::ofstream(stl + ".json") << profiles.settingsJsonForSlicing(*p, defaultKelmPrinter("Kelm", "B"));
    return runCuraEngine(slicerPathIn(KVQ_RESOURCE_DIR), stl + ".json", stl).exitStatus == 0 ? stl + ".gcode" : "";
}

std::string generated(const std::string& folder, int moves) {
    const std::string path = folder + "/moves.gcode";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    std::fprintf(f, "G28\nG90\nM82\nG92 E0\n");
    for (int i = 0; i < moves; ++i) {
        if (i % 5000 == 0) std::fprintf(f, ";LAYER:%d\nG0 X0 Y0 Z%.2f\n", i / 5000, 0.2 + (i / 5000) * 0.2);
        std::fprintf(f, "G1 X%.3f Y%.3f E%.4f\n", (i % 2) * 40.0, (i % 5000) * 0.008, i * 0.02);
    }
    std::fclose(f);
    return path;
}

// Just enough of a design screen for the bed panel: the preview and the printer manager.
class BenchHost : public PrintPanelHost {
public:
    void canvasGridColours(uint32_t out[4]) const override {
        for (int i = 0; i < 4; ++i) out[i] = 0xff808080u;
    }
    float getPrintPanelBedClearance() const override { return 0; }
    GCODEModelsWidget* gcodePreviewWidget() override { return preview; }
    std::string localFolder() const override { return folder; }
    PrinterManager* printerManager() override { return manager; }
    void logUsageEvent(const std::string&) override { ++events; }
    GCODEModelsWidget* preview = nullptr;
    PrinterManager* manager = nullptr;
    std::string folder;
    int events = 0;
};

// One frame of the preview, finished on the GPU side too.
double drawMs(GCODEModelsWidget& preview) {
    const uint64_t t = platform::clock().now();
    preview.drawContent();
    glFinish();
    return static_cast<double>(platform::clock().now() - t);
}

void measure(const char* label, const std::string& gcode, BenchHost& host, PrintBedLayoutPanel& bed, int runs,
             bool drawn) {
    if (gcode.empty()) {
        std::printf("%-20s (not available: slicing failed)\n", label);
        return;
    }
    PrinterManager& m = *host.manager;
    auto job = std::make_shared<PrintJob>(host.folder, "{}", PrinterManager::makeJobUuid());
    job->state = kJobSliced;
    job->gcodePath = gcode;
    job->printTime = 3600;
    job->filamentVolume = 5000;
    {
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        m.jobs.assign(1, job);
    }
    bed.nextUpdateTick = 0;
    bed.update();
    uint32_t lines = 0;
    double bare = 1e30, select = 1e30, release = 1e30, first = 1e30, later = 1e30;
    // The bare loader and the selection take turns, so both meet the allocator in the same state;
    // each loaded model is freed outside the timing.
    for (int i = 0; i < runs; ++i) {
        {
            const uint64_t t = platform::clock().now();
            auto model = std::make_shared<GCODEModelsContainer>();
            GCodeFileLoader(model).load(gcode);
            bare = std::min(bare, static_cast<double>(platform::clock().now() - t));
            lines = model->lineCount;
        }
        // Another bed was shown meanwhile: this bed's model is freed, so selecting loads it again.
        uint64_t t = platform::clock().now();
        host.preview->model.reset();
        release = std::min(release, static_cast<double>(platform::clock().now() - t));
        bed.bedSelectionList->selectItem("", false);
        bed.bedSelectionList->selectItem(job->uuid, false);
        t = platform::clock().now();
        bed.onBedSelected();
        select = std::min(select, static_cast<double>(platform::clock().now() - t));
        if (drawn) {
            first = std::min(first, drawMs(*host.preview));
            later = std::min(later, drawMs(*host.preview));
        }
    }
    bare = std::max(bare, 0.5);
    select = std::max(select, 0.5);
    const double mb = static_cast<double>(std::filesystem::file_size(gcode)) / 1e6;
    std::printf("%-14s %6.1f MB %8u lines | bare loader %7.1f ms | select to preview %7.1f ms, panel share %6.1f ms"
                " (%4.1f%%) | freeing the previous model %5.1f ms",
                label, mb, lines, bare, select, select - bare, (select - bare) / select * 100.0, release);
    if (drawn)
        std::printf(" | first frame %7.1f ms, later frame %7.1f ms | select to toolpath shown %7.1f ms", first, later,
                    select + first);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const std::string folder =
        std::filesystem::temp_directory_path().string() + "/kvq-bench-bed-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);

    // The preview draws into an off-screen window of its size in the program (display needed).
    platform::OffscreenCanvas canvas;
    const bool drawn = canvas.open("bed preview", kViewW, kViewH);
    if (!drawn) std::printf("No display: the preview's drawing is not measured\n");

    ovu::UIManager ui;
    PrinterManagerOptions o;
    o.dataRoot = folder + "/data";
    o.resourceDir = KVQ_RESOURCE_DIR;
    o.linkServicePath = folder + "/none";
    o.startPollTimer = false;
    o.removeOldJobFiles = false;
    PrinterManager manager(o);
    auto preview = std::make_shared<GCODEModelsWidget>();
    BenchHost host;
    preview->width = kViewW;
    preview->height = kViewH;
    preview->backgroundColour = 0xfff5f3f2u;
    preview->attach(&host);
    host.preview = preview.get();
    host.manager = &manager;
    host.folder = folder;
    // The bed strip as the layout makes it: panel › printBeds › bedSelectionList, a tile template.
    auto bed = std::make_shared<PrintBedLayoutPanel>();
    auto beds = std::make_shared<ovu::Container>();
    beds->name = "printBeds";
    auto list = std::make_shared<ovu::SelectionList>();
    list->name = "bedSelectionList";
    beds->addChild(list);
    bed->addChild(beds);
    bed->attach(&host);
    auto tile = std::make_shared<PrintBedButton>();
    bed->bedButtonTemplate = tile.get();
    auto panel = std::make_shared<MultiPrintPanel>();
    panel->screen = &host;
    PrintPanelsManager::instance()->setCurrentPanel(panel.get());

    std::printf("Bed selected to preview ready, beside the bare G-code loader (best of runs)\n");
    measure("cube 20 mm", sliced(folder, "cube", facetsOf(createCuboidMesh({0, 10, 0}, {20, 20, 20}, 1, 0xffffffffu, false))),
            host, *bed, quick ? 1 : 5, drawn);
    if (!quick)
        measure("sphere 60 mm",
                sliced(folder, "sphere", facetsOf(createSphereMesh({0, 30, 0}, 30, 0xffffffffu, 0.f, 48, 96, false))),
                host, *bed, 3, drawn);
    measure(quick ? "200k moves" : "2M moves", generated(folder, quick ? 200000 : 2000000), host, *bed, quick ? 1 : 3,
            drawn);
    std::printf("usage events recorded: %d\n", host.events);
    PrintPanelsManager::instance()->setCurrentPanel(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
