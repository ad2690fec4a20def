// Developer tool for 2D artwork files: dumps Plenara documents, extracts their thumbnails and
// prints the outlines a document emits.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "app/core/file_system.h"
#include "import2d/plenara/cutter.h"
#include "import2d/plenara/document.h"
#include "import2d/plenara/emf.h"
#include "platform/gfx.h"
#include "platform/log.h"
#include "platform/window.h"

#include <SDL.h>

namespace {

// Used for display only; dumpList() prints the number beside the name, so a code shown as
// "unknown" can still be told apart.
const char* kindName(int code) {
    switch (code) {
    case 1: return "rect";
    case 2: return "polygon";
    case 3: return "polyline";
    case 4: return "freehand";
    case 5: return "group";
    case 6: return "letter";
    case 7: return "text";
    default: return "unknown";
    }
}

// Calls itself for the children of a group, one level deeper, with two spaces of indent per level.
// Deleted and invalid shapes are listed too, with a mark at the end of their line.
void dumpList(const ShapeList& list, int depth) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    for (size_t i = 0; i < list.shapes.size(); ++i) {
        const Shape& s = list.shapes[i];
        const InternalShape& in = *s.internal;
        const Matrix2D& t = s.transform;
        std::printf("%s[%zu] %s type=%d record=%d offset=%d size=%d name=\"%s\" transform=(%g %g %g %g %g %g)%s%s\n",
                    pad.c_str(), i, kindName(in.typeCode), in.typeCode, s.recordKind, s.recordOffset, s.recordSize,
                    in.name.c_str(), t.a, t.b, t.c, t.d, t.tx, t.ty, s.deleted ? " deleted" : "",
                    in.valid ? "" : " invalid");
        // The casts go by class, not by typeCode, so a class derived from the polygon shape gets
        // this line as well.
        if (const auto* p = dynamic_cast<const InternalShape_polygon*>(&in)) {
            size_t points = 0;
            for (const ShapeContour& c : p->geometry.contours) points += c.points.size();
            std::printf("%s    contours=%zu points=%zu", pad.c_str(), p->geometry.contours.size(), points);
            // A letter holds a second set of contours in letterGeometry; its count is printed
            // beside that of geometry so the two can be compared.
            if (const auto* l = dynamic_cast<const InternalShape_letter*>(&in))
                std::printf(" char=%d storedContours=%zu", l->charCode, l->letterGeometry.contours.size());
            std::printf("\n");
        }
        // A text is tested inside the group branch, so its content is printed first and its
        // children follow like those of any group.
        if (const auto* g = dynamic_cast<const InternalShape_group*>(&in)) {
            if (const auto* t2 = dynamic_cast<const InternalShape_text*>(&in))
                std::printf("%s    text=\"%s\"\n", pad.c_str(), t2->content().c_str());
            dumpList(g->children, depth + 1);
        }
    }
}

// Checks the file with a throwaway document first, so doc is touched only once the format is
// accepted. It prints the reason for a failure itself; callers just return 1.
bool loadDocument(const char* path, PlenaraDocument& doc) {
    PlenaraDocument sniff;
    if (!sniffPlenaraFile(sniff, path)) {
        std::fprintf(stderr, "%s: not a Plenara document\n", path);
        return false;
    }
    if (!doc.load(path)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return false;
    }
    return true;
}

int dump(const char* path) {
    PlenaraDocument doc;
    if (!loadDocument(path, doc)) return 1;
    std::printf("header: %s\nversion: %d\nloaded: %s\nend: %d\nsections:", doc.headerText.c_str(),
                doc.formatVersion, doc.isLoaded ? "yes" : "no", doc.endPosition);
    // Section n is bit n - 1 of the mask, so a value of 5 prints "1 3".
    for (int n = 1; n <= 12; ++n)
        if (doc.body.sectionsRead & (1u << (n - 1))) std::printf(" %d", n);
    std::printf("\nshapes: %zu\n", doc.layers().size());
    dumpList(doc.layers(), 1);
    return 0;
}

// Works on the raw bytes without loading the document. The output is written only after a
// thumbnail has been extracted, so a failure before that leaves an existing file alone.
int thumb(const char* path, const char* out) {
    std::vector<uint8_t> bytes, png;
    if (!readWholeFile(path, bytes)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    if (!extractPlenaraThumbnail(bytes, png)) {
        std::fprintf(stderr, "%s: no version-5 thumbnail\n", path);
        return 1;
    }
    // The view only points into png, which must stay alive and unchanged until the write returns.
    if (!writeFileReplacing(out, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))) {
        std::fprintf(stderr, "%s: cannot write\n", out);
        return 1;
    }
    std::printf("thumbnail: %zu bytes\n", png.size());
    return 0;
}

// Prints every contour with all its points on one line. %g keeps six significant digits, so
// 1234.5678 appears as 1234.57.
int outlines(const char* path) {
    PlenaraDocument doc;
    if (!loadDocument(path, doc)) return 1;
    const std::vector<BezierPath> paths = doc.emitOutlines();
    std::printf("paths: %zu\n", paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::printf("path %zu: contours=%zu\n", i, paths[i].contours.size());
        for (size_t k = 0; k < paths[i].contours.size(); ++k) {
            const BezierContour& c = paths[i].contours[k];
            std::printf("  contour %zu: points=%zu closed=%d tag=%d:", k, c.points.size(), c.closed, c.sourceIndex);
            for (const Vec2& p : c.points) std::printf(" (%g,%g)", p.x, p.y);
            std::printf("\n");
        }
    }
    return 0;
}

// The whole document's bounds as the clip box, commands for every live shape.
int cutter(int argc, char** argv) {
    // Runs in three stages: collect the outlines, turn them into command text, then optionally
    // wrap that text as a job. --raw affects only how the result is printed.
    PlenaraDocument doc;
    if (!loadDocument(argv[2], doc)) return 1;
    bool relative = false, raw = false, job = false;
    unsigned f = 0, sv = 0;
    int a = 0, c = 0;
    // Starts at 3, after the program, the command and the file. Options it does not know are
    // passed over.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--relative") relative = true;
        else if (arg == "--raw") raw = true;
        else if (arg == "--job" && i + 1 < argc) {
            // All four numbers must parse, or the command ends with 2 before any temporary folder
            // exists. "30,2,1,0" gives f=30, sv=2, a=1 and c=0; the last two are used as flags.
            job = std::sscanf(argv[++i], "%u,%u,%d,%d", &f, &sv, &a, &c) == 4;
            if (!job) return 2;
        }
    }
    std::string folder;
    // mkdtemp writes the final name over the X characters, so this must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/import2dtool-XXXXXX";
    // Relative mode is passed to the writer through a marker file in its folder, not as an
    // argument, so the marker must exist before the writer runs.
    if (relative) {
        if (!mkdtemp(tmpl)) return 1;
        folder = tmpl;
        writeTextFile((folder + "/" + kRelativeMarker).c_str(), "");
    }
    // The same operation serves two passes, first the bounds and then the collecting of outlines
    // into pathA. The path and both matrices are reset in between so that nothing from the first
    // pass enters the second.
    ShapeOperation op;
    doc.updateBounds(op);
    op.opCode = kOpCollect;
    op.pathA.clear();
    op.matrix = Matrix2D();
    op.parentMatrix = Matrix34();
    doc.visitShapes(op);
    // A copy of the bounds, grown by 1 on each side so that outlines on the very edge lie inside
    // the clip box: 0 to 10 becomes -1 to 11.
    boundingBox clip = op.bounds.box;
    clip.minX -= 1.f;
    clip.minY -= 1.f;
    clip.maxX += 1.f;
    clip.maxY += 1.f;
    CutterCommandWriter writer(folder);
    std::string text = writer.write(op.pathA, Vec2(), 1.f, clip, false);
    // The marker has to go first, because rmdir removes only an empty folder.
    if (relative) {
        std::remove((folder + "/" + kRelativeMarker).c_str());
        rmdir(folder.c_str());
    }
    if (job) text = buildCutterJob(text, a != 0, f, sv, c != 0);
    // fwrite with the size passes every byte through unchanged, control characters and NULs
    // included, and adds no newline.
    if (raw) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::string shown;
    for (char ch : text) {
        // Makes the unprintable end mark visible and starts a new line after it.
        if (ch == kEtx) shown += "<ETX>\n";
        else shown += ch;
    }
    std::printf("%s\n", shown.c_str());
    return 0;
}

// The exit code comes from whether the output file exists afterwards.
int cutterStl(const char* path, const char* out) {
    PlenaraDocument doc;
    if (!loadDocument(path, doc)) return 1;
    doc.writeCutterPathsFile(out);
    return isExistingFile(out) ? 0 : 1;
}

// Needs a display: a hidden window gives the GL context.
int offset(const char* path, float distance, const char* out) {
    // The document is loaded before SDL starts, so a bad file is reported even where there is no
    // display.
    PlenaraDocument doc;
    if (!loadDocument(path, doc)) return 1;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    // The attributes have to be set before the window is created, and the context made current
    // before the offset is rendered.
    gfxSetGLAttributes(1, 0);
    PlatformWindow window;
    if (!window.create("import2dtool", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN, "")) return 1;
    window.makeCurrent();
    ShapeOperation op;
    doc.emitOutlines(op);
    BezierPath result;
    rasterOffsetPath(result, op, distance);
    // Each contour becomes one path of straight segments, closed by Z, such as "M0 0 L10 0 L10 5
    // Z".
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (const BezierContour& k : result.contours) {
        svg += "<path fill=\"none\" stroke=\"black\" d=\"";
        for (size_t i = 0; i < k.points.size(); ++i) {
            // Two %g values take at most 13 characters each, so 64 is ample.
            char buf[64];
            std::snprintf(buf, sizeof buf, "%s%g %g ", i == 0 ? "M" : "L", k.points[i].x, k.points[i].y);
            svg += buf;
        }
        svg += "Z\"/>\n";
    }
    svg += "</svg>\n";
    // The result is plain points by now, so the window can go before the file is written.
    window.destroy();
    if (!writeFileReplacing(out, svg)) return 1;
    std::printf("contours: %zu\n", result.contours.size());
    return 0;
}

int emfDump(const char* path) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes)) {
        std::fprintf(stderr, "%s: cannot read\n", path);
        return 1;
    }
    size_t index = 0;
    EmfHeader header;
    // The walk continues from the index the header reader leaves. If no header is read, the index
    // goes back to 0 and the records are walked from the first byte.
    if (readEmfHeader(header, bytes.data(), bytes.size(), index))
        std::printf("%s size=%d records=%u bytes=%u\n", header.name.c_str(), header.recordSize, header.recordCount,
                    header.byteCount);
    else
        index = 0;
    int32_t type = 0, size = 0;
    while (peekEmfRecord(bytes.data(), bytes.size(), index, type, size)) {
        std::printf("%s type=%d size=%d", emfRecordName(type).c_str(), type, size);
        // The types are grouped by the reader that decodes them. Other types, and records a reader
        // refuses, are listed without a point count.
        if (type == 2 || type == 5 || type == 85 || type == 88) {
            if (auto r = readEmfPolyBezier(bytes.data(), bytes.size(), index)) std::printf(" points=%zu", r->points.size());
        } else if (type == 86 || type == 87) {
            if (auto r = readEmfPoly16(bytes.data(), bytes.size(), index)) std::printf(" points=%zu", r->points.size());
        } else if (type == 90 || type == 91) {
            // For these the points arrive in target, while the returned record carries the polygon
            // count.
            EmfPolyRecord target;
            if (auto r = readEmfPolyPoly16(target, bytes.data(), bytes.size(), index))
                std::printf(" polys=%d points=%zu", r->polyCount, target.points.size());
        }
        std::printf("\n");
        // Moves on by the size found by the peek, whether or not the points could be read, so one
        // odd record does not end the listing.
        index += static_cast<size_t>(size);
        // Only reaching this record counts as success. If the walk stops before it, the position
        // is printed and the exit code is 1.
        if (type == 14) {
            std::printf("end at %zu of %zu\n", index, bytes.size());
            return 0;
        }
    }
    std::printf("walk stopped at %zu of %zu\n", index, bytes.size());
    return 1;
}

void usage() {
    std::fprintf(stderr,
                 "usage: import2dtool plenara-dump FILE\n"
                 "       import2dtool plenara-thumb FILE OUT.png\n"
                 "       import2dtool outlines FILE   (FILE.svg: the SVG reader's paths as JSON)\n"
                 "       import2dtool svg FILE.svg OUT.svg\n"
                 "       import2dtool dump FILE.svg FOLDER\n"
                 "       import2dtool cutter FILE [--relative] [--job F,S,A,C] [--raw]\n"
                 "       import2dtool cutter-stl FILE OUT.stl\n"
                 "       import2dtool offset FILE DIST OUT.svg\n"
                 "       import2dtool emf-dump FILE\n");
}

}  // namespace

// Returns an exit code when it has handled the command, or a negative number to let main() go on.
int svgCommand(int argc, char** argv);

int main(int argc, char** argv) {
    platform::useConsoleMessageBoxes("import2dtool");
    setLogToConsole(false);
    // Comes before the argument count check and the commands below, so it gets the first look at
    // names both sides know, such as "outlines" with an SVG file.
    if (const int r = svgCommand(argc, argv); r >= 0) return r;
    if (argc < 3) {
        usage();
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "plenara-dump") return dump(argv[2]);
    // With too few arguments the test fails, no later command matches, and the run ends in usage()
    // with exit code 2. Code 1 is for files that cannot be read, decoded or written.
    if (cmd == "plenara-thumb" && argc >= 4) return thumb(argv[2], argv[3]);
    if (cmd == "outlines") return outlines(argv[2]);
    if (cmd == "cutter") return cutter(argc, argv);
    if (cmd == "cutter-stl" && argc >= 4) return cutterStl(argv[2], argv[3]);
    // strtof gives 0 for text that is not a number, so such a distance is taken as 0.
    if (cmd == "offset" && argc >= 5) return offset(argv[2], std::strtof(argv[3], nullptr), argv[4]);
    if (cmd == "emf-dump") return emfDump(argv[2]);
    usage();
    return 2;
}
