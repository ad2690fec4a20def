// Developer tool for 2D artwork files: dumps Plenara documents, extracts their thumbnails and
// prints the outlines a document emits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/file_system.h"
#include "import2d/plenara/document.h"
#include "platform/log.h"

namespace {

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
        if (const auto* p = dynamic_cast<const InternalShape_polygon*>(&in)) {
            size_t points = 0;
            for (const ShapeContour& c : p->geometry.contours) points += c.points.size();
            std::printf("%s    contours=%zu points=%zu", pad.c_str(), p->geometry.contours.size(), points);
            if (const auto* l = dynamic_cast<const InternalShape_letter*>(&in))
                std::printf(" char=%d storedContours=%zu", l->charCode, l->letterGeometry.contours.size());
            std::printf("\n");
        }
        if (const auto* g = dynamic_cast<const InternalShape_group*>(&in)) {
            if (const auto* t2 = dynamic_cast<const InternalShape_text*>(&in))
                std::printf("%s    text=\"%s\"\n", pad.c_str(), t2->content().c_str());
            dumpList(g->children, depth + 1);
        }
    }
}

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
    for (int n = 1; n <= 12; ++n)
        if (doc.body.sectionsRead & (1u << (n - 1))) std::printf(" %d", n);
    std::printf("\nshapes: %zu\n", doc.layers().size());
    dumpList(doc.layers(), 1);
    return 0;
}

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
    if (!writeFileReplacing(out, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))) {
        std::fprintf(stderr, "%s: cannot write\n", out);
        return 1;
    }
    std::printf("thumbnail: %zu bytes\n", png.size());
    return 0;
}

int outlines(const char* path) {
    PlenaraDocument doc;
    if (!loadDocument(path, doc)) return 1;
    std::vector<BezierPath> paths;
    ShapeOperation op;
    op.reset(true);
    op.opCode = kOpEmit;
    op.output = &paths;
    doc.visitShapes(op);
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

void usage() {
    std::fprintf(stderr,
                 "usage: import2dtool plenara-dump FILE\n"
                 "       import2dtool plenara-thumb FILE OUT.png\n"
                 "       import2dtool outlines FILE\n");
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    if (argc < 3) {
        usage();
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "plenara-dump") return dump(argv[2]);
    if (cmd == "plenara-thumb" && argc >= 4) return thumb(argv[2], argv[3]);
    if (cmd == "outlines") return outlines(argv[2]);
    usage();
    return 2;
}
