// The text mesh readers (ASCII STL, OBJ, OFF, ASCII PLY, 3MF) over files generated from their
// grammars and then mutated: keywords in other case or misspelt, other separators (tabs, runs of
// blanks, CR or CRLF line ends), lines missing, repeated or added, numbers, indices and counts
// with characters after them. Each file is either refused with a message naming its line (3MF:
// the element or value), or read to the triangles assimp reads from it, or, where assimp reads
// nothing, to the triangles the file was made from; the harmless changes (separators, line ends,
// an STL keyword's case) must read to those triangles. KVQ_GRAMMAR_FILES sets the number of files
// per format (200 by default).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "off_reader.h"
#include "formats/obj/obj_reader.h"
#include "formats/ply/ply_reader.h"
#include "formats/stl/stl_file.h"
#include "formats/threemf/threemf.h"
#include "log_capture.h"
#include "model/mesh_pool.h"
#include "model/snap_point.h"
#include "run_process.h"
#include "seeded_random.h"
#include "temp_xdg.h"

// Named, not anonymous: the test files of a program are compiled in batches.
namespace text_grammar {

using Random = SeededRandom;

using Triangle = std::array<double, 9>;  // three corners in the file's axes

// Triangles moved so their box starts at 0 (3MF recentres), corners rounded to the file's
// thousandths, each rotated to start at its least corner (keeping its turn), then sorted.
std::vector<Triangle> canonical(std::vector<Triangle> t) {
    // Found per axis over the whole list before anything is moved, so the triangles keep their
    // places relative to each other. An empty list never uses these start values and comes back
    // empty.
    double lo[3] = {1e300, 1e300, 1e300};
    for (const Triangle& x : t)
        for (int c = 0; c < 9; ++c) lo[c % 3] = std::min(lo[c % 3], x[c]);
    for (Triangle& x : t) {
        // Index c % 3 is the axis: with a least x of -2.5, an x of 1.25 becomes 3.75. Rounding
        // after the shift takes out the small differences left by a reader that stores single
        // precision, so canonical lists can be compared with ==.
        for (int c = 0; c < 9; ++c) x[c] = std::round((x[c] - lo[c % 3]) * 1000) / 1000;
        int first = 0;
        // Finds the corner that comes first by x, then y, then z. Only a strictly smaller corner
        // replaces the choice, so of two equal corners the earlier one stays.
        for (int k = 1; k < 3; ++k)
            if (std::lexicographical_compare(x.begin() + 3 * k, x.begin() + 3 * k + 3, x.begin() + 3 * first,
                                             x.begin() + 3 * first + 3))
                first = k;
        // With first == 2 the corners come out as 2, 0, 1. The cyclic order is kept, so a triangle
        // read with its turn reversed still differs from the one written.
        Triangle r;
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a) r[3 * k + a] = x[3 * ((first + k) % 3) + a];
        x = r;
    }
    // Makes the order of the faces irrelevant. Repeated triangles stay in the list, so a face read
    // twice or lost still shows as a difference.
    std::sort(t.begin(), t.end());
    return t;
}

// A mesh to write: corners with three decimals, faces of distinct corners.
struct Truth {
    // Kept as text, so that the decimals put into the file are the very ones triangles() converts
    // for the expected result.
    std::vector<std::array<std::string, 3>> vertices;
    std::vector<std::array<int, 3>> faces;
    // Looks up each face's corners by 0-based index and keeps the face order; canonical() must be
    // applied before comparing with what a reader returns.
    std::vector<Triangle> triangles() const {
        std::vector<Triangle> out;
        for (const auto& f : faces) {
            Triangle t;
            for (int k = 0; k < 3; ++k)
                for (int a = 0; a < 3; ++a) t[3 * k + a] = std::stod(vertices[size_t(f[k])][size_t(a)]);
            out.push_back(t);
        }
        return out;
    }
};

// Gives 4 to 9 vertices with coordinates from -100.000 to 100.000, and 2 to 6 faces. The same
// generator state gives the same mesh.
Truth makeTruth(Random& r) {
    Truth t;
    const int nv = 4 + r.below(6);
    for (int i = 0; i < nv; ++i) {
        std::array<std::string, 3> v;
        for (auto& c : v) {
            char b[32];
            std::snprintf(b, sizeof b, "%.3f", (r.below(200001) - 100000) / 1000.0);
            c = b;
        }
        t.vertices.push_back(v);
    }
    // Faces are drawn independently, so the same face may occur twice and some vertices may be
    // used by no face.
    const int nf = 2 + r.below(5);
    for (int i = 0; i < nf; ++i) {
        std::array<int, 3> f;
        f[0] = r.below(nv);
        // Draws again until the index is new. With at least four vertices there is always a free
        // one, so both loops can end.
        do f[1] = r.below(nv); while (f[1] == f[0]);
        do f[2] = r.below(nv); while (f[2] == f[0] || f[2] == f[1]);
        t.faces.push_back(f);
    }
    return t;
}

// One line as words; which are keywords, numbers (coordinates) or integers (indices, counts).
enum Kind { kKey, kNumber, kInteger, kName };
// The kind decides which mutations can reach a word: case and spelling changes take kKey, trailing
// characters take kNumber and kInteger. A kName word is picked by neither, though it can still be
// glued to the keyword before it.
struct Word {
    std::string text;
    Kind kind;
    bool nearMiss = false;  // a keyword mistyped: its line must be refused
};
using Line = std::vector<Word>;

std::vector<Line> stlLines(const Truth& t) {
    std::vector<Line> l = {{{"solid", kKey}, {"grammar", kName}}};
    for (const auto& f : t.faces) {
        // The normal is the same for each facet, whatever way its corners turn. The comparison
        // uses only corners and their order, so the normal has no part in the expected result.
        l.push_back({{"facet", kKey}, {"normal", kKey}, {"0", kNumber}, {"0", kNumber}, {"1", kNumber}});
        l.push_back({{"outer", kKey}, {"loop", kKey}});
        for (int k : f) {
            const auto& v = t.vertices[size_t(k)];
            l.push_back({{"vertex", kKey}, {v[0], kNumber}, {v[1], kNumber}, {v[2], kNumber}});
        }
        l.push_back({{"endloop", kKey}});
        l.push_back({{"endfacet", kKey}});
    }
    l.push_back({{"endsolid", kKey}, {"grammar", kName}});
    return l;
}

std::vector<Line> objLines(const Truth& t) {
    std::vector<Line> l = {{{"#", kName}, {"grammar", kName}}};
    // Vertices go out in index order, because the faces refer to them by position. The indices on
    // the face lines are one higher than in Truth, as OBJ counts from 1.
    for (const auto& v : t.vertices) l.push_back({{"v", kKey}, {v[0], kNumber}, {v[1], kNumber}, {v[2], kNumber}});
    for (const auto& f : t.faces)
        l.push_back({{"f", kKey}, {std::to_string(f[0] + 1), kInteger}, {std::to_string(f[1] + 1), kInteger},
                     {std::to_string(f[2] + 1), kInteger}});
    return l;
}

std::vector<Line> offLines(const Truth& t) {
    // The second line holds the vertex, face and edge counts. They are taken from the mesh once,
    // so a line later left out or added makes them disagree with the body.
    std::vector<Line> l = {{{"OFF", kKey}},
                           {{std::to_string(t.vertices.size()), kInteger},
                            {std::to_string(t.faces.size()), kInteger},
                            {"0", kInteger}}};
    for (const auto& v : t.vertices) l.push_back({{v[0], kNumber}, {v[1], kNumber}, {v[2], kNumber}});
    for (const auto& f : t.faces)
        l.push_back({{"3", kInteger}, {std::to_string(f[0]), kInteger}, {std::to_string(f[1]), kInteger},
                     {std::to_string(f[2]), kInteger}});
    return l;
}

std::vector<Line> plyLines(const Truth& t) {
    // Element and property names are kName, so the spelling mutations only touch words of the
    // header's grammar, such as "property" or "float". The two element counts are kInteger and can
    // get characters after them.
    std::vector<Line> l = {{{"ply", kKey}},
                           {{"format", kKey}, {"ascii", kKey}, {"1.0", kName}},
                           {{"element", kKey}, {"vertex", kName}, {std::to_string(t.vertices.size()), kInteger}},
                           {{"property", kKey}, {"float", kKey}, {"x", kName}},
                           {{"property", kKey}, {"float", kKey}, {"y", kName}},
                           {{"property", kKey}, {"float", kKey}, {"z", kName}},
                           {{"element", kKey}, {"face", kName}, {std::to_string(t.faces.size()), kInteger}},
                           {{"property", kKey}, {"list", kKey}, {"uchar", kKey}, {"int", kKey}, {"vertex_indices", kName}},
                           {{"end_header", kKey}}};
    for (const auto& v : t.vertices) l.push_back({{v[0], kNumber}, {v[1], kNumber}, {v[2], kNumber}});
    for (const auto& f : t.faces)
        l.push_back({{"3", kInteger}, {std::to_string(f[0]), kInteger}, {std::to_string(f[1]), kInteger},
                     {std::to_string(f[2]), kInteger}});
    return l;
}

// 3MF: one element a line; words are the element name (a keyword) and its attributes' values.
std::string threemfText(const std::vector<Line>& lines, const std::string& blank, const std::string& end) {
    // Everything up to the vertex list is fixed text that mutate() never changes. The argument end
    // goes after each element, while blank goes inside the quotes around each value.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + end +
                    "<model unit=\"millimeter\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">" +
                    end + "<resources><object id=\"1\" type=\"model\"><mesh><vertices>" + end;
    bool triangles = false;
    for (const Line& l : lines) {
        if (l.empty()) continue;
        // Told by the kind of the second word, not by the element name, so a vertex whose name was
        // misspelt still gets x, y and z. An added "vertex 1 2 3" holds integers and therefore
        // gets v1, v2 and v3.
        const bool vertex = l.size() == 4 && l[1].kind == kNumber;
        // The first line that is not a vertex closes the vertex list, and this happens once. Lines
        // after it all land in the triangle list, even a vertex line that follows an added one.
        if (!vertex && !triangles) {
            s += "</vertices><triangles>" + end;
            triangles = true;
        }
        const char* names[3] = {vertex ? "x" : "v1", vertex ? "y" : "v2", vertex ? "z" : "v3"};
        s += "<" + l[0].text;
        // At most three values are written, as there are three attribute names. A shorter line
        // such as "v 1 2" just gets fewer attributes.
        for (size_t k = 1; k < l.size() && k < 4; ++k) s += " " + std::string(names[k - 1]) + "=\"" + blank + l[k].text + blank + "\"";
        s += "/>" + end;
    }
    // Without any triangle line the vertex list is still open here; closing it keeps the XML well
    // formed.
    if (!triangles) s += "</vertices><triangles>" + end;
    return s + "</triangles></mesh></object></resources><build><item objectid=\"1\"/></build></model>" + end;
}
std::vector<Line> threemfLines(const Truth& t) {
    std::vector<Line> l;
    for (const auto& v : t.vertices) l.push_back({{"vertex", kKey}, {v[0], kNumber}, {v[1], kNumber}, {v[2], kNumber}});
    for (const auto& f : t.faces)
        l.push_back({{"triangle", kKey}, {std::to_string(f[0]), kInteger}, {std::to_string(f[1]), kInteger},
                     {std::to_string(f[2]), kInteger}});
    return l;
}

// A word of the line of either kind, or none.
Word* randomWord(Random& r, Line& l, Kind a, Kind b) {
    // The pointers lead into the line itself, so the caller changes the word in place. They hold
    // only until words are added to or removed from that line. Passing the same kind twice asks
    // for that kind alone.
    std::vector<Word*> of;
    for (Word& w : l)
        if (w.kind == a || w.kind == b) of.push_back(&w);
    return of.empty() ? nullptr : of[size_t(r.below(int(of.size())))];
}

// The values index kExtensions and are added to the random seeds, so both arrays and seeds depend
// on this order.
enum Format { kStl, kObj, kOff, kPly, k3mf };
const char* const kExtensions[] = {"stl", "obj", "off", "ply", "3mf"};

std::vector<Line> linesOf(Format f, const Truth& t) {
    return f == kStl ? stlLines(t) : f == kObj ? objLines(t) : f == kOff ? offLines(t) : f == kPly ? plyLines(t)
                                                                                                   : threemfLines(t);
}

struct Made {
    std::string text;
    std::string mutations;
    bool harmless = true;  // only changes that leave the triangles as they are
    size_t nearMissLine = 0;  // the first line (1-based) holding a mistyped keyword, 0 if none
};

// The file with up to three mutations; the first line (the format's mark) is left alone.
Made mutate(Random& r, Format format, std::vector<Line> lines) {
    Made m;
    std::string blank = " ", end = "\n";
    // Harmless is an "and" over all notes: one harmful change makes the file harmful for good. A
    // draw that changes nothing writes no note and leaves the flag alone.
    auto note = [&](const std::string& what, bool harmless) {
        m.mutations += (m.mutations.empty() ? "" : "; ") + what;
        m.harmless = m.harmless && harmless;
    };
    // A 3MF list starts with a vertex, its fixed opening being added by threemfText(), so its
    // first line may be mutated too.
    const size_t from = format == k3mf ? 0 : 1;
    // Zero to three draws, so some files stay exactly as written and must be read to their own
    // triangles.
    const int count = r.below(4);
    // The size is checked anew each time because a draw can remove a line. At least one line after
    // the untouched ones is left in any case.
    for (int i = 0; i < count && lines.size() > from + 1; ++i) {
        const size_t at = from + size_t(r.below(int(lines.size() - from)));
        // This reference ends its validity when lines grows or shrinks, which is why the cases
        // that insert or erase do so as their last step.
        Line& l = lines[at];
        switch (r.below(10)) {
            case 0: {
                static const char* const blanks[] = {"\t", "  ", " \t ", "\t\t"};
                // Applies to the whole file when it is put together below, not to the line drawn;
                // a second draw of this case replaces the first.
                blank = blanks[r.below(4)];
                note("words separated by '" + blank + "'", format != kPly);
                break;
            }
            case 1:
                end = r.below(2) ? "\r\n" : "\r";
                note(end == "\r" ? "CR line ends" : "CRLF line ends", true);
                break;
            case 2: {
                // Both kinds are kKey, so names, coordinates and indices keep their spelling.
                Word* w = randomWord(r, l, kKey, kKey);
                if (!w) break;
                const std::string was = w->text;
                for (char& c : w->text)
                    if (r.below(2)) c = char(std::toupper(static_cast<unsigned char>(c)));
                // The coin tosses may leave each letter as it was; the file is then unchanged and
                // must not be marked. Otherwise the change is harmless for STL, while elsewhere
                // "v" written as "V" counts as mistyped.
                if (w->text != was) {
                    note("line " + std::to_string(at + 1) + ": '" + was + "' as '" + w->text + "'", format == kStl);
                    w->nearMiss = format != kStl;
                }
                break;
            }
            case 3: {
                Word* w = randomWord(r, l, kKey, kKey);
                if (!w) break;
                const std::string was = w->text;
                const size_t c = size_t(r.below(int(w->text.size())));
                // With "loop" and c == 1 this gives "lxoop" or "lop". A keyword of one letter,
                // such as OBJ's "v", only gets a letter added, since removing its own would leave
                // an empty word.
                if (r.below(2) || w->text.size() == 1) w->text.insert(c, 1, "xqe"[r.below(3)]);
                else w->text.erase(c, 1);
                // PLY's "uchar" without its u is the type "char", no typo.
                const bool typo = !(format == kPly && w->text == "char");
                note("line " + std::to_string(at + 1) + ": '" + was + "' misspelt '" + w->text + "'", false);
                w->nearMiss = typo;
                break;
            }
            case 4:
                note("line " + std::to_string(at + 1) + " left out", false);
                lines.erase(lines.begin() + std::ptrdiff_t(at));
                break;
            case 5:
                note("line " + std::to_string(at + 1) + " repeated", false);
                // The copy goes in front of the line and carries its flags along, so a mistyped
                // keyword is then counted at the first of the two lines.
                lines.insert(lines.begin() + std::ptrdiff_t(at), Line(l));
                break;
            case 6: {
                static const char* const extra[] = {"junk 1 2 3", "vertex 1 2 3", "v 1 2", "3 0 1", "f 1 2", "endloop"};
                const std::string e = extra[r.below(6)];
                Line added;
                std::istringstream words(e);
                // Words are classed by their first character, so later draws can mutate the added
                // line like the others. It is not marked as mistyped: a reader that passes over it
                // is judged by its triangles.
                for (std::string w; words >> w;) added.push_back({w, std::isdigit(static_cast<unsigned char>(w[0])) ? kInteger : kKey});
                note("'" + e + "' added before line " + std::to_string(at + 1), false);
                lines.insert(lines.begin() + std::ptrdiff_t(at), added);
                break;
            }
            case 7: {
                // A keyword glued to the word after it ("f1 4 3"); 3MF's element names cannot be.
                if (format == k3mf || l.size() < 2 || l[0].kind != kKey) break;
                // Noted first, because the next lines overwrite the first word and remove the
                // second.
                note("line " + std::to_string(at + 1) + ": '" + l[0].text + "' glued to '" + l[1].text + "'", false);
                l[0].text += l[1].text;
                l[0].nearMiss = true;
                l.erase(l.begin() + 1);
                break;
            }
            // Takes the two remaining values of the draw, so numbers are hit twice as often as any
            // other single case. No near miss is set: an index "2" turned into "2.5" may be read,
            // provided the triangles agree with the expected ones or with assimp's.
            default: {
                Word* w = randomWord(r, l, kNumber, kInteger);
                if (!w) break;
                static const char* const tails[] = {"x", "x8", ",5", "a", ".5"};
                const std::string was = w->text;
                // A coordinate with ".5" after it is no number either ("1.250.5").
                w->text += tails[r.below(5)];
                note("line " + std::to_string(at + 1) + ": '" + was + "' as '" + w->text + "'", false);
                break;
            }
        }
    }
    // Worked out only after all draws, since lines put in or taken out later move the marked ones.
    // The line numbers in the notes, by contrast, are those at the time of each change.
    for (size_t i = 0; i < lines.size() && !m.nearMissLine; ++i)
        for (const Word& w : lines[i])
            if (w.nearMiss) m.nearMissLine = i + 1;
    if (format == k3mf) {
        // Only a blank or a tab is passed on; the longer separators without a tab alone become a
        // single blank around each value.
        m.text = threemfText(lines, blank == "\t\t" || blank == "\t" ? "\t" : " ", end);
        return m;
    }
    for (const Line& l : lines) {
        for (size_t k = 0; k < l.size(); ++k) m.text += (k ? blank : "") + l[k].text;
        m.text += end;
    }
    return m;
}

struct Reading {
    bool read = false;
    std::vector<Triangle> triangles;
    std::string message;  // of a refusal
};

// Scene axes back to the file's: (x, z, -y) for STL, OBJ and 3MF; (-x, z, y) for PLY.
void addMeshTriangles(const PLXRmesh& m, Format f, std::vector<Triangle>& out) {
    // Three indices make a triangle; one or two left over at the end are ignored.
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const Vec3& v = m.vertices[m.indices[i + size_t(k)]];
            // Undoes the reader's turn of the axes. A file corner (1, 2, 3) is held as (1, 3, -2),
            // or as (-1, 3, 2) for PLY, and both come back as (1, 2, 3).
            const double file[3] = {f == kPly ? -v.x : v.x, f == kPly ? v.z : -v.z, v.y};
            for (int a = 0; a < 3; ++a) t[3 * k + a] = file[a];
        }
        out.push_back(t);
    }
}

// Brings five ways of reporting failure to one form: a result code for STL, message lines or a
// thrown int for OBJ, a bool for OFF, a header flag for PLY and an exception for 3MF.
Reading readOurs(Format f, const std::string& text) {
    Reading r;
    LogCapture log;
    MeshPool pool;
    Box3 box;
    try {
        if (f == kStl) {
            std::vector<PLXRmesh> meshes;
            const int code = stl::readStlData("grammar", text, meshes, 0, box);
            r.read = code == stl::kStlOk;
            if (!r.read) r.message = log.errors().empty() ? stl::resultText(code) : log.errors().back();
            for (const PLXRmesh& m : meshes) addMeshTriangles(m, f, r.triangles);
        } else if (f == kObj) {
            std::vector<SnapPoint> snaps;
            std::vector<std::string> lines;
            try {
                obj::readObjText(pool, text, "/nowhere", nullptr, 0, true, box, snaps, lines);
                // Any message counts as a refusal, even if the call returned. A thrown int skips
                // this line, so read keeps its false.
                r.read = lines.empty();
            } catch (int) {
            }
            if (!r.read) r.message = lines.empty() ? "no message" : lines.back();
        } else if (f == kOff) {
            OffMesh mesh;
            r.read = readOffData(text, mesh, r.message);
            // OFF vertices are a flat array, three numbers each, already in the file's axes, so
            // addMeshTriangles() is not needed.
            for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
                Triangle t;
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 3; ++a) t[3 * k + a] = mesh.vertices[3 * mesh.triangles[i + size_t(k)] + size_t(a)];
                r.triangles.push_back(t);
            }
        } else if (f == kPly) {
            ply::PLYReader reader("grammar.ply", 0, text);
            reader.read(&pool);
            r.read = reader.headerValid != 0;
            if (!r.read) r.message = reader.headerProblem;
        } else {
            // Takes the model XML directly, whereas readAssimp() has to pack the same text first.
            // A refusal leaves by an exception, so the line after it is reached only on success.
            threemf::ThreeMfReader::fromBytes(text, pool).readModel(0);
            r.read = true;
        }
    } catch (const std::exception& e) {
        r.read = false;
        r.message = e.what();
    }
    // STL and OFF filled the list above; the other formats leave their meshes in the pool.
    if (r.read && f != kStl && f != kOff)
        for (const PLXRmesh& m : pool.meshes) addMeshTriangles(m, f, r.triangles);
    return r;
}

// assimp's reading: the file exported as ASCII STL, whose corners are read back.
Reading readAssimp(Format f, const std::string& text, const std::string& dir, int n) {
    Reading r;
    const std::string in = dir + "/in" + std::to_string(n) + "." + kExtensions[f];
    const std::string out = dir + "/out" + std::to_string(n) + ".stl";
    if (f == k3mf) {
        if (threemf::pack3mfPackage(in, text) != 0) return r;
    } else {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before assimp opens it.
        std::ofstream(in, std::ios::binary) << text;
    }
    const ProcessResult p = runProcess({"assimp", "export", in, out, "-fstl"}, 60000);
    std::ifstream stl(out);
    // A failed run or a missing output file is returned as not read, with no triangles.
    if (p.exitStatus != 0 || !stl) return r;
    std::vector<double> corners;
    for (std::string word; stl >> word;)
        if (word == "vertex")
            for (int a = 0; a < 3; ++a) {
                double v;
                stl >> v;
                corners.push_back(v);
            }
    std::remove(in.c_str());
    std::remove(out.c_str());
    for (size_t i = 0; i + 8 < corners.size(); i += 9) {
        Triangle t;
        std::copy(corners.begin() + std::ptrdiff_t(i), corners.begin() + std::ptrdiff_t(i + 9), t.begin());
        r.triangles.push_back(t);
    }
    // An export without triangles counts as no reading, so it can never confirm a result of ours.
    r.read = !r.triangles.empty();
    return r;
}

int fileCount() {
    const char* n = std::getenv("KVQ_GRAMMAR_FILES");
    // Text that is not a number gives 0, and the test then goes over no files.
    return n ? std::atoi(n) : 200;
}

}  // namespace text_grammar

using namespace text_grammar;

TEST(TextGrammar, EveryFileIsReadWholeOrRefusedAtItsLine) {
    TempDir dir;
    const int files = fileCount();
    for (const Format f : {kStl, kObj, kOff, kPly, k3mf}) {
        // A fixed seed for each format repeats the same files on every run, and a larger file
        // count only adds files after the known ones.
        Random r(20261216 + f);
        int read = 0, refused = 0, bad = 0;
        for (int i = 0; i < files && bad < 10; ++i) {
            const Truth truth = makeTruth(r);
            const std::vector<Line> lines = linesOf(f, truth);
            const Made made = mutate(r, f, lines);
            const std::string where = std::string(kExtensions[f]) + " file " + std::to_string(i) + " (" +
                                      (made.mutations.empty() ? "as written" : made.mutations) + ")";
            const Reading ours = readOurs(f, made.text);
            const std::vector<Triangle> expected = canonical(truth.triangles());
            if (!ours.read) {
                ++refused;
                std::smatch line;
                // Other formats must have "line" and a number in the message. For 3MF any text
                // will do, since its messages name an element or value.
                const bool named = f == k3mf ? !ours.message.empty()
                                             : std::regex_search(ours.message, line, std::regex("line ([0-9]+)"));
                // A refusal names the mistyped keyword's line, or an earlier fault's.
                const bool early = f == k3mf || !made.nearMissLine || !named ||
                                   std::stoul(line[1].str()) <= made.nearMissLine;
                if (made.harmless || !named || !early) {
                    ++bad;
                    ADD_FAILURE() << where << " refused" << (named ? early ? "" : " naming a later line" : " without naming the line") << ": "
                                  << ours.message << "\n" << made.text;
                }
                continue;
            }
            ++read;
            if (made.nearMissLine) {
                // A mistyped keyword is no key the format lets a reader skip: reading on loses its line.
                ++bad;
                ADD_FAILURE() << where << ": read although line " << made.nearMissLine << " holds a mistyped keyword\n"
                              << made.text;
                continue;
            }
            const std::vector<Triangle> got = canonical(ours.triangles);
            // Agreement with the mesh written is enough, even after a harmful change, and saves
            // starting assimp.
            if (got == expected) continue;
            // A harmless file must give its own triangles, so assimp is not asked and second stays
            // unread. Otherwise assimp has to have read the file to exactly our triangles.
            const Reading second = made.harmless ? Reading{} : readAssimp(f, made.text, dir.path(), i);
            if (made.harmless || !second.read || canonical(second.triangles) != got) {
                ++bad;
                ADD_FAILURE() << where << ": read " << got.size() << " triangles, of " << expected.size()
                              << " written; assimp " << (second.read ? "reads " + std::to_string(second.triangles.size())
                                                                     : std::string("reads none"))
                              << "\n" << made.text;
            }
        }
        // Each file counts as either read or refused; the wrong ones are among those two numbers,
        // not in addition to them.
        std::printf("%s: %d files read, %d refused, %d wrong\n", kExtensions[f], read, refused, bad);
    }
}

// The files as written, unmutated, read the same with assimp: the generator writes what the
// second reader understands.
TEST(TextGrammar, AssimpReadsTheUnmutatedFilesAsWeDo) {
    TempDir dir;
    for (const Format f : {kStl, kObj, kOff, kPly, k3mf}) {
        Random r(7 + f);
        const Truth truth = makeTruth(r);
        const std::vector<Line> lines = linesOf(f, truth);
        std::string text;
        if (f == k3mf) {
            text = threemfText(lines, " ", "\n");
        } else {
            // Joins words as mutate() does when no draw changes the separators or line ends.
            for (const Line& l : lines) {
                for (size_t k = 0; k < l.size(); ++k) text += (k ? " " : "") + l[k].text;
                text += "\n";
            }
        }
        const Reading ours = readOurs(f, text), second = readAssimp(f, text, dir.path(), 0);
        // A failed ASSERT ends the whole test, so later formats are not tried; the EXPECTs below
        // let the loop go on.
        ASSERT_TRUE(ours.read) << kExtensions[f] << ": " << ours.message;
        ASSERT_TRUE(second.read) << kExtensions[f];
        // Both readings are held against the written mesh and not against each other, so a failure
        // shows which reader differs.
        EXPECT_EQ(canonical(ours.triangles), canonical(truth.triangles())) << kExtensions[f];
        EXPECT_EQ(canonical(second.triangles), canonical(truth.triangles())) << kExtensions[f];
    }
}
