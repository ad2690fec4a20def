/*
 * Converts Bezier outlines to and from JSON text. Loading reads the whole file into a string and
 * hands it to the parser, which checks the shape of each level before going deeper and stops at
 * the first mismatch, leaving a message in error. Writing builds the text by hand, without a
 * rapidjson document, under the same keys the parser looks up. No state is kept between calls.
 */
#include "outlines/outline_json.h"

#include "platform/json_parse.h"
#include "app/core/file_system.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>

namespace {

// An absent key is success with an empty list, so the caller can't tell it from an empty array.
// The contour must already be known to be an object, as HasMember requires.
bool readPairs(const rapidjson::Value& contour, const char* key, std::vector<Vec2>& out, std::string& error) {
    out.clear();
    if (!contour.HasMember(key)) return true;
    const rapidjson::Value& list = contour[key];
    if (!list.IsArray()) {
        error = std::string("\"") + key + "\" is not a list";
        return false;
    }
    for (const rapidjson::Value& v : list.GetArray()) {
        // The order matters: Size and the indexing are valid only once IsArray has held and the
        // size is 2.
        if (!v.IsArray() || v.Size() != 2 || !v[0].IsNumber() || !v[1].IsNumber()) {
            error = std::string("\"") + key + "\" holds an entry that is not a number pair";
            return false;
        }
        out.emplace_back(static_cast<float>(v[0].GetDouble()), static_cast<float>(v[1].GetDouble()));
    }
    return true;
}

void appendNumber(std::string& out, float v) {
    char buf[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float,
    // whatever the locale: 0.1f becomes 0.1. It writes no terminator, hence the append up to
    // r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendPairs(std::string& out, const std::vector<Vec2>& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += '[';
        appendNumber(out, list[i].x);
        out += ',';
        appendNumber(out, list[i].y);
        out += ']';
    }
    out += ']';
}

}  // namespace

// Appends to paths without clearing it, so entries from an earlier call stay in front.
bool parseOutlineJson(const std::string& text, std::vector<BezierPath>& paths, std::string& error) {
    rapidjson::Document doc;
    if (const platform::JsonParseResult r = platform::parseJson(doc, text); !r) {
        error = std::string("JSON error at offset ") + std::to_string(r.offset) + ": " + r.message();
        return false;
    }
    if (!doc.IsObject() || !doc.HasMember("paths") || !doc["paths"].IsArray()) {
        error = "no \"paths\" list";
        return false;
    }
    for (const rapidjson::Value& p : doc["paths"].GetArray()) {
        if (!p.IsObject() || !p.HasMember("contours") || !p["contours"].IsArray()) {
            error = "a path without a \"contours\" list";
            return false;
        }
        BezierPath path;
        for (const rapidjson::Value& c : p["contours"].GetArray()) {
            if (!c.IsObject()) {
                error = "a contour that is not an object";
                return false;
            }
            std::vector<Vec2> pts, in, out;
            if (!readPairs(c, "points", pts, error) || !readPairs(c, "in", in, error) ||
                !readPairs(c, "out", out, error))
                return false;
            // Shorter handle lists are fine: with three points and two "in" pairs, the third point
            // gets a default Vec2.
            if (in.size() > pts.size() || out.size() > pts.size()) {
                error = "more handles than points";
                return false;
            }
            BezierContour contour;
            for (size_t i = 0; i < pts.size(); ++i)
                contour.addPoint(pts[i], i < in.size() ? in[i] : Vec2(), i < out.size() ? out[i] : Vec2());
            // Anything but a literal true leaves the contour open: a missing key, false, or the
            // number 1.
            contour.closed = c.HasMember("closed") && c["closed"].IsBool() && c["closed"].GetBool() ? 1 : 0;
            path.addContour(std::move(contour));
        }
        // Reached only when every contour of the path was read, so a failure never leaves a
        // partial path behind.
        paths.push_back(std::move(path));
    }
    return true;
}

bool loadOutlineJson(const std::string& file, std::vector<BezierPath>& paths, std::string& error) {
    std::string text;
    if (!readFileToString(file, text)) {
        error = "cannot read " + file;
        return false;
    }
    return parseOutlineJson(text, paths, error);
}

std::string outlineJsonText(const std::vector<BezierPath>& paths) {
    std::string out = "{\"paths\":[\n";
    for (size_t p = 0; p < paths.size(); ++p) {
        out += " {\"contours\":[\n";
        const auto& contours = paths[p].contours;
        for (size_t c = 0; c < contours.size(); ++c) {
            out += "  {\"closed\":";
            out += contours[c].closed ? "true" : "false";
            out += ",\"points\":";
            appendPairs(out, contours[c].points);
            out += ",\"in\":";
            appendPairs(out, contours[c].inHandles);
            out += ",\"out\":";
            appendPairs(out, contours[c].outHandles);
            // JSON allows no trailing comma, so the last contour, like the last path below, ends
            // without one.
            out += c + 1 < contours.size() ? "},\n" : "}\n";
        }
        out += p + 1 < paths.size() ? " ]},\n" : " ]}\n";
    }
    out += "]}\n";
    return out;
}
