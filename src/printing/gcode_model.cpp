#include "printing/gcode_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/gfx.h"
#include "platform/gl.h"
#include "platform/memory_hints.h"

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

namespace {

// Slot offsets inside a block's region: each array at its reserved size, on 64-byte lines.
constexpr size_t slotBytes(size_t element) { return (kToolpathBlockReserve * element + 63) / 64 * 64; }
constexpr size_t kSlotOffset[ToolpathArena::kSlotCount + 1] = {
    0, slotBytes(12), slotBytes(12) * 2, slotBytes(12) * 2 + slotBytes(4), slotBytes(12) * 2 + slotBytes(4) * 2};
static_assert(sizeof(Vec3) == 12);
static_assert(kSlotOffset[ToolpathArena::kSlotCount] <= platform::kLargePageBytes, "a block's arrays fit one huge page");

}  // namespace

std::shared_ptr<ToolpathArena> ToolpathArena::make() {
    void* region = platform::allocateLargePageRegion();
    if (!region) return nullptr;
    return std::shared_ptr<ToolpathArena>(new ToolpathArena(static_cast<char*>(region)));
}

ToolpathArena::~ToolpathArena() { platform::freeLargePageRegion(base_); }

void* ToolpathArena::take(int slot, size_t bytes) {
    if (slot < 0 || slot >= kSlotCount || used_[slot] || bytes > kSlotOffset[slot + 1] - kSlotOffset[slot]) return nullptr;
    used_[slot] = true;
    return base_ + kSlotOffset[slot];
}

bool ToolpathArena::give(int slot, const void* p) {
    if (slot < 0 || slot >= kSlotCount || p != base_ + kSlotOffset[slot]) return false;
    used_[slot] = false;
    return true;
}

GCodeToolpathBlock::GCodeToolpathBlock() : GCodeToolpathBlock(ToolpathArena::make()) {}

GCodeToolpathBlock::GCodeToolpathBlock(const std::shared_ptr<ToolpathArena>& arena)
    : points(decltype(points)::allocator_type(arena)),
      normals(decltype(normals)::allocator_type(arena)),
      values(decltype(values)::allocator_type(arena)),
      colours(decltype(colours)::allocator_type(arena)) {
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

namespace {

constexpr uint32_t kPointsPerMove = 10;
constexpr uint32_t kMovesPerBlock = kToolpathBlockLimit / kPointsPerMove;

// Strip indices of a full block's moves, the last move first and each move's ten points in
// their own order. The first c moves of any block, last first, are the final c * 10 entries.
// Every move starts at an even place in both orders, so the strip's faces keep their winding.
const std::vector<uint16_t>& lastMoveFirstIndices() {
    static const std::vector<uint16_t> indices = [] {
        std::vector<uint16_t> v;
        v.reserve(kToolpathBlockLimit);
        for (uint32_t m = kMovesPerBlock; m-- > 0;)
            for (uint32_t k = 0; k < kPointsPerMove; ++k) v.push_back(static_cast<uint16_t>(m * kPointsPerMove + k));
        return v;
    }();
    return indices;
}

}  // namespace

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

void GCodeToolpathBlock::drawLastMoveFirst(uint32_t n) const {
    n = std::min<uint32_t>(n, static_cast<uint32_t>(points.size()));
    if (n > kToolpathBlockLimit) {  // not a loader's block: file order
        draw(n);
        return;
    }
    if (n == 0) return;
    const bool coloured = colours.size() >= n;
    gfxSetColourStream(coloured ? reinterpret_cast<const uint8_t*>(colours.data()) : nullptr, static_cast<int>(n));
    gfxSetNormalStream(&normals[0].x, static_cast<int>(n));
    gfxSetVertexStream(&points[0].x, static_cast<int>(n));
    const uint32_t whole = n / kPointsPerMove, rest = n % kPointsPerMove;
    if (rest > 0)  // a move cut short by the playback: the last one drawn, so the first here
        glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(whole * kPointsPerMove), static_cast<GLsizei>(rest));
    if (whole > 0)
        glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(whole * kPointsPerMove), GL_UNSIGNED_SHORT,
                       lastMoveFirstIndices().data() + (kMovesPerBlock - whole) * kPointsPerMove);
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
    // The moves rise with the file, so nearest first is last first when the eye is above the
    // bed's plane: the eye (the origin of eye space) on the side its +z axis points to.
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    const bool fromAbove = -(mv[8] * mv[12] + mv[9] * mv[13] + mv[10] * mv[14]) > 0.f;
    if (fromAbove) {
        for (size_t i = blocks.size(); i-- > 0;) {
            if (counts[i] == 0) continue;
            blocks[i].drawLastMoveFirst(counts[i]);
            gfxFlush();
        }
    } else {
        for (size_t i = 0; i < blocks.size() && counts[i] > 0; ++i) {
            blocks[i].draw(counts[i]);
            if (counts[i] < blocks[i].points.size()) break;
            gfxFlush();
        }
    }
    glCullFace(static_cast<GLenum>(cullFace));
    glFrontFace(static_cast<GLenum>(frontFace));
    if (!cullWasOn) glDisable(GL_CULL_FACE);
}

void GCODEModelsContainer::recolourAll() {
    for (GCodeToolpathBlock& b : blocks) b.recolour();
}

}  // namespace printing
