/*
 * Reads typed settings out of one JSON value and hands out further readers for the values nested
 * in it. Keyed reads here go through findMember, which may put keyPrefix_ before the key and gives
 * null when the key is missing; the caller then checks the JSON type. Array walks keep a cursor in
 * the reader: iterate() or readChildren() sets it and gives the first element, next() or
 * nextChild() moves it on until null. Widget and menu names are looked up in maps that nested
 * readers share. Readers point into the JSON document, which must outlive them.
 */
#include "ovu/file_reader.h"

#include <rapidjson/document.h>

#include <charconv>
#include <cstring>
#include <limits>

#include "ovu/module.h"
#include "ovu/widget.h"
#include "platform/log.h"

namespace ovu {
namespace {
using Value = rapidjson::Value;

const Value* V(const void* p) {
    return static_cast<const Value*>(p);
}

// Tests the signed type before the unsigned one, so integers above the signed 64-bit range still
// convert; the rest go through double. Large integers are rounded: 16777217 becomes 16777216. out
// is untouched when v is not a number.
bool numberToFloat(const Value& v, float& out) {
    if (!v.IsNumber()) return false;
    if (v.IsInt64())
        out = static_cast<float>(v.GetInt64());
    else if (v.IsUint64())
        out = static_cast<float>(v.GetUint64());
    else
        out = static_cast<float>(v.GetDouble());
    return true;
}

// Folds ASCII letters only. The loop ends at the shorter text's NUL, and the last comparison holds
// only if both ended together: "Auto" matches "auto", "aut" does not.
bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}
}  // namespace

// Splits the text into a leading run of digits and points and a suffix that names the unit. "50%"
// gives 0.5 with UnitPercent, "2.5pt" gives 2.5 with UnitPt. A bare word such as "content" has no
// run and gets the value 1, as does the empty text, which counts as 1 pixel.
bool parseDimensionText(const std::string& text, float& value, int32_t& unit) {
    size_t run = 0;
    while (run < text.size() && (std::isdigit(static_cast<unsigned char>(text[run])) || text[run] == '.')) ++run;
    if (run > 0) {
        // Longest leading decimal number in the run: digits with at most one point.
        size_t end = 0;
        bool point = false, digit = false;
        // Stops at a second point. For "1.2.3px" end is 3 and the number 1.2, while the suffix
        // still starts after the whole run, so the result is 1.2 pixels.
        while (end < run) {
            if (text[end] == '.') {
                if (point) break;
                point = true;
            } else {
                digit = true;
            }
            ++end;
        }
        // A run of points alone holds no number: "." gives 0 and failure, with unit untouched.
        if (!digit) {
            value = 0;
            return false;
        }
        float v = 0;
        std::string num = text.substr(0, end);
        // Trims the number to start and end with a digit: "5." becomes "5" and ".5" becomes "0.5".
        // from_chars ignores the locale, and for a number outside the float range it leaves v at
        // 0.
        if (num.back() == '.') num.pop_back();
        if (num.front() == '.') num.insert(num.begin(), '0');
        std::from_chars(num.data(), num.data() + num.size(), v);
        value = v;
    } else {
        value = 1;
    }
    const std::string suffix = text.substr(run);
    if (suffix == "%") {
        unit = UnitPercent;
        value /= 100.f;
    } else if (suffix == "pt") {
        unit = UnitPt;
    } else if (suffix == "?") {
        unit = UnitFill;
    } else if (suffix.empty() || suffix == "px") {
        unit = UnitPx;
    } else if (suffix == "content") {
        unit = UnitContent;
    } else if (suffix == "small") {
        unit = UnitSmall;
    } else if (suffix == "medium") {
        unit = UnitMedium;
    } else if (suffix == "large") {
        unit = UnitLarge;
    } else if (suffix == "sp") {
        unit = UnitSp;
    } else if (suffix == "%s") {
        unit = UnitPercentScreen;
        value /= 100.f;
    } else {
        return false;
    }
    return true;
}

// Scans in document order, so the first of two equal names wins. A null node or one that is no
// object has no members. With keyPrefix_ "a:" and key "width", a prefixed lookup tries only
// "a:width" and does not fall back to the plain key. The result belongs to the document.
const void* OvuFileReader::findMember(const char* key, bool usePrefix) {
    const Value* n = V(node_);
    if (!n || !n->IsObject()) return nullptr;
    std::string k = usePrefix && !keyPrefix_.empty() ? keyPrefix_ + key : std::string(key);
    // Comparing the lengths first keeps "left" from matching "leftAlpha" and bounds memcmp.
    for (auto it = n->MemberBegin(); it != n->MemberEnd(); ++it)
        if (it->name.GetStringLength() == k.size() && std::memcmp(it->name.GetString(), k.data(), k.size()) == 0)
            return &it->value;
    return nullptr;
}

bool OvuFileReader::isObject() {
    return node_ && V(node_)->IsObject();
}

bool OvuFileReader::hasKey(const char* key) {
    return findMember(key, false) != nullptr;
}

// With allowPrefixed false, a reader that has a prefix set gives up at once instead of trying the
// plain key.
bool OvuFileReader::readString(std::string& out, const char* key, bool allowPrefixed) {
    if (!allowPrefixed && !keyPrefix_.empty()) return false;
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsString()) return false;
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

// An integer counts as pixels and a string goes to parseDimensionText. Other types fail, among
// them a JSON number with a fraction: 12.5 has to be written as "12.5". After an unknown suffix,
// value may have changed although the result is false.
bool OvuFileReader::readDimension(float& value, int32_t& unit, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v) return false;
    if (v->IsInt()) {
        value = static_cast<float>(v->GetInt());
        unit = UnitPx;
        return true;
    }
    if (!v->IsString()) return false;
    return parseDimensionText(std::string(v->GetString(), v->GetStringLength()), value, unit);
}

// Writes out only once both numbers have converted, so [3, "x"] leaves the caller's defaults
// whole. Elements after the second are ignored.
bool OvuFileReader::readNumberPair(float out[2], const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsArray() || v->Size() < 2) return false;
    float a = 0, b = 0;
    if (!numberToFloat((*v)[0], a) || !numberToFloat((*v)[1], b)) return false;
    out[0] = a;
    out[1] = b;
    return true;
}

// Appends to out without clearing it and skips elements that are not numbers, so positions can
// shift: [1, "x", 3] adds 1 and 3. An empty array still counts as success.
bool OvuFileReader::readNumberList(std::vector<float>& out, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsArray()) return false;
    for (const auto& e : v->GetArray()) {
        float f = 0;
        if (numberToFloat(e, f)) out.push_back(f);
    }
    return true;
}

bool OvuFileReader::readStringList(std::vector<std::string>& out, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsArray()) return false;
    for (const auto& e : v->GetArray())
        if (e.IsString()) out.emplace_back(e.GetString(), e.GetStringLength());
    return true;
}

bool OvuFileReader::readSizePair(float out[2], const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v) return false;
    if (v->IsArray()) {
        if (v->Size() < 2) return false;
        float a = 0, b = 0;
        if (!numberToFloat((*v)[0], a) || !numberToFloat((*v)[1], b)) return false;
        out[0] = a;
        out[1] = b;
        return true;
    }
    // "auto" in any letter case reports false and leaves out alone, as a missing key does. Any
    // other string sets both values to the largest float.
    if (v->IsString()) {
        if (equalsNoCase(v->GetString(), "auto")) return false;
        out[0] = out[1] = std::numeric_limits<float>::max();
        return true;
    }
    return false;
}

// names must end with a null pointer, and the index of the match is the result. Empty entries are
// passed over but keep their number: with {"a", "", "b", nullptr} the text "B" gives 2.
bool OvuFileReader::readEnum(int32_t& out, const char* key, const char* const* names) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsString()) return false;
    for (int i = 0; names[i]; ++i) {
        if (!*names[i]) continue;
        if (equalsNoCase(v->GetString(), names[i])) {
            out = i;
            return true;
        }
    }
    return false;
}

bool OvuFileReader::readFloat(float& out, const char* key) {
    const Value* v = V(findMember(key, true));
    return v && numberToFloat(*v, out);
}

// Relies on the wrap in the two casts: -5 becomes 4294967291 in readUnsigned and turns back into
// -5 here.
bool OvuFileReader::readInt(int32_t& out, const char* key) {
    uint32_t u = 0;
    if (!readUnsigned(u, key)) return false;
    out = static_cast<int32_t>(u);
    return true;
}

// Takes whole numbers only; 3.0 is held as a double and refused. The cast keeps the low 32 bits.
bool OvuFileReader::readUnsigned(uint32_t& out, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsNumber() || v->IsDouble()) return false;
    out = v->IsUint64() ? static_cast<uint32_t>(v->GetUint64()) : static_cast<uint32_t>(v->GetInt64());
    return true;
}

// The result only tells that the key exists. A value other than the literal true stores false.
bool OvuFileReader::readBool(bool& out, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v) return false;
    out = v->IsTrue();
    return true;
}

// Absent sides keep what p held, so the caller sets its defaults first. The result is true even
// when no side was found.
bool OvuFileReader::readSides(Padding& p) {
    readDimension(p.left, p.leftUnit, "left");
    readDimension(p.right, p.rightUnit, "right");
    readDimension(p.top, p.topUnit, "top");
    readDimension(p.bottom, p.bottomUnit, "bottom");
    return true;
}

bool OvuFileReader::readSidesObject(Padding& out, const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsObject()) return false;
    OvuFileReader sub(v, maps_, module_);
    return sub.readSides(out);
}

// The array runs clockwise from the top: 0 top, 1 right, 2 bottom, 3 left, whatever the reading
// order.
bool OvuFileReader::readSideColours(uint32_t c[4]) {
    readColour(c[3], "leftColor", "leftAlpha");
    readColour(c[1], "rightColor", "rightAlpha");
    readColour(c[0], "topColor", "topAlpha");
    readColour(c[2], "bottomColor", "bottomAlpha");
    return true;
}

bool OvuFileReader::readSideColoursObject(uint32_t c[4], const char* key) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsObject()) return false;
    OvuFileReader sub(v, maps_, module_);
    return sub.readSideColours(c);
}

// With preferDesignClass set, a string under "d:class" wins; a missing or non-string one falls
// through to "class". The returned text belongs to the JSON document.
const char* OvuFileReader::readClass() {
    if (module_ && module_->preferDesignClass) {
        const Value* d = V(findMember("d:class", false));
        if (d && d->IsString()) return d->GetString();
    }
    const Value* c = V(findMember("class", false));
    return c && c->IsString() ? c->GetString() : nullptr;
}

// A missing key, another type and an empty array all give null and clear the cursor. A reader
// holds one cursor, so a second call abandons the walk in progress; the returned child has a
// cursor of its own.
std::unique_ptr<OvuReader> OvuFileReader::iterate(const char* key) {
    const Value* v = V(findMember(key, false));
    if (!v || !v->IsArray() || v->Empty()) {
        iterPos_ = iterEnd_ = nullptr;
        return nullptr;
    }
    iterPos_ = v->Begin();
    iterEnd_ = v->End();
    return std::make_unique<OvuFileReader>(iterPos_, maps_, module_);
}

// Array elements lie side by side, so adding 1 to the typed pointer reaches the next one; the cast
// is needed because void* has no element size. After the last element the cursor is cleared, and
// further calls keep giving null until iterate() runs again.
std::unique_ptr<OvuReader> OvuFileReader::next() {
    if (!iterPos_) return nullptr;
    iterPos_ = V(iterPos_) + 1;
    if (iterPos_ == iterEnd_) {
        iterPos_ = iterEnd_ = nullptr;
        return nullptr;
    }
    return std::make_unique<OvuFileReader>(iterPos_, maps_, module_);
}

std::unique_ptr<OvuReader> OvuFileReader::readChildren() {
    return iterate("children");
}

std::unique_ptr<OvuReader> OvuFileReader::nextChild() {
    return next();
}

// An unknown name gives null without a log entry, unlike in readWidgetRef. The widget is shared
// with the map, not copied.
std::shared_ptr<Widget> OvuFileReader::readTemplate() {
    const Value* v = V(findMember("template", false));
    if (!v || !v->IsString() || !maps_) return nullptr;
    auto it = maps_->namedWidgets.find(v->GetString());
    return it == maps_->namedWidgets.end() ? nullptr : it->second;
}

std::shared_ptr<PopupMenu> OvuFileReader::findMenu(const std::string& id) {
    if (!maps_) return nullptr;
    auto it = maps_->menus.find(id);
    return it == maps_->menus.end() ? nullptr : it->second;
}

// A known name sets out, an empty string clears it and still succeeds, and an unknown name leaves
// it alone. startsWithMinus is written before the lookup, so it is filled in for unknown names
// too; the minus stays part of the name looked up.
bool OvuFileReader::readWidgetRef(std::shared_ptr<Widget>& out, const char* key, bool* startsWithMinus) {
    const Value* v = V(findMember(key, true));
    if (!v || !v->IsString()) return false;
    std::string t(v->GetString(), v->GetStringLength());
    if (startsWithMinus) *startsWithMinus = !t.empty() && t[0] == '-';
    if (t.empty()) {
        out.reset();
        return true;
    }
    if (!maps_) return false;
    auto it = maps_->namedWidgets.find(t);
    if (it == maps_->namedWidgets.end()) {
        // Names resolve in reading order: a look defined further down is not known yet.
        logError("\"%s\" names the widget \"%s\", which is not defined before it", key, t.c_str());
        return false;
    }
    out = it->second;
    return true;
}

// Treats the node itself, not a member, as the reference: "#title" looks up "title". A string
// without the leading "#" gives null.
std::shared_ptr<Widget> OvuFileReader::asWidgetRef() {
    const Value* n = V(node_);
    if (!n || !n->IsString() || n->GetStringLength() == 0 || n->GetString()[0] != '#' || !maps_) return nullptr;
    auto it = maps_->namedWidgets.find(std::string(n->GetString() + 1, n->GetStringLength() - 1));
    return it == maps_->namedWidgets.end() ? nullptr : it->second;
}

std::shared_ptr<PopupMenu> OvuFileReader::asMenuRef() {
    const Value* n = V(node_);
    if (!n || !n->IsString()) return nullptr;
    return findMenu(std::string(n->GetString(), n->GetStringLength()));
}

}  // namespace ovu
