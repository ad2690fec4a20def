#pragma once
// The toolpath of one sliced G-code file: every extruding move as a small triangular prism,
// coloured by feed rate, in triangle-strip blocks ready for client-side array drawing.
// Loading does no GL work; only draw() touches GL. UI thread only, apart from a load that a
// caller may run on a worker before handing the model over.
#include <array>
#include <cstdint>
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
    void draw(uint32_t n) const;
    // The same picture with the moves in reverse order, the last one first (the depth test keeps
    // the picture; drawing the nearest moves first lets it drop the fragments hidden behind them).
    void drawLastMoveFirst(uint32_t n) const;

private:
    explicit GCodeToolpathBlock(const std::shared_ptr<ToolpathArena>& arena);
};

// How many points of each block a draw at percent shows (the blocks' sizes in order).
std::vector<uint32_t> toolpathDrawCounts(const std::vector<uint32_t>& blockSizes, uint32_t pointCount, float percent);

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
    void recolourAll();
    std::vector<uint32_t> blockSizes() const;

    std::vector<GCodeToolpathBlock> blocks;
    uint32_t pointCount = 0;
    uint32_t lineCount = 0;
    double printTime = 0;  // seconds
    bool ready = false;
    std::mutex mutex;
};

}  // namespace printing
