// scenetool: developer command line over the mesh and scene model.
//   scenetool primitive <name> [--segments N] --out F.stl
//   scenetool lithophane <image> [--elevated|--tube|--half|--third|--quarter] --out F.stl
//   scenetool split --primitive <name> [--segments N] --plane nx,ny,nz,px,py,pz --out-prefix P
//   scenetool slice --primitive <name> [--segments N] --layer T
//   scenetool thumbnail (--primitive <name> | --lithophane PNG) --size N --out F.png  (needs a display)
//   scenetool knife FILE --plane nx,ny,nz,px,py,pz --out-prefix P
//   scenetool stretch FILE --plane nx,ny,nz,px,py,pz --amount A --out OUT.stl
// Meshes are written as binary STL, Z-up (x, -z, y), with unit facet normals taken from the
// written corners.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "platform/message_box.h"
#include "booleans/boolean_driver.h"
#include "editor_import.h"
#include "model/layer_slicer.h"
#include "model/lithophane.h"
#include "model/plane_split.h"
#include "model/primitives.h"
#include "platform/texture.h"
#include "view/demo_scene.h"

namespace {

// Dispatches the subcommands and implements those that need no scene editor: primitive,
// lithophane, split and slice. main offers the command line to the artwork, export and knife
// handlers first, and only then parses it into Args for the functions here. Each of these builds a
// mesh, from a named shape or from an image, and writes it as STL or prints its layers. Exit codes
// are shared: 0 for success, 1 for a failed operation and 2 for bad arguments.
int usage() {
    std::fprintf(stderr,
                 "usage: scenetool primitive <cube|cone|cylinder|dome|pyramid|sphere|tcone|torus|tube|wedge> "
                 "[--segments N] --out F.stl\n"
                 "       scenetool lithophane <image> [--elevated|--tube|--half|--third|--quarter] --out F.stl\n"
                 "       scenetool split --primitive <name> [--segments N] --plane nx,ny,nz,px,py,pz --out-prefix P\n"
                 "       scenetool slice --primitive <name> [--segments N] --layer T\n"
                 "       scenetool thumbnail (--primitive <name> | --lithophane PNG) --size N --out F.png\n");
    return 2;
}

// Shifting the bits out gives low byte first on any host, as binary STL needs: 1.0f is 0x3F800000
// and becomes 00 00 80 3F.
void putFloat(std::vector<uint8_t>& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// A rotation, not a mirror, so triangles keep their winding: (1, 2, 3) becomes (1, -3, 2). It
// undoes the axis change that the knife command applies to its input.
Vec3 zUp(const Vec3& v) { return {v.x, -v.z, v.y}; }

// Binary STL of one mesh, through the replacing writer; why says what failed.
bool writeStl(const PLXRmesh& mesh, const std::string& path, std::string& why) {
    // The file is an 80-byte header, a 4-byte count and 50 bytes per facet: twelve floats and two
    // attribute bytes. Twelve triangles therefore take 84 + 600 = 684 bytes.
    std::vector<uint8_t> bytes(80, 0);
    const char header[] = "scenetool binary STL";
    // The terminating zero is not copied; the rest of the header is zero already.
    std::memcpy(bytes.data(), header, sizeof header - 1);
    const uint32_t count = static_cast<uint32_t>(mesh.indices.size() / 3);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    bytes.reserve(bytes.size() + count * 50u);
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        Vec3 c[3];
        for (int k = 0; k < 3; ++k) c[k] = zUp(mesh.vertices.at(mesh.indices[i + static_cast<size_t>(k)]));
        // Computed from the turned corners, so the normal is in the same axes as the vertices
        // written after it.
        const Vec3 n = triangleNormal(c[0], c[1], c[2]);
        putFloat(bytes, n.x);
        putFloat(bytes, n.y);
        putFloat(bytes, n.z);
        for (const Vec3& v : c) {
            putFloat(bytes, v.x);
            putFloat(bytes, v.y);
            putFloat(bytes, v.z);
        }
        bytes.push_back(0);
        bytes.push_back(0);
    }
    ReplaceOptions options;
    options.failure = &why;
    return writeFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

// The command line after the command name: bare words, options with their values, and options that
// stand alone.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
};

// Sorts arguments without judging them; the commands decide what is missing or unknown. An option
// that takes a value must be listed here, or it lands in flags and its value in positional. When
// an option is repeated, the last value wins.
Args parse(int argc, char** argv) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--out" || s == "--segments" || s == "--primitive" || s == "--plane" || s == "--out-prefix" ||
            s == "--layer" || s == "--lithophane" || s == "--size") {
            if (i + 1 < argc) a.options[s] = argv[++i];
        } else if (s.rfind("--", 0) == 0) {
            a.flags.push_back(s);
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

// The whole text must be the number: 12x, an empty string and a value too large for int all fail.
bool parseInt(const std::string& s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool buildPrimitive(const std::string& name, const Args& a, PLXRmesh& mesh) {
    PanelShape shape;
    if (!panelShapeFromName(name, shape)) {
        std::fprintf(stderr, "scenetool: unknown primitive '%s'\n", name.c_str());
        return false;
    }
    // Zero is passed on when --segments is absent, which the range check keeps distinct from
    // anything a user can enter.
    int segments = 0;
    const auto seg = a.options.find("--segments");
    if (seg != a.options.end() && (!parseInt(seg->second, segments) || segments < 3 || segments > 100000)) {
        std::fprintf(stderr, "scenetool: --segments needs a whole number from 3 to 100000\n");
        return false;
    }
    mesh = createPanelShape(shape, 0xff808080u, segments);
    return true;
}

// Shared last step of primitive and lithophane; its result is the exit code.
int writeOut(const PLXRmesh& mesh, const Args& a) {
    const auto out = a.options.find("--out");
    if (out == a.options.end()) return usage();
    std::string why;
    if (!writeStl(mesh, out->second, why)) {
        std::fprintf(stderr, "scenetool: %s\n", why.c_str());
        return 1;
    }
    std::printf("%zu facets\n", mesh.indices.size() / 3);
    return 0;
}

int primitive(const Args& a) {
    if (a.positional.size() != 1) return usage();
    PLXRmesh mesh;
    if (!buildPrimitive(a.positional[0], a, mesh)) return 2;
    return writeOut(mesh, a);
}

int lithophane(const Args& a) {
    if (a.positional.size() != 1) return usage();
    // Flat unless a flag says otherwise. With several kind flags the last one counts, and an
    // unknown flag ends in the usage text.
    LithophaneKind kind = LithophaneKind::Flat;
    for (const std::string& f : a.flags) {
        if (f == "--elevated") kind = LithophaneKind::Elevated;
        else if (f == "--tube") kind = LithophaneKind::Tube;
        else if (f == "--half") kind = LithophaneKind::HalfTube;
        else if (f == "--third") kind = LithophaneKind::ThirdTube;
        else if (f == "--quarter") kind = LithophaneKind::QuarterTube;
        else return usage();
    }
    // Asked before decoding, so that a file that cannot be opened is reported with its own reason
    // and not as an unreadable image.
    const std::string problem = unopenableFileText(a.positional[0]);
    if (!problem.empty()) {
        std::fprintf(stderr, "scenetool: %s\n", problem.c_str());
        return 1;
    }
    CIwTexture image;
    if (!image.loadImage(a.positional[0]) || !image.pixels) {
        std::fprintf(stderr, "scenetool: cannot read image %s\n", a.positional[0].c_str());
        return 1;
    }
    const PLXRmesh mesh = createWizardLithophane(kind, image.pixels.get(), image.width, image.height, image.pitch,
                                                 image.bytesPerPixel, 0xffffffffu);
    // The builder reports an image it cannot use by returning a mesh without vertices.
    if (mesh.vertices.empty()) {
        std::fprintf(stderr, "scenetool: the image is too small for a lithophane\n");
        return 1;
    }
    return writeOut(mesh, a);
}

// Reads exactly count numbers with single commas between them and no blanks. For count 3, 1,2
// fails at the missing comma and 1,2,3,4 fails because text is left over. On failure out may
// already be partly filled, so callers must not use it.
bool parseFloats(const std::string& text, float* out, size_t count) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (size_t i = 0; i < count; ++i) {
        const auto r = std::from_chars(p, end, out[i]);
        // from_chars accepts inf and nan, so finiteness needs its own test.
        if (r.ec != std::errc() || !std::isfinite(out[i])) return false;
        p = r.ptr;
        if (i + 1 < count) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    return p == end;
}

// Reports its own error, so callers just return 2 when it fails.
bool primitiveOption(const Args& a, PLXRmesh& mesh) {
    const auto it = a.options.find("--primitive");
    if (it == a.options.end()) {
        usage();
        return false;
    }
    return buildPrimitive(it->second, a, mesh);
}

int split(const Args& a) {
    PLXRmesh mesh;
    if (!primitiveOption(a, mesh)) return 2;
    const auto plane = a.options.find("--plane");
    const auto prefix = a.options.find("--out-prefix");
    float v[6];
    if (plane == a.options.end() || prefix == a.options.end() || !parseFloats(plane->second, v, 6)) return usage();
    // The plane is used in the mesh's own axes, before zUp turns the result: normal 0,1,0 here is
    // the Z direction of the written files. The knife command instead takes its plane in file
    // axes.
    const Vec3 n = normalised(Vec3{v[0], v[1], v[2]});
    MeshPlaneSplit cut(mesh, Matrix34Identity, n, {v[3], v[4], v[5]});
    if (!cut.split(false)) {
        std::fprintf(stderr, "scenetool: the plane does not cut the solid\n");
        return 1;
    }
    // The cap can only be built once split has found the cut, and it has to be there before the
    // halves are taken out.
    cut.buildCap();
    // Must run before the moves below, which empty the vectors inside cut.
    if (!splitHalvesHeldWhereTheyLie(cut, mesh)) {
        std::fprintf(stderr, "scenetool: the halves cannot be held in floats this far from the origin\n");
        return 1;
    }
    PLXRmesh halves[2];
    halves[0].vertices = std::move(cut.negativeVertices);
    halves[0].indices = std::move(cut.negativeIndices);
    halves[1].vertices = std::move(cut.positiveVertices);
    halves[1].indices = std::move(cut.positiveIndices);
    const char* suffix[2] = {"_neg.stl", "_pos.stl"};
    // The negative half is written first; if the positive one fails, the first file stays.
    for (int i = 0; i < 2; ++i) {
        const std::string path = prefix->second + suffix[i];
        std::string why;
        if (!writeStl(halves[i], path, why)) {
            std::fprintf(stderr, "scenetool: %s\n", why.c_str());
            return 1;
        }
        std::printf("%s: %zu facets\n", path.c_str(), halves[i].indices.size() / 3);
    }
    return 0;
}

int slice(const Args& a) {
    PLXRmesh mesh;
    if (!primitiveOption(a, mesh)) return 2;
    const auto layer = a.options.find("--layer");
    float t = 0;
    // The negated comparison refuses zero and negative values, while 0.01 itself passes. t is read
    // only after it has been parsed.
    if (layer == a.options.end() || !parseFloats(layer->second, &t, 1) || !(t >= 0.01f)) {
        std::fprintf(stderr, "scenetool: --layer needs a thickness of at least 0.01 mm\n");
        return 2;
    }
    std::vector<SliceLayer> layers;
    sliceMeshToLayers(layers, t, mesh.vertices, mesh.indices, mesh.indices.size());
    std::printf("%zu layers\n", layers.size());
    for (size_t k = 0; k < layers.size(); ++k) {
        // One line per layer: its outline count, then the number of points in each outline. Two
        // squares of four points print as 2 outlines 4 4.
        std::printf("layer %zu: %zu outlines", k, layers[k].size());
        for (const SliceOutline& o : layers[k]) std::printf(" %zu", o.points.size());
        std::printf("\n");
    }
    return 0;
}

}  // namespace

// Comma-separated finite numbers, exactly count of them (used by knife_commands.cpp too).
bool parseFloatList(const std::string& text, float* out, size_t count) { return parseFloats(text, out, count); }

// thumbnail.cpp
int thumbnailCommand(const std::map<std::string, std::string>& options);

// artwork_commands.cpp
int artworkCommand(int argc, char** argv);

// export_command.cpp
int exportCommand(int argc, char** argv);

// knife_commands.cpp
int knifeCommand(int argc, char** argv);

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("scenetool");
    if (argc < 2) return usage();
    // A handler returns -1 when the command is not its own, and any other result is the exit code.
    // They run before parse because they read argv themselves and have options that parse does not
    // know.
    if (const int r = artworkCommand(argc, argv); r >= 0) return r;
    if (const int r = exportCommand(argc, argv); r >= 0) return r;
    if (const int r = knifeCommand(argc, argv); r >= 0) return r;
    const std::string cmd = argv[1];
    const Args a = parse(argc, argv);
    if (cmd == "primitive") return primitive(a);
    if (cmd == "split") return split(a);
    if (cmd == "slice") return slice(a);
    if (cmd == "thumbnail") return thumbnailCommand(a.options);
    if (cmd == "lithophane") {
        IMG_Init(IMG_INIT_PNG);
        // The result is held so that IMG_Quit runs on every outcome.
        const int r = lithophane(a);
        IMG_Quit();
        return r;
    }
    return usage();
}
