/*
 * Reads a PLY file, text or binary, into a group of triangle meshes stored in the pool. The header
 * pass fills lists that run in parallel by element: names, counts, property types and property
 * names. The body pass appends one entry per property and row to valueList and notes in
 * elementStarts where each element begins, so the geometry pass can find a value by arithmetic.
 * Header faults are mostly recorded through rejectHeader and yield an empty model, while bad
 * counts and later faults throw. The stream is given up after the body, so a reader object serves
 * one successful read.
 */
#include "formats/ply/ply_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/core/text.h"
#include "formats/common/number_text.h"
#include "model/mesh_pool.h"
#include "model/polygon_face.h"

namespace ply {
namespace {

// The line starts with the words, whole: "propertylist" is no "property".
bool begins(const std::string& line, const char* word) {
    const size_t n = std::strlen(word);
    // A line shorter than the word already fails the compare, so line[n] is read only when it
    // exists.
    return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ' || line[n] == '\t');
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    tokenize(line, tokens, " \t");
    return tokens;
}

// Position of the first match, or -1; with a repeated name the later columns are ignored.
int indexOf(const std::vector<std::string>& names, const char* name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// A token quoted in a message, cut short when long.
std::string quoted(const std::string& token) {
    return "\"" + (token.size() > 24 ? token.substr(0, 24) + "..." : token) + "\"";
}

// A count (an element's, a list's): the whole token a base-10 integer, with a message that says
// what is wrong.
int readCount(const std::string& token, const std::string& where) {
    const char* p = token.c_str();
    const char* end = p + token.size();
    int value = 0;
    // std::from_chars takes no leading plus, so one is stepped over: "+5" reads as 5. In "+-5" and
    // a lone "+" it is left in place, which makes them fail.
    const auto r = std::from_chars(p + (*p == '+' && end - p > 1 && p[1] != '-'), end, value);
    if (r.ec == std::errc::result_out_of_range)
        throw std::runtime_error("PLY " + where + ": the count " + quoted(token) + " is beyond the integer range");
    // Requiring the whole token refuses "12abc" and "3.0". Negative numbers pass, and the callers
    // must test for them.
    if (r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("PLY " + where + ": the count " + quoted(token) + " is not a number");
    return value;
}

}  // namespace

PLYReader::PLYReader(std::string p, int32_t c) : path(std::move(p)), colour(c) {
    // Binary mode keeps the bytes as they are, for nextLine's own line-end handling and for binary
    // bodies. A failed open shows up later: the first nextLine finds no data and the header is
    // rejected.
    stream = std::make_unique<std::ifstream>(path, std::ios::binary);
}

// Here path is not opened; it still supplies the base name of the meshes.
PLYReader::PLYReader(std::string p, int32_t c, std::string bytes) : path(std::move(p)), colour(c) {
    stream = std::make_unique<std::istringstream>(std::move(bytes), std::ios::binary);
}

// Lines end at "\n", "\r\n" or a lone "\r".
bool PLYReader::nextLine() {
    // Comment lines are skipped in the header and in a text body alike, but they are counted, so
    // lineNumber matches the file.
    do {
        line.clear();
        std::istream& in = *stream;
        int c = in.get();
        if (c == std::char_traits<char>::eof()) return false;
        while (c != std::char_traits<char>::eof() && c != '\n' && c != '\r') {
            line.push_back(static_cast<char>(c));
            c = in.get();
        }
        if (c == '\r' && in.peek() == '\n') in.get();
        // A last line without a line end is still delivered. Reaching the end set the fail bit
        // too; it is dropped here, and the next call returns false with an empty line.
        if (c == std::char_traits<char>::eof()) in.clear(std::ios::eofbit);
        // A byte order mark can stand only at the start of the data; left in, it would keep the
        // first line from matching "ply".
        if (++lineNumber == 1) line.erase(0, formats::byteOrderMarkLength(line));
    } while (begins(line, "comment"));
    return true;
}

SceneModel PLYReader::read(MeshPool* p) {
    pool = p;
    // Cuts four characters whatever they are, then the folders: "models/part.ply" gives "part",
    // and the first mesh is named "part0".
    baseName = path.size() < 4 ? path : path.substr(0, path.size() - 4);
    const size_t slash = baseName.rfind('/');
    if (slash != std::string::npos) baseName = baseName.substr(slash + 1);
    result = SceneModel();
    readHeader();
    // After a rejected header the empty result is returned and the pool is untouched;
    // headerProblem holds the reason.
    if (headerValid == 1) {
        readBody();
        extractGeometry();
    }
    return result;
}

// Checks the magic word and format, then takes elements until "end_header". On success the stream
// stands at the first byte of the body, where the body readers go on.
void PLYReader::readHeader() {
    stream->clear();
    stream->seekg(0);
    lineNumber = 0;
    if (!nextLine() || !begins(line, "ply")) {
        rejectHeader("not a PLY file");
        return;
    }
    // The return value can be ignored: at the end of the data line is empty, splits into no words
    // and is rejected as a bad format below.
    nextLine();
    // Words are parted by any run of blanks, as on every other header line.
    const auto words = split(line);
    const bool version = words.size() == 3 && words[0] == "format" && words[2] == "1.0";
    if (version && words[1] == "ascii")
        format = "ASCII";
    else if (version && words[1] == "binary_little_endian")
        format = "BINARY_LITTLE_ENDIAN";
    else if (version && words[1] == "binary_big_endian")
        format = "BINARY_BIG_ENDIAN";
    else {
        rejectHeader("the format is none of ascii, binary_little_endian and binary_big_endian 1.0");
        return;
    }
    // In this loop, more tells whether line holds a line still to be judged.
    bool more = nextLine();
    for (;;) {
        if (begins(line, "end_header")) return;
        if (!more) {
            rejectHeader("the data ends before \"end_header\"");
            return;
        }
        if (begins(line, "element")) {
            const auto t = split(line);
            if (t.size() != 3) {
                rejectHeader("an element is its name and count");
                return;
            }
            const int count = readCount(t[2], "line " + std::to_string(lineNumber) + ", element " + quoted(t[1]));
            // readCount lets negatives through; this test must come before the cast below, which
            // would turn -1 into 4294967295.
            if (count < 0)
                throw std::out_of_range("PLY line " + std::to_string(lineNumber) + ", element " + quoted(t[1]) +
                                        ": negative element count");
            elementNames.push_back(t[1]);
            elementCounts.push_back(static_cast<uint32_t>(count));
            readProperties();
            // rejectHeader does not throw, so a refusal inside readProperties has to be noticed
            // here.
            if (headerValid == 0) return;
            ++declaredElements;
            // readProperties has already read the line that ended it, so reading another would
            // skip an element. An empty line with the stream no longer good means that the data
            // ran out.
            more = stream->good() || !line.empty();
            continue;
        }
        if (!begins(line, "obj_info")) {
            rejectHeader("a line that is none of element, property, comment and obj_info");
            return;
        }
        more = nextLine();
    }
}

// Records the fault and returns; each caller has to return as well, or the loop would go on
// reading a refused header.
void PLYReader::rejectHeader(const std::string& why) {
    headerValid = 0;
    headerProblem = "line " + std::to_string(lineNumber) + ": " + why;
}

// Takes the property lines of the element just pushed. It stops with the next "element" or
// "end_header" line, or nothing at the end of the data, left in line for readHeader.
void PLYReader::readProperties() {
    elementTypes.emplace_back();
    propertyNames.emplace_back();
    uint32_t lines = 0;
    while (nextLine() && !begins(line, "element") && !begins(line, "end_header")) {
        if (begins(line, "obj_info")) continue;
        if (!begins(line, "property")) {
            rejectHeader("a line that is none of element, property, comment and obj_info");
            return;
        }
        const auto t = split(line);
        std::shared_ptr<PropertyDataType> type;
        std::string name;
        // The type is assigned inside the test: when createPropertyType gives none, the list form
        // is tried. For "property list uchar int vertex_indices", t[2] is the count type, t[3] the
        // item type and t[4] the name.
        if (t.size() >= 3 && (type = createPropertyType(t[1]))) {
            name = t[2];
        } else if (t.size() >= 5 && t[1] == "list" && createPropertyType(t[2]) && createPropertyType(t[3])) {
            type = std::make_shared<PLYLIST>(t[2], t[3]);
            name = t[4];
            // A count of a float type has no exact length: the values after it would be misread.
            if (static_cast<PLYLIST&>(*type).countType->typeCode() >= 6) {
                rejectHeader("the list " + quoted(name) + " is counted by a " + t[2] + ", not an integer type");
                return;
            }
        } else {
            rejectHeader("a property of unknown form");  // it would shift every later value
            return;
        }
        // Type and name are pushed together, so one column number serves both lists.
        elementTypes.back().push_back(type);
        propertyNames.back().push_back(name);
        ++lines;
    }
    propertyLineCounts.push_back(lines);
}

void PLYReader::readBody() {
    if (format == "ASCII")
        readTextBody();
    else
        readBinaryBody(format == "BINARY_BIG_ENDIAN");
    // The values are now in valueList; releasing the stream closes the input before the geometry
    // is built.
    stream.reset();
}

void PLYReader::readTextBody() {
    for (; bodyElement < elementNames.size(); ++bodyElement) {
        // Index in valueList of the element's first value. There must be one entry per element,
        // even an empty one, because extractGeometry looks it up by element number.
        elementStarts.push_back(valueList.size());
        rowLines.emplace_back();
        const auto& types = elementTypes[bodyElement];
        for (uint32_t r = 0; r < elementCounts[bodyElement]; ++r) {
            // A blank line is not skipped: it counts as a row, and is refused as too short if the
            // element has properties. The message names the line after the last one read, where
            // the row was expected.
            if (!nextLine())
                throw std::runtime_error("PLY line " + std::to_string(lineNumber + 1) + ": the body ends early, before row " +
                                         std::to_string(r + 1) + " of element " + quoted(elementNames[bodyElement]));
            // Kept so that faceName can later point at the line of a faulty face.
            rowLines.back().push_back(lineNumber);
            const auto t = split(line);
            const std::string where = "line " + std::to_string(lineNumber) + ", element " +
                                      quoted(elementNames[bodyElement]) + " row " + std::to_string(r + 1);
            // Conversion errors are rethrown with the line, element and row, which the value
            // object does not know.
            auto value = [&](PropertyDataType& v, const std::string& token) {
                try {
                    v.appendText(token.c_str());
                } catch (const std::invalid_argument&) {
                    throw std::runtime_error("PLY " + where + ": the value " + quoted(token) + " is not a number");
                } catch (const std::out_of_range&) {
                    throw std::runtime_error("PLY " + where + ": the value " + quoted(token) +
                                             " is beyond the range of its type");
                }
            };
            size_t next = 0;  // tokens are taken in order: lists need not come first
            for (const auto& type : types) {
                // The header's type object serves as a template; each value gets its own holder,
                // or the rows would pile up in one.
                auto v = type->cloneEmpty();
                // Type code 8 marks a list: a count followed by that many items.
                if (v->typeCode() == 8) {
                    if (next >= t.size()) throw std::runtime_error("PLY " + where + ": the line is too short");
                    const int c = readCount(t[next++], where);
                    // After the count is taken, t.size() - next is the number of tokens left. For
                    // "3 0 1 2" that is 3, so a count of 3 passes and 4 is refused before any
                    // token is read past the end.
                    if (c < 0 || static_cast<size_t>(c) > t.size() - next)
                        throw std::runtime_error("PLY " + where + ": the line is too short");
                    for (int k = 0; k < c; ++k) value(*v, t[next++]);
                } else {
                    if (next >= t.size()) throw std::runtime_error("PLY " + where + ": the line is too short");
                    value(*v, t[next++]);
                }
                // A list is one entry however long it is. This keeps a row exactly types.size()
                // entries wide, which the index arithmetic in collectVertices and collectFaces
                // depends on.
                valueList.push_back(std::move(v));
            }
            if (next != t.size())
                throw std::runtime_error("PLY " + where + ": the line holds more values than the element's properties");
        }
    }
    // Rows past the declared counts would be lost without a word.
    while (nextLine())
        if (line.find_first_not_of(" \t") != std::string::npos)
            throw std::runtime_error("PLY line " + std::to_string(lineNumber) +
                                     ": a row past those the header's element counts declare");
}

// Reads record by record with no separators, so a single value of the wrong size would shift
// everything after it. A reverse of true is passed for big-endian files.
void PLYReader::readBinaryBody(bool reverse) {
    auto take = [&](int n) {
        std::shared_ptr<char[]> buf(new char[static_cast<size_t>(n)]);
        stream->read(buf.get(), n);
        if (stream->gcount() != n) throw std::runtime_error("PLY body ends early");
        // Reversal works on one value at a time; take must therefore be called per number and not
        // per row.
        if (reverse) reverseByteOrder(buf, static_cast<uint32_t>(n));
        return buf;
    };
    for (; bodyElement < elementNames.size(); ++bodyElement) {
        // Pushed before the skip below, so elements without properties keep their place in
        // elementStarts.
        elementStarts.push_back(valueList.size());
        const auto& types = elementTypes[bodyElement];
        if (types.empty()) continue;  // records without properties take no bytes
        for (uint32_t r = 0; r < elementCounts[bodyElement]; ++r)
            for (const auto& type : types) {
                auto v = type->cloneEmpty();
                if (v->typeCode() == 8) {
                    // The count has its own type and size, apart from the items', and must be
                    // stored first because the next line reads it back from the list.
                    v->appendCountBytes(take(v->countSize()).get());
                    const std::vector<int64_t> count = integerValues(*static_cast<PLYLIST&>(*v).countType);
                    const int64_t c = count.empty() ? 0 : count[0];
                    if (c < 0) throw std::runtime_error("PLY negative list count");
                    // Items are read singly, so a count larger than the data ends in the "body
                    // ends early" error rather than in one huge allocation.
                    for (int64_t l = 0; l < c; ++l) v->appendBytes(take(v->valueSize()).get());
                } else {
                    v->appendBytes(take(v->valueSize()).get());
                }
                valueList.push_back(std::move(v));
            }
    }
    // Bytes past the declared records would be lost without a word.
    const std::streampos at = stream->tellg();
    // Comparing the present position with the end gives the number of unread bytes.
    stream->seekg(0, std::ios::end);
    const std::streamoff extra = stream->tellg() - at;
    if (extra > 0)
        throw std::runtime_error("PLY: " + std::to_string(extra) +
                                 " bytes follow the last record the header's element counts declare");
}

void PLYReader::extractGeometry() {
    // Faces name vertices by their place in the one vertex element, wherever that element stands
    // among the others: the vertices are collected first.
    size_t vertexElement = elementNames.size();
    // The whole header is searched so that a second vertex element is noticed. Without a vertex
    // element positions stays empty, and any face naming a vertex fails its range check.
    for (size_t e = 0; e < elementNames.size(); ++e)
        if (elementNames[e] == "vertex") {
            if (vertexElement != elementNames.size())
                throw std::runtime_error("PLY: the header declares more than one \"vertex\" element");
            vertexElement = e;
        }
    if (vertexElement != elementNames.size()) {
        // Sets the base index that collectVertices reads from valueCursor; it must be set before
        // the call, as it is for collectFaces below.
        valueCursor = static_cast<uint32_t>(elementStarts[vertexElement]);
        collectVertices(vertexElement);
        // A binary body holds any bits: NaN, infinities, doubles beyond the float range.
        const size_t bad = firstNonFinitePoint(positions);
        // An index equal to positions.size() means no bad point was found. This runs before the
        // faces, so triangulation works on finite coordinates.
        if (bad < positions.size())
            throw std::runtime_error("PLY vertex " + std::to_string(bad + 1) + ": a coordinate is not a finite number");
    }
    // Elements of other names are read but not used. Several face or tristrips elements all add to
    // the same triangle list.
    for (; extractElement < elementNames.size(); ++extractElement) {
        valueCursor = static_cast<uint32_t>(elementStarts[extractElement]);
        if (elementNames[extractElement] == "face") collectFaces(extractElement, false);
        if (elementNames[extractElement] == "tristrips") collectFaces(extractElement, true);
    }
    buildMeshes();
}

// Row i, column j lies at s + i * p + j. With s = 0 and six properties x y z nx ny nz, the y of
// row 2 is entry 0 + 2 * 6 + 1 = 13.
void PLYReader::collectVertices(size_t e) {
    const auto& names = propertyNames[e];
    const auto& types = elementTypes[e];
    const size_t p = types.size();
    const size_t s = valueCursor;
    // An element with no rows returns before its columns are checked, so it may lack x, y and z.
    if (elementCounts[e] == 0) return;
    // Taken when the first property is a list and no property is named x; items past the third are
    // ignored.
    if (p > 0 && types[0]->typeCode() == 8 && indexOf(names, "x") < 0) {
        // One list per vertex holding the three coordinates.
        for (uint32_t i = 0; i < elementCounts[e]; ++i) {
            const auto f = valueList[s + i * p]->valuesAsFloats();
            if (f.size() < 3) throw std::runtime_error("PLY vertex " + std::to_string(i + 1) + ": its list holds fewer than three coordinates");
            positions.push_back({f[0], f[1], f[2]});
        }
        return;
    }
    // The coordinates are the properties named x, y and z, in whatever order and among whatever
    // others: taking other properties in their place would read wrong geometry.
    int column[3];
    for (int a = 0; a < 3; ++a) {
        const char* axis[3] = {"x", "y", "z"};
        column[a] = indexOf(names, axis[a]);
        if (column[a] < 0)
            throw std::runtime_error(std::string("PLY: the \"vertex\" element has no property \"") + axis[a] + "\"");
        // Without this test, the [0] below would read past the end of an empty list.
        if (types[static_cast<size_t>(column[a])]->typeCode() == 8)
            throw std::runtime_error(std::string("PLY: the vertex coordinate \"") + axis[a] + "\" is a list, not a number");
    }
    for (uint32_t i = 0; i < elementCounts[e]; ++i) {
        const size_t r = s + i * p;
        auto at = [&](int j) { return valueList[r + static_cast<size_t>(j)]->valuesAsFloats()[0]; };
        positions.push_back({at(column[0]), at(column[1]), at(column[2])});
    }
}

// Appends three vertex indices per triangle to triangleIndices and keeps triangleCount in step.
// Positions must be complete by now, as indices are checked against them and polygons are cut by
// their shape.
void PLYReader::collectFaces(size_t e, bool strips) {
    const auto& names = propertyNames[e];
    const auto& types = elementTypes[e];
    const size_t p = types.size();
    const std::string element = quoted(elementNames[e]);
    if (elementCounts[e] == 0) return;
    // The corners are the list named vertex_indices (or vertex_index), or the element's only
    // list; an element without one is refused rather than read as no faces.
    int j = indexOf(names, "vertex_indices");
    if (j < 0) j = indexOf(names, "vertex_index");
    if (j < 0) {
        for (size_t k = 0; k < p; ++k)
            if (types[k]->typeCode() == 8) {
                // A second list makes the choice ambiguous, so it is refused rather than guessed
                // at.
                if (j >= 0) throw std::runtime_error("PLY: the " + element + " element has no \"vertex_indices\" list");
                j = static_cast<int>(k);
            }
        if (j < 0) throw std::runtime_error("PLY: the " + element + " element has no \"vertex_indices\" list");
    }
    const auto& indexType = *types[static_cast<size_t>(j)];
    if (indexType.typeCode() != 8)
        throw std::runtime_error("PLY: the " + element + " element's \"" + names[static_cast<size_t>(j)] + "\" is not a list");
    // Codes from 6 up are not integers; indices of such a type are refused before any row is read.
    if (static_cast<const PLYLIST&>(indexType).itemType->typeCode() >= 6)
        throw std::runtime_error("PLY: the " + element + " element's vertex indices are of type " +
                                 static_cast<const PLYLIST&>(indexType).itemType->typeName() + ", not an integer type");
    const size_t s = valueCursor;
    std::vector<Vec3> polygon;
    std::vector<uint32_t> triangles;
    std::vector<int64_t> corners;
    for (uint32_t i = 0; i < elementCounts[e]; ++i) {
        // 64-bit integers hold both the strip marker -1 and large unsigned indices without mixing
        // them up.
        const std::vector<int64_t> f = integerValues(*valueList[s + i * p + static_cast<size_t>(j)]);
        // Checked before any lookup in positions. A negative index passes only as -1 in a strip;
        // with 8 vertices the highest valid index is 7.
        for (int64_t v : f)
            if ((v < 0 && !(strips && v == -1)) || (v >= 0 && static_cast<uint64_t>(v) >= positions.size()))
                throw std::out_of_range("PLY " + faceName(e, i) + ": the vertex index " + std::to_string(v) +
                                        " is out of range (the file has " + std::to_string(positions.size()) +
                                        " vertices)");
        if (strips) {
            // A strip's triangles turn alternately; -1 starts a new strip, and the zero-area
            // triangles that join strips carry nothing.
            size_t run = 0;
            for (size_t k = 0; k < f.size(); ++k) {
                if (f[k] < 0) {
                    run = 0;
                    continue;
                }
                // Counts vertices since the strip began; the first two only open it. After a -1
                // the count restarts, so no triangle spans two strips.
                if (++run < 3) continue;
                int64_t a = f[k - 2], b = f[k - 1], c = f[k];
                // For the strip 0 1 2 3 the third vertex gives 0 1 2. The fourth gives 1 2 3,
                // swapped to 2 1 3, so both triangles face the same way.
                if (run % 2 == 0) std::swap(a, b);
                // Skipped after run was advanced, so a dropped triangle still counts towards the
                // alternation.
                if (a == b || b == c || a == c) continue;
                for (int64_t v : {a, b, c}) triangleIndices.push_back(static_cast<uint32_t>(v));
                ++triangleCount;
            }
            continue;
        }
        // One of fewer than three corners has no area to give, and the file is refused rather
        // than read without it.
        if (f.size() < 3)
            throw std::runtime_error("PLY " + faceName(e, i) + " has " + std::to_string(f.size()) + " corners");
        polygon.clear();
        for (int64_t v : f) polygon.push_back(positions[static_cast<size_t>(v)]);
        triangles.clear();
        if (!triangulatePolygonFace(polygon, triangles))
            throw std::runtime_error("PLY " + faceName(e, i) + ": its " + std::to_string(f.size()) + " corners " +
                                     kUnsoundPolygonFace);
        // The triangulation numbers corners within the polygon, and f turns them into file
        // indices: for the face 4 5 7 6, the triangle 0 1 2 becomes 4 5 7.
        for (uint32_t c : triangles) triangleIndices.push_back(static_cast<uint32_t>(f[c]));
        triangleCount += static_cast<uint32_t>(triangles.size() / 3);
    }
}

// Text bodies have a line for each row. For binary bodies rowLines is empty, and the name is just
// "face" with the row counted from 1.
std::string PLYReader::faceName(size_t e, uint32_t row) const {
    const std::string face = "face " + std::to_string(row + 1);
    if (e < rowLines.size() && row < rowLines[e].size()) return "line " + std::to_string(rowLines[e][row]) + ", " + face;
    return face;
}

// Vertices are not shared: each triangle brings three of its own, carrying its flat normal, so the
// indices simply count up. Pool changes are undone if any mesh fails to go in.
void PLYReader::buildMeshes() {
    std::vector<PLXRmesh> meshes;
    meshes.emplace_back(baseName + "0", 16, static_cast<uint32_t>(colour));
    uint32_t counter = 0;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const Vec3* c[3] = {&positions[triangleIndices[3 * t]], &positions[triangleIndices[3 * t + 1]],
                            &positions[triangleIndices[3 * t + 2]]};
        const Vec3 n = triangleNormal(*c[0], *c[1], *c[2]);
        counter += 3;
        PLXRmesh& m = meshes.back();
        for (const Vec3* v : c) {
            // Point (1, 2, 3) becomes (-1, 3, 2). This is a rotation, not a mirroring, so the
            // corner order stays valid; the normal must get the same mapping.
            m.vertices.push_back({-v->x, v->z, v->y});
            m.normals.push_back({-n.x, n.z, n.y});
        }
        // The count goes up in threes and first exceeds 65532 at 65535, so a mesh closes after
        // 21845 triangles and its highest index is 65534.
        if (counter > 0xfffc) {
            // This may move the meshes in memory, so m must not be used after it; the next
            // triangle fetches the reference again.
            meshes.emplace_back(baseName + std::to_string(meshes.size()), 16, static_cast<uint32_t>(colour));
            counter = 0;
        }
    }
    std::vector<SceneModel> children;
    // The pool size to return to when adding fails partway.
    const size_t before = pool->meshes.size();
    try {
        for (PLXRmesh& m : meshes) {
            m.indices.resize(m.vertices.size());
            for (size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = static_cast<uint32_t>(i);
            m.elementCount = static_cast<uint32_t>(m.indices.size());
            // The last mesh is empty when the file has no triangles or they exactly filled the
            // earlier meshes; there is then nothing to take a box from.
            if (!m.vertices.empty()) m.box.fromVertices(m.vertices);
            m.primitiveMode = 4;
            if (!pool->addMesh(m)) throw std::bad_alloc();
            // A child refers to its mesh by pool index, here that of the mesh just added at the
            // end.
            children.emplace_back(static_cast<int>(pool->meshes.size() - 1), *pool);
        }
    } catch (...) {
        // Removes the meshes this call added, which no model would refer to once the exception
        // leaves.
        pool->meshes.resize(before);
        throw;
    }
    result.initAsGroup(children, -1);
}

}  // namespace ply
