// The SVG scanner: file text, tags, attributes, element dispatch, transforms, regions and the
// emission of outlines.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "import2d/svg/svg_reader.h"
#include "platform/log.h"
#include "platform/watched_work.h"

namespace {

// Elements the reader acts on. Every other element is never drawn itself, and neither is
// anything inside it (defs, symbol, mask, clipPath, marker, pattern, gradients, text, style and
// unknown or foreign elements alike): shapes there only serve a use that names them.
enum ElementKind {
    kUnknownElement = 0, kCircle, kEllipse, kLine, kPath, kPolygon, kPolyline, kRect,
    kGroup,     // g, a, switch: their children are drawn
    kUse,
    kViewport,  // a nested svg: a group with its own viewport
};

int elementKind(std::string_view name) {
    static const std::unordered_map<std::string_view, int> kinds = {
        {"circle", kCircle}, {"ellipse", kEllipse}, {"line", kLine}, {"path", kPath},   {"polygon", kPolygon},
        {"polyline", kPolyline}, {"rect", kRect}, {"g", kGroup},     {"a", kGroup},     {"switch", kGroup},
        {"use", kUse},       {"svg", kViewport}};
    auto it = kinds.find(name);
    return it == kinds.end() ? kUnknownElement : it->second;
}

bool isShapeKind(int kind) { return kind >= kCircle && kind <= kRect; }

// Keys of an element's attribute map that no attribute can have (names end at a space): the style's
// transform when it reads in CSS's grammar, and when it does not.
constexpr std::string_view kStyleTransform = " style transform", kStyleTransformUnread = " style transform unread";

int transformKind(std::string_view name) {
    static const std::unordered_map<std::string_view, int> kinds = {
        {"scale", 1}, {"translate", 2}, {"rotate", 3}, {"skewX", 4}, {"skewY", 5}, {"matrix", 6}};
    auto it = kinds.find(name);
    return it == kinds.end() ? 0 : it->second;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNameChar(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}
// Finite and small enough that sizes, sums and squares of the builders stay finite.
bool usable(const Vec2& p) { return std::fabs(p.x) <= kSvgMaxCoordinate && std::fabs(p.y) <= kSvgMaxCoordinate; }

bool contourUsable(const BezierContour& c) {
    for (const auto* list : {&c.points, &c.inHandles, &c.outHandles})
        for (const Vec2& p : *list)
            if (!usable(p) && !(p.x == kSvgUnset && p.y == kSvgUnset)) return false;
    return true;
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    return t;
}

// Whitespace and CSS comments off both ends of a declaration's name or value.
std::string_view cssTrimmed(std::string_view t) {
    for (t = trimmed(t);; t = trimmed(t)) {
        if (t.substr(0, 2) == "/*") {
            const size_t end = t.find("*/", 2);
            t = end == std::string_view::npos ? std::string_view() : t.substr(end + 2);
        } else if (t.size() >= 4 && t.substr(t.size() - 2) == "*/") {
            const size_t begin = t.find("/*");
            if (begin == std::string_view::npos || begin + 2 > t.size() - 2) return t;
            t = t.substr(0, begin);
        } else {
            return t;
        }
    }
}

// A value ending in "!important" (any case, spaces or comments before "important"): the value
// without it, and whether it was there.
std::pair<std::string_view, bool> withoutImportant(std::string_view value) {
    constexpr std::string_view kWord = "important";
    if (value.size() <= kWord.size()) return {value, false};
    const std::string_view tail = value.substr(value.size() - kWord.size());
    for (size_t i = 0; i < kWord.size(); ++i)
        if ((tail[i] | 0x20) != kWord[i]) return {value, false};
    const std::string_view before = cssTrimmed(value.substr(0, value.size() - kWord.size()));
    if (before.empty() || before.back() != '!') return {value, false};
    return {cssTrimmed(before.substr(0, before.size() - 1)), true};
}

// A property's value in the element's style attribute, read as CSS declarations: comments are
// blanks, a value outside the property's grammar is dropped, and an important declaration wins over
// any normal one, the last of each kind over those before it. Empty when none; `dropped` is then
// the last value dropped.
std::string_view styleDeclaration(const SvgAttributeMap& a, std::string_view property,
                                  std::string_view* dropped = nullptr) {
    std::string_view value;
    bool important = false;
    auto style = a.find("style");
    if (style == a.end()) return value;
    const std::string_view text = style->second;
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i + 1 < text.size() && text[i] == '/' && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() - 1 : end + 1;
            continue;
        }
        if (i < text.size() && text[i] != ';') continue;
        const std::string_view declaration = text.substr(begin, i - begin);
        begin = i + 1;
        // Comments are blanks: a colon inside one separates nothing.
        size_t colon = std::string_view::npos;
        for (size_t j = 0; j < declaration.size() && colon == std::string_view::npos; ++j) {
            if (declaration.substr(j, 2) == "/*") {
                const size_t end = declaration.find("*/", j + 2);
                j = end == std::string_view::npos ? declaration.size() : end + 1;
            } else if (declaration[j] == ':') {
                colon = j;
            }
        }
        if (colon == std::string_view::npos || cssTrimmed(declaration.substr(0, colon)) != property) continue;
        const auto [v, mark] = withoutImportant(cssTrimmed(declaration.substr(colon + 1)));
        if (v.empty()) continue;
        if (!svgPresentationValid(property, v)) {
            if (dropped) *dropped = v;
            continue;
        }
        if (important && !mark) continue;
        value = v;
        important = mark;
    }
    return value;
}

// A presentation property an element gives itself: a declaration in its style attribute comes
// before the attribute of that name; empty when neither gives one in the property's grammar.
std::string_view presentation(const SvgAttributeMap& a, std::string_view property) {
    std::string_view value = styleDeclaration(a, property);
    if (value.empty() || svgKeyword(value, "inherit"))
        if (auto attribute = a.find(property); attribute != a.end()) {
            const std::string_view own = trimmed(attribute->second);
            if (svgPresentationValid(property, own)) value = own;
        }
    return value;
}

// The fill rule an element gives itself: 1 even-odd, 0 nonzero, -1 none (or "inherit").
int ownFillRule(const SvgAttributeMap& a) {
    const std::string_view value = presentation(a, "fill-rule");
    return svgKeyword(value, "evenodd") ? 1 : svgKeyword(value, "nonzero") ? 0 : -1;
}

bool fillRuleEvenOdd(const SvgAttributeMap& a, bool inherited) {
    const int own = ownFillRule(a);
    return own < 0 ? inherited : own == 1;
}

// An element placed by a use inherits the use's fill rule where it gives none itself.
void inheritFillRule(SvgAttributeMap& element, bool evenOdd) {
    if (ownFillRule(element) < 0) element["fill-rule"] = evenOdd ? "evenodd" : "nonzero";
}

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg", kXlinkNamespace = "http://www.w3.org/1999/xlink";

// An element that puts itself in another default namespace is no SVG element; one in no namespace
// is read as SVG, as rsvg reads it.
bool foreignNamespace(const SvgAttributeMap& a) {
    auto ns = a.find("xmlns");
    return ns != a.end() && !trimmed(ns->second).empty() && trimmed(ns->second) != kSvgNamespace;
}

bool xlinkPrefix(std::string_view prefix, const SvgPrefixes* prefixes) {
    if (!prefixes) return prefix == "xlink";
    const auto has = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), prefix) != list.end();
    };
    return has(prefixes->xlink) || (prefix == "xlink" && !has(prefixes->other));
}

void growBox(SvgBox& box, const SvgBox& other) {
    if (other.isUnset()) return;
    box.grow({other.minX, other.minY});
    box.grow({other.maxX, other.maxY});
}

}  // namespace

SVGContainer::SVGContainer(std::string path) {
    name_ = path;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    std::string text;
    if (size >= 0) {
        // Read straight into one buffer: the text is the largest thing the reader holds.
        text.resize(static_cast<size_t>(size));
        in.seekg(0);
        in.read(text.data(), size);
    }
    if (size < 0 || !in) {
        logError("SVG %s: cannot open the file", path.c_str());
        failed_ = true;
        refusal_ = Refusal::CannotOpen;
        return;
    }
    start(std::move(text));
}

std::unique_ptr<SVGContainer> SVGContainer::fromText(std::string text, std::string name) {
    std::unique_ptr<SVGContainer> c(new SVGContainer());
    c->name_ = std::move(name);
    c->start(std::move(text));
    return c;
}

void SVGContainer::start(std::string text) {
    text_ = normalizeSvgText(svgTextAsUtf8(std::move(text)));
    // Entities may hold elements as well as attribute text; their expansion is bounded, as a file
    // that multiplies them would otherwise take any memory.
    const size_t maxSize = text_.size() + (size_t(64) << 20);
    const bool expanded = expandSvgEntities(text_, maxSize);
    decodeSvgCharacterReferences(text_);
    for (size_t at = text_.find("xmlns:"); at != std::string::npos; at = text_.find("xmlns:", at + 6)) {
        if (at == 0 || !isSpace(text_[at - 1])) continue;
        size_t e = at + 6;
        while (e < text_.size() && isNameChar(text_[e]) && text_[e] != ':') ++e;
        const std::string prefix = text_.substr(at + 6, e - at - 6);
        while (e < text_.size() && (isSpace(text_[e]) || text_[e] == '=')) ++e;
        if (prefix.empty() || e >= text_.size() || (text_[e] != '"' && text_[e] != '\'')) continue;
        const size_t close = text_.find(text_[e], e + 1);
        if (close == std::string::npos) break;
        const std::string_view uri = trimmed(std::string_view(text_).substr(e + 1, close - e - 1));
        (uri == kXlinkNamespace ? prefixes_.xlink : prefixes_.other).push_back(prefix);
    }
    if (!expanded) {
        failed_ = true;
        refusal_ = Refusal::EntitiesTooLarge;
        error_ = "entities expand too far";
        logError("SVG %s: its entities expand past %zu MB", name_.c_str(), maxSize >> 20);
        text_.clear();
        return;
    }
    try {
        readRootElement();
    } catch (const SvgConversionError& e) {
        failed_ = true;
        refusal_ = Refusal::Unreadable;
        error_ = e.what();
        logError("SVG %s: cannot read the number in \"%s\"", name_.c_str(), error_.c_str());
    }
}

void SVGContainer::build(const SvgAttributeMap&) { region = SvgBox::unset(); }

bool svgRootLength(std::string_view text, SvgLength& out) {
    SvgLengthParts parts;
    try {
        parts = svgLengthParts(text);
    } catch (const SvgConversionError&) {
        return false;
    }
    if (parts.percent || !(parts.number > 0)) return false;  // the caller falls back
    // A plain number is a user unit, which the program reads as a millimetre; one with a unit is
    // that many user units (CSS pixels).
    out.userUnits = parts.number * parts.px;
    out.millimetres = parts.plain ? parts.number : out.userUnits * 25.4f / 96;
    return std::isfinite(out.userUnits) && out.millimetres > 0;
}

void SVGContainer::readRootElement() {
    // The first svg element, past the declaration, comments and doctype before it.
    std::string name;
    while (!(name = nextTagName()).empty() && name != "svg") takeNextTag();
    if (name.empty()) {
        failed_ = true;
        refusal_ = Refusal::NoSvgElement;
        logError("SVG %s: no svg element", name_.c_str());
        return;
    }
    const std::string_view tag = takeNextTag();
    parseAttributes(tag);
    // An svg element of another namespace is no drawing, as rsvg refuses it.
    if (foreignNamespace(attributes)) {
        failed_ = true;
        refusal_ = Refusal::NoSvgElement;
        logError("SVG %s: the svg element is in another namespace", name_.c_str());
        return;
    }
    // An empty root is a whole drawing with nothing in it.
    if (selfClosing(tag)) {
        cursor_ = text_.size();
        ended_ = true;
    }
    evenOdd = fillRuleEvenOdd(attributes, false);
    // A root that is not displayed draws nothing of what it holds.
    if (svgKeyword(presentation(attributes, "display"), "none")) {
        cursor_ = text_.size();
        rootHidden_ = true;
    }
    // viewBox in user units; fewer than four numbers or a size that is not positive count as none.
    Vec2 origin, size;
    bool hasViewBox = false;
    auto vb = attributes.find("viewBox");
    if (vb != attributes.end()) {
        bool whole = true;
        std::vector<float> n = splitNumbers(vb->second, &whole);
        // As rsvg, a root whose viewBox does not read draws nothing: the file says why.
        // So does one with fewer than four numbers or a negative size; a zero size counts as none.
        if (!whole || n.size() < 4 || n[2] < 0 || n[3] < 0)
            throw SvgConversionError("svg viewBox=\"" + std::string(vb->second.substr(0, 40)) + "\"");
        if (n.size() >= 4 && n[2] > 0 && n[3] > 0) {
            origin = {n[0], n[1]};
            size = {n[2], n[3]};
            hasViewBox = true;
        }
    }
    SvgLength w, h;
    auto wit = attributes.find("width"), hit = attributes.find("height");
    const bool hasW = wit != attributes.end() && svgRootLength(wit->second, w);
    const bool hasH = hit != attributes.end() && svgRootLength(hit->second, h);
    Vec2 scale(1, 1), shift;
    viewport = hasViewBox ? size : Vec2(hasW ? w.userUnits : 0, hasH ? h.userUnits : 0);
    if (!hasViewBox) {
        // User units are CSS pixels: a size with a unit scales them, a plain one keeps them.
        if (hasW || hasH) {
            const SvgLength& l = hasW ? w : h;
            scale = Vec2(l.millimetres / l.userUnits, l.millimetres / l.userUnits);
        }
        if (hasW && hasH) documentSize = {w.millimetres, h.millimetres};
        viewBoxActive = false;
    } else {
        // The viewBox fills the size; a missing side keeps the viewBox's aspect, a missing size is the viewBox.
        Vec2 mm = size;
        if (hasW && hasH) mm = {w.millimetres, h.millimetres};
        else if (hasW) mm = {w.millimetres, w.millimetres * size.y / size.x};
        else if (hasH) mm = {h.millimetres * size.x / size.y, h.millimetres};
        auto par = attributes.find("preserveAspectRatio");
        fitViewBox(size, mm, par == attributes.end() ? std::string_view() : par->second, scale, shift);
        documentSize = mm;
        // Items wholly more than 10 user units outside the viewBox are dropped; the root's region is the
        // viewBox in the items' frame. A viewBox at the origin keeps everything.
        viewBoxActive = origin.x != 0 || origin.y != 0;
        if (viewBoxActive) {
            region = {shift.x, shift.y, shift.x + size.x * scale.x, shift.y + size.y * scale.y};
            viewRegion_ = region;
            regionSlack_ = 10 * std::min(scale.x, scale.y);
        }
    }
    // (p - origin) * scale + shift
    matrix.m[0] = scale.x;
    matrix.m[4] = scale.y;
    matrix.m[6] = shift.x - origin.x * scale.x;
    matrix.m[7] = shift.y - origin.y * scale.y;
    // The root's own transform acts as a nested svg's does: after the viewBox, in the frame of the
    // viewport, whose CSS pixels are `perPixel` document units here.
    parseSvgTransform();
    if (!transformSteps.empty()) {
        SvgMatrix own;
        composeTransform(own);
        const float perPixel = hasW ? w.millimetres / w.userUnits : hasH ? h.millimetres / h.userUnits : 1.0f;
        own.m[6] *= perPixel;
        own.m[7] *= perPixel;
        matrix = SvgMatrix::multiply(matrix, own);
        transformSteps.clear();
    }
}

void fitViewBox(const Vec2& box, const Vec2& viewport, std::string_view aspect, Vec2& scale, Vec2& shift) {
    scale = {viewport.x / box.x, viewport.y / box.y};
    shift = {};
    if (aspect.find("none") != std::string_view::npos) return;
    const bool slice = aspect.find("slice") != std::string_view::npos;
    const float s = slice ? std::max(scale.x, scale.y) : std::min(scale.x, scale.y);
    auto align = [&](const char* minName, const char* maxName) {
        if (aspect.find(minName) != std::string_view::npos) return 0.0f;
        if (aspect.find(maxName) != std::string_view::npos) return 1.0f;
        return 0.5f;
    };
    shift = {(viewport.x - box.x * s) * align("xMin", "xMax"), (viewport.y - box.y * s) * align("YMin", "YMax")};
    scale = {s, s};
}

bool SVGContainer::selfClosing(std::string_view tag) {
    return tag.size() >= 2 && tag[tag.size() - 1] == '>' && tag[tag.size() - 2] == '/';
}

std::string SVGContainer::nextTagName() {
    if (ended_) return {};
    while (true) {
        const size_t lt = text_.find('<', cursor_);
        if (lt == std::string::npos) {
            cursor_ = text_.size();
            return {};
        }
        cursor_ = lt;
        // Markup that is no element is passed over whole, whatever it holds: comments, CDATA
        // sections, processing instructions and declarations (a doctype's internal subset too).
        const std::string_view rest = std::string_view(text_).substr(lt);
        size_t end = std::string_view::npos;
        if (rest.starts_with("<!--")) {
            end = rest.find("-->", 4);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.starts_with("<![CDATA[")) {
            end = rest.find("]]>", 9);
            if (end != std::string_view::npos) end += 3;
        } else if (rest.starts_with("<?")) {
            end = rest.find("?>", 2);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.starts_with("<!")) {
            const size_t open = rest.find_first_of("[>", 2);
            end = open != std::string_view::npos && rest[open] == '[' ? rest.find(']', open) : open;
            if (end != std::string_view::npos) end = rest.find('>', end);
            if (end != std::string_view::npos) ++end;
        } else {
            size_t e = lt + 1;
            while (e < text_.size() && !isSpace(text_[e]) && text_[e] != '>' && (text_[e] != '/' || e == lt + 1)) ++e;
            return text_.substr(lt + 1, e - lt - 1);
        }
        cursor_ = end == std::string_view::npos ? text_.size() : lt + end;
    }
}

std::string_view SVGContainer::takeNextTag() {
    const size_t lt = text_.find('<', cursor_);
    if (lt == std::string::npos) {
        cursor_ = text_.size();
        return {};
    }
    // The tag ends at the first '>' outside a quoted value; a quote left open falls back to the
    // first '>' at all.
    size_t gt = std::string::npos;
    char quote = 0;
    for (size_t i = lt + 1; i < text_.size(); ++i) {
        const char c = text_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            gt = i;
            break;
        }
    }
    if (gt == std::string::npos) gt = text_.find('>', lt);
    std::string_view tag;
    if (gt == std::string::npos) {
        tag = std::string_view(text_).substr(lt);
        cursor_ = text_.size();
    } else {
        tag = std::string_view(text_).substr(lt, gt - lt + 1);
        cursor_ = gt + 1;
    }
    return tag;
}

void SVGContainer::parseAttributes(std::string_view tag) { parseTagAttributes(tag, attributes, &prefixes_); }

void SVGContainer::parseTagAttributes(std::string_view tag, SvgAttributeMap& out, const SvgPrefixes* prefixes) {
    out.clear();
    const size_t lt = tag.find('<');
    size_t nameEnd = lt == std::string_view::npos ? 0 : lt + 1;
    while (lt != std::string_view::npos && nameEnd < tag.size() && isAlpha(tag[nameEnd])) ++nameEnd;
    out["commandType"] = lt == std::string_view::npos ? std::string_view() : tag.substr(lt + 1, nameEnd - lt - 1);
    size_t i = 0;
    bool xlinkHref = false;  // the href stored is XLink's
    while (i < tag.size()) {
        const size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) break;
        size_t nameEnd = eq;
        while (nameEnd > 0 && tag[nameEnd - 1] == ' ') --nameEnd;  // spaces around '=' are allowed
        size_t b = nameEnd;
        while (b > 0 && isNameChar(tag[b - 1])) --b;
        std::string_view name = tag.substr(b, nameEnd - b);
        const size_t colon = name.rfind(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
        const bool other = !prefix.empty() && prefix != "xmlns" && prefix != "xml" && !xlinkPrefix(prefix, prefixes);
        if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
        // The value is quoted right after the '=' (spaces allowed), in either quote; anything else
        // reads as "".
        size_t v = eq + 1;
        while (v < tag.size() && tag[v] == ' ') ++v;
        std::string_view value;
        i = eq + 1;
        if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
            const size_t close = tag.find(tag[v], v + 1);
            if (close != std::string_view::npos) {
                value = tag.substr(v + 1, close - v - 1);
                i = close + 1;
            } else {
                i = tag.size();
            }
        }
        if (name == "commandType" || other) continue;
        // The plain href wins over XLink's, wherever each is written.
        if (name == "href" && prefix.empty() && xlinkHref) {
            out[name] = value;
            xlinkHref = false;
        } else if (out.emplace(name, value).second && name == "href") xlinkHref = !prefix.empty();
    }
    // A presentation property declared in the style attribute wins over the attribute of that
    // name: it takes the attribute's place, so every reading of the property sees it.
    if (out.count("style") == 0) return;
    for (const std::string_view property : {"fill", "fill-rule", "display", "visibility", "transform-origin"})
        if (const std::string_view value = styleDeclaration(out, property); !value.empty()) out[property] = value;
    // So do the geometry properties of the basic shapes that have them (the path's d in a style
    // is not read, as rsvg does not read it).
    static const std::unordered_map<std::string_view, std::vector<std::string_view>> geometry = {
        {"rect", {"x", "y", "width", "height", "rx", "ry"}},
        {"circle", {"cx", "cy", "r"}},
        {"ellipse", {"cx", "cy", "rx", "ry"}}};
    if (auto shape = geometry.find(out["commandType"]); shape != geometry.end())
        for (const std::string_view property : shape->second)
            if (const std::string_view value = styleDeclaration(out, property);
                !value.empty() && !svgKeyword(value, "inherit") && !svgKeyword(value, "initial") && !svgKeyword(value, "unset"))
                out[property] = value;
    // A transform in the style is read in CSS's grammar: marked as such, or, when no declaration
    // reads, the last one as unread.
    std::string_view dropped;
    if (const std::string_view value = styleDeclaration(out, "transform", &dropped); !value.empty()) {
        out["transform"] = value;
        out[kStyleTransform] = value;
    } else if (!dropped.empty()) {
        out[kStyleTransformUnread] = dropped;
    }
}

void SVGContainer::processTag(const std::string& name) {
    attributes.clear();
    transformSteps.clear();
    std::string_view tag = takeNextTag();
    const bool closing = !name.empty() && name[0] == '/';
    const int kind = elementKind(closing ? std::string_view(name).substr(1) : std::string_view(name));
    if (closing) {
        if (hiddenDepth_ > 0) {
            if (hiddenDepth_-- == foreignLevel_) foreignLevel_ = 0;
        } else if (kind == kGroup || kind == kViewport) {
            closeContainer(kind == kViewport);
        }
        return;
    }
    const bool empty = selfClosing(tag);
    parseAttributes(tag);
    auto id = attributes.find("id");
    // A switch draws its first child that passes its conditions (no extension is supported).
    bool skipped = false;
    // Elements a switch cannot choose (unknown ones, descriptions) are passed over and take nothing.
    static const std::unordered_map<std::string_view, int> choosable = {
        {"text", 0}, {"image", 0}, {"foreignObject", 0}};
    if (hiddenDepth_ == 0 && current->isSwitch && (kind != kUnknownElement || choosable.count(name) != 0)) {
        skipped = current->switchTaken || attributes.count("requiredExtensions") != 0;
        if (!skipped) current->switchTaken = true;
    }
    // An element with display none is not drawn, nor anything inside it, as for an element the
    // reader does not draw.
    const bool notDisplayed = hiddenDepth_ == 0 && !skipped && svgKeyword(presentation(attributes, "display"), "none");
    // An element of another namespace is never drawn, nor anything inside it, and no use names it.
    const bool foreign = foreignLevel_ > 0 || foreignNamespace(attributes);
    if (hiddenDepth_ > 0 || kind == kUnknownElement || skipped || notDisplayed || foreign) {
        // Never drawn, nor anything inside it; a shape there is kept by its id for a use.
        if (id != attributes.end() && !foreign) savedById_.emplace(id->second, tag);
        if (hiddenDepth_ == 0 && !notDisplayed && !foreign) countLeftOut(name);
        if (!empty) ++hiddenDepth_;
        if (!empty && foreign && foreignLevel_ == 0) foreignLevel_ = hiddenDepth_;
        return;
    }
    if (id != attributes.end()) savedById_.emplace(id->second, tag);
    // Path data given only as the style's d property is not read (nor by rsvg): said, not drawn.
    if (kind == kPath && attributes.count("d") == 0 && !styleDeclaration(attributes, "d").empty())
        ++leftOut_["path data in a style"];
    // Only containers draw what they hold: what a shape or a use holds is passed over like the
    // content of an element the reader does not draw.
    if (kind == kUse) {
        instantiateUse();
        if (!empty) ++hiddenDepth_;
        return;
    }
    // An empty group or viewport holds nothing and opens no level.
    if ((kind == kGroup || kind == kViewport) && empty) return;
    // Past the deepest level followed, a group is left out with all it holds, and counted to be
    // told (as the Plenara reader does): its shapes drawn without its transform would be wrong.
    if ((kind == kGroup || kind == kViewport) && current->depth >= kSvgMaxDepth) {
        ++nestedLeftOut_;
        ++hiddenDepth_;
        return;
    }
    SvgMatrix viewportMatrix;
    if (kind == kViewport) {
        viewportMatrix = nestedViewport();
        // A nested svg whose viewBox does not read, or of no size, is not drawn (rsvg's reading).
        if (viewportNotDrawn_) {
            if (!empty) ++hiddenDepth_;
            return;
        }
    }
    if (isShapeKind(kind) && !empty) ++hiddenDepth_;
    std::unique_ptr<SVGItem> item = createItem(kind, tag);
    if (!item) return;
    if (item->isGroup()) {
        auto* g = static_cast<SVGContainer*>(item.get());
        if (id != attributes.end()) g->groupId = id->second;
        g->closesWithSvg = kind == kViewport;
        g->isSwitch = name == "switch";
    }
    // A nested svg's own transform places its viewport in the parent's frame.
    addItem(std::move(item), true, SvgMatrix(), viewportMatrix);
}

std::unique_ptr<SVGItem> SVGContainer::createItem(int kind, std::string_view) {
    switch (kind) {
    case kCircle: return std::make_unique<SVGCircle>();
    case kEllipse: return std::make_unique<SVGEllipse>();
    case kLine: return std::make_unique<SVGLine>();
    case kPath: return std::make_unique<SVGPath>();
    case kPolygon: return std::make_unique<SVGPolygon>();
    case kPolyline: return std::make_unique<SVGPolyline>();
    case kRect: return std::make_unique<SVGRect>();
    case kGroup:
    case kViewport: return std::make_unique<SVGG>();
    default: return nullptr;
    }
}

void SVGContainer::closeContainer(bool svgTag) {
    if (current != this) {
        closeGroup();
    } else if (svgTag) {
        ended_ = true;  // the root's own end: whatever follows is not part of the drawing
    }
}

void SVGContainer::countLeftOut(std::string_view name) {
    // What the reader leaves out by design and a drawing may rely on: said once per file.
    static const std::unordered_map<std::string_view, const char*> told = {
        {"text", "text"}, {"image", "pictures"}, {"style", "CSS style sheets"}, {"foreignObject", "foreign content"}};
    auto it = told.find(name);
    if (it != told.end()) ++leftOut_[it->second];
}

SvgMatrix SVGContainer::nestedViewport() {
    // Lengths in user units of the enclosing viewport; a percentage is of its size.
    auto length = [&](const char* key, float reference, float fallback) {
        auto it = attributes.find(key);
        if (it == attributes.end()) return fallback;
        std::string_view t = it->second;
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        float value = 0;
        try {
            return svgLength(t, reference, value) ? value : fallback;
        } catch (const SvgConversionError&) {
            noteUnread(key, it->second);
            return fallback;
        }
    };
    const Vec2 outer = current->viewport;
    const Vec2 at(length("x", outer.x, 0), length("y", outer.y, 0));
    const Vec2 size(length("width", outer.x, outer.x), length("height", outer.y, outer.y));
    SvgMatrix m;
    Vec2 inner = size;
    auto vb = attributes.find("viewBox");
    bool whole = true;
    std::vector<float> n = vb == attributes.end() ? std::vector<float>() : splitNumbers(vb->second, &whole);
    viewportNotDrawn_ = !whole;
    if (!whole) {
        noteUnread("viewBox", vb->second);
        n.clear();
    }
    // A viewport or viewBox of no width or height turns drawing off, and a negative size is an
    // error that does the same. A side left out, or a percentage of a viewport whose size the
    // file does not give, is no size of zero.
    auto noSide = [&](const char* key, float side, float reference) {
        auto it = attributes.find(key);
        return it != attributes.end() && side <= 0 && (reference > 0 || it->second.find('%') == std::string_view::npos);
    };
    if (noSide("width", size.x, outer.x) || noSide("height", size.y, outer.y) ||
        (n.size() >= 4 && (n[2] <= 0 || n[3] <= 0)))
        viewportNotDrawn_ = true;
    if (n.size() >= 4 && !viewportNotDrawn_) {
        Vec2 scale, shift;
        auto par = attributes.find("preserveAspectRatio");
        fitViewBox({n[2], n[3]}, size, par == attributes.end() ? std::string_view() : par->second, scale, shift);
        m.m[0] = scale.x;
        m.m[4] = scale.y;
        m.m[6] = shift.x - n[0] * scale.x;
        m.m[7] = shift.y - n[1] * scale.y;
        inner = {n[2], n[3]};
    }
    m.m[6] += at.x;
    m.m[7] += at.y;
    pendingViewport_ = inner;
    return m;
}

void SVGContainer::indexIdsAhead() {
    // A use may name an element that comes later in the file: the rest of the file is read once
    // for the ids it gives, and the scan goes on where it was.
    indexedIds_ = true;
    const size_t at = cursor_;
    SvgAttributeMap a;
    int foreignDepth = 0;  // levels open inside an element of another namespace
    for (std::string name = nextTagName(); !name.empty(); name = nextTagName()) {
        const std::string_view tag = takeNextTag();
        if (name[0] == '/') {
            if (foreignDepth > 0) --foreignDepth;
            continue;
        }
        if (foreignDepth > 0) {
            if (!selfClosing(tag)) ++foreignDepth;
            continue;
        }
        if (tag.find("id") == std::string_view::npos && tag.find("xmlns") == std::string_view::npos) continue;
        parseTagAttributes(tag, a, &prefixes_);
        if (foreignNamespace(a)) {
            if (!selfClosing(tag)) foreignDepth = 1;
            continue;
        }
        auto id = a.find("id");
        if (id != a.end()) savedById_.emplace(id->second, tag);
    }
    cursor_ = at;
}

size_t SVGContainer::placedBy(std::string_view id, int depth) {
    auto found = savedById_.find(id);
    if (found == savedById_.end() && !indexedIds_) {
        indexIdsAhead();
        found = savedById_.find(id);
    }
    // Nothing is placed past the depth limit, nor by a use inside its own target.
    if (found == savedById_.end() || depth >= kSvgMaxDepth) return 0;
    if (auto known = placedById_.find(id); known != placedById_.end()) return known->second;
    placedById_[id] = 0;
    const size_t cap = maxItems + 1;
    auto add = [cap](size_t a, size_t b) { return std::min(cap, a + b); };
    SvgAttributeMap a;
    // One element for what the tag itself places, then, for a container, every element inside it.
    auto placedByTag = [&](std::string_view name, std::string_view tag) -> size_t {
        if (name == "use") {
            parseTagAttributes(tag, a, &prefixes_);
            auto href = a.find("href");
            const size_t hash = href == a.end() ? std::string_view::npos : href->second.find('#');
            return hash == std::string_view::npos ? 0 : placedBy(href->second.substr(hash + 1), depth + 1);
        }
        return name == "symbol" || elementKind(name) != kUnknownElement ? 1 : 0;
    };
    const std::string_view tag = found->second;
    parseTagAttributes(tag, a, &prefixes_);
    auto type = a.find("commandType");
    std::string name(type == a.end() ? std::string_view() : type->second);
    const size_t resume = cursor_;
    cursor_ = static_cast<size_t>(tag.data() - text_.data()) + tag.size();
    // A use of a use places the named use inside a group of its own.
    size_t count = name == "use" ? add(1, placedByTag(name, tag)) : placedByTag(name, tag);
    if (!selfClosing(tag) && name != "use")
        for (int open = 1; open > 0 && count < cap;) {
            name = nextTagName();
            if (name.empty()) break;
            const std::string_view inner = takeNextTag();
            if (name[0] == '/') {
                --open;
                continue;
            }
            if (!selfClosing(inner)) ++open;
            count = add(count, placedByTag(name, inner));
        }
    cursor_ = resume;
    placedById_[id] = count;
    return count;
}

void SVGContainer::closeGroup() {
    if (sink_) sink_->item(*current, current->childCount > 0);
    current = static_cast<SVGContainer*>(current->parent);
    openGroups_.pop_back();
}

void SVGContainer::instantiateUse() {
    auto href = attributes.find("href");
    if (href == attributes.end()) return;
    const size_t hash = href->second.find('#');
    if (hash == std::string_view::npos) return;
    // An id names its first element, as browsers read it.
    const std::string_view ref = href->second.substr(hash + 1);
    auto found = savedById_.find(ref);
    if (found == savedById_.end() && !indexedIds_) {
        indexIdsAhead();
        found = savedById_.find(ref);
    }
    if (found == savedById_.end()) return;
    auto own = attributes.find("id");
    bool loop = own != attributes.end() && own->second == ref;
    for (const SVGItem* a = current; a && !loop; a = a->parent)
        loop = static_cast<const SVGContainer*>(a)->groupId == ref;
    if (loop) {
        logError("SVG %s: a use of \"%.*s\" inside itself is left out", name_.c_str(), static_cast<int>(ref.size()),
                 ref.data());
        return;
    }
    if (itemCount_ + placedBy(ref, current->depth) > maxItems) {
        logError("SVG %s: a use of \"%.*s\" would place more elements than the %zu a file may have",
                 name_.c_str(), static_cast<int>(ref.size()), ref.data(), maxItems);
        throw SvgTooComplex("file too complex");
    }
    // The use places its element: the element's own transform first, then the use's x and y,
    // then the use's transform. Only the element's attributes build it.
    struct PlacingUse {
        std::string_view& slot;
        ~PlacingUse() { slot = {}; }
    } placing{placingUse_};
    if (auto t = attributes.find("transform"); t != attributes.end()) placingUse_ = t->second;
    parseSvgTransform();
    SvgMatrix useTransform, offset;
    composeTransform(useTransform);
    auto readOffset = [&](const char* key, float reference) {
        auto it = attributes.find(key);
        return it != attributes.end() ? svgLeadingLength(it->second, reference) : 0.0f;
    };
    // rsvg draws nothing for a use whose place or size does not read; its place is read from the
    // length it starts with.
    for (const char* key : {"x", "y", "width", "height"})
        if (auto it = attributes.find(key); it != attributes.end()) {
            float value = 0;
            try {
                if (key[1] == '\0') svgLeadingLength(it->second, 0);
                else svgLength(it->second, 0, value);
            } catch (const SvgConversionError&) {
                noteUnread(key, it->second);
                return;
            }
        }
    offset.m[6] = readOffset("x", current->viewport.x);
    offset.m[7] = readOffset("y", current->viewport.y);
    const SvgMatrix placed = SvgMatrix::multiply(offset, useTransform);
    SvgAttributeMap saved;
    parseTagAttributes(found->second, saved, &prefixes_);
    inheritFillRule(saved, fillRuleEvenOdd(attributes, current->evenOdd));
    // Visibility is inherited: the use's passes to an element that sets none.
    if (const std::string_view v = presentation(attributes, "visibility"); !v.empty() && !svgKeyword(v, "inherit") &&
                                                                           presentation(saved, "visibility").empty())
        saved["visibility"] = v;
    auto type = saved.find("commandType");
    const int kind = type == saved.end() ? kUnknownElement : elementKind(type->second);
    // A group or symbol comes with its content, read again where it stands in the file.
    const bool symbol = type != saved.end() && type->second == "symbol";
    // An element that is not displayed is not drawn through a use either; a symbol is drawn only so.
    if (!symbol && svgKeyword(presentation(saved, "display"), "none")) return;
    if (kind == kUse) {
        // A use of a use: the named use is placed as the use places an element, inside a group
        // that the loop test above knows by the name.
        if (current->depth >= kSvgMaxDepth) {
            ++nestedLeftOut_;
            return;
        }
        attributes = saved;
        attributes.erase("transform");
        auto group = std::make_unique<SVGG>();
        SVGContainer* g = group.get();
        g->groupId = ref;
        addItem(std::move(group), true, placed);
        if (current == g) {
            const size_t level = openGroups_.size();
            attributes = std::move(saved);
            transformSteps.clear();
            instantiateUse();
            while (openGroups_.size() >= level) closeGroup();
        }
        return;
    }
    if (kind == kViewport) {
        // A nested svg: its own place and viewBox, the size the use gives winning over its own.
        SvgAttributeMap viewport;
        for (const char* key : {"width", "height"})
            if (auto it = attributes.find(key); it != attributes.end()) viewport.emplace(key, it->second);
        for (const char* key : {"x", "y", "width", "height", "viewBox", "preserveAspectRatio"})
            if (auto it = saved.find(key); it != saved.end()) viewport.emplace(key, it->second);
        attributes = std::move(viewport);
        const SvgMatrix fit = nestedViewport();
        if (viewportNotDrawn_) return;
        instantiateContent(found->second, ref, std::move(saved), placed, true, fit);
        return;
    }
    if (kind == kGroup || symbol) {
        if (symbol) {
            // The symbol's viewBox fills the use's width and height (the whole viewport when absent).
            SvgAttributeMap viewport;
            for (const char* key : {"width", "height"})
                if (auto it = attributes.find(key); it != attributes.end()) viewport.emplace(key, it->second);
            for (const char* key : {"viewBox", "preserveAspectRatio"})
                if (auto it = saved.find(key); it != saved.end()) viewport.emplace(key, it->second);
            attributes = std::move(viewport);
            const SvgMatrix fit = nestedViewport();
            if (viewportNotDrawn_) return;
            saved.erase("transform");
            instantiateContent(found->second, ref, std::move(saved), SvgMatrix::multiply(fit, placed), true);
        } else {
            instantiateContent(found->second, ref, std::move(saved), placed, false);
        }
        return;
    }
    std::unique_ptr<SVGItem> item = isShapeKind(kind) ? createItem(kind, {}) : nullptr;
    if (!item) return;
    // Presentation attributes the element leaves unset come from the use.
    for (const char* inherited : {"fill"}) {
        auto it = attributes.find(inherited);
        if (it != attributes.end()) saved.emplace(inherited, it->second);
    }
    attributes = std::move(saved);
    addItem(std::move(item), false, placed);
}

void SVGContainer::instantiateContent(std::string_view tag, std::string_view id, SvgAttributeMap own,
                                      const SvgMatrix& placed, bool viewport, const SvgMatrix& inner) {
    if (selfClosing(tag)) return;
    if (current->depth >= kSvgMaxDepth) {
        ++nestedLeftOut_;
        return;
    }
    const size_t resume = cursor_;
    const int hidden = hiddenDepth_, foreignLevel = foreignLevel_;
    // The element's content runs to its own end tag.
    const size_t start = static_cast<size_t>(tag.data() - text_.data()) + tag.size();
    size_t end = text_.size();
    cursor_ = start;
    for (int depth = 1; depth > 0;) {
        const std::string name = nextTagName();
        if (name.empty()) break;
        const size_t at = cursor_;
        const std::string_view inner = takeNextTag();
        if (name[0] == '/') {
            if (--depth == 0) end = at;
        } else if (!selfClosing(inner)) {
            ++depth;
        }
    }
    attributes = std::move(own);
    auto group = std::make_unique<SVGG>();
    SVGContainer* g = group.get();
    g->groupId = id;
    g->closesWithSvg = viewport;
    addItem(std::move(group), true, placed, inner);
    if (current == g) {
        const size_t level = openGroups_.size();
        cursor_ = start;
        hiddenDepth_ = 0;
        foreignLevel_ = 0;
        while (openGroups_.size() >= level) {
            const std::string name = nextTagName();
            if (name.empty() || cursor_ >= end) break;
            processTag(name);
        }
        // Groups left open inside the content end with it.
        while (openGroups_.size() >= level) closeGroup();
    }
    cursor_ = resume;
    hiddenDepth_ = hidden;
    foreignLevel_ = foreignLevel;
}

void SVGContainer::parseSvgTransform() {
    transformSteps.clear();
    // A style's transform that does not read leaves the attribute's standing, and is named.
    if (auto unread = attributes.find(kStyleTransformUnread); unread != attributes.end())
        noteUnread("transform", unread->second);
    auto it = attributes.find("transform");
    if (it == attributes.end()) return;
    auto style = attributes.find(kStyleTransform);
    const bool css = style != attributes.end() && style->second.data() == it->second.data();
    // A transform that does not read is ignored whole, as rsvg does.
    if (!readSvgTransform(it->second, css, transformSteps)) noteUnread("transform", it->second);
}

void SVGContainer::composeTransform(SvgMatrix& m) const {
    auto radians = [](float a) { return 6.2831855f / (360.0f / a); };
    for (const SvgTransformStep& st : transformSteps) {
        const std::vector<float>& n = st.numbers;
        SvgMatrix l;
        switch (transformKind(st.name)) {
        case 1:
            if (n.empty()) continue;
            l.m[0] = n[0];
            l.m[4] = n.size() > 1 ? n[1] : n[0];
            break;
        case 2:
            if (n.empty()) continue;
            l.m[6] = n[0];
            l.m[7] = n.size() > 1 ? n[1] : 0;
            break;
        case 3: {
            if (n.empty() || n.size() == 2 || n[0] == 0) continue;
            const float a = radians(n[0]);
            const float c = std::cos(a), s = std::sin(a);
            const float cx = n.size() >= 3 ? n[1] : 0, cy = n.size() >= 3 ? n[2] : 0;
            l.m[0] = c; l.m[1] = s;
            l.m[3] = -s; l.m[4] = c;
            l.m[6] = cx - c * cx + s * cy;
            l.m[7] = cy - s * cx - c * cy;
            break;
        }
        case 4:
            if (n.empty() || n[0] == 0) continue;
            l.m[3] = std::tan(radians(n[0]));
            break;
        case 5:
            if (n.empty() || n[0] == 0) continue;
            l.m[1] = std::tan(radians(n[0]));
            break;
        case 6:
            if (n.size() < 6) continue;
            l.m[0] = n[0]; l.m[1] = n[1];
            l.m[3] = n[2]; l.m[4] = n[3];
            l.m[6] = n[4]; l.m[7] = n[5];
            break;
        default: continue;
        }
        m = SvgMatrix::multiply(l, m);
    }
}

void SVGContainer::countItem(const SVGItem& item) {
    // Bounds the work and memory of files that multiply their elements.
    pointCount_ += item.contour.points.size();
    if (++itemCount_ > maxItems || pointCount_ > maxPoints) throw SvgTooComplex("file too complex");
    ++current->childCount;
    if (!item.isContainer()) {
        // Every ancestor keeps the box of its leaf descendants.
        SvgBox box = SvgBox::unset();
        for (const auto* list : {&item.contour.points, &item.contour.inHandles, &item.contour.outHandles})
            for (const Vec2& p : *list) box.grow(p);
        if (!box.isUnset())
            for (SVGItem* a = current; a; a = a->parent) growBox(static_cast<SVGContainer*>(a)->leafBox, box);
    }
}

Vec2 SVGContainer::transformOrigin() const {
    // One or two positions: keywords, lengths or percentages of the viewport; a vertical
    // keyword first or a horizontal one second trades places; a missing one is the centre.
    const std::string_view text = presentation(attributes, "transform-origin");
    std::string_view parts[2];
    size_t count = 0;
    for (size_t i = 0; i < text.size() && count < 2;) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) parts[count++] = text.substr(i, end - i);
        i = end;
    }
    const auto vertical = [](std::string_view t) { return svgKeyword(t, "top") || svgKeyword(t, "bottom"); };
    const auto horizontal = [](std::string_view t) { return svgKeyword(t, "left") || svgKeyword(t, "right"); };
    if (vertical(parts[0]) || horizontal(parts[1])) std::swap(parts[0], parts[1]);
    Vec2 origin;
    for (int axis = 0; axis < 2; ++axis) {
        const std::string_view t = parts[axis];
        const float size = axis == 0 ? current->viewport.x : current->viewport.y;
        float& v = axis == 0 ? origin.x : origin.y;
        if (t.empty() || svgKeyword(t, "center")) v = size / 2;
        else if (svgKeyword(t, "left") || svgKeyword(t, "top")) v = 0;
        else if (svgKeyword(t, "right") || svgKeyword(t, "bottom")) v = size;
        else {
            try {
                if (!svgLength(t, size, v)) v = size / 2;
            } catch (const SvgConversionError&) {
                noteUnread("transform-origin", text);
                return Vec2();
            }
        }
    }
    return origin;
}

void SVGContainer::addItem(std::unique_ptr<SVGItem> item, bool enterGroup, const SvgMatrix& outer,
                           const SvgMatrix& inner) {
    std::string_view ownOwner = "use", ownTransform = placingUse_;
    placingUse_ = {};
    if (auto t = attributes.find("transform"); t != attributes.end()) {
        auto kind = attributes.find("commandType");
        ownOwner = kind == attributes.end() ? std::string_view("svg") : kind->second;
        ownTransform = t->second;
    }
    if (item->isContainer()) {
        auto* c = static_cast<SVGContainer*>(item.get());
        c->transformText = ownTransform;
        c->transformOwner = ownOwner;
    }
    transformSteps.clear();
    parseSvgTransform();
    SvgMatrix own;
    composeTransform(own);
    // A transform turns about its origin, which moves the element there and back.
    if (!transformSteps.empty() && !presentation(attributes, "transform-origin").empty()) {
        const Vec2 o = transformOrigin();
        SvgMatrix to, back;
        to.m[6] = -o.x, to.m[7] = -o.y;
        back.m[6] = o.x, back.m[7] = o.y;
        own = SvgMatrix::multiply(SvgMatrix::multiply(to, own), back);
    }
    const SvgMatrix full =
        SvgMatrix::multiply(SvgMatrix::multiply(SvgMatrix::multiply(inner, own), outer), current->matrix);
    item->matrix = full;
    item->parent = current;
    item->evenOdd = fillRuleEvenOdd(attributes, current->evenOdd);
    // Visibility is inherited and a descendant may turn it back on: a hidden shape draws nothing.
    const std::string_view visibility = presentation(attributes, "visibility");
    const bool invisible = svgKeyword(visibility, "hidden") || svgKeyword(visibility, "collapse") ? true
                           : svgKeyword(visibility, "visible")                                  ? false
                                                                                                : current->invisible;
    if (item->isContainer()) static_cast<SVGContainer*>(item.get())->invisible = invisible;
    else if (invisible) return;
    // Fill is inherited like visibility; a path without fill keeps its open subpaths open.
    const std::string_view fill = presentation(attributes, "fill");
    const bool unfilled = svgKeyword(fill, "none")                             ? true
                          : !fill.empty() && !svgKeyword(fill, "inherit") ? false
                                                                          : current->unfilled;
    if (item->isContainer()) static_cast<SVGContainer*>(item.get())->unfilled = unfilled;
    if (auto* p = dynamic_cast<SVGPath*>(item.get())) p->unfilled = unfilled;
    if (auto* l = dynamic_cast<SVGPolyline*>(item.get()); l && !dynamic_cast<SVGPolygon*>(item.get()))
        l->closed = !unfilled;
    if (!item->accepts(attributes)) return;
    // A path's subpaths are one shape, filled together by its fill rule.
    bool shapeStarted = false, outOfRangeNoted = false;
    while (true) {
        platform::throwIfWorkCancelled();
        item->build(attributes);
        if (!item->unreadName.empty()) {
            noteUnread(item->unreadName, item->unreadValue);
            item->unreadName = {};
        }
        auto* path = dynamic_cast<SVGPath*>(item.get());
        const bool more = path && path->hasMore();
        std::unique_ptr<SVGPath> next = more ? path->nextSubpath() : nullptr;
        if (path) path->releaseWorkData();
        BezierContour& c = item->contour;
        if (!contourUsable(c)) {
            // Once a shape, however many of its subpaths are out of range.
            if (!outOfRangeNoted) noteOutOfRange(ownOwner, ownTransform);
            outOfRangeNoted = true;
            if (++unusableItems_ <= 10)
                logError("SVG %s: an element's points are not finite or beyond %g; it is left out", name_.c_str(),
                         static_cast<double>(kSvgMaxCoordinate));
        } else {
            if (!item->isGroup() && !c.points.empty() && c.points.front() == c.points.back()) c.closed = 1;
            if (dynamic_cast<SVGCircle*>(item.get()) || dynamic_cast<SVGEllipse*>(item.get()) ||
                dynamic_cast<SVGRect*>(item.get()))
                c.closed = 1;
            if (viewBoxActive && !item->isContainer()) {
                const SvgBox& b = item->region;
                const SvgBox& p = viewRegion_;
                const float k = regionSlack_;
                // Only what lies wholly outside the view goes: a shape the view's edge crosses is
                // part of the drawing.
                if (!(b.minX <= p.maxX + k && b.minY <= p.maxY + k && b.maxX >= p.minX - k && b.maxY >= p.minY - k))
                    c = BezierContour();
            }
            countItem(*item);
            if (item->isGroup()) {
                auto* g = static_cast<SVGContainer*>(item.get());
                g->depth = current->depth + 1;
                g->viewport = g->closesWithSvg ? pendingViewport_ : current->viewport;
                growRegion(*current);
                if (enterGroup) {
                    openGroups_.emplace_back(static_cast<SVGContainer*>(item.release()));
                    current = g;
                } else if (sink_) {
                    sink_->item(*g, false);  // a used group holds no items
                }
                return;
            }
            for (size_t i = 0; i < c.points.size(); ++i) {
                c.inHandles[i] = c.inHandles[i] - c.points[i];
                c.outHandles[i] = c.outHandles[i] - c.points[i];
            }
            const SvgBox& r = item->region;
            c.bounds = boundingBox(r.minX, r.minY, r.maxX, r.maxY);
            if (sink_) sink_->shapeContour(c, !shapeStarted, item->evenOdd);
            shapeStarted = true;
        }
        if (!next) break;
        next->matrix = full;
        next->parent = current;
        next->evenOdd = item->evenOdd;
        item = std::move(next);
    }
    growRegion(*current);
}

void SVGContainer::growRegion(SVGContainer& c) { growBox(c.region, c.leafBox); }

SVGG::SVGG() = default;

void SVGG::build(const SvgAttributeMap&) { region = parent ? parent->region : SvgBox(); }

bool SVGContainer::scan(Sink& sink) {
    if (failed_) return false;
    sink_ = &sink;
    try {
        for (std::string name = nextTagName(); !name.empty(); name = nextTagName()) processTag(name);
        while (current != this) closeGroup();  // groups left open end with the file
    } catch (const SvgConversionError& e) {
        failed_ = true;
        refusal_ = Refusal::Unreadable;
        error_ = e.what();
        logError("SVG %s: cannot read the number in \"%s\"", name_.c_str(), error_.c_str());
    } catch (const SvgTooComplex& e) {
        failed_ = true;
        refusal_ = Refusal::TooComplex;
        error_ = e.what();
        logError("SVG %s: file too complex: more than %zu items or %zu points", name_.c_str(), maxItems, maxPoints);
    }
    sink_ = nullptr;
    if (failed_) {
        current = this;
        openGroups_.clear();
        return false;
    }
    if (unusableItems_ > 10)
        logError("SVG %s: %zu elements left out in all for points not finite or too far", name_.c_str(), unusableItems_);
    if (!leftOut_.empty()) logInfo("SVG %s: not converted: %s", name_.c_str(), leftOut().c_str());
    return true;
}

void SVGContainer::noteUnread(std::string_view attribute, std::string_view value) const {
    auto kind = attributes.find("commandType");
    noteUnreadOf(kind == attributes.end() ? std::string_view("svg") : kind->second, attribute, value);
}

void SVGContainer::noteUnreadOf(std::string_view element, std::string_view attribute, std::string_view value) const {
    if (++unreadCount_ <= 10)
        logError("SVG %s: %.*s %.*s=\"%.*s\" is no usable number; it is ignored", name_.c_str(),
                 static_cast<int>(element.size()), element.data(), static_cast<int>(attribute.size()), attribute.data(),
                 static_cast<int>(std::min<size_t>(value.size(), 40)), value.data());
    if (unread_.size() < 3)
        unread_.push_back(std::string(element) + " " + std::string(attribute) + "=\"" +
                          std::string(value.substr(0, 40)) + "\"");
}

void SVGContainer::noteOutOfRange(std::string_view ownOwner, std::string_view ownTransform) const {
    if (!ownTransform.empty()) return noteUnreadOf(ownOwner, "transform", ownTransform);
    for (const SVGItem* a = current; a; a = a->parent) {
        const auto* c = static_cast<const SVGContainer*>(a);
        if (!c->transformText.empty()) return noteUnreadOf(c->transformOwner, "transform", c->transformText);
    }
    // No transform: a coordinate of its own lies beyond the range.
    auto beyond = [](std::string_view v) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(v[i]))) continue;
            size_t end = i;
            while (end < v.size() && (std::isdigit(static_cast<unsigned char>(v[end])) || v[end] == '.')) ++end;
            if (end < v.size() && (v[end] == 'e' || v[end] == 'E')) {
                ++end;
                if (end < v.size() && (v[end] == '+' || v[end] == '-')) ++end;
                while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end]))) ++end;
            }
            const double x = std::strtod(std::string(v.substr(i, end - i)).c_str(), nullptr);
            if (!(x <= kSvgMaxCoordinate)) return true;
            i = end;
        }
        return false;
    };
    for (const char* key : {"d", "points", "x", "y", "cx", "cy", "x1", "y1", "x2", "y2", "width", "height", "r", "rx",
                            "ry"})
        if (auto it = attributes.find(key); it != attributes.end() && beyond(it->second))
            return noteUnread(key, it->second);
}

std::string SVGContainer::unreadValues() const {
    std::string text;
    for (const std::string& u : unread_) text += (text.empty() ? "" : ", ") + u;
    if (unreadCount_ > unread_.size()) text += " and " + std::to_string(unreadCount_ - unread_.size()) + " more";
    return text;
}

std::string SVGContainer::leftOut() const {
    std::string text;
    for (const auto& [what, count] : leftOut_) text += (text.empty() ? "" : ", ") + what + " (" + std::to_string(count) + ")";
    return text;
}

namespace {

// Each finished item is packed at once: a shape as one path of its contours, a group as a path
// without contours (one without items with an empty contour).
struct OutlineSink : SVGContainer::Sink {
    PackedOutlines& out;
    explicit OutlineSink(PackedOutlines& o) : out(o) {}

    void item(SVGItem& item, bool group) override {
        const SvgBox& r = item.region;
        const boundingBox region(r.minX, r.minY, r.maxX, r.maxY);
        if (group) {
            out.addPath(region);
            return;
        }
        BezierContour& c = item.contour;
        c.bounds = region;
        out.addPath(boundingBox());
        out.addContour(c);
    }
    void shapeContour(BezierContour& contour, bool first, bool evenOdd) override {
        if (first) out.addPath(boundingBox(), !evenOdd);
        out.addContour(contour);
    }
};

}  // namespace

void SVGContainer::collectOutlines(PackedOutlines& out) {
    const size_t first = out.pathCount();
    OutlineSink sink(out);
    if (!scan(sink)) out.truncate(first);
}

void SVGContainer::collectOutlines(std::vector<BezierPath>& out) {
    PackedOutlines packed;
    collectOutlines(packed);
    const size_t first = out.size();
    try {
        packed.moveInto(out);
    } catch (const FillTooComplex&) {
        out.resize(first);
        failed_ = true;
        refusal_ = Refusal::CrossingsTooMany;
        logError("SVG %s: too complex: its outlines cross themselves more than %zu times", name_.c_str(),
                 kMostFillCrossings);
    }
}
