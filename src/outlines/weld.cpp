// Splitting contours at their crossings, welding, subtracting and cutting.
#include <algorithm>
#include <cmath>

#include "outlines/bezier_path.h"
#include "outlines/bezier_segment.h"

namespace {

constexpr int32_t kKeptCutterPiece = 1000000000;

bool nearPoint(const Vec2& a, const Vec2& b) { return std::fabs(a.x - b.x) < 2.0f && std::fabs(a.y - b.y) < 2.0f; }

// Pieces 0..t1, t1..t2, ... tk..1 of a segment; repeated or out-of-range parameters are skipped.
void splitByParameters(const BezierSegment& s, std::vector<double>& params, std::vector<BezierSegment>& out) {
    std::sort(params.begin(), params.end());
    float prev = 0.0f;
    for (double p : params) {
        const float t = static_cast<float>(p);
        if (!(t > prev) || !(t < 1.0f)) continue;
        out.push_back(s.subSegment(prev, t));
        prev = t;
    }
    out.push_back(prev == 0.0f ? s : s.subSegment(prev, 1.0f));
}

bool insidePolygon(const OutlinePolygon& p, const Vec2& m) { return p.containsPoint(m); }

}  // namespace

void BezierContour::toSegments(std::vector<BezierSegment>& out, int32_t contourIndex) const {
    const size_t n = points.size();
    const size_t pieces = closed ? n : (n > 0 ? n - 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        out.emplace_back(points[i], points[i] + outHandles[i], points[j] + inHandles[j], points[j], contourIndex);
    }
}

void BezierContour::rebuildFromSegments(const std::vector<BezierSegment>& segments, int first, int end) {
    points.clear();
    inHandles.clear();
    outHandles.clear();
    bounds.reset();
    closed = 0;
    if (end < 1) end = static_cast<int>(segments.size());
    if (first < 0 || first >= end || end > static_cast<int>(segments.size())) return;
    const Vec2 start = segments[first].p0;
    const Vec2 lastEnd = segments[end - 1].p3;
    const bool closes = nearPoint(lastEnd, start);
    for (int k = first; k < end; ++k) {
        const BezierSegment& s = segments[k];
        const BezierSegment& prev = segments[k == first ? end - 1 : k - 1];
        addPoint(s.p0, prev.c2 - s.p0, s.c1 - s.p0);
        // A gap: the segment's end becomes a point of its own; the next segment starts at its own start.
        const bool lastOne = k + 1 == end;
        const Vec2 next = lastOne ? start : segments[k + 1].p0;
        if (!(s.p3 == next) && !(lastOne && closes)) addPoint(s.p3, s.c2 - s.p3, Vec2());
    }
    closed = closes ? 1 : 0;
}

void BezierContour::insertCrossings(const BezierContour& other) {
    std::vector<BezierSegment> mine, theirs, pieces;
    toSegments(mine, 0);
    other.toSegments(theirs, 1);
    for (const BezierSegment& s : mine) {
        std::vector<double> params;
        for (const BezierSegment& o : theirs) o.collectIntersections(s, params);
        splitByParameters(s, params, pieces);
    }
    const uint8_t keepSelected = selected;
    rebuildFromSegments(pieces, 0, 0);
    selected = keepSelected;
}

void BezierPath::splitSegments(std::vector<BezierSegment>& segments, bool lastContourOnly) const {
    const int32_t last = static_cast<int32_t>(contours.size()) - 1;
    std::vector<BezierSegment> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        std::vector<double> params;
        for (size_t j = 0; j < segments.size(); ++j) {
            if (i == j) continue;
            if (lastContourOnly && segments[i].contourIndex != last && segments[j].contourIndex != last) continue;
            segments[j].collectIntersections(segments[i], params);
        }
        splitByParameters(segments[i], params, out);
    }
    segments.swap(out);
}

void BezierPath::classifySegments(std::vector<BezierSegment>& segments) const {
    std::vector<OutlinePolygon> polygons(contours.size());
    for (size_t k = 0; k < contours.size(); ++k) contours[k].flattenInto(polygons[k]);
    for (BezierSegment& s : segments) {
        s.insideOf.clear();
        const Vec2 m = s.midpoint();
        for (size_t k = 0; k < polygons.size(); ++k)
            if (static_cast<int32_t>(k) != s.contourIndex && insidePolygon(polygons[k], m))
                s.insideOf.push_back(static_cast<int32_t>(k));
    }
}

void BezierPath::removeInnerSegments(std::vector<BezierSegment>& segments) const {
    classifySegments(segments);
    std::erase_if(segments, [](const BezierSegment& s) { return !s.insideOf.empty(); });
}

void BezierPath::removeContourSegments(std::vector<BezierSegment>& segments, int key, bool keepInner) const {
    classifySegments(segments);
    if (keepInner) {
        const size_t n = segments.size();
        for (size_t i = 0; i < n; ++i) {
            if (segments[i].contourIndex != key) continue;
            for (int32_t k : std::vector<int32_t>(segments[i].insideOf)) {
                BezierSegment copy = segments[i];
                copy.contourIndex = k;
                segments.push_back(std::move(copy));
            }
        }
    }
    std::erase_if(segments, [key](const BezierSegment& s) {
        return s.contourIndex == key || std::find(s.insideOf.begin(), s.insideOf.end(), key) != s.insideOf.end();
    });
}

BezierPath BezierPath::chainSegments(std::vector<BezierSegment>& segments) {
    BezierPath path;
    const size_t n = segments.size();
    for (BezierSegment& s : segments) s.used = 0;
    size_t remaining = n;
    size_t current = 0;
    while (remaining > 0) {
        std::vector<size_t> chain;
        for (;;) {
            segments[current].used = 1;
            --remaining;
            chain.push_back(current);
            const Vec2 end = segments[current].p3;
            size_t next = n;
            for (size_t k = 1; k < n && next == n; ++k) {
                const size_t c = (current + k) % n;
                if (!segments[c].used && nearPoint(segments[c].p0, end)) next = c;
            }
            if (next == n) {
                for (size_t k = 1; k < n && next == n; ++k) {
                    const size_t c = (current + k) % n;
                    if (!segments[c].used && nearPoint(segments[c].p3, end)) next = c;
                }
                if (next != n) segments[next].reverse();
            }
            if (next == n) break;
            current = next;
        }

        BezierContour contour;
        const size_t m = chain.size();
        for (size_t k = 0; k < m; ++k) {
            const BezierSegment& s = segments[chain[k]];
            const BezierSegment& prev = segments[chain[(k + m - 1) % m]];
            contour.points.push_back(s.p0);
            contour.outHandles.push_back(s.c1 - s.p0);
            contour.inHandles.push_back(prev.c2 - s.p0);
        }
        const BezierSegment& first = segments[chain.front()];
        const BezierSegment& last = segments[chain.back()];
        if (nearPoint(first.p0, last.p3)) {
            contour.closed = 1;
        } else {
            contour.points.push_back(last.p3);
            contour.outHandles.push_back(Vec2());
            contour.inHandles.push_back(last.c2 - last.p3);
        }
        path.contours.push_back(std::move(contour));

        for (current = 0; current < n && segments[current].used; ++current) {
        }
    }
    return path;
}

BezierPath BezierPath::rebuildFromSegments(const std::vector<BezierSegment>& segments) {
    BezierPath path;
    size_t runStart = 0;
    while (runStart < segments.size()) {
        size_t runEnd = runStart + 1;
        while (runEnd < segments.size() && segments[runEnd].contourIndex == segments[runStart].contourIndex) ++runEnd;
        BezierContour c;
        const Vec2 start = segments[runStart].p0;
        for (size_t k = runStart; k < runEnd; ++k) {
            const BezierSegment& s = segments[k];
            const BezierSegment& prev = segments[k == runStart ? runEnd - 1 : k - 1];
            const Vec2 p = k == runStart ? start : segments[k - 1].p3;
            c.addPoint(p, prev.c2 - p, s.c1 - p);
        }
        const BezierSegment& last = segments[runEnd - 1];
        if (last.p3 == start) {
            c.closed = 1;
        } else {
            // An open run keeps its last point (and with it its last piece).
            c.addPoint(last.p3, last.c2 - last.p3, Vec2());
        }
        path.addContour(std::move(c));
        runStart = runEnd;
    }
    return path;
}

BezierPath BezierPath::weldContours(int mode) const {
    std::vector<BezierSegment> segments;
    for (size_t i = 0; i < contours.size(); ++i) contours[i].toSegments(segments, static_cast<int32_t>(i));
    splitSegments(segments, mode == 2);
    if (mode == 0) return rebuildFromSegments(segments);
    if (mode == 1) {
        removeInnerSegments(segments);
    } else {
        removeContourSegments(segments, static_cast<int>(contours.size()) - 1, true);
    }
    return chainSegments(segments);
}

BezierPath BezierPath::cutWithContour(const BezierContour& cutter, bool closeCut) {
    const int32_t m = static_cast<int32_t>(contours.size());
    std::vector<BezierSegment> segments, cutterSegments;
    for (int32_t i = 0; i < m; ++i) {
        contours[i].touched = contours[i].bounds.overlaps(cutter.bounds) ? 1 : 0;
        contours[i].toSegments(segments, i);
    }
    cutter.toSegments(cutterSegments, m);

    std::vector<BezierSegment> pieces, waiting;
    for (const BezierSegment& s : cutterSegments) {
        std::vector<double> params;
        for (const BezierSegment& o : segments) o.collectIntersections(s, params);
        splitByParameters(s, params, pieces);
    }
    for (const BezierSegment& s : segments) {
        std::vector<double> params;
        for (const BezierSegment& o : cutterSegments) o.collectIntersections(s, params);
        if (params.empty() && !contours[s.contourIndex].touched) {
            BezierSegment w = s;
            w.contourIndex = -1 - s.contourIndex;
            waiting.push_back(std::move(w));
        } else {
            splitByParameters(s, params, pieces);
        }
    }

    const OutlinePolygon cutterPolygon = cutter.toPolygon();
    std::erase_if(pieces, [&](const BezierSegment& s) {
        if (s.contourIndex == m) return !closeCut;
        return insidePolygon(cutterPolygon, s.midpoint());
    });

    if (closeCut) {
        for (int32_t i = 0; i < m; ++i) {
            if (!contours[i].touched) continue;
            const OutlinePolygon p = contours[i].toPolygon();
            for (BezierSegment& s : pieces)
                if (s.contourIndex == m && insidePolygon(p, s.midpoint())) s.contourIndex = kKeptCutterPiece;
        }
        std::erase_if(pieces, [m](const BezierSegment& s) { return s.contourIndex == m; });
    }

    for (BezierSegment& w : waiting) pieces.push_back(std::move(w));
    return chainSegments(pieces);
}
