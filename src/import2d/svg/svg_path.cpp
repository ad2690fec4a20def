// Path data: tokenizer, subpath hand-over and the drawing commands (all as cubic pieces).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "import2d/svg/svg_reader.h"
#include "platform/log.h"

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

int commandCount(char upper) {
    switch (upper) {
    case 'A': return 7;
    case 'C': return 6;
    case 'H': case 'V': return 1;
    case 'L': case 'M': case 'T': return 2;
    case 'Q': case 'S': return 4;
    case 'Z': return 0;
    default: return -1;
    }
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool knownCommand(char letter) {
    return commandCount(static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter)) >= 0;
}

// Numbers that do not fill the command's last run (none at all for a command that takes some,
// any for Z) are an error in the path data. The whole runs stay; the caller ends the data there.
bool keepWholeRuns(SvgPathCommand& cmd, std::string_view d, size_t at) {
    const char upper = static_cast<char>(cmd.letter >= 'a' && cmd.letter <= 'z' ? cmd.letter - 32 : cmd.letter);
    const int n = commandCount(upper);
    if (n < 0) return true;
    const size_t count = cmd.numbers.size();
    if (n == 0 ? count == 0 : count > 0 && count % static_cast<size_t>(n) == 0) return true;
    logInfo("SVG path data ends at offset %zu of %zu: %c has %zu numbers, not whole runs of %d", at, d.size(),
            cmd.letter, count, n);
    if (n > 0) cmd.numbers.resize(count - count % static_cast<size_t>(n));
    return false;
}
}  // namespace

bool nextSvgPathToken(std::string_view t, size_t& pos, SvgPathToken& token) {
    size_t start = pos;
    bool dot = false;
    auto give = [&](size_t offset, size_t length, size_t next) {
        token = {offset, length};
        pos = next;
        return true;
    };
    for (size_t i = pos; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if ((c >= '0' && c <= '9') || c == 'e' || c == 'E') continue;
        if (c == '.') {
            // A second dot starts the next number.
            if (!dot) {
                dot = true;
                continue;
            }
            return give(start, i - start, i);
        }
        if (c == '-' || c == '+') {
            if (i > start && (t[i - 1] == 'e' || t[i - 1] == 'E')) continue;
            if (i > start) return give(start, i - start, i);
            continue;
        }
        if (c == ',') {
            if (i > start) return give(start, i - start, i);
            // A comma stands between two numbers only, one at most: any other is an error, a
            // token that reads as no number and ends the path data there.
            size_t before = i, after = i + 1;
            while (before > 0 && t[before - 1] == ' ') --before;
            while (after < t.size() && t[after] == ' ') ++after;
            const bool afterNumber = before > 0 && ((t[before - 1] >= '0' && t[before - 1] <= '9') || t[before - 1] == '.');
            const bool beforeNumber = after < t.size() && ((t[after] >= '0' && t[after] <= '9') || t[after] == '.' ||
                                                           t[after] == '-' || t[after] == '+');
            if (!afterNumber || !beforeNumber) return give(i, 1, i + 1);
            start = i + 1;
            continue;
        }
        if (c < '!' || c > 127) {
            if (i > start) return give(start, i - start, i + 1);
            start = i + 1;
            continue;
        }
        if (i > start) return give(start, i - start, i);
        return give(i, 1, i + 1);  // a one-letter command
    }
    if (t.size() > start) return give(start, t.size() - start, t.size());
    pos = t.size();
    return false;
}

namespace {
// A command token's letter; x and X read as a relative moveto.
char tokenLetter(std::string_view d, const SvgPathToken& t) {
    const char c = d[t.offset];
    return c == 'x' || c == 'X' ? 'm' : c;
}
bool isMoveToken(std::string_view d, const SvgPathToken& t) {
    const char c = tokenLetter(d, t);
    return t.length == 1 && (c == 'm' || c == 'M');
}
}  // namespace

void SVGPath::build(const SvgAttributeMap& attributes) {
    parseAttributes(attributes);
    buildPoints();
    computeBounds();
}

void SVGPath::parseAttributes(const SvgAttributeMap& attributes) {
    if (!hasData) {
        auto it = attributes.find("d");
        data = it == attributes.end() ? std::string_view() : it->second;
        while (!data.empty() && data.front() == ' ') data.remove_prefix(1);
        hasData = true;
        firstOffset = 0;
    }
    readSubpath();
}

void SVGPath::readSubpath() {
    commands.clear();
    nextOffset = std::string_view::npos;
    size_t pos = firstOffset;
    SvgPathToken tok;
    if (!nextSvgPathToken(data, pos, tok)) return;
    // Path data begins with a moveto; anything else is an error at its start.
    if (!isMoveToken(data, tok)) {
        logInfo("SVG path data does not begin with a moveto");
        return;
    }
    const size_t base = tok.offset;
    SvgPathCommand cmd;
    cmd.letter = tokenLetter(data, tok);
    bool whole = true;
    while (nextSvgPathToken(data, pos, tok)) {
        if (isLetter(data[tok.offset]) && !(whole = keepWholeRuns(cmd, data, tok.offset))) break;
        // A letter that names no command is an error like any other: the data ends before it.
        if (isLetter(data[tok.offset]) && !knownCommand(tokenLetter(data, tok))) {
            logInfo("SVG path data ends at offset %zu of %zu: %c is no command", tok.offset, data.size(),
                    data[tok.offset]);
            whole = false;
            break;
        }
        if (isMoveToken(data, tok) && tok.offset - base >= 2) {
            nextOffset = tok.offset;
            break;
        }
        if (isLetter(data[tok.offset])) {
            commands.push_back(std::move(cmd));
            cmd = SvgPathCommand();
            cmd.letter = tokenLetter(data, tok);
        } else if ((cmd.letter == 'a' || cmd.letter == 'A') && cmd.numbers.size() % 7 >= 3 &&
                   cmd.numbers.size() % 7 <= 4 && tok.length > 1 && (data[tok.offset] == '0' || data[tok.offset] == '1')) {
            // An arc's flags are one digit each and need no separator ("a3 3 0 100 6" holds the
            // flags 1 and 0 and the x 0): the rest of the token is read again.
            cmd.numbers.push_back(static_cast<float>(data[tok.offset] - '0'));
            pos = tok.offset + 1;
        } else {
            // Path data is drawn up to its first error (a number that does not read, an arc flag
            // other than the one character 0 or 1): the commands whole by then, and no subpath
            // after it. A flag is a character, not a value: "1.0", "-0" and "+1" are errors.
            const size_t at = cmd.numbers.size() % 7;
            if ((cmd.letter == 'a' || cmd.letter == 'A') && (at == 3 || at == 4) &&
                (tok.length != 1 || (data[tok.offset] != '0' && data[tok.offset] != '1'))) {
                nextOffset = std::string_view::npos;
                break;
            }
            float value = 0;
            try {
                value = svgReadFloat(data.substr(tok.offset, tok.length));
            } catch (const SvgConversionError&) {
                nextOffset = std::string_view::npos;
                break;
            }
            cmd.numbers.push_back(value);
        }
    }
    if (whole && nextOffset == std::string_view::npos) keepWholeRuns(cmd, data, data.size());
    commands.push_back(std::move(cmd));
    // The previous subpath's end point makes a leading relative moveto absolute.
    if ((moveOffset.x != 0 || moveOffset.y != 0) && commands.front().letter == 'm' &&
        commands.front().numbers.size() >= 2) {
        commands.front().numbers[0] += moveOffset.x;
        commands.front().numbers[1] += moveOffset.y;
    }
}

bool SVGPath::hasMore() const { return nextOffset != std::string_view::npos && data.size() - nextOffset >= 3; }

std::unique_ptr<SVGPath> SVGPath::nextSubpath() const {
    auto next = std::make_unique<SVGPath>();
    next->data = data;
    next->hasData = true;
    next->firstOffset = nextOffset;
    if (tokenLetter(data, {nextOffset, 1}) == 'm') next->moveOffset = currentPoint;
    next->unfilled = unfilled;
    return next;
}

void SVGPath::buildPoints() {
    for (SvgPathCommand& cmd : commands) {
        const char upper = static_cast<char>(cmd.letter >= 'a' && cmd.letter <= 'z' ? cmd.letter - 32 : cmd.letter);
        const int n = commandCount(upper);
        if (n < 0) continue;
        const bool relative = cmd.letter != upper;
        if (n == 0) {
            runCommand(upper, nullptr, relative);
            continue;
        }
        const size_t runs = cmd.numbers.size() / static_cast<size_t>(n);
        if (upper == 'M' && runs > 0) {
            runCommand('M', cmd.numbers.data(), relative);
            for (size_t r = 1; r < runs; ++r) runCommand('L', cmd.numbers.data() + r * 2, relative);
            continue;
        }
        for (size_t r = 0; r < runs; ++r) runCommand(upper, cmd.numbers.data() + r * n, relative);
    }
    // A filled subpath is closed whether or not it ends with Z; without Z the current point stays
    // at its end, where a following relative moveto starts.
    if (moved_ && !unfilled) {
        const Vec2 end = currentPoint;
        closePath();
        currentPoint = end;
    }
    applyMatrixToContour(matrix, contour);
}

void SVGPath::runCommand(char c, const float* n, bool relative) {
    const Vec2 cp = currentPoint;
    auto pt = [&](int i) { return relative ? Vec2(n[i] + cp.x, n[i + 1] + cp.y) : Vec2(n[i], n[i + 1]); };
    if (c != 'M' && !moved_) return;  // nothing is drawn before the first moveto
    bool quad = false, cubic = false;
    switch (c) {
    case 'M': moveTo(pt(0)); break;
    case 'L': lineToPoint(pt(0)); break;
    case 'H': {
        const float x = relative ? n[0] + cp.x : n[0];
        setOutHandle({(2 * cp.x + x) / 3, cp.y}, -1);
        addPoint({x, cp.y}, {(2 * x + cp.x) / 3, cp.y}, kSvgUnsetPoint);
        currentPoint.x = x;
        break;
    }
    case 'V': {
        const float y = relative ? n[0] + cp.y : n[0];
        setOutHandle({cp.x, (2 * cp.y + y) / 3}, -1);
        addPoint({cp.x, y}, {cp.x, (2 * y + cp.y) / 3}, kSvgUnsetPoint);
        currentPoint.y = y;
        break;
    }
    case 'C': curveTo(pt(0), pt(2), pt(4)); cubic = true; break;
    case 'S': {
        Vec2 c1 = cp;
        if (lastWasCubic && !contour.points.empty()) c1 = contour.points.back() * 2 - contour.inHandles.back();
        curveTo(c1, pt(0), pt(2));
        cubic = true;
        break;
    }
    case 'Q': quadTo(pt(0), pt(2)); quad = true; break;
    case 'T': {
        Vec2 q = cp;
        if (lastWasQuadratic) q = cp * 2 - lastQuadControl_;
        quadTo(q, pt(0));
        quad = true;
        break;
    }
    case 'Z': closePath(); break;
    case 'A': {
        const Vec2 end = relative ? Vec2(n[5] + cp.x, n[6] + cp.y) : Vec2(n[5], n[6]);
        arcTo(n[0], n[1], n[2], n[3], n[4], end);
        currentPoint = end;
        break;
    }
    default: break;
    }
    lastWasQuadratic = quad;
    lastWasCubic = cubic;
}

void SVGPath::moveTo(const Vec2& p) {
    // A second moveto inside one subpath only happens when it stands within the first 2 characters.
    startPoint = currentPoint = p;
    addPoint(p, kSvgUnsetPoint, kSvgUnsetPoint);
    moved_ = true;
}

void SVGPath::lineToPoint(const Vec2& p) {
    lineTo(currentPoint.x, currentPoint.y, p.x, p.y);
    currentPoint = p;
}

void SVGPath::curveTo(const Vec2& c1, const Vec2& c2, const Vec2& p) {
    setOutHandle(c1, -1);
    addPoint(p, c2, kSvgUnsetPoint);
    currentPoint = p;
}

void SVGPath::quadTo(const Vec2& q, const Vec2& p) {
    // Exact degree elevation of the quadratic.
    const Vec2 p0 = currentPoint;
    const float k = 2.0f / 3.0f;
    setOutHandle(p0 + (q - p0) * k, -1);
    addPoint(p, p + (q - p) * k, kSvgUnsetPoint);
    lastQuadControl_ = q;
    currentPoint = p;
}

void SVGPath::closePath() {
    // A last point within rounding of the start is the start: curves and arcs drawn back to it, or
    // relative steps summed, land a few float steps off, and the closing line would be a sliver.
    if (!contour.points.empty()) {
        float extent = 0;
        for (const Vec2& p : contour.points)
            extent = std::max({extent, std::fabs(p.x - startPoint.x), std::fabs(p.y - startPoint.y)});
        const float slack = extent * 1e-5f;
        Vec2& last = contour.points.back();
        if (contour.points.size() > 1 && std::fabs(last.x - startPoint.x) <= slack &&
            std::fabs(last.y - startPoint.y) <= slack) {
            contour.inHandles.back() = contour.inHandles.back() + (startPoint - last);
            last = startPoint;
            currentPoint = startPoint;
        }
    }
    if (!(currentPoint == startPoint)) lineTo(currentPoint.x, currentPoint.y, startPoint.x, startPoint.y);
    contour.closed = 1;
    currentPoint = startPoint;
}

float vectorAngle(const Vec2& u, const Vec2& v) {
    float d = (u.x * v.x + u.y * v.y) / (u.length() * v.length());
    if (!(d >= -1.0f)) d = -1.0f;  // NaN as well
    if (d > 1.0f) d = 1.0f;
    float a = std::acos(d);
    return u.x * v.y - u.y * v.x < 0 ? -a : a;
}

void SVGPath::arcTo(float rx, float ry, float angle, float largeArc, float sweep, const Vec2& p) {
    const Vec2 p0 = currentPoint;
    if (p0 == p) return;
    if (rx == 0 || ry == 0) {
        lineTo(p0.x, p0.y, p.x, p.y);
        return;
    }
    const float phi = angle * kPi / 180.0f;
    const float cphi = std::cos(phi), sphi = std::sin(phi);
    const float dx2 = (p0.x - p.x) / 2, dy2 = (p0.y - p.y) / 2;
    const float x1 = cphi * dx2 + sphi * dy2;
    const float y1 = cphi * dy2 - sphi * dx2;
    const float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        const float s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const float den = x1 * x1 * ry * ry + y1 * y1 * rx * rx;
    float coef = den > 0 ? std::sqrt(std::max(0.0f, (rx * rx * ry * ry - den) / den)) : 0.0f;
    if (largeArc == sweep) coef = -coef;
    const float cxp = coef * rx * y1 / ry;
    const float cyp = -coef * ry * x1 / rx;
    const Vec2 centre(cphi * cxp - sphi * cyp + (p.x + p0.x) / 2, cphi * cyp + sphi * cxp + (p.y + p0.y) / 2);
    const Vec2 u((x1 - cxp) / rx, (y1 - cyp) / ry), v((-x1 - cxp) / rx, (-y1 - cyp) / ry);
    const float theta1 = vectorAngle({1, 0}, u);
    float delta = std::fmod(vectorAngle(u, v), kTwoPi);
    if (sweep == 0) delta -= kTwoPi;
    const float k = std::fabs(delta);
    const float swept = ((largeArc == 1 && k < kPi) || (largeArc != 1 && k > kPi)) ? kTwoPi - k : delta;
    float step = std::fabs(swept) * 0.125f;
    if (sweep == 0) step = -step;
    appendArcPieces(rx, ry, centre, theta1, step, phi, 8);
}

void SVGPath::appendArcPieces(float rx, float ry, const Vec2& c, float theta, float step, float phi, int n) {
    const float cphi = std::cos(phi), sphi = std::sin(phi);
    auto at = [&](float t) {
        return Vec2(c.x + rx * cphi * std::cos(t) - ry * sphi * std::sin(t),
                    c.y + rx * sphi * std::cos(t) + ry * cphi * std::sin(t));
    };
    auto deriv = [&](float t) {
        return Vec2(-rx * cphi * std::sin(t) - ry * sphi * std::cos(t),
                    -rx * sphi * std::sin(t) + ry * cphi * std::cos(t));
    };
    const float half = std::tan(step / 2);
    const float alpha = std::sin(step) * (std::sqrt(4 + 3 * half * half) - 1) / 3;
    for (int i = 0; i < n; ++i) {
        const float t1 = theta, t2 = theta + step;
        setOutHandle(at(t1) + deriv(t1) * alpha, -1);
        addPoint(at(t2), at(t2) - deriv(t2) * alpha, kSvgUnsetPoint);
        theta = t2;
    }
}
