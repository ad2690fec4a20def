/*
 * Creates the one shared panel manager the first time it is asked for.
 */
#include "printing/print_panel.h"

namespace printing {

std::shared_ptr<PrintPanelsManager> PrintPanelsManager::instance() {
    static std::shared_ptr<PrintPanelsManager> manager = std::make_shared<PrintPanelsManager>();
    return manager;
}

}  // namespace printing
