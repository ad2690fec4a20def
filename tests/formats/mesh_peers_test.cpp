// Cross-checks with other programs: admesh, assimp, unzip, and our meshtool.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "formats/obj/obj_reader.h"
#include "formats/stl/stl_file.h"
#include "log_capture.h"
#include "meshtool_report.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// An open box of five faces as quads: 10 triangles.
const char* kBoxObj =
    "mtllib box.mtl\n"
    "o box\n"
    "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nv 10 0 10\nv 10 10 10\nv 0 10 10\n"
    "usemtl Red\n"
    "f 1 4 3 2\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
// The pure red given here is what the info test later looks for as "diffuse 0xff0000ff", so the
// two must change together.
const char* kBoxMtl = "newmtl Red\nKd 1 0 0\n";
// Two triangles that make a unit square. "vertex 1 1 0" occurs once, in the second facet, and the
// info test finds that text to damage it.
const char* kTwoFacetStl =
    "solid two\n"
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
    "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\n"
    "endsolid two\n";

// Counts the first mesh only. A failed read gives 0, so a comparison with the expected count fails
// without a separate check. Note that readStlFile signals success with 0.
size_t stlTriangles(const std::string& path) {
    std::vector<PLXRmesh> meshes;
    Box3 b;
    if (stl::readStlFile(path, meshes, 0, b) != 0 || meshes.empty()) return 0;
    return meshes[0].indices.size() / 3;
}

// As stlTriangles, but readObjFile takes folder and name apart and signals success with true.
size_t objTriangles(const std::string& folder, const std::string& name) {
    MeshPool pool;
    std::vector<SnapPoint> snaps;
    std::vector<std::string> log;
    Box3 b;
    if (!obj::readObjFile(pool, folder, name, 0, true, b, snaps, log)) return 0;
    return pool.meshes.empty() ? 0 : pool.meshes[0].indices.size() / 3;
}

class MeshPeers : public ::testing::Test {
protected:
    // Runs before each test. The material file goes beside box.obj because its mtllib line names
    // it without a folder.
    void SetUp() override {
        writeFileOrDie(dir.file("box.obj"), kBoxObj);
        writeFileOrDie(dir.file("box.mtl"), kBoxMtl);
        writeFileOrDie(dir.file("two.stl"), kTwoFacetStl);
    }
    LogCapture log;
    TempDir dir;
};

}  // namespace

TEST_F(MeshPeers, MeshtoolInfoAndConvert) {
    const struct {
        const char* file;
        int triangles;
        const char* format;
    } infos[] = {{"box.obj", 10, "OBJ"}, {"two.stl", 2, "STL (ASCII)"}};
    for (const auto& i : infos) {
        const ProcessResult r = runProcess({kMeshtool, "info", dir.file(i.file)});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(reportNumber(r.out, "triangles"), i.triangles) << r.out;
        EXPECT_NE(r.out.find(std::string("format: ") + i.format), std::string::npos) << r.out;
    }
    EXPECT_NE(runProcess({kMeshtool, "info", dir.file("missing.obj")}).exitStatus, 0);
    // Refusals name their reason.
    std::string nan = kTwoFacetStl, cut = kTwoFacetStl;
    // 12 is the length of the text replaced, so only the y of that one vertex changes.
    nan.replace(nan.find("vertex 1 1 0"), 12, "vertex 1 nan 0");
    // Keeps 8 characters of the match, "vertex 1", so the file ends after the x of a vertex,
    // inside an open facet.
    cut.resize(cut.find("vertex 1 1 0") + 8);
    writeFileOrDie(dir.file("nan.stl"), nan);
    writeFileOrDie(dir.file("cut.stl"), cut);
    // The first entry spells out its type because the list's element type is deduced from it; the
    // second can then be bare braces.
    for (const auto& [file, reason] : {std::pair<const char*, const char*>{"nan.stl", "not a finite number"},
                                       {"cut.stl", "cut short"}}) {
        const ProcessResult r = runProcess({kMeshtool, "info", dir.file(file)});
        EXPECT_EQ(r.exitStatus, 1) << file;
        EXPECT_NE(r.err.find(reason), std::string::npos) << file << r.err;
    }
    // The colour is stored only in box.mtl, so finding it shows that the mtllib reference was
    // followed.
    EXPECT_NE(runProcess({kMeshtool, "info", dir.file("box.obj")}).out.find("diffuse 0xff0000ff"), std::string::npos);

    for (const std::string out : {"a.stl", "b.obj", "c.off"}) {
        const ProcessResult r = runProcess({kMeshtool, "convert", dir.file("box.obj"), dir.file(out)});
        EXPECT_EQ(r.exitStatus, 0) << out << r.err;
    }
    // Asserted, since the loop below reads this file.
    ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("box.obj"), dir.file("ascii.stl"), "--ascii"}).exitStatus, 0);
    for (const char* f : {"a.stl", "ascii.stl"}) {
        const ProcessResult a = runProcess({"admesh", dir.file(f)});
        EXPECT_EQ(a.exitStatus, 0) << a.err;
        EXPECT_EQ(reportNumber(a.out, "Number of facets"), 10) << a.out;
        EXPECT_EQ(stlTriangles(dir.file(f)), 10u);
    }
    EXPECT_EQ(objTriangles(dir.path(), "b.obj"), 10u);
    // The OFF header counts vertices, faces and edges. Each triangle is written with its own three
    // corners, so 10 triangles give 30 vertices, not the box's 8, and 30 edges.
    EXPECT_NE(readFileOrEmpty(dir.file("c.off")).find("OFF\n30 10 30\n"), std::string::npos);
}

TEST_F(MeshPeers, AssimpReadsOursAndWeReadAssimps) {
    ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("box.obj"), dir.file("ours.obj")}).exitStatus, 0);
    const ProcessResult info = runProcess({"assimp", "info", dir.file("ours.obj")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(reportNumber(info.out, "Faces"), 10);

    // The second column holds assimp's own export ids: text STL, binary STL, and OBJ without a
    // material file.
    const struct {
        const char* out;
        const char* format;
    } exports[] = {{"as_ascii.stl", "stl"}, {"as_binary.stl", "stlb"}, {"as.obj", "objnomtl"}};
    for (const auto& e : exports) {
        const ProcessResult r = runProcess({"assimp", "export", dir.file("box.obj"), dir.file(e.out), std::string("-f") + e.format});
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const std::string out = e.out;
        // The extension picks the reader: "as_binary.stl" goes to stlTriangles, "as.obj" to
        // objTriangles.
        const size_t n = out.find(".stl") != std::string::npos ? stlTriangles(dir.file(out)) : objTriangles(dir.path(), out);
        EXPECT_EQ(n, 10u) << e.out;
    }
}

TEST_F(MeshPeers, MeshtoolPackAndUnpack) {
    std::filesystem::create_directories(dir.file("kit/cat"));
    // The contents are plain words, not a real image or document: the test is about bytes and
    // paths surviving the round trip.
    writeFileOrDie(dir.file("kit/icon.png"), "icon");
    writeFileOrDie(dir.file("kit/cat/a.kvq"), "doc");
    ASSERT_EQ(runProcess({kMeshtool, "pack", dir.file("kit"), dir.file("kit.kvz")}).exitStatus, 0);
    // With -t unzip checks every entry against its stored checksum and extracts nothing.
    EXPECT_EQ(runProcess({"unzip", "-t", dir.file("kit.kvz")}).exitStatus, 0);
    ASSERT_EQ(runProcess({kMeshtool, "unpack", dir.file("kit.kvz"), dir.file("out")}).exitStatus, 0);
    // Entry paths are relative to the packed folder, so there is no "kit" level under "out".
    EXPECT_EQ(readFileOrEmpty(dir.file("out/cat/a.kvq")), "doc");
    EXPECT_EQ(readFileOrEmpty(dir.file("out/icon.png")), "icon");
}
