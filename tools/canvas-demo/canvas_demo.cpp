// canvas-demo: one scene editor in a platform window over the round default bed.
//   canvas-demo [--primitive NAME]... [--lithophane PNG] [--preset N] [--ortho] [--wireframe]
//               [--size WxH] [--frames N] [--screenshot OUT.png]
#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/offscreen_canvas.h"
#include "platform/window.h"
#include "view/bed_grid.h"
#include "view/demo_scene.h"
#include "view/editor_host.h"
#include "view/gl_requirements.h"
#include "view/gizmo.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"
#include "view/ui_shapes.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: canvas-demo [--primitive NAME]... [--lithophane PNG] [--preset N] [--ortho] [--wireframe]\n"
                 "                   [--size WxH] [--frames N] [--screenshot OUT.png]\n");
    return 2;
}

template <typename T>
bool parseNumber(const std::string& s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

struct Options {
    std::vector<std::string> primitives;
    std::string lithophane;
    int preset = 0;
    bool ortho = false;
    bool wireframe = false;
    int width = 800, height = 600;
    int frames = 1;
    std::string screenshot;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        } else if (a == "--size") {
            const std::string s = argv[++i];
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) return usage();

    std::vector<PLXRmesh> meshes;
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
    gfxSetGLAttributes(2, 0);
    setSharedGLContext(true);
    PlatformWindow window;
    if (!window.create("Korvanelle 3D canvas demo", o.width, o.height, SDL_WINDOW_OPENGL, "")) {
        std::fprintf(stderr, "canvas-demo: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    window.makeCurrent();
    std::string why;
    if (!viewGlSupported(why)) {
        std::fprintf(stderr, "canvas-demo: %s\n", why.c_str());
        return 1;
    }
    installTextureUpload();
    installFootprintRenderer();

    if (!o.lithophane.empty()) {
        PLXRmesh litho;
        if (!lithophaneFromImage(o.lithophane, litho)) {
            std::fprintf(stderr, "canvas-demo: cannot make a lithophane of %s\n", o.lithophane.c_str());
            return 1;
        }
        meshes.push_back(std::move(litho));
    }

    UiShapeSet shapes;
    shapes.load(std::string(KVQ_RESOURCE_DIR) + "/uishapes/EditHandles.ashape");
    // No layout theme here: the demo picks its own bed colours (0xAABBGGRR).
    grid3d bed(0, {0, 0, 0}, {65, 65, 130}, {100, 100}, {5, 5}, 0xff9a9a9au, 0xff5a5a5au, 0xff3c3c3cu,
               0xff00a0ffu);
    gizmo axes;
    DemoEditorHost host;
    host.shapes = &shapes;
    SceneEditor editor(0, &host);
    host.currentEditor = &editor;
    editor.meshPool = &MeshPool::instance();
    editor.bedGrid = &bed;
    editor.gizmoFigure = &axes;
    if (!addSideBySide(editor, std::move(meshes))) {
        std::fprintf(stderr, "canvas-demo: out of memory\n");
        return 1;
    }
    editor.setViewport(0, 0, window.width(), window.height());
    if (o.wireframe) editor.toggleWireframe();
    if (o.preset) editor.setViewPreset(static_cast<uint16_t>(o.preset), o.ortho);
    else editor.camera.orthographic = o.ortho;

    std::vector<uint8_t> shot;
    bool quit = false;
    for (int frame = 0; !quit && (frame < o.frames || editor.camera.animation.animating); ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) quit = true;
            if (e.type == SDL_WINDOWEVENT) window.onWindowEvent(e.window);
        }
        window.makeCurrent();
        editor.setViewport(0, 0, window.width(), window.height());
        gfxSetClearColour(0xe8, 0xec, 0xf0, 0xff);
        gfxClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        editor.render(window.width() / 2, window.height() / 2);
        glFinish();
        const bool last = frame + 1 >= o.frames && !editor.camera.animation.animating;
        if (last && !o.screenshot.empty()) shot = platform::captureRGBA(window.width(), window.height());
        SDL_GL_SwapWindow(window.sdlWindow);
        if (!last) platform::clock().sleepMs(16);
    }
    if (!o.screenshot.empty()) {
        if (shot.empty() || !platform::saveRGBAasPNG(o.screenshot, shot.data(), window.width(), window.height())) {
            std::fprintf(stderr, "canvas-demo: cannot write %s\n", o.screenshot.c_str());
            return 1;
        }
        std::printf("screenshot %s\n", o.screenshot.c_str());
    }
    window.destroy();
    return 0;
}
