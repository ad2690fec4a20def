#pragma once
// The printer windows the design screen owns: the manual printer controls, the bed calibration
// wizard and the filament wizard.
#include "printing/calibration_slide_show.h"
#include "printing/change_filament_slide_show.h"
#include "printing/manual_printer_controls.h"
#include "printing/printer_window_parts.h"

namespace printing {

// Registers the layout class "ChangeFilamentSlideShow" (before the main layout module loads).
void registerPrinterWindowClasses();

}  // namespace printing
