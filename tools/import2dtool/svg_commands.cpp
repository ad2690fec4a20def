// import2dtool's SVG commands: outlines FILE.svg (JSON), svg FILE OUT.svg, dump FILE FOLDER.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "import2d/artwork_import.h"
#include "import2d/svg/svg_reader.h"
#include "outlines/outline_json.h"

namespace {

// ORing with 32 turns an ASCII capital into its small letter, so "A.SVG" passes: 'S' is 83 and 83
// | 32 is 115, 's'. The size test has to come first, because a name without an extension has no
// characters 1 to 3.
bool isSvgName(const std::string& path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext.size() == 4 && (ext[1] | 32) == 's' && (ext[2] | 32) == 'v' && (ext[3] | 32) == 'g';
}

// Writes one [minX,minY,maxX,maxY] per path in the order of paths, and "[]" for no paths. The box
// is the first contour's; the path's own bounds serve when it has no contours.
std::string boxesJson(const std::vector<BezierPath>& paths) {
    std::string out = "[";
    // A %.9g number takes at most 16 characters, as in -1.23456789e-308, so four of them with
    // brackets and commas stay within 70.
    char buf[160];
    for (size_t i = 0; i < paths.size(); ++i) {
        const boundingBox& b = paths[i].contours.empty() ? paths[i].bounds : paths[i].contours[0].bounds;
        std::snprintf(buf, sizeof buf, "%s[%.9g,%.9g,%.9g,%.9g]", i ? "," : "", b.minX, b.minY, b.maxX, b.maxY);
        out += buf;
    }
    return out + "]";
}

int printOutlines(const std::string& path) {
    std::vector<BezierPath> paths;
    ArtworkReadNotes notes;
    if (!loadSvgOutlines(path, paths, &notes)) {
        std::fprintf(stderr, "cannot read %s: %s %s %s\n", path.c_str(), notes.refusalKey.c_str(),
                     notes.refusalDetail.c_str(), notes.refusalDetail2.c_str());
        return 1;
    }
    // These two notes go to stderr and leave the exit code at 0; stdout then holds nothing but the
    // JSON.
    if (!notes.unread.empty()) std::fprintf(stderr, "ignored, not usable numbers: %s\n", notes.unread.c_str());
    if (notes.nestedLeftOut > 0)
        std::fprintf(stderr, "left out, nested too deep: %zu groups with what they hold\n", notes.nestedLeftOut);
    std::printf("{\"outlines\":%s,\n\"boxes\":%s}\n", outlineJsonText(paths).c_str(), boxesJson(paths).c_str());
    return 0;
}

// Path data of one shape's contours: cubic pieces from the handle offsets.
std::string pathData(const BezierPath& p) {
    std::string d;
    char buf[256];
    for (const BezierContour& c : p.contours) {
        const size_t n = c.points.size();
        // A single point has no piece to draw. If this skips every contour, the result is an empty
        // string and writeSvg leaves the path out.
        if (n < 2) continue;
        std::snprintf(buf, sizeof buf, "M%.9g %.9g", c.points[0].x, c.points[0].y);
        d += buf;
        // Four points give four pieces when closed, the last running from point 3 to (3 + 1) % 4 =
        // 0, and three pieces when open.
        const size_t pieces = c.closed ? n : n - 1;
        for (size_t i = 0; i < pieces; ++i) {
            const size_t j = (i + 1) % n;
            // Handles are offsets from their own point, while the C command takes absolute
            // positions: point (10, 0) with out handle (2, 1) gives the control point (12, 1).
            const Vec2 a = c.points[i] + c.outHandles[i], b = c.points[j] + c.inHandles[j];
            std::snprintf(buf, sizeof buf, " C%.9g %.9g %.9g %.9g %.9g %.9g", a.x, a.y, b.x, b.y, c.points[j].x,
                          c.points[j].y);
            d += buf;
        }
        d += c.closed ? " Z " : " ";
    }
    return d;
}

int writeSvg(const std::string& path, const std::string& outPath) {
    SVGContainer reader(path);
    std::vector<BezierPath> paths;
    reader.collectOutlines(paths);
    // The test stands after collecting, so a refusal at either step returns before the output file
    // is touched.
    if (reader.failed()) {
        std::fprintf(stderr, "cannot read %s%s\n", path.c_str(),
                     reader.refusal() == SVGContainer::Refusal::CrossingsTooMany
                         ? ": too complex, its outlines cross themselves too often"
                         : "");
        return 1;
    }
    // Same size as the source: its width and height are copied when present.
    std::string root = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    {
        // The inner block closes the source before the output is written, which matters when both
        // names are the same file.
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string text = normalizeSvgText(svgTextAsUtf8(std::move(bytes)));
        const size_t at = text.find("<svg");
        if (at != std::string::npos) {
            SvgAttributeMap attributes;
            SVGContainer::parseTagAttributes(std::string_view(text).substr(at, text.find('>', at) - at), attributes);
            for (const char* key : {"width", "height"}) {
                auto it = attributes.find(key);
                // Values are copied as text, so a unit such as "20mm" is kept.
                if (it != attributes.end()) root += std::string(" ") + key + "=\"" + std::string(it->second) + "\"";
            }
        }
    }
    // The outlines are in millimetres from the document's corner.
    if (reader.documentSize.x > 0 && reader.documentSize.y > 0) {
        char box[96];
        std::snprintf(box, sizeof box, " viewBox=\"0 0 %.9g %.9g\"", reader.documentSize.x, reader.documentSize.y);
        root += box;
    }
    std::string why;
    ReplaceOptions options;
    options.failure = &why;
    const bool written = writeFileReplacing(
        outPath,
        [&](std::ostream& out) {
            out << root << ">\n";
            // Each shape a path of its own: the reader gives every shape in the even-odd form, and
            // shapes that overlap must add up, not cut holes in one another.
            for (const BezierPath& p : paths) {
                const std::string d = pathData(p);
                if (!d.empty()) out << "<path fill-rule=\"evenodd\" fill=\"black\" d=\"" << d << "\"/>\n";
            }
            out << "</svg>\n";
            // Handing back the stream's state makes a failed write, such as on a full disk, count
            // as not written.
            return static_cast<bool>(out);
        },
        options);
    if (!written) std::fprintf(stderr, "%s\n", why.empty() ? ("cannot write " + outPath).c_str() : why.c_str());
    return written ? 0 : 1;
}

int dump(const std::string& path, const std::string& folder) {
    SVGContainer reader(path);
    // The dump shows the items as scanned (absolute handles).
    if (reader.failed()) return 1;
    // Only the stem is used: "art/logo.svg" is dumped to "logo.txt" in the folder.
    return reader.dumpContours(folder, std::filesystem::path(path).stem().string() + ".txt") ? 0 : 1;
}

}  // namespace

// -1 when the command is not one of these.
int svgCommand(int argc, char** argv) {
    if (argc < 3) return -1;
    const std::string cmd = argv[1];
    try {
        // With another extension "outlines" falls through to -1, so the caller can still try the
        // command elsewhere.
        if (cmd == "outlines" && isSvgName(argv[2])) return printOutlines(argv[2]);
        if (cmd == "svg" && argc >= 4) return writeSvg(argv[2], argv[3]);
        if (cmd == "dump" && argc >= 4) return dump(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return -1;
}
