// Pointer drags on the canvas end where the button came up, however the frames fall: SDL events
// pushed into a real window's queue go through the toolkit to the canvas, with a frame drawn
// after every event, with none between press and release, and with the release away from the
// last move.
#include "kvq_build_paths.h"
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gl_display.h"
#include "model/primitives.h"
#include "ovu/screen.h"
#include "ovu/sdl_window.h"
#include "ovu/ui_manager.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"
#include "view/canvas.h"
#include "view/editor_host.h"
#include "view/scene_editor.h"
#include "window_screen.h"

namespace {

constexpr int kW = 400, kH = 300;

enum class Frames { AfterEveryEvent, NoneBetween, NoneAndReleaseAway };
const char* framesName(Frames f) {
    return f == Frames::AfterEveryEvent ? "a frame after every event"
                                        : (f == Frames::NoneBetween ? "no frame between" : "no frame, release away");
}

// What a drag can change: every model's transform, the cube's mesh and the camera.
struct Outcome {
    std::vector<Matrix34> transforms;
    std::vector<Vec3> vertices;
    float elevation = 0.f, azimuth = 0.f;
    Vec3 sceneOffset;
    int undoSteps = 0;
};

struct CanvasDragGl : ::testing::Test {
    std::unique_ptr<ovu::UIManager> ui;
    std::shared_ptr<ovu::Screen> screen;
    std::shared_ptr<ovu::SdlNativeWindow> win;
    platform::OffscreenFramebuffer fbo;
    DemoEditorHost host;
    std::shared_ptr<PLXRcanvas> canvas;
    Vec2 mouse;         // where the real pointer is: what a frame reads
    uint32_t held = 0;  // the buttons the real mouse holds
    bool ready = false;

    void SetUp() override {
        KVQ_REQUIRE_DISPLAY();
        ASSERT_TRUE(platform::startVideoOnX11()) << SDL_GetError();
        gfxSetGLAttributes(2, 0);
        setSharedGLContext(true);
        ui = std::make_unique<ovu::UIManager>();
        ui->setResourceFolder(std::string(KVQ_SOURCE_DIR) + "/resources");
        ui->hooks().mouseButtons = [this] { return held; };
        ASSERT_TRUE(openWindowScreen(*ui, "CanvasDrag", kW, kH, screen, win));
        ASSERT_TRUE(fbo.create(kW, kH)) << "no framebuffer objects";
        glDisable(GL_DITHER);
        glDisable(GL_MULTISAMPLE);
        canvas = std::make_shared<PLXRcanvas>();
        canvas->widthValue = kW;
        canvas->heightValue = kH;
        screen->addChild(canvas);
        host.canvas = canvas.get();
        canvas->attach(&host);
        host.currentEditor = canvas->current;
        canvas->pointerSource = [this] { return mouse; };
        screen->relayoutScreen();
        canvas->windowHeight = kH;
        canvas->layout();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ready = true;
    }
    void TearDown() override {
        canvas.reset();
        fbo.release();
        screen.reset();
        ui.reset();
        win.reset();
        setSharedGLContext(false);
    }

    SceneEditor& editor() { return *canvas->current; }

    // A fresh scene: one selected 20 mm cube on the bed (turned, so model and world axes differ,
    // and fine enough to sculpt), seen from a tilted view.
    void resetScene(int32_t tool) {
        MeshPool::resetForTests();
        SceneEditor& e = editor();
        e.history.clear();
        e.scene.models.clear();
        MeshPool& pool = MeshPool::instance();
        pool.addMesh(createCuboidMesh({0, 10, 0}, {10, 10, 10}, 12, 0xffffffffu, false));
        e.scene.models.emplace_back(0, pool);
        SceneModel& m = e.scene.models.back();
        m.transformAboutPoint(axisRotation(1, 0.3f), {0, 0, 0});
        m.update(&pool, Matrix34Identity);
        m.selected = 1;
        e.meshPool = &pool;
        e.scene.update(false, &pool);
        e.manipulator.updateFromSelection(e.scene, true);
        e.camera.elevation = 0.45f;
        e.camera.azimuth = 0.5f;
        e.camera.distance = -160.f;
        e.camera.sceneOffset = {};
        e.applyCamera();
        e.toolMode = tool;
    }
    Outcome now() {
        Outcome o;
        const SceneEditor& e = editor();
        for (const SceneModel& m : e.scene.models) o.transforms.push_back(m.localTransform);
        o.vertices = MeshPool::instance().meshes[0].vertices;
        o.elevation = e.camera.elevation;
        o.azimuth = e.camera.azimuth;
        o.sceneOffset = e.camera.sceneOffset;
        o.undoSteps = static_cast<int>(e.history.index);
        return o;
    }

    void frame() {
        fbo.bind();
        canvas->drawContent();
    }
    void send(SDL_Event& ev) { ASSERT_EQ(SDL_PushEvent(&ev), 1); }
    void button(bool down, uint8_t which, Vec2 at) {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.windowID = win->id();
        ev.button.button = which;
        ev.button.clicks = 1;
        ev.button.x = static_cast<int>(at.x);
        ev.button.y = static_cast<int>(at.y);
        send(ev);
    }
    void motion(Vec2 at) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = win->id();
        ev.motion.x = static_cast<int>(at.x);
        ev.motion.y = static_cast<int>(at.y);
        send(ev);
    }
    // The real mouse moves (or a button changes) and the program takes the event, with or
    // without a frame after it.
    void step(Frames frames) {
        if (frames != Frames::AfterEveryEvent) return;
        ui->processEvents();
        frame();
    }

    // A drag with `which` from `from` by `by` (window pixels, y down) in `steps` moves.
    Outcome drag(uint8_t which, Vec2 from, Vec2 by, Frames frames, int steps = 8) {
        mouse = from;
        frame();  // the hover before the press
        const uint32_t mask = which == SDL_BUTTON_LEFT ? SDL_BUTTON_LMASK
                                                       : (which == SDL_BUTTON_RIGHT ? SDL_BUTTON_RMASK : SDL_BUTTON_MMASK);
        held = mask;
        button(true, which, from);
        step(frames);
        const int moves = frames == Frames::NoneAndReleaseAway ? steps - 1 : steps;
        for (int k = 1; k <= moves; ++k) {
            mouse = from + by * (static_cast<float>(k) / static_cast<float>(steps));
            motion(mouse);
            step(frames);
        }
        mouse = from + by;
        held = 0;
        button(false, which, mouse);
        ui->processEvents();
        frame();
        return now();
    }

    // A window pixel (y down) of handle id, well inside it: the picking pass draws every handle
    // in its id.
    bool findHandle(int id, Vec2& at) {
        SceneEditor& e = editor();
        fbo.bind();
        gfxSetClearColour(0, 0, 0, 255);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        e.renderPickingPass(1, 1, nullptr);
        std::vector<uint8_t> px(static_cast<size_t>(kW * kH * 4));
        platform::readPixelsRGBA(0, 0, kW, kH, px.data());
        const auto is = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= kW || y >= kH) return false;
            const uint8_t* p = &px[static_cast<size_t>((y * kW + x) * 4)];
            return p[0] == id && p[1] == 0 && p[2] == 0;
        };
        int best = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (!is(x, y)) continue;
                int n = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) n += is(x + dx, y + dy);
                if (n > best) best = n, at = {static_cast<float>(x), static_cast<float>(kH - y)};
            }
        return best >= 25;
    }
    // A scene point in window pixels (y down).
    Vec2 onScreen(const Vec3& p) {
        const SceneEditor& e = editor();
        const Vec3 q = e.camera.viewMatrix.transformPoint(p);
        const float k = -800.f / q.z;
        return {kW / 2.f + q.x * k, kH / 2.f - q.y * k};
    }
};

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
    ASSERT_EQ(a.transforms.size(), b.transforms.size()) << what;
    for (size_t i = 0; i < a.transforms.size(); ++i)
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(a.transforms[i].m[k], b.transforms[i].m[k], 1e-3f) << what << " m" << k;
    ASSERT_EQ(a.vertices.size(), b.vertices.size()) << what;
    float apart = 0.f;
    for (size_t i = 0; i < a.vertices.size(); ++i) apart = std::max(apart, (a.vertices[i] - b.vertices[i]).length());
    EXPECT_LT(apart, 1e-3f) << what << ": the furthest vertex";
    EXPECT_NEAR(a.elevation, b.elevation, 1e-5f) << what;
    EXPECT_NEAR(a.azimuth, b.azimuth, 1e-5f) << what;
    EXPECT_NEAR((a.sceneOffset - b.sceneOffset).length(), 0.f, 1e-3f) << what;
    EXPECT_EQ(a.undoSteps, b.undoSteps) << what;
}

float difference(const Outcome& a, const Outcome& b) {
    float d = std::fabs(a.elevation - b.elevation) + std::fabs(a.azimuth - b.azimuth) +
              (a.sceneOffset - b.sceneOffset).length();
    for (size_t i = 0; i < a.transforms.size(); ++i)
        for (int k = 0; k < 12; ++k) d += std::fabs(a.transforms[i].m[k] - b.transforms[i].m[k]);
    for (size_t i = 0; i < a.vertices.size(); ++i) d += (a.vertices[i] - b.vertices[i]).length();
    return d;
}

TEST_F(CanvasDragGl, EveryDragEndsWhereTheButtonCameUpHoweverTheFramesFall) {
    if (!ready) return;
    // Where each drag starts (a handle by its pick id, else a point in the cube's own space) and
    // how far it goes: by a fixed step, outwards from the box's bottom centre, or across that
    // line (turning a ring along its grip).
    enum Way { Fixed, Outwards, Across };
    const struct Kind {
        const char* name;
        uint8_t button;
        int32_t tool;
        int handle;  // 0: not a handle
        Vec3 start;  // where to press when not on a handle
        Way way;
        Vec2 by;     // Fixed: the step; else its length in x
        int undoSteps;
    } kinds[] = {
        {"corner handle", SDL_BUTTON_LEFT, kToolSelect, 4, {}, Outwards, {36, 0}, 1},
        {"side handle", SDL_BUTTON_LEFT, kToolSelect, 17, {}, Outwards, {36, 0}, 1},
        {"height handle", SDL_BUTTON_LEFT, kToolSelect, 5, {}, Fixed, {0, -36}, 1},
        {"lift arrow", SDL_BUTTON_LEFT, kToolSelect, 6, {}, Fixed, {0, -36}, 1},
        {"ring about x", SDL_BUTTON_LEFT, kToolSelect, 13, {}, Across, {30, 0}, 1},
        {"ring about y", SDL_BUTTON_LEFT, kToolSelect, 14, {}, Across, {30, 0}, 1},
        {"ring about z", SDL_BUTTON_LEFT, kToolSelect, 15, {}, Across, {30, 0}, 1},
        {"move", SDL_BUTTON_LEFT, kToolSelect, 0, {5, 20, 5}, Fixed, {40, 12}, 1},
        {"orbit", SDL_BUTTON_RIGHT, kToolSelect, 0, {}, Fixed, {50, 20}, 0},
        {"pan", SDL_BUTTON_MIDDLE, kToolSelect, 0, {}, Fixed, {30, 20}, 0},
        {"sculpt stroke", SDL_BUTTON_LEFT, kToolSculpt, 0, {-4, 20, -4}, Fixed, {40, 12}, 1},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Outcome reference, before;
        for (Frames frames : {Frames::AfterEveryEvent, Frames::NoneBetween, Frames::NoneAndReleaseAway}) {
            SCOPED_TRACE(framesName(frames));
            resetScene(kind.tool);
            frame();
            const SceneModel& cube = editor().scene.models[0];
            Vec2 from = onScreen(cube.localTransform.transformPoint(kind.start));
            if (kind.handle) {
                ASSERT_TRUE(findHandle(kind.handle, from));
            }
            ASSERT_TRUE(from.x > 0 && from.y > 0 && from.x < kW && from.y < kH) << from.x << " " << from.y;
            Vec2 by = kind.by;
            if (kind.way != Fixed) {
                Vec2 r = from - onScreen(cube.worldBox.bottomCentre());
                const float len = r.length();
                ASSERT_GT(len, 1.f);
                r = r * (1.f / len);
                by = (kind.way == Outwards ? r : Vec2{-r.y, r.x}) * kind.by.x;
            }
            // A left press lands on the handle or model it means (the camera drags take any spot).
            mouse = from;
            frame();
            if (kind.button == SDL_BUTTON_LEFT) {
                ASSERT_EQ(editor().hoverPickId, kind.handle ? kind.handle : 256);
            }
            if (frames == Frames::AfterEveryEvent) before = now();
            const Outcome o = drag(kind.button, from, by, frames);
            if (frames == Frames::AfterEveryEvent) {
                reference = o;
                EXPECT_EQ(o.undoSteps, kind.undoSteps);
                EXPECT_GT(difference(o, before), 0.05f) << "the drag changed nothing";
            } else {
                expectSame(o, reference, kind.name);
            }
            if (kind.undoSteps) {
                // The whole drag is one step.
                editor().undo();
                expectSame(now(), before, "undone");
            }
        }
    }
}

}  // namespace
