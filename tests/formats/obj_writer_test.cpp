/*
 * Builds small scenes in memory, writes them as OBJ or OFF text and compares the lines that come
 * out. Each scene case fills a fresh mesh pool and scene, whose models refer to meshes by their
 * index in the pool, and is written twice, the second time under a locale with a decimal comma.
 * The remaining tests cover the variant with normals, which writes mesh by mesh with a running
 * vertex offset, and the export to files, including failing streams and folders.
 */
#include "formats/obj/obj_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>
#include <sstream>

#include "kvq_test_util.h"
#include "log_capture.h"
#include "temp_xdg.h"

using namespace kvqtest;

namespace {

// A stand-alone list of 36 corners, 12 triangles, with no vertex shared. The positions do not form
// a real cube; the cases using it look at vertex counts and face numbers.
PLXRmesh cube36(const std::string& name) {
    PLXRmesh m(name, 0, 0xff808080u);
    for (int i = 0; i < 36; ++i) {
        m.vertices.push_back({float(i % 2), float((i / 2) % 2), float(i / 4)});
        m.indices.push_back(static_cast<uint32_t>(i));
    }
    m.box.fromVertices(m.vertices);
    return m;
}

PLXRmesh triangleAt(float x, float y, float z, const std::string& name = "t") {
    PLXRmesh m(name, 0, 0xff808080u);
    m.vertices = {{x, y, z}, {x + 1, y, z}, {x, y + 1, z}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.indices = {0, 1, 2};
    m.box.fromVertices(m.vertices);
    return m;
}

std::string objText(const MeshPool& pool, const Scene& scene, bool selectedOnly = false, bool onePlate = false,
                    int plate = 0) {
    std::ostringstream out;
    EXPECT_TRUE(obj::writeObjFile(out, pool, scene, selectedOnly, onePlate, plate));
    return out.str();
}

// Returns the lines that begin with prefix. The blank in a prefix such as "v " matters, because a
// bare "v" would pick up "vn" lines as well.
std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Numbers are written the same whatever locale the program runs under.
class CommaDecimal : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

}  // namespace

TEST(ObjWriter, SceneTexts) {
    LogCapture log;
    struct Case {
        const char* name;
        std::function<void(MeshPool&, Scene&)> build;
        bool selectedOnly;
        bool onePlate;
        std::vector<std::string> v;  // expected "v" lines (empty: check count only)
        std::vector<std::string> f;
        size_t vCount;
    };
    const Case cases[] = {
        {"empty scene", [](MeshPool&, Scene&) {}, false, false, {}, {}, 0},
        {"two cubes",
         [](MeshPool& p, Scene& s) {
             p.addMesh(cube36("a"));
             p.addMesh(cube36("b"));
             s.models = {SceneModel(0, p), SceneModel(1, p)};
         },
         false, false, {}, {}, 72},
        {"z = 0 keeps its sign, hidden group and deleted model left out",
         [](MeshPool& p, Scene& s) {
             // Scene (x, y, z) is written as (x, -z, y), so (1, 2, 0) becomes 1, -0, 2 and the
             // negated zero prints with its sign. The hidden group's child is itself visible, so
             // the group's flag has to cover what is inside it.
             p.addMesh(triangleAt(1, 2, 0));
             SceneModel hidden(std::vector<SceneModel>{SceneModel(0, p)});
             hidden.visible = 0;
             SceneModel deleted(0, p);
             deleted.deleted = 1;
             s.models = {SceneModel(0, p), hidden, deleted};
         },
         false, false,
         {"v 1.000000 -0.000000 2.000000", "v 2.000000 -0.000000 2.000000", "v 1.000000 -0.000000 3.000000"},
         {"f 1 2 3"}, 3},
        {"selection at every depth; a bed-fit status other than 0",
         [](MeshPool& p, Scene& s) {
             // Of the three selected entries the group contributes just its selected child, and
             // unfit is left out because of its bedStatus, which leaves one triangle.
             p.addMesh(triangleAt(0, 0, 5));
             SceneModel in(0, p);
             in.selected = 1;
             SceneModel out(0, p);
             SceneModel group(std::vector<SceneModel>{in, out});
             group.selected = 1;
             SceneModel unfit(0, p);
             unfit.selected = 1;
             unfit.bedStatus = 2;
             s.models = {group, unfit};
         },
         true, false, {}, {"f 1 2 3"}, 3},
        {"text letters under the one object line",
         [](MeshPool&, Scene& s) {
             SceneModel t;
             t.modelType = kTextModel;
             t.text.letters = {triangleAt(0, 0, 1), triangleAt(5, 0, 1)};
             s.models = {t};
         },
         false, false, {}, {"f 1 2 3", "f 4 5 6"}, 6},
        {"one plate placed by the bed transform",
         [](MeshPool& p, Scene& s) {
             // The vertices start at x = 10, not 100: with onePlate set the bed transform takes
             // the place of the local one. The other model sits on bed 0 while plate 1 is written.
             p.addMesh(triangleAt(0, 0, 0));
             SceneModel on(0, p);
             on.bedIndex = 1;
             on.localTransform.setTranslation({100, 100, 100});
             on.bedTransform.setTranslation({10, 0, 0});
             SceneModel other(0, p);
             other.bedIndex = 0;
             s.models = {on, other};
         },
         false, true,
         {"v 10.000000 -0.000000 0.000000", "v 11.000000 -0.000000 0.000000", "v 10.000000 -0.000000 1.000000"},
         {"f 1 2 3"}, 3},
        {"indexed mesh then a soup",
         [](MeshPool& p, Scene& s) {
             // The quad's four vertices are written once and shared by two faces, so the next mesh
             // starts at number 5 and the total is 4 + 3 = 7.
             PLXRmesh quad("q", 0, 0xff808080u);
             quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
             quad.indices = {0, 1, 2, 0, 2, 3};
             p.addMesh(quad);
             p.addMesh(triangleAt(0, 0, 0));
             s.models = {SceneModel(0, p), SceneModel(1, p)};
         },
         false, false, {}, {"f 1 2 3", "f 1 3 4", "f 5 6 7"}, 7},
    };
    for (const auto& c : cases) {
        MeshPool pool;
        Scene scene;
        c.build(pool, scene);
        const std::string text = objText(pool, scene, c.selectedOnly, c.onePlate, 1);
        EXPECT_EQ(text.rfind("o KVQobj_file\n", 0), 0u) << c.name;
        EXPECT_EQ(lines(text, "o ").size(), 1u) << c.name;
        const auto v = lines(text, "v ");
        EXPECT_EQ(v.size(), c.vCount) << c.name;
        if (!c.v.empty()) {
            EXPECT_EQ(v, c.v) << c.name;
        }
        const auto f = lines(text, "f ");
        if (!c.f.empty()) {
            EXPECT_EQ(f, c.f) << c.name;
        }
        // A count of 72 picks out the two cubes. Face 11 ends the first at vertex 36, and face 12
        // starts the second at 37.
        if (c.vCount == 72) {
            ASSERT_EQ(f.size(), 24u);
            EXPECT_EQ(f[0], "f 1 2 3");
            EXPECT_EQ(f[11], "f 34 35 36");
            EXPECT_EQ(f[12], "f 37 38 39");
            EXPECT_EQ(f[23], "f 70 71 72");
        }
        if (c.vCount == 0) {
            EXPECT_EQ(text, "o KVQobj_file\n");
        }

        // The same text under a program locale with a decimal comma.
        const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
        // A new string stream takes the global locale when it is created, so the locale has to be
        // set before this call. EXPECT rather than ASSERT lets a mismatch go on to the next line,
        // which puts the old locale back.
        EXPECT_EQ(objText(pool, scene, c.selectedOnly, c.onePlate, 1), text) << c.name;
        std::locale::global(before);
    }
}

// Swapping the last two corners turns triangle 1 2 3 into 1 3 2. The quad, numbered 4 to 7, is cut
// along the diagonal 5-7 into 4 7 5 and 7 6 5. The offset grows by the vertices written, 3 and
// then 4.
TEST(ObjWriter, NormalsVariantSwapsWindingAndSplitsQuads) {
    PLXRmesh tri = triangleAt(0, 0, 0, "tri");
    PLXRmesh quad("quad", 0, 0xff808080u);
    quad.primitiveMode = 7;
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.normals.assign(4, {0, 1, 0});
    quad.indices = {0, 1, 2, 3};
    std::ostringstream out;
    int offset = 0;
    obj::writeObjMeshWithNormals(out, tri, offset, Matrix34(), 4);
    obj::writeObjMeshWithNormals(out, quad, offset, Matrix34(), 5);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(lines(out.str(), "o "), (std::vector<std::string>{"o tri4", "o quad5"}));
    EXPECT_EQ(lines(out.str(), "f "), (std::vector<std::string>{"f 1//1 3//3 2//2", "f 4//4 7//7 5//5", "f 7//7 6//6 5//5"}));
    // Normals change axes as positions do: (0, 0, 1) is written as (0, -1, 0).
    EXPECT_EQ(lines(out.str(), "vn ")[0], "vn 0.000000 -1.000000 0.000000");
    EXPECT_EQ(lines(out.str(), "vn ")[3], "vn 0.000000 -0.000000 1.000000");
}

TEST(ObjWriter, OffAndFailures) {
    LogCapture log;
    const float tri[9] = {0, 0, 0, 12.5f, 0, -3, 0, 1e-7f, 0};
    std::ostringstream out;
    ASSERT_TRUE(obj::writeOff(out, tri, 1));
    // The second line gives 3 vertices, 1 face and 3 edges. Coordinates keep their axes and use
    // the stream's short number format, not six fixed decimals.
    EXPECT_EQ(out.str(), "OFF\n3 1 3\n0 0 0\n12.5 0 -3\n0 1e-07 0\n3 0 1 2\n");

    TempDir dir;
    MeshPool pool;
    pool.addMesh(triangleAt(0, 0, 0));
    Scene scene;
    scene.models = {SceneModel(0, pool)};
    // Given a path without an extension, the export adds .off itself.
    ASSERT_TRUE(obj::exportOffFile(dir.file("s"), pool, scene, false));
    EXPECT_EQ(lines(readFileOrEmpty(dir.file("s.off")), "3 0 1 2").size(), 1u);
    ASSERT_TRUE(obj::exportObjFile(dir.file("s.obj"), pool, scene, false));
    EXPECT_EQ(lines(readFileOrEmpty(dir.file("s.obj")), "f ").size(), 1u);
    EXPECT_FALSE(obj::exportObjFile(dir.file("missing/s.obj"), pool, scene, false));
    EXPECT_FALSE(obj::exportOffFile(dir.file("missing/s.off"), pool, scene, false));

    std::ostringstream failing;
    failing.setstate(std::ios::badbit);
    EXPECT_FALSE(obj::writeObjFile(failing, pool, scene, false, false, 0));
}
