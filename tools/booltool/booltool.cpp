// booltool: exact booleans of STL or OFF files from the command line, through the program's own
// boolean command (the driver), so a file-level check sees what a user gets.
//   booltool --op union|diff|rdiff|inter|xor|split A B -o OUT.stl [--seed N] [--check] [--engine-only]
// --engine-only runs the bare engine instead (for diagnosis); xor and split exist only there.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "app/core/file_system.h"
#include "app/core/random.h"
#include "booleans/boolean_driver.h"
#include "booleans/engine/cork.h"
#include "booleans/engine/error_log.h"
#include "formats/stl/stl_file.h"
#include "model/mesh.h"
#include "model/mesh_maps.h"
#include "model/mesh_pool.h"
#include "model/scene_model.h"
#include "off_reader.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// The suffix has to be given in lower case, since only the characters of s are lowered: "PART.OFF"
// ends with ".off", while a suffix of ".OFF" would match no name.
bool endsWith(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

// Reads a mesh in the file's own axes.
bool readMesh(const std::string& path, OffMesh& mesh, std::string& error) {
    // Any name that does not end in .off goes to the STL reader, whatever its extension is.
    if (endsWith(path, ".off")) return readOffFile(path, mesh, error);
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
    formats::ReadWarnings warnings;
    const int r = stl::readStlFile(path, meshes, 0xffffffffu, bounds, nullptr, nullptr, nullptr, &warnings);
    // The empty test matters as much as the code, because meshes[0] is read below.
    if (r != stl::kStlOk || meshes.empty()) {
        error = "cannot read STL file " + path + " (code " + std::to_string(r) + ")";
        return false;
    }
    for (const formats::ReadWarning& w : warnings)
        std::fprintf(stderr, "booltool: warning: %s: %s\n", path.c_str(), w.text.c_str());
    // The reader gives scene axes (x, z, -y); turn them back into the file's.
    std::vector<float> soup;
    // Each index becomes a full corner of three floats, and the weld then builds new indices from
    // equal positions. A file point (1, 2, 3) arrives as (1, 3, -2), and x, -z, y makes it (1, 2,
    // 3) again.
    for (uint32_t i : meshes[0].indices) {
        const Vec3& v = meshes[0].vertices[i];
        soup.insert(soup.end(), {v.x, -v.z, v.y});
    }
    std::vector<uint32_t> welded;
    weldVerticesExact(soup, mesh.vertices, welded);
    mesh.triangles.clear();
    appendNonDegenerateTriangles(welded, mesh.triangles);
    return true;
}

// Lends the arrays of m without copying them, so the view holds only while m lives and its vectors
// are not resized. It must not be given to freeCorkTriMesh, because the vectors own the memory.
CorkTriMesh view(OffMesh& m) {
    return CorkTriMesh{static_cast<uint32_t>(m.triangles.size() / 3), static_cast<uint32_t>(m.vertices.size() / 3),
                       m.triangles.data(), m.vertices.data()};
}

// Sums a . (b x c) over the triangles, which is six times the signed volume of the tetrahedron
// each one forms with the origin. Corners (1,0,0), (0,1,0), (0,0,1) add 1, so 1/6 of volume. The
// sum is a true volume only for a closed surface, and it turns negative when the triangles wind
// inwards.
double volumeOf(const CorkTriMesh& m) {
    double vol = 0;
    for (uint32_t t = 0; t < m.n_triangles; ++t) {
        const float* a = m.vertices + 3 * m.triangles[3 * t];
        const float* b = m.vertices + 3 * m.triangles[3 * t + 1];
        const float* c = m.vertices + 3 * m.triangles[3 * t + 2];
        // One factor of each product is widened first, so the products and differences are formed
        // in double and not rounded to float.
        vol += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return vol / 6.0;
}

// Through the replacing writer, so a failure leaves no partial file.
bool writeStl(const std::string& path, const CorkTriMesh& m, std::string& error) {
    std::vector<float> tris;
    // Three corners of three floats per triangle; the count is widened first so that nine times it
    // cannot wrap in 32 bits.
    tris.reserve(9 * size_t(m.n_triangles));
    for (uint32_t t = 0; t < m.n_triangles; ++t)
        for (int k = 0; k < 3; ++k) {
            const float* v = m.vertices + 3 * m.triangles[3 * t + k];
            tris.insert(tris.end(), {v[0], v[1], v[2]});
        }
    ReplaceOptions options;
    // The writer puts its reason straight into the caller's error; the general text below serves
    // only when it left none.
    options.failure = &error;
    if (writeFileReplacing(path, [&](std::ostream& out) { return stl::writeBinaryStl(out, tris); }, options)) return true;
    if (error.empty()) error = "cannot write " + path;
    return false;
}

// Status 2 is kept for a bad command line. Status 1 means that reading, the boolean or writing
// failed, and 3 that --check found the result not solid.
int usage() {
    std::fprintf(stderr,
                 "usage: booltool --op union|diff|rdiff|inter|xor|split A B -o OUT.stl [--seed N] [--check] "
                 "[--engine-only]\n");
    return 2;
}

// Flushes first, so the lines printed so far are out before isSolid runs and nothing it may write
// to another stream gets ahead of them.
bool checkSolid(CorkTriMesh m) {
    std::fflush(stdout);
    return isSolid(m);
}

// A top-level mesh model of the operand, as an imported file is in the scene, named by the file.
SceneModel modelOf(const OffMesh& m, const std::string& path, MeshPool& pool) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name; "parts/a.stl" gives "a.stl".
    PLXRmesh mesh(path.substr(path.find_last_of('/') + 1), 0, 0xffffffffu);
    for (size_t i = 0; i < m.vertices.size(); i += 3)
        mesh.vertices.push_back(Vec3{m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]});
    // The indices can be copied as they are because the loop above kept the vertices in their
    // order.
    mesh.indices = m.triangles;
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    pool.meshes.push_back(std::move(mesh));
    SceneModel model;
    model.modelType = kMeshModel;
    // The model refers to its mesh by place in the pool, not by pointer, so adding the second
    // operand cannot make the first one's reference stale. From an empty pool the two get 0 and 1.
    model.meshIndex = static_cast<int32_t>(pool.meshes.size() - 1);
    return model;
}

// The boolean command's answer as a welded mesh in result; error says why there is none.
bool runDriver(const OffMesh& a, const std::string& pathA, const OffMesh& b, const std::string& pathB, BooleanOp op,
               OffMesh& result, std::string& error) {
    bool empty = false;
    // The log is the way an empty result is told from a failure here: the sink watches each line
    // for that message while the command runs.
    const int sink = addLogSink([&](LogLevel, const std::string& line) {
        empty = empty || line.find("Boolean result is empty") != std::string::npos;
    });
    MeshPool pool;
    // A braced list is evaluated from left to right, so A is mesh 0 and B is mesh 1. The
    // differences depend on that order.
    const std::vector<SceneModel> models{modelOf(a, pathA, pool), modelOf(b, pathB, pool)};
    const bool made = booleanCombineModels(models, pool, op, 0xffffffffu);
    // Taken out before either return, because the sink holds a reference to the local flag.
    removeLogSink(sink);
    if (!made) {
        // A step that failed on the way ("Boolean operation failed") where a later route then
        // answered leaves no reason: the command's answer was empty.
        error = empty && booleanFailureReason().empty() ? "the result is empty" : "the boolean failed";
        // A recorded reason rules out the "empty" wording above, so it is always joined to "the
        // boolean failed".
        if (!booleanFailureReason().empty()) error += ": " + booleanFailureReason();
        return false;
    }
    std::vector<float> soup;
    // The answer is taken from the last mesh of the pool, behind the two operands put there above.
    const PLXRmesh& r = pool.meshes.back();
    for (uint32_t i : r.indices) soup.insert(soup.end(), {r.vertices[i].x, r.vertices[i].y, r.vertices[i].z});
    std::vector<uint32_t> welded;
    weldVerticesExact(soup, result.vertices, welded);
    // Unlike readMesh, this keeps triangles that the weld made degenerate, so the count and the
    // solid check see the answer unfiltered.
    result.triangles = std::move(welded);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("booltool");
    std::string op, out;
    std::vector<std::string> inputs;
    uint32_t seed = 1;
    bool check = false, engineOnly = false;
    // An option that needs a value is matched only when an argument follows it. A closing "-o"
    // therefore falls through to the test for a leading dash and ends in the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--op" && i + 1 < argc) op = argv[++i];
        else if (a == "-o" && i + 1 < argc) out = argv[++i];
        else if (a == "--seed" && i + 1 < argc) {
            try {
                // stoul throws both when there is no number and when it is out of range, and both
                // end in the usage text.
                seed = static_cast<uint32_t>(std::stoul(argv[++i]));
            } catch (const std::exception&) {
                return usage();
            }
        } else if (a == "--check") check = true;
        else if (a == "--engine-only") engineOnly = true;
        else if (!a.empty() && a[0] == '-') return usage();
        else inputs.push_back(a);
    }
    if (op.empty() || out.empty() || inputs.size() != 2) return usage();
    using Entry = void (*)(CorkTriMesh, CorkTriMesh, CorkTriMesh*);
    // entry and swap serve the engine route, code the driver route. For xor and split, code stays
    // at union but is not read, because they force engineOnly.
    Entry entry = nullptr;
    bool swap = false;
    BooleanOp code = kBooleanUnion;
    if (op == "union") entry = corkUnion;
    else if (op == "diff") entry = corkDifference, code = kBooleanDifference;
    else if (op == "rdiff") entry = corkDifference, swap = true, code = kBooleanReverseDifference;
    else if (op == "inter") entry = corkIntersection, code = kBooleanIntersection;
    else if (op == "xor") entry = corkSymmetricDifference, engineOnly = true;
    else if (op == "split") entry = corkSplitAtIntersections, engineOnly = true;
    else return usage();

    setLogToConsole(false);
    OffMesh a, b;
    std::string error;
    if (!readMesh(inputs[0], a, error) || !readMesh(inputs[1], b, error)) {
        std::fprintf(stderr, "booltool: %s\n", error.c_str());
        return 1;
    }
    std::printf("A: %zu triangles, volume %.6f\n", a.triangles.size() / 3, volumeOf(view(a)));
    std::printf("B: %zu triangles, volume %.6f\n", b.triangles.size() / 3, volumeOf(view(b)));
    std::printf("seed %u\n", seed);
    if (check) {
        std::printf("A solid: %s\n", checkSolid(view(a)) ? "yes" : "no");
        std::printf("B solid: %s\n", checkSolid(view(b)) ? "yes" : "no");
    }
    // Reseeded right before the boolean, after the reading and the checks, so numbers drawn by
    // those steps cannot shift the sequence: a seed starts the same with or without --check.
    programRandReseed(seed);
    CorkTriMesh result{};
    OffMesh answer;
    const uint64_t start = platform::clock().now();
    if (engineOnly) {
        try {
            // The reverse difference is B minus A, so it is the plain difference with the operands
            // exchanged.
            if (swap) entry(view(b), view(a), &result);
            else entry(view(a), view(b), &result);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "booltool: the boolean failed: %s\n", e.what());
            return 1;
        }
    } else {
        if (!runDriver(a, inputs[0], b, inputs[1], code, answer, error)) {
            std::fprintf(stderr, "booltool: %s\n", error.c_str());
            return 1;
        }
        // Viewed, not owned: the arrays stay with answer.
        result = view(answer);
    }
    // On the driver route this time also covers building the scene models and welding the answer,
    // so it does not compare directly with an --engine-only time.
    const uint64_t ms = platform::clock().now() - start;
    std::printf("result: %u triangles, volume %.6f, %llu ms\n", result.n_triangles, volumeOf(result),
                static_cast<unsigned long long>(ms));
    bool solid = true;
    if (check) {
        // An empty result counts as not solid and is not passed to the check.
        solid = result.n_triangles > 0 && checkSolid(result);
        std::printf("result solid: %s\n", solid ? "yes" : "no");
    }
    const bool written = writeStl(out, result, error);
    // Only the engine's result owns its arrays. They are freed after the write, which still reads
    // them, and before the error return, so a failed write frees them too.
    if (engineOnly) freeCorkTriMesh(&result);
    if (!written) {
        std::fprintf(stderr, "booltool: %s\n", error.c_str());
        return 1;
    }
    // Without --check solid stays true, so status 3 can come only from a checked run. The result
    // has been written by then and can be inspected.
    return solid ? 0 : 3;
}
