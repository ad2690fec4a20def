// scenetool thumbnail: one solid in a fresh scene editor rendered off-screen to a PNG file.
#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>

#include "app/core/file_system.h"
#include "editor_import.h"
#include "platform/offscreen_canvas.h"
#include "platform/stream_rw.h"
#include "view/demo_scene.h"
#include "view/scene_draw.h"
#include "view/scene_editor.h"

// Turns one solid into a PNG: the options are checked, the mesh is made from a named shape or an
// image, placed in an editor and rendered through a stream into the output file. Bad arguments,
// including an unknown shape name, return 2, later failures return 1 and success returns 0. A
// named shape is built before the canvas is opened, so a wrong name is reported even without a
// display.
int thumbnailCommand(const std::map<std::string, std::string>& options) {
    const auto get = [&](const char* key) {
        const auto it = options.find(key);
        return it == options.end() ? std::string() : it->second;
    };
    const std::string primitive = get("--primitive"), lithophane = get("--lithophane"), out = get("--out"),
                      sizeText = get("--size");
    int size = 0;
    const auto r = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    // The two empty() results are equal when both sources or neither are given, and both cases are
    // refused. The end pointer check rejects trailing text: "256px" parses as 256 but stops at the
    // p.
    if (out.empty() || primitive.empty() == lithophane.empty() || r.ec != std::errc() ||
        r.ptr != sizeText.data() + sizeText.size() || size < 1 || size > 4096) {
        std::fprintf(stderr, "usage: scenetool thumbnail (--primitive <name> | --lithophane PNG) --size N --out F.png\n");
        return 2;
    }
    PLXRmesh mesh;
    if (!primitive.empty()) {
        PanelShape shape;
        if (!panelShapeFromName(primitive, shape)) {
            std::fprintf(stderr, "scenetool: unknown primitive '%s'\n", primitive.c_str());
            return 2;
        }
        mesh = createPanelShape(shape, 0xffffffffu);
    }

    platform::OffscreenCanvas canvas;
    if (!canvas.open("scenetool thumbnail", 64, 64)) {
        std::fprintf(stderr, "scenetool: no display for the thumbnail: %s\n", SDL_GetError());
        return 1;
    }
    installTextureUpload();
    if (!lithophane.empty()) {
        // Tested first so that a file that cannot be opened gets its own message, not the general
        // one below.
        const std::string problem = unopenableFileText(lithophane);
        if (!problem.empty()) {
            std::fprintf(stderr, "scenetool: %s\n", problem.c_str());
            return 1;
        }
    }
    if (!lithophane.empty() && !lithophaneFromImage(lithophane, mesh)) {
        std::fprintf(stderr, "scenetool: cannot make a lithophane of %s\n", lithophane.c_str());
        return 1;
    }
    MeshPool pool;
    SceneEditor editor(0, nullptr);
    // The editor keeps a plain pointer, so the pool is declared before it and destroyed after it.
    editor.meshPool = &pool;
    if (!addSideBySide(editor, {mesh})) return 1;

    // The PNG reaches its name only when complete.
    std::string why;
    ReplaceOptions replace;
    replace.failure = &why;
    const bool ok = writeFileReplacing(
        out,
        [&](std::ostream& file) {
            SDL_RWops* rw = platform::rwOverStream(file);
            if (!rw) return false;
            const bool drawn = editor.renderToImage(rw, size, size, false, true, 0, 1.f, 1.f, 1.f, 1.f);
            // The close stands first in the condition so that it runs even when drawing failed;
            // either failure makes the whole write fail.
            return SDL_RWclose(rw) == 0 && drawn;
        },
        replace);
    if (!ok) {
        std::fprintf(stderr, "scenetool: %s\n", why.empty() ? "the thumbnail could not be written" : why.c_str());
        return 1;
    }
    std::printf("thumbnail %dx%d %s\n", size, size, out.c_str());
    return 0;
}
