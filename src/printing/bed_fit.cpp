/*
 * Measures the box and the centre distance of a bed's triangles in one pass, then tests that
 * extent against a printer's volume and names the first problem found. The rim that narrows the
 * usable bed is handed in by the caller; printBedRim derives it from the print panel that is
 * current at the time of the call.
 */
#include "printing/bed_fit.h"

#include <algorithm>
#include <cmath>

#include "printing/print_panel.h"
#include "view/scene_editor.h"

namespace printing {
namespace {

// A lowest point this far below the surface still counts as on it (the editor's own tolerance).
constexpr float kBelowBedTolerance = 0.01f;

}  // namespace

BedExtent bedExtentOf(const std::vector<float>& triangles) {
    BedExtent e;
    for (size_t t = 0; t + 12 <= triangles.size(); t += 12)
        for (size_t c = t + 3; c < t + 12; c += 3) {
            const float x = triangles[c], y = triangles[c + 1], z = triangles[c + 2];
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                e.usable = false;
                continue;
            }
            if (e.empty) {
                e.minX = e.maxX = x;
                e.minY = e.maxY = y;
                e.minZ = e.maxZ = z;
                e.empty = false;
            }
            e.minX = std::min(e.minX, x), e.maxX = std::max(e.maxX, x);
            e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
            e.minZ = std::min(e.minZ, z), e.maxZ = std::max(e.maxZ, z);
            e.reach = std::max(e.reach, std::sqrt(x * x + y * y));
        }
    return e;
}

std::string bedFitProblem(const BedExtent& e, const PrinterRecord& printer, float rim) {
    // Tested before empty: when no corner is finite, empty is still true and the other order would
    // report a fit.
    if (!e.usable) return "pleaseResize";
    if (e.empty) return std::string();
    if (e.minZ < -kBelowBedTolerance) return "below_print_bed";
    // Written as "not within" so that a size that is no number refuses the bed.
    bool within;
    if (printer.bedShape == 1) {
        within = e.reach <= printer.bedX * 0.5f - rim;
    } else {
        // With bedX 200 and a rim of 5, x may run from -95 to 95; the round bed above allows a
        // reach of 95.
        const float hx = printer.bedX * 0.5f - rim, hy = printer.bedY * 0.5f - rim;
        within = e.minX >= -hx && e.maxX <= hx && e.minY >= -hy && e.maxY <= hy;
    }
    if (!within) return "pleaseResize";
    if (!(e.maxZ <= printer.bedZ)) return "above_print_area";
    return std::string();
}

float printBedRim() {
    PrintPanel* panel = PrintPanelsManager::instance()->currentPanel();
    return kBedMargin + (panel ? panel->bedClearance() : 0.f);
}

}  // namespace printing
