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
    return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ' || line[n] == '\t');
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    tokenize(line, tokens, " \t");
    return tokens;
}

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
    const auto r = std::from_chars(p + (*p == '+' && end - p > 1 && p[1] != '-'), end, value);
    if (r.ec == std::errc::result_out_of_range)
        throw std::runtime_error("PLY " + where + ": the count " + quoted(token) + " is beyond the integer range");
    if (r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("PLY " + where + ": the count " + quoted(token) + " is not a number");
    return value;
}

}  // namespace

PLYReader::PLYReader(std::string p, int32_t c) : path(std::move(p)), colour(c) {
    stream = std::make_unique<std::ifstream>(path, std::ios::binary);
}

PLYReader::PLYReader(std::string p, int32_t c, std::string bytes) : path(std::move(p)), colour(c) {
    stream = std::make_unique<std::istringstream>(std::move(bytes), std::ios::binary);
}

// Lines end at "\n", "\r\n" or a lone "\r".
bool PLYReader::nextLine() {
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
        if (c == std::char_traits<char>::eof()) in.clear(std::ios::eofbit);
        if (++lineNumber == 1) line.erase(0, formats::byteOrderMarkLength(line));
    } while (begins(line, "comment"));
    return true;
}

SceneModel PLYReader::read(MeshPool* p) {
    pool = p;
    baseName = path.size() < 4 ? path : path.substr(0, path.size() - 4);
    const size_t slash = baseName.rfind('/');
    if (slash != std::string::npos) baseName = baseName.substr(slash + 1);
    result = SceneModel();
    readHeader();
    if (headerValid == 1) {
        readBody();
        extractGeometry();
    }
    return result;
}

void PLYReader::readHeader() {
    stream->clear();
    stream->seekg(0);
    lineNumber = 0;
    if (!nextLine() || !begins(line, "ply")) {
        rejectHeader("not a PLY file");
        return;
    }
    nextLine();
    if (begins(line, "format ascii 1.0"))
        format = "ASCII";
    else if (begins(line, "format binary_little_endian 1.0"))
        format = "BINARY_LITTLE_ENDIAN";
    else if (begins(line, "format binary_big_endian 1.0"))
        format = "BINARY_BIG_ENDIAN";
    else {
        rejectHeader("the format is none of ascii, binary_little_endian and binary_big_endian 1.0");
        return;
    }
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
            if (count < 0)
                throw std::out_of_range("PLY line " + std::to_string(lineNumber) + ", element " + quoted(t[1]) +
                                        ": negative element count");
            elementNames.push_back(t[1]);
            elementCounts.push_back(static_cast<uint32_t>(count));
            readProperties();
            if (headerValid == 0) return;
            ++declaredElements;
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

void PLYReader::rejectHeader(const std::string& why) {
    headerValid = 0;
    headerProblem = "line " + std::to_string(lineNumber) + ": " + why;
}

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
        if (t.size() >= 3 && (type = createPropertyType(t[1]))) {
            name = t[2];
        } else if (t.size() >= 5 && t[1] == "list" && createPropertyType(t[2]) && createPropertyType(t[3])) {
            type = std::make_shared<PLYLIST>(t[2], t[3]);
            name = t[4];
        } else {
            rejectHeader("a property of unknown form");  // it would shift every later value
            return;
        }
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
    stream.reset();
}

void PLYReader::readTextBody() {
    for (; bodyElement < elementNames.size(); ++bodyElement) {
        elementStarts.push_back(valueList.size());
        rowLines.emplace_back();
        const auto& types = elementTypes[bodyElement];
        for (uint32_t r = 0; r < elementCounts[bodyElement]; ++r) {
            if (!nextLine())
                throw std::runtime_error("PLY line " + std::to_string(lineNumber + 1) + ": the body ends early, before row " +
                                         std::to_string(r + 1) + " of element " + quoted(elementNames[bodyElement]));
            rowLines.back().push_back(lineNumber);
            const auto t = split(line);
            const std::string where = "line " + std::to_string(lineNumber) + ", element " +
                                      quoted(elementNames[bodyElement]) + " row " + std::to_string(r + 1);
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
                auto v = type->cloneEmpty();
                if (v->typeCode() == 8) {
                    if (next >= t.size()) throw std::runtime_error("PLY " + where + ": the line is too short");
                    const int c = readCount(t[next++], where);
                    if (c < 0 || static_cast<size_t>(c) > t.size() - next)
                        throw std::runtime_error("PLY " + where + ": the line is too short");
                    for (int k = 0; k < c; ++k) value(*v, t[next++]);
                } else {
                    if (next >= t.size()) throw std::runtime_error("PLY " + where + ": the line is too short");
                    value(*v, t[next++]);
                }
                valueList.push_back(std::move(v));
            }
            if (next != t.size())
                throw std::runtime_error("PLY " + where + ": the line holds more values than the element's properties");
        }
    }
}

void PLYReader::readBinaryBody(bool reverse) {
    auto take = [&](int n) {
        std::shared_ptr<char[]> buf(new char[static_cast<size_t>(n)]);
        stream->read(buf.get(), n);
        if (stream->gcount() != n) throw std::runtime_error("PLY body ends early");
        if (reverse) reverseByteOrder(buf, static_cast<uint32_t>(n));
        return buf;
    };
    for (; bodyElement < elementNames.size(); ++bodyElement) {
        elementStarts.push_back(valueList.size());
        const auto& types = elementTypes[bodyElement];
        if (types.empty()) continue;  // records without properties take no bytes
        for (uint32_t r = 0; r < elementCounts[bodyElement]; ++r)
            for (const auto& type : types) {
                auto v = type->cloneEmpty();
                if (v->typeCode() == 8) {
                    v->appendCountBytes(take(v->countSize()).get());
                    const std::vector<int64_t> count = integerValues(*static_cast<PLYLIST&>(*v).countType);
                    const int64_t c = count.empty() ? 0 : count[0];
                    if (c < 0) throw std::runtime_error("PLY negative list count");
                    for (int64_t l = 0; l < c; ++l) v->appendBytes(take(v->valueSize()).get());
                } else {
                    v->appendBytes(take(v->valueSize()).get());
                }
                valueList.push_back(std::move(v));
            }
    }
}

void PLYReader::extractGeometry() {
    for (; extractElement < elementNames.size(); ++extractElement) {
        valueCursor = static_cast<uint32_t>(elementStarts[extractElement]);
        if (elementNames[extractElement] == "vertex") collectVertices(extractElement);
        if (elementNames[extractElement] == "face") collectFaces(extractElement);
    }
    buildMeshes();
}

void PLYReader::collectVertices(size_t e) {
    const auto& names = propertyNames[e];
    const size_t p = elementTypes[e].size();
    int ix = indexOf(names, "x"), iy = indexOf(names, "y"), iz = indexOf(names, "z");
    if (ix < 0 || iy < 0 || iz < 0) {
        ix = 0;
        iy = 1;
        iz = 2;
    }
    const size_t s = valueCursor;
    if (p > 0 && elementTypes[e][0]->typeCode() == 8 && (indexOf(names, "x") < 0)) {
        // One list per vertex holding the three coordinates.
        for (uint32_t i = 0; i < elementCounts[e]; ++i) {
            const auto f = valueList[s + i * p]->valuesAsFloats();
            if (f.size() < 3) throw std::runtime_error("PLY vertex list too short");
            positions.push_back({f[0], f[1], f[2]});
        }
        return;
    }
    if (static_cast<size_t>(std::max({ix, iy, iz})) >= p) throw std::runtime_error("PLY vertex without x, y and z");
    for (uint32_t i = 0; i < elementCounts[e]; ++i) {
        const size_t r = s + i * p;
        auto first = [&](int j) {
            const auto f = valueList[r + static_cast<size_t>(j)]->valuesAsFloats();
            if (f.empty()) throw std::runtime_error("PLY vertex coordinate is an empty list");
            return f[0];
        };
        positions.push_back({first(ix), first(iy), first(iz)});
    }
}

void PLYReader::collectFaces(size_t e) {
    const auto& names = propertyNames[e];
    const size_t p = elementTypes[e].size();
    int j = indexOf(names, "vertex_indices");
    if (j < 0) j = indexOf(names, "vertex_index");
    if (j < 0) j = 0;
    if (static_cast<size_t>(j) >= p || elementTypes[e][static_cast<size_t>(j)]->typeCode() != 8) return;
    const size_t s = valueCursor;
    std::vector<Vec3> polygon;
    std::vector<uint32_t> triangles;
    for (uint32_t i = 0; i < elementCounts[e]; ++i) {
        const std::vector<int64_t> f = integerValues(*valueList[s + i * p + static_cast<size_t>(j)]);
        for (int64_t v : f)
            if (v < 0 || static_cast<uint64_t>(v) >= positions.size()) throw std::out_of_range("PLY face index out of range");
        // One of fewer than three corners has no area to give, and the file is refused rather
        // than read without it.
        if (f.size() < 3)
            throw std::runtime_error("PLY face " + std::to_string(i + 1) + " has " + std::to_string(f.size()) +
                                     " corners");
        polygon.clear();
        for (int64_t v : f) polygon.push_back(positions[static_cast<size_t>(v)]);
        triangles.clear();
        if (!triangulatePolygonFace(polygon, triangles))
            throw std::runtime_error("PLY " + faceName(e, i) + ": its " + std::to_string(f.size()) + " corners " +
                                     kUnsoundPolygonFace);
        for (uint32_t c : triangles) triangleIndices.push_back(static_cast<uint32_t>(f[c]));
        triangleCount += static_cast<uint32_t>(triangles.size() / 3);
    }
}

std::string PLYReader::faceName(size_t e, uint32_t row) const {
    const std::string face = "face " + std::to_string(row + 1);
    if (e < rowLines.size() && row < rowLines[e].size()) return "line " + std::to_string(rowLines[e][row]) + ", " + face;
    return face;
}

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
            m.vertices.push_back({-v->x, v->z, v->y});
            m.normals.push_back({-n.x, n.z, n.y});
        }
        if (counter > 0xfffc) {
            meshes.emplace_back(baseName + std::to_string(meshes.size()), 16, static_cast<uint32_t>(colour));
            counter = 0;
        }
    }
    std::vector<SceneModel> children;
    const size_t before = pool->meshes.size();
    try {
        for (PLXRmesh& m : meshes) {
            m.indices.resize(m.vertices.size());
            for (size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = static_cast<uint32_t>(i);
            m.elementCount = static_cast<uint32_t>(m.indices.size());
            if (!m.vertices.empty()) m.box.fromVertices(m.vertices);
            m.primitiveMode = 4;
            if (!pool->addMesh(m)) throw std::bad_alloc();
            children.emplace_back(static_cast<int>(pool->meshes.size() - 1), *pool);
        }
    } catch (...) {
        pool->meshes.resize(before);
        throw;
    }
    result.initAsGroup(children, -1);
}

}  // namespace ply
