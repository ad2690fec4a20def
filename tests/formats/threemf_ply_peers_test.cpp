// Cross-checks of the 3MF and PLY code with lib3mf, meshio and assimp.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <regex>

#include "formats/ply/ply_reader.h"
#include "formats/ply/ply_writer.h"
#include "formats/threemf/threemf.h"
#include "log_capture.h"
#include "meshtool_report.h"
#include "model/mesh_pool.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

// Four tetrahedra faces: 4 vertices, 4 triangles.
PLXRmesh tetrahedron(float x) {
    PLXRmesh m("tet", 0, 0);
    m.vertices = {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}, {x, 0, 10}};
    m.indices = {2, 1, 0, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    return m;
}

size_t plyTriangles(const std::string& path, size_t& vertices) {
    MeshPool pool;
    ply::PLYReader reader(path, 0);
    reader.read(&pool);
    size_t t = 0;
    vertices = 0;
    for (const auto& m : pool.meshes) t += m.indices.size() / 3;
    vertices = reader.positions.size();
    return t;
}

}  // namespace

TEST(ThreeMfPeers, Lib3mfReadsOursAndWeReadLib3mfs) {
#ifndef KVQ_THREEMF_CHECK
    GTEST_SKIP() << "lib3mf is not installed";
#else
    LogCapture log;
    TempDir dir;
    MeshPool pool;
    pool.addMesh(tetrahedron(0));
    pool.addMesh(tetrahedron(20));
    threemf::ThreeMfExport e;
    e.pool = &pool;
    e.meshIndices = {0, 1};
    e.itemTransforms = {Matrix34(), Matrix34()};
    e.itemTransforms[1].setTranslation({5, 0, 0});
    ASSERT_EQ(threemf::pack3mfPackage(dir.file("ours.3mf"), threemf::write3mfModel(e)), 0);
    const ProcessResult r = runProcess({KVQ_THREEMF_CHECK, "read", dir.file("ours.3mf")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "objects 4\nmeshobjects 2\nitems 2\n");

    ASSERT_EQ(runProcess({KVQ_THREEMF_CHECK, "write", dir.file("theirs.3mf"), "3"}).exitStatus, 0);
    std::string part;
    ASSERT_TRUE(threemf::unzip3mfModel(dir.file("theirs.3mf"), part));
    MeshPool back;
    threemf::ThreeMfReader::fromBytes(part, back).readModel(0);
    ASSERT_EQ(back.meshes.size(), 3u);
    for (const auto& m : back.meshes) EXPECT_EQ(m.indices.size(), 12u);
#endif
}

TEST(PlyPeers, MeshioAndAssimp) {
    LogCapture log;
    TempDir dir;
    // meshio comes from the Debian package, so Debian's own interpreter runs it.
    // meshio writes ASCII and binary files of a tetrahedron.
    const std::string script =
        "import meshio, sys\n"
        "pts = [[0.0,0,0],[10.0,0,0],[0.0,10,0],[0.0,0,10]]\n"
        "cells = [('triangle', [[2,1,0],[0,1,3],[1,2,3],[2,0,3]])]\n"
        "m = meshio.Mesh(pts, cells)\n"
        "meshio.write(sys.argv[1] + '/mio_ascii.ply', m, file_format='ply', binary=False)\n"
        "meshio.write(sys.argv[1] + '/mio_binary.ply', m, file_format='ply', binary=True)\n";
    const ProcessResult w = runProcess({testPython(), "-c", script, dir.path()});
    ASSERT_EQ(w.exitStatus, 0) << w.err;
    for (const char* f : {"mio_ascii.ply", "mio_binary.ply"}) {
        size_t vertices = 0;
        EXPECT_EQ(plyTriangles(dir.file(f), vertices), 4u) << f;
        EXPECT_EQ(vertices, 4u) << f;
    }

    // meshio reads our three forms.
    PLXRmesh tet = tetrahedron(0);
    const char* ours[] = {"le.ply", "be.ply", "ascii.ply"};
    for (int format = 0; format < 3; ++format)
        ASSERT_EQ(ply::PLYWriter().write(&tet, format, dir.file(ours[format])), 0);
    const std::string readBack =
        "import meshio, sys\n"
        "for f in sys.argv[2:]:\n"
        "    m = meshio.read(sys.argv[1] + '/' + f)\n"
        "    print(f, len(m.points), sum(len(c.data) for c in m.cells))\n";
    const ProcessResult r = runProcess({testPython(), "-c", readBack, dir.path(), ours[0], ours[1], ours[2]});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "le.ply 4 4\nbe.ply 4 4\nascii.ply 4 4\n");

    // assimp exports of our PLY.
    for (const char* format : {"ply", "plyb"}) {
        const std::string out = dir.file(std::string("assimp_") + format + ".ply");
        const ProcessResult x = runProcess({"assimp", "export", dir.file("ascii.ply"), out, std::string("-f") + format});
        ASSERT_EQ(x.exitStatus, 0) << x.out << x.err;
        size_t vertices = 0;
        EXPECT_EQ(plyTriangles(out, vertices), 4u) << format;
    }
}

TEST(PlyPeers, MeshtoolConvertsTo3mfAndPly) {
    LogCapture log;
    TempDir dir;
    writeFileOrDie(dir.file("cube.stl"),
                   "solid c\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
                   "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 1\nendloop\nendfacet\nendsolid c\n");
    ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("cube.stl"), dir.file("c.3mf")}).exitStatus, 0);
    for (const char* form : {"--ply=be", "--ply=le", "--ply=ascii"}) {
        ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("cube.stl"), dir.file("c.ply"), form}).exitStatus, 0) << form;
        const ProcessResult info = runProcess({kMeshtool, "info", dir.file("c.ply")});
        EXPECT_EQ(reportNumber(info.out, "triangles"), 2) << form << info.out << info.err;
    }
    const ProcessResult info = runProcess({kMeshtool, "info", dir.file("c.3mf")});
    EXPECT_EQ(reportNumber(info.out, "triangles"), 2) << info.out << info.err;
    EXPECT_EQ(runProcess({"unzip", "-t", dir.file("c.3mf")}).exitStatus, 0);
}
