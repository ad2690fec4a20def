/*
 * Checks the typed property columns of PLY, then the reader and the writer built around the
 * format. Column tests append text tokens or raw bytes and look at the values as floats. Reader
 * tests build whole files in memory, pass them with a path that supplies the mesh name, and
 * examine the meshes added to a pool that already holds one, together with the returned group
 * model. Writer tests save to a temporary folder and compare header and body, and the last of them
 * sends the written file through the reader again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "formats/ply/ply_reader.h"
#include "formats/ply/ply_types.h"
#include "formats/ply/ply_writer.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "temp_xdg.h"

using namespace ply;

TEST(PlyTypes, NamesSizesAndConversions) {
    auto t = createPropertyType("uint8");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->typeName(), "uchar");
    EXPECT_EQ(t->typeCode(), 1);
    // Names are matched exactly: a capital letter or a trailing carriage return gives a null
    // pointer, and so does "list", which needs two types.
    EXPECT_FALSE(createPropertyType("list"));
    EXPECT_FALSE(createPropertyType("Float"));
    EXPECT_FALSE(createPropertyType("float\r"));
    for (const char* n : {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"}) {
        auto c = createPropertyType(n);
        ASSERT_TRUE(c) << n;
        EXPECT_EQ(c->typeName(), n);
        EXPECT_EQ(c->countSize(), 0);
        EXPECT_TRUE(c->countsAsFloats().empty());
        EXPECT_EQ(c->cloneEmpty()->typeName(), n);
    }
    PLYLIST list("uint8", "int32");
    EXPECT_EQ(list.typeCode(), 8);
    EXPECT_EQ(list.countSize(), 1);
    EXPECT_EQ(list.valueSize(), 4);
    // A clone takes over the column's types but not its values, and the aliases uint8 and int32
    // are already resolved to uchar and int.
    auto clone = list.cloneEmpty();
    EXPECT_EQ(static_cast<PLYLIST&>(*clone).countType->typeName(), "uchar");
    EXPECT_EQ(static_cast<PLYLIST&>(*clone).itemType->typeName(), "int");
    EXPECT_THROW(PLYLIST("uchar", "Float"), std::invalid_argument);

    // Values are compared after conversion to float, so 4294967295 becomes 4294967296, the nearest
    // float. Unlike a type name, a number may end in a carriage return, and a leading blank is
    // accepted too.
    const struct {
        const char* type;
        const char* token;
        float value;  // valuesAsFloats
    } text[] = {
        {"int", "7\r", 7},          {"int", "+3", 3},           {"char", "-128", -128},
        {"uchar", "255", 255},      {"uint", "4294967295", 4294967296.f}, {"short", "-32768", -32768},
        {"ushort", "65535", 65535}, {"float", " 2.5", 2.5f},     {"double", "0.1", 0.1f},
    };
    for (const auto& c : text) {
        auto col = createPropertyType(c.type);
        col->appendText(c.token);
        ASSERT_EQ(col->valuesAsFloats().size(), 1u) << c.type << c.token;
        EXPECT_EQ(col->valuesAsFloats()[0], c.value) << c.type << " " << c.token;
    }
    PLYDOUBLE d;
    d.appendText("0.1");
    // Text for a double column is parsed with float precision and then widened, so the stored
    // value differs from the double 0.1. This also explains why 1e99 is refused below as out of
    // range.
    EXPECT_EQ(d.values[0], static_cast<double>(0.1f));
    // Two kinds of refusal are kept apart: a token that is not wholly a number throws
    // invalid_argument, a number the type cannot hold throws out_of_range. -1 for uint belongs to
    // the second kind and does not wrap round.
    const struct {
        const char* type;
        const char* token;
        bool outOfRange;
    } bad[] = {{"int", "x", false},         {"uint", "4294967296", true}, {"int", "2147483648", true},
               {"float", "", false},        {"uchar", "4294967296", true}, {"double", "1e99", true},
               // A whole token or nothing: trailing characters and values beyond the type refuse.
               {"int", "3.9", false},       {"uint", "0x8", false},       {"int", "12a", false},
               {"char", "200", true},       {"uchar", "300", true},       {"uint", "-1", true},
               {"short", "-40000", true},   {"ushort", "70000", true}};
    for (const auto& c : bad) {
        auto col = createPropertyType(c.type);
        if (c.outOfRange) {
            EXPECT_THROW(col->appendText(c.token), std::out_of_range) << c.type << c.token;
        } else {
            EXPECT_THROW(col->appendText(c.token), std::invalid_argument) << c.type << c.token;
        }
        // A refused token leaves the column as it was, with no half-added value.
        EXPECT_TRUE(col->valuesAsFloats().empty());
    }

    // The bytes stand low byte first: 0xff, 0x7f is 0x7fff = 32767. The single byte 0x80 read as a
    // signed char is -128.
    const unsigned char shortBytes[2] = {0xff, 0x7f}, charByte = 0x80, three = 3;
    PLYSHORT s;
    s.appendBytes(shortBytes);
    EXPECT_EQ(s.values[0], 32767);
    PLYCHAR c;
    c.appendBytes(&charByte);
    EXPECT_EQ(c.valuesAsFloats()[0], -128.f);
    PLYLIST l("uchar", "int");
    l.appendText("5");
    // A list keeps its counts apart from its items. appendText adds an item and leaves the counts
    // alone; appendCountBytes does the reverse.
    EXPECT_TRUE(l.countsAsFloats().empty());
    l.appendCountBytes(&three);
    EXPECT_EQ(l.countsAsFloats(), std::vector<float>{3.f});
    EXPECT_EQ(l.valuesAsFloats(), std::vector<float>{5.f});

    // The first n bytes come back reversed in a newly allocated array: 1 2 3 4 becomes 4 3 2 1 for
    // n = 4. A new array is made even for 1 and 0 bytes, where there is nothing to swap.
    for (uint32_t n : {4u, 1u, 0u}) {
        std::shared_ptr<char[]> buf(new char[4]{1, 2, 3, 4});
        const std::shared_ptr<char[]> other = buf;
        reverseByteOrder(buf, n);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(buf[i], static_cast<char>(n - i)) << n;
        EXPECT_EQ(other[0], 1);  // other holders keep the old bytes
        EXPECT_NE(buf.get(), other.get());
    }
}

namespace {

// Coordinates that all differ make a mixed-up axis visible. The last one is 10 because (7, 8, 9)
// would lie on one line with the other two corners and leave the triangle without a normal.
const char* kTriangle =
    "ply\n"
    "format ascii 1.0\n"
    "element vertex 3\n"
    "property float x\nproperty float y\nproperty float z\n"
    "element face 1\n"
    "property list uchar int vertex_indices\n"
    "end_header\n"
    "1 2 3\n"
    "4 5 6\n"
    "7 8 10\n"
    "3 0 1 2\n";

// Every line end a lone CR.
std::string withCr(std::string s) {
    std::replace(s.begin(), s.end(), '\n', '\r');
    return s;
}

std::string header(const char* format, int vertices, int faces, const char* listType = "uchar int") {
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
           "\nproperty list " + listType + " vertex_indices\nend_header\n";
}

// Appends the raw bytes of v in the machine's own order, reversed when big is set; the result
// matches the format named in the header on a little-endian machine.
template <typename T>
void putValue(std::string& s, T v, bool big) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    if (big) std::reverse(b, b + sizeof v);
    s.append(b, sizeof v);
}

// The body has 65 bytes: 12 floats (48), one count byte and four 32-bit indices (16). The count is
// a single byte, so it is the same in both byte orders.
std::string binaryQuad(bool big) {
    std::string s = header(big ? "binary_big_endian" : "binary_little_endian", 4, 1);
    const float v[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (float f : v) putValue(s, f, big);
    s += '\x04';
    for (int32_t i : {0, 1, 2, 3}) putValue(s, i, big);
    return s;
}

struct PlyRead {
    MeshPool pool;
    SceneModel result;
    std::string error;
};

// Reads bytes as if they were the file at path, which need not exist. The mesh added first puts
// new meshes at index 1. After an exception r.result keeps its empty default, which the refused
// cases check by its lack of children.
void readPly(PlyRead& r, const std::string& path, const std::string& bytes) {
    r.pool.addMesh(PLXRmesh("existing", 0, 0));
    PLYReader reader(path, static_cast<int32_t>(0xff0000ffu), bytes);
    try {
        r.result = reader.read(&r.pool);
    } catch (const std::exception& e) {
        r.error = e.what();
    }
}

}  // namespace

TEST(PlyReader, Reading) {
    LogCapture log;
    // A mesh takes at most 65535 corners, which is 21845 triangles. One triangle more makes 65538
    // corners, split into meshes of 65535 and 3. Exactly 21845 triangles fill the first mesh and
    // leave a second one that is empty, hence the expected {65535, 0}.
    std::string manyTriangles = header("ascii", 3, 21846);
    manyTriangles += "0 0 0\n1 0 0\n0 1 0\n";
    for (int i = 0; i < 21846; ++i) manyTriangles += "3 0 1 2\n";
    std::string exactTriangles = header("ascii", 3, 21845) + "0 0 0\n1 0 0\n0 1 0\n";
    for (int i = 0; i < 21845; ++i) exactTriangles += "3 0 1 2\n";
    // Positions are the fourth to sixth values of each row here, so the reader has to pick
    // properties by name. The edge row between vertices and faces has to be consumed, or its
    // values would be taken for the face.
    const std::string normalsFirst =
        "ply\nformat ascii 1.0\nobj_info scanner 3\nelement vertex 3\nproperty float nx\nproperty float ny\n"
        "property float nz\nobj_info between properties\nproperty float x\nproperty float y\nproperty float z\n"
        "property uchar red\nelement edge 1\nproperty int a\nproperty int b\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 1 1 2 3 255\n0 0 1 4 5 6 255\n0 0 1 7 8 10 255\n0 1\n3 0 1 2\n";
    // An empty list together with an empty error marks a file turned away without an exception,
    // such as format version 1.1. A list of {0} is different: the file is accepted and gives one
    // mesh without vertices.
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
        std::vector<size_t> meshVertices;  // per new mesh; empty: nothing added
        std::string error;                 // part of the exception text, "" for none
    };
    std::string spaced = kTriangle;
    spaced.replace(spaced.find("1 2 3\n"), 6, "  1   2 3  \ncomment in the body\n");
    const Case cases[] = {
        {"triangle", "dir/part.ply", kTriangle, {3}, ""},
        {"CRLF, comments, runs of blanks", "dir/part.ply", withCrlf("comment first\n" + spaced), {3}, ""},
        {"quad", "q.ply", header("ascii", 4, 1) + "0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n", {6}, ""},
        {"5-gon fanned", "q.ply", header("ascii", 5, 2) + "0 0 0\n1 0 0\n1 1 0\n0 1 0\n-1 0.5 0\n5 0 1 2 3 4\n3 0 1 2\n", {12}, ""},
        {"2-gon refused", "q.ply", header("ascii", 5, 2) + "0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 2\n2 0 1\n3 0 1 2\n", {}, "face 1 has 2 corners"},
        {"CR line ends", "q.ply", withCr(header("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"), {3}, ""},
        {"values past the properties", "q.ply", header("ascii", 3, 1) + "0 0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", {}, "more values"},
        {"count with characters after it", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n3x 0 1 2\n", {}, "the count \"3x\" is not a number"},
        {"index with characters after it", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 0x2\n", {}, "the value \"0x2\" is not a number"},
        {"little-endian", "q.ply", binaryQuad(false), {6}, ""},
        {"big-endian", "q.ply", binaryQuad(true), {6}, ""},
        {"version 1.1", "q.ply", "ply\nformat ascii 1.1\nend_header\n", {}, ""},
        {"format words parted by runs of blanks", "q.ply",
         "ply\nformat \tascii  1.0 \nelement vertex 0\nproperty float x\nproperty float y\nproperty float z\nend_header\n", {0}, ""},
        {"a format word with more after it", "q.ply", "ply\nformat asciix 1.0\nend_header\n", {}, ""},
        {"a version with more after it", "q.ply", "ply\nformat ascii 1.00\nend_header\n", {}, ""},
        {"blank format line", "q.ply", "ply\n\nend_header\n", {}, ""},
        {"21846 triangles", "m.ply", manyTriangles, {65535, 3}, ""},
        {"21845 triangles", "m.ply", exactTriangles, {65535, 0}, ""},
        {"vertices without faces", "v.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\nend_header\n1 2 3\n", {0}, ""},
        {"obj_info, normals before x y z, another element", "n.ply", normalsFirst, {3}, ""},
        {"unknown type", "q.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\nend_header\n1\n", {}, ""},
        {"no end_header", "q.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n", {}, ""},
        {"index out of range", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", {}, "out of range"},
        {"truncated binary body", "q.ply", binaryQuad(false).substr(0, binaryQuad(false).size() - 3), {}, "ends early"},
        {"text body ends early", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0 0\n", {}, "ends early"},
        {"short body line", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0\n0 1 0\n3 0 1 2\n", {}, "too short"},
        {"count not a number", "q.ply", "ply\nformat ascii 1.0\nelement vertex many\nend_header\n", {},
         "element \"vertex\": the count \"many\" is not a number"},
        {"count beyond the integer range", "q.ply", "ply\nformat ascii 1.0\nelement face 99999999999\nend_header\n", {},
         "element \"face\": the count \"99999999999\" is beyond the integer range"},
        {"list count not a number", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 0 0\n0 1 0\nthree 0 1 2\n", {},
         "element \"face\" row 1: the count \"three\" is not a number"},
        {"value not a number", "q.ply", header("ascii", 3, 1) + "0 0 0\n1 x 0\n0 1 0\n3 0 1 2\n", {},
         "element \"vertex\" row 2: the value \"x\" is not a number"},
        {"negative count", "q.ply", "ply\nformat ascii 1.0\nelement vertex -1\nend_header\n", {}, "negative"},
    };
    for (const auto& c : cases) {
        PlyRead r;
        readPly(r, c.path, c.bytes);
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        if (!c.error.empty() || c.meshVertices.empty()) {
            EXPECT_EQ(r.pool.meshes.size(), 1u) << c.name;
            EXPECT_TRUE(r.result.children.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(r.pool.meshes.size(), 1 + c.meshVertices.size()) << c.name << ": " << r.error;
        ASSERT_EQ(r.result.children.size(), c.meshVertices.size()) << c.name;
        EXPECT_EQ(r.result.modelType, kGroupModel);
        for (size_t i = 0; i < c.meshVertices.size(); ++i) {
            const PLXRmesh& m = r.pool.meshes[1 + i];
            EXPECT_EQ(m.vertices.size(), c.meshVertices[i]) << c.name;
            EXPECT_EQ(m.modelId, 16);
            // Children refer to meshes by their place in the whole pool, so the first is 1, not 0.
            EXPECT_EQ(r.result.children[i].meshIndex, static_cast<int>(1 + i));
        }
    }
    // The triangle in detail: (-x, z, y), one normal at three corners, the name.
    PlyRead r;
    readPly(r, "dir/part.ply", kTriangle);
    const PLXRmesh& m = r.pool.meshes[1];
    EXPECT_EQ(m.name, "part0");
    EXPECT_EQ(m.vertices, (std::vector<Vec3>{{-1, 3, 2}, {-4, 6, 5}, {-7, 10, 8}}));
    // The corner order stays as in the file: negating x and swapping y with z together make a
    // rotation, not a mirror image, so the winding does not change.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(m.material.diffuse, 0xff0000ffu);
    EXPECT_EQ(m.normals[0], m.normals[2]);
    EXPECT_EQ(r.result.children.size(), 1u);
    PlyRead le, be, withNormals;
    readPly(le, "q.ply", binaryQuad(false));
    readPly(be, "q.ply", binaryQuad(true));
    EXPECT_EQ(le.pool.meshes[1].vertices, be.pool.meshes[1].vertices);
    readPly(withNormals, "n.ply", normalsFirst);
    EXPECT_EQ(withNormals.pool.meshes[1].vertices, m.vertices);
    // Base names: forward slashes only, a short path whole.
    const struct {
        const char* path;
        const char* name;
    } names[] = {{"a/b/mesh.ply", "mesh0"}, {"ab", "ab0"}, {"c:\\dir\\mesh.ply", "c:\\dir\\mesh0"}};
    for (const auto& n : names) {
        PlyRead x;
        readPly(x, n.path, kTriangle);
        EXPECT_EQ(x.pool.meshes[1].name, n.name);
    }
}

TEST(PlyWriter, Files) {
    LogCapture log;
    TempDir dir;
    PLXRmesh cube("cube", 0, 0xff808080u);
    // The bits of i give the corner: bit 0 is x, bit 1 is y and bit 2 is z, so 5 is (1, 0, 1).
    for (int i = 0; i < 8; ++i) cube.vertices.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
    for (int i = 0; i < 36; ++i) cube.indices.push_back(static_cast<uint32_t>(i % 8));
    PLYWriter w;
    ASSERT_EQ(w.write(&cube, PLYWriter::kAscii, dir.file("cube.ply")), 0);
    const std::string a = readFileOrEmpty(dir.file("cube.ply"));
    // 12 is the length of "end_header" with its CR LF. The 36 indices make 12 faces, and since
    // they are small the list items are declared uint16, behind a 32-bit count.
    EXPECT_EQ(a.substr(0, a.find("end_header\r\n") + 12),
              "ply\r\nformat ascii 1.0\r\nelement vertex 8\r\nproperty float x\r\nproperty float y\r\n"
              "property float z\r\nelement face 12\r\nproperty list uint uint16 vertex_indices\r\nend_header\r\n");
    // Vertex 1 as text. The writer keeps the mesh's axes, whereas the reader turns (x, y, z) into
    // (-x, z, y).
    EXPECT_NE(a.find("\r\n1.000000 0.000000 0.000000\r\n"), std::string::npos);

    PLXRmesh tri("tri", 0, 0);
    tri.vertices = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tri.indices = {0, 1, 2};
    for (int format : {0, 1}) {
        PLYWriter wb;
        ASSERT_EQ(wb.write(&tri, format, dir.file("tri.ply")), 0);
        const std::string b = readFileOrEmpty(dir.file("tri.ply"));
        const std::string body = b.substr(b.find("end_header\r\n") + 12);
        // Three vertices of 12 bytes make 36, and one face makes 10: a 4-byte count and three
        // 2-byte indices.
        ASSERT_EQ(body.size(), 36u + 10u) << format;
        // 1.0f is 0x3f800000, so format 0 starts with its low byte and format 1 with its high
        // byte. The explicit length keeps the zero bytes in the string.
        EXPECT_EQ(body.substr(0, 4), format == 0 ? std::string("\x00\x00\x80\x3f", 4) : std::string("\x3f\x80\x00\x00", 4));
        EXPECT_EQ(body.substr(36, 4), format == 0 ? std::string("\x03\x00\x00\x00", 4) : std::string("\x00\x00\x00\x03", 4));
    }

    PLXRmesh quad("quad", 0, 0);
    quad.primitiveMode = 7;
    quad.vertices.resize(8);
    quad.indices = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(PLYWriter().write(&quad, PLYWriter::kAscii, dir.file("quad.ply")), 0);
    const std::string q = readFileOrEmpty(dir.file("quad.ply"));
    // In this primitive mode four indices form a face, so 8 indices give two faces, written as
    // quads and not split into triangles.
    EXPECT_NE(q.find("element face 2\r\n"), std::string::npos);
    EXPECT_NE(q.find("\r\n4 0 1 2 3\r\n"), std::string::npos);

    PLXRmesh empty("empty", 0, 0);
    ASSERT_EQ(PLYWriter().write(&empty, PLYWriter::kBinaryLittleEndian, dir.file("empty.ply")), 0);
    const std::string e = readFileOrEmpty(dir.file("empty.ply"));
    // A mesh without vertices is no error; the file ends right after the header.
    EXPECT_EQ(e.substr(e.size() - 12), "end_header\r\n");
    EXPECT_NE(e.find("element vertex 0\r\n"), std::string::npos);

    // A format number outside 0 to 2 returns 0 as well but leaves no content, so the return value
    // alone does not tell that a file was written.
    EXPECT_EQ(PLYWriter().write(&tri, 3, dir.file("none.ply")), 0);
    EXPECT_EQ(readFileOrEmpty(dir.file("none.ply")), "");
    EXPECT_EQ(PLYWriter().write(&tri, 0, dir.file("missing/x.ply")), 1);
    PLXRmesh odd = tri;
    // Four indices are not a multiple of three, so the triangle mesh is refused with 1.
    odd.indices.push_back(0);
    EXPECT_EQ(PLYWriter().write(&odd, 0, dir.file("odd.ply")), 1);
    PLXRmesh lines = tri;
    lines.primitiveMode = 1;
    EXPECT_EQ(PLYWriter().write(&lines, 0, dir.file("lines.ply")), 1);

    // Index 70,000 needs 32-bit items and reads back exactly.
    PLXRmesh big("big", 0, 0);
    // Index 70000 does not fit into 16 bits; cut down it would become 70000 - 65536 = 4464, a
    // vertex that was never set. Just vertex 70000 holds (5, 6, 7), so finding it again as (-5, 7,
    // 6) proves that the index came through whole.
    big.vertices.resize(70001);
    big.vertices[70000] = {5, 6, 7};
    big.vertices[1] = {1, 0, 0};
    big.indices = {0, 1, 70000};
    for (int format : {0, 1, 2}) {
        ASSERT_EQ(PLYWriter().write(&big, format, dir.file("big.ply")), 0);
        const std::string b = readFileOrEmpty(dir.file("big.ply"));
        EXPECT_NE(b.find("property list uint uint vertex_indices\r\n"), std::string::npos);
        MeshPool pool;
        // Without the bytes argument the reader loads the file from the path, so this covers the
        // way through the disk in all three formats.
        PLYReader reader(dir.file("big.ply"), 0);
        reader.read(&pool);
        ASSERT_EQ(pool.meshes.size(), 1u) << format;
        EXPECT_EQ(pool.meshes[0].vertices[2], Vec3(-5, 7, 6)) << format;
    }
}
