// Every text mesh reader takes numbers by one rule and skips a UTF-8 byte-order mark: a cube in
// each text format, one coordinate of its top replaced, read by the command-line tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "formats/threemf/threemf.h"
#include "meshtool_report.h"
#include "run_process.h"
#include "temp_xdg.h"

namespace {

const std::string kBooltool = std::string(KVQ_BINARY_DIR) + "/tools/booltool";
const std::string kBom = "\xEF\xBB\xBF";

// Corners of a 10 mm cube and its twelve outward facets; the first facet is on top and its
// first corner's z is the coordinate the cases replace (written "@").
const char* kCorners[8] = {"0 0 0", "10 0 0", "10 10 0", "0 10 0", "0 0 @", "10 0 10", "10 10 10", "0 10 10"};
const int kFacets[12][3] = {{4, 5, 6}, {4, 6, 7}, {0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

std::string corner(int i, bool first) {
    std::string c = kCorners[i];
    if (!first && i == 4) c = "0 0 10";
    return c;
}

// "@" becomes token; an empty token also takes the blank before it (the number is missing).
std::string withToken(std::string text, const std::string& token) {
    const size_t at = text.find('@');
    if (at == std::string::npos) return text;
    if (token.empty() && at > 0 && text[at - 1] == ' ') return text.erase(at - 1, 2);
    return text.replace(at, 1, token);
}

std::string stlText() {
    std::string t = "solid cube\n";
    bool first = true;
    for (const auto& f : kFacets) {
        t += "facet normal 0 0 0\nouter loop\n";
        for (int k = 0; k < 3; ++k) {
            t += "vertex " + corner(f[k], first) + "\n";
            first = first && f[k] != 4;
        }
        t += "endloop\nendfacet\n";
    }
    return t + "endsolid cube\n";
}

std::string objText(bool withMaterial) {
    // The plain file starts with its first vertex, where a byte-order mark used to hide it.
    std::string t = withMaterial ? "mtllib cube.mtl\nusemtl red\n" : "";
    for (int i = 0; i < 8; ++i) t += "v " + std::string(withMaterial ? corner(i, false) : kCorners[i]) + "\n";
    for (const auto& f : kFacets)
        t += "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
    return t;
}

// The corner lines, then "3 a b c" per facet: the body of OFF and of ASCII PLY. shift moves
// the cube along its diagonal (the boolean tool's second operand).
std::string cornersAndPolygons(int shift = 0) {
    std::string t;
    for (const char* c : kCorners) {
        std::string s = c;
        if (shift == 0) {
            t += s + "\n";
            continue;
        }
        s = withToken(s, "10");
        for (size_t p = 0; p <= s.size();) {
            const size_t e = std::min(s.find(' ', p), s.size());
            t += std::to_string(std::stoi(s.substr(p, e - p)) + shift) + (e == s.size() ? "\n" : " ");
            p = e + 1;
        }
    }
    for (const auto& f : kFacets)
        t += "3 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + "\n";
    return t;
}

std::string offText(int shift = 0) { return "OFF\n8 12 0\n" + cornersAndPolygons(shift); }

std::string plyText() {
    return "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 12\nproperty list uchar int vertex_indices\nend_header\n" +
           cornersAndPolygons();
}

std::string threeMfText() {
    std::string t =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
        "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n<resources>\n<object id=\"1\" "
        "type=\"model\">\n<mesh>\n<vertices>\n";
    for (const char* c : kCorners) {
        std::string s = c;
        const size_t a = s.find(' '), b = s.find(' ', a + 1);
        t += "<vertex x=\"" + s.substr(0, a) + "\" y=\"" + s.substr(a + 1, b - a - 1) + "\" z=\"" + s.substr(b + 1) +
             "\"/>\n";
    }
    t += "</vertices>\n<triangles>\n";
    for (const auto& f : kFacets)
        t += "<triangle v1=\"" + std::to_string(f[0]) + "\" v2=\"" + std::to_string(f[1]) + "\" v3=\"" +
             std::to_string(f[2]) + "\"/>\n";
    return t + "</triangles>\n</mesh>\n</object>\n</resources>\n<build>\n<item objectid=\"1\"/>\n</build>\n</model>\n";
}

struct Format {
    const char* name;
    // Writes the cube with the token into dir (bom before each text file) and returns the
    // command that reads it.
    std::function<std::vector<std::string>(const TempDir&, const std::string& token, const std::string& bom)> write;
    int line;  // of the replaced coordinate, in the file that holds it; 0: the format has no lines to name
    // A material colour may leave out components (they keep their value): only there is a
    // missing number no fault.
    bool missingAllowed = false;
    // What meshtool's report of the whole cube holds besides its twelve triangles.
    const char* report = "";
};

// Writes the file and gives the meshtool command that reads it.
std::vector<std::string> meshtoolInfo(const TempDir& d, const char* name, const std::string& bytes) {
    writeFileOrDie(d.file(name), bytes);
    return {kMeshtool, "info", d.file(name)};
}

const std::vector<Format>& formatsToCheck() {
    static const std::vector<Format> formats = {
        {"STL (ASCII)",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             return meshtoolInfo(d, "cube.stl", bom + withToken(stlText(), token));
         },
         4},
        {"OBJ",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             return meshtoolInfo(d, "cube.obj", bom + withToken(objText(false), token));
         },
         5},
        {"MTL of an OBJ",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             writeFileOrDie(d.file("cube.mtl"), bom + withToken("newmtl red\nKd 1 0 @\n", token));
             return meshtoolInfo(d, "cube.obj", bom + objText(true));
         },
         2, true, "diffuse 0xffff00ff"},
        {"OFF",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             writeFileOrDie(d.file("cube.off"), bom + withToken(offText(), token));
             writeFileOrDie(d.file("other.off"), offText(5));
             return std::vector<std::string>{kBooltool, "--op",  "union", d.file("cube.off"), d.file("other.off"),
                                             "-o",      d.file("out.stl")};
         },
         7},
        {"PLY (ASCII)",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             return meshtoolInfo(d, "cube.ply", bom + withToken(plyText(), token));
         },
         14},
        {"3MF",
         [](const TempDir& d, const std::string& token, const std::string& bom) {
             EXPECT_EQ(threemf::pack3mfPackage(d.file("cube.3mf"), bom + withToken(threeMfText(), token)), 0);
             return std::vector<std::string>{kMeshtool, "info", d.file("cube.3mf")};
         },
         0},
    };
    return formats;
}

// What the reader made of the cube: its triangle count and report (meshtool) or its success
// (booltool).
bool readWhole(const ProcessResult& r, const Format& f) {
    if (r.exitStatus != 0) return false;
    if (r.out.find("triangles:") == std::string::npos) return true;
    return reportNumber(r.out, "triangles") == 12 && r.out.find(f.report) != std::string::npos;
}

// One test per format: each runs its tool a dozen times.
class TextNumbers : public ::testing::TestWithParam<size_t> {
protected:
    const Format& format() const { return formatsToCheck()[GetParam()]; }
};

TEST_P(TextNumbers, UnreadableCoordinateIsRefusedAtItsLine) {
    // A value beyond the float range is refused as "inf" is; a number with text after it, a
    // word and a missing number are not numbers. Plain, signed and exponent forms read.
    const char* refused[] = {"1e39", "inf", "10,5", "abc", "+-10", ""};
    const char* read[] = {"10", "+1e1"};
    const Format& f = format();
    for (const char* token : read) {
        TempDir dir;
        const ProcessResult r = runProcess(f.write(dir, token, ""));
        EXPECT_TRUE(readWhole(r, f)) << f.name << " with '" << token << "': " << r.out << r.err;
    }
    for (const std::string token : refused) {
        if (token.empty() && f.missingAllowed) continue;
        TempDir dir;
        const ProcessResult r = runProcess(f.write(dir, token, ""));
        EXPECT_NE(r.exitStatus, 0) << f.name << " with '" << token << "': " << r.out;
        EXPECT_EQ(r.out.find("triangles:"), std::string::npos) << f.name << " with '" << token << "'";
        if (f.line > 0)
            EXPECT_NE(r.err.find("line " + std::to_string(f.line)), std::string::npos)
                << f.name << " with '" << token << "': " << r.err;
    }
}

TEST_P(TextNumbers, ByteOrderMarkIsSkipped) {
    TempDir dir;
    const ProcessResult r = runProcess(format().write(dir, "10", kBom));
    EXPECT_TRUE(readWhole(r, format())) << format().name << ": " << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryTextReader, TextNumbers, ::testing::Range<size_t>(0, formatsToCheck().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (const char* c = formatsToCheck()[i.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) n += *c;
                             return n;
                         });

}  // namespace
