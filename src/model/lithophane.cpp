#include "model/lithophane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void widenRgb565(uint16_t v, uint8_t rgb[3]) {
    const unsigned r5 = v >> 11, g6 = (v >> 5) & 63u, b5 = v & 31u;
    rgb[0] = static_cast<uint8_t>(r5 * 8 + (r5 & 7));
    rgb[1] = static_cast<uint8_t>((g6 * 4) | (g6 & 7));
    rgb[2] = static_cast<uint8_t>(b5 * 8 + (b5 & 7));
}

void averageRgb565Block(const uint8_t* pixels, int pitch, int n, uint8_t rgba[4]) {
    unsigned sum[3] = {0, 0, 0};
    for (int y = 0; y < n; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int x = 0; x < n; ++x) {
            const uint16_t v = static_cast<uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
            uint8_t c[3];
            widenRgb565(v, c);
            for (int k = 0; k < 3; ++k) sum[k] += c[k];
        }
    }
    const unsigned nn = static_cast<unsigned>(n * n);
    for (int k = 0; k < 3; ++k) rgba[k] = static_cast<uint8_t>(sum[k] / nn);
    rgba[3] = 255;
}

int downscaleShift(int width, int height, int limit) {
    int shift = 0;
    while ((width >> shift) > limit || (height >> shift) > limit) ++shift;
    return shift;
}

bool reliefKeepsBothSides(int width, int height, int limit) {
    const int shift = downscaleShift(width, height, limit);
    return (width >> shift) > 0 && (height >> shift) > 0;
}

void flattenOnWhite(uint8_t* pixels, int width, int height, int pitch) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (int x = 0; x < width; ++x) {
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            const unsigned alpha = p[3];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * alpha + 255 * (255 - alpha) + 127) / 255);
            p[3] = 255;
        }
    }
}

void downscaleImageToFit(std::vector<uint8_t>& out, const uint8_t* pixels, int& width, int& height, int& pitch,
                         int& bytesPerPixel, int limit) {
    const int shift = downscaleShift(width, height, limit);
    const int ow = width >> shift, oh = height >> shift, n = 1 << shift;
    out.assign(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 4, 0);
    const unsigned nn = static_cast<unsigned>(n * n);
    const int bpp = bytesPerPixel;
    const size_t stride = bpp == 4 ? static_cast<size_t>(width) * 4 : static_cast<size_t>(pitch);
    for (int r = 0; r < oh; ++r) {
        for (int c = 0; c < ow; ++c) {
            uint8_t* dst = &out[(static_cast<size_t>(r) * static_cast<size_t>(ow) + static_cast<size_t>(c)) * 4];
            const uint8_t* block = pixels + static_cast<size_t>(r * n) * stride + static_cast<size_t>(c * n * bpp);
            if (bpp == 2) {
                averageRgb565Block(block, static_cast<int>(stride), n, dst);
                continue;
            }
            unsigned sum[4] = {0, 0, 0, 0};
            for (int y = 0; y < n; ++y) {
                const uint8_t* row = block + static_cast<size_t>(y) * stride;
                for (int x = 0; x < n; ++x)
                    for (int k = 0; k < (bpp == 4 ? 4 : 3); ++k) sum[k] += row[x * bpp + k];
            }
            if (bpp == 4) {
                for (int k = 0; k < 4; ++k) dst[k] = static_cast<uint8_t>(sum[k] / nn);
            } else {
                dst[0] = static_cast<uint8_t>(sum[2] / nn);
                dst[1] = static_cast<uint8_t>(sum[1] / nn);
                dst[2] = static_cast<uint8_t>(sum[0] / nn);
                dst[3] = 255;
            }
        }
    }
    width = ow;
    height = oh;
    bytesPerPixel = 4;
    pitch = 4 * ow;
}

namespace {

struct Relief {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    uint8_t smin = 255, smax = 0;
    bool inverted = false;

    // Luminance (Rec. 709 weights on the stored values): a pure red prints as the dark it looks,
    // not as the white its red byte alone would say. Grey pixels keep their value.
    uint8_t sample(int r, int c) const {
        const uint8_t* p = &px[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4];
        return static_cast<uint8_t>((54u * p[0] + 183u * p[1] + 19u * p[2] + 128u) >> 8);
    }
    float rel(int r, int c) const {
        const uint8_t s = sample(r, c);
        return static_cast<float>(inverted ? smax - s : s - smin);
    }
    // Scale from sample range to thickness; a uniform image gives a constant base thickness.
    float scaleFor(float range) const { return smax > smin ? range / static_cast<float>(smax - smin) : 0.f; }
};

Relief prepare(const uint8_t* pixels, int width, int height, int pitch, int bpp, int limit, bool inverted) {
    Relief rf;
    rf.inverted = inverted;
    if (!pixels || width <= 0 || height <= 0 || (bpp != 2 && bpp != 3 && bpp != 4)) return rf;
    downscaleImageToFit(rf.px, pixels, width, height, pitch, bpp, limit);
    rf.w = width;
    rf.h = height;
    for (int r = 0; r < rf.h; ++r)
        for (int c = 0; c < rf.w; ++c) {
            const uint8_t s = rf.sample(r, c);
            if (s < rf.smin) rf.smin = s;
            if (s > rf.smax) rf.smax = s;
        }
    return rf;
}

// Nearest-sample resampling to at least w x h samples (a picture too small for a sound solid:
// one pixel wide or high, or a tube of too few columns to go round).
void resampleToAtLeast(Relief& rf, int w, int h) {
    const int w2 = std::max(rf.w, w), h2 = std::max(rf.h, h);
    if (w2 == rf.w && h2 == rf.h) return;
    auto from = [](int i, int n, int n2) { return n2 > 1 ? (i * (n - 1) + (n2 - 1) / 2) / (n2 - 1) : 0; };
    std::vector<uint8_t> wide(static_cast<size_t>(w2) * static_cast<size_t>(h2) * 4);
    for (int r = 0; r < h2; ++r)
        for (int c = 0; c < w2; ++c)
            std::memcpy(&wide[(static_cast<size_t>(r) * static_cast<size_t>(w2) + static_cast<size_t>(c)) * 4],
                        &rf.px[(static_cast<size_t>(from(r, rf.h, h2)) * static_cast<size_t>(rf.w) +
                                static_cast<size_t>(from(c, rf.w, w2))) * 4],
                        4);
    rf.px = std::move(wide);
    rf.w = w2;
    rf.h = h2;
}

struct TriangleSink {
    PLXRmesh& mesh;
    void add(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n) {
        mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
        mesh.normals.insert(mesh.normals.end(), {n, n, n});
    }
    void addFaceted(const Vec3& a, const Vec3& b, const Vec3& c) { add(a, b, c, triangleNormal(a, b, c)); }
    void finish() {
        mesh.indices.resize(mesh.vertices.size());
        for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
        mesh.elementCount = static_cast<uint32_t>(mesh.indices.size());
        mesh.box.fromVertices(mesh.vertices);
        mesh.primitiveMode = 4;
    }
};

}  // namespace

PLXRmesh createImageMesh(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch, int bytesPerPixel,
                         const Vec3& origin, const Vec3& size, uint32_t colour, float base, bool inverted) {
    PLXRmesh mesh("imageMesh", modelId, colour);
    Relief rf = prepare(pixels, width, height, pitch, bytesPerPixel, kFlatLithophaneLimit, inverted);
    if (rf.w <= 0 || rf.h <= 0) return mesh;
    // One pixel wide or high: the one column or row is taken twice, so the relief spans one cell.
    resampleToAtLeast(rf, 2, 2);
    const int w = rf.w, h = rf.h;
    const float k = rf.scaleFor(size.y - base);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Grid lines and heights computed once; every vertex below reads them.
    std::vector<float> xs(static_cast<size_t>(w)), zs(static_cast<size_t>(h));
    for (int c = 0; c < w; ++c) xs[static_cast<size_t>(c)] = origin.x - size.x / 2 + static_cast<float>(c) * size.x / fw;
    for (int r = 0; r < h; ++r) zs[static_cast<size_t>(r)] = origin.z - size.z / 2 + static_cast<float>(r) * size.z / fh;
    std::vector<float> hs(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) hs[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)] = origin.y + base + k * rf.rel(r, c);
    auto P = [&](int r, int c) {
        return Vec3{xs[static_cast<size_t>(c)], hs[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)],
                    zs[static_cast<size_t>(r)]};
    };
    auto Bt = [&](int r, int c) { return Vec3{xs[static_cast<size_t>(c)], origin.y, zs[static_cast<size_t>(r)]}; };
    const size_t cells = static_cast<size_t>(std::max(w - 1, 0)) * static_cast<size_t>(std::max(h - 1, 0));
    mesh.vertices.reserve(cells * 12 + static_cast<size_t>(w + h) * 12);
    mesh.normals.reserve(mesh.vertices.capacity());
    TriangleSink out{mesh};
    for (int r = 0; r + 1 < h; ++r)
        for (int c = 0; c + 1 < w; ++c) {
            out.addFaceted(P(r, c), P(r + 1, c + 1), P(r, c + 1));
            out.addFaceted(P(r, c), P(r + 1, c), P(r + 1, c + 1));
        }
    const int last = h - 1, right = w - 1;
    for (int c = 0; c + 1 < w; ++c) {
        out.add(P(0, c), P(0, c + 1), Bt(0, c + 1), {0, 0, -1});
        out.add(P(0, c), Bt(0, c + 1), Bt(0, c), {0, 0, -1});
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.add(P(last, c), Bt(last, c + 1), P(last, c + 1), {0, 0, 1});
        out.add(P(last, c), Bt(last, c), Bt(last, c + 1), {0, 0, 1});
    }
    for (int r = 0; r + 1 < h; ++r) {
        out.add(P(r, 0), Bt(r + 1, 0), P(r + 1, 0), {-1, 0, 0});
        out.add(P(r, 0), Bt(r, 0), Bt(r + 1, 0), {-1, 0, 0});
    }
    for (int r = 0; r + 1 < h; ++r) {
        out.add(P(r, right), P(r + 1, right), Bt(r + 1, right), {1, 0, 0});
        out.add(P(r, right), Bt(r + 1, right), Bt(r, right), {1, 0, 0});
    }
    for (int r = 0; r + 1 < h; ++r)
        for (int c = 0; c + 1 < w; ++c) {
            out.add(Bt(r, c), Bt(r, c + 1), Bt(r + 1, c + 1), {0, -1, 0});
            out.add(Bt(r, c), Bt(r + 1, c + 1), Bt(r + 1, c), {0, -1, 0});
        }
    out.finish();
    return mesh;
}

Box3 imageTubeBox(int width, int height, float t, float f, float s) {
    const int shift = downscaleShift(width, height, kTubeLithophaneLimit);
    const int w = width >> shift, h = height >> shift;
    Box3 box;
    if (w < 2 || h < 2) return box;
    const float Y = t * s * static_cast<float>(h) / static_cast<float>(w);
    // An annular sector's extremes lie at its ends, inner and outer, and where its outer arc
    // crosses an axis; the distance from the box's centre is largest at an end too.
    std::vector<Vec3> points;
    const auto add = [&](float rho, float phi) {
        points.emplace_back(rho * std::cos(phi), 0.f, rho * std::sin(phi));
        points.emplace_back(rho * std::cos(phi), Y, rho * std::sin(phi));
    };
    for (float phi : {0.f, s}) {
        add(t + f, phi);
        add(t * 0.5f, phi);
    }
    for (int q = 1; static_cast<float>(q) * kHalfPi < s; ++q) add(t + f, static_cast<float>(q) * kHalfPi);
    box.fromVertices(points);
    return box;
}

PLXRmesh createImageTubeMesh(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch,
                             int bytesPerPixel, const Vec3& origin, float t, float f, float s, uint32_t colour,
                             float b, bool inverted) {
    PLXRmesh mesh("imageTubeMesh", modelId, colour);
    Relief rf = prepare(pixels, width, height, pitch, bytesPerPixel, kTubeLithophaneLimit, inverted);
    // Under 2 pixels on a side there is no angle step or row spacing.
    if (rf.w < 2 || rf.h < 2) return mesh;
    // Columns at most a quarter turn apart: at half a turn the relief's chords would pass
    // through the axis and the wall would have no thickness.
    const float heightOverWidth = static_cast<float>(rf.h) / static_cast<float>(rf.w);
    resampleToAtLeast(rf, static_cast<int>(std::ceil(s / kHalfPi - 1e-3f)) + 1, 0);
    const int w = rf.w, h = rf.h;
    const float k = rf.scaleFor(f - b);
    const float Y = t * s * heightOverWidth;
    const float u = Y / static_cast<float>(h - 1);
    // A full turn has no end walls: they would lie back to back at angle 0 and cross the rings
    // beside them. Its last column joins the first across one more cell, w cells around.
    const bool fullTurn = s >= 2 * kPi - 1e-4f;
    const int cells = fullTurn ? w : w - 1;
    const float a = fullTurn ? 2 * kPi / static_cast<float>(w) : s / static_cast<float>(w - 1);
    auto yr = [&](int r) { return Y - static_cast<float>(r) * u; };
    // Column w (a full turn's closing column) is column 0, bit for bit.
    auto phi = [&](int c) { return static_cast<float>(w - 1 - c % w) * a; };
    auto at = [&](float rho, float y, float p) {
        return Vec3{origin.x + rho * std::cos(p), origin.y + y, origin.z + rho * std::sin(p)};
    };
    auto O = [&](int r, int c) { return at(t + b + k * rf.rel(r, c % w), yr(r), phi(c)); };
    TriangleSink out{mesh};
    mesh.vertices.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 6 + static_cast<size_t>(w) * 30 +
                          static_cast<size_t>(h) * 12);
    mesh.normals.reserve(mesh.vertices.capacity());
    for (int r = 0; r + 1 < h; ++r)
        for (int c = 0; c < cells; ++c) {
            out.addFaceted(O(r, c), O(r + 1, c + 1), O(r, c + 1));
            out.addFaceted(O(r, c), O(r + 1, c), O(r + 1, c + 1));
        }
    // The foot (inner radius t/2) takes the last four row spacings; an image of fewer than six
    // rows has none, its inner wall runs at t down to the bottom ring. Every height and angle
    // comes from yr and phi, so the walls that meet share their corners bit for bit.
    const bool foot = h >= 6;
    const int footRow = foot ? h - 5 : h - 1;
    const float footRho = foot ? t / 2 : t;
    const float F = yr(footRow);
    const float end0 = phi(w - 1), endS = phi(0);
    auto innerAt = [&](int r) { return r >= footRow ? footRho : t; };
    // End walls, one strip per row. The first row of the foot also reaches the step's corner at
    // radius t, which lies on its upper edge: it is fanned from its lower inner corner.
    for (int r = 0; r + 1 < h && !fullTurn; ++r) {
        const float rho = innerAt(r);
        const Vec3 i1 = at(rho, yr(r + 1), end0), i0 = at(rho, yr(r), end0);
        if (foot && r == footRow) {
            const Vec3 step = at(t, F, end0);
            out.addFaceted(i1, i0, step);
            out.addFaceted(i1, step, O(r, w - 1));
            out.addFaceted(i1, O(r, w - 1), O(r + 1, w - 1));
            continue;
        }
        out.addFaceted(O(r, w - 1), O(r + 1, w - 1), i1);
        out.addFaceted(O(r, w - 1), i1, i0);
    }
    for (int r = 0; r + 1 < h && !fullTurn; ++r) {
        const float rho = innerAt(r);
        const Vec3 i1 = at(rho, yr(r + 1), endS), i0 = at(rho, yr(r), endS);
        if (foot && r == footRow) {
            const Vec3 step = at(t, F, endS);
            out.addFaceted(i1, step, i0);
            out.addFaceted(i1, O(r, 0), step);
            out.addFaceted(i1, O(r + 1, 0), O(r, 0));
            continue;
        }
        out.addFaceted(O(r, 0), i1, O(r + 1, 0));
        out.addFaceted(O(r, 0), i0, i1);
    }
    for (int c = 0; c < cells; ++c) {
        out.addFaceted(O(0, c), O(0, c + 1), at(t, Y, phi(c + 1)));
        out.addFaceted(O(0, c), at(t, Y, phi(c + 1)), at(t, Y, phi(c)));
    }
    for (int c = 0; c < cells; ++c) {
        out.addFaceted(O(h - 1, c), at(footRho, yr(h - 1), phi(c + 1)), O(h - 1, c + 1));
        out.addFaceted(O(h - 1, c), at(footRho, yr(h - 1), phi(c)), at(footRho, yr(h - 1), phi(c + 1)));
    }
    // An inner wall from row r0 down to row r1 at radius rho, one quad per column; a column
    // beside an end wall takes that wall's row points on its side, so no edge ends on another.
    auto innerWall = [&](float rho, int r0, int r1) {
        for (int c = 0; c < cells; ++c) {
            const bool left = !fullTurn && c == 0, right = !fullTurn && c + 1 == w - 1;
            const float pl = phi(c), pr = phi(c + 1);
            if (left && right) {
                for (int r = r0; r < r1; ++r) {
                    out.addFaceted(at(rho, yr(r), pl), at(rho, yr(r), pr), at(rho, yr(r + 1), pr));
                    out.addFaceted(at(rho, yr(r), pl), at(rho, yr(r + 1), pr), at(rho, yr(r + 1), pl));
                }
            } else if (right) {
                const Vec3 apex = at(rho, yr(r0), pl);
                for (int r = r0; r < r1; ++r) out.addFaceted(apex, at(rho, yr(r), pr), at(rho, yr(r + 1), pr));
                out.addFaceted(apex, at(rho, yr(r1), pr), at(rho, yr(r1), pl));
            } else if (left) {
                const Vec3 apex = at(rho, yr(r0), pr);
                out.addFaceted(apex, at(rho, yr(r1), pr), at(rho, yr(r1), pl));
                for (int r = r1; r > r0; --r) out.addFaceted(apex, at(rho, yr(r), pl), at(rho, yr(r - 1), pl));
            } else {
                out.addFaceted(at(rho, yr(r0), pl), at(rho, yr(r0), pr), at(rho, yr(r1), pr));
                out.addFaceted(at(rho, yr(r0), pl), at(rho, yr(r1), pr), at(rho, yr(r1), pl));
            }
        }
    };
    innerWall(t, 0, footRow);
    if (foot) {
        for (int c = 0; c < cells; ++c) {
            out.addFaceted(at(t, F, phi(c)), at(t, F, phi(c + 1)), at(t / 2, F, phi(c + 1)));
            out.addFaceted(at(t, F, phi(c)), at(t / 2, F, phi(c + 1)), at(t / 2, F, phi(c)));
        }
        innerWall(t / 2, footRow, h - 1);
    }
    out.finish();
    return mesh;
}

PLXRmesh createWizardLithophane(LithophaneKind kind, const uint8_t* pixels, int width, int height, int pitch,
                                int bytesPerPixel, uint32_t colour) {
    const Vec3 size{static_cast<float>(width) / 10.f, 3.0f, static_cast<float>(height) / 10.f};
    switch (kind) {
    case LithophaneKind::Flat:
        return createImageMesh(19, pixels, width, height, pitch, bytesPerPixel, {0, 0, 0}, size, colour, 0.7f, true);
    case LithophaneKind::Elevated:
        return createImageMesh(20, pixels, width, height, pitch, bytesPerPixel, {0, 0, 0},
                               {size.x, 15.0f, size.z}, colour, 3.0f, false);
    case LithophaneKind::Tube:
    case LithophaneKind::HalfTube:
    case LithophaneKind::ThirdTube:
    case LithophaneKind::QuarterTube: {
        const float span = kind == LithophaneKind::Tube       ? 6.2831855f
                           : kind == LithophaneKind::HalfTube ? 3.1415927f
                           : kind == LithophaneKind::ThirdTube ? 2.0941856f
                                                              : 1.5707964f;
        return createImageTubeMesh(21, pixels, width, height, pitch, bytesPerPixel, {0, 0, 0}, 40.0f, 3.0f, span,
                                   colour, 0.7f, true);
    }
    }
    return PLXRmesh();
}
