// scenetool: developer command line over the mesh and scene model, no window.
//   scenetool primitive <name> [--segments N] --out F.stl
//   scenetool lithophane <image> [--elevated|--tube|--half|--third|--quarter] --out F.stl
// Meshes are written as binary STL, Z-up (x, -z, y), with unit facet normals taken from the
// written corners.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/lithophane.h"
#include "model/primitives.h"
#include "platform/texture.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: scenetool primitive <cube|cone|cylinder|dome|pyramid|sphere|tcone|torus|tube|wedge> "
                 "[--segments N] --out F.stl\n"
                 "       scenetool lithophane <image> [--elevated|--tube|--half|--third|--quarter] --out F.stl\n");
    return 2;
}

void putFloat(std::vector<uint8_t>& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

Vec3 zUp(const Vec3& v) { return {v.x, -v.z, v.y}; }

// Binary STL of one mesh; written to a temporary file beside the target and renamed over it.
bool writeStl(const PLXRmesh& mesh, const std::string& path) {
    std::vector<uint8_t> bytes(80, 0);
    const char header[] = "scenetool binary STL";
    std::memcpy(bytes.data(), header, sizeof header - 1);
    const uint32_t count = static_cast<uint32_t>(mesh.indices.size() / 3);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
    bytes.reserve(bytes.size() + count * 50u);
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        Vec3 c[3];
        for (int k = 0; k < 3; ++k) c[k] = zUp(mesh.vertices.at(mesh.indices[i + static_cast<size_t>(k)]));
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
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
};

Args parse(int argc, char** argv) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string s = argv[i];
        if (s == "--out" || s == "--segments" || s == "--primitive" || s == "--plane" || s == "--out-prefix" ||
            s == "--layer") {
            if (i + 1 < argc) a.options[s] = argv[++i];
        } else if (s.rfind("--", 0) == 0) {
            a.flags.push_back(s);
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

bool parseInt(const std::string& s, int& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool panelShapeByName(const std::string& name, PanelShape& out) {
    static const std::map<std::string, PanelShape> names = {
        {"cube", PanelShape::Cube},   {"cone", PanelShape::Cone},         {"cylinder", PanelShape::Cylinder},
        {"dome", PanelShape::Dome},   {"pyramid", PanelShape::Pyramid},   {"sphere", PanelShape::Sphere},
        {"tcone", PanelShape::TruncatedCone}, {"torus", PanelShape::Torus}, {"tube", PanelShape::Tube},
        {"wedge", PanelShape::Wedge}};
    const auto it = names.find(name);
    if (it == names.end()) return false;
    out = it->second;
    return true;
}

bool buildPrimitive(const std::string& name, const Args& a, PLXRmesh& mesh) {
    PanelShape shape;
    if (!panelShapeByName(name, shape)) {
        std::fprintf(stderr, "scenetool: unknown primitive '%s'\n", name.c_str());
        return false;
    }
    int segments = 0;
    const auto seg = a.options.find("--segments");
    if (seg != a.options.end() && (!parseInt(seg->second, segments) || segments < 3 || segments > 100000)) {
        std::fprintf(stderr, "scenetool: --segments needs a whole number from 3 to 100000\n");
        return false;
    }
    mesh = createPanelShape(shape, 0xff808080u, segments);
    return true;
}

int writeOut(const PLXRmesh& mesh, const Args& a) {
    const auto out = a.options.find("--out");
    if (out == a.options.end()) return usage();
    if (!writeStl(mesh, out->second)) {
        std::fprintf(stderr, "scenetool: cannot write %s\n", out->second.c_str());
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
    LithophaneKind kind = LithophaneKind::Flat;
    for (const std::string& f : a.flags) {
        if (f == "--elevated") kind = LithophaneKind::Elevated;
        else if (f == "--tube") kind = LithophaneKind::Tube;
        else if (f == "--half") kind = LithophaneKind::HalfTube;
        else if (f == "--third") kind = LithophaneKind::ThirdTube;
        else if (f == "--quarter") kind = LithophaneKind::QuarterTube;
        else return usage();
    }
    CIwTexture image;
    if (!image.loadImage(a.positional[0]) || !image.pixels) {
        std::fprintf(stderr, "scenetool: cannot read image %s\n", a.positional[0].c_str());
        return 1;
    }
    const PLXRmesh mesh = createWizardLithophane(kind, image.pixels.get(), image.width, image.height, image.pitch,
                                                 image.bytesPerPixel, 0xffffffffu);
    if (mesh.vertices.empty()) {
        std::fprintf(stderr, "scenetool: the image is too small for a lithophane\n");
        return 1;
    }
    return writeOut(mesh, a);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    const Args a = parse(argc, argv);
    if (cmd == "primitive") return primitive(a);
    if (cmd == "lithophane") {
        IMG_Init(IMG_INIT_PNG);
        const int r = lithophane(a);
        IMG_Quit();
        return r;
    }
    return usage();
}
