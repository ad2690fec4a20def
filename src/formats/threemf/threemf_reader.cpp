#include <rapidxml/rapidxml.hpp>

#include <archive.h>
#include <archive_entry.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "app/core/text.h"
#include "formats/archive/zip_extractor.h"
#include "formats/common/number_text.h"
#include "formats/threemf/threemf.h"
#include "model/mesh_pool.h"
#include "platform/log.h"

namespace threemf {
namespace {

using Node = rapidxml::xml_node<char>;

// White space around the number is XML's; the number itself follows the text readers' rule.
float toFloat(const char* text, const char* what) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = text;
    const char* e = text + std::strlen(text);
    while (p < e && blank(*p)) ++p;
    while (e > p && blank(e[-1])) --e;
    float v = 0;
    switch (formats::readFloatToken(std::string_view(p, static_cast<size_t>(e - p)), v)) {
        case formats::NumberToken::kRead: return v;
        case formats::NumberToken::kNotFinite:
            throw std::out_of_range(std::string("3MF: ") + what + " is out of range: '" + text + "'");
        default: throw std::invalid_argument(std::string("3MF: ") + what + " is not a number: '" + text + "'");
    }
}

// The whole value, XML's white space around it aside, is a base-10 integer: "0x8" or "3a" is none.
uint32_t toIndex(const char* text, const char* what) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = text;
    const char* e = text + std::strlen(text);
    while (p < e && blank(*p)) ++p;
    while (e > p && blank(e[-1])) --e;
    if (p < e && *p == '+') ++p;
    uint64_t v = 0;
    const auto r = std::from_chars(p, e, v);
    if (r.ec == std::errc::invalid_argument || (r.ec == std::errc() && r.ptr != e))
        throw std::invalid_argument(std::string("3MF: ") + what + " is not a number: '" + text + "'");
    if (r.ec == std::errc::result_out_of_range || v > 0xffffffffull)
        throw std::out_of_range(std::string("3MF: ") + what + " is out of range: '" + text + "'");
    return static_cast<uint32_t>(v);
}

Node* coreChild(Node* n, const char* local);

Node* child(Node* n, const char* name, const char* where) {
    Node* c = coreChild(n, name);
    if (!c) throw std::runtime_error(std::string("3MF: <") + where + "> has no <" + name + ">");
    return c;
}

const char* attribute(Node* n, const char* name) {
    auto* a = n->first_attribute(name);
    if (!a) throw std::runtime_error(std::string("3MF: <") + n->name() + "> without \"" + name + "\"");
    return a->value();
}

// The namespace of the model's own elements.
constexpr const char* kCoreNamespace = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";

// The namespace an element's name is in, by the declaration of its prefix (or the default one)
// on it or the nearest element around it; "" when none is declared.
std::string namespaceOf(const Node* n) {
    const char* name = n->name();
    const char* colon = std::strchr(name, ':');
    const std::string key = colon ? "xmlns:" + std::string(name, colon) : std::string("xmlns");
    for (const Node* e = n; e && e->type() == rapidxml::node_element; e = e->parent())
        if (const auto* a = e->first_attribute(key.c_str(), key.size())) return a->value();
    return colon ? "undeclared prefix" : "";
}

// The element is the model's element local: its name after any prefix, in the core namespace (or
// in none, as a part written without namespaces has it). So <m:vertex> with m the core namespace
// is a vertex, and an extension's element of the same local name is not.
bool isCore(const Node* n, const char* local) {
    if (n->type() != rapidxml::node_element) return false;
    const char* colon = std::strchr(n->name(), ':');
    if (std::strcmp(colon ? colon + 1 : n->name(), local) != 0) return false;
    const std::string ns = namespaceOf(n);
    return ns == kCoreNamespace || ns.empty();
}

// An element of the model's own namespace (any local name).
bool inCoreNamespace(const Node* n) {
    if (n->type() != rapidxml::node_element) return false;
    const std::string ns = namespaceOf(n);
    return ns == kCoreNamespace || ns.empty();
}

// The first child that is the core element local; null when none.
Node* coreChild(Node* n, const char* local) {
    for (Node* c = n->first_node(); c; c = c->next_sibling())
        if (isCore(c, local)) return c;
    return nullptr;
}

// An item or component that names another model part for its object (the production
// extension's "path"): the object of that id in this part is another one. Null when none.
const char* otherPart(const Node* n) {
    for (const auto* a = n->first_attribute(); a; a = a->next_attribute()) {
        const char* colon = std::strchr(a->name(), ':');
        if (colon && std::strcmp(colon + 1, "path") == 0 && std::strncmp(a->name(), "xmlns", 5) != 0) return a->value();
    }
    return nullptr;
}

// The extensions a model may require and still be read whole: materials and colours change no
// geometry, and the production extension's references to other parts are refused one by one.
bool readsWithout(const std::string& ns) {
    return ns == "http://schemas.microsoft.com/3dmanufacturing/material/2015/02" ||
           ns == "http://schemas.microsoft.com/3dmanufacturing/production/2015/06";
}

size_t countFrom(Node* first) {
    size_t n = 0;
    for (Node* c = first; c; c = c->next_sibling()) ++n;
    return n;
}

// True when rapidxml, parsing text with no flags, would nest elements deeper than limit (it recurses
// once per level). The scan follows the parser's own reading of declarations, comments, CDATA,
// doctypes, tags and quoted attribute values, and stops where the parser would stop with an error,
// so text that reads one way here and another way there cannot slip past the limit.
bool nestsDeeperThan(const char* text, size_t limit) {
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    auto nameChar = [&](char c) { return c && !space(c) && c != '/' && c != '>' && c != '?'; };
    auto attributeChar = [&](char c) {
        return c && !space(c) && c != '/' && c != '<' && c != '>' && c != '=' && c != '?' && c != '!';
    };
    auto skipSpace = [&](const char*& p) {
        while (space(*p)) ++p;
    };
    // Past the first end marker, or null when the text ends first (the parser's error).
    auto past = [](const char* p, const char* end) -> const char* {
        const char* e = std::strstr(p, end);
        return e ? e + std::strlen(end) : nullptr;
    };
    size_t depth = 0;
    const char* p = text;
    while (p) {
        // Text between tags (at the top only blanks, but more is an error found later anyway).
        while (*p && *p != '<') ++p;
        if (!*p) return false;
        if (p[1] == '/') {  // a closing tag
            if (depth == 0) return false;
            p += 2;
            while (nameChar(*p)) ++p;
            skipSpace(p);
            if (*p != '>') return false;
            ++p;
            --depth;
        } else if (p[1] == '?') {  // declaration or processing instruction
            p = past(p + 2, "?>");
        } else if (p[1] == '!') {
            if (p[2] == '-' && p[3] == '-') {
                p = past(p + 4, "-->");
            } else if (std::strncmp(p + 2, "[CDATA[", 7) == 0) {
                p = past(p + 9, "]]>");
            } else if (std::strncmp(p + 2, "DOCTYPE", 7) == 0 && space(p[9])) {
                p += 10;
                while (p && *p != '>') {
                    if (!*p) return false;
                    if (*p++ != '[') continue;
                    for (int brackets = 1; brackets > 0; ++p) {
                        if (!*p) return false;
                        brackets += *p == '[' ? 1 : *p == ']' ? -1 : 0;
                    }
                }
                if (p) ++p;
            } else {
                p = past(p + 2, ">");
            }
        } else {  // an element
            ++p;
            const char* name = p;
            while (nameChar(*p)) ++p;
            if (p == name) return false;
            skipSpace(p);
            while (attributeChar(*p)) {
                while (attributeChar(*p)) ++p;
                skipSpace(p);
                if (*p++ != '=') return false;
                skipSpace(p);
                const char quote = *p++;
                if (quote != '"' && quote != '\'') return false;
                while (*p && *p != quote) ++p;
                if (!*p) return false;
                ++p;
                skipSpace(p);
            }
            if (*p == '>') {
                if (++depth > limit) return true;
                ++p;
            } else if (p[0] == '/' && p[1] == '>') {
                p += 2;
            } else {
                return false;
            }
        }
    }
    return false;
}

float unitScale(const char* unit) {
    const std::string u = unit ? unit : "millimeter";
    if (u == "millimeter") return 1.f;
    if (u == "micron") return 0.001f;
    if (u == "centimeter") return 10.f;
    if (u == "inch") return 25.4f;
    if (u == "foot") return 304.8f;
    if (u == "meter") return 1000.f;
    throw std::runtime_error("3MF: unknown unit '" + u + "'");
}

}  // namespace

std::string pathFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// A part name as the package compares it: no leading "/", ASCII case ignored.
std::string partKey(const char* name) {
    std::string key = name ? name : "";
    if (!key.empty() && key[0] == '/') key.erase(0, 1);
    toLowerInPlace(key);
    return key;
}

// The value of attribute name inside one tag's text; "" when absent.
std::string attributeIn(const std::string& tag, const char* name) {
    const std::string key = std::string(" ") + name + "=";
    for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        const size_t q = at + key.size();
        if (q >= tag.size() || (tag[q] != '"' && tag[q] != '\'')) continue;
        const size_t end = tag.find(tag[q], q + 1);
        if (end != std::string::npos) return tag.substr(q + 1, end - q - 1);
    }
    return {};
}

// The target of the package's 3D model relationship in the relationships part; "" when none.
std::string startPartTarget(const std::string& rels) {
    for (size_t at = rels.find("<Relationship"); at != std::string::npos; at = rels.find("<Relationship", at + 1)) {
        const size_t end = rels.find('>', at);
        if (end == std::string::npos) break;
        std::string tag = rels.substr(at, end - at);
        for (char& c : tag)
            if (c == '\t' || c == '\r' || c == '\n') c = ' ';
        if (endsWith(attributeIn(tag, "Type"), "/3dmodel")) return attributeIn(tag, "Target");
    }
    return {};
}

// Reads the current entry whole; false on a read error or past max bytes.
bool readEntry(archive* r, std::string& out, size_t max, bool& tooLarge) {
    out.clear();
    char block[65536];
    la_ssize_t n;
    while ((n = archive_read_data(r, block, sizeof block)) > 0) {
        if (out.size() + static_cast<size_t>(n) > max) {
            tooLarge = true;
            return false;
        }
        out.append(block, static_cast<size_t>(n));
    }
    return n == 0;
}

// Visits the package's entries until visit returns true; false when the package cannot be read.
bool forEachEntry(const std::string& packagePath, const std::function<bool(archive*, const char* name)>& visit) {
    zip::ArchiveReader r = zip::newZipReader();
    if (!r || archive_read_open_filename(r.get(), packagePath.c_str(), 10240) != ARCHIVE_OK) return false;
    archive_entry* entry = nullptr;
    std::string name;
    for (int rc; (rc = zip::readNextEntry(r.get(), &entry, name)) == ARCHIVE_OK || rc == ARCHIVE_WARN;)
        if (visit(r.get(), name.c_str())) break;
    return true;
}

}  // namespace

bool unzip3mfModel(const std::string& packagePath, std::string& modelBytes, size_t maxBytes) {
    // The start part is the one the package relationships name as the 3D model.
    std::string target;
    const bool readable = forEachEntry(packagePath, [&](archive* r, const char* name) {
        if (partKey(name) != "_rels/.rels") return false;
        std::string rels;
        bool tooLarge = false;
        if (readEntry(r, rels, 1u << 20, tooLarge)) target = partKey(startPartTarget(rels).c_str());
        return true;
    });
    if (!readable) return false;
    bool found = false, tooLarge = false;
    forEachEntry(packagePath, [&](archive* r, const char* name) {
        // A package without the relationship: the customary name, in any folder.
        const bool model = target.empty() ? partKey(pathFileName(name ? name : "").c_str()) == "3dmodel.model"
                                          : partKey(name) == target;
        if (!model) return false;
        found = readEntry(r, modelBytes, maxBytes, tooLarge);
        return true;
    });
    if (tooLarge) logError("3MF package '%s': the model part is larger than %zu bytes", packagePath.c_str(), maxBytes);
    if (!found) modelBytes.clear();
    return found;
}

Matrix34 parse3mfTransform(const std::string& text) {
    Matrix34 m;
    const char* p = text.c_str();
    int count = 0;
    for (;;) {
        while (*p && std::strchr(" \t\r\n", *p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !std::strchr(" \t\r\n", *p)) ++p;
        // Any count but twelve leaves the place of the object unknown.
        if (count == 12) {
            ++count;
            break;
        }
        m.m[count++] = toFloat(std::string(start, p).c_str(), "transform number");
    }
    if (count != 12)
        throw std::invalid_argument("3MF: a transform holds " + std::string(count > 12 ? "more than twelve" : "only " + std::to_string(count)) + " numbers where it needs twelve: '" +
                                    text + "'");
    return m;
}

ThreeMfReader::ThreeMfReader(MeshPool& pool, Progress progress, void* user, Finished finished)
    : progress_(std::move(progress)), user_(user), finished_(std::move(finished)), pool_(&pool),
      firstIndex_(pool.meshes.size()) {}

ThreeMfReader::ThreeMfReader(const std::string& path, MeshPool& pool, Progress progress, void* user, Finished finished)
    : ThreeMfReader(pool, std::move(progress), user, std::move(finished)) {
    path_ = path;
    fromFile_ = true;
}

ThreeMfReader ThreeMfReader::fromBytes(std::string bytes, MeshPool& pool, Progress progress, void* user, Finished finished) {
    ThreeMfReader r(pool, std::move(progress), user, std::move(finished));
    r.bytes_ = std::move(bytes);
    return r;
}

void ThreeMfReader::readModel(uint32_t colour) {
    if (fromFile_) {
        std::ifstream in(path_, std::ios::binary);
        if (!in) throw std::runtime_error("3MF: cannot open '" + path_ + "'");
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<char> text(bytes_.begin(), bytes_.end());
    text.push_back('\0');
    char* start = text.data();
    if (text.size() >= 4 && std::memcmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3;
    // A model part nests five levels; anything far deeper is refused before it can exhaust the stack.
    constexpr size_t kMaxXmlDepth = 64;
    if (nestsDeeperThan(start, kMaxXmlDepth)) throw std::runtime_error("3MF: elements nested too deep");
    rapidxml::xml_document<char> doc;
    try {
        doc.parse<0>(start);
    } catch (const rapidxml::parse_error& e) {
        throw std::runtime_error(std::string("3MF: malformed XML: ") + e.what());
    }
    auto report = [&](float f) {
        if (progress_) progress_(user_, f);
    };
    Node* model = coreChild(&doc, "model");
    if (!model) throw std::runtime_error("3MF: no <model>");
    // An extension the model requires carries what a reader without it would lose (beams,
    // slices): the model is refused rather than read in part.
    if (const auto* required = model->first_attribute("requiredextensions")) {
        const std::string list = required->value();
        for (size_t at = 0; at < list.size();) {
            at = list.find_first_not_of(" \t\r\n", at);
            if (at == std::string::npos) break;
            const size_t end = std::min(list.find_first_of(" \t\r\n", at), list.size());
            const std::string key = "xmlns:" + list.substr(at, end - at);
            at = end;
            const auto* declared = model->first_attribute(key.c_str());
            const std::string ns = declared ? declared->value() : "(undeclared " + key.substr(6) + ")";
            if (!readsWithout(ns)) throw std::runtime_error("3MF: the model requires the extension " + ns + ", which is not read");
        }
    }
    auto* unitAttr = model->first_attribute("unit");
    const float scale = unitScale(unitAttr ? unitAttr->value() : nullptr);
    Node* resources = child(model, "resources", "model");
    Node* build = child(model, "build", "model");

    // Objects.
    Node* firstObject = coreChild(resources, "object");
    const size_t objectCount = firstObject ? countFrom(firstObject) : 0;
    size_t o = 0;
    for (Node* obj = firstObject; obj; obj = obj->next_sibling(), ++o) {
        if (!isCore(obj, "object")) continue;
        const std::string id = attribute(obj, "id");
        // Two objects of one id leave every reference to it in doubt.
        if (objects_.count(id) || components_.count(id)) throw std::runtime_error("3MF: two objects with id " + id);
        if (Node* mesh = coreChild(obj, "mesh")) {
            ThreeMfMeshRecord rec;
            rec.id = id;
            Node* vertices = child(mesh, "vertices", "mesh");
            Node* triangles = child(mesh, "triangles", "mesh");
            const float objects = static_cast<float>(objectCount), ordinal = static_cast<float>(o);
            Node* firstVertex = vertices->first_node();  // every child: other elements are refused
            const float vertexNodes = static_cast<float>(countFrom(firstVertex));
            float vn = 0;
            for (Node* v = firstVertex; v; v = v->next_sibling()) {
                ++vn;
                if (!isCore(v, "vertex")) {
                    // Another element of the model here would shift every index after it; an
                    // extension's element is no vertex and is passed over.
                    if (inCoreNamespace(v))
                        throw std::runtime_error(std::string("3MF: <") + v->name() + "> among the vertices of object " + id);
                    continue;
                }
                const float z = toFloat(attribute(v, "z"), "vertex z");
                const float y = toFloat(attribute(v, "y"), "vertex y");
                const float x = toFloat(attribute(v, "x"), "vertex x");
                rec.vertices.push_back({x, y, z});
                report(((vn / vertexNodes) / (2 * objects) + ordinal / objects) / 3);
            }
            Node* firstTriangle = triangles->first_node();
            const float triangleNodes = static_cast<float>(countFrom(firstTriangle));
            float tn = 0;
            for (Node* t = firstTriangle; t; t = t->next_sibling()) {
                ++tn;
                if (!isCore(t, "triangle")) {
                    if (inCoreNamespace(t))
                        throw std::runtime_error(std::string("3MF: <") + t->name() + "> among the triangles of object " + id);
                    continue;
                }
                for (const char* a : {"v1", "v2", "v3"}) {
                    const uint32_t i = toIndex(attribute(t, a), a);
                    if (i >= rec.vertices.size())
                        throw std::out_of_range("3MF: triangle index " + std::to_string(i) + " outside object " + id);
                    rec.indices.push_back(i);
                }
                ++rec.triangleCount;
                report(((tn / triangleNodes + 1) / (2 * objects) + ordinal / objects) / 3);
            }
            objects_[id] = std::move(rec);
        } else if (Node* comps = coreChild(obj, "components")) {
            auto& list = components_[id];
            const float componentNodes = static_cast<float>(countFrom(comps));
            float kn = 0;
            for (Node* c = comps->first_node(); c; c = c->next_sibling()) {
                if (!isCore(c, "component")) continue;
                auto* tr = c->first_attribute("transform");
                if (const char* part = otherPart(c))
                    throw std::runtime_error("3MF: a component of object " + id + " refers to an object in another part (" +
                                             part + "), which is not read");
                list.emplace_back(id, attribute(c, "objectid"), tr ? parse3mfTransform(tr->value()) : Matrix34());
                ++kn;
                report((kn / componentNodes / static_cast<float>(objectCount)) / 3 +
                       static_cast<float>(o) / static_cast<float>(objectCount));
            }
        }
    }

    // Build: one mesh per placed mesh object.
    const float angle = std::nextafter(1.5707963267948966f, 0.f);
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix34 rotation;
    rotation.m[0] = 1, rotation.m[1] = 0, rotation.m[2] = 0;
    rotation.m[3] = 0, rotation.m[4] = c, rotation.m[5] = -s;
    rotation.m[6] = 0, rotation.m[7] = s, rotation.m[8] = c;
    Box3 all;
    size_t counter = firstIndex_;
    // k of n: the component's ordinal among the item's components, for the progress values.
    auto place = [&](const ThreeMfMeshRecord& rec, const Matrix34& combined, float k, float n) {
        PLXRmesh mesh(std::to_string(counter), 15, colour);
        mesh.vertices.reserve(rec.indices.size());
        mesh.normals.reserve(rec.indices.size());
        // A mirroring placement turns a solid inside out unless each triangle's corners are
        // turned back; the normals are those of the placed corners.
        const bool mirrored = combined.determinant() < 0;
        const float triangles = static_cast<float>(rec.triangleCount);
        for (uint32_t t = 0; t < rec.triangleCount; ++t) {
            for (uint32_t i : {0u, mirrored ? 2u : 1u, mirrored ? 1u : 2u})
                mesh.vertices.push_back(rec.vertices[rec.indices[3 * t + i]]);
            report((static_cast<float>(t + 1) / (2 * triangles) + k / n + 1) / 3);
        }
        mesh.indices.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
        mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
        mesh.primitiveMode = 4;
        const float count = static_cast<float>(mesh.vertices.size());
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            mesh.vertices[i] = combined.transformPoint(mesh.vertices[i]) * scale;
            report((static_cast<float>(i + 1) / (2 * count) + k / n + 1.5f) / 3);
        }
        for (size_t i = 0; i + 2 < mesh.vertices.size(); i += 3)
            mesh.normals.insert(mesh.normals.end(), 3,
                                triangleNormal(mesh.vertices[i], mesh.vertices[i + 1], mesh.vertices[i + 2]));
        if (!mesh.vertices.empty()) {
            mesh.box.fromVertices(mesh.vertices);
            all.addBox(mesh.box);
        }
        if (!pool_->addMesh(mesh)) throw std::bad_alloc();
        ++counter;
    };
    // A mesh object is placed where the chain of transforms puts it; components may nest (an
    // assembly of parts). Nested components multiply, so each item is first counted (dry) and
    // refused before any mesh is made when it asks for too much. k of n: the ordinal among the
    // first level's components, for the progress values.
    constexpr size_t kMaxPlacements = 100000;
    constexpr size_t kMaxVertices = 50000000;
    size_t visits = 0, placedVertices = 0;
    std::function<void(const std::string&, const Matrix34&, int, float, float, bool)> placeObject =
        [&](const std::string& id, const Matrix34& placement, int depth, float k, float n, bool dry) {
            if (depth > 32) throw std::runtime_error("3MF: components of object " + id + " nest too deeply");
            if (dry && ++visits > kMaxPlacements) throw std::runtime_error("3MF: too many placed objects");
            if (const auto m = objects_.find(id); m != objects_.end()) {
                if (!dry) {
                    place(m->second, placement.multiply(rotation), k, n);
                    return;
                }
                if ((placedVertices += m->second.indices.size()) > kMaxVertices)
                    throw std::runtime_error("3MF: too many vertices placed");
                // A singular placement flattens the object to a plane, a line or a point: its
                // columns' volume, against their lengths' product, is no more than rounding.
                const double volume = std::fabs(static_cast<double>(placement.determinant()));
                const double lengths = static_cast<double>(placement.axis(0).length()) * placement.axis(1).length() *
                                       placement.axis(2).length();
                if (!(volume > 1e-6 * lengths))
                    throw std::runtime_error("3MF: the transforms placing object " + id +
                                             " are singular: they flatten it to a plane, a line or a point");
                return;
            }
            const auto cs = components_.find(id);
            if (cs == components_.end()) throw std::runtime_error("3MF: component refers to missing object " + id);
            const float count = static_cast<float>(cs->second.size());
            float ordinal = 0;
            for (const ThreeMfComponent& comp : cs->second) {
                placeObject(comp.componentObjectId(), comp.transform().multiply(placement), depth + 1,
                            depth == 0 ? ordinal : k, depth == 0 ? count : n, dry);
                ++ordinal;
            }
        };
    // Every item is checked before any is placed, so a refused build adds no mesh.
    std::vector<std::pair<std::string, Matrix34>> items;
    for (Node* item = build->first_node(); item; item = item->next_sibling()) {
        if (!isCore(item, "item")) continue;
        if (const char* part = otherPart(item))
            throw std::runtime_error(std::string("3MF: a build item refers to an object in another part (") + part +
                                     "), which is not read");
        auto* tr = item->first_attribute("transform");
        const Matrix34 itemTransform = tr ? parse3mfTransform(tr->value()) : Matrix34();
        const std::string objectId = attribute(item, "objectid");
        if (!objects_.count(objectId) && !components_.count(objectId))
            throw std::runtime_error("3MF: item refers to missing object " + objectId);
        placeObject(objectId, itemTransform, 0, 0, 1, true);
        items.emplace_back(objectId, itemTransform);
    }
    if (placedVertices == 0)
        throw std::runtime_error(items.empty() ? "3MF: the build places no object" : "3MF: the build places no triangle");
    for (const auto& [objectId, itemTransform] : items) placeObject(objectId, itemTransform, 0, 0, 1, false);

    // Recentre everything this read added.
    if (!all.isEmpty()) {
        const Vec3 t(-(all.min.x + all.max.x) / 2, -all.min.y, -(all.min.z + all.max.z) / 2);
        const size_t total = pool_->meshes.size() - firstIndex_;
        for (size_t j = firstIndex_; j < pool_->meshes.size(); ++j) {
            pool_->meshes[j].translate(t);
            pool_->meshes[j].box.translate(t);
            report((static_cast<float>(j - firstIndex_ + 1) / static_cast<float>(total) + 2) / 3);
        }
    }
    // Finite numbers in the file can still leave the float range once the unit, the transforms
    // and the recentring have moved them: such a build is refused and adds nothing.
    for (size_t j = firstIndex_; j < pool_->meshes.size(); ++j) {
        const std::string fault = pool_->meshes[j].readFault();
        if (fault.empty()) continue;
        pool_->meshes.resize(firstIndex_);
        throw std::out_of_range("3MF: placed in millimetres, object mesh " + std::to_string(j - firstIndex_ + 1) +
                                " is unsound: its " + fault);
    }
    if (finished_) finished_(user_);
}

}  // namespace threemf
