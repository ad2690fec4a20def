#include "printing/gcode_model.h"

#include <algorithm>
#include <atomic>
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

void GCodeToolpathBlock::drawRange(uint32_t first, uint32_t end) const {
    end = std::min<uint32_t>(end, static_cast<uint32_t>(points.size()));
    if (first >= end) return;
    setStreams(end);
    glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(first), static_cast<GLsizei>(end - first));
    clearStreams();
}

void GCodeToolpathBlock::drawLastMoveFirst(uint32_t from, uint32_t n) const {
    n = std::min<uint32_t>(n, static_cast<uint32_t>(points.size()));
    if (n > kToolpathBlockLimit) {  // not a loader's block: file order
        drawRange(from, n);
        return;
    }
    const uint32_t whole = n / kPointsPerMove, rest = n % kPointsPerMove, firstMove = from / kPointsPerMove;
    if (n == 0 || firstMove > whole || (firstMove == whole && rest == 0)) return;
    setStreams(n);
    if (rest > 0)  // a move cut short by the playback: the last one drawn, so the first here
        glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(whole * kPointsPerMove), static_cast<GLsizei>(rest));
    if (whole > firstMove)
        glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>((whole - firstMove) * kPointsPerMove), GL_UNSIGNED_SHORT,
                       lastMoveFirstIndices().data() + (kMovesPerBlock - whole) * kPointsPerMove);
    clearStreams();
}

void GCodeToolpathBlock::setStreams(uint32_t n) const {
    const bool coloured = colours.size() >= n;
    gfxSetColourStream(coloured ? reinterpret_cast<const uint8_t*>(colours.data()) : nullptr, static_cast<int>(n));
    gfxSetNormalStream(&normals[0].x, static_cast<int>(n));
    gfxSetVertexStream(&points[0].x, static_cast<int>(n));
}

void GCodeToolpathBlock::clearStreams() {
    gfxSetColourStream(nullptr);
    gfxSetNormalStream(nullptr);
}

uint32_t nextToolpathGeneration() {
    static std::atomic<uint32_t> last{0};
    return ++last;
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
    model->low = {FLT_MAX, FLT_MAX, FLT_MAX};
    model->high = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    model->generation = nextToolpathGeneration();
}

bool GCODEModelsContainer::eyeAboveBed() {
    // The eye (the origin of eye space) on the side the bed's +z axis points to.
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    return -(mv[8] * mv[12] + mv[9] * mv[13] + mv[10] * mv[14]) > 0.f;
}

void GCODEModelsContainer::draw(float percent) {
    if (!ready) return;
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const std::vector<uint32_t> counts = toolpathDrawCounts(blockSizes(), pointCount, percent);
    const bool fromAbove = eyeAboveBed();
    std::vector<ToolpathSpan> done = noneDrawn(counts, fromAbove);
    drawMore(counts, done, fromAbove, kToolpathBlockLimit / kPointsPerMove, [] { return true; });
}

std::vector<ToolpathSpan> GCODEModelsContainer::noneDrawn(const std::vector<uint32_t>& counts, bool fromAbove) {
    std::vector<ToolpathSpan> spans(counts.size());
    if (fromAbove)
        for (size_t i = 0; i < counts.size(); ++i) spans[i] = {counts[i], counts[i]};
    return spans;
}

bool GCODEModelsContainer::drawMore(const std::vector<uint32_t>& counts, std::vector<ToolpathSpan>& done, bool fromAbove,
                                    uint32_t pieceMoves, const std::function<bool()>& more) const {
    const size_t n = std::min({counts.size(), done.size(), blocks.size()});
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
    // The moves rise with the file, so nearest first is last first from above (the depth test
    // then turns the hidden fragments away early) and file order from below, a piece at a time
    // (from above a block comes down from its top); points the playback adds later come in file
    // order, from the start of the move that was cut short. Each piece is flushed.
    const uint32_t piece = std::max<uint32_t>(pieceMoves, 1) * kPointsPerMove;
    bool going = true;
    for (size_t k = 0; k < n && going; ++k) {
        const size_t i = fromAbove ? n - 1 - k : k;
        ToolpathSpan& span = done[i];
        while (going && (span.first > 0 || span.end < counts[i])) {
            if (fromAbove && span.first > 0) {
                const uint32_t first = span.first > piece ? (span.first - piece) / kPointsPerMove * kPointsPerMove : 0;
                blocks[i].drawLastMoveFirst(first, span.first);
                span.first = first;
            } else {
                const uint32_t start = span.end / kPointsPerMove * kPointsPerMove;
                const uint32_t end = std::min(counts[i], start + piece);
                blocks[i].drawRange(start, end);
                span = {0, end};
            }
            gfxFlush();
            going = more();
        }
    }
    glCullFace(static_cast<GLenum>(cullFace));
    glFrontFace(static_cast<GLenum>(frontFace));
    if (!cullWasOn) glDisable(GL_CULL_FACE);
    return allDrawn(counts, done);
}

bool GCODEModelsContainer::allDrawn(const std::vector<uint32_t>& counts, const std::vector<ToolpathSpan>& done) {
    if (done.size() != counts.size()) return false;
    for (size_t i = 0; i < counts.size(); ++i)
        if (done[i].first != 0 || done[i].end != counts[i]) return false;
    return true;
}

void GCODEModelsContainer::recolourAll() {
    generation = nextToolpathGeneration();
    for (GCodeToolpathBlock& b : blocks) b.recolour();
}

}  // namespace printing
