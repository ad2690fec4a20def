// Frames per second of the G-code preview under Xvfb with Mesa's llvmpipe, for 10k, 100k and 500k
// moves, in full and at 50 %: the model's client-side arrays beside the same points drawn from
// vertex buffer objects; then the cost of one playback step. --quick: 10k moves only.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_preview.h"

using namespace printing;

namespace {

// Writes synthetic G-code, loads it with the real loader, and times drawing the result two ways
// inside one offscreen GL context. Each model goes to the widget, which draws it itself, and to a
// BufferedModel that uploads the same blocks once. The buffered frame still lets the widget draw
// its surroundings first, so both figures include that cost. The context must be open before a
// BufferedModel is built and still be open when it is destroyed. A final loop times playback steps
// on a model without toolpath blocks.
constexpr int kW = 640, kH = 480;


// Lays down 2000 extrusion moves per layer, zigzagging in X between -25 and 25 while Y creeps up
// by 0.025. Move 2000 has k = 0 and layer 1, so it first emits a travel to Z0.30. E is a running
// total, so it must grow across layers and not restart. The feed rate cycles through nine values,
// 1200 to 3600.
std::shared_ptr<GCODEModelsContainer> modelOf(const std::string& folder, int moves) {
    const std::string path = folder + "/draw.gcode";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    double e = 0;
    for (int i = 0; i < moves; ++i) {
        const int k = i % 2000, layer = i / 2000;
        if (k == 0) std::fprintf(f, "G0 X-25 Y-25 Z%.2f\n", 0.2 + layer * 0.1);
        e += 0.05;
        std::fprintf(f, "G1 F%d X%.3f Y%.3f E%.5f\n", 1200 + (k % 9) * 300, (k % 2) ? 25.0 : -25.0, -25 + k * 0.025, e);
    }
    std::fclose(f);
    GCODEModelsContainer::clear(nullptr);
    auto m = std::make_shared<GCODEModelsContainer>();
    GCodeFileLoader loader(m);
    loader.load(path);
    return m;
}

double fps(const std::function<void()>& frame, int frames) {
    // One untimed frame absorbs first-use work, and glFinish drains it so none of it leaks into
    // the measured interval.
    frame();
    glFinish();
    const uint64_t t = platform::clock().now();
    for (int i = 0; i < frames; ++i) frame();
    // GL calls may return before rendering is done, so the clock is read after the queue is empty.
    // Ten frames in 250 ms give 40 fps.
    glFinish();
    const double ms = static_cast<double>(platform::clock().now() - t);
    return ms > 0 ? frames * 1000.0 / ms : 0;
}

// The same strips from buffer objects, with the widget's matrices already loaded.
struct BufferedModel {
    // Block i owns the three names starting at i * 3, and draw() depends on that order.
    std::vector<GLuint> buffers;  // points, normals, colours per block
    std::vector<uint32_t> sizes;
    explicit BufferedModel(const GCODEModelsContainer& m) {
        for (const GCodeToolpathBlock& b : m.blocks) {
            GLuint ids[3];
            glGenBuffers(3, ids);
            glBindBuffer(GL_ARRAY_BUFFER, ids[0]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.points.size() * sizeof(Vec3)), b.points.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, ids[1]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.normals.size() * sizeof(Vec3)), b.normals.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, ids[2]);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.colours.size() * 4), b.colours.data(), GL_STATIC_DRAW);
            buffers.insert(buffers.end(), ids, ids + 3);
            sizes.push_back(static_cast<uint32_t>(b.points.size()));
        }
        // While a buffer stays bound, GL reads vertex pointers as offsets into it. The widget's
        // client-side arrays need binding 0 again.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ~BufferedModel() { glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data()); }
    void draw(uint32_t pointCount, float percent) const {
        // Splits the shown part of the model into a point count per block. The loop below stops at
        // the first block with a count of zero.
        const std::vector<uint32_t> counts = toolpathDrawCounts(sizes, pointCount, percent);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        for (size_t i = 0; i < sizes.size() && counts[i]; ++i) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[i * 3]);
            // The pointer call captures the buffer bound at that moment, so each bind must come
            // directly before it. The null pointer means offset 0 in that buffer.
            glVertexPointer(3, GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[i * 3 + 1]);
            glNormalPointer(GL_FLOAT, 0, nullptr);
            glBindBuffer(GL_ARRAY_BUFFER, buffers[i * 3 + 2]);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(counts[i]));
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
};

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    platform::OffscreenCanvas canvas;
    // A machine without a display counts as success with no measurements, so the exit status stays
    // 0.
    if (!canvas.open("gcode draw", kW, kH)) {
        std::printf("gcode_draw: no display, nothing measured\n");
        return 0;
    }
    // The process id keeps simultaneous runs from writing to the same draw.gcode.
    const std::string folder = std::filesystem::temp_directory_path().string() + "/kvq-bench-draw-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    FixedPreviewHost host;
    GCODEModelsWidget widget;
    host.widget = &widget;
    widget.attach(&host);
    widget.width = kW;
    widget.height = kH;
    widget.backgroundColour = 0xffe0e0e0u;
    widget.distance = -160;
    widget.addChild(makeStandInPreviewControls());
    widget.attach(&host);
    const int frames = quick ? 2 : 10;
    std::printf("%-10s %-6s %12s %12s\n", "points", "shown", "arrays fps", "buffers fps");
    std::vector<int> moves = {10000};
    if (!quick) moves.insert(moves.end(), {100000, 500000});
    for (int n : moves) {
        auto model = modelOf(folder, n);
        widget.model = model;
        BufferedModel buffered(*model);
        for (float percent : {100.f, 50.f}) {
            const double arrays = fps(
                [&] {
                    widget.model = model;
                    // The widget takes a fraction while BufferedModel::draw takes a percentage, so
                    // 50 becomes 0.5 here and stays 50 there.
                    widget.setPlaybackProgress(percent / 100.f);
                    widget.drawContent();
                },
                frames);
            // Buffers: the widget draws the grid and camera without a model, then the strips.
            const double buffers = fps(
                [&] {
                    // Dropping the widget's reference keeps it from drawing the strips as well.
                    // The local pointer keeps the model alive, and the arrays pass sets it again
                    // on every frame.
                    widget.model.reset();
                    widget.drawContent();
                    // The widget's projection, light and model matrix, as its own drawing sets them.
                    gfxSetViewport(0, 0, kW, kH);
                    gfxSetFarNear(2500.f, 1.f);
                    gfxSetPerspective(800.f);
                    gfxLightingOn();
                    glEnable(GL_COLOR_MATERIAL);
                    // Turns the printer's Z-up axes into the scene's Y-up ones: a point (x, y, z)
                    // becomes (x, z, -y), so layer height ends up on Y.
                    Matrix34 zUp;
                    zUp.setAxis(1, {0, 0, -1});
                    zUp.setAxis(2, {0, 1, 0});
                    gfxSetModelMatrix(zUp.multiply(widget.viewMatrix));
                    buffered.draw(model->pointCount, percent);
                    gfxLightingOff();
                    glDisable(GL_COLOR_MATERIAL);
                },
                frames);
            std::printf("%-10u %5.0f%% %12.1f %12.1f\n", model->pointCount, percent, arrays, buffers);
        }
    }
    // Playback step: one clock reading and a few multiplications per frame.
    auto model = std::make_shared<GCODEModelsContainer>();
    // A print time and the ready flag are set by hand in place of loading a file, so the step cost
    // does not depend on model size.
    model->printTime = 3600;
    model->ready = true;
    widget.model = model;
    widget.controls->togglePlay();
    const int steps = quick ? 200000 : 2000000;
    const uint64_t t = platform::clock().now();
    for (int i = 0; i < steps; ++i) widget.playbackStep();
    const double ms = static_cast<double>(platform::clock().now() - t);
    // Milliseconds times 1e6 are nanoseconds: 20 ms over 2,000,000 steps is 10 ns. The clock
    // counts whole milliseconds, so one tick is worth 0.5 ns per step here and 5 ns in the quick
    // run.
    std::printf("playback step: %.1f ns per frame\n", ms * 1e6 / steps);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
