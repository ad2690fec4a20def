/*
 * Makes the filament wizard's class known to the widget factory by name.
 */
#include "printing/printer_windows.h"

#include "ovu/widget_factory.h"

namespace printing {

void registerPrinterWindowClasses() { ovu::registerWidgetFactory<ChangeFilamentSlideShow>("ChangeFilamentSlideShow"); }

}  // namespace printing
