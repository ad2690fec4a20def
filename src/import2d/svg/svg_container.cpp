// The SVG scanner: file text, tags, attributes, element dispatch, transforms, regions and the
// emission of outlines.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "import2d/svg/svg_reader.h"
#include "platform/log.h"

namespace {

int elementKind(std::string_view name) {
    static const std::unordered_map<std::string_view, int> kinds = {
        {"circle", 1}, {"ellipse", 2}, {"line", 3}, {"path", 4}, {"polygon", 5}, {"polyline", 6},
        {"rect", 7},   {"g", 8},       {"/g", 9},   {"use", 10}, {"defs", 11}};
    auto it = kinds.find(name);
    return it == kinds.end() ? 0 : it->second;
}

int transformKind(std::string_view name) {
    static const std::unordered_map<std::string_view, int> kinds = {
        {"scale", 1}, {"translate", 2}, {"rotate", 3}, {"skewX", 4}, {"skewY", 5}, {"matrix", 6}};
    auto it = kinds.find(name);
    return it == kinds.end() ? 0 : it->second;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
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
    text_ = normalizeSvgText(std::move(text));
    try {
        readRootElement();
    } catch (const SvgConversionError& e) {
        failed_ = true;
        error_ = e.what();
        logError("SVG %s: cannot read the number in \"%s\"", name_.c_str(), error_.c_str());
    }
}

void SVGContainer::build(const SvgAttributeMap&) { region = SvgBox::unset(); }

bool svgRootLength(std::string_view text, SvgLength& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '+') ++i;
    float value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || !std::isfinite(value) || !(value > 0)) return false;
    std::string_view unit = text.substr(static_cast<size_t>(end - text.data()));
    while (!unit.empty() && unit.back() == ' ') unit.remove_suffix(1);
    // Millimetres per unit; a plain number is a user unit, which the program reads as a millimetre.
    struct Unit { std::string_view name; float mm; bool physical; };
    static constexpr Unit units[] = {{"", 1.0f, false},         {"px", 25.4f / 96, true}, {"mm", 1.0f, true},
                                     {"cm", 10.0f, true},       {"in", 25.4f, true},      {"pt", 25.4f / 72, true},
                                     {"pc", 25.4f / 6, true}};
    for (const Unit& u : units)
        if (unit == u.name) {
            out.millimetres = value * u.mm;
            // In user units (CSS pixels) when it carries a unit.
            out.userUnits = u.physical ? out.millimetres * 96 / 25.4f : value;
            return std::isfinite(out.millimetres) && out.millimetres > 0;
        }
    return false;  // %, em, ex and anything unknown: the caller falls back
}

void SVGContainer::readRootElement() {
    const size_t at = text_.find("<svg");
    if (at == std::string::npos) {
        failed_ = true;
        logError("SVG %s: no svg element", name_.c_str());
        return;
    }
    size_t end = text_.find('>', at);
    parseAttributes(std::string_view(text_).substr(at, end == std::string::npos ? std::string::npos : end - at));
    cursor_ = end == std::string::npos ? text_.size() : end + 1;
    // viewBox in user units; fewer than four numbers or a size that is not positive count as none.
    Vec2 origin, size;
    bool hasViewBox = false;
    auto vb = attributes.find("viewBox");
    if (vb != attributes.end()) {
        std::vector<float> n = splitNumbers(vb->second);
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
        scale = {mm.x / size.x, mm.y / size.y};
        std::string_view aspect;
        auto par = attributes.find("preserveAspectRatio");
        if (par != attributes.end()) aspect = par->second;
        if (aspect.find("none") == std::string_view::npos) {
            const bool slice = aspect.find("slice") != std::string_view::npos;
            const float s = slice ? std::max(scale.x, scale.y) : std::min(scale.x, scale.y);
            auto align = [&](const char* minName, const char* maxName) {
                if (aspect.find(minName) != std::string_view::npos) return 0.0f;
                if (aspect.find(maxName) != std::string_view::npos) return 1.0f;
                return 0.5f;
            };
            shift = {(mm.x - size.x * s) * align("xMin", "xMax"), (mm.y - size.y * s) * align("YMin", "YMax")};
            scale = {s, s};
        }
        documentSize = mm;
        // Items more than 10 user units outside the viewBox are dropped; the root's region is the
        // viewBox in the items' frame. A viewBox at the origin keeps everything.
        viewBoxActive = origin.x != 0 || origin.y != 0;
        if (viewBoxActive) {
            region = {shift.x, shift.y, shift.x + size.x * scale.x, shift.y + size.y * scale.y};
            regionSlack_ = 10 * std::min(scale.x, scale.y);
        }
    }
    // (p - origin) * scale + shift
    matrix.m[0] = scale.x;
    matrix.m[4] = scale.y;
    matrix.m[6] = shift.x - origin.x * scale.x;
    matrix.m[7] = shift.y - origin.y * scale.y;
}

std::string SVGContainer::nextTagName() const {
    const size_t lt = text_.find('<', cursor_);
    if (lt == std::string::npos) return {};
    size_t e = lt + 1;
    while (e < text_.size() && text_[e] != ' ' && text_[e] != '>') ++e;
    std::string name = text_.substr(lt + 1, e - lt - 1);
    if (name == "svg" || name == "/svg") return {};
    return name;
}

std::string_view SVGContainer::takeNextTag() {
    const size_t lt = text_.find('<', cursor_);
    if (lt == std::string::npos) {
        cursor_ = text_.size();
        return {};
    }
    size_t gt = text_.find('>', lt);
    std::string_view tag;
    if (gt == std::string::npos) {
        tag = std::string_view(text_).substr(lt);
        cursor_ = text_.size();
    } else {
        tag = std::string_view(text_).substr(lt, gt - lt + 1);
        cursor_ = gt;
    }
    return tag;
}

void SVGContainer::parseAttributes(std::string_view tag) { parseTagAttributes(tag, attributes); }

void SVGContainer::parseTagAttributes(std::string_view tag, SvgAttributeMap& out) {
    out.clear();
    const size_t lt = tag.find('<');
    size_t nameEnd = lt == std::string_view::npos ? 0 : lt + 1;
    while (lt != std::string_view::npos && nameEnd < tag.size() && isAlpha(tag[nameEnd])) ++nameEnd;
    out["commandType"] = lt == std::string_view::npos ? std::string_view() : tag.substr(lt + 1, nameEnd - lt - 1);
    size_t i = 0;
    while (i < tag.size()) {
        const size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) break;
        size_t b = eq;
        while (b > 0 && isNameChar(tag[b - 1])) --b;
        std::string_view name = tag.substr(b, eq - b);
        const size_t colon = name.rfind(':');
        if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
        // The value is quoted right after the '=' (spaces allowed); anything else reads as "".
        size_t v = eq + 1;
        while (v < tag.size() && tag[v] == ' ') ++v;
        std::string_view value;
        i = eq + 1;
        if (v < tag.size() && tag[v] == '"') {
            const size_t close = tag.find('"', v + 1);
            if (close != std::string_view::npos) {
                value = tag.substr(v + 1, close - v - 1);
                i = close + 1;
            } else {
                i = tag.size();
            }
        }
        if (name != "commandType") out.emplace(name, value);
    }
}

void SVGContainer::processTag(const std::string& name) {
    attributes.clear();
    transformSteps.clear();
    std::string_view tag = takeNextTag();
    parseAttributes(tag);
    if (name == "/defs") {
        inDefs = false;
        return;
    }
    auto id = attributes.find("id");
    if (inDefs) {
        if (id != attributes.end()) savedById_.emplace(id->second, tag);
        return;
    }
    const int kind = elementKind(name);
    if (kind == 0) return;
    std::unique_ptr<SVGItem> item = createItem(kind, tag);
    if (!item) return;
    if (id != attributes.end()) {
        savedById_.emplace(id->second, tag);
        if (item->isGroup()) static_cast<SVGContainer*>(item.get())->groupId = id->second;
    }
    addItem(std::move(item), true);
}

std::unique_ptr<SVGItem> SVGContainer::createItem(int kind, std::string_view tag) {
    switch (kind) {
    case 1: return std::make_unique<SVGCircle>();
    case 2: return std::make_unique<SVGEllipse>();
    case 3: return std::make_unique<SVGLine>();
    case 4: return std::make_unique<SVGPath>();
    case 5: return std::make_unique<SVGPolygon>();
    case 6: return std::make_unique<SVGPolyline>();
    case 7: return std::make_unique<SVGRect>();
    case 8:
        if (current->depth >= kSvgMaxDepth) {
            ++skippedGroups_;  // too deep: opens no level, and its closing tag closes none
            return nullptr;
        }
        return std::make_unique<SVGG>();
    case 9:
        if (skippedGroups_ > 0) --skippedGroups_;
        else if (current != this) closeGroup();
        return nullptr;
    case 10: instantiateUse(); return nullptr;
    case 11:
        if (tag.find("/>") == std::string_view::npos) inDefs = !inDefs;
        return nullptr;
    default: return nullptr;
    }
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
    SvgAttributeMap saved;
    parseTagAttributes(found->second, saved);
    auto type = saved.find("commandType");
    const int kind = type == saved.end() ? 0 : elementKind(type->second);
    if (kind == 0 || kind == 9 || kind == 10 || kind == 11) return;
    // A referenced group comes as an empty group that does not become current.
    std::unique_ptr<SVGItem> item = kind == 8 ? std::make_unique<SVGG>() : createItem(kind, {});
    if (!item) return;
    attributes.erase("commandType");
    attributes.erase("id");
    for (const auto& [k, v] : saved) attributes.emplace(k, v);
    transformSteps.clear();
    addItem(std::move(item), false);
}

void SVGContainer::parseSvgTransform() {
    auto it = attributes.find("transform");
    if (it == attributes.end()) return;
    std::string_view s = it->second;
    size_t nameStart = 0;
    while (true) {
        const size_t open = s.find('(', nameStart);
        if (open == std::string_view::npos) break;
        const size_t close = s.find(')', open);
        SvgTransformStep step;
        step.name = std::string(s.substr(nameStart, open - nameStart));
        step.numbers = splitNumbers(s.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                       : close - open - 1));
        transformSteps.push_back(std::move(step));
        if (close == std::string_view::npos) break;
        nameStart = close + 1;
        while (nameStart < s.size() && !isAlpha(s[nameStart])) ++nameStart;
        if (nameStart >= s.size()) break;
    }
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

void SVGContainer::addItem(std::unique_ptr<SVGItem> item, bool enterGroup) {
    parseSvgTransform();
    SvgMatrix own;
    composeTransform(own);
    const SvgMatrix full = SvgMatrix::multiply(own, current->matrix);
    item->matrix = full;
    item->parent = current;
    if (!item->accepts(attributes)) return;
    while (true) {
        item->build(attributes);
        auto* path = dynamic_cast<SVGPath*>(item.get());
        const bool more = path && path->hasMore();
        std::unique_ptr<SVGPath> next = more ? path->nextSubpath() : nullptr;
        if (path) path->releaseWorkData();
        BezierContour& c = item->contour;
        if (!contourUsable(c)) {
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
                const SvgBox& p = current->region;
                const float k = regionSlack_;
                if (!(p.minX <= b.minX + k && p.minY <= b.minY + k && p.maxX >= b.maxX - k && p.maxY >= b.maxY - k))
                    c = BezierContour();
            }
            countItem(*item);
            if (item->isGroup()) {
                auto* g = static_cast<SVGContainer*>(item.get());
                g->depth = current->depth + 1;
                growRegion(*current);
                if (enterGroup) {
                    openGroups_.emplace_back(static_cast<SVGContainer*>(item.release()));
                    current = g;
                } else if (sink_) {
                    sink_->item(*g, false);  // a used group holds no items
                }
                return;
            }
            if (sink_) sink_->item(*item, false);
        }
        if (!next) break;
        next->matrix = full;
        next->parent = current;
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
        error_ = e.what();
        logError("SVG %s: cannot read the number in \"%s\"", name_.c_str(), error_.c_str());
    } catch (const SvgTooComplex& e) {
        failed_ = true;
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
    return true;
}

namespace {

// Each finished item is packed at once: a shape as one path of one contour, a group as a path
// without contours.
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
        for (size_t i = 0; i < c.points.size(); ++i) {
            c.inHandles[i] = c.inHandles[i] - c.points[i];
            c.outHandles[i] = c.outHandles[i] - c.points[i];
        }
        c.bounds = region;
        out.addPath(boundingBox());
        out.addContour(c);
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
    packed.moveInto(out);
}
