#include "screens/standins.h"

#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "platform/log.h"

std::vector<std::string>& standInCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void recordStandIn(const std::string& line) { standInCalls().push_back(line); }

namespace standin {

void StandInPanel::attach(DesignScreen* o) {
    owner = o;
    recordStandIn(std::string(className()) + " attach");
}

void StandInPanel::retranslate() {
    ovu::Container::retranslate();
    recordStandIn(std::string(className()) + " retranslate");
}

StandInWindow::StandInWindow() { setWindowTitleText("Korvanelle 3D"); }

void StandInWindow::createWindow() { recordStandIn(std::string(className()) + " createWindow"); }

void StandInWindow::attach(DesignScreen* o) {
    owner = o;
    recordStandIn(std::string(className()) + " attach");
}

void StandInWindow::retranslate() {
    ovu::Screen::retranslate();
    recordStandIn(std::string(className()) + " retranslate");
}

}  // namespace standin
