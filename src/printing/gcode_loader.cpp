/*
 * Turns G-code text into blocks of triangle-strip prisms and a time estimate. load cuts the file
 * into lines, and parseLine updates the modal state (position, feed rate, relative modes) that
 * later lines build on, so lines must be parsed in file order. Moves pass through addMove, and
 * those that advance E go on to addPrism, which appends points to the newest block and widens the
 * model's bounds and the shared feed-rate range. Colours are computed after the last line, since
 * they depend on the final range.
 */
#include "printing/gcode_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"

namespace printing {

namespace {

constexpr float kBead = 0.3f;  // prism height and half width, mm

}  // namespace

// The letter-number words of one line, comments removed; only upper-case letters start words.
struct GCodeFileLoader::Words {
    bool has[26] = {};
    bool seen[26] = {};  // the letter occurs, with or without a valid number (G28 Z)
    float value[26] = {};
    bool present(char c) const { return has[c - 'A']; }
    float operator[](char c) const { return value[c - 'A']; }
};

namespace {

using Words = GCodeFileLoader::Words;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a number at p (blanks and one '+' allowed first): sign, digits and a point, no exponent,
// so "X10E5" is X10 and E5. False for a malformed or out-of-range number; end is set past the
// characters the number spans.
bool readNumber(const char* p, const char* e, float& out, const char*& end) {
    while (p < e && isBlank(*p)) ++p;
    if (p < e && *p == '+') ++p;
    const char* q = p;
    while (q < e && ((*q >= '0' && *q <= '9') || *q == '.' || *q == '-')) ++q;
    // Set even when the number is malformed, so that the caller skips those characters too.
    end = q;
    if (q == p) return false;
    // Only the leading valid part counts: "1.2.3" reads as 1.2, and end still lies past the whole
    // run.
    const auto r = std::from_chars(p, q, out, std::chars_format::fixed);
    return r.ec == std::errc() && std::isfinite(out);
}

Words splitWords(std::string_view line) {
    Words w;
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e) {
        const char c = *p;
        if (c == ';') break;
        if (c == '(') {
            while (p < e && *p != ')') ++p;
            // An unclosed parenthesis swallows the rest of the line.
            if (p < e) ++p;
            continue;
        }
        if (c >= 'A' && c <= 'Z') {
            float v = 0;
            const char* end = p + 1;
            w.seen[c - 'A'] = true;
            // The first valid number for a letter wins: "X1 X2" gives 1, while a malformed first
            // one leaves the place free for a later one.
            if (readNumber(p + 1, e, v, end) && !w.has[c - 'A']) {
                w.has[c - 'A'] = true;
                w.value[c - 'A'] = v;
            }
            p = end > p ? end : p + 1;
            continue;
        }
        ++p;
    }
    return w;
}

// The G or M number of a word when it is a whole number, else -1.
int commandNumber(const Words& w, char letter) {
    if (!w.present(letter)) return -1;
    const float v = w[letter];
    // The range check comes before the cast, and fractions are refused, so "G92.1" is not taken
    // for G92.
    if (v < 0 || v > 1000 || v != std::floor(v)) return -1;
    return static_cast<int>(v);
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 unitOrSelf(const Vec3& v) {
    const float len = v.length();
    return len > 0.f ? v / len : v;
}

}  // namespace

GCodeFileLoader::GCodeFileLoader(std::shared_ptr<GCODEModelsContainer> model) : model_(std::move(model)) {
    if (model_ && !model_->blocks.empty()) GCODEModelsContainer::clear(model_.get());
}

bool GCodeFileLoader::load(const std::string& path) {
    if (!model_) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st {};
    // Opening a directory for reading can succeed, so anything but a regular file is turned away
    // here, before the model is touched.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    logInfo("Loading GCode file");
    const uint64_t started = platform::clock().now();
    startParse();
    // A small read buffer, left unfilled: it stays in the cache and in pages the heap already
    // has, where a large zeroed one cost a page fault per 4 kB on every load.
    constexpr size_t kReadBytes = 64 * 1024;
    const std::unique_ptr<char[]> buf(new char[kReadBytes]);
    std::string carry;   // start of a line that crossed a read
    bool carryLong = false;
    uint64_t lines = 0;
    bool pendingLine = false;  // bytes seen since the last line feed
    for (;;) {
        const size_t n = std::fread(buf.get(), 1, kReadBytes, f);
        if (n == 0) break;
        const char* p = buf.get();
        const char* e = p + n;
        while (p < e) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)));
            const char* stop = nl ? nl : e;
            // A line that lies whole within the buffer is parsed in place; one that crosses a read
            // is gathered in carry.
            if (!nl || !carry.empty() || carryLong) {
                // Keeps carry within the limit: with 60000 bytes held, 5536 more are taken and the
                // remainder is dropped.
                const size_t room = kMaxLineBytes - std::min(kMaxLineBytes, carry.size());
                const size_t take = std::min(room, static_cast<size_t>(stop - p));
                carry.append(p, take);
                if (take < static_cast<size_t>(stop - p)) carryLong = true;
            }
            pendingLine = true;
            if (!nl) break;
            std::string_view line = (!carry.empty() || carryLong)
                                        ? std::string_view(carry)
                                        : std::string_view(p, std::min(kMaxLineBytes, static_cast<size_t>(nl - p)));
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            parseLine(line);
            ++lines;
            carry.clear();
            carryLong = false;
            pendingLine = false;
            p = nl + 1;
        }
    }
    // A last line without a line feed is waiting in carry: "G28", line feed, "G1 X5" counts as two
    // lines.
    if (pendingLine) {
        std::string_view line(carry);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        parseLine(line);
        ++lines;
    }
    std::fclose(f);
    finishParse(lines);
    logInfo("Finished GCode file = %f", static_cast<double>(platform::clock().now() - started) / 1000.0);
    // Set last, because draw does nothing until then and needs the finished colours.
    model_->ready = true;
    return true;
}

void GCodeFileLoader::startParse() {
    model_->blocks.emplace_back();
    // Set again after each new block, so block_ refers to the one being filled.
    block_ = &model_->blocks.back();
    blockPointCount_ = 0;
}

void GCodeFileLoader::finishParse(uint64_t lines) {
    model_->lineCount = static_cast<uint32_t>(std::min<uint64_t>(lines, UINT32_MAX));
    model_->recolourAll();
}

void GCodeFileLoader::parseLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    // N is let through because a line number may precede the command, as in "N10 G1 X5".
    if (i >= line.size() || (line[i] != 'G' && line[i] != 'M' && line[i] != 'N')) return;
    const Words w = splitWords(line.substr(i));
    const int g = commandNumber(w, 'G');
    if (g < 0) {
        const int m = commandNumber(w, 'M');
        if (m == 82) relativeE_ = false;
        if (m == 83) relativeE_ = true;
        return;
    }
    switch (g) {
        case 0:
        case 1:
            addMove(w);
            break;
        case 28: {
            // Tests seen and not has, since axes are named here without numbers: "G28 Z" zeroes z
            // and keeps x and y.
            const bool x = w.seen['X' - 'A'], y = w.seen['Y' - 'A'], z = w.seen['Z' - 'A'];
            const bool all = !x && !y && !z;
            if (all || x) current_.x = 0;
            if (all || y) current_.y = 0;
            if (all || z) current_.z = 0;
            previous_ = current_;
            break;
        }
        case 90:
            relative_ = false;
            break;
        case 91:
            relative_ = true;
            break;
        // Renames the present position without moving. After "G92 E0", an absolute "E0.5" counts
        // as an advance again.
        case 92:
            if (w.present('X')) current_.x = w['X'];
            if (w.present('Y')) current_.y = w['Y'];
            if (w.present('Z')) current_.z = w['Z'];
            if (w.present('E')) ePosition_ = w['E'];
            break;
        default:  // G21 (millimetres) and everything else change nothing here
            break;
    }
}

void GCodeFileLoader::addMove(const Words& w) {
    ++moveLines_;
    previous_ = current_;
    Vec3 next = current_;
    static const char kAxes[3] = {'X', 'Y', 'Z'};
    // From X 10, "X5" leads to 15 in relative mode and to 5 in absolute mode.
    for (int a = 0; a < 3; ++a)
        if (w.present(kAxes[a])) next[a] = relative_ ? next[a] + w[kAxes[a]] : w[kAxes[a]];
    // A relative sum that overflows keeps the axis where it was.
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(next[a])) next[a] = current_[a];
    current_ = next;
    // The rate holds for later moves until another F, and applies to this line's own move too.
    if (w.present('F') && w['F'] >= 0.f) feedRate_ = w['F'];

    bool drawn = false;
    if (w.present('E')) {
        // G91 makes E relative as well; G90 does not undo M83.
        const bool rel = relativeE_ || relative_;
        const float e = rel ? ePosition_ + w['E'] : w['E'];
        // A retraction from 5 to 4 is not drawn but is remembered, so the return to 5 counts as an
        // advance; without XY travel addPrism then drops it.
        drawn = e > ePosition_;
        if (std::isfinite(e)) ePosition_ = e;
    }
    if (drawn) addPrism(previous_, current_);
    if (feedRate_ > 0.f) {
        const float dx = current_.x - previous_.x, dy = current_.y - previous_.y, dz = current_.z - previous_.z;
        // F is in millimetres per minute: 30 mm at F1800 is 30 / (1800 / 60) = 1 second.
        const float t = std::sqrt(dx * dx + dy * dy + dz * dz) / (feedRate_ / 60.f);
        if (std::isfinite(t)) model_->printTime += t;
    }
}

void GCodeFileLoader::addPrism(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Drops moves without XY travel, and the negated test also catches NaN.
    if (!(len > 0.f) || !std::isfinite(len)) return;
    // Points to the right of travel: a move along +x gives (0, -0.3, 0).
    const Vec3 s{dy / len * kBead, -dx / len * kBead, 0.f};
    const Vec3 top0{a.x, a.y, a.z + kBead}, top1{b.x, b.y, b.z + kBead};
    // One strip covers the right side, the underside and the left side. The doubled first and last
    // points make empty triangles that join neighbouring prisms.
    const Vec3 p[10] = {top0, top0, top1, a + s, b + s, a - s, b - s, top0, top1, top1};
    const Vec3 n1 = unitOrSelf(Vec3::cross(p[2] - p[1], p[3] - p[1]));
    const Vec3 n2 = unitOrSelf(Vec3::cross(p[4] - p[3], p[5] - p[3]));
    const Vec3 n3 = unitOrSelf(Vec3::cross(p[6] - p[1], p[5] - p[1]));
    const Vec3 up{0, 1, 0}, right = (n1 + n2) * 0.5f, left = (n2 + n3) * 0.5f;
    const Vec3 n[10] = {up, up, up, right, right, left, left, up, up, up};
    // Checked before anything is stored, so a rejected prism leaves range, bounds and blocks
    // unchanged.
    for (int i = 0; i < 10; ++i)
        if (!finite(p[i]) || !finite(n[i])) return;

    // Only drawn moves widen the range; fast travel does not stretch the colour scale.
    toolpathValueMin = std::min(toolpathValueMin, feedRate_);
    toolpathValueMax = std::max(toolpathValueMax, feedRate_);
    // Tested before a prism is added, so its ten points stay in one block, as drawing by whole
    // moves requires.
    if (blockPointCount_ >= kToolpathBlockLimit) {
        model_->blocks.emplace_back();
        block_ = &model_->blocks.back();
        blockPointCount_ = 0;
    }
    for (const Vec3& q : p)
        for (int a = 0; a < 3; ++a) {
            model_->low[a] = std::min(model_->low[a], q[a]);
            model_->high[a] = std::max(model_->high[a], q[a]);
        }
    // Points, normals and values grow in step, so one index means the same point in all three.
    block_->points.insert(block_->points.end(), p, p + 10);
    block_->normals.insert(block_->normals.end(), n, n + 10);
    block_->values.insert(block_->values.end(), 10, feedRate_);
    blockPointCount_ += 10;
    model_->pointCount += 10;
    ++drawnMoves_;
}

}  // namespace printing
