// scenetool artwork FILE --as TYPE --out F.stl and scenetool litho IMAGE --form N [--fit] --out F.stl:
// the program's 2D import and lithophane import into a document tab (a 200 mm bed), every model it
// made, placed and stacked as there, into one binary STL through the tab's export.
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/core/temporary_files.h"
#include "editor_import.h"
#include "import2d/artwork_import.h"
#include "import2d/lithophane_import.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "view/scene_draw.h"

namespace {

constexpr float kBed = 200.0f;

// Options with a value after FILE; --fit stands alone.
std::map<std::string, std::string> options(int argc, char** argv, bool& fit) {
    std::map<std::string, std::string> o;
    for (int i = 3; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--fit") fit = true;
        else if (i + 1 < argc) o[key] = argv[++i];
    }
    return o;
}

}  // namespace

// -1 when the command is not one of these.
int artworkCommand(int argc, char** argv) {
    if (argc < 3) return -1;
    const std::string cmd = argv[1];
    if (cmd != "artwork" && cmd != "litho") return -1;
    bool fit = false;
    auto o = options(argc, argv, fit);
    if (o["--out"].empty() || (cmd == "artwork" && o["--as"].empty()) || (cmd == "litho" && o["--form"].empty())) {
        std::fprintf(stderr, "usage: scenetool artwork FILE --as <extrusion|cookiecutter|jewelbox|stencil|stencilbox|"
                             "emboss> --out F.stl\n       scenetool litho IMAGE --form N [--fit] --out F.stl\n");
        return 2;
    }
    setLogToConsole(false);
    platform::OffscreenCanvas canvas;
    if (!canvas.open("scenetool artwork", 64, 64)) {
        std::fprintf(stderr, "scenetool: no display: %s\n", SDL_GetError());
        return 1;
    }
    installTextureUpload();
    // Imported into a tab as the program imports a file named on its command line.
    ToolDocument document(1, Vec3(kBed, kBed, kBed));
    bool ok = false;
    if (cmd == "artwork") {
        const std::string file = argv[2];
        // The kind of file by the program's own rule (an extension in any case).
        const bool svg = documentKindFromFileName(std::filesystem::path(file).filename().string()) == kDocSvg;
        ok = importPlenaraFile(conversionTypeFromName(o["--as"].c_str()), document.target, svg ? kDocumentKindSvg : kDocPlenara,
                               file, document.bedLimits(), true, false, false);
    } else {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        ok = importLithophane(std::atoi(o["--form"].c_str()), document.target, argv[2], fit);
        IMG_Quit();
    }
    if (!ok) {
        const std::string why = document.refusal();
        std::fprintf(stderr, "scenetool: cannot import %s%s%s\n", argv[2], why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    std::string why;
    if (!document.writeStl(o["--out"], why)) {
        std::fprintf(stderr, "scenetool: %s: %s\n", o["--out"].c_str(), why.c_str());
        return 1;
    }
    return 0;
}
