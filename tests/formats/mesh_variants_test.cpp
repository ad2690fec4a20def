// Random PLY, OBJ and 3MF files in the variants their formats allow, written by a script of its
// own (mesh_variants.py: PLY element orders, extra elements and rows, property orders, every type
// and list type, ASCII and both byte orders, triangle strips; OBJ corner forms, relative numbers,
// continued lines; 3MF namespace prefixes, extension elements, nested components, mirroring and
// scaling transforms), each beside the triangles it means or the refusal it must get. Each file
// is read through the reader from disk to exactly those triangles, or refused with that reason
// (and, for text, its line); a 3MF package is also read by lib3mf, which must place the same
// triangles. KVQ_MESH_VARIANTS sets the files per format (150 by default).
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "formats/obj/obj_reader.h"
#include "formats/ply/ply_reader.h"
#include "formats/threemf/threemf.h"
#include "log_capture.h"
#include "mesh_variants.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace mesh_variants {

Expected readExpected(const std::string& path) {
    Expected e;
    std::ifstream in(path);
    std::string l;
    std::getline(in, e.variant);
    while (std::getline(in, l)) {
        if (l == "read") {
            e.read = true;
        } else if (l.rfind("refuse: ", 0) == 0) {
            e.refusal = l.substr(8);
        } else if (l.rfind("line: ", 0) == 0) {
            e.line = std::stoi(l.substr(6));
        } else {
            std::istringstream numbers(l);
            Triangle t;
            for (double& v : t) numbers >> v;
            e.triangles.push_back(t);
        }
    }
    return e;
}

enum class Axes { kPly, kZUp };  // scene (-x, z, y) for PLY, (x, z, -y) for OBJ and 3MF

void addTriangles(const MeshPool& pool, Axes axes, Reading& r) {
    for (const PLXRmesh& m : pool.meshes)
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            Triangle t;
            for (size_t k = 0; k < 3; ++k) {
                const Vec3& v = m.vertices[m.indices[i + k]];
                const double file[3] = {axes == Axes::kPly ? -v.x : v.x, axes == Axes::kPly ? v.z : -v.z, v.y};
                for (size_t a = 0; a < 3; ++a) t[3 * k + a] = file[a];
            }
            r.triangles.push_back(t);
        }
}

Reading readPly(const std::string& path) {
    Reading r;
    MeshPool pool;
    try {
        ply::PLYReader reader(path, 0);
        reader.read(&pool);
        r.read = reader.headerValid != 0;
        r.message = reader.headerProblem;
    } catch (const std::exception& e) {
        r.message = e.what();
    }
    if (r.read) addTriangles(pool, Axes::kPly, r);
    return r;
}

Reading readObj(const std::string& folder, const std::string& name) {
    Reading r;
    MeshPool pool;
    Box3 box;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> log;
    try {
        r.read = obj::readObjFile(pool, folder, name, 0, true, box, snaps, log) && log.empty();
    } catch (int) {
    }
    if (!log.empty()) r.message = log.back();
    if (r.read) addTriangles(pool, Axes::kZUp, r);
    return r;
}

Reading read3mf(const std::string& package) {
    Reading r;
    MeshPool pool;
    std::string part;
    try {
        if (!threemf::unzip3mfModel(package, part)) throw std::runtime_error("no model part");
        threemf::ThreeMfReader::fromBytes(part, pool).readModel(0);
        r.read = true;
    } catch (const std::exception& e) {
        r.message = e.what();
    }
    if (r.read) addTriangles(pool, Axes::kZUp, r);
    return r;
}

// lib3mf's placing of the package's triangles.
Reading readLib3mf(const std::string& package) {
    Reading r;
#ifdef KVQ_THREEMF_CHECK
    const ProcessResult p = runProcess({KVQ_THREEMF_CHECK, "triangles", package}, 60000);
    r.read = p.exitStatus == 0;
    r.message = p.err;
    std::istringstream lines(p.out);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream numbers(l);
        Triangle t;
        for (double& v : t) numbers >> v;
        r.triangles.push_back(t);
    }
#else
    (void)package;
#endif
    return r;
}

// The same triangles, each with its corners in the same turn, up to tolerance, after moving
// each set so its box starts at 0 (3MF recentres what it reads); why says what differs.
bool sameTriangles(std::vector<Triangle> got, std::vector<Triangle> want, double tolerance, std::string& why) {
    for (auto* set : {&got, &want}) {
        double lo[3] = {1e300, 1e300, 1e300};
        for (const Triangle& t : *set)
            for (size_t c = 0; c < 9; ++c) lo[c % 3] = std::min(lo[c % 3], t[c]);
        for (Triangle& t : *set)
            for (size_t c = 0; c < 9; ++c) t[c] -= lo[c % 3];
    }
    if (got.size() != want.size()) {
        why = std::to_string(got.size()) + " triangles where " + std::to_string(want.size()) + " are meant";
        return false;
    }
    std::vector<bool> used(got.size());
    for (const Triangle& w : want) {
        bool found = false;
        for (size_t i = 0; i < got.size() && !found; ++i)
            for (size_t turn = 0; turn < 3 && !used[i] && !found; ++turn) {
                bool near = true;
                for (size_t c = 0; c < 9 && near; ++c) near = std::fabs(got[i][(c + 3 * turn) % 9] - w[c]) <= tolerance;
                if (near) used[i] = found = true;
            }
        if (!found) {
            std::ostringstream s;
            s << "no triangle read matches";
            for (double v : w) s << " " << v;
            why = s.str();
            return false;
        }
    }
    return true;
}

int filesPerFormat() {
    const char* n = std::getenv("KVQ_MESH_VARIANTS");
    return n ? std::atoi(n) : 150;
}

// Writes the files of one format with the script; the folder of them.
std::string writeVariants(const TempDir& dir, const char* format, int seed, int files) {
    const std::string folder = dir.path() + "/" + format;
    std::filesystem::create_directories(folder);
    const ProcessResult w = runProcess({testPython(), KVQ_SOURCE_DIR "/tests/formats/mesh_variants.py", format,
                                        std::to_string(seed), std::to_string(files), folder});
    EXPECT_EQ(w.exitStatus, 0) << w.err;
    return folder;
}

// The reading against what the file means; "" when it agrees.
std::string judge(const Reading& ours, const Expected& e) {
    std::string why;
    if (e.read) {
        if (!ours.read) return "refused: " + ours.message;
        if (!sameTriangles(ours.triangles, e.triangles, 2e-3, why)) return "read wrong: " + why;
        return "";
    }
    if (ours.read) return "read (" + std::to_string(ours.triangles.size()) + " triangles) where a refusal naming '" +
                          e.refusal + "' is due";
    if (ours.message.find(e.refusal) == std::string::npos)
        return "refused without naming '" + e.refusal + "': " + ours.message;
    std::smatch line;
    if (e.line > 0 && !(std::regex_search(ours.message, line, std::regex("line ([0-9]+)")) && std::stoi(line[1]) == e.line))
        return "refused without naming line " + std::to_string(e.line) + ": " + ours.message;
    return "";
}

// Writes the format's files and judges every reading of them; read gives the reading of the
// file at a path, with its expectation.
void checkVariants(const char* format, int seed, const std::function<std::string(const std::string&, const Expected&)>& read) {
    LogCapture log;
    TempDir dir;
    const int files = filesPerFormat();
    const std::string folder = writeVariants(dir, format, seed, files);
    int bad = 0;
    for (int i = 0; i < files && bad < 10; ++i) {
        const std::string base = folder + "/" + std::to_string(i);
        const Expected e = readExpected(base + ".expect");
        const std::string verdict = read(base + "." + format, e);
        if (!verdict.empty() && ++bad) ADD_FAILURE() << format << " file " << i << " (" << e.variant << "): " << verdict;
    }
}

TEST(MeshVariants, PlyFilesOfEveryLayoutReadAsMeantOrRefusedWithTheirFault) {
    checkVariants("ply", 1001, [](const std::string& path, const Expected& e) { return judge(readPly(path), e); });
}

TEST(MeshVariants, ObjFilesOfEveryCornerFormReadAsMeantOrRefusedAtTheirLine) {
    checkVariants("obj", 2002, [](const std::string& path, const Expected& e) {
        const size_t slash = path.rfind('/');
        return judge(readObj(path.substr(0, slash), path.substr(slash + 1)), e);
    });
}

TEST(MeshVariants, ThreeMfModelsPlaceWhatLib3mfPlacesOrAreRefusedWithTheirFault) {
    checkVariants("3mf", 3003, [](const std::string& path, const Expected& e) {
        std::ifstream in(path, std::ios::binary);
        const std::string part((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string package = path + ".package.3mf";
        if (threemf::pack3mfPackage(package, part) != 0) return std::string("the package cannot be written");
        std::string verdict = judge(read3mf(package), e);
#ifdef KVQ_THREEMF_CHECK
        // The second reader agrees on every file read: the script wrote what the format means.
        if (verdict.empty() && e.read) {
            const Reading theirs = readLib3mf(package);
            std::string why;
            if (!theirs.read) verdict = "lib3mf cannot read it: " + theirs.message;
            else if (!sameTriangles(theirs.triangles, e.triangles, 2e-3, why)) verdict = "lib3mf places otherwise: " + why;
        }
#endif
        return verdict;
    });
}

}  // namespace mesh_variants
