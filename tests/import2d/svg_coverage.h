#pragma once
// What an SVG file paints, as pixels: librsvg's render (the library behind rsvg-convert) and the
// area our outlines enclose, rasterised alike, and how far the two agree.
#ifdef KVQ_HAVE_RSVG
#include <librsvg/rsvg.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "import2d/artwork_import.h"
#include "import2d/headless_target.h"
#include "import2d/svg/svg_reader.h"
#include "log_capture.h"
#include "outlines/bezier_path.h"
#include "outlines/outline_polygon.h"

namespace svg_coverage {

// Files drawn by filled shapes alone, in elements the reader knows: what rsvg paints is what the
// outlines enclose.
inline bool filledShapesOnly(const std::string& text) {
    for (const char* refused : {"<use", "clip-path", "mask", "<text", "<image", "opacity", "<style", "display",
                                "visibility", "<symbol", "<pattern", "<marker", "<switch", "<svg:", "fill=\"none\"",
                                "fill:none", "<line", "<polyline", "stroke=\"#", "stroke:#", "url(", "<font",
                                "%\""})
        if (text.find(refused) != std::string::npos) return false;
    return text.find("<svg", text.find("<svg") + 4) == std::string::npos;
}

// Pixel centres inside the polygons: even-odd or non-zero winding over all of them.
inline std::vector<uint8_t> rasterise(const std::vector<std::vector<Vec2>>& rings, int w, int h, bool evenOdd) {
    std::vector<uint8_t> inside(static_cast<size_t>(w) * h, 0);
    std::vector<std::pair<float, int>> xs;
    for (int y = 0; y < h; ++y) {
        const float cy = y + 0.5f;
        xs.clear();
        for (const auto& ring : rings)
            for (size_t i = 0; i < ring.size(); ++i) {
                const Vec2& a = ring[i];
                const Vec2& b = ring[(i + 1) % ring.size()];
                if ((a.y <= cy) == (b.y <= cy)) continue;
                xs.emplace_back(a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x), b.y > a.y ? 1 : -1);
            }
        std::sort(xs.begin(), xs.end());
        int winding = 0;
        for (size_t k = 0; k + 1 < xs.size(); ++k) {
            winding += evenOdd ? 1 : xs[k].second;
            if (evenOdd ? winding % 2 == 0 : winding == 0) continue;
            const int x0 = std::max(0, static_cast<int>(std::ceil(xs[k].first - 0.5f)));
            const int x1 = std::min(w - 1, static_cast<int>(std::ceil(xs[k + 1].first - 0.5f)) - 1);
            for (int x = x0; x <= x1; ++x) inside[static_cast<size_t>(y) * w + x] = 1;
        }
    }
    return inside;
}

// Our outlines, flattened, in pixels of a picture px pixels a millimetre.
inline std::vector<std::vector<Vec2>> ringsOf(const std::vector<BezierPath>& paths, float px) {
    std::vector<std::vector<Vec2>> rings;
    for (const BezierPath& p : paths) {
        PolygonSet set;
        p.flattenToPolygons(set, 0.02f / px);
        for (const OutlinePolygon& poly : set.polygons) {
            if (poly.points.size() < 3) continue;
            rings.emplace_back();
            for (const Vec2& q : poly.points) rings.back().push_back(q * px);
        }
    }
    return rings;
}

// The extrusion's top faces, unfitted, in pixels of a picture px pixels a unit: what the builders
// make of the outlines, holes and stacking included.
inline std::vector<uint8_t> extrusionFootprint(const std::vector<BezierPath>& paths, float px, int w, int h) {
    HeadlessImportTarget target;
    std::vector<BezierPath> copy = paths;
    convertOutlinesTo3D(kConvertExtrusion, target, copy, BedLimits::round(65, 130), false, false, false);
    std::vector<std::vector<Vec2>> tops;
    for (const PLXRmesh& m : target.pool.meshes)
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            if (m.normals[m.indices[i]].y < 0.5f) continue;
            tops.emplace_back();
            for (int k = 0; k < 3; ++k) {
                const Vec3& v = m.vertices[m.indices[i + static_cast<size_t>(k)]];
                tops.back().push_back(Vec2(v.x, v.z) * px);
            }
        }
    // Each triangle on its own: non-zero winding of all of them is their union.
    for (std::vector<Vec2>& t : tops)
        if ((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x) < 0) std::swap(t[1], t[2]);
    return rasterise(tops, w, h, false);
}

#ifdef KVQ_HAVE_RSVG
// librsvg's render of the file fitted into w x h pixels: 1 where it paints at least half opaque.
// Empty when the file does not render. ownSize: drawn at the document's own size in pixels and
// scaled to w x h, as rsvg-convert draws it (the root's transform then acts in the document's
// pixels, not in those of the w x h viewport).
inline std::vector<uint8_t> rsvgPainted(const std::string& file, int w, int h, bool ownSize = false) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(file.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return {};
    }
    // A CSS inch is 96 pixels (the library's own default is 90).
    rsvg_handle_set_dpi(handle, 96);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    double ownW = 0, ownH = 0;
    if (ownSize && !rsvg_handle_get_intrinsic_size_in_pixels(handle, &ownW, &ownH)) {
        // No size of its own: its viewBox's, as rsvg-convert takes it.
        gboolean hasW, hasH, hasBox;
        RsvgLength lw, lh;
        RsvgRectangle box;
        rsvg_handle_get_intrinsic_dimensions(handle, &hasW, &lw, &hasH, &lh, &hasBox, &box);
        if (hasBox) ownW = box.width, ownH = box.height;
    }
    if (ownSize && ownW > 0 && ownH > 0) {
        cairo_scale(cr, w / ownW, h / ownH);
        viewport.width = ownW, viewport.height = ownH;
    }
    const bool rendered = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (error) g_error_free(error);
    std::vector<uint8_t> painted;
    if (rendered) {
        cairo_surface_flush(surface);
        const uint8_t* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        painted.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t argb;
                std::memcpy(&argb, pixels + y * stride + x * 4, 4);
                painted[static_cast<size_t>(y) * w + x] = (argb >> 24) >= 128;
            }
    }
    cairo_surface_destroy(surface);
    return painted;
}
#endif

// Our reader's outlines of a file and the document's size; false when it refuses the file, which
// it must then say in the log.
inline bool readOurs(const std::string& file, std::vector<BezierPath>& paths, Vec2& size) {
    LogCapture log;
    SVGContainer reader(file);
    reader.collectOutlines(paths);
    if (reader.failed()) {
        EXPECT_FALSE(log.errors().empty()) << file;
        return false;
    }
    size = reader.documentSize;
    return true;
}

// Pixels both paint over pixels either paints; -1 when neither paints anything. With a reach, a
// pixel one paints counts as shared where the other paints within that many pixels of it (pictures
// w pixels wide): two rasterisers part on edges by a pixel, which decides a drawing of lines a
// pixel or two wide.
inline double agreement(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w = 0, int reach = 0) {
    const size_t n = std::min(a.size(), b.size());
    const int h = w > 0 ? static_cast<int>(n / static_cast<size_t>(w)) : 0;
    const auto near = [&](const std::vector<uint8_t>& other, size_t i) {
        if (other[i] || reach <= 0 || w <= 0) return other[i] != 0;
        const int x = static_cast<int>(i % static_cast<size_t>(w)), y = static_cast<int>(i / static_cast<size_t>(w));
        for (int yy = std::max(0, y - reach); yy <= std::min(h - 1, y + reach); ++yy)
            for (int xx = std::max(0, x - reach); xx <= std::min(w - 1, x + reach); ++xx)
                if (other[static_cast<size_t>(yy) * w + xx]) return true;
        return false;
    };
    size_t both = 0, either = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!a[i] && !b[i]) continue;
        ++either;
        both += (a[i] ? near(b, i) : true) && (b[i] ? near(a, i) : true);
    }
    return either == 0 ? -1 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace svg_coverage
