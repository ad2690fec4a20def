#include "model/lithophane.h"

#include <cmath>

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

void downscaleImageToFit(std::vector<uint8_t>& out, const uint8_t* pixels, int& width, int& height, int& pitch,
                         int& bytesPerPixel, int limit) {
    int shift = 0;
    while ((width >> shift) > limit || (height >> shift) > limit) ++shift;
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

    uint8_t sample(int r, int c) const { return px[(static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)) * 4]; }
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
    const Relief rf = prepare(pixels, width, height, pitch, bytesPerPixel, kFlatLithophaneLimit, inverted);
    const int w = rf.w, h = rf.h;
    if (w <= 0 || h <= 0) return mesh;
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

PLXRmesh createImageTubeMesh(int32_t modelId, const uint8_t* pixels, int width, int height, int pitch,
                             int bytesPerPixel, const Vec3& origin, float t, float f, float s, uint32_t colour,
                             float b, bool inverted) {
    PLXRmesh mesh("imageTubeMesh", modelId, colour);
    const Relief rf = prepare(pixels, width, height, pitch, bytesPerPixel, kTubeLithophaneLimit, inverted);
    const int w = rf.w, h = rf.h;
    // Under 2 pixels on a side there is no angle step or row spacing.
    if (w < 2 || h < 2) return mesh;
    const float k = rf.scaleFor(f - b);
    const float Y = t * s * static_cast<float>(h) / static_cast<float>(w);
    const float u = Y / static_cast<float>(h - 1);
    const float a = s / static_cast<float>(w - 1);
    const float F = 4 * u;
    auto yr = [&](int r) { return Y - static_cast<float>(r) * u; };
    auto phi = [&](int c) { return static_cast<float>(w - 1 - c) * a; };
    auto at = [&](float rho, float y, float p) {
        return Vec3{origin.x + rho * std::cos(p), origin.y + y, origin.z + rho * std::sin(p)};
    };
    auto O = [&](int r, int c) { return at(t + b + k * rf.rel(r, c), yr(r), phi(c)); };
    TriangleSink out{mesh};
    mesh.vertices.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 6 + static_cast<size_t>(w) * 30 +
                          static_cast<size_t>(h) * 12);
    mesh.normals.reserve(mesh.vertices.capacity());
    for (int r = 0; r + 1 < h; ++r)
        for (int c = 0; c + 1 < w; ++c) {
            out.addFaceted(O(r, c), O(r + 1, c + 1), O(r, c + 1));
            out.addFaceted(O(r, c), O(r + 1, c), O(r + 1, c + 1));
        }
    auto innerAt = [&](int r) { return (h >= 6 && r > h - 6) ? t / 2 : t; };
    for (int r = 0; r + 1 < h; ++r) {
        const float rho = innerAt(r);
        const Vec3 i1 = at(rho, yr(r + 1), 0.f), i0 = at(rho, yr(r), 0.f);
        out.addFaceted(O(r, w - 1), O(r + 1, w - 1), i1);
        out.addFaceted(O(r, w - 1), i1, i0);
    }
    for (int r = 0; r + 1 < h; ++r) {
        const float rho = innerAt(r);
        const Vec3 i1 = at(rho, yr(r + 1), s), i0 = at(rho, yr(r), s);
        out.addFaceted(O(r, 0), i1, O(r + 1, 0));
        out.addFaceted(O(r, 0), i0, i1);
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.addFaceted(O(0, c), O(0, c + 1), at(t, Y, phi(c + 1)));
        out.addFaceted(O(0, c), at(t, Y, phi(c + 1)), at(t, Y, phi(c)));
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.addFaceted(O(h - 1, c), at(t / 2, 0, phi(c + 1)), O(h - 1, c + 1));
        out.addFaceted(O(h - 1, c), at(t / 2, 0, phi(c)), at(t / 2, 0, phi(c + 1)));
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.addFaceted(at(t, Y, phi(c)), at(t, Y, phi(c + 1)), at(t, F, phi(c + 1)));
        out.addFaceted(at(t, Y, phi(c)), at(t, F, phi(c + 1)), at(t, F, phi(c)));
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.addFaceted(at(t, F, phi(c)), at(t, F, phi(c + 1)), at(t / 2, F, phi(c + 1)));
        out.addFaceted(at(t, F, phi(c)), at(t / 2, F, phi(c + 1)), at(t / 2, F, phi(c)));
    }
    for (int c = 0; c + 1 < w; ++c) {
        out.addFaceted(at(t / 2, F, phi(c)), at(t / 2, F, phi(c + 1)), at(t / 2, 0, phi(c + 1)));
        out.addFaceted(at(t / 2, F, phi(c)), at(t / 2, 0, phi(c + 1)), at(t / 2, 0, phi(c)));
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
