/*
 * Reads named shapes from line-based text and draws them with OpenGL, either as stored or placed
 * by an orientation, a frame and a scale. load passes a file's text to loadText, which gathers
 * vertices into parts and parts into shapes and stores them by name; the draw calls look a name up
 * and draw its parts in order. Numbers named by float lines are kept in the set and can stand for
 * coordinates. Loading must come first, since drawing an unknown name does nothing.
 */
#include "view/ui_shapes.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "model/geometry.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/log.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Next white-space separated token of s from pos; empty at the end.
std::string_view nextToken(std::string_view s, size_t& pos) {
    while (pos < s.size() && isSpace(s[pos])) ++pos;
    const size_t start = pos;
    while (pos < s.size() && !isSpace(s[pos])) ++pos;
    return s.substr(start, pos - start);
}

// The longest leading decimal number of t (white space skipped); throws like std::stof.
float readFloat(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    // std::from_chars accepts no leading plus sign, unlike std::stof. It also ignores the locale
    // and leaves text after the number unread, so 1.5mm reads as 1.5.
    if (i < t.size() && t[i] == '+') ++i;
    float value = 0.f;
    const auto r = std::from_chars(t.data() + i, t.data() + t.size(), value);
    if (r.ec == std::errc::invalid_argument) throw std::invalid_argument("invalid stof argument");
    if (r.ec == std::errc::result_out_of_range) throw std::out_of_range("stof argument out of range");
    return value;
}

// Unlike readFloat this does not throw: text that is no hex number or does not fit 32 bits gives
// 0. The prefix goes first, because std::from_chars would stop at the x.
uint32_t readHex(std::string_view t) {
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
    uint32_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v, 16);
    return v;
}

void setColour(uint32_t c) {
    // The lowest byte is red and the highest alpha, so 0xff0000ff is opaque red.
    glColor4ub(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
               static_cast<uint8_t>(c >> 24));
}

// Scratch space shared by all parts; each drawTransformed call on a part overwrites it, so two
// must not run at once.
Vec3 g_transformed[UiShapeSet::kMaxPartVertices];

}  // namespace

Vec3 projectShapePoint(const Vec3& p, const Matrix34& view, bool orthographic) {
    return projectPoint(p, view, orthographic);
}

// Swaps and flips axes by o, then scales: (1, 2, 3) with o = 5 and s = 2 becomes (2, 6, -4). Some
// cases mirror the shape, which reverses triangle winding. An o outside 0 to 11 collapses the
// vertex to the origin.
Vec3 orientShapeVertex(const Vec3& v, int o, float s) {
    const float x = v.x, y = v.y, z = v.z;
    Vec3 r;
    switch (o) {
        case 0: r = {x, y, z}; break;
        case 1: r = {x, -y, z}; break;
        case 2: r = {z, y, x}; break;
        case 3: r = {z, -y, x}; break;
        case 4: r = {x, z, y}; break;
        case 5: r = {x, z, -y}; break;
        case 6: r = {z, x, y}; break;
        case 7: r = {z, x, -y}; break;
        case 8: r = {y, z, x}; break;
        case 9: r = {-y, z, x}; break;
        case 10: r = {y, x, z}; break;
        case 11: r = {-y, x, z}; break;
        default: r = {}; break;
    }
    return r * s;
}

// An override beats the selection colour and is forced opaque, so 0x000005 becomes 0xff000005; 0
// means no override. Parts of mode 3 keep their own colour when selected.
uint32_t UiShapePart::drawColour(bool selected, uint32_t overrideColour) const {
    uint32_t c = selected && mode != 3 ? selectionColour : colour;
    if (overrideColour != 0) c = overrideColour | 0xff000000u;
    return c;
}

void UiShapePart::draw(uint32_t overrideColour, bool selected) const {
    if (vertices.empty()) return;
    setColour(drawColour(selected, overrideColour));
    gfxSetVertexStream(&vertices[0].x, static_cast<int>(vertices.size()));
    gfxDrawElements(static_cast<uint16_t>(mode), nullptr, static_cast<int>(vertices.size()));
    glFlush();
}

void UiShapePart::drawTransformed(const Vec3& position, int orientation, const Matrix34& view, const Matrix34& frame,
                                  float scale, bool orthographic, uint32_t pickColour, bool highlighted) const {
    // A larger part would overrun g_transformed, and an empty one has no first vertex to point at.
    if (vertices.empty() || vertices.size() > UiShapeSet::kMaxPartVertices) return;
    const Vec3 t = frame.translation(), X = frame.axis(0), Y = frame.axis(1), Z = frame.axis(2);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const Vec3 abc = orientShapeVertex(vertices[i], orientation, scale);
        // Only the vertex offset is scaled and turned, not the position. With an identity frame,
        // orientation 0, scale 2 and position (10, 0, 0), the vertex (1, 0, 0) lands at (12, 0, 0)
        // before projection.
        const Vec3 p = position + t + X * abc.x + Y * abc.y + Z * abc.z;
        g_transformed[i] = projectShapePoint(p, view, orthographic);
    }
    setColour(drawColour(highlighted, pickColour));
    gfxSetVertexStream(&g_transformed[0].x, static_cast<int>(vertices.size()));
    gfxDrawElements(static_cast<uint16_t>(mode), nullptr, static_cast<int>(vertices.size()));
    glFlush();
}

void UiShape::draw(uint32_t overrideColour, bool selected) const {
    for (const UiShapePart& p : parts) p.draw(overrideColour, selected);
}

void UiShape::drawTransformed(const Vec3& position, int orientation, const Matrix34& view, const Matrix34& frame,
                              float scale, bool orthographic, uint32_t pickColour, bool highlighted) const {
    for (const UiShapePart& p : parts)
        p.drawTransformed(position, orientation, view, frame, scale, orthographic, pickColour, highlighted);
}

bool UiShapeSet::addShape(const UiShape& shape) {
    // The first shape of a name wins and later ones are refused. Refusing empty shapes lets
    // loadText close a shape before the first one has begun.
    if (shape.parts.empty() || shapes.count(shape.name)) return false;
    shapes.emplace(shape.name, shape);
    return true;
}

// Expects a name, a separator and a value, as in: float w = 2.5. The separator is skipped unread,
// and a repeated name takes the new value.
void UiShapeSet::defineFloat(std::string_view rest) {
    size_t pos = 0;
    const std::string name(nextToken(rest, pos));
    nextToken(rest, pos);
    const float v = readFloat(nextToken(rest, pos));
    floats[name] = v;
}

float UiShapeSet::parseNumber(std::string_view token) const {
    bool negate = false;
    // The sign comes off before the lookup so that -w works for a number named w. If w is not
    // defined by an earlier line, readFloat throws and the load ends.
    if (!token.empty() && token[0] == '-') {
        token.remove_prefix(1);
        negate = true;
    }
    const auto it = floats.find(std::string(token));
    const float v = it != floats.end() ? it->second : readFloat(token);
    return negate ? -v : v;
}

Vec3 UiShapeSet::readVertex(std::string_view rest) const {
    size_t pos = 0;
    const float x = parseNumber(nextToken(rest, pos));
    const float y = parseNumber(nextToken(rest, pos));
    const float z = parseNumber(nextToken(rest, pos));
    return {x, y, z};
}

bool UiShapeSet::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened counts as success and adds no shapes; a parse error is what
    // returns false.
    if (!in) return true;
    std::ostringstream ss;
    ss << in.rdbuf();
    return loadText(ss.str(), path);
}

bool UiShapeSet::loadText(std::string_view text, const std::string& sourceName) {
    UiShape shape;
    UiShapePart part;  // a fan until the first part keyword
    uint32_t colourRegister = 0, selectionRegister = 0xff0000ffu;
    int lineNumber = 0;

    auto endPart = [&] {
        if (part.vertices.empty()) return;
        if (part.vertices.size() > kMaxPartVertices) {
            logError("%s line %d: a part of %zu vertices is over the limit of %zu; dropped", sourceName.c_str(),
                     lineNumber, part.vertices.size(), kMaxPartVertices);
            return;
        }
        shape.parts.push_back(part);
    };
    // A part copies the colour registers when it begins, so a colour line must stand before the
    // part keyword it is meant for.
    auto beginPart = [&](int mode) {
        part.mode = mode;
        part.vertices.clear();
        part.colour = colourRegister;
        part.selectionColour = selectionRegister;
    };
    auto endShape = [&] {
        endPart();
        addShape(shape);
        shape.parts.clear();
    };

    size_t start = 0;
    try {
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            start = end + 1;
            ++lineNumber;
            if (line.empty() || line[0] == '#') continue;
            size_t pos = 0;
            const std::string_view key = nextToken(line, pos);
            const std::string_view rest = line.substr(pos);
            if (key == "shape") {
                endShape();
                // Modes are OpenGL primitive types: 3 a line strip, 4 triangles, 5 a triangle
                // strip, 6 a fan. A line strip does not close itself, so a closed outline has to
                // repeat its first vertex.
                beginPart(5);
                size_t p = 0;
                shape.name = std::string(nextToken(rest, p));
            } else if (key == "tristrip") {
                endPart();
                beginPart(5);
            } else if (key == "triangles") {
                endPart();
                beginPart(4);
            } else if (key == "trifan") {
                endPart();
                beginPart(6);
            } else if (key == "outline") {
                endPart();
                beginPart(3);
            } else if (key == "colour") {
                size_t p = 0;
                colourRegister = readHex(nextToken(rest, p));
            } else if (key == "selcolour") {
                size_t p = 0;
                selectionRegister = readHex(nextToken(rest, p));
            } else if (key == "float") {
                defineFloat(rest);
            } else if (key == "v") {
                part.vertices.push_back(readVertex(rest));
            }
        }
    } catch (const std::exception& e) {
        // Shapes completed before the bad line stay in the set; the one being read is lost.
        logError("%s line %d: %s", sourceName.c_str(), lineNumber, e.what());
        return false;
    }
    // No keyword follows the last shape, so it is closed here.
    endShape();
    return true;
}

const UiShape* UiShapeSet::find(const std::string& name) const {
    const auto it = shapes.find(name);
    return it == shapes.end() ? nullptr : &it->second;
}

void UiShapeSet::drawShape(const std::string& name, uint32_t overrideColour, bool selected) const {
    if (const UiShape* s = find(name)) s->draw(overrideColour, selected);
}

void UiShapeSet::drawShapeTransformed(const std::string& name, const Vec3& position, int orientation,
                                      const Matrix34& view, const Matrix34& frame, float scale, bool orthographic,
                                      uint32_t pickColour, bool highlighted) const {
    if (const UiShape* s = find(name))
        s->drawTransformed(position, orientation, view, frame, scale, orthographic, pickColour, highlighted);
}
