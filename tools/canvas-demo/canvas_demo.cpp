// canvas-demo: a toolkit screen with the 3D canvas and the orientation cube over it, on the
// round default bed, driven by the demo host. One line is printed per event of interest.
//   canvas-demo [--primitive NAME]... [--lithophane PNG] [--preset N] [--ortho] [--wireframe]
//               [--size WxH] [--frames N] [--screenshot OUT.png] [--menu-choice ITEM]
//               [--until-file PATH]   (runs until PATH exists, then takes the screenshot and ends)
//               [--frame-ms MS]       (the pause after each frame, 16 unless given: a slow machine's frames)
//               [--load FILE.stl|FILE.obj|FILE.kvq]... [--tool select|align|mirror|support|sculpt|knife|stretch]
// --menu-choice takes a comma-separated list: each pop-up runs the next item, the last one repeats.
// A "state" line is printed whenever the live model count, the undo position, the tool or the size of
// the live models' box changes.
#include "kvq_build_paths.h"
#include <SDL.h>

#include <charconv>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/message_box.h"
#include "platform/offscreen_canvas.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "platform/window.h"
#include "view/bed_grid.h"
#include "view/canvas.h"
#include "view/demo_scene.h"
#include "ovu/ui_text_freetype.h"
#include "view/canvas_menu.h"
#include "view/editor_host.h"
#include "view/gl_requirements.h"
#include "view/gizmo.h"
#include "view/orientation_cube.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: canvas-demo [--primitive NAME]... [--lithophane PNG] [--preset N] [--ortho] [--wireframe]\n"
                 "                   [--size WxH] [--frames N] [--screenshot OUT.png] [--menu-choice ITEM]\n"
                 "                   [--until-file PATH] [--frame-ms MS] [--load FILE.stl|FILE.obj|FILE.kvq]...\n"
                 "                   [--tool select|align|mirror|support|sculpt|knife|stretch]\n");
    return 2;
}

// Succeeds only when the number takes up the whole string, so "16ms" and an empty string are
// refused.
template <typename T>
bool parseNumber(const std::string& s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The defaults describe a run without arguments: one frame in an 800 by 600 window. A tool of -1
// means none was asked for, and a preset of 0 leaves the camera's view alone.
struct Options {
    std::vector<std::string> primitives;
    std::string lithophane;
    int preset = 0;
    bool ortho = false;
    bool wireframe = false;
    int width = 800, height = 600;
    int frames = 1;
    int frameMs = 16;
    std::string screenshot;
    std::string menuChoice;
    std::string untilFile;
    std::vector<std::string> loads;
    int tool = -1;
};

// The place of a name is its tool number, which chooseTool and setTool receive, so the order must
// not change. The search in parse counts to seven and has to grow with the list.
const char* const kToolNames[] = {"select", "align", "mirror", "support", "sculpt", "knife", "stretch"};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The two plain flags are tested before this is used. After them a last argument is
        // refused, so each branch below can read argv[++i] without going past the end.
        const bool hasValue = i + 1 < argc;
        if (a == "--ortho") {
            o.ortho = true;
        } else if (a == "--wireframe") {
            o.wireframe = true;
        } else if (!hasValue) {
            return false;
        } else if (a == "--primitive") {
            o.primitives.emplace_back(argv[++i]);
        } else if (a == "--lithophane") {
            o.lithophane = argv[++i];
        } else if (a == "--preset") {
            if (!parseNumber(std::string(argv[++i]), o.preset) || o.preset < 0 || o.preset > 11) return false;
        } else if (a == "--frames") {
            if (!parseNumber(std::string(argv[++i]), o.frames) || o.frames < 1) return false;
        } else if (a == "--screenshot") {
            o.screenshot = argv[++i];
        } else if (a == "--menu-choice") {
            o.menuChoice = argv[++i];
        } else if (a == "--frame-ms") {
            if (!parseNumber(std::string(argv[++i]), o.frameMs) || o.frameMs < 0) return false;
        } else if (a == "--until-file") {
            o.untilFile = argv[++i];
        } else if (a == "--load") {
            o.loads.emplace_back(argv[++i]);
        } else if (a == "--tool") {
            const std::string t = argv[++i];
            for (int k = 0; k < 7; ++k)
                if (t == kToolNames[k]) o.tool = k;
            if (o.tool < 0) return false;
        } else if (a == "--size") {
            const std::string s = argv[++i];
            // For "1024x768" x is 4, giving "1024" before it and "768" after it; both sides must
            // be whole numbers from 16 to 4096.
            const size_t x = s.find('x');
            if (x == std::string::npos || !parseNumber(s.substr(0, x), o.width) ||
                !parseNumber(s.substr(x + 1), o.height) || o.width < 16 || o.height < 16 || o.width > 4096 ||
                o.height > 4096)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The demo host prints what the design screen would be told.
class PrintingHost : public DemoEditorHost {
public:
    // Not owned, and null until main sets it, so the methods test it before use.
    PLXRcanvas* canvasRef = nullptr;
    std::string menuChoice;
    // The drawn "canvasContextMenu"; without --menu-choice a right click opens it.
    std::unique_ptr<PopupCanvasMenu> drawnMenu;
    // The drawn menu is told as well, so its items show the same enabled state the base host was
    // given.
    void setItemEnabled(const std::string& item, bool enabled) override {
        DemoEditorHost::setItemEnabled(item, enabled);
        if (drawnMenu) drawnMenu->setItemEnabled(item, enabled);
    }
    void notifySceneChanged(SceneEditor& e) override {
        DemoEditorHost::notifySceneChanged(e);
        std::printf("scene changed\n");
    }
    void syncViewControls() override {
        if (canvasRef && canvasRef->current)
            std::printf("view preset %d zoom %d distance %.1f\n", canvasRef->current->camera.currentPreset,
                        canvasRef->current->camera.zoomPercent, canvasRef->current->camera.distance);
    }
    // Prints the enabled items first, so a script sees what was on offer before its choice runs. A
    // scripted choice takes the place of the drawn menu; with neither, the printed line is all
    // that happens here.
    void popupAt(int x, int y) override {
        DemoEditorHost::popupAt(x, y);
        std::printf("popup at %d %d enabled:", x, y);
        for (const auto& [item, on] : menuItems)
            if (on) std::printf(" %s", item.c_str());
        std::printf("\n");
        if (!menuChoice.empty() && canvasRef) {
            // With "copy,paste" the first pop-up takes "copy" and leaves "paste". The next finds
            // no comma, so substr takes the whole rest and nothing is erased, which is why the
            // last item repeats.
            const size_t comma = menuChoice.find(',');
            const std::string item = menuChoice.substr(0, comma);
            if (comma != std::string::npos) menuChoice.erase(0, comma + 1);
            std::printf("menu choice %s\n", item.c_str());
            // Run after the list was shortened, so a command that itself opens a pop-up gets the
            // next item.
            canvasRef->onContextMenuCommand(item);
        } else if (drawnMenu) {
            drawnMenu->popupAt(x, y);
        }
    }
};

// A scene point in window pixels (y down), as the canvas's camera shows it.
void printScreenPoint(const char* what, const SceneEditor& e, const Vec3& p, int windowHeight) {
    // A copy, so that applying the camera to get its matrix leaves the editor's own camera
    // untouched.
    SceneCamera cam = e.camera;
    cam.applyCamera();
    const Vec3 q = cam.viewMatrix.transformPoint(p);
    // Pixels per scene unit. In perspective a point in front has a negative q.z, so one at -400
    // gets 2 pixels per unit. The orthographic view uses the camera's distance instead, which
    // gives one scale at every depth.
    const float k = cam.orthographic ? -800.f / cam.distance : -800.f / q.z;
    const float x = cam.viewportX + cam.viewportWidth / 2.f + q.x * k;
    const float y = cam.viewportY + cam.viewportHeight / 2.f + q.y * k;
    // y was counted up from the bottom edge, while window pixels count down from the top: 200 in a
    // window 600 high is printed as 400.
    std::printf("%s at %d %d\n", what, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(windowHeight - y)));
}

void printSelection(const SceneEditor& e, int windowHeight) {
    const int single = e.scene.singleSelectedIndex();
    // A negative index means that there is no single selected model, and then no handle line is
    // printed.
    if (single >= 0) {
        const SceneModel& m = e.scene.models[static_cast<size_t>(single)];
        const Box3& b = m.modelBox;
        // The corner is taken in the model's own box and then moved by its transform, so it
        // follows a turned model, which a corner of the world box would not.
        printScreenPoint("handle 4", e, m.localTransform.transformPoint({b.max.x, b.min.y, b.max.z}), windowHeight);
    }
    std::printf("selection");
    // Deleted models stay in the list and are only skipped, so the printed number is the place in
    // scene.models: with model 0 deleted, the next one still prints as 1.
    for (size_t i = 0; i < e.scene.models.size(); ++i) {
        const SceneModel& m = e.scene.models[i];
        if (!m.selected || m.deleted) continue;
        const Vec3 c = m.worldBox.centre();
        const Vec3 s = m.worldBox.size();
        std::printf(" %zu:(%.2f,%.2f,%.2f)size(%.2f,%.2f,%.2f)", i, c.x, c.y, c.z, s.x, s.y, s.z);
    }
    std::printf("\n");
}

// TERM and INT end the run like --until-file (the toolkit keeps its windows open on SDL_QUIT).
volatile std::sig_atomic_t g_stopSignal = 0;
// Only sets a flag of the type a signal handler may portably write. The frame loop looks at it
// once per frame, so the run still ends by way of the last frame and its screenshot.
void onStopSignal(int) { g_stopSignal = 1; }

// Message boxes become log lines ("message TEXT"), answered by their Return button (else the first),
// so a script never waits on a modal box.
class PrintingMessageBoxes : public platform::MessageBoxProvider {
public:
    int show(const platform::MessageBoxRequest& r) override {
        std::printf("message %s\n", r.message.c_str());
        for (const auto& b : r.buttons)
            if (b.returnKeyDefault) return b.id;
        // A box without buttons is answered with 0, since there is no first button to take.
        return r.buttons.empty() ? 0 : r.buttons.front().id;
    }
};

// An STL or OBJ file through the editor's import, a .kvq through the native reader.
bool loadFile(SceneEditor& e, const std::string& file) {
    // The extension is lowered before it is compared, so "PART.KVQ" goes to the native reader. A
    // name without a dot has an empty extension and is left to the import.
    const int dot = lastDotPosition(file);
    std::string ext = dot == -1 ? std::string() : file.substr(static_cast<size_t>(dot));
    toLowerInPlace(ext);
    if (ext != ".kvq") return e.importModelFile(file);
    const std::string critical = e.loadKvqDocument(file);
    if (!critical.empty()) std::fprintf(stderr, "canvas-demo: %s: %s\n", file.c_str(), critical.c_str());
    // A document that reports nothing critical but leaves the scene without models counts as not
    // loaded.
    return critical.empty() && !e.scene.models.empty();
}

// The left tool bar's buttons: the tool, and the handle set of align and mirror.
void chooseTool(SceneEditor& e, int tool) {
    // Select is the state without a tool, so it leaves the current tool and does not set one.
    if (tool == 0) {
        e.exitTool();
        return;
    }
    e.setTool(tool, true);
    // The tool number alone does not pick the handles; align and mirror each set their own
    // manipulator mode on top of it.
    if (tool == 1) e.manipulator.mode = kManipulatorAlign;
    if (tool == 2) e.manipulator.mode = kManipulatorMirror;
}

// The main loop compares this text with the last one, so what is left out or rounded away here
// causes no output. Sizes have two decimals: a change of 0.001 usually goes unseen. Moving the
// only model changes nothing, while moving one of several can change the size of their common box.
std::string stateLine(const SceneEditor& e) {
    Box3 box;
    int live = 0;
    for (const SceneModel& m : e.scene.models) {
        if (m.deleted) continue;
        ++live;
        // Hidden models are counted above but add nothing to the size.
        if (m.visible && !m.worldBox.isEmpty()) box.addBox(m.worldBox);
    }
    // With no visible model there is no box to measure, and zeros are printed.
    const Vec3 s = box.isEmpty() ? Vec3(0, 0, 0) : box.size();
    char line[200];
    std::snprintf(line, sizeof line, "state models %d undo %d tool %d size %.2f %.2f %.2f", live,
                  static_cast<int>(e.history.index), static_cast<int>(e.toolMode), s.x, s.y, s.z);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();
    // Line buffering sends each event out when it happens even if stdout is a pipe or a file;
    // otherwise a script waiting for "ready" could wait on a full buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static PrintingMessageBoxes messageBoxes;  // outlives every early return
    platform::setMessageBoxProvider(&messageBoxes);

    std::vector<PLXRmesh> meshes;
    // Resolved before the display is opened, so a misspelt name ends with status 2 even where
    // there is no display.
    for (const std::string& name : o.primitives) {
        PanelShape shape;
        if (!panelShapeFromName(name, shape)) {
            std::fprintf(stderr, "canvas-demo: unknown primitive '%s'\n", name.c_str());
            return 2;
        }
        meshes.push_back(createPanelShape(shape, 0xffffffffu));
    }

    if (!platform::startVideoOnX11()) {
        std::fprintf(stderr, "canvas-demo: no display: %s\n", SDL_GetError());
        return 1;
    }
    // Installed after the video start, so they replace any handlers that start may have set.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    // The GL settings come before createWindow because they apply to windows made after them.
    gfxSetGLAttributes(2, 0);
    setSharedGLContext(true);
    ovu::initToolkit(KVQ_RESOURCE_DIR);
    ovu::UIManager& ui = *ovu::UIManager::instance();
    ui.setLanguage("en", false);
    // The toolkit is given the address of this local, so it must live as long as texts are drawn;
    // the end of main takes it back.
    ovu::FreeTypeUiText uiText;  // the context menu's texts
    ovu::setUiTextRenderer(&uiText);

    auto screen = std::make_shared<ovu::Screen>();
    screen->setWindowWidth(static_cast<float>(o.width), ovu::UnitPx);
    screen->setWindowHeight(static_cast<float>(o.height), ovu::UnitPx);
    screen->backgroundColour = 0xfff0ece8u;
    screen->setWindowTitleText("Korvanelle 3D canvas demo");
    screen->createWindow();
    // createWindow's outcome is read from the window pointer, which is null on failure.
    if (!screen->window()) {
        std::fprintf(stderr, "canvas-demo: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    ui.addWindowScreen(screen);
    ui.makeScreenCurrent(screen.get());
    std::string why;
    // Asked only now because the answer depends on the GL context that became current with the
    // screen.
    if (!viewGlSupported(why)) {
        std::fprintf(stderr, "canvas-demo: %s\n", why.c_str());
        return 1;
    }
    installTextureUpload();
    installFootprintRenderer();
    // Added after all the primitives, wherever --lithophane stood on the command line, so it is
    // the last of the generated meshes.
    if (!o.lithophane.empty()) {
        PLXRmesh litho;
        if (!lithophaneFromImage(o.lithophane, litho)) {
            std::fprintf(stderr, "canvas-demo: cannot make a lithophane of %s\n", o.lithophane.c_str());
            return 1;
        }
        meshes.push_back(std::move(litho));
    }

    auto canvas = std::make_shared<PLXRcanvas>();
    canvas->widthValue = static_cast<float>(o.width);
    canvas->heightValue = static_cast<float>(o.height);
    canvas->backgroundColour = 0xfff0ece8u;
    // No layout theme here: the demo picks its own colours (0xAABBGGRR).
    canvas->gridColour = 0xff9a9a9au;
    canvas->gridDivColour = 0xff5a5a5au;
    canvas->gridRimColour = 0xff3c3c3cu;
    canvas->gridBrimColour = 0xff00a0ffu;
    canvas->createColour = 0xfffca01fu;
    canvas->lineColour = 0xff8c7c16u;
    auto cube = std::make_shared<OrientationCube>();
    cube->widthValue = cube->heightValue = 120.f;
    cube->visibility = ovu::Overlapping;
    cube->gravity = ovu::Start;
    cube->alignment = ovu::End;
    cube->margin.right = cube->margin.top = 8;
    // The canvas goes in first and the cube second, as the cube is to lie over it.
    screen->addChild(canvas);
    screen->addChild(cube);

    // Holds plain pointers to the widgets. It is declared after them and so destroyed before them.
    PrintingHost host;
    host.canvasRef = canvas.get();
    host.canvas = canvas.get();
    host.cube = cube.get();
    host.screen = screen.get();
    host.menuChoice = o.menuChoice;
    // Loading may give no menu. drawnMenu then stays null, and the host's methods test for that.
    if (auto menu = loadCanvasContextMenu()) host.drawnMenu = std::make_unique<PopupCanvasMenu>(menu, canvas.get());
    const int windowHeight = o.height;
    // Captures the shared pointer by reference. A copy stored in the canvas's own listener would
    // keep the canvas alive through itself.
    canvas->setSelectionListener([&canvas, windowHeight](int v) {
        if (v == 1 && canvas->current) printSelection(*canvas->current, windowHeight);
    });
    canvas->attach(&host);
    cube->setOwner(&host);
    // Has to follow attach, because current is dereferenced here and used for the rest of the
    // setup.
    SceneEditor& editor = *canvas->current;
    host.currentEditor = &editor;
    if (!addSideBySide(editor, std::move(meshes))) {
        std::fprintf(stderr, "canvas-demo: out of memory\n");
        return 1;
    }
    // Loaded after the generated meshes and in command-line order; the first file that fails ends
    // the run.
    for (const std::string& file : o.loads) {
        if (!loadFile(editor, file)) {
            std::fprintf(stderr, "canvas-demo: cannot load %s\n", file.c_str());
            return 1;
        }
        std::printf("loaded %s\n", file.c_str());
    }
    if (o.wireframe) editor.toggleWireframe();
    // A preset takes the projection along with the view. Without one only the projection flag is
    // set and the camera keeps its place.
    if (o.preset) editor.setViewPreset(static_cast<uint16_t>(o.preset), o.ortho);
    else editor.camera.orthographic = o.ortho;
    // Both layouts run before any position is printed, because printScreenPoint uses the camera's
    // viewport and the cube line uses the drawn position and width.
    screen->relayoutScreen();
    canvas->layout();
    for (size_t i = 0; i < editor.scene.models.size(); ++i) {
        const Box3& b = editor.scene.models[i].worldBox;
        const std::string what = "model " + std::to_string(i);
        printScreenPoint(what.c_str(), editor, b.centre(), o.height);
    }
    std::printf("cube widget at %d %d size %d\n", static_cast<int>(cube->drawnX), static_cast<int>(cube->drawnY),
                static_cast<int>(cube->width));
    if (o.tool >= 0) {
        chooseTool(editor, o.tool);
        std::printf("tool %s\n", kToolNames[o.tool]);
    }
    // Printed once the files are loaded, the positions are out and the tool is set, so a script
    // that waits for it can start sending input.
    std::printf("ready %dx%d\n", o.width, o.height);
    std::string lastState;

    CanvasCursor shownCursor = canvas->cursor();
    std::vector<uint8_t> shot;
    // Decides whether the coming frame is the last. A quit request or a signal comes first. With
    // --until-file the file alone decides and the frame count is ignored. Otherwise the count must
    // be reached and the camera at rest, so a screenshot does not catch a view half way through
    // its turn.
    const auto stop = [&](int frame) {
        if (ui.quitRequested() || g_stopSignal) return true;
        if (!o.untilFile.empty()) {
            // Opening the file for reading serves as the test that it exists.
            std::FILE* f = std::fopen(o.untilFile.c_str(), "rb");
            if (f) std::fclose(f);
            return f != nullptr;
        }
        return frame >= o.frames && !editor.camera.animation.animating;
    };
    for (int frame = 0;; ++frame) {
        ui.processEvents();
        if (canvas->current) {
            // lastState starts empty, so the first pass prints the starting state.
            const std::string state = stateLine(*canvas->current);
            if (state != lastState) std::printf("%s\n", state.c_str());
            lastState = state;
        }
        if (canvas->cursor() != shownCursor) {
            shownCursor = canvas->cursor();
            std::printf("cursor %s\n", canvasCursorName(shownCursor));
        }
        // Decided before drawing, so that this very frame can be captured. frame + 1 counts the
        // frame about to be drawn: with --frames 1 the first pass already satisfies the count.
        const bool last = stop(frame + 1);
        ui.render(true);
        // Captured between drawing and swapping, because the content of the back buffer is not
        // defined after a swap.
        if (last && !o.screenshot.empty()) shot = platform::captureRGBA(screen->window()->width(), screen->window()->height());
        screen->window()->swap();
        // Leaves before the sleep, so there is no pause after the last frame.
        if (last) break;
        platform::clock().sleepMs(static_cast<uint32_t>(o.frameMs));
    }
    int status = 0;
    if (!o.screenshot.empty()) {
        // An empty capture and a failed write give the same message. The status is only noted
        // here, so the clean-up below still runs.
        if (shot.empty() || !platform::saveRGBAasPNG(o.screenshot, shot.data(), screen->window()->width(),
                                                      screen->window()->height())) {
            std::fprintf(stderr, "canvas-demo: cannot write %s\n", o.screenshot.c_str());
            status = 1;
        } else {
            std::printf("screenshot %s\n", o.screenshot.c_str());
        }
    }
    // uiText is destroyed when main returns, so the toolkit must stop pointing at it first; the
    // message box provider is withdrawn in the same way.
    ovu::setUiTextRenderer(nullptr);
    platform::setMessageBoxProvider(nullptr);
    return status;
}
