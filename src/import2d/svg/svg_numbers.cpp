// Number reading, text preparation and matrices of the SVG reader.
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/core/text.h"
#include "import2d/svg/svg_reader.h"

namespace {

// The number at the start of text (after white space and one '+'); end is set past it. Path data
// allows a point with no digit after it ("10.", "1.e1"); every other value takes CSS's grammar,
// where a point needs one, as rsvg reads them.
float readLeadingFloat(std::string_view text, size_t& end, bool pathData = false) {
    // end is written on success alone and counts from the start of text, skipped blanks and sign
    // included, so callers can cut the text there.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // from_chars accepts a minus sign but no plus, so the plus has to be skipped by hand.
    if (i < text.size() && text[i] == '+') ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars also takes "inf" and "nan"; only a decimal start is a number here.
    const char* d = first;
    if (d < last && *d == '-') ++d;
    // Accepts "5", "-5", ".5" and "-.5", and turns away "." or "-" with no digit after it.
    if (d == last || !((*d >= '0' && *d <= '9') || (*d == '.' && d + 1 < last && d[1] >= '0' && d[1] <= '9')))
        throw SvgConversionError(std::string(text));
    float value = 0;
    auto [stop, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A number outside float's range, such as 1e99, is an error and is not clamped.
    if (ec != std::errc() || !std::isfinite(value)) throw SvgConversionError(std::string(text));
    // from_chars itself accepts "10." and "1.e1", so the consumed characters are searched again
    // for a point with no digit behind it.
    if (!pathData)
        for (const char* c = d; c < stop; ++c)
            if (*c == '.' && (c + 1 == stop || c[1] < '0' || c[1] > '9')) throw SvgConversionError(std::string(text));
    // Of "0x10" from_chars reads the 0 and stops at the x. Without this check it would pass as 0
    // followed by a unit.
    if (stop < last && (*stop == 'x' || *stop == 'X') && stop - d == 1 && *d == '0')
        throw SvgConversionError(std::string(text));
    // An exponent needs digits ("1e", "1e+" are no numbers); "em" and "ex" after a number are units.
    if (stop < last && (*stop == 'e' || *stop == 'E') &&
        (stop + 1 == last || !(stop[1] == 'm' || stop[1] == 'M' || stop[1] == 'x' || stop[1] == 'X')))
        throw SvgConversionError(std::string(text));
    end = static_cast<size_t>(stop - text.data());
    return value;
}

// Tells whether another number follows directly, so numberList can split "10-5" without calling
// the reader on text such as "px". A sign needs a digit or a point with a digit after it: "-.5"
// starts a number, "-." does not.
bool startsNumber(std::string_view rest) {
    if (rest.empty()) return false;
    const char c = rest[0];
    if (c >= '0' && c <= '9') return true;
    if ((c == '-' || c == '+' || c == '.') && rest.size() > 1)
        return (rest[1] >= '0' && rest[1] <= '9') ||
               (c != '.' && rest[1] == '.' && rest.size() > 2 && rest[2] >= '0' && rest[2] <= '9');
    return false;
}

}  // namespace

// Reads with the path grammar and ignores whatever follows the number; text that does not start
// with one throws.
float svgReadFloat(std::string_view text) {
    size_t end = 0;
    return readLeadingFloat(text, end, true);
}

// Compares without regard to case for ASCII letters, independent of the locale. The second
// argument must be lower case already, since just the first is folded.
bool svgKeyword(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'A' && a[i] <= 'Z' ? a[i] | 0x20 : a[i]) != lower[i]) return false;
    return true;
}

// Splits a length into its number and unit without resolving a percentage, for which the caller
// needs a reference. The unit must touch the number: "10 px" throws, because " px" matches no
// unit.
SvgLengthParts svgLengthParts(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    size_t end = 0;
    SvgLengthParts parts;
    parts.number = readLeadingFloat(text, end);
    const std::string_view unit = text.substr(end);
    if (unit.empty()) return parts;
    if (unit == "%") {
        parts.percent = true;
        return parts;
    }
    // User units are CSS pixels; em and ex of rsvg's default 12-pixel font. Units of any case, as
    // rsvg reads them; any other unit (a font's or the viewport's) does not read.
    struct Unit { std::string_view name; float px; };
    static constexpr Unit units[] = {{"px", 1},  {"mm", 96 / 25.4f}, {"cm", 960 / 25.4f}, {"in", 96},
                                     {"pt", 96.0f / 72}, {"pc", 16}, {"em", 12}, {"ex", 6}};
    for (const Unit& u : units)
        if (svgKeyword(unit, u.name)) {
            // The factor turns the number into user units: 72pt gives 96 and 2em gives 24.
            parts.px = u.px;
            parts.plain = false;
            return parts;
        }
    throw SvgConversionError(std::string(text));
}

// False means a keyword was found and value is untouched; text that is no length throws. Callers
// must tell these two results apart.
bool svgLength(std::string_view text, float reference, float& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    // Keywords a length property takes: its default stands.
    for (std::string_view keyword : {"auto", "inherit", "initial", "unset"})
        if (svgKeyword(text, keyword)) return false;
    const SvgLengthParts parts = svgLengthParts(text);
    value = parts.number * parts.px;
    // 50% of a reference of 200 is 100. With no positive reference the bare number stands, here
    // 50.
    if (parts.percent) value = reference > 0 ? parts.number / 100 * reference : parts.number;
    // The number can be finite and still overflow when multiplied by its unit, as 1e38in does.
    if (!std::isfinite(value)) throw SvgConversionError(std::string(text));
    return true;
}

namespace {

// Changes ASCII letters alone, so the bytes of UTF-8 characters pass through unaltered.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return lower;
}

// A CSS colour as rsvg reads one: a keyword, #rgb(a) or #rrggbb(aa), or rgb, rgba, hsl and hsla
// of three or four numbers or percentages (commas, or blanks and a slash, between them).
bool cssColor(std::string_view text) {
    static const std::unordered_set<std::string_view> names = {
        "aliceblue", "antiquewhite", "aqua", "aquamarine", "azure", "beige", "bisque", "black", "blanchedalmond",
        "blue", "blueviolet", "brown", "burlywood", "cadetblue", "chartreuse", "chocolate", "coral",
        "cornflowerblue", "cornsilk", "crimson", "cyan", "darkblue", "darkcyan", "darkgoldenrod", "darkgray",
        "darkgreen", "darkgrey", "darkkhaki", "darkmagenta", "darkolivegreen", "darkorange", "darkorchid",
        "darkred", "darksalmon", "darkseagreen", "darkslateblue", "darkslategray", "darkslategrey",
        "darkturquoise", "darkviolet", "deeppink", "deepskyblue", "dimgray", "dimgrey", "dodgerblue",
        "firebrick", "floralwhite", "forestgreen", "fuchsia", "gainsboro", "ghostwhite", "gold", "goldenrod",
        "gray", "green", "greenyellow", "grey", "honeydew", "hotpink", "indianred", "indigo", "ivory", "khaki",
        "lavender", "lavenderblush", "lawngreen", "lemonchiffon", "lightblue", "lightcoral", "lightcyan",
        "lightgoldenrodyellow", "lightgray", "lightgreen", "lightgrey", "lightpink", "lightsalmon",
        "lightseagreen", "lightskyblue", "lightslategray", "lightslategrey", "lightsteelblue", "lightyellow",
        "lime", "limegreen", "linen", "magenta", "maroon", "mediumaquamarine", "mediumblue", "mediumorchid",
        "mediumpurple", "mediumseagreen", "mediumslateblue", "mediumspringgreen", "mediumturquoise",
        "mediumvioletred", "midnightblue", "mintcream", "mistyrose", "moccasin", "navajowhite", "navy",
        "oldlace", "olive", "olivedrab", "orange", "orangered", "orchid", "palegoldenrod", "palegreen",
        "paleturquoise", "palevioletred", "papayawhip", "peachpuff", "peru", "pink", "plum", "powderblue",
        "purple", "rebeccapurple", "red", "rosybrown", "royalblue", "saddlebrown", "salmon", "sandybrown",
        "seagreen", "seashell", "sienna", "silver", "skyblue", "slateblue", "slategray", "slategrey", "snow",
        "springgreen", "steelblue", "tan", "teal", "thistle", "tomato", "turquoise", "violet", "wheat", "white",
        "whitesmoke", "yellow", "yellowgreen", "transparent", "currentcolor"};
    // The digits are checked before their count: #12g fails on the g, #12345 on its length.
    if (text.size() > 1 && text[0] == '#') {
        for (const char c : text.substr(1))
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const size_t digits = text.size() - 1;
        return digits == 3 || digits == 4 || digits == 6 || digits == 8;
    }
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return names.count(asciiLower(text)) != 0;
    const std::string function = asciiLower(text.substr(0, open));
    // The closing parenthesis must be the last character. This also guarantees that the length
    // computed for args below cannot wrap below zero.
    if ((function != "rgb" && function != "rgba" && function != "hsl" && function != "hsla") || text.back() != ')')
        return false;
    std::string_view args = text.substr(open + 1, text.size() - open - 2);
    // One comma anywhere selects the comma form for the whole list, where blanks no longer
    // separate: "1 2,3" has the argument "1 2", which fails as a length.
    const bool commas = args.find(',') != std::string_view::npos;
    size_t count = 0, percents = 0;
    while (!args.empty()) {
        size_t end = commas ? args.find(',') : args.find_first_of(" \t\n\r/");
        if (end == std::string_view::npos) end = args.size();
        std::string_view arg = args.substr(0, end);
        while (!arg.empty() && isspace(static_cast<unsigned char>(arg.front()))) arg.remove_prefix(1);
        while (!arg.empty() && isspace(static_cast<unsigned char>(arg.back()))) arg.remove_suffix(1);
        // (Blanks between blank-separated numbers, and the slash before the alpha, are no argument.)
        if (arg != "/" && !(arg.empty() && !commas)) {
            try {
                const SvgLengthParts parts = svgLengthParts(arg);
                // Channels take plain numbers or percentages; a length with a unit, such as 10px,
                // makes the colour invalid.
                if (!parts.plain && !parts.percent) return false;
                // The fourth argument is the alpha, which may be a percentage whatever the
                // channels are, so it is not counted.
                if (count < 3 && parts.percent) ++percents;
            } catch (const SvgConversionError&) {
                return false;
            }
            ++count;
        }
        // Drops the argument with its separator. The last argument has no separator, and the
        // minimum keeps the cut within the text.
        args.remove_prefix(std::min(end + 1, args.size()));
    }
    // rgb's three channels are all numbers or all percentages.
    if (function[0] == 'r' && percents != 0 && percents != 3) return false;
    return count == 3 || count == 4;
}

// A paint: none, a colour, a context paint, or url() with a fallback of none or a colour.
bool cssPaint(std::string_view text) {
    if (svgKeyword(text, "none") || svgKeyword(text, "context-fill") || svgKeyword(text, "context-stroke"))
        return true;
    if (text.size() > 4 && svgKeyword(text.substr(0, 4), "url(")) {
        const size_t close = text.find(')');
        if (close == std::string_view::npos) return false;
        // What follows the first closing parenthesis is the fallback: "url(#a) red" is checked as
        // red, and "url(#a)" alone is valid.
        std::string_view fallback = text.substr(close + 1);
        while (!fallback.empty() && isspace(static_cast<unsigned char>(fallback.front()))) fallback.remove_prefix(1);
        return fallback.empty() || svgKeyword(fallback, "none") || cssColor(fallback);
    }
    return cssColor(text);
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> keywords) {
    for (const std::string_view k : keywords)
        if (svgKeyword(text, k)) return true;
    return false;
}

// One to three positions, each a keyword or a length.
bool cssTransformOrigin(std::string_view text) {
    // Splits at white space and counts the parts, so an empty value fails with 0 and four parts
    // fail with 4. Commas are no separators: "10, 20" fails on "10,".
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t end = i;
        while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end == i) break;
        const std::string_view part = text.substr(i, end - i);
        if (!oneOf(part, {"left", "center", "right", "top", "bottom"})) {
            try {
                // Called for its exception alone; the parsed length is not used.
                svgLengthParts(part);
            } catch (const SvgConversionError&) {
                return false;
            }
        }
        ++count;
        i = end;
    }
    return count >= 1 && count <= 3;
}

}  // namespace

// Checks a value without applying it. A property with no rule here counts as valid, so true does
// not mean that the value was examined.
bool svgPresentationValid(std::string_view property, std::string_view value) {
    if (oneOf(value, {"inherit", "initial", "unset"})) return true;
    if (property == "fill-rule" || property == "clip-rule") return oneOf(value, {"nonzero", "evenodd"});
    if (property == "visibility") return oneOf(value, {"visible", "hidden", "collapse"});
    if (property == "display")
        return oneOf(value, {"inline", "block", "list-item", "run-in", "compact", "marker", "table", "inline-table",
                             "table-row-group", "table-header-group", "table-footer-group", "table-row",
                             "table-column-group", "table-column", "table-cell", "table-caption", "none"});
    if (property == "fill") return cssPaint(value);
    if (property == "transform-origin") return cssTransformOrigin(value);
    if (property == "transform") {
        std::vector<SvgTransformStep> steps;
        // The steps are thrown away; what counts is whether the CSS form reads.
        return readSvgTransform(value, true, steps);
    }
    // Geometry properties take a length or percentage, and a size or radius auto too.
    if (oneOf(property, {"x", "y", "cx", "cy", "r", "width", "height", "rx", "ry"})) {
        // A position or the radius r cannot be auto, although svgLength would take the keyword
        // without an error.
        if (svgKeyword(value, "auto")) return oneOf(property, {"width", "height", "rx", "ry"});
        try {
            float length = 0;
            // The reference of 0 is enough, since a percentage needs no real size to be valid. Bad
            // text arrives as an exception and becomes false.
            return svgLength(value, 0, length);
        } catch (const SvgConversionError&) {
            return false;
        }
    }
    return true;
}

// Reads the length at the start of a longer text: "12px solid" is cut to "12px". A keyword such as
// auto gives 0, while an empty text or an unknown unit still throws from svgLength.
float svgLeadingLength(std::string_view text, float reference) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const auto digitAt = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    // The comparison adds 1 when a sign is present, so end starts at the first possible digit.
    size_t end = i + (i < text.size() && (text[i] == '+' || text[i] == '-'));
    while (digitAt(end)) ++end;
    // The point belongs to the number when a digit follows; in "12. " the cut falls before it.
    if (end < text.size() && text[end] == '.' && digitAt(end + 1))
        for (++end; digitAt(end);) ++end;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        const size_t digits = end + 1 + (end + 1 < text.size() && (text[end + 1] == '+' || text[end + 1] == '-'));
        // The e is an exponent when digits follow, as in "1e3px". In "2em" end stays before the e,
        // and the letters are taken as the unit.
        if (digitAt(digits))
            for (end = digits; digitAt(end);) ++end;
    }
    // The unit: a percent sign or the letters that follow the number (which must name a unit).
    if (end < text.size() && text[end] == '%') ++end;
    else
        while (end < text.size() && ((text[end] | 0x20) >= 'a' && (text[end] | 0x20) <= 'z')) ++end;
    float value = 0;
    if (!svgLength(text.substr(0, end), reference, value)) value = 0;
    return value;
}

namespace {

// Numbers between white space and at most one comma; strict: nothing but numbers (no unit).
std::vector<float> numberList(std::string_view text, bool strict, bool* whole) {
    // Expects normalized text, where the space is the one blank that separates. With whole given,
    // an error clears the flag and returns the numbers read so far, so the caller must test the
    // flag before using them; with a null whole an error throws.
    std::vector<float> out;
    if (whole) *whole = true;
    const auto fail = [&] {
        if (!whole) throw SvgConversionError(std::string(text));
        *whole = false;
        return out;
    };
    // Between two numbers white space and at most one comma; none before the first or after the last.
    bool comma = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (text[i] == ',') {
            // Turns away a comma before the first number and a second comma in a row, so ",1" and
            // "1,,2" both fail.
            if (comma || out.empty()) return fail();
            comma = true;
            ++i;
            continue;
        }
        // find_first_of returns npos for the last piece, and the minimum turns that into the end
        // of the text.
        const size_t j = std::min(text.find_first_of(" ,", i), text.size());
        // A piece may hold numbers written without a separator ("10-5", ".5.5", "1e2-3"); a unit
        // or other letters after a number end the piece.
        std::string_view piece = text.substr(i, j - i);
        try {
            while (!piece.empty()) {
                size_t end = 0;
                out.push_back(readLeadingFloat(piece, end));
                piece.remove_prefix(end);
                // After "10" in "10-5" the rest starts a number and the loop goes on. After "10"
                // in "10px" it does not, and the piece ends with "px" left over.
                if (!startsNumber(piece)) break;
            }
        } catch (const SvgConversionError&) {
            return fail();
        }
        // The leftover of "10px" is an error for a strict list; otherwise it is dropped and the 10
        // stays.
        if (strict && !piece.empty()) return fail();
        comma = false;
        i = j;
    }
    // The flag is still set when no number came after the last comma, so "1,2," fails.
    if (comma) return fail();
    return out;
}

// The kind decides which units cssArgument accepts: px for a length, deg, grad or rad for an
// angle, none for a number.
enum class CssValue { Length, Number, Angle };

// One CSS argument: a number with the unit its kind allows, in user units or degrees.
bool cssArgument(std::string_view text, CssValue kind, float& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return false;
    size_t end = 0;
    try {
        value = readLeadingFloat(text, end);
    } catch (const SvgConversionError&) {
        return false;
    }
    const std::string_view unit = text.substr(end);
    if (unit.empty()) return true;
    // A pixel is a user unit, so the value needs no factor. Other length units and percentages are
    // turned away here.
    if (kind == CssValue::Length) return svgKeyword(unit, "px");
    if (kind != CssValue::Angle) return false;
    if (svgKeyword(unit, "deg")) return true;
    // Angles leave in degrees whatever their unit: 100grad becomes 90. The comma operator scales
    // the value and then returns true.
    if (svgKeyword(unit, "grad")) return (value *= 0.9f), true;
    if (svgKeyword(unit, "rad")) return (value *= 57.29578f), true;
    return false;
}

// One function's step from its name and argument text; false when it does not read.
bool transformStep(std::string_view name, std::string_view args, bool css, SvgTransformStep& step) {
    step.numbers.clear();
    // The attribute form has its own six function names and takes no units. Names are matched with
    // their case, and the count of numbers is checked for each function.
    if (!css) {
        bool whole = true;
        step.numbers = numberList(args, true, &whole);
        const size_t n = step.numbers.size();
        step.name = std::string(name);
        if (!whole) return false;
        if (name == "matrix") return n == 6;
        if (name == "translate" || name == "scale") return n == 1 || n == 2;
        if (name == "rotate") return n == 1 || n == 3;
        return (name == "skewX" || name == "skewY") && n == 1;
    }
    struct Function { std::string_view name; CssValue kind; size_t least, most; };
    static constexpr Function functions[] = {
        {"matrix", CssValue::Number, 6, 6},     {"translate", CssValue::Length, 1, 2}, {"translateX", CssValue::Length, 1, 1},
        {"translateY", CssValue::Length, 1, 1}, {"scale", CssValue::Number, 1, 2},     {"scaleX", CssValue::Number, 1, 1},
        {"scaleY", CssValue::Number, 1, 1},     {"rotate", CssValue::Angle, 1, 1},     {"skew", CssValue::Angle, 1, 2},
        {"skewX", CssValue::Angle, 1, 1},       {"skewY", CssValue::Angle, 1, 1}};
    const Function* f = nullptr;
    for (const Function& candidate : functions)
        if (candidate.name == name) f = &candidate;
    if (!f) return false;
    std::vector<float> n;
    for (size_t i = 0;;) {
        // CSS arguments must be separated by commas. An empty one fails in cssArgument, so
        // "translate()" and "scale(1,)" do not read.
        const size_t comma = std::min(args.find(',', i), args.size());
        float value = 0;
        if (!cssArgument(args.substr(i, comma - i), f->kind, value)) return false;
        n.push_back(value);
        if (comma == args.size()) break;
        i = comma + 1;
    }
    if (n.size() < f->least || n.size() > f->most) return false;
    const float degrees = 0.017453292f;
    // Fills in the axis the function leaves out, so both forms give two numbers: translateX(5)
    // becomes 5, 0 and translateY(5) becomes 0, 5.
    if (name == "translateX" || name == "translateY") n.insert(name == "translateX" ? n.end() : n.begin(), 0.0f);
    // The missing axis takes 1 here, since a factor of 0 would flatten the shape: scaleX(2)
    // becomes 2, 1.
    if (name == "scaleX" || name == "scaleY") n.insert(name == "scaleX" ? n.end() : n.begin(), 1.0f);
    // Both angles have to act in a single step, so skew is written as a matrix: skew(45deg) gives
    // about 1, 0, 1, 1, 0, 0. An absent second angle counts as 0.
    if (name == "skew") n = {1, n.size() > 1 ? std::tan(n[1] * degrees) : 0.0f, std::tan(n[0] * degrees), 1, 0, 0};
    // Reduces the CSS names to the six the attribute form has, so code that applies the steps
    // needs no CSS cases.
    step.name = name.starts_with("translate") ? "translate" : name.starts_with("scale") ? "scale"
              : name == "skew"                ? "matrix"
                                              : std::string(name);
    step.numbers = std::move(n);
    return true;
}

}  // namespace

// The lenient form of numberList: a unit after a number is dropped, and a null whole makes an
// error throw.
std::vector<float> splitNumbers(std::string_view text, bool* whole) { return numberList(text, false, whole); }

bool readSvgTransform(std::string_view text, bool css, std::vector<SvgTransformStep>& steps) {
    steps.clear();
    // Clears the steps read so far, so a failed transform never leaves its first functions behind.
    const auto fail = [&] {
        steps.clear();
        return false;
    };
    size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipSpaces();
    // CSS has the keyword none for no transform and turns away an empty value. An empty attribute
    // is valid and gives no steps.
    if (css) {
        std::string_view rest = text.substr(i);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        if (svgKeyword(rest, "none")) return true;
        if (rest.empty()) return false;
    }
    while (true) {
        skipSpaces();
        if (i == text.size()) break;
        // Between two functions of the attribute one comma may stand, and after the last.
        if (!css && !steps.empty() && text[i] == ',') {
            ++i;
            skipSpaces();
            if (i == text.size()) break;
        }
        const size_t nameStart = i;
        while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        // The attribute form allows blanks between the name and its parenthesis, as in "rotate
        // (45)"; in CSS they make the function unreadable.
        if (!css) skipSpaces();
        if (name.empty() || i == text.size() || text[i] != '(') return fail();
        // A parenthesis left open at the end closes there, as rsvg reads it.
        const size_t close = std::min(text.find(')', i + 1), text.size());
        SvgTransformStep step;
        if (!transformStep(name, text.substr(i + 1, close - i - 1), css, step)) return fail();
        steps.push_back(std::move(step));
        // With an open parenthesis close + 1 lies past the end; the minimum makes the next round
        // stop.
        i = std::min(close + 1, text.size());
    }
    return true;
}

// Chooses by the byte order mark: a UTF-8 mark is cut off, UTF-16 of either order is converted,
// and bytes with neither mark are returned unchanged.
std::string svgTextAsUtf8(std::string bytes) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return bytes.substr(3);
    if (bytes.size() < 2) return bytes;
    const bool little = at(0) == 0xFF && at(1) == 0xFE, big = at(0) == 0xFE && at(1) == 0xFF;
    if (!little && !big) return bytes;
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Starts behind the two mark bytes and joins pairs in the order the mark gave: 41 00 in little
    // endian is the letter A.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        wide.push_back(static_cast<char16_t>(little ? at(i) | at(i + 1) << 8 : at(i) << 8 | at(i + 1)));
    // A lone last byte is half a character: a surrogate alone, which the conversion marks U+FFFD.
    if (bytes.size() % 2) wide.push_back(u'\xD800');
    return wideToUtf8(wide);
}

std::string normalizeSvgText(std::string text) {
    // In place: the output never runs ahead of the input. Every XML line end (CR LF, a lone LF or
    // a lone CR) and TAB becomes one space; commas stay for the number lists' grammar.
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Drops the CR and leaves the LF to become the space, so a CR LF pair gives one space and
        // not two.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        text[j++] = c;
    }
    // Cuts off the old tail that remains behind the shortened text.
    text.resize(j);
    return text;
}

// Computes a times b on nine numbers stored row by row, where entry (i, j) is at i * 3 + j. The
// order of the arguments matters, since matrix products do not commute.
SvgMatrix SvgMatrix::multiply(const SvgMatrix& a, const SvgMatrix& b) {
    SvgMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[i * 3 + k] * b.m[k * 3 + j];
            r.m[i * 3 + j] = s;
        }
    return r;
}

// An unset point is ignored, so it cannot stretch the box to the sentinel's value.
void SvgBox::grow(const Vec2& p) {
    if (p.x == kSvgUnset && p.y == kSvgUnset) return;
    // The first real point becomes both corners. The else branches below rely on this: once the
    // corners are set, a point above the maximum cannot also be below the minimum.
    if (maxX == kSvgUnset && maxY == kSvgUnset) { maxX = p.x; maxY = p.y; }
    if (minX == kSvgUnset && minY == kSvgUnset) { minX = p.x; minY = p.y; }
    if (p.x > maxX) maxX = p.x;
    else if (p.x < minX) minX = p.x;
    if (p.y > maxY) maxY = p.y;
    else if (p.y < minY) minY = p.y;
}

// Maps points and handles alike, so the handles must be absolute positions and not offsets. Unset
// entries are skipped, since a mapped sentinel would no longer be recognized.
void applyMatrixToContour(const SvgMatrix& m, BezierContour& contour) {
    for (auto* list : {&contour.points, &contour.inHandles, &contour.outHandles})
        for (Vec2& p : *list)
            if (!(p.x == kSvgUnset && p.y == kSvgUnset)) p = m.map(p);
}

// Returns false solely when the expansion would pass maxSize. In the other early exits it returns
// true with the text unchanged, because the result is built apart and moved in at the end.
bool expandSvgEntities(std::string& text, size_t maxSize) {
    // The internal subset of the doctype: <!ENTITY name "value"> declarations.
    const size_t doctype = text.find("<!DOCTYPE");
    if (doctype == std::string::npos) return true;
    // A ">" before any "[" means the doctype has no internal subset, so there is nothing to
    // expand.
    const size_t open = text.find_first_of("[>", doctype);
    if (open == std::string::npos || text[open] != '[') return true;
    std::unordered_map<std::string, std::string> entities;
    // One running total for the whole call: it starts at the text's size, and each replacement
    // adds to it, those inside declarations included. With a text of 1000, a limit of 5000 and an
    // entity of 100 characters, the 41st reference fails.
    size_t size = text.size();
    // References in a value are to entities declared before it, expanded once there.
    const auto expand = [&](std::string_view from, std::string& out) {
        for (size_t i = 0; i < from.size();) {
            const size_t amp = from.find('&', i);
            out.append(from.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
            if (amp == std::string_view::npos) break;
            const size_t semicolon = from.find(';', amp + 1);
            // A semicolon more than 256 characters away does not end a reference, which spares
            // building a long name for a stray ampersand.
            auto it = semicolon == std::string_view::npos || semicolon - amp > 256
                          ? entities.end()
                          : entities.find(std::string(from.substr(amp + 1, semicolon - amp - 1)));
            // An unknown reference, such as &amp; or a character reference, stays as written: the
            // ampersand is copied and the scan goes on behind it.
            if (it == entities.end()) {
                out += '&';
                i = amp + 1;
                continue;
            }
            size += it->second.size();
            // Tested before the value is appended, so the output does not grow past the limit
            // first.
            if (size > maxSize) return false;
            // The value is appended without another scan. It was expanded when it was declared, so
            // an entity that names itself cannot loop.
            out += it->second;
            i = semicolon + 1;
        }
        return true;
    };
    size_t at = open + 1, end = open + 1;
    while (true) {
        const size_t next = text.find_first_of("<]", at);
        if (next == std::string::npos) return true;  // a subset left open declares nothing usable
        if (text[next] == ']') {
            // The body begins behind the ">" that closes the doctype; if there is none, the body
            // is empty.
            end = text.find('>', next);
            end = end == std::string::npos ? text.size() : end + 1;
            break;
        }
        size_t close = text.find('>', next);
        if (text.compare(next, 9, "<!ENTITY ") == 0) {
            size_t i = next + 9;
            while (i < text.size() && text[i] == ' ') ++i;
            const size_t nameStart = i;
            while (i < text.size() && text[i] != ' ' && text[i] != '"' && text[i] != '\'') ++i;
            const std::string name = text.substr(nameStart, i - nameStart);
            while (i < text.size() && text[i] == ' ') ++i;
            // General entities with a quoted value; parameter (%) and external ones are passed over.
            if (name != "%" && i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const size_t valueEnd = text.find(text[i], i + 1);
                if (valueEnd == std::string::npos) return true;
                std::string value;
                if (!expand(std::string_view(text).substr(i + 1, valueEnd - i - 1), value)) return false;
                // emplace keeps an existing entry, so the first declaration of a name wins, as XML
                // has it.
                entities.emplace(name, std::move(value));
                // The search starts again behind the value, because a ">" inside the quotes does
                // not end the declaration.
                close = text.find('>', valueEnd);
            }
        }
        if (close == std::string::npos) return true;
        at = close + 1;
    }
    if (entities.empty()) return true;
    // The prolog and the declarations are copied as they are; references are replaced in the body
    // behind them.
    std::string out = text.substr(0, end);
    if (!expand(std::string_view(text).substr(end), out)) return false;
    text = std::move(out);
    return true;
}

void decodeSvgCharacterReferences(std::string& text) {
    // Works in place: a reference is longer than the one character it becomes, so j never passes
    // i.
    size_t j = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            const size_t digits = i + (hex ? 3 : 2);
            size_t end = digits;
            unsigned code = 0;
            // At most eight digits are taken, which fits a 32-bit code in either base. A ninth
            // digit stands where the semicolon must be, and the reference stays as text.
            while (end < text.size() && end - digits < 8 && std::isxdigit(static_cast<unsigned char>(text[end])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(text[end])))) {
                const char c = text[end];
                code = code * (hex ? 16 : 10) + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                                           ? c - '0'
                                                                           : (c | 0x20) - 'a' + 10);
                ++end;
            }
            // Only characters that cannot end a tag or a value: markup characters stay referred to.
            const bool plain = code >= 0x20 && code < 0x7F && code != '<' && code != '>' && code != '&' &&
                               code != '"' && code != '\'';
            // References to a tab or a line end become a space, the same blank normalizeSvgText
            // makes of the characters themselves.
            const bool space = code == 0x9 || code == 0xA || code == 0xD;
            // Needs at least one digit and the semicolon. "&#65;" becomes A, while "&#60;" and
            // "&#233;" stay as written.
            if (end > digits && end < text.size() && text[end] == ';' && (plain || space)) {
                text[j++] = space ? ' ' : static_cast<char>(code);
                i = end + 1;
                continue;
            }
        }
        // Reached for ordinary characters and for references left alone, whose ampersand is copied
        // before the scan goes on with the next character.
        text[j++] = text[i++];
    }
    text.resize(j);
}
