#include "printing/printer_windows.h"

namespace printing {

void registerPrinterWindowClasses() {}

}  // namespace printing
