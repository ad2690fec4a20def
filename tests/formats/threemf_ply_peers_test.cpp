// Cross-checks of the 3MF and PLY code with lib3mf, meshio and assimp.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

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
    // The faces are wound with their normals outwards and each edge is shared by two triangles, so
    // the surface is closed. Its volume is 10 * 10 * 10 / 6, about 166.7, wherever x puts it.
    PLXRmesh m("tet", 0, 0);
    m.vertices = {{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}, {x, 0, 10}};
    m.indices = {2, 1, 0, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    return m;
}

// Overwrites `vertices` with the vertex count and returns the triangle count. The two come from
// different places: triangles from the index lists of the meshes added to the pool, vertices from
// the positions the reader itself holds after read().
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
    // The helper's path is a build-time macro. Where it is undefined the body below is not
    // compiled at all, and the test reports a skip rather than a pass.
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
    // Puts the second tetrahedron, built at x 20 to 30, at 25 to 35, clear of the first one at 0
    // to 10.
    e.itemTransforms[1].setTranslation({5, 0, 0});
    ASSERT_EQ(threemf::pack3mfPackage(dir.file("ours.3mf"), threemf::write3mfModel(e)), 0);
    const ProcessResult r = runProcess({KVQ_THREEMF_CHECK, "read", dir.file("ours.3mf")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The writer gives each mesh two objects, one holding the mesh and one holding a component
    // that refers to it. Two meshes therefore make 4 objects, of which 2 are mesh objects, and one
    // build item each.
    EXPECT_EQ(r.out, "objects 4\nmeshobjects 2\nitems 2\n");

    // The other direction: the helper is asked for 3, and the reader must find three meshes of
    // four triangles, which is 12 indices each.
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
    // With -c, Python puts the first argument after the script in sys.argv[1], so the script
    // writes both files into the temporary directory.
    const ProcessResult w = runProcess({testPython(), "-c", script, dir.path()});
    ASSERT_EQ(w.exitStatus, 0) << w.err;
    for (const char* f : {"mio_ascii.ply", "mio_binary.ply"}) {
        size_t vertices = 0;
        // The script's points and faces are those of tetrahedron(0). A count of 4 vertices, not 4
        // * 3 = 12, shows that corners shared between faces are read as shared.
        EXPECT_EQ(plyTriangles(dir.file(f), vertices), 4u) << f;
        EXPECT_EQ(vertices, 4u) << f;
    }

    // meshio reads our three forms.
    PLXRmesh tet = tetrahedron(0);
    // A name's position is the format number handed to the writer, so reordering the names would
    // put the wrong form under each. The assimp step below also needs the file of format 2.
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
    // Each line is file name, points, cells, in the order the names were passed. The script sums
    // over all cell blocks, so the count does not depend on how meshio groups the faces.
    EXPECT_EQ(r.out, "le.ply 4 4\nbe.ply 4 4\nascii.ply 4 4\n");

    // assimp exports of our PLY.
    for (const char* format : {"ply", "plyb"}) {
        // Both outputs end in .ply, so the extension cannot tell assimp which variant to write;
        // the -f argument selects it.
        const std::string out = dir.file(std::string("assimp_") + format + ".ply");
        const ProcessResult x = runProcess({"assimp", "export", dir.file("ascii.ply"), out, std::string("-f") + format});
        ASSERT_EQ(x.exitStatus, 0) << x.out << x.err;
        size_t vertices = 0;
        // Only the triangle count is compared here; the vertex count is taken because the helper
        // requires somewhere to put it.
        EXPECT_EQ(plyTriangles(out, vertices), 4u) << format;
    }
}

TEST(PlyPeers, MeshtoolConvertsTo3mfAndPly) {
    LogCapture log;
    TempDir dir;
    // Two facets, despite the file name, hence the count of 2 expected after each conversion
    // below.
    writeFileOrDie(dir.file("cube.stl"),
                   "solid c\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
                   "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\nvertex 0 1 1\nendloop\nendfacet\nendsolid c\n");
    ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("cube.stl"), dir.file("c.3mf")}).exitStatus, 0);
    for (const char* form : {"--ply=be", "--ply=le", "--ply=ascii"}) {
        // Each form overwrites the same c.ply, so info has to run inside the loop, before the next
        // conversion replaces the file.
        ASSERT_EQ(runProcess({kMeshtool, "convert", dir.file("cube.stl"), dir.file("c.ply"), form}).exitStatus, 0) << form;
        const ProcessResult info = runProcess({kMeshtool, "info", dir.file("c.ply")});
        EXPECT_EQ(reportNumber(info.out, "triangles"), 2) << form << info.out << info.err;
    }
    const ProcessResult info = runProcess({kMeshtool, "info", dir.file("c.3mf")});
    EXPECT_EQ(reportNumber(info.out, "triangles"), 2) << info.out << info.err;
    // unzip -t unpacks each entry and checks its CRC without writing anything, so the package must
    // also be sound to a ZIP reader that knows nothing of 3MF.
    EXPECT_EQ(runProcess({"unzip", "-t", dir.file("c.3mf")}).exitStatus, 0);
}

namespace {

// The volume the triangles lib3mf places in a package enclose (their signed volumes summed).
double lib3mfVolume(const std::string& package, bool& read) {
    double volume = 0;
    // A volume of 0 is returned both for a flat model and when the helper failed or was not built.
    // Only `read` tells these apart, so callers must check it before they trust a small volume.
    read = false;
#ifdef KVQ_THREEMF_CHECK
    const ProcessResult p = runProcess({KVQ_THREEMF_CHECK, "triangles", package}, 60000);
    read = p.exitStatus == 0;
    std::istringstream lines(p.out);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream in(l);
        // One output line is one triangle: nine numbers, three corners of x, y, z. The zeros make
        // an empty or short line contribute a defined value.
        double c[9] = {};
        for (double& v : c) in >> v;
        // A sixth of the corners' triple product is the signed volume between the triangle and the
        // origin. For the tetrahedron at the origin, the three faces through the origin give 0 and
        // the slanted one gives 10 * (10 * 10) / 6, about 166.7. On a closed surface the sum does
        // not depend on where the origin lies.
        volume += (c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                   c[2] * (c[3] * c[7] - c[4] * c[6])) / 6;
    }
#else
    (void)package;
#endif
    // A mirroring transform turns the winding inside out and makes the sum negative, so the sign
    // is dropped.
    return std::fabs(volume);
}

}  // namespace

// Files that give no solid: no triangle at all (OBJ of vertices, lines or comments alone, an
// empty file, a PLY of no faces, a 3MF whose build is empty or places an object of no
// triangles), or a 3MF whose transforms flatten its object (all zeros, a component of no depth,
// rank one, a flat item over a turned component). meshtool refuses each naming why, for info and
// convert, and leaves the output file as it was; assimp finds no triangle in the OBJ and PLY files,
// and what lib3mf places from those packages encloses no volume. Thin and mirroring transforms
// that keep a volume are still read.
TEST(MeshtoolRefusals, FilesThatGiveNoSolidAreRefusedNamingWhy) {
    LogCapture log;
    TempDir dir;
    const std::string core = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
    auto model = [&](const std::string& resources, const std::string& build) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xmlns=\"" + core +
               "\">\n<resources>\n" + resources + "</resources>\n<build>\n" + build + "</build>\n</model>\n";
    };
    // The same corners and faces as tetrahedron(0), written as object 1 in 3MF text.
    const std::string tetra =
        "<object id=\"1\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\" /><vertex x=\"10\" y=\"0\" "
        "z=\"0\" /><vertex x=\"0\" y=\"10\" z=\"0\" /><vertex x=\"0\" y=\"0\" z=\"10\" /></vertices><triangles>"
        "<triangle v1=\"2\" v2=\"1\" v3=\"0\" /><triangle v1=\"0\" v2=\"1\" v3=\"3\" /><triangle v1=\"1\" v2=\"2\" "
        "v3=\"3\" /><triangle v1=\"2\" v2=\"0\" v3=\"3\" /></triangles></mesh></object>\n";
    // Adds object 2, which places object 1 through the given transform. A build item must name
    // object 2 for the component's transform to take part.
    auto wrapped = [&](const std::string& transform) {
        return tetra + "<object id=\"2\" type=\"model\"><components><component objectid=\"1\" transform=\"" + transform +
               "\" /></components></object>\n";
    };
    const std::string threeVertices = "v 0 0 0\nv 10 0 0\nv 0 10 0\n";
    // The kind decides both how a row's file is made and which second reader is asked about it
    // afterwards.
    enum Kind { kText, kPackage };
    // A transform lists the images of the three axes, then the translation. In the turned
    // component row the component is a plain rotation sending z to -y, and the item drops y: each
    // row of numbers looks harmless until the two are combined. In good-then-flat, one bad item
    // refuses the whole file although its first item encloses 166.7. The thin row scales z by
    // 0.01, which leaves about 1.67.
    const struct {
        const char* file;
        Kind kind;
        std::string bytes;  // the file, or a package's model part
        const char* refusal;  // nullptr: read
        bool volume;          // a package whose triangles lib3mf places enclose a volume
    } rows[] = {
        {"vertices.obj", kText, threeVertices, "holds no triangle", false},
        {"lines.obj", kText, threeVertices + "l 1 2\nl 2 3\np 1\n", "holds no triangle", false},
        {"comments.obj", kText, "# exported\n# nothing else\n", "holds no triangle", false},
        {"empty.obj", kText, "", "holds no triangle", false},
        {"nofaces.ply", kText,
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 0\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n",
         "holds no triangle", false},
        {"empty-build.3mf", kPackage, model(tetra, ""), "places no object", false},
        {"no-triangles.3mf", kPackage,
         model("<object id=\"1\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\" /></vertices>"
               "<triangles /></mesh></object>\n",
               "<item objectid=\"1\" />\n"),
         "places no triangle", false},
        {"zero-item.3mf", kPackage, model(tetra, "<item objectid=\"1\" transform=\"0 0 0 0 0 0 0 0 0 0 0 0\" />\n"),
         "singular", false},
        {"flat-component.3mf", kPackage, model(wrapped("1 0 0 0 1 0 0 0 0 0 0 5"), "<item objectid=\"2\" />\n"),
         "singular", false},
        {"rank-one-item.3mf", kPackage, model(tetra, "<item objectid=\"1\" transform=\"1 1 1 2 2 2 3 3 3 0 0 0\" />\n"),
         "singular", false},
        {"flat-item-over-turned-component.3mf", kPackage,
         model(wrapped("1 0 0 0 0 1 0 -1 0 0 0 0"), "<item objectid=\"2\" transform=\"1 0 0 0 0 0 0 0 1 0 0 0\" />\n"),
         "singular", false},
        {"good-then-flat.3mf", kPackage,
         model(tetra, "<item objectid=\"1\" />\n<item objectid=\"1\" transform=\"0 0 0 0 0 0 0 0 0 1 2 3\" />\n"),
         "singular", true},
        {"thin.3mf", kPackage, model(wrapped("1 0 0 0 1 0 0 0 0.01 0 0 0"), "<item objectid=\"2\" />\n"), nullptr, true},
        {"mirrored.3mf", kPackage, model(tetra, "<item objectid=\"1\" transform=\"-1 0 0 0 1 0 0 0 1 0 0 0\" />\n"),
         nullptr, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string in = dir.file(row.file);
        if (row.kind == kPackage) ASSERT_EQ(threemf::pack3mfPackage(in, row.bytes), 0);
        else writeFileOrDie(in, row.bytes);
        const std::string out = dir.file("out.stl");
        // Written afresh for each row, because a convert that succeeds replaces it.
        writeFileOrDie(out, "kept");
        const ProcessResult info = runProcess({kMeshtool, "info", in});
        const ProcessResult convert = runProcess({kMeshtool, "convert", in, out});
        if (!row.refusal) {
            EXPECT_EQ(info.exitStatus, 0) << info.err;
            // Both accepted rows place one tetrahedron, so neither a thin nor a mirroring
            // transform may lose a triangle.
            EXPECT_EQ(reportNumber(info.out, "triangles"), 4) << info.out;
            EXPECT_EQ(convert.exitStatus, 0) << convert.err;
        } else {
            for (const ProcessResult* p : {&info, &convert}) {
                EXPECT_NE(p->exitStatus, 0) << p->out;
                EXPECT_NE(p->err.find(row.refusal), std::string::npos) << p->err;
            }
            // A refused convert must not truncate, delete or partly write an output file that was
            // already there.
            EXPECT_EQ(readFileOrEmpty(out), "kept");
        }
        // The second readers' view of the same file.
        if (row.kind == kText) {
            const ProcessResult a = runProcess({"assimp", "info", in}, 60000);
            std::smatch kinds;
            // The capture may be read only after the search has matched, which the order of the
            // conditions ensures. A file assimp cannot load at all counts as holding no triangle.
            const bool triangles = a.exitStatus == 0 &&
                                   std::regex_search(a.out, kinds, std::regex(R"(Primitive Types:\s*(\S+))")) &&
                                   kinds[1].str().find("triangle") != std::string::npos;
            EXPECT_FALSE(triangles) << "assimp finds triangles: " << a.out;
            continue;
        }
        bool read = false;
        const double volume = lib3mfVolume(in, read);
#ifdef KVQ_THREEMF_CHECK
        // Without this, a failed helper run would return a volume of 0 and the flat rows would
        // pass.
        ASSERT_TRUE(read);
        // The bounds leave room on both sides: the smallest real volume is the thin row's, about
        // 1.67, while a flattened closed surface sums to 0 apart from rounding.
        if (row.volume)
            EXPECT_GT(volume, 1.0) << "lib3mf places no volume";
        else
            EXPECT_LT(volume, 1e-3) << "lib3mf places a volume of " << volume;
#endif
    }
}
