/*
 * Takes the editor's STL, OBJ and OFF export and its STL and OBJ import through real files in a
 * temporary folder. Exports are checked by reading the bytes back, with a small STL parser of the
 * test's own, and by listing the folder to catch wrong names and leftovers. Imports are checked by
 * their meshes, boxes and snap records, and by the message boxes shown, whose answers are scripted
 * before the call. One piece of state is shared beyond a fixture: the filter put into the export's
 * output stream, which the fixture's destructor clears.
 */
#include "kvq_build_paths.h"
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>

#include "formats/stl/stl_file.h"
#include "model/mesh_pool.h"
#include "model/primitives.h"
#include "model/snap_point.h"
#include "ovu/ui_manager.h"
#include "scripted_message_box.h"
#include "temp_xdg.h"
#include "view/editor_host.h"
#include "view/editor_io.h"
#include "view/scene_editor.h"

namespace {

const std::string kViewFixtures = std::string(KVQ_SOURCE_DIR) + "/tests/fixtures/view";

// The names are sorted, as readdir promises no order. Names with a leading dot are kept, so a
// hidden temporary file would show up too. A folder that cannot be opened gives an empty list, the
// same as one with nothing in it.
std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct StlFile {
    // The number the header states. The two lists hold the records really present, so the tests
    // can compare the two.
    uint32_t count = 0;
    std::vector<Vec3> corners;  // three per triangle, file axes
    std::vector<Vec3> normals;
};

// Layout: an 80 byte header, a 4 byte count, then 50 bytes per triangle. Anything shorter than 84
// bytes gives an empty result with count 0. The integers and floats are copied as they stand,
// which takes a little-endian host.
StlFile parseStl(const std::string& bytes) {
    StlFile f;
    if (bytes.size() < 84) return f;
    std::memcpy(&f.count, bytes.data() + 80, 4);
    // Bounded by the file's size and not by its count: 684 bytes give k = 0..11, since 84 + 50 *
    // 12 = 684. An incomplete record at the end is dropped.
    for (size_t k = 0; 84 + 50 * (k + 1) <= bytes.size(); ++k) {
        float v[12];
        // 48 bytes are the normal and three corners; the two attribute bytes that close a record
        // are left out. memcpy is used because the records are not aligned for floats.
        std::memcpy(v, bytes.data() + 84 + 50 * k, 48);
        f.normals.push_back({v[0], v[1], v[2]});
        for (int i = 0; i < 3; ++i) f.corners.push_back({v[3 + 3 * i], v[4 + 3 * i], v[5 + 3 * i]});
    }
    return f;
}

// Sums the signed tetrahedra between the origin and each triangle, a . (b x c) / 6. For a closed
// mesh the sum does not depend on where it stands, and it is positive if the corners run
// counter-clockwise seen from outside; a unit cube wound inwards would give -1.
double signedVolume(const StlFile& f) {
    double v = 0;
    for (size_t i = 0; i + 2 < f.corners.size(); i += 3) {
        const Vec3 &a = f.corners[i], &b = f.corners[i + 1], &c = f.corners[i + 2];
        v += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
    }
    return v;
}

// Tests the lead at line starts only, and counts a last line without a newline. "f 1\nv 2\nf 3"
// holds two lines with "f ". The space in the lead matters: "v " does not match a "vn" line.
size_t countLines(const std::string& text, const std::string& lead) {
    size_t n = 0;
    for (size_t p = 0; p < text.size();) {
        if (text.compare(p, lead.size(), lead) == 0) ++n;
        const size_t e = text.find('\n', p);
        if (e == std::string::npos) break;
        p = e + 1;
    }
    return n;
}

// Passes bytes on to the file until the budget is used up, then fails every write.
class FailingBuf : public std::streambuf {
public:
    // next is borrowed and must outlive this buffer. No put area is set up, so single characters
    // arrive in overflow and blocks in xsputn, and the budget sees them all.
    FailingBuf(std::streambuf* next, std::streamsize budget) : next_(next), left_(budget) {}

protected:
    int overflow(int c) override {
        // A call with eof asks for no character to be written, so it succeeds and costs nothing.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (left_ <= 0) return traits_type::eof();
        --left_;
        return next_->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Lets through what the budget still covers: with 84 left, a block of 100 writes 84 and
        // returns 84. The short count is what makes the ostream report a failure. Since w is at
        // most left_, the budget cannot drop below zero.
        const std::streamsize w = next_->sputn(s, std::min(n, left_));
        left_ -= w;
        return w;
    }
    int sync() override { return next_->pubsync(); }

private:
    std::streambuf* next_;
    std::streamsize left_;
};

// Editor, pool and host are wired as plain pointers, so editor is declared after the two it uses
// and is destroyed before them.
struct IoFixture : ::testing::Test {
    MeshPool pool;
    DemoEditorHost host;
    SceneEditor editor{1, &host};
    TempDir dir;

    IoFixture() { editor.meshPool = &pool; }
    // The filter outlives the fixture, and the lambda a test stores there refers to that test's
    // locals. Clearing it here covers a test that ends early, so no later export calls into a dead
    // frame.
    ~IoFixture() override { editor_io::exportStreamFilter() = nullptr; }

    // A box from min to max as one top-level model.
    SceneModel& addBox(const Vec3& min, const Vec3& max) {
        // Turns two corners into the centre and half size the cuboid maker wants: (3, 0, 0) to (4,
        // 2, 1) becomes centre (3.5, 1, 0.5) and half size (0.5, 1, 0.5). The result has 12
        // triangles, the figure the counts in the tests build on.
        pool.addMesh(createCuboidMesh((min + max) * 0.5f, (max - min) * 0.5f, 1, 0xffffffffu, false));
        editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
        SceneModel& m = editor.scene.models.back();
        m.update(&pool, Matrix34Identity);
        return m;
    }
};

// Message boxes with the English texts of the import errors.
struct MessageFixture : IoFixture {
    ovu::UIManager ui;
    ScriptedMessageBoxes boxes;

    MessageFixture() {
        // A table of just the keys needed, with texts of its own, so the expected messages do not
        // change with the wording of the real language file.
        ui.translations().loadText(
            "key\ten\nStlFileError\tSTL unreadable.\nStlNotFinite\tSTL not finite.\nObjFileError\tOBJ unreadable.\nNoMemory\tNo memory.\n");
        ui.translations().setLanguageCode("en");
    }
    // Holds every box shown since the test began, in order. Tests with several cases therefore
    // compare it with a list that grows, or once at the end.
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& s : boxes.shown()) m.push_back(s.message);
        return m;
    }
};

// The position goes by the whole string and knows nothing of folders: "dir.v2/name" gives 3, a dot
// in the folder part. Cut the folder off before using it to find an extension. A leading dot
// counts, but "." and ".." give -1, as does a string without a dot.
TEST(EditorIoNames, LastDotPosition) {
    const struct {
        const char* s;
        int pos;
    } cases[] = {{"model.stl", 5}, {".hidden", 0}, {"abcde.", 5}, {"...", 2},  {"a.b/c", 1},
                 {"", -1},         {".", -1},      {"..", -1},    {"name", -1}, {"dir.v2/name", 3}};
    for (const auto& c : cases) EXPECT_EQ(lastDotPosition(c.s), c.pos) << '"' << c.s << '"';
}

TEST_F(IoFixture, ObjExportAppendsTheExtensionByACaseSensitiveTest) {
    addBox({0, 0, 0}, {1, 1, 1});
    const struct {
        const char* given;
        const char* written;
    } cases[] = {{"a.OBJ", "a.OBJ.obj"}, {"b.obj", "b.obj"}, {"c", "c.obj"}, {"d.stl", "d.stl.obj"}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_TRUE(editor.exportObj(dir.file(c.given), false)) << c.given;
        expected.emplace_back(c.written);
    }
    // listFolder sorts its names, so the expected ones must be in the same order. Comparing the
    // full list also shows that nothing else was written.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(dir.path()), expected);
}

// Unlike the OBJ export, no extension is added, whether the name has none or a foreign one.
TEST_F(IoFixture, StlExportKeepsThePathAsGiven) {
    addBox({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(editor.exportStl(dir.file("part"), false));
    EXPECT_TRUE(editor.exportStl(dir.file("part.STL.obj"), false));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"part", "part.STL.obj"}));
}

// Writing nothing counts as success and gives the header with a count of 0, 84 zero bytes in all.
// The importer refuses just such a file, as the "zero.stl" case further down shows.
TEST_F(IoFixture, StlExportWithNothingToWriteIsAnEmptyFile) {
    const struct {
        const char* what;
        int models;  // boxes added before the flags below are set on them
        bool hidden, deleted, selectedOnly;
    } cases[] = {{"empty scene", 0, false, false, false},
                 {"nothing selected", 1, false, false, true},
                 {"hidden model", 1, true, false, false},
                 {"deleted model", 1, false, true, false}};
    for (const auto& c : cases) {
        editor.scene.models.clear();
        for (int i = 0; i < c.models; ++i) {
            SceneModel& m = addBox({0, 0, 0}, {2, 2, 2});
            m.visible = !c.hidden;
            m.deleted = c.deleted;
        }
        const std::string out = dir.file("empty.stl");
        ASSERT_TRUE(editor.exportStl(out, c.selectedOnly)) << c.what;
        const std::string bytes = readFileOrEmpty(out);
        // Stops the test here, because substr below says nothing about bytes past the 84th.
        ASSERT_EQ(bytes.size(), 84u) << c.what;
        EXPECT_EQ(bytes.substr(0, 84), std::string(84, '\0')) << c.what;
    }
}

// The export takes large meshes in runs: its bytes are those of the whole scene's world
// triangles written at once, over several runs, a mirrored model, a group and the selection.
TEST_F(IoFixture, StlExportInRunsWritesTheSceneTriangles) {
    // The scene mixes a small box, a sphere of 70 * (2 * 90 - 2) = 12460 triangles, a mirrored box
    // and a group of two. The sphere and the mirrored box are selected, so the second pass writes
    // those two and skips the rest.
    addBox({0, 0, 0}, {1, 1, 1});
    pool.addMesh(createSphereMesh({0, 20, 0}, 10, 0xffffffffu, 0, 70, 90, false));  // 12 460 triangles
    editor.scene.models.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
    editor.scene.models.back().selected = 1;
    SceneModel& mirrored = addBox({3, 0, 0}, {4, 2, 1});
    mirrored.localTransform.m[0] = -1;  // a negative determinant turns the corner order
    mirrored.selected = 1;
    std::vector<SceneModel> parts;
    for (int i = 0; i < 2; ++i) {
        pool.addMesh(createCuboidMesh({float(10 + 3 * i), 1, 0}, {1, 1, 1}, 3, 0xffffffffu, false));
        parts.emplace_back(static_cast<int>(pool.meshes.size()) - 1, pool);
    }
    editor.scene.models.emplace_back(parts);
    // The mirror was set after addBox had updated the model, and the group has not been updated at
    // all, so the scene needs a further update before its world triangles are taken.
    editor.scene.update(false, &pool);
    // Guards the premise of the test: a smaller sphere would fit one run, and the seams between
    // runs would go unchecked.
    ASSERT_GT(pool.meshes[1].triangleCount(), 8192u);
    for (const bool selectedOnly : {false, true}) {
        std::vector<float> t;
        ASSERT_TRUE(editor.scene.mergeTriangles(pool, t, true, true, selectedOnly, false, 0, Vec3(0, 0, 0)));
        std::ostringstream whole;
        // Each triangle takes 12 floats in t, the normal and then three corners. The callback
        // hands the writer triangle k from that array, which makes the reference file in a single
        // pass.
        ASSERT_TRUE(stl::writeBinaryStl(whole, t.size() / 12, [&](size_t k, Vec3& n, Vec3 c[3]) {
            n = {t[12 * k], t[12 * k + 1], t[12 * k + 2]};
            for (int i = 0; i < 3; ++i) c[i] = {t[12 * k + 3 + 3 * i], t[12 * k + 4 + 3 * i], t[12 * k + 5 + 3 * i]};
        }));
        const std::string out = dir.file("runs.stl");
        ASSERT_TRUE(editor.exportStl(out, selectedOnly));
        const std::string bytes = readFileOrEmpty(out);
        EXPECT_EQ(bytes.size(), 84 + 50 * (t.size() / 12)) << selectedOnly;
        // Compared as a bool, so a mismatch does not print both files, each over 600 KB.
        EXPECT_TRUE(bytes == whole.str()) << selectedOnly;
    }
}

// Scene y becomes file z, and scene z becomes file y with its sign turned: (5, 0, 1) is written as
// (5, -1, 0). The turned sign keeps the change a rotation; a plain swap of the two axes would
// mirror the solid and make its volume negative.
TEST_F(IoFixture, StlExportOfAUnitCubeRunsFromZeroToOneInFileZ) {
    addBox({0, 0, 0}, {2, 3, 2});
    addBox({5, 0, 0}, {6, 1, 1}).selected = 1;
    const std::string out = dir.file("cube.stl");
    ASSERT_TRUE(editor.exportStl(out, false));
    StlFile f = parseStl(readFileOrEmpty(out));
    // Two boxes of 12 triangles each. The count comes from the header and the corners from the
    // records, so this also proves that the two agree.
    EXPECT_EQ(f.count, 24u);
    ASSERT_EQ(f.corners.size(), 72u);

    ASSERT_TRUE(editor.exportStl(out, true));
    f = parseStl(readFileOrEmpty(out));
    ASSERT_EQ(f.count, 12u);
    ASSERT_EQ(f.corners.size(), 36u);
    float zMin = 1e9f, zMax = -1e9f;
    for (const Vec3& c : f.corners) {
        zMin = std::min(zMin, c.z);
        zMax = std::max(zMax, c.z);
        // The unselected box ends at x = 2, so any corner of it would fail here.
        EXPECT_GE(c.x, 5.f);
        // scene z 0..1 is file y -1..0
        EXPECT_LE(c.y, 0.f);
        EXPECT_GE(c.y, -1.f);
    }
    EXPECT_FLOAT_EQ(zMin, 0.f);
    EXPECT_FLOAT_EQ(zMax, 1.f);
    // Outward winding and normals: the volume is positive and each normal agrees with its corners.
    EXPECT_NEAR(signedVolume(f), 1.0, 1e-4);
    // Recomputes the normal from the corner order. A dot product of 1 needs both to be unit
    // vectors in the same direction.
    for (size_t k = 0; k < f.normals.size(); ++k) {
        const Vec3 n = triangleNormal(f.corners[3 * k], f.corners[3 * k + 1], f.corners[3 * k + 2]);
        EXPECT_NEAR(dot(n, f.normals[k]), 1.f, 1e-4f) << k;
    }
}

// The ranges are given as a first index and an end past the last one: meshes 1 to 2 means mesh 1
// alone, and records 1 to 3 means records 1 and 2. Mesh 0 and record 0 lie outside and must stay
// where they are.
TEST_F(IoFixture, CentringStandsTheBoxOnTheBedCentre) {
    pool.addMesh(createCuboidMesh({0, 0, 0}, {1, 1, 1}, 1, 0xffffffffu, false));  // not imported
    pool.addMesh(createCuboidMesh({20, 15, 30}, {10, 10, 20}, 1, 0xffffffffu, false));
    // The expected shift is read off this box, so it is taken from the vertices first.
    pool.meshes[1].box.fromVertices(pool.meshes[1].vertices);
    Box3 box = pool.meshes[1].box;
    ASSERT_EQ(box.min, Vec3(10, 5, 10));
    ASSERT_EQ(box.max, Vec3(30, 25, 50));
    std::vector<SnapPoint> records(3);
    // frame[0] is the x of the position, so the records stand at x = 0, 1 and 2 and can be told
    // apart after the move.
    for (int i = 0; i < 3; ++i) records[static_cast<size_t>(i)].frame[0] = static_cast<float>(i);
    const std::vector<Vec3> before = pool.meshes[1].vertices;

    // With the last argument true nothing moves, neither the vertices nor the caller's box.
    SceneEditor::centreImportedMeshes(box, pool, 1, 2, records, 1, 3, true);
    EXPECT_EQ(pool.meshes[1].vertices, before);
    EXPECT_EQ(box.min, Vec3(10, 5, 10));

    SceneEditor::centreImportedMeshes(box, pool, 1, 2, records, 1, 3, false);
    // The box's centre is at x = 20, z = 30 and its bottom at y = 5. Moving by the negative of
    // these puts the centre over the origin and the bottom on y = 0. The values are whole numbers,
    // so the comparisons below can be exact.
    const Vec3 d(-20, -5, -30);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(pool.meshes[1].vertices[i], before[i] + d);
    EXPECT_EQ(pool.meshes[1].box.min, Vec3(-10, 0, -20));
    EXPECT_EQ(pool.meshes[1].box.max, Vec3(10, 20, 20));
    EXPECT_EQ(box.min, Vec3(-10, 0, -20));
    EXPECT_EQ(pool.meshes[0].box.min, Vec3(-1, -1, -1));
    EXPECT_EQ(pool.meshes[0].vertices.front().x, -1.f);
    EXPECT_EQ(records[0].position(), Vec3(0, 0, 0));
    EXPECT_EQ(records[1].position(), Vec3(1, 0, 0) + d);
    EXPECT_EQ(records[2].position(), Vec3(2, 0, 0) + d);
    // The axes stay.
    EXPECT_EQ(records[2].frame[4], 1.f);
    EXPECT_EQ(records[2].frame[9], -1.f);

    // An empty box has no centre to move to the origin, so the call must leave the meshes as they
    // are and the box empty.
    Box3 empty;
    SceneEditor::centreImportedMeshes(empty, pool, 1, 2, records, 0, 3, false);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(pool.meshes[1].box.min, Vec3(-10, 0, -20));
}

// The writer is made to fail at chosen points, and after each failure the folder must look as it
// did before. For the STL, 0 stops the first byte, 84 lets the header and count through but no
// triangle, and 300 ends 16 bytes into the fifth record, as 84 + 4 * 50 = 284.
TEST_F(IoFixture, AFailedExportLeavesTheOldFileAndNoTemporaryFile) {
    addBox({0, 0, 0}, {3, 3, 3});
    const std::string old = "an earlier export, kept byte for byte\n";
    const struct {
        const char* file;
        std::function<bool(SceneEditor&, const std::string&)> run;
        std::streamsize budgets[3];
    } cases[] = {
        {"keep.stl", [](SceneEditor& e, const std::string& p) { return e.exportStl(p, false); }, {0, 84, 300}},
        {"keep.obj", [](SceneEditor& e, const std::string& p) { return e.exportObj(p, false); }, {0, 5, 100}},
        {"keep.off", [](SceneEditor& e, const std::string& p) { return e.exportOff(p, false); }, {0, 4, 100}},
    };
    for (const auto& c : cases) {
        const std::string target = dir.file(c.file);
        writeFileOrDie(target, old);
        for (std::streamsize budget : c.budgets) {
            // Owns the buffer the filter creates. It is declared outside the lambda because the
            // export goes on writing through the returned pointer after the filter has returned.
            std::unique_ptr<FailingBuf> failing;
            editor_io::exportStreamFilter() = [&](std::streambuf* file) {
                failing = std::make_unique<FailingBuf>(file, budget);
                return failing.get();
            };
            EXPECT_FALSE(c.run(editor, target)) << c.file << " after " << budget;
            EXPECT_EQ(readFileOrEmpty(target), old) << c.file << " after " << budget;
            // The folder must hold the target and nothing else, which is how a temporary file left
            // behind would be found.
            EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{c.file}) << c.file << " after " << budget;
        }
        // The same export without the failing stream replaces the file.
        editor_io::exportStreamFilter() = nullptr;
        EXPECT_TRUE(c.run(editor, target)) << c.file;
        EXPECT_NE(readFileOrEmpty(target), old) << c.file;
        // The old text is 38 bytes long, so a file of more than 40 cannot be that text or a part
        // of it.
        EXPECT_GT(readFileOrEmpty(target).size(), 40u) << c.file;
        // The next case lists the folder and expects its own file alone.
        removeTree(target);
    }
    // A folder that does not exist: nothing is made anywhere.
    EXPECT_FALSE(editor.exportStl(dir.file("missing/out.stl"), false));
    EXPECT_FALSE(editor.exportObj(dir.file("missing/out"), false));
    EXPECT_FALSE(editor.exportOff(dir.file("missing/out"), false));
    // The missing folder itself must not have been created either.
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// A file put in place of another brings its own mode with it, so the export has to carry the old
// one over. The size, 84 + 50 * 12 = 684, proves that the one byte file really was replaced.
TEST_F(IoFixture, AReplacedFileKeepsItsPermissions) {
    addBox({0, 0, 0}, {1, 1, 1});
    const std::string target = dir.file("mode.stl");
    writeFileOrDie(target, "x");
    // Set by chmod, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(editor.exportStl(target, false));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_size, 84 + 50 * 12);
}

TEST_F(IoFixture, NonAsciiFileNamesRoundTrip) {
    addBox({-2, 0, -3}, {2, 5, 3});
    // The names are spelled as UTF-8 bytes. A hex escape takes in every hex digit that follows it,
    // so a letter from a to f or a digit right after one needs the literal to be split.
    const std::string stlName = "W\xc3\xbcrfel \xe6\xa8\xa1\xe5\x9e\x8b.stl";  // "Würfel 模型.stl"
    const std::string objName = "\xd0\x9a\xd1\x83\xd0\xb1";                   // "Куб"
    ASSERT_TRUE(editor.exportStl(dir.file(stlName), false));
    ASSERT_TRUE(editor.exportObj(dir.file(objName), false));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{stlName, objName + ".obj"}));

    MeshPool readBack;
    Box3 stlBox, objBox;
    // Both files are read into one pool, so mesh 0 comes from the STL and mesh 1 from the OBJ.
    ASSERT_TRUE(editor.importStlFile(readBack, dir.path(), stlName, stlBox, nullptr, nullptr));
    std::vector<SnapPoint> placements;
    ASSERT_TRUE(editor.importObjFile(readBack, dir.path(), objName + ".obj", placements, objBox, nullptr, nullptr,
                                     nullptr, false));
    ASSERT_EQ(readBack.meshes.size(), 2u);
    EXPECT_EQ(readBack.meshes[0].triangleCount(), 12u);
    EXPECT_EQ(readBack.meshes[1].triangleCount(), 12u);
    // The box measures 4 by 5 by 6, so an axis swapped on the way out and not swapped back would
    // show here.
    for (const Box3& b : {stlBox, objBox}) {
        EXPECT_NEAR(b.min.x, -2, 1e-5);
        EXPECT_NEAR(b.max.y, 5, 1e-5);
        EXPECT_NEAR(b.min.z, -3, 1e-5);
    }
}

// A status left by an earlier bed check must not keep a model out of the file: both visible boxes
// are written, 24 faces, and the hidden one is not. The export also sets the statuses back to 0.
TEST_F(IoFixture, ObjExportHoldsModelsThatFailedABedCheck) {
    addBox({0, 0, 0}, {1, 1, 1}).bedStatus = 2;
    addBox({5, 0, 0}, {6, 1, 1}).bedStatus = 1;
    SceneModel& hidden = addBox({9, 0, 0}, {10, 1, 1});
    hidden.visible = false;
    const std::string out = dir.file("all.obj");
    ASSERT_TRUE(editor.exportObj(out, false));
    const std::string text = readFileOrEmpty(out);
    EXPECT_EQ(countLines(text, "f "), 24u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    for (const SceneModel& m : editor.scene.models) EXPECT_EQ(m.bedStatus, 0);

    editor.scene.models[1].selected = 1;
    // The same rule for a selected model and yet another status: its 12 faces must be there.
    editor.scene.models[1].bedStatus = 3;
    ASSERT_TRUE(editor.exportObj(out, true));
    EXPECT_EQ(countLines(readFileOrEmpty(out), "f "), 12u);
}

// The last argument picks bed 1, so a is left out. The x of b, 5 to 6, is moved by 100 to 105 to
// 106, and thus each vertex line begins with "v 10"; without the bed transform they would begin
// with "v 5" or "v 6".
TEST_F(IoFixture, WriteObjFileOverTheEditorWritesOnePlate) {
    SceneModel& a = addBox({0, 0, 0}, {1, 1, 1});
    a.bedIndex = 0;
    SceneModel& b = addBox({5, 0, 0}, {6, 1, 1});
    b.bedIndex = 1;
    b.bedTransform.setTranslation({100, 0, 0});
    std::ostringstream out;
    ASSERT_TRUE(writeObjFile(out, editor, false, true, 1));
    const std::string text = out.str();
    EXPECT_EQ(countLines(text, "f "), 12u);
    // Only b, placed by its bed transform: x from 105 to 106.
    EXPECT_EQ(countLines(text, "v 10"), countLines(text, "v "));
    // The comparison above would also hold for a file without vertices, 0 = 0.
    EXPECT_GT(countLines(text, "v "), 0u);
}

TEST_F(MessageFixture, StlImportFailuresShowTheirMessage) {
    std::string countZero(84, '\0');
    std::string truncated(84, '\0');
    // Byte 80 is the lowest byte of the little-endian count.
    truncated[80] = 2;  // two triangles announced, none stored
    std::string notFinite = truncated + std::string(100, '\0');
    const float nan = std::nanf("");
    // Two whole records of zeros follow the header. The offset skips header and count (84), the
    // first record (50), the second one's normal (12) and one float (4), so the value lands in the
    // y of that record's first corner. A reader that looked at the first triangle alone would miss
    // it.
    std::memcpy(&notFinite[84 + 50 + 12 + 4], &nan, 4);
    writeFileOrDie(dir.file("zero.stl"), countZero);
    writeFileOrDie(dir.file("short.stl"), truncated + std::string(30, 'x'));
    writeFileOrDie(dir.file("nan.stl"), notFinite);
    writeFileOrDie(dir.file("cut.stl"), "solid a\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 4 5");
    // A number that does not read refuses the whole file: no facet of it goes missing unseen.
    const std::string twoFacets = "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex @ 1 0\n"
                                  "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\n"
                                  "vertex 0 1 0\nendloop\nendfacet\nendsolid a\n";
    // Puts each number in place of the "@" in a fresh copy. "10,5" has a decimal comma, and 1e39
    // is beyond the largest float, about 3.4e38. The second facet is sound in both files, so a
    // reader that merely skipped the bad one would still return a mesh.
    for (const auto& [file, number] : {std::pair<const char*, const char*>{"comma.stl", "10,5"}, {"huge.stl", "1e39"}})
        writeFileOrDie(dir.file(file), std::string(twoFacets).replace(twoFacets.find('@'), 1, number));
    const struct {
        const char* file;
        const char* what;
        const char* message;
    } cases[] = {{"absent.stl", "cannot open (1)", "STL unreadable."},
                 {"zero.stl", "no triangle (3)", "STL unreadable."},
                 {"short.stl", "cut short (4)", "STL unreadable."},
                 {"cut.stl", "ASCII cut short (4)", "STL unreadable."},
                 {"nan.stl", "not finite (5)", "STL not finite."},
                 {"comma.stl", "bad number (6)", "STL unreadable."},
                 {"huge.stl", "beyond the float range (5)", "STL not finite."}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // The box has to be announced before the import that shows it.
        boxes.expectBox(0);
        int finished = 0;
        Box3 box;
        EXPECT_FALSE(editor.importStlFile(pool, dir.path(), c.file, box, &finished,
                                          [](void* user) { ++*static_cast<int*>(user); }))
            << c.what;
        EXPECT_EQ(finished, 1) << c.what;
        // Nothing of a refused file stays in the pool, which is why all cases can share it.
        EXPECT_TRUE(pool.meshes.empty()) << c.what;
        EXPECT_TRUE(box.isEmpty()) << c.what;
        expected.emplace_back(c.message);
    }
    // Comparing the whole list also proves one box per file, not several for the same failure.
    EXPECT_EQ(messages(), expected);
}

TEST_F(MessageFixture, ObjImportFailuresShowTheirMessage) {
    // The face line names a vertex that does not exist: the reader throws a face-form code.
    writeFileOrDie(dir.file("bad.obj"), "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nf 1 2 9\n");
    // A vertex whose number does not read: the file is refused, with none of its meshes kept.
    writeFileOrDie(dir.file("number.obj"), "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no b\nv 0 0 abc\nf 1 2 4\n");
    // Files that give no triangle are no model: vertices, lines and points alone, comments, nothing.
    writeFileOrDie(dir.file("vertices.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    writeFileOrDie(dir.file("lines.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\np 1\n");
    writeFileOrDie(dir.file("comments.obj"), "# exported\n# nothing else\n");
    writeFileOrDie(dir.file("empty.obj"), "");
    const char* files[] = {"bad.obj", "absent.obj", "number.obj", "vertices.obj", "lines.obj", "comments.obj", "empty.obj"};
    for (const char* f : files) {
        boxes.expectBox(0);
        int finished = 0;
        Box3 box;
        std::vector<SnapPoint> placements;
        // The pool is shared by the seven files, so each is compared with the count just before
        // its own import.
        const size_t meshes = pool.meshes.size();
        EXPECT_FALSE(editor.importObjFile(pool, dir.path(), f, placements, box, nullptr, &finished,
                                          [](void* user) { ++*static_cast<int*>(user); }, false))
            << f;
        EXPECT_EQ(finished, 1) << f;
        // For "bad.obj" the test makes no demand on the pool; it asks for the failure, the message
        // and the callback alone.
        if (std::string(f) != "bad.obj") EXPECT_EQ(pool.meshes.size(), meshes) << f;
    }
    EXPECT_EQ(messages(), std::vector<std::string>(std::size(files), "OBJ unreadable."));
}

// What a reader passed over in a file the import takes is told in one box per kind, in the
// language file's words naming the file: bytes after the triangles an STL's header counts, and
// the material libraries an OBJ names that are not in its folder. A file read whole shows none.
TEST_F(MessageFixture, WhatAReaderPassedOverIsShownNamingTheFile) {
    // This test uses the real language file, since the placeholders in its texts are part of what
    // is checked.
    const std::string langfile = readFileOrEmpty(std::string(KVQ_SOURCE_DIR) + "/resources/langfile.txt");
    ASSERT_TRUE(ui.translations().loadText(langfile));
    ui.translations().setLanguageCode("en");
    // The English text of a key with its "%1" and "%2" filled, read from the file as it is.
    auto userText = [&](const std::string& key, const std::string& a, const std::string& b) {
        const size_t at = langfile.find("\n" + key + "\t");
        if (at == std::string::npos) return "no " + key;
        const size_t start = at + key.size() + 2;
        std::string text = langfile.substr(start, langfile.find('\t', start) - start);
        text.replace(text.find("%1"), 2, a);
        text.replace(text.find("%2"), 2, b);
        return text;
    };
    // Builds a binary STL whose stated count need not match its content: binary(4, 6, 0) announces
    // four triangles and stores six, and binary(6, 6, 20) adds 20 bytes that make no full record.
    auto binary = [](uint32_t count, int records, size_t partial) {
        std::string b(80, '\0');
        b.append(reinterpret_cast<const char*>(&count), 4);
        for (int i = 0; i < records; ++i) {
            // The normal, then three corners at height i, so the triangles lie one above the other
            // and no two are the same.
            const float f[12] = {0, 0, 1, 0, 0, float(i), 10, 0, float(i), 0, 10, float(i)};
            b.append(reinterpret_cast<const char*>(f), sizeof f);
            b.append(2, '\0');
        }
        return b + std::string(partial, '\x01');
    };
    writeFileOrDie(dir.file("red.mtl"), "newmtl Red\nKd 1 0 0\n");
    writeFileOrDie(dir.file("blue.mtl"), "newmtl Blue\nKd 0 0 1\n");
    // The leading newline ends the mtllib line this text is appended to. One triangle per material
    // gives the two triangles expected, whether or not the libraries are found.
    const std::string faces = "\nv 0 0 0\nv 10 0 0\nv 0 10 0\nusemtl Red\nf 1 2 3\nusemtl Blue\nf 1 2 3\n";
    const struct {
        const char* file;
        std::string bytes;
        size_t triangles;
        const char* key;  // the box's, "" for none
        const char* detail;
    } cases[] = {
        {"under.stl", binary(4, 6, 0), 4, "StlDataAfterCount", "4"},
        {"partial.stl", binary(6, 6, 20), 6, "StlDataAfterCount", "6"},
        {"exact.stl", binary(6, 6, 0), 6, "", ""},
        {"missing.obj", "mtllib red.mtl gone.mtl other.mtl" + faces, 2, "ObjMaterialLibraryMissing",
         "gone.mtl, other.mtl"},
        {"found.obj", "mtllib red.mtl blue.mtl" + faces, 2, "", ""},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFileOrDie(dir.file(c.file), c.bytes);
        // A case without a key announces no box and adds no text, so the list must come out just
        // as long as before.
        if (*c.key) {
            boxes.expectBox(0);
            expected.push_back(userText(c.key, dir.file(c.file), c.detail));
        }
        // A fresh pool per case, so the triangles counted below are those of this file.
        MeshPool read;
        Box3 box;
        std::vector<SnapPoint> placements;
        const bool obj = std::string(c.file).find(".obj") != std::string::npos;
        ASSERT_TRUE(obj ? editor.importObjFile(read, dir.path(), c.file, placements, box, nullptr, nullptr, nullptr, false)
                        : editor.importStlFile(read, dir.path(), c.file, box, nullptr, nullptr));
        size_t triangles = 0;
        for (const PLXRmesh& m : read.meshes) triangles += m.indices.size() / 3;
        EXPECT_EQ(triangles, c.triangles);
        EXPECT_EQ(messages(), expected);
    }
}

// Reads files made elsewhere, centres them and measures the result. Size is checked per axis, so a
// wrong turn from file axes to scene axes fails even if the volume is right.
TEST_F(IoFixture, FilesOfOtherProgramsImportCentredOnTheBed) {
    const struct {
        const char* file;
        Vec3 size;  // scene axes: file z is the height
        size_t records;
    } cases[] = {{"cube_openscad_ascii.stl", {10, 30, 20}, 0},
                 {"cube_assimp_binary.stl", {8, 16, 12}, 0},
                 {"markers_cube.obj", {10, 12, 10}, 4}};  // the support leg reaches 2 mm below
    for (const auto& c : cases) {
        MeshPool imported;
        Box3 box;
        std::vector<SnapPoint> records;
        const std::string name = c.file;
        const bool isObj = name.substr(static_cast<size_t>(lastDotPosition(name))) == ".obj";
        ASSERT_TRUE(isObj ? editor.importObjFile(imported, kViewFixtures, name, records, box, nullptr, nullptr, nullptr,
                                                 false)
                          : editor.importStlFile(imported, kViewFixtures, name, box, nullptr, nullptr))
            << name;
        ASSERT_FALSE(imported.meshes.empty()) << name;
        ASSERT_EQ(records.size(), c.records) << name;
        // Box and positions are copied here because the centring below changes both in place.
        const Box3 before = box;
        std::vector<Vec3> positions;
        for (const SnapPoint& r : records) positions.push_back(r.position());
        SceneEditor::centreImportedMeshes(box, imported, 0, static_cast<int>(imported.meshes.size()), records, 0,
                                          static_cast<int>(records.size()), false);
        // Measured again from the vertices, since the box that the centring updates could be right
        // while the meshes are not.
        Box3 all;
        for (const PLXRmesh& m : imported.meshes)
            for (const Vec3& v : m.vertices) all.addPoint(v);
        EXPECT_NEAR(all.min.y, 0, 1e-4) << name;
        // Centred means that the two ends cancel out: min + max = 0.
        EXPECT_NEAR(all.min.x + all.max.x, 0, 1e-4) << name;
        EXPECT_NEAR(all.min.z + all.max.z, 0, 1e-4) << name;
        const Vec3 size = all.size();
        EXPECT_NEAR(size.x, c.size.x, 1e-4) << name;
        EXPECT_NEAR(size.y, c.size.y, 1e-4) << name;
        EXPECT_NEAR(size.z, c.size.z, 1e-4) << name;
        EXPECT_NEAR(box.min.y, 0, 1e-4) << name;
        const Vec3 d = box.min - before.min;
        // With a shift near zero, the record checks below would pass even if the records were
        // never moved.
        EXPECT_GT(std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z), 1.f) << name << ": the fixture should be off centre";
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_NEAR(records[i].position().x, positions[i].x + d.x, 1e-4) << name;
            EXPECT_NEAR(records[i].position().y, positions[i].y + d.y, 1e-4) << name;
            EXPECT_NEAR(records[i].position().z, positions[i].z + d.z, 1e-4) << name;
        }
    }
}

// Runs the whole import, from path to scene: each file must add one model, leave it as the sole
// selected one and give a step to undo. The second file shows that the first model loses its
// selection.
TEST_F(IoFixture, ImportModelFileAddsOneSelectedModelStandingOnTheBed) {
    const char* files[] = {"cube_assimp_binary.stl", "markers_cube.obj"};
    size_t count = 0;
    for (const char* f : files) {
        ASSERT_TRUE(editor.importModelFile(kViewFixtures + "/" + f)) << f;
        ASSERT_EQ(editor.scene.models.size(), ++count) << f;
        const SceneModel& m = editor.scene.models.back();
        EXPECT_TRUE(m.selected) << f;
        EXPECT_EQ(editor.scene.countSelected(), 1) << f;
        // The OBJ's "#up" marker places it by its own frame instead.
        if (count == 1) EXPECT_NEAR(m.worldBox.min.y, 0, 1e-4) << f;
        EXPECT_TRUE(editor.history.canUndo()) << f;
    }
    // The markers in the OBJ must end up as snap points on the model.
    EXPECT_FALSE(editor.scene.models.back().snapPoints.empty());
    const size_t meshes = pool.meshes.size();
    // A file of another type and a missing one are refused, and the two counts below show that
    // neither leaves a model or a mesh behind.
    EXPECT_FALSE(editor.importModelFile(kViewFixtures + "/canvas_layout.json"));
    EXPECT_FALSE(editor.importModelFile(dir.file("absent.stl")));
    EXPECT_EQ(editor.scene.models.size(), count);
    EXPECT_EQ(pool.meshes.size(), meshes);
}

}  // namespace
