// Every reader that makes a mesh of a file holds it to one rule: each coordinate a finite number,
// each index naming a vertex, the indices whole triangles. A file that breaks it is refused, or
// (the native document, which reads on past damage) the mesh is reported and not taken as it is.
// Each row writes a 10 mm cube in one format with one fault and reads it with the program's tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/threemf/threemf.h"
#include "kvq_test_util.h"
#include "log_capture.h"
#include "meshtool_report.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

const std::string kBooltool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";
const std::string kKvqtool = std::string(KVQ_BINARY_DIR) + "/tools/kvqtool";

enum class Fault {
    kNone,
    kNaN,
    kInf,
    kMinusInf,
    kBeyondFloat,  // a finite value where stored that leaves the float range once read
    kPartial,      // one triangle with two corners
};
const char* faultName(Fault f) {
    switch (f) {
        case Fault::kNone: return "sound";
        case Fault::kNaN: return "NaN coordinate";
        case Fault::kInf: return "inf coordinate";
        case Fault::kMinusInf: return "-inf coordinate";
        case Fault::kBeyondFloat: return "coordinate beyond the float range once read";
        case Fault::kPartial: return "partial triangle";
    }
    return "";
}
const Fault kFaults[] = {Fault::kNone, Fault::kNaN, Fault::kInf, Fault::kMinusInf, Fault::kBeyondFloat, Fault::kPartial};

// The cube: corner 4's z is the coordinate a fault replaces; facet 0 is the one made partial.
const float kCorners[8][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0},
                              {0, 0, 10}, {10, 0, 10}, {10, 10, 10}, {0, 10, 10}};
const int kFacets[12][3] = {{4, 5, 6}, {4, 6, 7}, {0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

float faultValue(Fault f) {
    switch (f) {
        case Fault::kNaN: return std::numeric_limits<float>::quiet_NaN();
        case Fault::kInf: return std::numeric_limits<float>::infinity();
        case Fault::kMinusInf: return -std::numeric_limits<float>::infinity();
        default: return 10;
    }
}
// The text of a coordinate.
std::string faultToken(Fault f) {
    switch (f) {
        case Fault::kNaN: return "nan";
        case Fault::kInf: return "inf";
        case Fault::kMinusInf: return "-inf";
        case Fault::kBeyondFloat: return "1e39";
        default: return "10";
    }
}
std::string number(float v) {
    std::string s = std::to_string(v);
    return s.substr(0, s.find('.'));
}
std::string coordinate(int corner, int axis, Fault f) {
    return corner == 4 && axis == 2 ? faultToken(f) : number(kCorners[corner][axis]);
}
std::string cornerLine(int corner, Fault f, const char* between = " ") {
    return coordinate(corner, 0, f) + between + coordinate(corner, 1, f) + between + coordinate(corner, 2, f);
}
int cornersOf(int facet, Fault f) { return facet == 0 && f == Fault::kPartial ? 2 : 3; }

template <typename T>
void append(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// ---- generators: the file, and the command that reads it ----

using Command = std::vector<std::string>;

Command stlAscii(const TempDir& d, Fault f) {
    std::string t = "solid cube\n";
    for (int k = 0; k < 12; ++k) {
        t += "facet normal 0 0 0\nouter loop\n";
        for (int c = 0; c < cornersOf(k, f); ++c) t += "vertex " + cornerLine(kFacets[k][c], f) + "\n";
        t += "endloop\nendfacet\n";
    }
    writeFileOrDie(d.file("cube.stl"), t + "endsolid cube\n");
    return {kMeshtool, "info", d.file("cube.stl")};
}

Command stlBinary(const TempDir& d, Fault f) {
    if (f == Fault::kPartial || f == Fault::kBeyondFloat) return {};  // records are whole triangles of floats
    std::string b(80, '\0');
    append<uint32_t>(b, 12);
    for (const auto& facet : kFacets) {
        for (int i = 0; i < 3; ++i) append<float>(b, 0);
        for (int c : facet)
            for (int a = 0; a < 3; ++a) append<float>(b, c == 4 && a == 2 ? faultValue(f) : kCorners[c][a]);
        append<uint16_t>(b, 0);
    }
    writeFileOrDie(d.file("cube.stl"), b);
    return {kMeshtool, "info", d.file("cube.stl")};
}

Command obj(const TempDir& d, Fault f) {
    std::string t;
    for (int i = 0; i < 8; ++i) t += "v " + cornerLine(i, f) + "\n";
    for (int k = 0; k < 12; ++k) {
        t += "f";
        for (int c = 0; c < cornersOf(k, f); ++c) t += " " + std::to_string(kFacets[k][c] + 1);
        t += "\n";
    }
    writeFileOrDie(d.file("cube.obj"), t);
    return {kMeshtool, "info", d.file("cube.obj")};
}

// Polygon lines "n a b c" after the corner lines: the body of OFF and of ASCII PLY.
std::string polygons(Fault f) {
    std::string t;
    for (int k = 0; k < 12; ++k) {
        t += std::to_string(cornersOf(k, f));
        for (int c = 0; c < cornersOf(k, f); ++c) t += " " + std::to_string(kFacets[k][c]);
        t += "\n";
    }
    return t;
}

Command off(const TempDir& d, Fault f) {
    std::string t = "OFF\n8 12 0\n", other = t;
    for (int i = 0; i < 8; ++i) {
        t += cornerLine(i, f) + "\n";
        other += cornerLine(i, Fault::kNone) + "\n";
    }
    writeFileOrDie(d.file("cube.off"), t + polygons(f));
    writeFileOrDie(d.file("other.off"), other + polygons(Fault::kNone));
    return {kBooltool, "--op", "union", d.file("cube.off"), d.file("other.off"), "-o", d.file("out.stl")};
}

std::string plyHeader(const char* format, const char* coordinateType) {
    const std::string type = coordinateType;
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex 8\nproperty " + type + " x\nproperty " + type +
           " y\nproperty " + type + " z\nelement face 12\nproperty list uchar int vertex_indices\nend_header\n";
}

Command plyAscii(const TempDir& d, Fault f) {
    std::string t = plyHeader("ascii", "float");
    for (int i = 0; i < 8; ++i) t += cornerLine(i, f) + "\n";
    writeFileOrDie(d.file("cube.ply"), t + polygons(f));
    return {kMeshtool, "info", d.file("cube.ply")};
}

// Binary little-endian PLY with float coordinates, or double ones (a double of 1e300 is finite
// in the file and beyond the float range the reader keeps).
Command plyBinary(const TempDir& d, Fault f, bool doubles) {
    if (f == Fault::kBeyondFloat && !doubles) return {};
    std::string b = plyHeader("binary_little_endian", doubles ? "double" : "float");
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a) {
            const bool faulty = i == 4 && a == 2;
            const double v = !faulty ? kCorners[i][a] : f == Fault::kBeyondFloat ? 1e300 : faultValue(f);
            if (doubles)
                append<double>(b, v);
            else
                append<float>(b, static_cast<float>(v));
        }
    for (int k = 0; k < 12; ++k) {
        append<uint8_t>(b, static_cast<uint8_t>(cornersOf(k, f)));
        for (int c = 0; c < cornersOf(k, f); ++c) append<int32_t>(b, kFacets[k][c]);
    }
    writeFileOrDie(d.file("cube.ply"), b);
    return {kMeshtool, "info", d.file("cube.ply")};
}

// In metres a coordinate of 1e36 reads as a float and is 1e39 mm once placed.
Command threeMf(const TempDir& d, Fault f) {
    const bool metres = f == Fault::kBeyondFloat;
    std::string t = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"") +
                    (metres ? "meter" : "millimeter") +
                    "\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n"
                    "<object id=\"1\" type=\"model\">\n<mesh>\n<vertices>\n";
    for (int i = 0; i < 8; ++i) {
        const std::string z = i == 4 && metres ? "1e36" : coordinate(i, 2, f);
        t += "<vertex x=\"" + coordinate(i, 0, f) + "\" y=\"" + coordinate(i, 1, f) + "\" z=\"" + z + "\"/>\n";
    }
    t += "</vertices>\n<triangles>\n";
    const char* names[3] = {"v1", "v2", "v3"};
    for (int k = 0; k < 12; ++k) {
        t += "<triangle";
        for (int c = 0; c < cornersOf(k, f); ++c)
            t += std::string(" ") + names[c] + "=\"" + std::to_string(kFacets[k][c]) + "\"";
        t += "/>\n";
    }
    t += "</triangles>\n</mesh>\n</object>\n</resources>\n<build>\n<item objectid=\"1\"/>\n</build>\n</model>\n";
    EXPECT_EQ(threemf::pack3mfPackage(d.file("cube.3mf"), t), 0);
    return {kMeshtool, "info", d.file("cube.3mf")};
}

// The native document by the program's own writer: an indexed cube whose corner or index list
// carries the fault.
Command kvq(const TempDir& d, Fault f) {
    if (f == Fault::kBeyondFloat) return {};  // coordinates are stored as the floats they are
    MeshPool pool;
    PLXRmesh m("cube", 0, 0xff808080u);
    for (const auto& c : kCorners) m.vertices.push_back({c[0], c[1], c[2]});
    m.vertices[4].z = faultValue(f);
    for (int k = 0; k < 12; ++k)
        for (int c = 0; c < cornersOf(k, f); ++c) m.indices.push_back(static_cast<uint32_t>(kFacets[k][c]));
    m.elementCount = static_cast<uint32_t>(m.indices.size());
    m.box.min = {0, 0, 0};
    m.box.max = {10, 10, 10};
    pool.addMesh(m);
    Scene scene;
    scene.models.push_back(kvqtest::meshModel(pool, 0));
    writeFileOrDie(d.file("cube.kvq"), kvqtest::write(pool, scene));
    return {kKvqtool, "lines", d.file("cube.kvq")};
}

struct Reader {
    const char* name;
    std::function<Command(const TempDir&, Fault)> write;
    bool readsOnPastDamage = false;  // the native document: reports the mesh, exits 0
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> list = {
        {"STL (ASCII)", stlAscii},
        {"STL (binary)", stlBinary},
        {"OBJ", obj},
        {"OFF", off},
        {"PLY (ASCII)", plyAscii},
        {"PLY (binary, float)", [](const TempDir& d, Fault f) { return plyBinary(d, f, false); }},
        {"PLY (binary, double)", [](const TempDir& d, Fault f) { return plyBinary(d, f, true); }},
        {"3MF", threeMf},
        {"native document", kvq, true},
    };
    return list;
}

TEST(MeshReadRule, EveryReaderRefusesOrReportsAMeshThatCannotBeSound) {
    for (const Reader& reader : readers())
        for (Fault f : kFaults) {
            TempDir dir;
            const Command command = reader.write(dir, f);
            if (command.empty()) continue;
            const std::string row = std::string(reader.name) + ", " + faultName(f);
            const ProcessResult r = runProcess(command);
            const std::string said = r.out + r.err;
            if (reader.readsOnPastDamage) {
                // Lines of the document's mesh: the fault named, nothing else wrong.
                EXPECT_EQ(r.exitStatus, 0) << row << ": " << said;
                const bool reported = said.find("ERROR: Mesh 'cube' ") != std::string::npos;
                EXPECT_EQ(reported, f != Fault::kNone) << row << ": " << said;
                // What the reader kept: meshes that keep the rule, whole triangles of the cube.
                LogCapture log;
                kvq::KvqDocumentContext ctx;
                MeshPool pool;
                Scene scene;
                std::string profile;
                kvq::readKvqDocument(ctx, dir.file("cube.kvq"), pool, scene, profile);
                ASSERT_EQ(pool.meshes.size(), 1u) << row;
                const PLXRmesh& m = pool.meshes[0];
                EXPECT_EQ(m.indices.size() % 3, 0u) << row;
                for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size()) << row;
                for (const Vec3& v : m.vertices)
                    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << row;
                // Which triangle lost its corner is unknown: nothing of a faulty mesh is taken.
                EXPECT_EQ(pool.meshes[0].indices.size(), f == Fault::kNone ? 36u : 0u) << row;
            } else if (f == Fault::kNone) {
                EXPECT_EQ(r.exitStatus, 0) << row << ": " << said;
                if (command[0] == kMeshtool) EXPECT_EQ(reportNumber(r.out, "triangles"), 12) << row << ": " << said;
            } else {
                EXPECT_NE(r.exitStatus, 0) << row << ": " << said;
                EXPECT_EQ(r.out.find("triangles:"), std::string::npos) << row << ": " << said;
            }
        }
}

}  // namespace
