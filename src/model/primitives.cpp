/*
 * Builds solid bodies as meshes by two routes. Round bodies start as an outline in (distance from
 * the axis, height), which gets its normals and is then swept round the y axis into rings of
 * vertices joined by an index grid. Flat-sided bodies are put together from quads cut into cells,
 * as loose triangles with one normal per quad, numbered at the end. In both routes the order of
 * outline points or quad corners decides which way facets face. Triangles without area are found
 * by exact comparison, so points that must meet are computed to the same bits. The last function
 * picks a body with preset sizes.
 */
#include "model/primitives.h"

#include <algorithm>
#include <cmath>

// Appends n + 1 points and ends on b itself rather than on the accumulated sum, so the end is
// exact. Consecutive segments thus hold their shared corner twice, which computeProfileNormals
// turns into a hard edge. With n of 0 or less a is left out.
void appendProfileSegment(std::vector<Vec2>& profile, const Vec2& a, const Vec2& b, int n) {
    if (n > 0) {
        const Vec2 step = (b - a) * (1.f / static_cast<float>(n));
        Vec2 p = a;
        for (int k = 0; k < n; ++k) {
            profile.push_back(p);
            p = p + step;
        }
    }
    profile.push_back(b);
}

// The direction from a to b turned a quarter counter-clockwise, at unit length. An outline drawn
// from the top outwards and down gets normals pointing out: (1, 2) to (1, 0) gives (2, 0) / 2 =
// (1, 0). The negated test also catches a NaN length.
Vec2 segmentNormal2D(const Vec2& a, const Vec2& b) {
    const Vec2 n{a.y - b.y, b.x - a.x};
    const float len = n.length();
    if (!(len > 0)) return {0, 0};
    return {n.x / len, n.y / len};
}

// Radians from 0 to pi, without a sense of direction. A vector of no length makes this 0 / 0,
// hence NaN, and sharpTurn relies on that.
float unsignedAngle2D(const Vec2& u, const Vec2& w) { return std::acos(dot2(u, w) / (u.length() * w.length())); }

// The limit of 0.5 radians is about 28.6 degrees. A circle of 12 steps turns 30 degrees at each
// point and comes out faceted; one of 13 steps turns about 27.7 and is smooth.
static bool sharpTurn(const Vec2& prev, const Vec2& cur, const Vec2& next) {
    // NaN (a repeated point) compares false: smooth.
    return unsignedAngle2D(cur - prev, next - cur) > 0.5f;
}

// Rewrites p as well as normals, because a sharp corner needs two points; on return the two lists
// have equal length, possibly more than was passed in. With closed set, the first and last points
// count as one place with neighbours p[count - 2] and p[1]. Fewer than two points leave both lists
// untouched.
void computeProfileNormals(std::vector<Vec2>& p, std::vector<Vec2>& normals, bool closed) {
    const size_t count = p.size();
    if (count < 2) return;
    std::vector<Vec2> out;
    out.reserve(count * 2);
    normals.clear();
    normals.reserve(count * 2);
    out.push_back(p[0]);
    if (closed && count > 2) {
        normals.push_back(sharpTurn(p[count - 2], p[0], p[1]) ? segmentNormal2D(p[0], p[1])
                                                              : segmentNormal2D(p[count - 2], p[1]));
    } else {
        normals.push_back(segmentNormal2D(p[0], p[1]));
    }
    // A corner that is already held twice counts as smooth, yet stays hard: the first copy's next
    // point is its own twin, so its normal is that of the run coming in, and the second copy gets
    // that of the run going out.
    for (size_t i = 1; i + 1 < count; ++i) {
        if (sharpTurn(p[i - 1], p[i], p[i + 1])) {
            normals.push_back(segmentNormal2D(p[i - 1], p[i]));
            normals.push_back(segmentNormal2D(p[i], p[i + 1]));
            out.push_back(p[i]);
            out.push_back(p[i]);
        } else {
            normals.push_back(segmentNormal2D(p[i - 1], p[i + 1]));
            out.push_back(p[i]);
        }
    }
    const size_t last = count - 1;
    out.push_back(p[last]);
    if (count == 2) {
        normals.push_back(normals[0]);
    } else if (closed) {
        // A smooth join uses the same chord as the first point did, so both ends get one normal
        // and the shading shows no seam.
        normals.push_back(sharpTurn(p[count - 2], p[last], p[1]) ? segmentNormal2D(p[count - 2], p[last])
                                                                 : segmentNormal2D(p[count - 2], p[1]));
    } else {
        normals.push_back(normals.back());
    }
    // Replaced at the end, since the loop reads neighbours from the unchanged outline.
    p = std::move(out);
}

// Step j of outline point i becomes vertex i * (k + 1) + j, a layout createSpringMesh relies on.
// The rise is spread over all turns together. Sweeping in reverse flips the facets but not the
// side the normals point to; an outline at positive x drawn from the top outwards and down needs
// it for its facets to face out.
PLXRmesh revolveProfile(const std::string& name, int32_t modelId, const Vec3& centre, uint32_t colour,
                        std::vector<Vec2> profile, float startAngle, int segments, float rise, int turns, bool reverse,
                        int textureMode) {
    PLXRmesh mesh(name, modelId, colour);
    if (profile.size() < 2 || segments <= 0) return mesh;
    std::vector<Vec2> normals;
    // Outlines that begin and end on the axis are passed as closed too. A cylinder's two ends then
    // turn by more than a right angle, so each keeps the normal of its own run.
    computeProfileNormals(profile, normals, true);
    const size_t count = profile.size();
    const int k = static_cast<int>(static_cast<float>(segments) * static_cast<float>(turns));
    // With 12 segments, 3 turns and a rise of 6, k is 36 and each step climbs 1/6.
    const float dy = k > 0 ? rise / static_cast<float>(k) : 0.f;
    const float s = reverse ? -1.f : 1.f;
    float minY = profile[0].y, maxY = profile[0].y;
    for (const Vec2& p : profile) {
        minY = std::fmin(minY, p.y);
        maxY = std::fmax(maxY, p.y);
    }
    // One vertex more than there are steps: the end of the sweep has its own vertex even where it
    // falls on the start, so it can carry its own texture coordinate.
    const size_t ring = static_cast<size_t>(k) + 1;
    mesh.vertices.reserve(count * ring);
    mesh.normals.reserve(count * ring);
    mesh.texCoords.reserve(count * ring);
    float v = 0.f;
    for (size_t i = 0; i < count; ++i) {
        const float x = profile[i].x, y = profile[i].y;
        const Vec2 n = normals[i];
        if (textureMode == 0) {
            // Runs from 0 at the top to 1 at the bottom, so this mode needs an outline of some
            // height.
            v = 1.f - (y - minY) / (maxY - minY);
        } else if (textureMode == 1) {
            v = std::atan2(x, y - (maxY + minY) / 2) / kPi;
            if (v < 0) v = 0.9999f;
        }
        // Angle 0 lies towards +z and a quarter turn towards +x. The normal turns with the point;
        // the climb of a coil does not tilt it.
        auto emit = [&](float phi, float h, float u) {
            const float sn = std::sin(phi), cs = std::cos(phi);
            mesh.vertices.push_back({x * sn + centre.x, h + centre.y, x * cs + centre.z});
            mesh.normals.push_back({n.x * sn, n.y, n.x * cs});
            mesh.texCoords.push_back({u, v});
        };
        for (int j = 0; j < k; ++j) {
            const float phi = s * (startAngle + kTwoPi * static_cast<float>(j) / static_cast<float>(segments));
            emit(phi, y + static_cast<float>(j) * dy, static_cast<float>(j) / static_cast<float>(segments));
        }
        // The start angle is used again instead of adding whole turns, whose rounded sine would
        // differ: a body without rise then closes bit for bit.
        emit(s * startAngle, y + static_cast<float>(k) * dy, 0.9999f);
    }
    // A ring on the axis (a pole, a cap's centre) has all its points in one place: of each quad
    // touching it only the triangle with area is kept.
    auto addTriangle = [&mesh](uint32_t a, uint32_t b, uint32_t c) {
        const Vec3 &p = mesh.vertices[a], &q = mesh.vertices[b], &r = mesh.vertices[c];
        if (!(p == q || q == r || r == p)) mesh.indices.insert(mesh.indices.end(), {a, b, c});
    };
    if (k > 0) {
        for (size_t i = 0; i + 1 < count; ++i) {
            // Equal neighbours are the two copies of a hard corner, with no band between them. The
            // last pair goes through regardless; if equal, it adds lines but addTriangle drops its
            // triangles.
            if (profile[i] == profile[i + 1] && i != count - 2) continue;
            const uint32_t base = static_cast<uint32_t>(i * ring);
            for (uint32_t q = 0; q < static_cast<uint32_t>(k); ++q) {
                // a and b are neighbouring steps on outline point i; c and d are the same steps on
                // point i + 1, one ring of k + 1 vertices further on.
                const uint32_t a = base + q, b = a + 1, c = a + static_cast<uint32_t>(k) + 1, d = c + 1;
                addTriangle(a, b, c);
                addTriangle(c, b, d);
                mesh.lineIndices.insert(mesh.lineIndices.end(), {a, b, b, d, d, c, c, a});
            }
            mesh.lineIndexCount += 8u * static_cast<uint32_t>(k);
        }
    }
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    mesh.box.fromVertices(mesh.vertices);
    mesh.primitiveMode = 4;
    return mesh;
}

// The outline runs from the apex down the slope and back along the base to the axis. Four profile
// steps make 10 points, with (radius, 0) held twice.
PLXRmesh createConeMesh(const Vec3& centre, float radius, float height, uint32_t colour, float startAngle,
                        int segments, int profileSteps) {
    std::vector<Vec2> p;
    appendProfileSegment(p, {0, height}, {radius, 0}, profileSteps);
    appendProfileSegment(p, {radius, 0}, {0, 0}, profileSteps);
    return revolveProfile("Cone", 4, centre, colour, std::move(p), startAngle, segments, 0, 1, true, 0);
}

// The segment count divides each of the three runs as well as the turn, so the mesh grows with its
// square: 32 gives 3 * 33 outline points by 33 ring vertices, 3267 in all.
PLXRmesh createCylinderMesh(const Vec3& centre, float radius, float height, uint32_t colour, int segments) {
    std::vector<Vec2> p;
    appendProfileSegment(p, {0, height}, {radius, height}, segments);
    appendProfileSegment(p, {radius, height}, {radius, 0}, segments);
    appendProfileSegment(p, {radius, 0}, {0, 0}, segments);
    return revolveProfile("Cylinder", 1, centre, colour, std::move(p), 0, segments, 0, 1, true, 0);
}

// The side's normal leans with the radii: from radius 1 at the top to 2 at the base over a height
// of 1, it points equally outwards and up.
PLXRmesh createTruncatedConeMesh(const Vec3& centre, float bottomRadius, float topRadius, float height,
                                 uint32_t colour, int segments) {
    std::vector<Vec2> p;
    appendProfileSegment(p, {0, height}, {topRadius, height}, segments);
    appendProfileSegment(p, {topRadius, height}, {bottomRadius, 0}, segments);
    appendProfileSegment(p, {bottomRadius, 0}, {0, 0}, segments);
    return revolveProfile("Truncated Cone", 5, centre, colour, std::move(p), 0, segments, 0, 1, true, 0);
}

// The outline goes round all four sides and ends on its first point, so the last band closes the
// body. The inner wall runs upwards, which makes its normal point at the axis.
PLXRmesh createTubeMesh(const Vec3& centre, float innerRadius, float outerRadius, float height, uint32_t colour,
                        int segments) {
    std::vector<Vec2> p;
    // At least one step across the rings: a step count of 0 would leave out the profile's first
    // point and with it the top ring.
    const int across = std::max(segments / 4, 1);
    appendProfileSegment(p, {innerRadius, height}, {outerRadius, height}, across);
    appendProfileSegment(p, {outerRadius, height}, {outerRadius, 0}, segments);
    appendProfileSegment(p, {outerRadius, 0}, {innerRadius, 0}, across);
    appendProfileSegment(p, {innerRadius, 0}, {innerRadius, height}, segments);
    return revolveProfile("Tube", 9, centre, colour, std::move(p), 0, segments, 0, 1, true, 0);
}

// Starts at the top and goes outwards and down, the direction revolveProfile needs: 4 steps visit
// top, outer side, bottom, inner side and top again. n must be at least 1, as front() of an empty
// list is undefined; both callers return early otherwise.
static std::vector<Vec2> torusProfile(float majorRadius, float minorRadius, int n) {
    std::vector<Vec2> p;
    for (int i = 0; i < n; ++i) {
        const float t = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        p.push_back({majorRadius + minorRadius * std::sin(t), minorRadius * std::cos(t)});
    }
    // The circle ends where it starts, exactly (sin of a rounded 2*pi is not 0).
    p.push_back(p.front());
    return p;
}

PLXRmesh createTorusMesh(const Vec3& centre, float majorRadius, float minorRadius, uint32_t colour,
                         int profileSteps, int segments) {
    if (profileSteps <= 0) return PLXRmesh("Torus", 10, colour);
    return revolveProfile("Torus", 10, centre, colour, torusProfile(majorRadius, minorRadius, profileSteps), 0,
                          segments, 0, 1, true, 0);
}

// The end caps reuse the wall's vertices, so the box set by revolveProfile still holds. The line
// list gets nothing for them.
PLXRmesh createSpringMesh(const Vec3& centre, float coilRadius, float rise, int turns, float wireRadius,
                          uint32_t colour, int profileSteps, int segmentsPerTurn) {
    if (profileSteps <= 0) return PLXRmesh("Spring", 3, colour);
    PLXRmesh mesh = revolveProfile("Spring", 3, centre, colour, torusProfile(coilRadius, wireRadius, profileSteps), 0,
                                   segmentsPerTurn, rise, turns, false, 0);
    // Revolved without reversal, the coil's facets face inwards: turn them.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    for (Vec3& n : mesh.normals) n = -n;
    // The wire's two ends are open rings: each gets a flat fan facing away from the coil.
    const size_t ring = static_cast<size_t>(segmentsPerTurn * turns) + 1;
    // A ring of one vertex means nothing was swept, and fewer than three outline points leave no
    // opening to close.
    if (ring < 2 || mesh.vertices.size() < 3 * ring) return mesh;
    // Taken from the mesh because sharp corners lengthen the outline: 8 profile steps give 9
    // points, the 7 inner ones are doubled, and count is 16. The loop below drops the repeats and
    // gets back to 8.
    const size_t count = mesh.vertices.size() / ring;
    for (const size_t j : {size_t{0}, ring - 1}) {
        std::vector<uint32_t> loop;
        for (size_t i = 0; i + 1 < count; ++i) {  // the profile's last point repeats its first
            const uint32_t v = static_cast<uint32_t>(i * ring + j);
            if (loop.empty() || !(mesh.vertices[v] == mesh.vertices[loop.back()])) loop.push_back(v);
        }
        if (loop.size() < 3) continue;
        // Outline point 0 owns vertices 0 to ring - 1, so this is the neighbour of vertex j one
        // step into the coil.
        const uint32_t inward = static_cast<uint32_t>(j == 0 ? 1 : ring - 2);
        const Vec3 along = mesh.vertices[inward] - mesh.vertices[j];
        // A positive product means the fan would face into the wire, so its triangles are wound
        // the other way.
        const bool flip = dot(triangleNormalUnnormalised(mesh.vertices[loop[0]], mesh.vertices[loop[1]],
                                                         mesh.vertices[loop[2]]),
                              along) > 0;
        for (size_t k = 1; k + 1 < loop.size(); ++k) {
            if (flip) mesh.indices.insert(mesh.indices.end(), {loop[0], loop[k + 1], loop[k]});
            else mesh.indices.insert(mesh.indices.end(), {loop[0], loop[k], loop[k + 1]});
        }
    }
    // The count set by revolveProfile predates the caps.
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    return mesh;
}

// cut is the share of the half circle left out at the bottom. At 0.5 the arc starts level with the
// centre, and the extra point (0, 0) closes the upper half with a flat base; at other values the
// rim lies above or below that point and the base is a cone. Without mirror the outline lies at
// negative x, so facets face out without reversal.
PLXRmesh createSphereMesh(const Vec3& centre, float radius, uint32_t colour, float cut, int profileSteps,
                          int segments, bool mirror) {
    std::vector<Vec2> p;
    if (cut != 0) p.push_back({0, 0});
    const float span = (1 - cut) * kPi;
    const float m = mirror ? -1.f : 1.f;
    for (int i = 0; i < profileSteps; ++i) {
        const float t = kPi - span + span * static_cast<float>(i) / static_cast<float>(profileSteps);
        p.push_back({-m * radius * std::sin(t), -radius * std::cos(t)});
    }
    // Put in exactly: the sine of a rounded pi is not 0 and would leave a tiny ring instead of a
    // pole.
    p.push_back({0, radius});
    return revolveProfile("Sphere", 2, centre, colour, std::move(p), 0, segments, 0, 1, false, 1);
}

// The point j/n of the way along the segment p-q, computed from the segment's lexically smaller
// end: two faces that share a side, whichever way round they walk it, get bit-identical points,
// so their corners weld exactly. The ends come back unchanged.
static Vec3 pointAlongSide(const Vec3& p, const Vec3& q, int j, int n) {
    if (j <= 0) return p;
    if (j >= n) return q;
    const bool swap = q.x < p.x || (q.x == p.x && (q.y < p.y || (q.y == p.y && q.z < p.z)));
    const Vec3& lo = swap ? q : p;
    const Vec3& hi = swap ? p : q;
    // Counted from the other end when swapped: point 1 of 4 becomes point 3 of 4.
    const int i = swap ? n - j : j;
    return lo + (hi - lo) * (static_cast<float>(i) / static_cast<float>(n));
}

// The first row runs from a to b, the last from d to c. The normal comes from a, b and c, so a
// side collapsed to a point must be c and d. A quad of 4 by 4 cells gives 32 triangles, or 28 with
// that side collapsed.
void appendSubdividedQuad(std::vector<Vec3>& vertices, std::vector<Vec3>& normals, std::vector<Vec2>& texCoords,
                          int columns, int rows, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                          const Vec2& uvStart, const Vec2& uvEnd) {
    if (columns <= 0 || rows <= 0) return;
    const Vec3 n = triangleNormal(a, b, c);
    const float fr = static_cast<float>(rows), fc = static_cast<float>(columns);
    // Each grid point is interpolated on its row line, never accumulated: the points on the
    // quad's sides then match those of a neighbouring quad with as many cells along that side.
    std::vector<Vec3> grid(static_cast<size_t>((rows + 1) * (columns + 1)));
    for (int r = 0; r <= rows; ++r) {
        const Vec3 left = pointAlongSide(a, d, r, rows);
        const Vec3 right = pointAlongSide(b, c, r, rows);
        for (int k = 0; k <= columns; ++k)
            grid[static_cast<size_t>(r * (columns + 1) + k)] = pointAlongSide(left, right, k, columns);
    }
    // u runs backwards, from uvEnd at a to uvStart at b: seen from outside with a and b on top, a
    // is on the right, so the picture is not mirrored.
    auto uv = [&](int r, int k) {
        return Vec2{uvEnd.x - (uvEnd.x - uvStart.x) * static_cast<float>(k) / fc,
                    uvStart.y + (uvEnd.y - uvStart.y) * static_cast<float>(r) / fr};
    };
    auto put = [&](int r, int k) {
        vertices.push_back(grid[static_cast<size_t>(r * (columns + 1) + k)]);
        normals.push_back(n);
        texCoords.push_back(uv(r, k));
    };
    // A side collapsed to a point (a pyramid's apex) leaves no triangle of no area.
    auto triangle = [&](int r0, int k0, int r1, int k1, int r2, int k2) {
        const Vec3 &p = grid[static_cast<size_t>(r0 * (columns + 1) + k0)],
                   &q = grid[static_cast<size_t>(r1 * (columns + 1) + k1)],
                   &s = grid[static_cast<size_t>(r2 * (columns + 1) + k2)];
        if (p == q || q == s || s == p) return;
        put(r0, k0);
        put(r1, k1);
        put(r2, k2);
    };
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            triangle(r, k, r, k + 1, r + 1, k + 1);
            triangle(r, k, r + 1, k + 1, r + 1, k);
        }
    }
}

// Must follow the last quad: no vertex is shared, so index i is simply i.
static void finishQuadSolid(PLXRmesh& mesh) {
    mesh.indices.resize(mesh.vertices.size());
    for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
    mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
    mesh.box.fromVertices(mesh.vertices);
    mesh.primitiveMode = 4;
}

// c is the centre and h holds half sizes. The order of the table's rows sets the place in the
// atlas: row 2, the +z side, takes u from 2/6 to 3/6. Reversing a row's corners would turn that
// face inwards.
PLXRmesh createCuboidMesh(const Vec3& c, const Vec3& h, int n, uint32_t colour, bool atlas) {
    PLXRmesh mesh("Cuboid", 0, colour);
    static const float faces[6][4][3] = {
        {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},
        {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}};
    auto corner = [&](const float s[3]) { return Vec3{c.x + h.x * s[0], c.y + h.y * s[1], c.z + h.z * s[2]}; };
    for (int f = 0; f < 6; ++f) {
        const Vec2 uv0 = atlas ? Vec2(static_cast<float>(f) / 6.f, 0.f) : Vec2(0, 0);
        const Vec2 uv1 = atlas ? Vec2(static_cast<float>(f + 1) / 6.f, 1.f) : Vec2(1, 1);
        appendSubdividedQuad(mesh.vertices, mesh.normals, mesh.texCoords, n, n, corner(faces[f][0]),
                             corner(faces[f][1]), corner(faces[f][2]), corner(faces[f][3]), uv0, uv1);
    }
    finishQuadSolid(mesh);
    return mesh;
}

// All faces get the same n, so neighbours divide a shared side into the same points.
static PLXRmesh quadSolid(const char* name, int32_t id, uint32_t colour, int n, const Vec3 (*faces)[4], int count) {
    PLXRmesh mesh(name, id, colour);
    for (int f = 0; f < count; ++f)
        appendSubdividedQuad(mesh.vertices, mesh.normals, mesh.texCoords, n, n, faces[f][0], faces[f][1],
                             faces[f][2], faces[f][3], {0, 0}, {1, 1});
    finishQuadSolid(mesh);
    return mesh;
}

// size.x and size.z are half widths but size.y is the full height, and c is the centre of the
// base: a size of (1, 2, 1) gives a base of 2 by 2 and a height of 2.
PLXRmesh createPyramidMesh(const Vec3& c, const Vec3& size, int n, uint32_t colour) {
    const float hx = size.x, hz = size.z;
    const Vec3 t{c.x, c.y + size.y, c.z};
    const Vec3 a{c.x - hx, c.y, c.z - hz}, b{c.x + hx, c.y, c.z - hz}, cc{c.x + hx, c.y, c.z + hz},
        d{c.x - hx, c.y, c.z + hz};
    const Vec3 faces[5][4] = {{a, b, cc, d}, {a, d, t, t}, {cc, b, t, t}, {a, t, b, b}, {cc, t, d, d}};
    return quadSolid("Pyramid", 18, colour, n, faces, 5);
}

// Sizes are read as for the pyramid. The ridge runs along z above the middle of the base; the two
// ends are triangles, written as quads whose last corner repeats.
PLXRmesh createWedgeMesh(const Vec3& c, const Vec3& size, int n, uint32_t colour) {
    const float hx = size.x, hz = size.z, top = c.y + size.y;
    const Vec3 a{c.x - hx, c.y, c.z - hz}, b{c.x + hx, c.y, c.z - hz}, cc{c.x + hx, c.y, c.z + hz},
        d{c.x - hx, c.y, c.z + hz};
    const Vec3 rb{c.x, top, c.z - hz}, rf{c.x, top, c.z + hz};
    const Vec3 faces[5][4] = {{a, b, cc, d}, {rf, rb, a, d}, {rb, rf, cc, b}, {a, rb, b, b}, {cc, rf, d, d}};
    return quadSolid("Wedge", 6, colour, n, faces, 5);
}

// A segment count of 0 or less selects each shape's own default; cube, pyramid and wedge ignore
// it.
PLXRmesh createPanelShape(PanelShape shape, uint32_t colour, int segments) {
    using namespace panel_shape;
    auto seg = [segments](int def) { return segments > 0 ? segments : def; };
    PLXRmesh made = [&] {
        switch (shape) {
        case PanelShape::Cube: return createCuboidMesh(kCubeCentre, kCubeHalfSize, kCubeSubdivisions, colour, false);
        case PanelShape::Cone:
            return createConeMesh({0, 0, 0}, kConeRadius, kConeHeight, colour, 0, seg(kConeSegments),
                                  seg(kConeProfileSteps));
        case PanelShape::Cylinder:
            return createCylinderMesh({0, 0, 0}, kCylinderRadius, kCylinderHeight, colour, seg(kCylinderSegments));
        case PanelShape::Dome:
            // The arc gets half the count used round the axis, so 24 segments give 12 steps.
            return createSphereMesh({0, 0, 0}, kDomeRadius, colour, kDomeCut, seg(kDomeProfileSteps * 2) / 2,
                                    seg(kDomeSegments), false);
        case PanelShape::Pyramid: return createPyramidMesh({0, 0, 0}, kPyramidSize, kPyramidSubdivisions, colour);
        case PanelShape::Sphere:
            return createSphereMesh(kSphereCentre, kSphereRadius, colour, 0, seg(kSphereProfileSteps),
                                    seg(kSphereSegments), false);
        case PanelShape::TruncatedCone:
            return createTruncatedConeMesh({0, 0, 0}, kTconeBottom, kTconeTop, kTconeHeight, colour, seg(kTconeSegments));
        case PanelShape::Torus:
            // Kept to at least 3 steps, since a section of two points encloses nothing: 4 segments
            // give 3 steps, not 2.
            return createTorusMesh(kTorusCentre, kTorusMajor, kTorusMinor, colour,
                                   segments > 0 ? std::max(segments / 2, 3) : kTorusProfileSteps, seg(kTorusSegments));
        case PanelShape::Tube:
            return createTubeMesh({0, 0, 0}, kTubeInner, kTubeOuter, kTubeHeight, colour, seg(kTubeSegments));
        case PanelShape::Wedge: return createWedgeMesh({0, 0, 0}, kWedgeSize, kWedgeSubdivisions, colour);
        }
        return PLXRmesh();
    }();
    // Each panel solid is closed, faces out and keeps clear of itself for any segment count
    // (a test checks the three wherever they are placed): a boolean need not check it again.
    made.setSolidity(MeshSolidity::kSolid);
    return made;
}
