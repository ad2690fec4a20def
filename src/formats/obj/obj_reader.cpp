#include "formats/obj/obj_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/core/path.h"
#include "formats/common/number_text.h"
#include "formats/common/sibling_file.h"
#include "formats/common/text_lines.h"
#include "formats/obj/mtl.h"
#include "model/mesh_pool.h"
#include "model/polygon_face.h"
#include "model/snap_point.h"
#include "platform/log.h"

namespace obj {
namespace {

enum Kind { kMesh = 0, kSnap = 1, kWeld = 2, kBody = 3, kUp = 4, kSupport = 5, kText = 6 };

// A v, vt or vn line whose numbers do not read, a material library's, an unknown key or a face
// polygon without sound triangles; the file is refused.
struct BadLine {
    std::string message;
};

// The numbers after a v, vt or vn key into the n values of v (those not given are 0): between
// least and most of them (a vertex may carry a weight or a colour after x, y and z), every one
// a finite number.
void readObjFloats(const std::string& s, float* v, size_t n, size_t least, size_t most) {
    float read[7] = {};
    std::string bad;
    if (!formats::readFloatList(s, read, least, most, bad))
        throw BadLine{bad.empty() ? "the line does not hold " + std::to_string(least) + " to " +
                                              std::to_string(most) + " numbers"
                                        : "'" + bad + "' is not a finite number"};
    std::copy(read, read + n, v);
}

// Keys the format defines that carry nothing a mesh here is made of (texture, normals, lines,
// points, smoothing, curves and surfaces, display and render attributes): skipped. Any other key,
// a mistyped "f" or "v" among them, refuses the file: reading on would lose its line silently.
bool isSkippedKey(const std::string& key) {
    static const char* const kKeys[] = {"vp",    "l",      "p",      "s",     "mg",     "cstype",    "deg",
                                        "bmat",  "step",   "curv",   "curv2", "surf",   "parm",      "trim",
                                        "hole",  "scrv",   "sp",     "end",   "con",    "bevel",     "c_interp",
                                        "d_interp", "lod", "shadow_obj", "trace_obj", "ctech", "stech", "maplib",
                                        "usemap", "call",  "csh"};
    if (key[0] == '#') return true;
    for (const char* k : kKeys)
        if (key == k) return true;
    return false;
}

void logObjMessage(const std::string& message, const std::string& context, std::vector<std::string>& log) {
    const std::string line = context + ": " + message;
    logError("%s", line.c_str());
    log.push_back(line);
}

class Reader {
public:
    Reader(MeshPool& pool, const std::string& folder, const SiblingReader& readSibling, uint32_t colour, bool mergeAll,
           Box3& box, std::vector<SnapPoint>& snaps)
        : pool_(pool), folder_(folder), readSibling_(readSibling), colour_(colour), mergeAll_(mergeAll), box_(box),
          snaps_(snaps) {
        resetMesh();
    }

    void line(const std::string& l);
    // Material libraries named but not found, in file order, each with its line.
    std::vector<std::pair<std::string, size_t>> missingLibraries;
    size_t lineNumber = 0;
    void finish() {
        if (!mesh_.vertices.empty()) build();
    }

private:
    void resetMesh() {
        mesh_.clear();
        mesh_.material.ambient = colour_;
        mesh_.material.diffuse = colour_;
    }
    void face(const std::string& rest);
    void materialLibraries(const std::string& rest);
    void build();

    MeshPool& pool_;
    const std::string& folder_;
    const SiblingReader& readSibling_;
    uint32_t colour_;
    bool mergeAll_;
    Box3& box_;
    std::vector<SnapPoint>& snaps_;

    std::vector<Vec3> positions_, normals_;
    std::vector<Vec3> polygon_;            // the face being read, and its triangles
    std::vector<uint32_t> faceTriangles_;
    std::vector<Vec2> uvs_;
    PLXRmesh mesh_;
    int kind_ = kMesh;
    std::string groupId_, material_;
    std::vector<MtlMaterial> materials_;
};

void Reader::line(const std::string& l) {
    // Words are separated by spaces or tabs, and the key may stand after some.
    const size_t first = l.find_first_not_of(" \t");
    if (first == std::string::npos) return;
    const size_t blank = l.find_first_of(" \t", first);
    const std::string key = blank == std::string::npos ? l.substr(first) : l.substr(first, blank - first);
    const size_t from = blank == std::string::npos ? std::string::npos : l.find_first_not_of(" \t", blank);
    const std::string rest = from == std::string::npos ? std::string() : l.substr(from);
    if (key == "v") {
        Vec3 v;
        readObjFloats(rest, &v.x, 3, 3, 7);
        positions_.push_back(v);
    } else if (key == "vt") {
        Vec2 t;
        readObjFloats(rest, &t.x, 2, 1, 3);
        uvs_.push_back(t);
    } else if (key == "vn") {
        Vec3 n;
        readObjFloats(rest, &n.x, 3, 3, 3);
        normals_.push_back(n);
    } else if (key == "f") {
        face(rest);
    } else if (key == "mtllib") {
        materialLibraries(rest);
    } else if (key == "usemtl") {
        if (kind_ == kMesh) {
            mesh_.name = rest + "_coloured";
            if (!mergeAll_ && !mesh_.vertices.empty()) {
                build();
                resetMesh();
            }
        }
        material_ = rest;
    } else if (key == "o" || key == "g") {
        if (!mergeAll_ && !mesh_.vertices.empty()) {
            build();
            resetMesh();
        }
        auto starts = [&](const char* p) { return rest.compare(0, std::strlen(p), p) == 0; };
        kind_ = starts("#snap") ? kSnap
                : starts("#weld") ? kWeld
                : starts("#body") ? kBody
                : starts("#supp") ? kSupport
                : starts("#up")   ? kUp
                : starts("#text") ? kText
                                  : kMesh;
        if (kind_ == kMesh) mesh_.name = rest;
        groupId_.clear();
        if (kind_ != kMesh) {
            const size_t g = rest.find("-gp_'");
            if (g != std::string::npos) {
                const size_t from = g + 5;
                const size_t q = rest.find('\'', from);
                groupId_ = rest.substr(from, q == std::string::npos ? std::string::npos : q - from);
            }
        }
    } else if (!isSkippedKey(key)) {
        throw BadLine{"'" + key + "' is no OBJ keyword"};
    }
}

// The format separates library names by blanks, and a name may hold blanks too: from each word
// on, the longest run of words (as written, blanks and all) that names a file is one library,
// so a whole rest naming a file is read as one name. A word that starts no such run is a
// library that is not there.
void Reader::materialLibraries(const std::string& rest) {
    std::vector<std::pair<size_t, size_t>> words;  // start, end
    for (size_t at = rest.find_first_not_of(" \t"); at != std::string::npos;
         at = rest.find_first_not_of(" \t", words.back().second))
        words.push_back({at, std::min(rest.find_first_of(" \t", at), rest.size())});
    for (size_t i = 0; i < words.size();) {
        size_t next = i + 1;
        bool found = false;
        std::string text;
        for (size_t j = words.size(); j > i && !found; --j) {
            const std::string name = rest.substr(words[i].first, words[j - 1].second - words[i].first);
            if (!readSibling_ || !readSibling_(name, text)) continue;
            found = true;
            next = j;
            std::string problem;
            if (!parseMtlText(text, folder_, materials_, &pool_, &problem))
                throw BadLine{"material library '" + name + "', " + problem};
        }
        if (!found) missingLibraries.push_back({rest.substr(words[i].first, words[i].second - words[i].first), lineNumber});
        i = next;
    }
}

// A face the reader refuses: the code of its corner form for the caller, the reason for the user.
struct BadFace {
    int code;
    std::string message;
};

// Corner forms: 0 v/vt/vn, 1 v//vn, 2 v, 3 v/vt; the first corner decides the form of the line,
// and every corner must be written in it. A number is a vertex, texture or normal number of the
// lines before the face: 1 the first, -1 (relative) the latest. Fewer than three corners, a
// corner of another form, a number with other characters in it ("3x") or one naming no line
// read so far refuse the file.
void Reader::face(const std::string& rest) {
    std::vector<std::string> words;
    for (size_t at = 0; at < rest.size();) {
        at = rest.find_first_not_of(" \t", at);
        if (at == std::string::npos || rest[at] == '#') break;
        const size_t end = std::min(rest.find_first_of(" \t#", at), rest.size());
        words.push_back(rest.substr(at, end - at));
        at = end;
    }
    auto formOf = [](const std::string& w) {
        const size_t s1 = w.find('/');
        if (s1 == std::string::npos) return 2;
        const size_t s2 = w.find('/', s1 + 1);
        return s2 == std::string::npos ? 3 : s2 == s1 + 1 ? 1 : 0;
    };
    static const char* const kWritten[4] = {"v/vt/vn", "v//vn", "v", "v/vt"};
    const int form = words.empty() ? 2 : formOf(words[0]);
    const int code = 100 + form;
    auto refuse = [&](const std::string& why) { throw BadFace{code, why}; };

    struct Corner {
        uint32_t v = 0, t = 0, n = 0;
    };
    std::vector<Corner> corners;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string& w = words[k];
        const std::string corner = "corner " + std::to_string(k + 1) + " '" + w + "'";
        if (formOf(w) != form || std::count(w.begin(), w.end(), '/') > 2)
            refuse(corner + " is not of the form " + kWritten[form] + " of the face's first corner");
        // The numbers between the slashes; v//vn has an empty one in the middle.
        uint32_t num[3] = {0, 0, 0};
        static const char* const kList[3] = {"vertex", "texture coordinate", "normal"};
        static const char* const kLists[3] = {"vertices", "texture coordinates", "normals"};
        const size_t sizes[3] = {positions_.size(), uvs_.size(), normals_.size()};
        size_t from = 0;
        for (int part = 0; part < 3 && from <= w.size(); ++part) {
            const size_t slash = std::min(w.find('/', from), w.size());
            const std::string_view text(w.data() + from, slash - from);
            from = slash + 1;
            if (text.empty() && form == 1 && part == 1) continue;
            int64_t n = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
                refuse(corner + ": '" + std::string(text) + "' is not a " + kList[part] + " number");
            const int64_t size = static_cast<int64_t>(sizes[part]);
            const int64_t index = n < 0 ? size + n + 1 : n;
            if (n == 0 || index < 1 || index > size)
                refuse(corner + " names " + kList[part] + " " + std::to_string(n) + ", but " + std::to_string(size) + " " +
                       (size == 1 ? kList[part] : kLists[part]) + (size == 1 ? " comes" : " come") + " before it");
            num[part] = static_cast<uint32_t>(index);
        }
        Corner c;
        c.v = num[0];
        c.t = num[1];
        c.n = num[2];
        corners.push_back(c);
    }
    if (corners.size() < 3)
        refuse("the face has " + std::to_string(corners.size()) + " corner" + (corners.size() == 1 ? "" : "s") +
               ", fewer than three");
    polygon_.resize(corners.size());
    for (size_t k = 0; k < corners.size(); ++k) polygon_[k] = positions_[corners[k].v - 1];
    std::vector<uint32_t>& triangles = faceTriangles_;
    triangles.clear();
    if (!triangulatePolygonFace(polygon_, triangles))
        throw BadLine{"the face's " + std::to_string(corners.size()) + " corners " + kUnsoundPolygonFace};
    const bool withUv = form == 0 || form == 3;
    for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
        const Corner tri[3] = {corners[triangles[k]], corners[triangles[k + 1]], corners[triangles[k + 2]]};
        const Vec3 pos[3] = {positions_[tri[0].v - 1], positions_[tri[1].v - 1], positions_[tri[2].v - 1]};
        const Vec3 flat = triangleNormal(pos[0], pos[1], pos[2]);
        // Faces with and without texture coordinates in one mesh: the others get (0, 0), so
        // the coordinates stay one per vertex.
        if (withUv && mesh_.texCoords.size() < mesh_.vertices.size()) mesh_.texCoords.resize(mesh_.vertices.size());
        for (int i = 0; i < 3; ++i) {
            mesh_.vertices.push_back(pos[i]);
            if (withUv)
                mesh_.texCoords.push_back(uvs_[tri[i].t - 1]);
            else if (!mesh_.texCoords.empty())
                mesh_.texCoords.emplace_back(0.f, 0.f);
            mesh_.normals.push_back(form == 0 || form == 1 ? normals_[tri[i].n - 1] : flat);
        }
    }
}

void Reader::build() {
    if (mesh_.vertices.empty()) return;
    for (const MtlMaterial& m : materials_)
        if (m.name == material_) {
            applyMtlMaterial(m, mesh_.material, &pool_);
            break;
        }
    for (Vec3& v : mesh_.vertices) v = {v.x, v.z, -v.y};
    for (Vec3& n : mesh_.normals) n = {n.x, n.z, -n.y};
    mesh_.indices.resize(mesh_.vertices.size());
    for (size_t i = 0; i < mesh_.indices.size(); ++i) mesh_.indices[i] = static_cast<uint32_t>(i);
    for (Vec2& t : mesh_.texCoords) t.y = 1.f - t.y;
    mesh_.elementCount = static_cast<uint32_t>(mesh_.indices.size());
    mesh_.box.fromVertices(mesh_.vertices);
    if (kind_ == kMesh || kind_ == kSupport) {
        mesh_.primitiveMode = 4;
        mesh_.support = kind_ == kSupport;
        box_.addBox(mesh_.box);
        pool_.meshes.push_back(mesh_);
        return;
    }
    if (!pool_.meshes.empty()) {
        SnapPoint p;
        p.name = mesh_.name;
        p.secondName = groupId_;
        if (mesh_.vertices.size() == 18) {
            std::vector<Vec3> distinct;
            for (const Vec3& v : mesh_.vertices)
                if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
            snapFrameFromFivePoints(p.frame, distinct);
            p.flipped = 1;
        } else {
            p.setPosition(mesh_.box.centre());
        }
        p.colour = mesh_.material.diffuse;
        p.type = kind_ == kText ? kBody : kind_;
        p.showsLetter = kind_ == kText ? 1 : 0;
        p.assignRandomId();
        snaps_.push_back(std::move(p));
    }
    kind_ = kMesh;
}

}  // namespace

SnapPoint makeSnapPoint(const std::string& name, const std::string& label, const Vec3& position, const Vec3& n,
                        float size, uint32_t colour) {
    SnapPoint p;
    p.name = name;
    p.secondName = label;
    const Vec3 axes[3] = {n, {n.x, n.z, n.y}, {-n.y, n.x, n.z}};
    p.setPosition(position);
    for (int i = 0; i < 3; ++i) {
        p.frame[3 + 3 * i] = axes[i].x;
        p.frame[4 + 3 * i] = axes[i].y;
        p.frame[5 + 3 * i] = axes[i].z;
    }
    p.markerSize = size;
    p.colour = colour;
    p.spareInt = 7;
    p.spareFloats[0] = p.spareFloats[1] = p.spareFloats[2] = 1.f;
    p.assignRandomId();
    return p;
}

void snapFrameFromFivePoints(float frame[12], const std::vector<Vec3>& pts) {
    if (pts.size() != 5) return;
    size_t tip = 0;
    float best = -1;
    for (size_t i = 0; i < 5; ++i) {
        float sum = 0;
        for (size_t j = 0; j < 5; ++j)
            if (j != i) sum += distance(pts[i], pts[j]);
        if (sum > best) {
            best = sum;
            tip = i;
        }
    }
    std::vector<Vec3> base;
    for (size_t i = 0; i < 5; ++i)
        if (i != tip) base.push_back(pts[i]);
    const Vec3 &a = base[0], &b = base[1], &c = base[2], &d = base[3];
    const Vec3 o = (a + b + c + d) * 0.25f;
    auto unit = [](const Vec3& v) {
        const float l = v.length();
        return l > 0 ? v / l : v;
    };
    const float ab = distance(a, b), ac = distance(a, c), ad = distance(a, d);
    Vec3 n1, n2;
    if (ab > ac && ab > ad) {
        n1 = d;
        n2 = c;
    } else if (ac > ab && ac > ad) {
        n1 = b;
        n2 = d;
    } else {
        n1 = b;
        n2 = c;
    }
    const Vec3 axes[3] = {unit(pts[tip] - o), unit((a + n1) * 0.5f - o), unit((a + n2) * 0.5f - o)};
    frame[0] = o.x;
    frame[1] = o.y;
    frame[2] = o.z;
    for (int i = 0; i < 3; ++i) {
        frame[3 + 3 * i] = axes[i].x;
        frame[4 + 3 * i] = axes[i].y;
        frame[5 + 3 * i] = axes[i].z;
    }
}

void readObjText(MeshPool& pool, const std::string& text, const std::string& folder, const SiblingReader& readSibling,
                 uint32_t defaultColour, bool mergeAll, Box3& importBox, std::vector<SnapPoint>& snapPoints,
                 std::vector<std::string>& log, const ObjProgress& progress, void* user,
                 formats::ReadWarnings* warnings) {
    const size_t firstMesh = pool.meshes.size(), firstSnap = snapPoints.size();
    const Box3 boxBefore = importBox;
    size_t lineNumber = 0;
    try {
        Reader reader(pool, folder, readSibling, defaultColour, mergeAll, importBox, snapPoints);
        size_t bytesRead = 0;
        const size_t bom = formats::byteOrderMarkLength(text);
        // A backslash at the end of a line continues it on the next; a message names the first.
        std::string joined;
        bool continued = false;
        size_t physical = 0;
        formats::forEachLine(bom ? text.substr(bom) : text, [&](const std::string& l) {
            ++physical;
            if (!continued) lineNumber = physical;
            bytesRead += l.size();
            const size_t last = l.find_last_not_of(" \t");
            const bool continues = last != std::string::npos && l[last] == '\\';
            if (continues || continued) {
                joined.append(l, 0, continues ? last : l.size());
                joined += ' ';
            }
            continued = continues;
            reader.lineNumber = lineNumber;
            if (!continued) {
                reader.line(joined.empty() ? l : joined);
                joined.clear();
            }
            if (progress) progress(user, static_cast<float>(bytesRead) / static_cast<float>(text.size()));
        });
        if (continued) reader.line(joined);
        reader.finish();
        for (const auto& [name, line] : reader.missingLibraries) {
            const std::string what = "line " + std::to_string(line) + ": material library '" + name +
                                     "' is not in the file's folder; meshes of its materials keep the default colour";
            logInfo("OBJ: %s", what.c_str());
            if (warnings) warnings->push_back({"ObjMaterialLibraryMissing", name, what});
        }
    } catch (const BadFace& bad) {
        // A face the reader refused: the caller learns its form from the code, the user its line and why.
        logObjMessage("line " + std::to_string(lineNumber) + ": " + bad.message, "OBJ", log);
        throw bad.code;
    } catch (const BadLine& bad) {
        // Nothing of a file with an unreadable number is kept: a dropped vertex would shift
        // every face after it.
        pool.meshes.resize(firstMesh);
        snapPoints.resize(firstSnap);
        importBox = boxBefore;
        logObjMessage("line " + std::to_string(lineNumber) + ": " + bad.message, "OBJ", log);
        throw static_cast<int>(kBadNumber);
    } catch (const std::exception&) {
        logObjMessage("NoMemory", "CRITICAL", log);
        return;
    }
    importBox.radius = 0;
    const float cx = (importBox.min.x + importBox.max.x) / 2, cz = (importBox.min.z + importBox.max.z) / 2;
    for (size_t j = firstMesh; j < pool.meshes.size(); ++j)
        for (const Vec3& v : pool.meshes[j].vertices)
            importBox.radius = std::max(importBox.radius, std::sqrt((v.x - cx) * (v.x - cx) + (v.z - cz) * (v.z - cz)));
}

bool readObjFile(MeshPool& pool, const std::string& folder, const std::string& fileName, uint32_t defaultColour,
                 bool mergeAll, Box3& importBox, std::vector<SnapPoint>& snapPoints, std::vector<std::string>& log,
                 const ObjProgress& progress, void* user, formats::ReadWarnings* warnings) {
    const std::string path = (::path::native(folder) / ::path::native(fileName)).toString('/');
    std::ifstream in(path, std::ios::binary);
    if (!in || !formats::isRegularFile(path)) {
        logError("Cannot open OBJ file '%s'", path.c_str());
        return false;
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        logObjMessage("NoMemory", "CRITICAL", log);
        return true;
    }
    SiblingReader sibling = [&](const std::string& name, std::string& out) {
        const std::string p = formats::findSiblingFile(folder, name);
        if (p.empty()) return false;
        std::ifstream f(p, std::ios::binary);
        if (!f) return false;
        out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        return true;
    };
    readObjText(pool, text, folder, sibling, defaultColour, mergeAll, importBox, snapPoints, log, progress, user,
                warnings);
    return true;
}

bool hasObjSignature(std::string_view text) {
    size_t at = formats::byteOrderMarkLength(text);
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = text.substr(at, end - at);
        at = end + 1;
        const size_t first = l.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        const size_t blank = l.find_first_of(" \t", first);
        const std::string key(l.substr(first, blank == std::string_view::npos ? std::string_view::npos : blank - first));
        if (key[0] == '#') continue;
        for (const char* k : {"v", "vt", "vn", "f", "mtllib", "usemtl", "o", "g"})
            if (key == k) return true;
        return isSkippedKey(key);
    }
    return false;
}

}  // namespace obj
