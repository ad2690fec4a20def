// Splitting contours at their crossings, welding, subtracting and cutting.
#include <algorithm>
#include <cmath>

#include "outlines/bezier_path.h"
#include "outlines/bezier_segment.h"

namespace {

// Contour index that cutWithContour gives to cutter pieces it wants to keep. It must differ from
// every real index and from the cutter's own, which equals the number of contours.
constexpr int32_t kKeptCutterPiece = 1000000000;

// Tolerance per axis, not a distance: (0, 0) and (1.9, 1.9) are near, (0, 0) and (2, 0) are not.
// Chaining and closing rely on it to bridge the small errors of computed crossings.
bool nearPoint(const Vec2& a, const Vec2& b) { return std::fabs(a.x - b.x) < 2.0f && std::fabs(a.y - b.y) < 2.0f; }

// Pieces 0..t1, t1..t2, ... tk..1 of a segment; parameters out of range or next to the previous
// one (the same crossing found from two chords) are skipped.
void splitByParameters(const BezierSegment& s, std::vector<double>& params, std::vector<BezierSegment>& out) {
    // Parameters 0.5, 0.50005 and 0.99995 give just two pieces, 0..0.5 and 0.5..1: the second is
    // too close to the first and the third too close to the end.
    constexpr float kApart = 1e-4f;
    std::sort(params.begin(), params.end());
    float prev = 0.0f;
    for (double p : params) {
        const float t = static_cast<float>(p);
        if (!(t > prev + kApart) || !(t < 1.0f - kApart)) continue;
        out.push_back(s.subSegment(prev, t));
        prev = t;
    }
    // A segment without usable crossings is passed on as it is, so its points stay exactly equal
    // to those of its neighbours.
    out.push_back(prev == 0.0f ? s : s.subSegment(prev, 1.0f));
}

bool insidePolygon(const OutlinePolygon& p, const Vec2& m) { return p.containsPoint(m); }

// Two points a hair to the left and to the right of a piece's midpoint. A piece that lies on
// another contour's edge has its midpoint on that edge, where an inside test means nothing; its
// sides tell whether the two regions lie on the same side of it or on opposite ones.
struct Sides {
    Vec2 left, right;
};

Sides sidesOf(const BezierSegment& s) {
    const Vec2 m = s.midpoint();
    // The derivative of the cubic at t = 0.5, with the weights 3/4, 6/4 and 3/4. It can vanish,
    // for instance when the handles cancel out, and then the chord gives the direction.
    Vec2 d = (s.c1 - s.p0) * 0.75f + (s.c2 - s.c1) * 1.5f + (s.p3 - s.c2) * 0.75f;
    if (!(d.length() > 0.0f)) d = s.p3 - s.p0;
    const float len = d.length();
    // A piece without any length has no sides; both points are the midpoint, so an inside test
    // gives 0 or 3 and never a single side.
    if (!(len > 0.0f)) return {m, m};
    // The offset grows with the piece: a chord of 500 gives 0.5, chords up to 1 give 0.001.
    // Dividing by len is needed because d is not a unit vector.
    const float h = 1e-3f * std::max(1.0f, (s.p3 - s.p0).length()) / len;
    const Vec2 n(-d.y * h, d.x * h);
    return {m + n, m - n};
}

// Which sides of the piece lie inside a region: bit 1 left, bit 2 right.
template <typename Inside>
int sidesInside(const Sides& s, Inside inside) {
    // 0 means outside and 3 inside on both sides; 1 or 2 means that the region's edge runs along
    // the piece.
    return (inside(s.left) ? 1 : 0) | (inside(s.right) ? 2 : 0);
}

// The side of its own contour's inside: by the polygon where it tells one side, else by the
// contour's orientation (counter-clockwise: left).
int ownSide(const Sides& s, const OutlinePolygon& own) {
    const int in = sidesInside(s, [&](const Vec2& p) { return insidePolygon(own, p); });
    if (in == 1 || in == 2) return in;
    // Reached when the polygon gives the same answer for both sides. A contour with zero area
    // counts as counter-clockwise.
    return own.doubledArea() >= 0.0 ? 1 : 2;
}

bool samePiece(const BezierSegment& a, const BezierSegment& b) {
    constexpr float kTol = 1e-3f;
    const auto near = [](const Vec2& p, const Vec2& q) { return std::fabs(p.x - q.x) < kTol && std::fabs(p.y - q.y) < kTol; };
    // The ends may match in either order, since two contours can run along the shared edge in
    // opposite directions.
    const bool ends = (near(a.p0, b.p0) && near(a.p3, b.p3)) || (near(a.p0, b.p3) && near(a.p3, b.p0));
    if (!ends) return false;
    // Pieces cut from different segments run along the same curve with different parameters: a's
    // midpoint must lie on b.
    const Vec2 m = a.midpoint();
    // b is followed as 32 chords, and the point of each chord nearest to m is compared with it. A
    // chord of zero length uses t = 0, which avoids a division by zero.
    Vec2 prev = b.p0;
    for (int k = 1; k <= 32; ++k) {
        const Vec2 q = b.pointAt(static_cast<float>(k) / 32.0f);
        const Vec2 d = q - prev;
        const float dd = d.x * d.x + d.y * d.y;
        const float t = dd > 0.0f ? std::clamp(((m.x - prev.x) * d.x + (m.y - prev.y) * d.y) / dd, 0.0f, 1.0f) : 0.0f;
        if ((prev + d * t - m).length() < kTol) return true;
        prev = q;
    }
    return false;
}

// Pieces kept from two contours that lie on each other bound the result once.
void dropRepeatedPieces(std::vector<BezierSegment>& pieces) {
    std::vector<BezierSegment> kept;
    for (BezierSegment& s : pieces) {
        bool repeated = false;
        // The first of several equal pieces stays and the order of the others is kept. Each piece
        // is compared with all kept so far, so the cost grows with the square of their number.
        for (const BezierSegment& k : kept) repeated = repeated || samePiece(k, s);
        if (!repeated) kept.push_back(std::move(s));
    }
    pieces.swap(kept);
}

}  // namespace

// Appends to out without clearing it, which lets weldContours collect all contours in one list.
// Handles are offsets from their points and become absolute control points here. Four points give
// four segments when closed, the last from point 3 back to point 0, and three when open.
void BezierContour::toSegments(std::vector<BezierSegment>& out, int32_t contourIndex) const {
    const size_t n = points.size();
    const size_t pieces = closed ? n : (n > 0 ? n - 1 : 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t j = (i + 1) % n;
        out.emplace_back(points[i], points[i] + outHandles[i], points[j] + inHandles[j], points[j], contourIndex);
    }
}

// Takes the segments from first up to but not including end; an end below 1 means up to the list's
// end. An invalid range leaves the contour empty and open, since the old points are cleared before
// the check.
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
        // A point's incoming handle comes from the segment before it; for the first point that is
        // the last segment of the range, as in a closed contour.
        addPoint(s.p0, prev.c2 - s.p0, s.c1 - s.p0);
        // A gap: the segment's end becomes a point of its own; the next segment starts at its own start.
        const bool lastOne = k + 1 == end;
        const Vec2 next = lastOne ? start : segments[k + 1].p0;
        // The comparison is exact, so even a tiny gap gets its own point. The end of the last
        // segment is left out when it closes the contour, because the first point already stands
        // for it.
        if (!(s.p3 == next) && !(lastOne && closes)) addPoint(s.p3, s.c2 - s.p3, Vec2());
    }
    closed = closes ? 1 : 0;
}

// Adds points to this contour where it meets the other, which is only read. The parameters found
// against all of the other's segments are gathered before a segment is split, because they refer
// to the whole segment.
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

// Each pair is met twice, once for each segment, because one call collects parameters only for the
// segment passed to it. Segments of the same contour are compared too, so self-crossings are split
// as well.
void BezierPath::splitSegments(std::vector<BezierSegment>& segments, bool lastContourOnly) const {
    const int32_t last = static_cast<int32_t>(contours.size()) - 1;
    std::vector<BezierSegment> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        std::vector<double> params;
        for (size_t j = 0; j < segments.size(); ++j) {
            if (i == j) continue;
            // Pairs in which neither segment belongs to the last contour are skipped, so crossings
            // among the other contours stay unsplit.
            if (lastContourOnly && segments[i].contourIndex != last && segments[j].contourIndex != last) continue;
            segments[j].collectIntersections(segments[i], params);
        }
        splitByParameters(segments[i], params, out);
    }
    // Pieces gather in a separate list so that the loops compare whole segments throughout;
    // parameters found on a piece would not fit the original segment.
    segments.swap(out);
}

// Lists for each piece the other contours that contain its midpoint. The pieces should be split
// first: one that still crosses a contour is partly inside, and its midpoint would speak for just
// one part.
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

// Leaves the outline of the union. With the squares 0..100 and 50..150 on both axes, the first
// one's right edge is split at y = 50: the lower piece stays, while the upper one lies inside the
// second square and goes.
void BezierPath::removeInnerSegments(std::vector<BezierSegment>& segments) const {
    classifySegments(segments);
    std::vector<OutlinePolygon> polygons(contours.size());
    for (size_t k = 0; k < contours.size(); ++k) contours[k].flattenInto(polygons[k]);
    std::erase_if(segments, [&](const BezierSegment& s) {
        const Sides sides = sidesOf(s);
        const int others = sidesInside(sides, [&](const Vec2& p) {
            for (size_t k = 0; k < polygons.size(); ++k)
                if (static_cast<int32_t>(k) != s.contourIndex && insidePolygon(polygons[k], p)) return true;
            return false;
        });
        // Outside all other contours the piece bounds the union; with other contours on both sides
        // it lies within it.
        if (others == 0) return false;
        if (others == 3) return true;
        // On another contour's edge: a boundary of the union only when both insides lie on one side.
        return ownSide(sides, polygons[static_cast<size_t>(s.contourIndex)]) != others;
    });
    // Where two contours share an edge with their insides on the same side, both copies pass the
    // test above, and one has to go.
    dropRepeatedPieces(segments);
}

// Subtracts contour key from the others. With the square 0..100 and the key 50..150 on both axes,
// the square loses its edges beyond 50 in the far corner, and the key's edges x = 50 and y = 50
// between 50 and 100 close the notch.
void BezierPath::removeContourSegments(std::vector<BezierSegment>& segments, int key, bool keepInner) const {
    classifySegments(segments);
    std::vector<OutlinePolygon> polygons(contours.size());
    for (size_t k = 0; k < contours.size(); ++k) contours[k].flattenInto(polygons[k]);
    const auto insideOf = [&](size_t k) { return [&polygons, k](const Vec2& p) { return insidePolygon(polygons[k], p); }; };
    const size_t keyIndex = static_cast<size_t>(key);
    std::vector<BezierSegment> out;
    for (const BezierSegment& s : segments) {
        const Sides sides = sidesOf(s);
        if (s.contourIndex != key) {
            // Kept outside the key, and on the key's edge where the two insides lie on opposite sides.
            const int inKey = keyIndex < polygons.size() ? sidesInside(sides, insideOf(keyIndex)) : 0;
            const bool keep = inKey == 0 || ((inKey == 1 || inKey == 2) &&
                                             ownSide(sides, polygons[static_cast<size_t>(s.contourIndex)]) != inKey);
            if (keep) out.push_back(s);
            continue;
        }
        // Without keepInner the key's own pieces all go, and the cut contours stay open where it
        // ran.
        if (!keepInner) continue;
        // The key's pieces inside another contour close the cut of that contour.
        for (size_t k = 0; k < polygons.size(); ++k) {
            // Both sides must lie inside contour k, so a key piece running along k's edge is not
            // copied. A piece inside several contours is copied for each, and dropRepeatedPieces
            // then leaves one.
            if (k == keyIndex || sidesInside(sides, insideOf(k)) != 3) continue;
            BezierSegment copy = s;
            copy.contourIndex = static_cast<int32_t>(k);
            out.push_back(std::move(copy));
        }
    }
    segments.swap(out);
    dropRepeatedPieces(segments);
}

// Joins loose pieces into contours by their ends alone, ignoring contourIndex. It follows a chain
// until no unused piece continues it, then starts another from the first unused one. The segments
// passed in are changed: used is set and some are reversed.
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
            // The search begins right after the current piece and wraps round, so the natural
            // successor in the list is tried first. The first near start wins, not the nearest.
            for (size_t k = 1; k < n && next == n; ++k) {
                const size_t c = (current + k) % n;
                if (!segments[c].used && nearPoint(segments[c].p0, end)) next = c;
            }
            if (next == n) {
                // Only when no piece starts at this end is one looked for that finishes here;
                // reversing it lets the chain run on through it.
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
            // Measured from this piece's start rather than from the previous one's end, so the
            // control point keeps its place when the two ends differ slightly.
            contour.inHandles.push_back(prev.c2 - s.p0);
        }
        const BezierSegment& first = segments[chain.front()];
        const BezierSegment& last = segments[chain.back()];
        if (nearPoint(first.p0, last.p3)) {
            contour.closed = 1;
        } else {
            // An open chain needs its last end as an extra point, otherwise its last piece would
            // be lost.
            contour.points.push_back(last.p3);
            contour.outHandles.push_back(Vec2());
            contour.inHandles.push_back(last.c2 - last.p3);
        }
        path.contours.push_back(std::move(contour));

        // When every piece is used, current ends at n, but remaining is then 0 and the outer loop
        // stops before using it.
        for (current = 0; current < n && segments[current].used; ++current) {
        }
    }
    return path;
}

// Makes one contour from each run of neighbouring pieces with the same contourIndex. This works
// because splitSegments writes the pieces in the order of their segments; a list in mixed order
// would break a contour into several.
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
            // From the second piece on, the point is the previous piece's end, and the handles are
            // measured from it.
            const Vec2 p = k == runStart ? start : segments[k - 1].p3;
            c.addPoint(p, prev.c2 - p, s.c1 - p);
        }
        const BezierSegment& last = segments[runEnd - 1];
        // Exact equality, unlike the tolerance used for chaining: a run that ends merely near its
        // start stays open.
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

// Mode 0 only adds points at the crossings, mode 1 gives the union, and the remaining modes
// subtract the last contour from the others. Splitting comes first because the removal steps judge
// each piece as a whole. This path itself stays unchanged.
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

// Removes what lies inside the cutter. With closeCut the cutter's pieces inside the touched
// contours close the openings; without it the cut contours stay open. The result is a new path,
// but the touched marks of this path's contours are updated.
BezierPath BezierPath::cutWithContour(const BezierContour& cutter, bool closeCut) {
    const int32_t m = static_cast<int32_t>(contours.size());
    std::vector<BezierSegment> segments, cutterSegments;
    for (int32_t i = 0; i < m; ++i) {
        contours[i].touched = contours[i].bounds.overlaps(cutter.bounds) ? 1 : 0;
        contours[i].toSegments(segments, i);
    }
    // The cutter gets the index after the last contour, which tells its pieces from all others
    // below.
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
            // Contours away from the cutter's bounds skip the splitting and the inside test. The
            // index becomes negative, 0 to -1 and 2 to -3, so it cannot be mistaken for m.
            w.contourIndex = -1 - s.contourIndex;
            waiting.push_back(std::move(w));
        } else {
            splitByParameters(s, params, pieces);
        }
    }

    const OutlinePolygon cutterPolygon = cutter.toPolygon();
    std::erase_if(pieces, [&](const BezierSegment& s) {
        if (s.contourIndex == m) return !closeCut;
        // Each piece is judged by its midpoint, which is enough because it was split at its
        // crossings with the cutter.
        return insidePolygon(cutterPolygon, s.midpoint());
    });

    if (closeCut) {
        for (int32_t i = 0; i < m; ++i) {
            if (!contours[i].touched) continue;
            const OutlinePolygon p = contours[i].toPolygon();
            // A piece that gets the new index no longer matches m, so it is kept once even when it
            // lies inside several contours. Those still carrying m lie in no touched contour and
            // are erased next.
            for (BezierSegment& s : pieces)
                if (s.contourIndex == m && insidePolygon(p, s.midpoint())) s.contourIndex = kKeptCutterPiece;
        }
        std::erase_if(pieces, [m](const BezierSegment& s) { return s.contourIndex == m; });
    }

    // Added only now, after the removals, so that the untouched pieces go into the chaining whole.
    for (BezierSegment& w : waiting) pieces.push_back(std::move(w));
    return chainSegments(pieces);
}
