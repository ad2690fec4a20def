// Entering the print preview with 1, 4 and 16 beds of about 100,000 triangles each (bed
// assignment, one job per bed with its merged triangles, a 256 x 256 bed picture as PNG), beside
// the bare Scene::mergeTriangles of the same beds and a bare off-screen draw of the merged
// triangles read back and encoded as PNG, so the preview's own share shows. Needs a display
// (skips without). --quick: one run of each instead of the median of five.
#include "kvq_build_paths.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/document/kvq_png.h"
#include "model/primitives.h"
#include "ovu/widgets/progress_overlays.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/log.h"
#include "printing/print_settings.h"
#include "printing/printer_manager.h"
#include "screens/design_screen.h"
#include "screens/design_screen_preview.h"
#include "screens/design_screen_session.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictureSize = 256;
// A cuboid subdivided 91 x 91 on each face: 6 * 91 * 91 * 2 = 99,372 triangles.
constexpr int kSubdivisions = 91;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The merged triangles (9 floats each, z up) drawn from above into a size x size target,
// read back and encoded as PNG: the least any bed picture costs.
size_t barePicture(platform::OffscreenFramebuffer& fbo, const std::vector<float>& tris) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < tris.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], tris[i]);
        hi[i % 3] = std::max(hi[i % 3], tris[i]);
    }
    fbo.bind();
    glViewport(0, 0, fbo.width(), fbo.height());
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(lo[0], hi[0], lo[1], hi[1], -hi[2] - 1, -lo[2] + 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glColor3f(0.2f, 0.5f, 0.9f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, tris.data());
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(tris.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const std::vector<uint8_t> rgba = fbo.capture();
    return kvq::encodePng(fbo.width(), fbo.height(), 4, rgba.data()).size();
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (!getenv("DISPLAY")) {
        std::printf("print_preview: skipped (no display)\n");
        return 0;
    }
    DesignScreenSession session("print-preview-bench", "light", "en");
    if (!session.error().empty()) {
        std::printf("print_preview: skipped (%s)\n", session.error().c_str());
        return 0;
    }
    setLogToConsole(false);  // merging and the profile fallback log every bed
    DesignScreen& screen = session.screen();
    screen.advancedPrintSettings =
        std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, session.home() + "/profiles");
    SceneEditor* editor = screen.canvas ? screen.canvas->currentEditor() : nullptr;
    if (!editor) {
        std::printf("print_preview: the main window has no scene\n");
        return 1;
    }
    const MeshPool& pool = editor->meshPool ? *editor->meshPool : MeshPool::instance();

    const std::vector<int> bedCounts{1, 4, 16};
    const int runs = quick ? 1 : 5;
    int rc = 0;
    int models = 0;
    size_t trianglesPerBed = 0;
    platform::OffscreenFramebuffer fbo;
    if (!fbo.create(kPictureSize, kPictureSize)) {
        std::printf("print_preview: no off-screen target\n");
        return 1;
    }
    std::printf("print_preview (%s)\n", quick ? "quick" : "full");
    std::printf("%-6s %16s %18s %22s\n", "beds", "preview ms", "merge only ms", "bare draw+PNG ms");
    for (int beds : bedCounts) {
        // One model per bed: every model of its own stands on a bed of its own.
        for (; models < beds; ++models)
            editor->addMeshModel(createCuboidMesh({0, 10, 0}, {10, 10, 10}, kSubdivisions, 0xff3399ffu, false));
        std::vector<double> previewMs, mergeMs, bareMs;
        for (int run = 0; run < runs; ++run) {
            auto t = Clock::now();
            screen.showPrintPreview();
            glFinish();
            previewMs.push_back(msSince(t));
            size_t jobs, withPicture = 0;
            {
                printing::PrinterManager& m = screen.printerManager();
                std::lock_guard<std::mutex> lock(m.jobsMutex);
                jobs = m.jobs.size();
                for (const auto& j : m.jobs) {
                    auto* picture = dynamic_cast<PngBedPicture*>(j->thumbnail.get());
                    kvq::KvqImage image;
                    if (picture && kvq::decodePng(std::string(picture->png().begin(), picture->png().end()), image) &&
                        image.width == kPictureSize && image.height == kPictureSize)
                        ++withPicture;
                }
            }
            if (jobs != size_t(beds) || withPicture != size_t(beds)) {
                std::printf("print_preview: %zu jobs, %zu pictures for %d beds\n", jobs, withPicture, beds);
                rc = 1;
            }
            if (auto* bar = dynamic_cast<SlicingBarDialog*>(screen.slicingBarDialog.get())) bar->close();
            screen.showDesignView();

            // The same beds as the preview assigned them.
            editor->assignModelsToBeds();
            t = Clock::now();
            for (int bed = 0; bed < beds; ++bed) {
                std::vector<float> tris;
                editor->scene.mergeTriangles(pool, tris, true, true, false, true, bed, Vec3{});
                trianglesPerBed = tris.size() / 12;
            }
            mergeMs.push_back(msSince(t));

            t = Clock::now();
            for (int bed = 0; bed < beds; ++bed) {
                std::vector<float> tris;
                editor->scene.mergeTriangles(pool, tris, true, false, false, true, bed, Vec3{});
                if (barePicture(fbo, tris) == 0) rc = 1;
            }
            glFinish();
            bareMs.push_back(msSince(t));
        }
        std::printf("%-6d %16.1f %18.1f %22.1f\n", beds, median(previewMs), median(mergeMs), median(bareMs));
    }
    std::printf("(%zu triangles per bed, %d x %d pictures, median of %d run%s)\n", trianglesPerBed, kPictureSize,
                kPictureSize, runs, runs == 1 ? "" : "s");
    fbo.release();
    printing::PrinterManager& m = screen.printerManager();
    m.clearJobs();
    return rc;
}
