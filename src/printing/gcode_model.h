#pragma once
// The toolpath of one sliced G-code file: every extruding move as a small triangular prism,
// coloured by feed rate, in triangle-strip blocks ready for client-side array drawing.
// Loading does no GL work; only draw() touches GL. UI thread only, apart from a load that a
// caller may run on a worker before handing the model over.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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

class GCodeToolpathBlock {
public:
    GCodeToolpathBlock();

    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    std::vector<float> values;      // feed rate (mm/min) of the move that made each point
    std::vector<uint32_t> colours;  // 0xAABBGGRR, filled by recolour

    // Colours from the program-wide range as it stands now.
    void recolour();
    // The first n points as one triangle strip.
    void draw(uint32_t n) const;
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
    // another thread holds the mutex.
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
