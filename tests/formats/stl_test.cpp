/*
 * Checks the STL reader, writers and file-kind check on files built in memory and written to a
 * temporary folder. Small helpers make binary or ASCII bytes with one thing changed, run the
 * reader over them and turn the resulting mesh back into triangles in file axes. Those triangles
 * are compared with fixed expectations or with what admesh and assimp make of the same file, so
 * both programs have to be installed where the tests run. Tables of cases carry the expected
 * result code, log text or tool output. One test takes its files and expected outcomes from the
 * shared mesh_variants generator.
 */
#include "formats/stl/stl_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log_capture.h"
#include "mesh_variants.h"
#include "meshtool_report.h"
#include "model/mesh.h"
#include "run_process.h"
#include "seeded_random.h"
#include "temp_xdg.h"

namespace {

// Builds an 80-byte header, a 4-byte count and 50 bytes per triangle: 12 of normal, 36 of corners,
// 2 of zeros. The count is written as given and never checked against the number of triangles,
// which is how the tests make files whose count is wrong. The header may be at most 80 characters,
// since it is copied over the start of the buffer, and it ends at its first zero byte.
std::string binaryStl(const std::vector<std::array<float, 9>>& tris, uint32_t count, const char* header = "") {
    std::string b(80, '\0');
    std::memcpy(b.data(), header, std::strlen(header));
    b.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : tris) {
        // Every record gets this normal, whatever its corners are, so a test must not expect it to
        // fit a slanted triangle.
        const float n[3] = {0, 0, 1};
        b.append(reinterpret_cast<const char*>(n), 12);
        b.append(reinterpret_cast<const char*>(t.data()), 36);
        b.append(2, '\0');
    }
    return b;
}

// Triangle i is a right triangle with legs of 10 lying at z = i, so the triangles differ and a
// dropped or repeated one would show. With n = 3 they lie at z 0, 1 and 2.
std::vector<std::array<float, 9>> someTriangles(int n) {
    std::vector<std::array<float, 9>> t;
    for (int i = 0; i < n; ++i) t.push_back({0, 0, float(i), 10, 0, float(i), 0, 10, float(i)});
    return t;
}

const char* kAsciiTwo =
    "solid part\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 1 2 3\n"
    "      vertex 4 5 6\n"
    "      vertex 7 8 9\n"
    "    endloop\n"
    "  endfacet\n"
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 10 0 0\n"
    "      vertex 0 10 0\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid part\n";

// What one call of the reader left behind: its code, the mesh list with the mesh that was there
// before, and the bounds.
struct Read {
    int result;
    std::vector<PLXRmesh> meshes;
    Box3 bounds;
};

// Changes the first occurrence only, so replacing "normal 0 0 1" in the two-facet text alters just
// the first facet. A pattern that does not occur makes std::string::replace throw
// std::out_of_range, so a case can't quietly run on unchanged text.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

Read readBytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
    writeFileOrDie(dir.file(name), bytes);
    Read r;
    // A mesh already in the list shows that the reader appends: a good read leaves two meshes with
    // the new one at index 1, a refused one leaves just this mesh.
    r.meshes.emplace_back("existing", 0, 0xff00ff00u);
    r.result = stl::readStlFile(dir.file(name), r.meshes, 0xff0000ffu, r.bounds);
    return r;
}

}  // namespace

std::string asciiUpperCase(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char may hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string asciiWithEvery(std::string s, char from, char to) {
    std::replace(s.begin(), s.end(), from, to);
    return s;
}

// Size first, then text: the size of whole records by the count makes a binary file whatever its
// header says; else "solid" after blanks in a text without zero bytes makes an ASCII one.
TEST(Stl, AsciiOrBinaryDetection) {
    // Must stay within the 80 header bytes that binaryStl fills; it has 43 characters. It looks
    // like the start of a real text file, so only the size can tell that the file is binary.
    const std::string solidHeader = "solid x\n  facet normal 0 0 1\n    outer loop";
    const struct {
        const char* what;
        std::string bytes;
        bool ascii;
    } cases[] = {
        {"text", "solid x\n  facet normal 0 0 1", true},
        {"text, facet far into line 2", "solid x\n" + std::string(50, ' ') + "facet normal", true},
        {"text of the solid line alone", "solid x", true},
        {"text after blanks and blank lines", " \t\r\n\n solid x\nfacet", true},
        {"text after a byte-order mark", "\xEF\xBB\xBFsolid x\nfacet", true},
        {"upper case", "SOLID BLOCK\n  FACET NORMAL 0 0 1", true},
        {"not solid", "soli", false},
        {"binary with a facet line in its header", binaryStl(someTriangles(3), 3, solidHeader.c_str()), false},
        {"binary with a solid header and a count too small",
         binaryStl(someTriangles(3), 1, solidHeader.c_str()), false},
        {"binary with a solid header and count 0", binaryStl(someTriangles(3), 0, "solid x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(stl::isAsciiStl(c.bytes), c.ascii) << c.what;
}

namespace {

// A second reader's triangles of a file, written back as ASCII: admesh's (no checks, no repairs)
// or assimp's; corners in file axes, sorted by triangle; empty when it refuses the file.
std::vector<std::array<float, 9>> secondReading(const TempDir& dir, const std::string& file, bool admesh) {
    // Both programs write to this one name, whichever file they are given.
    const std::string out = dir.file("second-out.stl");
    // The output of an earlier call must go first, or a program that ends well without writing
    // would seem to have read this file with the old triangles.
    std::remove(out.c_str());
    const ProcessResult p = admesh ? runProcess({"admesh", "-c", "-a", out, dir.file(file)}, 60000)
                                   : runProcess({"assimp", "export", dir.file(file), out, "-fstl"}, 60000);
    std::vector<std::array<float, 9>> tris;
    std::ifstream in(out);
    if (p.exitStatus != 0 || !in) return tris;
    std::vector<float> corners;
    // Only the three numbers after each word "vertex" are taken. Normals and the other keywords
    // are skipped, so differences in how the two programs lay out their text don't matter.
    for (std::string word; in >> word;)
        if (word == "vertex")
            for (int a = 0; a < 3; ++a) {
                float v;
                in >> v;
                corners.push_back(v);
            }
    // Nine numbers make a triangle and an incomplete rest is dropped: 20 numbers give triangles at
    // 0 and 9, and at 18 the test 26 < 20 ends the loop.
    for (size_t i = 0; i + 8 < corners.size(); i += 9) {
        std::array<float, 9> t;
        std::copy(corners.begin() + std::ptrdiff_t(i), corners.begin() + std::ptrdiff_t(i + 9), t.begin());
        tris.push_back(t);
    }
    // The programs may write facets in another order, so both sides of a comparison are sorted.
    // The order of the corners within a triangle is kept and still has to match.
    std::sort(tris.begin(), tris.end());
    return tris;
}

// Undoes the reader's change of axes so that a mesh can be compared with the triangles put into
// the file. It takes the vertices three by three and ignores the indices, which fits the reader's
// meshes because they share no vertices.
std::vector<std::array<float, 9>> fileTriangles(const PLXRmesh& m) {
    std::vector<std::array<float, 9>> tris;
    for (size_t i = 0; i + 2 < m.vertices.size(); i += 3) {
        std::array<float, 9> t;
        for (size_t k = 0; k < 3; ++k) {
            const Vec3& v = m.vertices[i + k];
            // The reader turns file (x, y, z) into mesh (x, z, -y), and this is the way back: mesh
            // (1, 3, -2) gives file 1, 2, 3. A z of 0 becomes -0, which compares equal to 0 and so
            // upsets neither the sorting nor the comparison.
            t[3 * k] = v.x, t[3 * k + 1] = -v.z, t[3 * k + 2] = v.y;
        }
        tris.push_back(t);
    }
    std::sort(tris.begin(), tris.end());
    return tris;
}

}  // namespace

// Binary files of whole records whose count is too small or 0, or whose header starts with "solid"
// (a facet line after it, or random bytes), and ASCII files with blanks before "solid": every
// binary one reads to its counted records, as admesh or assimp (which takes a binary file of a
// "solid" header by its size) read the file cut after them; a count of 0 is refused. Every ASCII
// one reads to every triangle it holds.
TEST(Stl, EveryHeadAndCountReadsItsCountedRecordsAsAdmeshReadsThem) {
    TempDir dir;
    SeededRandom r(20261217);
    for (int i = 0; i < 40; ++i) {
        const int n = 5 + r.below(30);  // admesh refuses binary files of fewer than 5 records
        std::vector<std::array<float, 9>> tris;
        for (int t = 0; t < n; ++t) {
            std::array<float, 9> c;
            // Multiples of 1/8 up to 1000 in size are exact in a float and need at most six
            // digits, as in -999.875. They survive the trip through the second reader's decimal
            // text, so the triangles can be compared for equality without a tolerance.
            for (float& x : c) x = float(r.below(16001) - 8000) / 8.f;
            tris.push_back(c);
        }
        std::string header(80, '\0');
        // Forty rounds go through the six kinds in turn: the first four come up seven times each,
        // the last two six times.
        const int kind = i % 6;
        std::string what;
        uint32_t count = uint32_t(n);
        if (kind == 0) {
            what = "count smaller than the records";
            // This can come out as 0, as can the count of the fifth kind. Such a file is then
            // judged by the branch for a count of 0 below.
            count = uint32_t(r.below(n));
        } else if (kind == 1) {
            what = "count 0";
            count = 0;
        } else if (kind == 2) {
            what = "solid header with a facet line";
            // The text is 37 characters long, the same as the stretch it replaces, so the header
            // keeps its 80 bytes.
            header.replace(0, 37, "solid x\n  facet normal 0 0 1\n  outer ");
        } else if (kind == 3) {
            what = "random header after solid";
            header.replace(0, 5, "solid");
            for (size_t k = 5; k < 80; ++k) header[k] = char(r.below(256));
        } else if (kind == 4) {
            what = "solid header and a count too small";
            header.replace(0, 6, "solid ");
            count = uint32_t(r.below(n));
        } else {
            what = "random header";
            for (char& c : header) c = char(r.below(256));
        }
        // A replacement of the wrong length would shift the count and all the records, and the
        // test would then be about a different file.
        ASSERT_EQ(header.size(), 80u);
        std::string bytes = binaryStl(tris, count);
        // The header is put in afterwards because binaryStl takes a C string and would stop at the
        // first zero byte, which the random headers can contain.
        bytes.replace(0, 80, header);
        const std::string file = "b" + std::to_string(i) + ".stl";
        const Read got = readBytes(dir, file, bytes);
        if (count == 0) {
            EXPECT_EQ(got.result, stl::kStlEmpty) << what << ", " << n << " records";
            EXPECT_EQ(got.meshes.size(), 1u) << what;
            continue;
        }
        const std::string counted = "counted" + std::to_string(i) + ".stl";
        // The other programs go by the size of the file, so they get a copy that ends with the
        // last counted record. For a count of 6 that is 84 + 50 * 6 = 384 bytes.
        writeFileOrDie(dir.file(counted), bytes.substr(0, 84 + 50 * size_t(count)));
        std::vector<std::array<float, 9>> expected = secondReading(dir, counted, true);
        // admesh can't serve for each file: it refuses fewer than five records, which a small
        // count leaves. Any other number of triangles than the count hands the file over to
        // assimp.
        if (expected.size() != size_t(count)) expected = secondReading(dir, counted, false);
        // Without a full second reading there is nothing to compare with, so this stops the test
        // instead of letting it go on with too few triangles.
        ASSERT_EQ(expected.size(), size_t(count)) << what << ": neither admesh nor assimp reads every counted record";
        ASSERT_EQ(got.result, stl::kStlOk) << what;
        ASSERT_EQ(got.meshes.size(), 2u) << what;
        EXPECT_EQ(fileTriangles(got.meshes[1]), expected) << what << ", " << n << " records, count " << count;
    }
    const std::string lead[] = {" ", "\t", " \t  ", "\xEF\xBB\xBF "};
    for (const std::string& blanks : lead) {
        const std::string bytes = blanks + kAsciiTwo;
        writeFileOrDie(dir.file("a.stl"), bytes);
        const Read got = readBytes(dir, "a.stl", bytes);
        ASSERT_EQ(got.result, stl::kStlOk) << "'" << blanks << "' before solid";
        for (const bool admesh : {true, false})
            EXPECT_EQ(fileTriangles(got.meshes[1]), secondReading(dir, "a.stl", admesh))
                << "'" << blanks << "' before solid, " << (admesh ? "admesh" : "assimp");
        // The model id tells which path read the file: 13 for text and 0 for binary.
        EXPECT_EQ(got.meshes[1].modelId, 13) << "read as text";
    }
}

// Runs each small file through the reader and checks the whole mesh it makes, not just the result
// code. In the table a result of 0 is success and 3 is the code for a file without triangles.
TEST(Stl, Reading) {
    LogCapture log;
    TempDir dir;
    auto crlf = [](std::string s) {
        std::string o;
        for (char c : s) o += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return o;
    };
    // Loosely written text that still has to be read: blank lines inside a facet, "end loop" as
    // two words, a second solid whose facet has no loop lines, and no closing "endsolid". Each
    // solid holds one facet, and both end up in a single mesh.
    const std::string blankLines = std::string("solid a\n  facet normal 0 0 1\n\n   outer loop\n vertex 1 2 3\n\n") +
                                   "vertex 4 5 6\nvertex 7 8 9\nend loop\nendfacet\nendsolid\nsolid b\n" +
                                   "facet normal 1 0 0\nvertex 0 0 0\nvertex 10 0 0\nvertex 0 10 0\nendfacet\n";
    // The second facet is whole, yet no mesh is expected: one unreadable number refuses the file
    // instead of dropping just the facet it stands in.
    const std::string badNumber = "solid a\nfacet normal 0 0 1\nvertex 1 2 x\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n"
                                  "facet normal 0 0 1\nvertex 1 2 3\nvertex 4 5 6\nvertex 7 8 9\nendfacet\n";
    const struct {
        const char* name;
        std::string bytes;
        int result;
        size_t triangles;  // of the new mesh; 0 = no new mesh
        // Compared only for files that are read; for the refused ones the loop goes on to the next
        // case before it looks at this.
        int modelId;
    } cases[] = {
        {"binary", binaryStl(someTriangles(3), 3), 0, 3, 0},
        {"binary with a solid header", binaryStl(someTriangles(2), 2, "solid but binary"), 0, 2, 0},
        {"binary count 0", binaryStl({}, 0), 3, 0, 0},
        {"binary count smaller than records", binaryStl(someTriangles(3), 2), 0, 2, 0},
        {"binary count 0 before records", binaryStl(someTriangles(3), 0), 3, 0, 0},
        {"binary cut to 84 + 50m", binaryStl(someTriangles(2), 5), 4, 0, 0},
        {"binary cut to 84 + 50m + 20", binaryStl(someTriangles(2), 5) + std::string(20, '\0'), 4, 0, 0},
        {"40-byte file", std::string(40, 'x'), 4, 0, 0},
        {"ascii", kAsciiTwo, 0, 2, 13},
        {"ascii crlf", withCrlf(kAsciiTwo), 0, 2, 13},
        {"ascii blank lines, two solids, end loop", blankLines, 0, 2, 13},
        {"ascii unreadable number refuses the file", badNumber, stl::kStlBadNumber, 0, 13},
        {"ascii without a complete facet", "solid a\nendsolid a\n", stl::kStlEmpty, 0, 13},
        {"ascii facet ended by endsolid", "solid a\nfacet normal 0 0 1\nvertex 1 2 3\nendsolid a\n", stl::kStlBadFacet, 0, 13},
        {"ascii normal not a number is ignored", replaced(kAsciiTwo, "normal 0 0 1", "normal nan nan nan"), 0, 2, 13},
        // Every facet has three corners and every line is one the grammar has.
        {"ascii facet of two corners refused", replaced(kAsciiTwo, "      vertex 7 8 9\n", ""), stl::kStlBadFacet, 0, 13},
        {"ascii fourth corner refused", replaced(kAsciiTwo, "vertex 7 8 9\n", "vertex 7 8 9\nvertex 1 1 1\n"),
         stl::kStlBadFacet, 0, 13},
        {"ascii misspelt keyword refused", replaced(kAsciiTwo, "vertex 4 5 6", "vertx 4 5 6"), stl::kStlBadFacet, 0, 13},
        {"ascii upper case", asciiUpperCase(kAsciiTwo), 0, 2, 13},
        {"ascii CR line ends", asciiWithEvery(kAsciiTwo, '\n', '\r'), 0, 2, 13},
        {"ascii tabs", asciiWithEvery(kAsciiTwo, ' ', '\t'), 0, 2, 13},
    };
    for (const auto& c : cases) {
        // The same file name serves each case, so the new mesh is always named after it: "bracket"
        // with 0 appended.
        const Read r = readBytes(dir, "bracket.stl", c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        ASSERT_EQ(r.meshes.size(), c.triangles ? 2u : 1u) << c.name;
        EXPECT_EQ(r.meshes[0].name, "existing") << c.name;
        if (!c.triangles) continue;
        const PLXRmesh& m = r.meshes[1];
        EXPECT_EQ(m.name, "bracket0") << c.name;
        EXPECT_EQ(m.modelId, c.modelId) << c.name;
        EXPECT_EQ(m.material.diffuse, 0xff0000ffu) << c.name;
        ASSERT_EQ(m.vertices.size(), 3 * c.triangles) << c.name;
        ASSERT_EQ(m.normals.size(), 3 * c.triangles) << c.name;
        ASSERT_EQ(m.indices.size(), 3 * c.triangles) << c.name;
        EXPECT_EQ(m.elementCount, 3 * c.triangles);
        // The indices just count up, because each triangle has its own three vertices and none are
        // shared.
        for (size_t i = 0; i < m.indices.size(); ++i) EXPECT_EQ(m.indices[i], i);
        // Shading is flat: the three corners of a triangle carry the same normal.
        for (size_t t = 0; t < c.triangles; ++t) {
            EXPECT_EQ(m.normals[3 * t], m.normals[3 * t + 1]);
            EXPECT_EQ(m.normals[3 * t], m.normals[3 * t + 2]);
        }
    }
    const Read ascii = readBytes(dir, "a.stl", kAsciiTwo);
    // The file's first corner is 1 2 3. The reader keeps x, moves z into y and puts the negated y
    // into z, which gives (1, 3, -2).
    EXPECT_EQ(ascii.meshes[1].vertices[0], Vec3(1, 3, -2));
    std::vector<PLXRmesh> meshes;
    Box3 b;
    // A path that can't be read as a file gives 1, whether it is missing or a folder, and adds no
    // mesh.
    EXPECT_EQ(stl::readStlFile(dir.file("missing.stl"), meshes, 0, b), 1);
    EXPECT_EQ(stl::readStlFile(dir.path(), meshes, 0, b), 1);  // a folder
    EXPECT_TRUE(meshes.empty());
}

// Files cut short or holding coordinates that are not finite are refused with a message naming
// the reason, and the mesh list and bounds stay as they were.
TEST(Stl, RefusesCutAndNotFiniteFiles) {
    TempDir dir;
    auto withCorner = [](float value) {
        auto t = someTriangles(3);
        // Index 1 is the second triangle and value 4 is the y of its second corner. The messages
        // count from 1, hence "triangle 2" in the expected text.
        t[1][4] = value;
        return binaryStl(t, 3);
    };
    // A real ASCII file of many facets, cut in half.
    PLXRmesh big("big", 0, 0);
    // The mesh gets vertices and normals but no indices, so the ASCII writer has to work from
    // those two lists alone.
    for (int t = 0; t < 400; ++t)
        for (const Vec3& v : {Vec3(0, 0, float(t)), Vec3(1, 0, float(t)), Vec3(0, 1, float(t))}) {
            big.vertices.push_back(v);
            big.normals.push_back({0, 0, 1});
        }
    ASSERT_EQ(stl::saveStlAscii(big, dir.file("whole.stl")), 0);
    const std::string whole = readFileOrEmpty(dir.file("whole.stl"));
    const std::string two = kAsciiTwo;
    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* logged;
    } cases[] = {
        {"binary NaN corner", withCorner(std::nanf("")), stl::kStlNotFinite, "triangle 2 has a corner"},
        {"binary infinite corner", withCorner(-INFINITY), stl::kStlNotFinite, "triangle 2 has a corner"},
        {"ascii NaN corner", replaced(kAsciiTwo, "vertex 4 5 6", "vertex 4 nan 6"), stl::kStlNotFinite,
         "line 5 holds a coordinate"},
        {"ascii infinite corner", replaced(kAsciiTwo, "vertex 10 0 0", "vertex 10 0 -inf"), stl::kStlNotFinite,
         "line 12 holds a coordinate"},
        {"ascii cut in half", whole.substr(0, whole.size() / 2), stl::kStlTruncated, "is cut short"},
        {"ascii cut inside a number", two.substr(0, two.find("7 8 9") + 3), stl::kStlTruncated,
         "is cut short"},
        {"ascii whole", whole, stl::kStlOk, ""},
        {"ascii facet of two corners", replaced(kAsciiTwo, "      vertex 7 8 9\n", ""), stl::kStlBadFacet,
         "line 6: the facet of line 2 has 2 corners, not 3"},
        {"ascii misspelt keyword", replaced(kAsciiTwo, "vertex 4 5 6", "vertx 4 5 6"), stl::kStlBadFacet,
         "line 5: 'vertx' where"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a message logged by an earlier file can't satisfy
        // the checks below.
        LogCapture log;
        Read r = readBytes(dir, "part.stl", c.bytes);
        EXPECT_EQ(r.result, c.result) << c.name;
        if (c.result == stl::kStlOk) {
            EXPECT_EQ(r.meshes.size(), 2u) << c.name;
            continue;
        }
        EXPECT_EQ(r.meshes.size(), 1u) << c.name;
        // The finite corners that come before the bad one must not have widened the caller's
        // bounds.
        EXPECT_TRUE(r.bounds.isEmpty()) << c.name;
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        // The message also has to name the mesh, so a user who loads several files can tell which
        // one was refused.
        EXPECT_TRUE(log.contains("part0")) << c.name;
    }
    EXPECT_STREQ(stl::resultText(stl::kStlNotFinite), "a coordinate is not a finite number");
    EXPECT_STREQ(stl::resultText(stl::kStlTruncated), "the file is cut short");
}

// Every binary file whose size differs from what its count says is said by the tools, where
// admesh (which reads every whole record) warns or refuses: one that is read is read to its count
// with a warning line naming the bytes left unread, exit 0; one that is refused exits 1 with the
// reason. A file exactly as long as its count says is read without a word, as admesh reads it.
// meshtool reads through the reader; scenetool export through the program's import. An ASCII
// file with anything after its last facet is refused naming where.
TEST(Stl, EverySizeOtherThanTheCountSaysIsSaidWhereAdmeshSaysIt) {
    TempDir dir;
    // Both programs are run from the build folder, so they have to be built before this test can
    // pass.
    const std::string meshtool = std::string(KVQ_BINARY_DIR) + "/tools/meshtool";
    const std::string scenetool = std::string(KVQ_BINARY_DIR) + "/tools/scenetool";
    const struct {
        const char* what;
        uint32_t count;
        int records;
        size_t partial;  // bytes of a record cut short after the whole ones
        bool read;
        const char* refusal;  // a part of the reason for a file refused
    } cases[] = {
        {"count of the records", 6, 6, 0, true, ""},
        {"count below the records", 4, 6, 0, true, ""},
        {"count above the records", 8, 6, 0, false, "cut short"},
        {"count 0 before records", 0, 6, 0, false, "count says 0"},
        {"a part of a record after the counted ones", 6, 6, 20, true, ""},
        {"count below the records and a part of one", 4, 6, 20, true, ""},
    };
    // Only the output is put in lower case, so the word searched for must be given in lower case:
    // "Warning:" is found by "warning" but not by "Warning".
    auto says = [](const std::string& err, const std::string& word) {
        std::string lower = err;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return lower.find(word) != std::string::npos;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("part.stl");
        writeFileOrDie(file, binaryStl(someTriangles(c.records), c.count) + std::string(c.partial, '\x01'));
        const ProcessResult admesh = runProcess({"admesh", file}, 60000);
        // A failing exit counts as saying something too. Both output streams are searched, so it
        // doesn't matter which of them admesh uses for its warning.
        const bool admeshSays = admesh.exitStatus != 0 || says(admesh.out + admesh.err, "warning") ||
                                says(admesh.out + admesh.err, "wrong size");
        // Makes sure that admesh itself behaves as this test supposes: it is silent only when the
        // count equals the records and no part of a record follows.
        EXPECT_EQ(admeshSays, c.count != uint32_t(c.records) || c.partial != 0) << admesh.out << admesh.err;
        // admesh reports the whole records present, not the count, so for a count of 4 before 6
        // records it says 6 where our tools say 4.
        if (admesh.exitStatus == 0) EXPECT_EQ(reportNumber(admesh.out, "Number of facets"), c.records) << admesh.out;

        const ProcessResult info = runProcess({meshtool, "info", file});
        EXPECT_EQ(info.exitStatus, c.read ? 0 : 1) << info.err;
        const ProcessResult exported = runProcess({scenetool, "export", file, "--stl", dir.file("out.stl")});
        EXPECT_EQ(exported.exitStatus, c.read ? 0 : 1) << exported.err;
        if (!c.read) {
            EXPECT_TRUE(says(info.err, c.refusal)) << info.err;
            continue;
        }
        EXPECT_EQ(reportNumber(info.out, "triangles"), int(c.count)) << info.out;
        EXPECT_EQ(reportNumber(exported.out, "triangles"), int(c.count)) << exported.out;
        // The bytes after the last counted record: with 6 records, a count of 4 and 20 bytes more,
        // that is 50 * 2 + 20 = 120. Refused files never get here, so the count is at most the
        // number of records and the difference can't go negative.
        const std::string unread = std::to_string(50 * (c.records - int(c.count)) + c.partial) + " bytes";
        for (const ProcessResult* tool : {&info, &exported}) {
            // Checks both ways: a warning where admesh has something to say, and none for a file
            // of exactly the right length.
            EXPECT_EQ(says(tool->err, "warning"), admeshSays) << tool->err;
            if (admeshSays) EXPECT_TRUE(says(tool->err, unread)) << tool->err;
        }
    }
    // A text holds what it holds: anything after its last facet but "endsolid" refuses it, named.
    std::string six = "solid t\n";
    for (int i = 0; i < 6; ++i)
        six += "facet normal 0 0 1\nouter loop\nvertex 0 0 " + std::to_string(i) + "\nvertex 10 0 " + std::to_string(i) +
               "\nvertex 0 10 " + std::to_string(i) + "\nendloop\nendfacet\n";
    six += "endsolid t\n";
    const struct {
        const char* what;
        std::string text;
        const char* refusal;  // "" for a text read whole
    } texts[] = {
        {"text", six, ""},
        {"words after endsolid", six + "exported by a tool\n", "line 45"},
        {"a facet cut short after endsolid", six + "facet normal 0 0 1\nouter loop\nvertex 0 0 9\n", "cut short at line 47"},
        {"zero bytes after endsolid", six + std::string(30, '\0'), "starts as text"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.what);
        writeFileOrDie(dir.file("text.stl"), t.text);
        const ProcessResult info = runProcess({meshtool, "info", dir.file("text.stl")});
        EXPECT_EQ(info.exitStatus, *t.refusal ? 1 : 0) << info.err;
        if (*t.refusal) {
            EXPECT_TRUE(says(info.err, t.refusal)) << info.err;
            continue;
        }
        // A text that is read whole must give no warning at all, so the error stream has to be
        // empty.
        EXPECT_EQ(info.err, "");
        const ProcessResult admesh = runProcess({"admesh", dir.file("text.stl")}, 60000);
        EXPECT_EQ(reportNumber(info.out, "triangles"), reportNumber(admesh.out, "Number of facets")) << admesh.out;
    }
}

// A file of several read blocks: the file reader and the in-memory reader build the same mesh,
// with the box Box3::fromVertices gives and the bounds radius over every vertex.
TEST(Stl, LargeFileMatchesInMemoryRead) {
    LogCapture log;
    TempDir dir;
    std::vector<std::array<float, 9>> tris;
    // 40000 records make a file of 84 + 50 * 40000 = 2000084 bytes, large enough that records fall
    // across the borders of the reader's blocks.
    for (int i = 0; i < 40000; ++i) {
        const float a = 0.001f * float(i), r = 5.f + float(i % 97);
        tris.push_back({r * std::cos(a), r * std::sin(a), float(i % 13), 1 - r, 2, -3, 4, float(i % 7) - 50, 6});
    }
    const std::string bytes = binaryStl(tris, uint32_t(tris.size()));
    writeFileOrDie(dir.file("big.stl"), bytes);
    std::vector<PLXRmesh> fromFile, fromBytes;
    Box3 fileBounds, byteBounds;
    ASSERT_EQ(stl::readStlFile(dir.file("big.stl"), fromFile, 0, fileBounds), 0);
    ASSERT_EQ(stl::readStlData("big0", bytes, fromBytes, 0, byteBounds), 0);
    const PLXRmesh& a = fromFile[0];
    const PLXRmesh& b = fromBytes[0];
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.normals, b.normals);
    EXPECT_EQ(a.indices, b.indices);
    ASSERT_EQ(a.vertices.size(), 3 * tris.size());
    // The last corner of the last triangle shows that nothing slipped along the way. In the file
    // it is (4, 39999 % 7 - 50, 6) = (4, -49, 6), which becomes (4, 6, 49) in mesh axes.
    EXPECT_EQ(a.vertices[3 * 39999 + 2], Vec3(4, 6, 50 - float(39999 % 7)));
    Box3 expected;
    expected.fromVertices(a.vertices);
    EXPECT_EQ(a.box.min, expected.min);
    EXPECT_EQ(a.box.max, expected.max);
    EXPECT_EQ(a.box.radius, expected.radius);
    EXPECT_EQ(fileBounds.min, expected.min);
    EXPECT_EQ(fileBounds.radius, expected.radius);  // bounds empty before: the same centre
    EXPECT_EQ(byteBounds.radius, fileBounds.radius);
}

// The corners (0,0,0), (10,0,0) and (0,10,0) become (0,0,0), (10,0,0) and (0,0,-10) in mesh axes.
// The box centre is (5, 0, -5), and each corner is sqrt(25 + 25), about 7.07, away from it, which
// is the radius expected here.
TEST(Stl, BoundsOfOneTriangle) {
    LogCapture log;
    TempDir dir;
    const Read r = readBytes(dir, "t.stl", binaryStl({{0, 0, 0, 10, 0, 0, 0, 10, 0}}, 1));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.bounds.min, Vec3(0, 0, -10));
    EXPECT_EQ(r.bounds.max, Vec3(10, 0, 0));
    EXPECT_NEAR(r.bounds.radius, std::sqrt(50.f), 1e-4);
    int finished = 0;
    std::vector<float> fractions;
    std::vector<PLXRmesh> meshes;
    Box3 b;
    // The reader reports progress as a fraction through one callback and the end through another.
    // The last fraction must be 1 and the end must come exactly once, even for a file this small.
    stl::readStlFile(dir.file("t.stl"), meshes, 0, b, [&](void*, float f) { fractions.push_back(f); }, nullptr,
                     [&](void*) { ++finished; });
    EXPECT_EQ(finished, 1);
    ASSERT_FALSE(fractions.empty());
    EXPECT_FLOAT_EQ(fractions.back(), 1.f);
}

// Writes one mesh in both formats and through the shared writer, then has our reader and admesh
// read all three files.
TEST(Stl, WritersAreReadByUsAndByAdmesh) {
    LogCapture log;
    TempDir dir;
    PLXRmesh m("cube part", 0, 0xff808080u);
    for (int t = 0; t < 12; ++t) {
        const Vec3 c[3] = {{0, 0, float(t)}, {1, 0, float(t)}, {0, 1, float(t)}};
        for (const Vec3& v : c) {
            m.vertices.push_back(v);
            // This normal is the one that the corner order gives, (1,0,0) x (0,1,0) = (0,0,1). The
            // comparison of bytes further down depends on that.
            m.normals.push_back({0, 0, 1});
        }
    }
    ASSERT_EQ(stl::saveStl(m, dir.file("b.stl"), 0), 0);
    ASSERT_EQ(stl::saveStl(m, dir.file("a.stl"), 1), 0);
    // Format 0 is binary and 1 is ASCII. Any other number is refused with 1, the same code as for
    // a folder that does not exist.
    EXPECT_EQ(stl::saveStl(m, dir.file("x.stl"), 2), 1);
    EXPECT_EQ(stl::saveStl(m, dir.file("no/such/folder.stl"), 0), 1);
    // The shared writer gets positions only and has to find the normals from the corners itself.
    std::vector<float> soup;
    for (const Vec3& v : m.vertices) soup.insert(soup.end(), {v.x, v.y, v.z});
    {
        // The inner block ends the life of the stream, so the file is flushed and closed before
        // its bytes are read back.
        std::ofstream out(dir.file("shared.stl"), std::ios::binary);
        ASSERT_TRUE(stl::writeBinaryStl(out, soup));
    }
    // Same triangles and normals: the mesh writer and the shared writer give the same bytes.
    EXPECT_EQ(readFileOrEmpty(dir.file("b.stl")).size(), 84u + 12 * 50);
    EXPECT_EQ(readFileOrEmpty(dir.file("b.stl")), readFileOrEmpty(dir.file("shared.stl")));
    const std::string ascii = readFileOrEmpty(dir.file("a.stl"));
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // text begins. The normal is still 0 0 1 as in the mesh: the writer does not apply the change
    // of axes that the reader makes.
    EXPECT_EQ(ascii.rfind("solid cube part\n  facet normal 0.000000 0.000000 1.000000\n    outer loop\n", 0), 0u);
    const std::string tail = "    endloop\n  endfacet\nendsolid cube part";
    // The text ends right after the solid's name, with no line break.
    EXPECT_EQ(ascii.substr(ascii.size() - tail.size()), tail);

    for (const char* f : {"a.stl", "b.stl", "shared.stl"}) {
        std::vector<PLXRmesh> meshes;
        Box3 b;
        EXPECT_EQ(stl::readStlFile(dir.file(f), meshes, 0, b), 0) << f;
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0].vertices.size(), 36u) << f;
        const ProcessResult p = runProcess({"admesh", dir.file(f)});
        EXPECT_EQ(p.exitStatus, 0) << f << p.err;
        EXPECT_NE(p.out.find("Number of facets                 :    12"), std::string::npos) << f << p.out;
    }
}

// Random binary files of every layout (mesh_variants.py): heads of zeros, of "solid" text or of
// noise; records followed by trailers of every length (text, zeros, noise, wild records), count
// 0, counts the file is too short for, files cut inside a record or under 84 bytes. The counted
// records are the triangles and nothing after them is; the rest is refused naming its fault.
// Both reading paths (the file in blocks, the bytes in memory) and the file-kind check agree, and
// admesh or assimp, each that reads it, read the file cut after its counted records alike.
TEST(Stl, BinaryLayoutsReadByTheirCountOrRefusedWithTheirFault) {
    TempDir scratch;
    // Copies value by value, since the generator's triangle type is a type of its own. The order
    // of the triangles and corners stays the same.
    auto asVariant = [](const std::vector<std::array<float, 9>>& tris) {
        std::vector<mesh_variants::Triangle> out;
        for (const auto& t : tris) {
            mesh_variants::Triangle d;
            std::copy(t.begin(), t.end(), d.begin());
            out.push_back(d);
        }
        return out;
    };
    // The function is run on each generated file with what is expected of it. It returns an empty
    // string when all agrees and otherwise a description of the first difference.
    mesh_variants::checkVariants("stl", 4004, [&](const std::string& path, const mesh_variants::Expected& e) {
        const std::string bytes = readFileOrEmpty(path);
        // One reading with its own log and an empty mesh list, so neither path can see what the
        // other left behind.
        auto reading = [&](bool fromFile) {
            LogCapture log;
            std::vector<PLXRmesh> meshes;
            Box3 box;
            const int result = fromFile ? stl::readStlFile(path, meshes, 0, box) : stl::readStlData("m", bytes, meshes, 0, box);
            mesh_variants::Reading r;
            r.read = result == stl::kStlOk;
            for (const std::string& l : log.errors()) r.message += l + "\n";
            // A successful read must add exactly one mesh and a refused one none. Anything else
            // goes into the message, and the triangles stay empty.
            if (r.read != (meshes.size() == 1)) r.message += "the mesh list holds " + std::to_string(meshes.size());
            if (r.read && meshes.size() == 1) r.triangles = asVariant(fileTriangles(meshes[0]));
            return r;
        };
        for (const bool fromFile : {true, false}) {
            const mesh_variants::Reading ours = reading(fromFile);
            const std::string verdict = mesh_variants::judge(ours, e);
            if (!verdict.empty()) return std::string(fromFile ? "from the file: " : "from memory: ") + verdict;
        }
        // The quick check of the file kind must say yes to exactly the files that are read, so a
        // damaged binary file has to fail it as well.
        if (stl::hasStlSignature(bytes) != e.read)
            return std::string("the file-kind check says ") + (e.read ? "not " : "") + "an STL";
        // A refused file has no counted records to show to the other programs, so its checks end
        // here.
        if (!e.read) return std::string();
        uint32_t count = 0;
        // The count stands right after the 80 header bytes. A file expected to be read has at
        // least 84 bytes, so the copy stays inside the string.
        std::memcpy(&count, bytes.data() + 80, 4);
        writeFileOrDie(scratch.file("counted.stl"), bytes.substr(0, 84 + 50 * size_t(count)));
        int readers = 0;
        for (const bool admesh : {true, false}) {
            const auto theirs = secondReading(scratch, "counted.stl", admesh);
            // Either program may refuse a layout that the other takes, so an empty reading is
            // passed over here and only the lack of both is an error at the end.
            if (theirs.empty()) continue;
            ++readers;
            std::string why;
            // The tolerance takes up the rounding of the decimal text that the other programs
            // write.
            if (!mesh_variants::sameTriangles(asVariant(theirs), e.triangles, 2e-3, why))
                return std::string(admesh ? "admesh" : "assimp") + " reads the counted records otherwise: " + why;
        }
        return readers ? std::string() : std::string("neither admesh nor assimp reads the counted records");
    });
}
