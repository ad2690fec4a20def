#pragma once
// Whether a bed's triangles fit a printer's build volume. The triangles are as a print job holds
// them: a normal, then three corners; millimetres, z up, the bed's centre at x = y = 0 and its
// surface at z = 0 (the job's origin offset moves them onto the printer's own axes later).
#include <string>
#include <vector>

#include "printing/printer_record.h"

namespace printing {

struct BedExtent {
    float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    float reach = 0;        // the largest distance of a corner from the bed's centre line
    bool empty = true;      // no triangle: nothing that prints
    bool usable = true;     // false when a corner is not a finite number
};

BedExtent bedExtentOf(const std::vector<float>& triangles);

// Why triangles of that extent do not fit the printer, with `rim` millimetres kept free inside the
// bed's edge: "below_print_bed", "pleaseResize" (past the usable bed, or a corner that is no
// number) or "above_print_area"; "" when they fit. A round bed's "bedX" is its diameter. The
// edge itself counts as inside.
std::string bedFitProblem(const BedExtent& extent, const PrinterRecord& printer, float rim);

// The rim every slicing path keeps free: the editor's bed margin and the print panel's clearance.
float printBedRim();

}  // namespace printing
