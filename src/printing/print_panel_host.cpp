/*
 * Hands usage events to the program's logger and drops them without one.
 */
#include "printing/print_panel_host.h"

#include "app/core/usage_logger.h"

namespace printing {

void PrintPanelHost::logUsageEvent(const std::string& json) {
    if (auto logger = Logger::instance()) logger->logEvent(json);
}

}  // namespace printing
