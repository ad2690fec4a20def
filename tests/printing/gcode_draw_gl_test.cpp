// The G-code preview drawn under Xvfb: the cube fixture on both bed kinds against golden
// pictures, the grid alone without a ready model, and the turntable.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/document/kvq_png.h"
#include "gl_display.h"
#include "golden_image.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "printing/gcode_loader.h"
#include "printing/gcode_preview.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "x11_video.h"

using namespace printing;

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kBackground = 0xffe8e4e0u;

struct HostDouble : FixedPreviewHost {
    HostDouble() {
        const uint32_t c[4] = {0xff606060u, 0xff909090u, 0xff404040u, 0xff0000ffu};
        for (int i = 0; i < 4; ++i) gridColours[i] = c[i];
    }
};

class GCodeDraw : public ::testing::Test {
protected:
    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(kvqInitVideoOnX11());
        ASSERT_TRUE(canvas.open("gcode", kW, kH));
        GCODEModelsContainer::clear(nullptr);
        widget = std::make_shared<GCODEModelsWidget>();
        widget->addChild(makeStandInPreviewControls());
        host.widget = widget.get();
        widget->attach(&host);
        widget->width = kW;
        widget->height = kH;
        widget->backgroundColour = kBackground;
        ready = true;
    }
    void TearDown() override {
        widget.reset();
        canvas.close();
    }

    std::shared_ptr<GCODEModelsContainer> cube() {
        GCODEModelsContainer scratch;
        GCODEModelsContainer::clear(&scratch);
        auto m = std::make_shared<GCODEModelsContainer>();
        GCodeFileLoader loader(m);
        EXPECT_TRUE(loader.load(std::string(KVQ_PRINTING_TEST_DIR) + "/data/gcode_cube.gcode"));
        return m;
    }
    // A small cup: two round walls per layer and a zigzag floor every fourth layer, each its own
    // feed rate, with travel and retraction between; many layers overlap in a tilted view.
    std::shared_ptr<GCODEModelsContainer> cup() {
        // Of this process alone: the tests run side by side, and a reader must not meet a
        // file another one is still writing.
        const std::string path = ::testing::TempDir() + "/gcode_cup_" + std::to_string(::getpid()) + ".gcode";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return nullptr;
        std::fprintf(f, "G28\nG90\nM82\nG92 E0\n");
        double e = 0;
        const double kPi = 3.14159265358979;
        for (int layer = 0; layer < 24; ++layer) {
            const double z = 0.3 + layer * 0.3;
            std::fprintf(f, "G0 F6000 X%.3f Y0 Z%.2f\n", 12.0, z);
            for (double r : {12.0, 11.4}) {
                std::fprintf(f, "G0 X%.3f Y0\n", r);
                for (int k = 1; k <= 48; ++k) {
                    const double a = 2 * kPi * k / 48;
                    e += 0.04;
                    std::fprintf(f, "G1 F%d X%.3f Y%.3f E%.5f\n", r > 12 ? 1800 : 2400, r * std::cos(a), r * std::sin(a), e);
                }
            }
            if (layer % 4 == 0) {
                std::fprintf(f, "G1 E%.5f F2700\nG0 X-10 Y-6\nG1 E%.5f F2700\n", e - 1, e);
                for (int k = 0; k <= 12; ++k) {
                    e += 0.08;
                    std::fprintf(f, "G1 F3600 X%d Y%d E%.5f\n", (k % 2) ? 10 : -10, -6 + k, e);
                }
            }
        }
        std::fclose(f);
        GCODEModelsContainer scratch;
        GCODEModelsContainer::clear(&scratch);  // colours from this file's feed rates alone
        auto m = std::make_shared<GCODEModelsContainer>();
        GCodeFileLoader loader(m);
        EXPECT_TRUE(loader.load(path));
        return m;
    }
    std::vector<uint8_t> drawOnce() {
        widget->drawContent();
        glFinish();
        return canvas.target().capture();
    }
    // The picture once the frames have drawn all of the toolpath.
    std::vector<uint8_t> frame() {
        for (int i = 0; i < 100; ++i) {
            widget->drawContent();
            if (widget->pictureWhole()) break;
        }
        glFinish();
        return canvas.target().capture();
    }
    static int countNot(const std::vector<uint8_t>& px, uint32_t colour, int x0 = 0, int y0 = 0, int x1 = kW, int y1 = kH) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &px[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4];
                const uint32_t c = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
                n += c != colour;
            }
        return n;
    }
    void expectGolden(const std::vector<uint8_t>& px, const std::string& name) {
        const std::string golden = std::string(KVQ_SOURCE_DIR) + "/tests/golden/printing/" + name + ".png";
        const char* update = std::getenv("KVQ_UPDATE_GOLDEN");
        if (update && std::string(update) == "1") {
            ASSERT_TRUE(platform::saveRGBAasPNG(golden, px.data(), kW, kH));
            return;
        }
        const std::string out = ::testing::TempDir() + "/printing_" + name + "_" + std::to_string(::getpid()) + ".png";
        ASSERT_TRUE(platform::saveRGBAasPNG(out, px.data(), kW, kH));
        const GoldenResult r = compareWithGolden(out, "printing/" + name + ".png");
        EXPECT_TRUE(r.ok) << r.message;
    }

    platform::OffscreenCanvas canvas;
    HostDouble host;
    std::shared_ptr<GCODEModelsWidget> widget;
    bool ready = false;
};

TEST_F(GCodeDraw, CubeOnBothBedsInFullAndHalfway) {
    if (!ready) return;
    const struct {
        const char* name;
        int kind;
        Vec3 origin, size;
        float distance, progress;
    } cases[] = {
        {"gcode_round_full", 0, {0, 0, 0}, {65, 65, 130}, -400.f, 1.f},
        {"gcode_round_half", 0, {0, 0, 0}, {65, 65, 130}, -400.f, 0.5f},
        {"gcode_rect_full", 1, {100, 75, 0}, {200, 150, 180}, -750.f, 1.f},
        {"gcode_rect_half", 1, {100, 75, 0}, {200, 150, 180}, -750.f, 0.5f},
    };
    widget->model = cube();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget->setBed(c.kind, c.origin, c.size);
        widget->resetView();
        widget->distance = c.distance;
        widget->pausePlayback();
        widget->setPlaybackProgress(c.progress);
        const std::vector<uint8_t> px = frame();
        EXPECT_GT(countNot(px, kBackground), 2000);
        expectGolden(px, c.name);
    }
}

// Overlapping layers, from above, from the side and from below, in full and at a share that ends
// inside a move.
TEST_F(GCodeDraw, CupFromSeveralSidesInFullAndPart) {
    if (!ready) return;
    const struct {
        const char* name;
        float tilt, turn, progress;
    } cases[] = {
        {"gcode_cup_above_full", -0.8f, 0.4f, 1.f},
        {"gcode_cup_side_part", -1.45f, 1.1f, 0.6183f},
        {"gcode_cup_below_full", -2.3f, -0.7f, 1.f},
    };
    widget->model = cup();
    ASSERT_TRUE(widget->model);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widget->resetView();
        widget->distance = -70.f;
        widget->tilt = c.tilt;
        widget->turn = c.turn;
        widget->updateViewRotation();
        widget->pausePlayback();
        widget->setPlaybackProgress(c.progress);
        const std::vector<uint8_t> px = frame();
        EXPECT_GT(countNot(px, kBackground), 5000);
        expectGolden(px, c.name);
    }
}

// The nearest moves are drawn first (the later ones seen from above, the earlier from below), so
// the depth test turns the hidden ones away: far fewer fragments get through than with the other
// order, and the picture is the same.
TEST_F(GCodeDraw, NearestMovesFirstKeepThePictureAndPassFewerFragments) {
    if (!ready) return;
    std::shared_ptr<GCODEModelsContainer> m = cup();
    ASSERT_TRUE(m);
    GLuint query = 0;
    glGenQueries(1, &query);
    // One picture of the toolpath alone through the preview's camera, and the fragments that
    // passed the depth test.
    auto drawn = [&](float tilt, const std::function<void()>& draw) {
        widget->resetView();
        widget->tilt = tilt;
        widget->turn = 0.4f;
        widget->updateViewRotation();
        Matrix34 view = widget->viewMatrix, zUp;
        view.setTranslation({0, 0, -70.f});
        zUp.setAxis(1, {0, 0, -1});
        zUp.setAxis(2, {0, 1, 0});
        gfxSetViewport(0, 0, kW, kH);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gfxSetFarNear(2500.f, 1.f);
        gfxSetPerspective(800.f);
        gfxSetModelMatrix(zUp.multiply(view));
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);  // as the model's own draw has it
        glBeginQuery(GL_SAMPLES_PASSED, query);
        draw();
        glEndQuery(GL_SAMPLES_PASSED);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        GLuint passed = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &passed);
        return std::make_pair(passed, canvas.target().capture());
    };
    auto fileOrder = [&] {
        for (const GCodeToolpathBlock& b : m->blocks) b.draw(static_cast<uint32_t>(b.points.size()));
    };
    auto lastFirst = [&] {
        for (size_t i = m->blocks.size(); i-- > 0;) m->blocks[i].drawLastMoveFirst(static_cast<uint32_t>(m->blocks[i].points.size()));
    };
    const struct {
        float tilt;
        std::function<void()> farFirst;
    } cases[] = {{-0.8f, fileOrder}, {-2.3f, fileOrder}, {0.6f, lastFirst}};  // above, above turned over, below
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tilt);
        const auto nearest = drawn(c.tilt, [&] { m->draw(100.f); });
        const auto farthest = drawn(c.tilt, c.farFirst);
        EXPECT_GT(nearest.first, 5000u);
        EXPECT_LT(nearest.first * 2, farthest.first);
        // The same picture: only where two moves meet at one depth may a pixel differ.
        int differing = 0;
        for (size_t p = 0; p < nearest.second.size(); p += 4)
            differing += std::memcmp(&nearest.second[p], &farthest.second[p], 3) != 0;
        EXPECT_LT(differing, kW * kH / 200);
    }
    glDeleteQueries(1, &query);
}

// The toolpath is kept as a picture between frames. A new one comes up a piece at a time, nearest
// first, and ends as the picture drawn in one go; a frame with nothing changed draws none of it
// again; new points, a longer share or a shorter one give the picture a fresh draw would.
TEST_F(GCodeDraw, ThePictureIsBuiltOverFramesAndKeptUntilSomethingChanges) {
    if (!ready) return;
    widget->model = cup();
    ASSERT_TRUE(widget->model);
    widget->resetView();
    widget->distance = -70.f;
    widget->tilt = -0.8f;
    widget->turn = 0.4f;
    widget->updateViewRotation();
    widget->pausePlayback();
    widget->setPlaybackProgress(1.f);
    widget->pictureBudgetMs = 0;  // one piece a frame: 256 moves, then a block
    auto untilWhole = [&] {
        std::vector<std::vector<uint8_t>> frames{drawOnce()};
        while (!widget->pictureWhole() && frames.size() < 50) frames.push_back(drawOnce());
        return frames;
    };
    const std::vector<std::vector<uint8_t>> built = untilWhole();
    ASSERT_EQ(built.size(), 2u);  // the cup's 2,400 moves
    EXPECT_NE(built.front(), built.back());
    EXPECT_GT(countNot(built.front(), kBackground), 2000);  // the first piece shows at once
    expectGolden(built.back(), "gcode_cup_above_full");

    // Colours changed behind the model's back are not drawn: the frame lays the kept picture.
    GCODEModelsContainer& m = *widget->model;
    for (GCodeToolpathBlock& b : m.blocks) std::fill(b.colours.begin(), b.colours.end(), 0xff0000ffu);
    EXPECT_EQ(drawOnce(), built.back());
    m.generation = nextToolpathGeneration();
    const std::vector<uint8_t> red = untilWhole().back();
    EXPECT_NE(red, built.back());
    m.recolourAll();
    EXPECT_EQ(untilWhole().back(), built.back());

    auto differing = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t p = 0; p < a.size(); p += 4) n += std::memcmp(&a[p], &b[p], 3) != 0;
        return n;
    };
    // A new view of the toolpath shown is drawn whole in its first frame.
    widget->turn = 0.9f;
    widget->updateViewRotation();
    const std::vector<uint8_t> turned = drawOnce();
    EXPECT_TRUE(widget->pictureWhole());
    EXPECT_GT(differing(turned, built.back()), 2000);
    widget->turn = 0.4f;
    widget->updateViewRotation();
    EXPECT_EQ(drawOnce(), built.back());

    // Playback: the share grows (only the new moves are drawn) or goes back; either way the
    // picture is the one a fresh draw of that share gives (but where two moves meet at one depth).
    for (float share : {0.3f, 0.55f, 0.8f, 0.45f}) {
        SCOPED_TRACE(share);
        widget->setPlaybackProgress(share);
        const std::vector<uint8_t> followed = untilWhole().back();
        m.generation = nextToolpathGeneration();
        const std::vector<uint8_t> fresh = untilWhole().back();
        EXPECT_LT(differing(followed, fresh), kW * kH / 200);
        EXPECT_GT(differing(followed, built.back()), 500);
    }
}

// G-code of layers 0.3 mm apart, each one closed loop of 48 moves round (cx, cy): a circle of the
// radius the height gives, or a square of half-side the same.
std::shared_ptr<GCODEModelsContainer> layeredToolpath(const std::string& name, double cx, double cy, double height,
                                                      const std::function<double(double)>& radiusAt, bool square) {
    const std::string path = ::testing::TempDir() + "/gcode_" + name + "_" + std::to_string(::getpid()) + ".gcode";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f) return nullptr;
    std::fprintf(f, "G28\nG90\nM82\nG92 E0\n");
    double e = 0;
    for (double z = 0.3; z <= height + 1e-9; z += 0.3) {
        const double r = radiusAt(z);
        auto at = [&](int k, double& x, double& y) {
            const double a = 2 * 3.14159265358979 * k / 48;
            if (square) {
                const double c = std::cos(a), s = std::sin(a), m = std::max(std::fabs(c), std::fabs(s));
                x = cx + r * c / m, y = cy + r * s / m;
            } else {
                x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            }
        };
        double x = 0, y = 0;
        at(0, x, y);
        std::fprintf(f, "G0 F6000 X%.3f Y%.3f Z%.2f\n", x, y, z);
        for (int k = 1; k <= 48; ++k) {
            at(k, x, y);
            e += 0.05;
            std::fprintf(f, "G1 F1800 X%.3f Y%.3f E%.5f\n", x, y, e);
        }
    }
    std::fclose(f);
    GCODEModelsContainer scratch;
    GCODEModelsContainer::clear(&scratch);
    auto m = std::make_shared<GCODEModelsContainer>();
    GCodeFileLoader loader(m);
    EXPECT_TRUE(loader.load(path));
    return m;
}

// A toolpath put in the view is seen whole at its first drawing, whatever its size and the view's
// shape: the pixels it adds to the bed's picture keep clear of the view's edges. A tall sphere
// (60 mm), a wide plate (120 mm), a small cube off the bed's centre, each in a landscape, a
// portrait and a letterbox view.
TEST_F(GCodeDraw, ANewToolpathIsFramedWholeForEveryShapeAndViewShape) {
    if (!ready) return;
    const struct {
        const char* name;
        std::shared_ptr<GCODEModelsContainer> toolpath;
    } shapes[] = {
        {"sphere", layeredToolpath("sphere", 0, 0, 60, [](double z) { return std::sqrt(std::max(0.0, 900 - (z - 30) * (z - 30))); }, false)},
        {"plate", layeredToolpath("plate", 0, 0, 2, [](double) { return 60.0; }, true)},
        {"small", layeredToolpath("small", 40, -30, 5, [](double) { return 2.5; }, true)},
    };
    const struct {
        int w, h;
    } views[] = {{kW, kH}, {140, kH}, {kW, 100}};
    const char* shots = std::getenv("KVQ_SHOTS_DIR");
    for (const auto& shape : shapes) {
        ASSERT_TRUE(shape.toolpath);
        for (const auto& v : views) {
            SCOPED_TRACE(std::string(shape.name) + " in " + std::to_string(v.w) + "x" + std::to_string(v.h));
            widget->width = static_cast<float>(v.w);
            widget->height = static_cast<float>(v.h);
            widget->resetView();
            widget->showModel(nullptr);
            widget->showModel(shape.toolpath);
            widget->pausePlayback();
            widget->setPlaybackProgress(1.f);
            const std::vector<uint8_t> with = frame();
            if (shots && v.w == kW && v.h == kH)
                platform::saveRGBAasPNG(std::string(shots) + "/print-view-" + shape.name + "-light.png", with.data(), kW, kH);
            // The same camera without the toolpath: what differs is the toolpath.
            widget->model = nullptr;
            const std::vector<uint8_t> without = frame();
            int x0 = kW, y0 = kH, x1 = -1, y1 = -1, count = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const size_t at = (static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4;
                    if (std::memcmp(&with[at], &without[at], 4) == 0) continue;
                    ++count;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            ASSERT_GT(count, 30);
            EXPECT_GE(x0, 2);
            EXPECT_GE(y0, 2) << "the toolpath's top is cut off";
            EXPECT_LE(x1, v.w - 3);
            EXPECT_LE(y1, v.h - 3);
            // Framed, not lost in the distance: the toolpath spans a good part of the view one way.
            EXPECT_TRUE(x1 - x0 > v.w / 4 || y1 - y0 > v.h / 4) << x0 << "," << y0 << " " << x1 << "," << y1;
        }
    }
    if (shots) {
        widget->width = kW, widget->height = kH;
        widget->backgroundColour = 0xff2a2624u;
        widget->resetView();
        widget->showModel(shapes[0].toolpath);
        const std::vector<uint8_t> dark = frame();
        platform::saveRGBAasPNG(std::string(shots) + "/print-view-sphere-dark.png", dark.data(), kW, kH);
    }
}

TEST_F(GCodeDraw, WithoutAReadyModelOnlyTheGridIsDrawn) {
    if (!ready) return;
    widget->distance = -120.f;
    const std::vector<uint8_t> gridOnly = frame();
    EXPECT_GT(countNot(gridOnly, kBackground), 500);
    auto m = cube();
    m->ready = false;
    widget->model = m;
    EXPECT_EQ(frame(), gridOnly);
    m->ready = true;
    EXPECT_NE(frame(), gridOnly);
    // While another thread holds the model, the frame shows the grid alone.
    {
        std::lock_guard<std::mutex> lock(m->mutex);
        EXPECT_EQ(frame(), gridOnly);
    }
}

// The developer tool's still preview draws all of the toolpath up to the share, as the program's
// preview does once its picture is whole: two flat pads far apart, the second printed after the
// first, each of many moves. Halfway shows the first pad whole; at the end both, every pixel of the
// first still there.
TEST(KvqprintPreview, AShotDrawsEverythingUpToTheShare) {
    KVQ_REQUIRE_DISPLAY();
    TempDir dir;
    const std::string gcode = dir.file("pads.gcode");
    {
        std::FILE* f = std::fopen(gcode.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "G28\nG90\nM82\nG92 E0\n");
        double e = 0;
        for (double x0 : {-60.0, 10.0})
            for (int layer = 0; layer < 2; ++layer) {
                const double z = 0.3 + layer * 0.3;
                for (int row = 0; row <= 120; ++row) {
                    std::fprintf(f, "G0 F6000 X%.3f Y%.3f Z%.2f\n", x0, -15 + row * 0.25, z);
                    for (int k = 1; k <= 25; ++k) {
                        e += 0.04;
                        std::fprintf(f, "G1 F1800 X%.3f Y%.3f E%.5f\n", x0 + 2 * k, -15 + row * 0.25, e);
                    }
                }
            }
        std::fclose(f);
    }
    // The toolpath's colours (green over blue), not the bed's greys or the window's background,
    // above the playback controls (whose bar is green too).
    auto toolpath = [&](double progress) {
        const std::string shot = dir.file("shot-" + std::to_string(progress) + ".png");
        const ProcessResult run = runProcess({KVQ_BINARY_DIR "/tools/kvqprint", "preview", gcode, "--bed", "round",
                                              "75", "150", "--progress", std::to_string(progress), "--shot", shot},
                                             120000);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        kvq::KvqImage image;
        EXPECT_TRUE(kvq::decodePng(readFileOrEmpty(shot), image));
        std::vector<bool> on;
        const size_t above = image.pixels.size() / std::max<size_t>(1, image.bytesPerPixel) -
                             static_cast<size_t>(image.width) * 100;
        for (size_t p = 0; image.bytesPerPixel >= 3 && p < above; ++p) {
            const uint8_t* px = &image.pixels[p * image.bytesPerPixel];
            on.push_back(px[1] > px[2] + 60);
        }
        return on;
    };
    const std::vector<bool> half = toolpath(0.5), whole = toolpath(1.0);
    ASSERT_EQ(half.size(), whole.size());
    const size_t halfCount = static_cast<size_t>(std::count(half.begin(), half.end(), true));
    const size_t wholeCount = static_cast<size_t>(std::count(whole.begin(), whole.end(), true));
    size_t kept = 0;
    for (size_t i = 0; i < half.size(); ++i) kept += half[i] && whole[i];
    EXPECT_GT(halfCount, 2000u);
    EXPECT_GE(kept, halfCount * 95 / 100) << "the end's picture lost the first pad";
    // Two pads of one size: the whole toolpath about twice the first.
    EXPECT_GT(wholeCount, halfCount * 17 / 10);
    EXPECT_LT(wholeCount, halfCount * 23 / 10);
}

TEST_F(GCodeDraw, TurntableDrawsThePoolOnlyWhenBound) {
    if (!ready) return;
    MeshPool::resetForTests();
    ASSERT_TRUE(MeshPool::instance().addMesh(createCuboidMesh({0, 0, 0}, {40, 40, 40}, 1, 0xff3080c0u, false)));
    ModelPreview preview;
    preview.drawnX = 80;
    preview.drawnY = 60;
    preview.width = 160;
    preview.height = 120;
    const uint32_t black = 0xff000000u;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    preview.drawContent();
    glFinish();
    EXPECT_EQ(countNot(canvas.target().capture(), black), 0);

    preview.setScreen(&host);
    preview.drawContent();
    glFinish();
    const std::vector<uint8_t> px = canvas.target().capture();
    const int inside = countNot(px, black, 80, 60, 240, 180);
    EXPECT_GT(inside, 500);
    EXPECT_EQ(countNot(px, black), inside);  // nothing outside its rectangle
    MeshPool::resetForTests();
}

}  // namespace
