// scenetool artwork FILE --as TYPE --out F.stl and scenetool litho IMAGE --form N [--fit] --out F.stl:
// the real 2D import and lithophane import on a headless target, every new mesh into one binary STL.
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/core/file_system.h"
#include "formats/stl/stl_file.h"
#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "import2d/lithophane_import.h"
#include "platform/log.h"
#include "platform/offscreen_canvas.h"
#include "view/scene_draw.h"

namespace {

constexpr float kBed = 200.0f;

// Every triangle of every pool mesh, y up turned to z up, through the replacing writer.
bool writePool(const MeshPool& pool, const std::string& path, std::string& why) {
    std::vector<float> tris;
    for (const PLXRmesh& m : pool.meshes)
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = m.vertices.at(m.indices[i + static_cast<size_t>(k)]);
                tris.insert(tris.end(), {v.x, -v.z, v.y});
            }
    if (tris.empty()) return false;
    ReplaceOptions options;
    options.failure = &why;
    return writeFileReplacing(path, [&](std::ostream& out) { return stl::writeBinaryStl(out, tris); }, options);
}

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
    HeadlessImportTarget target;
    target.bedSize = Vec3(kBed, kBed, kBed);
    bool ok = false;
    if (cmd == "artwork") {
        const std::string file = argv[2];
        const bool svg = std::filesystem::path(file).extension() == ".svg";
        ok = importPlenaraFile(conversionTypeFromName(o["--as"].c_str()), target, svg ? kDocumentKindSvg : 8, file,
                               Vec3(kBed, kBed, kBed), true, false, false);
    } else {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        ok = importLithophane(std::atoi(o["--form"].c_str()), target, argv[2], fit);
        IMG_Quit();
    }
    if (!ok) {
        std::fprintf(stderr, "scenetool: cannot import %s%s%s %s %s\n", argv[2], target.refusalKey.empty() ? "" : ": ",
                     target.refusalKey.c_str(), target.refusalDetail.c_str(), target.refusalDetail2.c_str());
        return 1;
    }
    std::string why;
    if (!writePool(target.pool, o["--out"], why)) {
        if (why.empty()) std::fprintf(stderr, "scenetool: nothing built for %s\n", o["--out"].c_str());
        else std::fprintf(stderr, "scenetool: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
