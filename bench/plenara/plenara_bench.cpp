// bench_plenara [--quick]
//   Generated documents of 5,000 (and 50,000) shapes: nested groups, polygons of 25 points and
//   kind-2 letters. Prints the times of load, code 1, code 15 and code 23 and the peak RSS, beside
//   a plain read of the same file and a copy of the emitted points (the floor).
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/core/file_system.h"
#include "import2d/plenara/document.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes, hence the division by 1024. The value is a peak for
    // the whole process, not for the current run.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Best of three runs, in milliseconds.
double timeMs(const std::function<void()>& f) {
    // The start value is larger than any real time, so the first run always replaces it. Since f
    // is called three times, a body has to set up its own starting state for the runs to be
    // comparable.
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const uint64_t t0 = platform::clock().now();
        f();
        best = std::min(best, static_cast<double>(platform::clock().now() - t0));
    }
    return best;
}

ShapeContour ring(float cx, float cy, float r, int n) {
    ShapeContour c;
    c.bounds.reset();
    for (int i = 0; i < n; ++i) {
        // The angle stops one step short of a full turn, so the last point does not repeat the
        // first: with 25 points the step is 14.4 degrees and the last lies at 345.6.
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        c.addPoint(ShapePoint({cx + r * std::cos(a), cy + r * std::sin(a)}, {}, {}));
    }
    return c;
}

// Blocks of ten shapes: a group of seven polygons and an inner group holding a kind-2 letter.
ShapeList generate(int shapes) {
    ShapeList top;
    // Seven polygons, the letter, the inner group and the outer group make ten shapes, so 5000
    // gives 500 blocks.
    for (int b = 0; b < shapes / 10; ++b) {
        std::vector<Shape> members;
        for (int k = 0; k < 7; ++k) {
            ShapeGeometry g;
            // Blocks stack 100 to a column, and the outer transform shifts each column by 250.
            // Block 250 has its polygons at y 1500 and is moved 500 along x. Centres 30 apart with
            // radius 10 keep the rings from touching.
            g.contours.push_back(ring(static_cast<float>(k * 30), static_cast<float>(b % 100) * 30.f, 10.f, 25));
            members.push_back(Shape(0, makePolygonShape(2, std::move(g), ShapeProperties(), "p")));
        }
        auto letter = std::make_unique<InternalShape_letter>();
        letter->charCode = 'A' + b % 26;
        letter->geometry.contours.push_back(ring(5, 5, 5, 25));
        std::vector<Shape> inner;
        inner.push_back(Shape(2, std::move(letter)));
        // The letter has its own scale and offset inside two groups, so the document contains
        // nested transforms and not just flat ones.
        inner.back().transform = Matrix2D{0.5f, 0, 0, 0.5f, 3, 4};
        members.push_back(Shape(0, makeGroupShape(inner, 5)));
        top.shapes.push_back(Shape(0, makeGroupShape(members, 5)));
        top.shapes.back().transform = Matrix2D::translation(static_cast<float>(b / 100) * 250.f, 0);
    }
    return top;
}

void markLetters(ShapeList& list) {
    for (Shape& s : list.shapes) {
        // Groups are searched recursively, which reaches the letters two levels down; polygons
        // match neither cast and are left alone.
        if (auto* l = dynamic_cast<InternalShape_letter*>(s.internal.get())) {
            l->letterGeometry = l->geometry;
            l->needsGeometryMove = true;
        } else if (auto* g = dynamic_cast<InternalShape_group*>(s.internal.get())) {
            markLetters(g->children);
        }
    }
}

void run(int shapes) {
    PlenaraDocument source;
    source.body.shapes = generate(shapes);
    const std::vector<uint8_t> bytes = source.toBytes();
    char path[] = "/tmp/bench_plenara_XXXXXX";
    // mkstemp creates the file and writes its name into path. The descriptor is closed at once
    // because the file is written and read by name from here on.
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    writeWholeFile(path, bytes);

    double plainRead = timeMs([&] {
        std::vector<uint8_t> b;
        readWholeFile(path, b);
    });
    PlenaraDocument doc;
    double load = timeMs([&] {
        // Assigning an empty document makes every run load from the same state, so the second and
        // third runs also pay for releasing the previous one. The result of the last run is what
        // the later steps work on.
        doc = PlenaraDocument();
        doc.load(path);
    });
    ShapeOperation op;
    double bounds = timeMs([&] { doc.updateBounds(op); });
    double moveLetters = timeMs([&] {
        // Marking again in each run gives the operation the same letters to process all three
        // times; its cost is part of the code 15 figure.
        markLetters(doc.layers());
        op.reset(true);
        op.opCode = kOpMoveLetterOutlines;
        applyOperationToShapes(doc.layers(), op, op.bounds, Matrix34());
    });
    std::vector<BezierPath> paths;
    double emit = timeMs([&] {
        // Clearing drops the paths of the previous run, so the point count below reflects one pass
        // and not three.
        paths.clear();
        op.reset(true);
        op.opCode = kOpEmit;
        op.output = &paths;
        doc.visitShapes(op);
    });
    size_t points = 0;
    for (const BezierPath& p : paths) points += p.pointCount;
    std::vector<Vec2> flat;
    double copy = timeMs([&] {
        flat.clear();
        // The first run allocates and later ones reuse the buffer, so the best time is close to
        // the pure cost of copying.
        flat.reserve(points);
        for (const BezierPath& p : paths)
            for (const BezierContour& c : p.contours) flat.insert(flat.end(), c.points.begin(), c.points.end());
    });
    std::printf("%6d shapes  %8zu bytes  %8zu points  %zu paths\n", shapes, bytes.size(), points, paths.size());
    std::printf("  load %8.1f ms   (plain read %6.1f ms)\n", load, plainRead);
    std::printf("  code 1 %6.1f ms   code 15 %6.1f ms   code 23 %6.1f ms   (point copy %6.1f ms)\n", bounds,
                moveLetters, emit, copy);
    std::printf("  peak RSS %.1f MB\n", peakRssMb());
    unlink(path);
}

}  // namespace

int main(int argc, char** argv) {
    setLogToConsole(false);
    bool quick = false;
    for (int i = 1; i < argc; ++i) quick |= std::strcmp(argv[i], "--quick") == 0;
    // The small run goes first because peak RSS never drops; after the large one its figure would
    // be hidden.
    run(5000);
    if (!quick) run(50000);
    return 0;
}
