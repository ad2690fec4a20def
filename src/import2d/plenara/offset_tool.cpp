// The "offset" tool: the work path drawn into an off-screen target, read back and traced.
#include <algorithm>
#include <cmath>
#include <vector>

#include "import2d/plenara/document.h"
#include "outlines/bitmap_tracer.h"
#include "outlines/contour_style.h"
#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/gl_utils.h"
#include "platform/log.h"

namespace {
// Keeps the caller's framebuffer, viewport and matrices across the drawing.
class SavedGLTarget {
public:
    SavedGLTarget() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_);
        depthTest_ = glIsEnabled(GL_DEPTH_TEST);
    }
    ~SavedGLTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
        if (depthTest_) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
    }

private:
    GLint framebuffer_ = 0;
    GLint viewport_[4] = {0, 0, 0, 0};
    GLfloat clear_[4] = {0, 0, 0, 0};
    GLboolean depthTest_ = GL_FALSE;
};
}  // namespace

BezierPath& rasterOffsetPath(BezierPath& result, ShapeOperation& op, float distance) {
    result.clear();
    const BezierPath& source = op.workPath;
    const boundingBox box = source.bounds;
    const float d = std::fabs(distance);
    if (source.contours.empty() || box.isEmpty() || !std::isfinite(box.minX) || !std::isfinite(box.maxX) ||
        !std::isfinite(box.minY) || !std::isfinite(box.maxY) || !std::isfinite(d))
        return result;
    // Pixels per unit: the grown shape spans at least kOffsetPixelsAcross pixels, the picture at
    // most kMaxOffsetPixels a side (8 pixels of margin on each side).
    const double extent = std::max(static_cast<double>(box.maxX) - box.minX, static_cast<double>(box.maxY) - box.minY) + 2.0 * d;
    if (!(extent > 0) || !std::isfinite(extent)) return result;
    const double scale = std::min(std::max(1.0, kOffsetPixelsAcross / extent), (kMaxOffsetPixels - 17) / extent);
    const float k = static_cast<float>(scale);
    const float dp = d * k;  // the distance in pixels
    const double wd = std::trunc((static_cast<double>(box.maxX) - box.minX + 2.0 * d) * scale + 16.0);
    const double hd = std::trunc((static_cast<double>(box.maxY) - box.minY + 2.0 * d) * scale + 16.0);
    if (!(wd >= 1.0 && hd >= 1.0) || wd > kMaxOffsetPixels || hd > kMaxOffsetPixels) {
        logError("Offset drawing of %.0f x %.0f pixels refused", wd, hd);
        return result;
    }
    const int w = static_cast<int>(wd), h = static_cast<int>(hd);
    const Vec2 shift(dp - box.minX * k + 8.f, dp - box.minY * k + 8.f);

    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    {
        SavedGLTarget saved;
        platform::OffscreenFramebuffer target;
        if (!target.create(w, h)) return result;
        // The outline drawing works in y-down pixels (top 0, bottom h) and draws its strokes at z 4.
        gfxSetOrtho(0.f, static_cast<float>(w), static_cast<float>(h), 0.f, -10.f, 10.f);
        gfxSetModelMatrix(Matrix34());
        glDisable(GL_DEPTH_TEST);
        gfxSetClearColour(255, 255, 255, 255);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFlush();
        // The fill goes through the polygon rasterizer into memory and is put into the target
        // as pixels; the strokes are drawn over it.
        BezierPath drawn = source;
        drawn.scale(k, k);
        {
            std::vector<uint32_t> fill(pixels.size(), 0);
            ContourStyle fillStyle(0xff000000u, 0, 0.f);
            drawn.renderToBitmap(fill.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), shift, 1.f,
                                 fillStyle);
            std::vector<uint32_t> upload(fill.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = fill[static_cast<size_t>(y) * w + x];
                    upload[static_cast<size_t>(h - 1 - y) * w + x] = v != 0 ? 0xff000000u : 0xffffffffu;
                }
            glWindowPos2i(0, 0);
            glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, upload.data());
        }
        // Distance 0 is the fill alone (a zero-width stroke would still be a one-pixel line).
        if (d > 0.f) {
            ContourStyle style(0, distance >= 0.f ? 0xff000000u : 0xffffffffu, dp);
            drawn.render(shift, 1.f, style, Vec2(static_cast<float>(w), static_cast<float>(h)), false);
        }
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        target.release();
    }
    // Rows come back bottom-up: the top row goes first for the tracer.
    for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y) * w,
                         pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                         pixels.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
    // Dark pixels (red below 129) are the shape. The tracer follows white regions, so the shape
    // is handed to it white on black.
    for (uint32_t& p : pixels) p = (p & 0xffu) < 129 ? 0xffffffffu : 0xff000000u;
    BitmapTracer tracer;
    tracer.trace(result, pixels.data(), w, h, nullptr);
    result.translate(Vec2(-shift.x, -shift.y));
    result.scale(1.0f / k, 1.0f / k);
    return result;
}
