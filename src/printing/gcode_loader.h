#pragma once
// Reads a G-code file into a toolpath model: moves (G0/G1), homing (G28), absolute and
// relative axes (G90/G91), set position (G92) and the extrusion modes (M82/M83). A move is
// drawn when it advances E; every move adds to the print-time estimate. No GL work.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/matrix.h"
#include "printing/gcode_model.h"

namespace printing {

class GCodeFileLoader {
public:
    // A model that already has blocks is cleared first.
    explicit GCodeFileLoader(std::shared_ptr<GCODEModelsContainer> model);

    // False, with the model untouched and not ready, when the file cannot be opened.
    bool load(const std::string& path);

    // Longest stretch of one line that is interpreted; the rest of such a line only counts.
    static constexpr size_t kMaxLineBytes = 64 * 1024;

    // G0/G1 lines read, and the moves that became prisms, by the last load.
    uint64_t moveLines() const { return moveLines_; }
    uint64_t drawnMoves() const { return drawnMoves_; }

    struct Words;

private:
    void startParse();
    void parseLine(std::string_view line);
    void finishParse(uint64_t lines);
    void addMove(const Words& words);
    void addPrism(const Vec3& a, const Vec3& b);

    std::shared_ptr<GCODEModelsContainer> model_;
    GCodeToolpathBlock* block_ = nullptr;
    bool relative_ = false;       // G91
    bool relativeE_ = false;      // M83
    float feedRate_ = 0.f;
    float ePosition_ = 0.f;
    uint32_t blockPointCount_ = 0;
    Vec3 previous_, current_;
    uint64_t moveLines_ = 0, drawnMoves_ = 0;
};

}  // namespace printing
