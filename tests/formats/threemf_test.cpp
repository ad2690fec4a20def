/*
 * Tests the 3MF reader, writer and package code, mostly on model text put together in memory. The
 * model() helper wraps resources and build items into a document, read() runs it through
 * ThreeMfReader into a pool that already holds meshes, and tables of cases compare the new meshes
 * or the error text. Writer output is compared as text and then fed back to the reader, which
 * recentres what it reads, so the round trip allows for that shift. The package tests pack and
 * unpack ZIP files in a temporary directory and check which entry is taken as the model part.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <functional>

#include "formats/threemf/threemf.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "zip_fixture.h"

using namespace threemf;

namespace {

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The three texts are inserted as they are, without escaping. `attrs` directly follows the element
// name, so it must begin with a space, as in " unit=\"inch\"".
std::string model(const std::string& resources, const std::string& build, const std::string& attrs = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model" + attrs +
           " xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n" + resources +
           "</resources>\n<build>\n" + build + "</build>\n</model>\n";
}

// A right triangle with legs of 10 in the file's z = 0 plane. Its id 1 is what kWrapper and fanOut
// refer to, so one of their documents must include it.
const std::string kTriangleObject =
    "<object id=\"1\" type=\"model\"><mesh><vertices>"
    "<vertex x=\"0\" y=\"0\" z=\"0\" /><vertex x=\"10\" y=\"0\" z=\"0\" /><vertex x=\"0\" y=\"10\" z=\"0\" />"
    "</vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\" /></triangles></mesh></object>\n";
// Object 2 places object 1 through a component without a transform, the same shape of document the
// writer produces.
const std::string kWrapper = "<object id=\"2\" type=\"model\"><components><component objectid=\"1\" /></components></object>\n";
// The whole attribute, name included, ready to be inserted into an item element.
const std::string kIdentity = "transform=\"1 0 0 0 1 0 0 0 1 0 0 0\"";

// Objects 10, 11, ... each holding `width` components of the next; the last level names the
// triangle object 1, so a small file asks for width^levels placements.
std::string fanOut(int levels, int width) {
    std::string resources = kTriangleObject;
    for (int l = 0; l < levels; ++l) {
        // With 6 levels of width 10 the objects are 10 to 15: 10 names 11, and so on, and 15 names
        // object 1. Sixty component elements thus ask for 10^6 placements. Each object refers to
        // one that comes later in the text, apart from the last.
        const std::string next = l + 1 == levels ? "1" : std::to_string(11 + l);
        resources += "<object id=\"" + std::to_string(10 + l) + "\"><components>";
        for (int w = 0; w < width; ++w) resources += "<component objectid=\"" + next + "\" />";
        resources += "</components></object>\n";
    }
    return model(resources, "<item objectid=\"10\" />\n");
}

// The outcome of one read. An empty `error` means that readModel returned normally, and `finished`
// counts the calls of the completion callback.
struct Read3mf {
    MeshPool pool;
    std::string error;
    int finished = 0;
};

void read(Read3mf& r, const std::string& bytes) {
    // Four meshes are in the pool beforehand, so new ones start at index 4. This shows that the
    // reader appends, names meshes by pool index, and leaves earlier meshes alone when it fails.
    for (int i = 0; i < 4; ++i) r.pool.addMesh(PLXRmesh("before", 0, 0));
    ThreeMfReader reader = ThreeMfReader::fromBytes(bytes, r.pool, nullptr, nullptr, [&](void*) { ++r.finished; });
    try {
        // The colour must turn up as the diffuse colour of each new mesh; the first case checks
        // it.
        reader.readModel(0xff00ff00u);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
}

// Compares each coordinate on its own, without stopping the test, so one run reports all that are
// off. The tolerance covers float rounding and the six decimals the writer prints.
void expectNear(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

}  // namespace

TEST(ThreeMfReader, Models) {
    LogCapture log;
    struct Case {
        const char* name;
        std::string bytes;
        // Counted on top of the four meshes that read() adds first.
        size_t meshes;        // new meshes
        std::string error;    // part of the exception text
        // May be nullptr where the mesh count and error text say enough.
        std::function<void(const Read3mf&)> check;
    };
    // An object with a single vertex of the given attributes and no triangles. The expected errors
    // concern the attributes, so they must be raised before the build is refused for placing no
    // triangle.
    auto vertexLine = [](const char* attrs) {
        return model("<object id=\"1\"><mesh><vertices><vertex " + std::string(attrs) +
                         " /></vertices><triangles /></mesh></object>\n",
                     "<item objectid=\"1\" />\n");
    };
    // Expected coordinates are in scene axes, where file (x, y, z) becomes (x, z, -y), after the
    // model is centred in x and z and its lowest point set at y = 0. In the inch case the leg of
    // 10 becomes 254 mm, and centring puts its ends at -127 and 127.
    const Case cases[] = {
        {"one triangle through a component", model(kTriangleObject + kWrapper, "<item objectid=\"2\" " + kIdentity + " />\n"), 1, "",
         [](const Read3mf& r) {
             const PLXRmesh& m = r.pool.meshes[4];
             EXPECT_EQ(m.name, "4");
             EXPECT_EQ(m.modelId, 15);
             EXPECT_EQ(m.material.diffuse, 0xff00ff00u);
             ASSERT_EQ(m.vertices.size(), 3u);
             // The file's corners (0, 0, 0), (10, 0, 0) and (0, 10, 0) become (0, 0, 0), (10, 0,
             // 0) and (0, 0, -10) in the scene. Their box has its centre at x 5, z -5, so each
             // corner is moved by (-5, 0, 5).
             expectNear(m.vertices[0], {-5, 0, 5});
             expectNear(m.vertices[1], {5, 0, 5});
             expectNear(m.vertices[2], {-5, 0, -5});
             EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
         }},
        {"two items, one recentring box",
         model(kTriangleObject + kWrapper,
               "<item objectid=\"2\" " + kIdentity + " />\n<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 20 0 0\" />\n"),
         2, "",
         [](const Read3mf& r) {
             // The box spans both items, x 0 to 30, so both move by -15. Centring each item by
             // itself would lose the distance between them and give -5 and 5 here.
             expectNear(r.pool.meshes[4].vertices[0], {-15, 0, 5});
             expectNear(r.pool.meshes[5].vertices[1], {15, 0, 5});
             EXPECT_EQ(r.pool.meshes[5].name, "5");
         }},
        {"item without transform, item on a mesh object",
         model(kTriangleObject + kWrapper, "<item objectid=\"2\" />\n<item objectid=\"1\" />\n"), 2, "", nullptr},
        {"inch", model(kTriangleObject, "<item objectid=\"1\" />\n", " unit=\"inch\""), 1, "",
         [](const Read3mf& r) { expectNear(r.pool.meshes[4].vertices[1], {127, 0, 127}); }},
        {"malformed XML", "<model><resources>", 0, "malformed XML", nullptr},
        {"no build", "<model><resources /></model>", 0, "no <build>", nullptr},
        {"no id", model("<object><mesh /></object>\n", ""), 0, "without \"id\"", nullptr},
        {"no x", vertexLine("y=\"0\" z=\"0\""), 0, "without \"x\"", nullptr},
        {"no v2", model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\" /></vertices><triangles>"
                        "<triangle v1=\"0\" v3=\"0\" /></triangles></mesh></object>\n", ""),
         0, "without \"v2\"", nullptr},
        {"no objectid", model(kTriangleObject, "<item />\n"), 0, "without \"objectid\"", nullptr},
        {"index out of range", model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\" /></vertices>"
                                     "<triangles><triangle v1=\"0\" v2=\"0\" v3=\"1\" /></triangles></mesh></object>\n", ""),
         0, "outside object 1", nullptr},
        {"missing object", model(kTriangleObject, "<item objectid=\"9\" />\n"), 0, "missing object 9", nullptr},
        {"nested components",
         model(kTriangleObject + kWrapper +
                   "<object id=\"3\"><components><component objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 0 0 7\" />"
                   "<component objectid=\"1\" /></components></object>\n",
               "<item objectid=\"3\" />\n"),
         2, "",
         [](const Read3mf& r) {
             // The second copy stands 7 higher (file z is scene y); the lowest point is at 0.
             EXPECT_NEAR(r.pool.meshes[4].vertices[0].y, 7, 1e-4);
             EXPECT_NEAR(r.pool.meshes[5].vertices[0].y, 0, 1e-4);
         }},
        {"component cycle",
         model("<object id=\"5\"><components><component objectid=\"5\" /></components></object>\n",
               "<item objectid=\"5\" />\n"),
         0, "nest too deeply", nullptr},
        {"components that multiply", fanOut(6, 10), 0, "too many placed objects", nullptr},
        {"component naming a missing object",
         model("<object id=\"5\"><components><component objectid=\"6\" /></components></object>\n",
               "<item objectid=\"5\" />\n"),
         0, "component refers to missing object 6", nullptr},
        // A build that places nothing, or flattens what it places, gives no solid; a refused
        // build adds no mesh, not even the items before the one refused.
        {"empty build", model(kTriangleObject, ""), 0, "places no object", nullptr},
        {"an item of no triangles",
         model("<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\" /></vertices><triangles />"
               "</mesh></object>\n", "<item objectid=\"1\" />\n"),
         0, "places no triangle", nullptr},
        {"a good item, then one of a singular transform",
         model(kTriangleObject, "<item objectid=\"1\" />\n<item objectid=\"1\" transform=\"0 0 0 0 0 0 0 0 0 0 0 0\" />\n"),
         0, "singular", nullptr},
        {"a component flattening its object",
         model(kTriangleObject + "<object id=\"2\"><components><component objectid=\"1\" transform=\"1 0 0 0 0 0 0 0 1 0 0 0\" />"
               "</components></object>\n", "<item objectid=\"2\" />\n"),
         0, "singular", nullptr},
        {"number that is not one", vertexLine("x=\"one\" y=\"0\" z=\"0\""), 0, "not a number", nullptr},
        {"number out of range", vertexLine("x=\"1e99\" y=\"0\" z=\"0\""), 0, "out of range", nullptr},
        // The parser skips a processing instruction up to "?>", not the first ">": read the other
        // way, the quote in "x=" hid 300,000 levels that the parser then recursed into.
        {"deep nesting behind a processing instruction", "<?pi > <b x=\" ?><model>" + repeated("<a>", 300000), 0,
         "nested too deep", nullptr},
    };
    for (const auto& c : cases) {
        Read3mf r;
        read(r, c.bytes);
        // Searching for an empty text succeeds at once, so this line says nothing about rows that
        // expect success. The next line covers those by requiring an empty error.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_EQ(r.error.empty(), c.error.empty()) << c.name << ": " << r.error;
        EXPECT_EQ(r.pool.meshes.size(), 4 + c.meshes) << c.name;
        // The completion callback runs once after a successful read and is not called when the
        // read throws.
        EXPECT_EQ(r.finished, c.error.empty() ? 1 : 0) << c.name;
        // The checks index the pool from 4 upwards without testing its size, so they run only when
        // the count is right.
        if (c.check && r.pool.meshes.size() == 4 + c.meshes) c.check(r);
    }
    // A transform is twelve numbers: with fewer or more the place of the object is unknown.
    const Matrix34 twelve = parse3mfTransform(" 1 0 0\t0 1 0\n0 0 1 5 6 7 ");
    // The text mixes spaces, a tab and a line break and has blanks at both ends, all of which are
    // accepted. The last three numbers are the translation, still in file axes: the change to
    // scene axes is not made here.
    EXPECT_EQ(twelve.translation(), Vec3(5, 6, 7));
    EXPECT_EQ(twelve.axis(0), Vec3(1, 0, 0));
    // These hold none, ten and thirteen numbers.
    for (const char* wrong : {"", "1 0 0 0 1 0 0 0 1 5", "1 0 0 0 1 0 0 0 1 5 6 7 8"})
        EXPECT_THROW(parse3mfTransform(wrong), std::invalid_argument) << wrong;
}

TEST(ThreeMfWriter, TextsAndRoundTrip) {
    LogCapture log;
    MeshPool pool;
    // Padding puts the exported mesh at pool index 7, so the ids 1 and 2 expected below can only
    // come from counting the exported objects, not from the pool.
    for (int i = 0; i < 7; ++i) pool.addMesh(PLXRmesh("pad", 0, 0));
    PLXRmesh tri("tri", 0, 0);
    // Scene coordinates. The writer turns (x, y, z) into (x, -z, y), so the third corner (0, 0,
    // -10) appears in the text as 0, 10, 0.
    tri.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 0, -10}};
    tri.indices = {0, 1, 2};
    pool.addMesh(tri);

    ThreeMfExport none;
    none.pool = &pool;
    // An export of nothing still gives a complete document with both sections. The reader would
    // refuse it, since its build places no object.
    EXPECT_EQ(write3mfModel(none),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
              "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n  <resources>\n  </resources>\n"
              "  <build>\n  </build>\n</model>\n");

    ThreeMfExport one;
    one.pool = &pool;
    one.meshIndices = {7};
    one.itemTransforms = {Matrix34()};
    const std::string text = write3mfModel(one);
    // The text is matched to the character, with six decimals. The y of -0.000000 comes from
    // negating a scene z of 0.
    EXPECT_NE(text.find("    <object id=\"1\" type=\"model\">\n      <mesh>\n        <vertices>\n"
                        "          <vertex x=\"0.000000\" y=\"-0.000000\" z=\"0.000000\" />\n"
                        "          <vertex x=\"10.000000\" y=\"-0.000000\" z=\"0.000000\" />\n"
                        "          <vertex x=\"0.000000\" y=\"10.000000\" z=\"0.000000\" />\n"
                        "        </vertices>\n        <triangles>\n"
                        "          <triangle v1=\"0\" v2=\"1\" v3=\"2\" />\n"),
              std::string::npos)
        << text;
    // The component refers to the mesh object without a transform. Placement is carried by the
    // build item alone, which names this wrapper.
    EXPECT_NE(text.find("    <object id=\"2\" type=\"model\">\n      <components>\n        <component objectid=\"1\" />\n"),
              std::string::npos);
    EXPECT_NE(text.find("<item objectid=\"2\" transform=\"1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 "
                        "0.000000 0.000000 1.000000 0.000000 -0.000000 0.000000\" />"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("pid"), std::string::npos);
    one.itemTransforms[0].setTranslation({1, 2, 3});
    // A scene translation of (1, 2, 3) goes through the same change of axes as the vertices and is
    // written as 1, -3, 2.
    EXPECT_NE(write3mfModel(one).find(" 1.000000 -3.000000 2.000000\" />"), std::string::npos);

    // A rotated and translated item reads back in place, up to the reader's recentring.
    PLXRmesh solid("solid", 0, 0);
    solid.vertices = {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 2}, {4, 3, 2}, {1, 2, 3}};
    // Each of the six vertices is used exactly once and in order, so the vertices read back can be
    // compared by position.
    solid.indices = {0, 1, 2, 3, 4, 5};
    pool.addMesh(solid);
    Matrix34 placed;
    // A quarter turn about z. Its matrix differs from its transpose, so a mix-up of rows and
    // columns between writer and reader would show up in the coordinates.
    placed.setAxis(0, {0, 1, 0});
    placed.setAxis(1, {-1, 0, 0});
    placed.setAxis(2, {0, 0, 1});
    placed.setTranslation({7, 8, 9});
    ThreeMfExport rotated;
    rotated.pool = &pool;
    rotated.meshIndices = {8};
    rotated.itemTransforms = {placed};
    MeshPool back;
    ThreeMfReader::fromBytes(write3mfModel(rotated), back).readModel(0);
    ASSERT_EQ(back.meshes.size(), 1u);
    std::vector<Vec3> expected;
    Box3 box;
    for (uint32_t i : solid.indices) {
        expected.push_back(placed.transformPoint(solid.vertices[i]));
        box.addPoint(expected.back());
    }
    // The reader's recentring worked out independently: the middle of the box in x and z goes to
    // 0, and its lowest y goes to 0. The box is taken from the placed points, not from the
    // untransformed mesh.
    const Vec3 shift(-(box.min.x + box.max.x) / 2, -box.min.y, -(box.min.z + box.max.z) / 2);
    ASSERT_EQ(back.meshes[0].vertices.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) expectNear(back.meshes[0].vertices[i], expected[i] + shift);
}

TEST(ThreeMfPackage, PackUnzipAndHostileEntries) {
    LogCapture log;
    TempDir dir;
    MeshPool pool;
    PLXRmesh tri("tri", 0, 0);
    tri.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 0, -10}};
    tri.indices = {0, 1, 2};
    pool.addMesh(tri);
    ThreeMfExport e;
    e.pool = &pool;
    e.meshIndices = {0};
    e.itemTransforms = {Matrix34()};
    const std::string part = write3mfModel(e);
    ASSERT_EQ(pack3mfPackage(dir.file("a.3mf"), part), 0);
    EXPECT_EQ(runProcess({"unzip", "-t", dir.file("a.3mf")}).exitStatus, 0);
    const ProcessResult list = runProcess({"unzip", "-Z1", dir.file("a.3mf")});
    // Fixes the names of the entries and also their order in the archive.
    EXPECT_EQ(list.out, "3D/3dmodel.model\n_rels/.rels\n[Content_Types].xml\n");
    std::string bytes;
    ASSERT_TRUE(unzip3mfModel(dir.file("a.3mf"), bytes));
    // The part must come back byte for byte, not merely as equivalent XML.
    EXPECT_EQ(bytes, part);
    // The target directory does not exist, so packing has to report failure through its result.
    EXPECT_NE(pack3mfPackage(dir.file("missing/a.3mf"), part), 0);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "a.3mf");

    // A hostile entry name is only read, never written anywhere.
    const std::string hostile = dir.file("hostile.3mf");
    archive* a = archive_write_new();
    // libarchive needs the format chosen before the file is opened, and the entry's size set
    // before its header is written. The data must follow the header, and closing writes the ZIP
    // directory at the end.
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, hostile.c_str());
    archive_entry* en = archive_entry_new();
    // There are no relationships in this archive, so the entry is found by its customary last
    // name, whatever folders stand before it.
    archive_entry_set_pathname(en, "../../x/3dmodel.model");
    archive_entry_set_filetype(en, AE_IFREG);
    archive_entry_set_size(en, static_cast<la_int64_t>(part.size()));
    archive_write_header(a, en);
    archive_write_data(a, part.data(), part.size());
    archive_entry_free(en);
    archive_write_close(a);
    archive_write_free(a);
    // Counts everything below the temporary directory, so a file or folder created by the
    // unpacking changes the number. The last check of this test looks outside the directory, where
    // the entry's name points.
    const auto before = std::distance(std::filesystem::recursive_directory_iterator(dir.path()),
                                      std::filesystem::recursive_directory_iterator());
    ASSERT_TRUE(unzip3mfModel(hostile, bytes));
    EXPECT_EQ(bytes, part);
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir.path()),
                            std::filesystem::recursive_directory_iterator()),
              before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../../x"));
}

TEST(ThreeMfReader, ProgressOfTheThreePhases) {
    MeshPool pool;
    std::vector<float> values;
    ThreeMfReader reader = ThreeMfReader::fromBytes(
        model(kTriangleObject + kWrapper, "<item objectid=\"2\" " + kIdentity + " />\n"), pool,
        [&](void*, float f) { values.push_back(f); });
    // A value is the phase plus the fraction done within it, over 3. With two objects, and
    // vertices taking the first half of an object, the first of three vertices gives 1/3 * 1/2 *
    // 1/2 * 1/3 = 1/36. In the build the triangles come first, giving (1 + 0.5) / 3 = 0.5, and its
    // first vertex adds a sixth: (1/6 + 1.5) / 3.
    reader.readModel(0);
    // Objects (three vertices, one triangle, one component), build (one triangle, three
    // vertices), recentring (one mesh).
    const std::vector<float> expected = {1.f / 36, 2.f / 36, 3.f / 36, 1.f / 6, 2.f / 3, 0.5f,
                                         (1.f / 6 + 1.5f) / 3, (2.f / 6 + 1.5f) / 3, (3.f / 6 + 1.5f) / 3, 1.f};
    // Stops here on a different number of reports, because the loop below indexes both lists.
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
}

TEST(ThreeMfPackage, ModelPartIsTheStartPartOfTheRelationships) {
    LogCapture log;
    TempDir dir;
    // The thumbnail comes first, so the model has to be chosen by relationship type, not by
    // position. Its element also uses single quotes, spreads over lines and puts Type before
    // Target, all of which is valid XML.
    auto rels = [](const std::string& target) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
               "  <Relationship Id=\"t\" Target=\"/Metadata/thumbnail.png\" "
               "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail\"/>\n"
               "  <Relationship\n    Type='http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel'\n"
               "    Target='" + target + "' Id='m'/>\n</Relationships>\n";
    };
    struct Case {
        const char* what;
        // In the first and third cases the customary name holds "decoy", so falling back to that
        // name when the relationships name another part would be noticed.
        std::vector<ZipEntry> entries;
        bool found;
        std::string bytes;
    } cases[] = {
        {"the named part, not the customary name",
         {{"3D/3dmodel.model", "decoy"}, {"_rels/.rels", rels("/3D/Part.model")}, {"3D/Part.model", "start"}}, true, "start"},
        {"names compared without case",
         {{"3d/PART.MODEL", "start"}, {"_RELS/.RELS", rels("/3D/part.model")}}, true, "start"},
        {"a named part that is missing", {{"_rels/.rels", rels("/3D/none.model")}, {"3D/3dmodel.model", "decoy"}}, false,
         ""},
        {"no relationships: the customary name in any case", {{"x/3DModel.MODEL", "plain"}}, true, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileOrDie(dir.file("p.3mf"), makeZip(c.entries));
        // A failed lookup must also clear what the caller passed in, since the case of the missing
        // part expects an empty string.
        std::string bytes = "left over";
        EXPECT_EQ(unzip3mfModel(dir.file("p.3mf"), bytes), c.found);
        EXPECT_EQ(bytes, c.bytes);
    }
    // The part's uncompressed size is capped.
    const std::string big(100000, 'x');
    writeFileOrDie(dir.file("big.3mf"), makeZip({{"_rels/.rels", rels("/3D/3dmodel.model")}, {"3D/3dmodel.model", big}}));
    std::string bytes;
    // The limit counts as allowed: 99,999 refuses the part of 100,000 bytes and logs why, while a
    // limit of exactly 100,000 lets it through whole.
    EXPECT_FALSE(unzip3mfModel(dir.file("big.3mf"), bytes, big.size() - 1));
    EXPECT_TRUE(log.contains("larger than"));
    EXPECT_TRUE(unzip3mfModel(dir.file("big.3mf"), bytes, big.size()));
    EXPECT_EQ(bytes, big);
}
