#pragma once
// The toolpath of one sliced G-code file: every extruding move as a small triangular prism,
// coloured by feed rate, in triangle-strip blocks ready for client-side array drawing.
// Loading does no GL work; only draw() touches GL. UI thread only, apart from a load that a
// caller may run on a worker before handing the model over.
#include <array>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/matrix.h"

namespace printing {

constexpr uint32_t kToolpathBlockReserve = 65530;
constexpr uint32_t kToolpathBlockLimit = 65520;  // 6552 moves of ten points

// 256 RGB entries: green to cyan, yellow to green, red to yellow.
const std::array<uint8_t, 768>& toolpathPalette();
// Feed-rate range of every extruding move loaded since the last clear (UI-thread state).
extern float toolpathValueMin;
extern float toolpathValueMax;

// A block's four arrays at their reserved sizes, together in one 2 MiB region that the kernel
// may back with a single huge page: a load then faults once per block instead of some five
// hundred times. Each array has a slot of its own; a request that does not fit its slot (or a
// second array in a slot) gets ordinary memory.
class ToolpathArena {
public:
    enum Slot { kPoints, kNormals, kValues, kColours, kSlotCount };
    // Null when no region could be had.
    static std::shared_ptr<ToolpathArena> make();
    ~ToolpathArena();
    ToolpathArena(const ToolpathArena&) = delete;
    ToolpathArena& operator=(const ToolpathArena&) = delete;

    void* take(int slot, size_t bytes);
    // True when p was this arena's slot (now free again).
    bool give(int slot, const void* p);
    const void* region() const { return base_; }

private:
    explicit ToolpathArena(char* base) : base_(base) {}
    char* base_;
    bool used_[kSlotCount] = {};
};

template <class T, int Slot>
class ToolpathArrayAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    template <class U>
    struct rebind {
        using other = ToolpathArrayAllocator<U, Slot>;
    };
    ToolpathArrayAllocator() = default;
    explicit ToolpathArrayAllocator(std::shared_ptr<ToolpathArena> a) : arena(std::move(a)) {}
    template <class U>
    ToolpathArrayAllocator(const ToolpathArrayAllocator<U, Slot>& o) : arena(o.arena) {}

    T* allocate(size_t n) {
        if (arena)
            if (void* p = arena->take(Slot, n * sizeof(T))) return static_cast<T*>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (arena && arena->give(Slot, p)) return;
        std::allocator<T>().deallocate(p, n);
    }
    // A copied array is the copy's own, in ordinary memory.
    ToolpathArrayAllocator select_on_container_copy_construction() const { return {}; }
    template <class U>
    bool operator==(const ToolpathArrayAllocator<U, Slot>& o) const { return arena == o.arena; }
    template <class U>
    bool operator!=(const ToolpathArrayAllocator<U, Slot>& o) const { return arena != o.arena; }

    std::shared_ptr<ToolpathArena> arena;
};

class GCodeToolpathBlock {
public:
    GCodeToolpathBlock();

    std::vector<Vec3, ToolpathArrayAllocator<Vec3, ToolpathArena::kPoints>> points;
    std::vector<Vec3, ToolpathArrayAllocator<Vec3, ToolpathArena::kNormals>> normals;
    // feed rate (mm/min) of the move that made each point
    std::vector<float, ToolpathArrayAllocator<float, ToolpathArena::kValues>> values;
    // 0xAABBGGRR, filled by recolour
    std::vector<uint32_t, ToolpathArrayAllocator<uint32_t, ToolpathArena::kColours>> colours;

    // Colours from the program-wide range as it stands now.
    void recolour();
    // The first n points as one triangle strip.
    void draw(uint32_t n) const { drawRange(0, n); }
    // Points first to end - 1 as one strip; first is even, so its faces keep their winding.
    void drawRange(uint32_t first, uint32_t end) const;
    // The same picture with the moves in reverse order, the last one first (the depth test keeps
    // the picture; drawing the nearest moves first lets it drop the fragments hidden behind them).
    void drawLastMoveFirst(uint32_t n) const { drawLastMoveFirst(0, n); }
    // Points from to n - 1 so, from a move's start (from a multiple of ten).
    void drawLastMoveFirst(uint32_t from, uint32_t n) const;

private:
    explicit GCodeToolpathBlock(const std::shared_ptr<ToolpathArena>& arena);
    // The colour, normal and vertex arrays of the first n points, and their release.
    void setStreams(uint32_t n) const;
    static void clearStreams();
};

// How many points of each block a draw at percent shows (the blocks' sizes in order).
std::vector<uint32_t> toolpathDrawCounts(const std::vector<uint32_t>& blockSizes, uint32_t pointCount, float percent);

// The points of one block drawn so far: first to end - 1.
struct ToolpathSpan {
    uint32_t first = 0, end = 0;
};

// A new value for GCODEModelsContainer::generation.
uint32_t nextToolpathGeneration();

class GCODEModelsContainer {
public:
    GCODEModelsContainer() = default;
    GCODEModelsContainer(const GCODEModelsContainer&) = delete;
    GCODEModelsContainer& operator=(const GCODEModelsContainer&) = delete;

    // Empties the model (null is allowed) and resets the program-wide range.
    static void clear(GCODEModelsContainer* model);
    // Draws the first percent of all points; nothing before the model is ready or while
    // another thread holds the mutex. Seen from above the bed the later (higher) moves are drawn
    // first, from below the earlier ones.
    void draw(float percent);
    // A draw spread over several calls. counts: the points of each block to show
    // (toolpathDrawCounts); done: what is drawn already (from noneDrawn with the same fromAbove
    // at first), brought up to counts in pieces of at most pieceMoves moves, nearest first, while
    // more() says go on after each piece. True when nothing is left. The caller holds the mutex.
    bool drawMore(const std::vector<uint32_t>& counts, std::vector<ToolpathSpan>& done, bool fromAbove,
                  uint32_t pieceMoves, const std::function<bool()>& more) const;
    static std::vector<ToolpathSpan> noneDrawn(const std::vector<uint32_t>& counts, bool fromAbove);
    // Whether done holds exactly what counts asks for.
    static bool allDrawn(const std::vector<uint32_t>& counts, const std::vector<ToolpathSpan>& done);
    // Whether the eye of the current model-view matrix looks at the bed from above.
    static bool eyeAboveBed();
    void recolourAll();
    std::vector<uint32_t> blockSizes() const;

    std::vector<GCodeToolpathBlock> blocks;
    uint32_t pointCount = 0;
    uint32_t lineCount = 0;
    double printTime = 0;  // seconds
    bool ready = false;
    // The box around every point a load added (empty, low above high, without any).
    Vec3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // Changes whenever the points or their colours may have: a picture drawn earlier is stale.
    // Taken from one program-wide count, so no two states of any models share a value.
    uint32_t generation = 0;
    std::mutex mutex;
};

}  // namespace printing
