#include "printing/gcode_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/gfx.h"
#include "platform/gl.h"

namespace printing {

float toolpathValueMin = FLT_MAX;
float toolpathValueMax = 0.f;

namespace {

std::array<uint8_t, 768> buildPalette() {
    struct Ramp {
        float from[3], to[3];
    };
    static const Ramp kRamps[3] = {{{0, 255, 0}, {0, 255, 255}}, {{255, 255, 0}, {0, 255, 0}}, {{255, 0, 0}, {255, 255, 0}}};
    std::array<uint8_t, 768> p{};
    int entry = 0;
    for (const Ramp& r : kRamps)
        for (int i = 0; i <= 85 && entry < 256; ++i, ++entry) {
            const float t = static_cast<float>(i) / 85.f;
            for (int c = 0; c < 3; ++c)
                p[static_cast<size_t>(entry) * 3 + static_cast<size_t>(c)] =
                    static_cast<uint8_t>(r.from[c] * (1.f - t) + r.to[c] * t);
        }
    return p;
}

}  // namespace

const std::array<uint8_t, 768>& toolpathPalette() {
    static const std::array<uint8_t, 768> palette = buildPalette();
    return palette;
}

GCodeToolpathBlock::GCodeToolpathBlock() {
    toolpathPalette();
    points.reserve(kToolpathBlockReserve);
    normals.reserve(kToolpathBlockReserve);
    values.reserve(kToolpathBlockReserve);
}

void GCodeToolpathBlock::recolour() {
    const std::array<uint8_t, 768>& pal = toolpathPalette();
    colours.resize(points.size());
    const float lo = toolpathValueMin, hi = toolpathValueMax;
    const bool flat = !(hi > lo) || !std::isfinite(hi - lo);
    const float scale = flat ? 0.f : 1.f / (hi - lo);
    for (size_t i = 0; i < points.size(); ++i) {
        int index = 0;
        if (!flat) {
            const float f = (values[i] - lo) * scale * 255.f;
            index = f >= 255.f ? 255 : (f > 0.f ? static_cast<int>(f) : 0);  // NaN falls to 0
        }
        const uint8_t* rgb = &pal[static_cast<size_t>(index) * 3];
        colours[i] = static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 |
                     static_cast<uint32_t>(rgb[2]) << 16 | 0xff000000u;
    }
}

void GCodeToolpathBlock::draw(uint32_t n) const {
    n = std::min<uint32_t>(n, static_cast<uint32_t>(points.size()));
    if (n == 0) return;
    const bool coloured = colours.size() >= n;
    gfxSetColourStream(coloured ? reinterpret_cast<const uint8_t*>(colours.data()) : nullptr, static_cast<int>(n));
    gfxSetNormalStream(&normals[0].x, static_cast<int>(n));
    gfxSetVertexStream(&points[0].x, static_cast<int>(n));
    gfxDrawElements(GL_TRIANGLE_STRIP, nullptr, static_cast<int>(n));
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
}

std::vector<uint32_t> toolpathDrawCounts(const std::vector<uint32_t>& blockSizes, uint32_t pointCount, float percent) {
    std::vector<uint32_t> counts(blockSizes.size(), 0);
    if (!(percent > 0.f)) return counts;
    const float limitF = static_cast<float>(pointCount) * std::min(percent, 100.f) / 100.f;
    uint32_t remaining = static_cast<uint32_t>(std::min(limitF, static_cast<float>(pointCount)));
    for (size_t i = 0; i < blockSizes.size() && remaining > 0; ++i) {
        counts[i] = std::min(blockSizes[i], remaining);
        remaining -= counts[i];
    }
    return counts;
}

std::vector<uint32_t> GCODEModelsContainer::blockSizes() const {
    std::vector<uint32_t> sizes;
    sizes.reserve(blocks.size());
    for (const GCodeToolpathBlock& b : blocks) sizes.push_back(static_cast<uint32_t>(b.points.size()));
    return sizes;
}

void GCODEModelsContainer::clear(GCODEModelsContainer* model) {
    if (!model) return;
    model->ready = false;
    model->blocks.clear();
    toolpathValueMin = FLT_MAX;
    toolpathValueMax = 0.f;
    model->pointCount = 0;
    model->lineCount = 0;
    model->printTime = 0;
}

void GCODEModelsContainer::draw(float percent) {
    if (!ready) return;
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const std::vector<uint32_t> counts = toolpathDrawCounts(blockSizes(), pointCount, percent);
    // Each move is a tube turned outward (counter-clockwise seen from outside): its far faces lie
    // behind its near ones, so leaving them out halves the fragments a software rasteriser fills
    // and changes only what shows through the tubes' open ends.
    const GLboolean cullWasOn = glIsEnabled(GL_CULL_FACE);
    GLint cullFace = GL_BACK, frontFace = GL_CCW;
    glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (size_t i = 0; i < blocks.size() && counts[i] > 0; ++i) {
        blocks[i].draw(counts[i]);
        if (counts[i] < blocks[i].points.size()) break;
        gfxFlush();
    }
    glCullFace(static_cast<GLenum>(cullFace));
    glFrontFace(static_cast<GLenum>(frontFace));
    if (!cullWasOn) glDisable(GL_CULL_FACE);
}

void GCODEModelsContainer::recolourAll() {
    for (GCodeToolpathBlock& b : blocks) b.recolour();
}

}  // namespace printing
