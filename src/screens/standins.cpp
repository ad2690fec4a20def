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

void TopToolbar::selectMode(const std::string& button) {
    mode = button;
    recordStandIn("TopToolbar selectMode " + button);
}

void LeftToolbar::selectTool(const std::string& button) {
    tool = button;
    recordStandIn("LeftToolbar selectTool " + button);
}

void LeftToolbar::resetToSelectTool() {
    tool = "selectButton";
    recordStandIn("LeftToolbar resetToSelectTool");
}

void LeftToolbar::setAlignButtonEnabled(bool on) { alignEnabled = on; }

namespace {
std::string untitled() {
    ovu::UIManager* ui = ovu::UIManager::instance();
    return ui ? ui->translations().translate("Untitled") : std::string("Untitled");
}
}  // namespace

void ObjectTabBar::attach(DesignScreen* o) {
    StandInPanel::attach(o);
    if (labels.empty()) labels.push_back(untitled());
}

void ObjectTabBar::onTab(int16_t tabId) {
    recordStandIn("ObjectTabBar onTab " + std::to_string(tabId));
    while (static_cast<int>(labels.size()) <= tabId) labels.push_back(untitled());
    current = tabId < 0 ? 0 : tabId;
}

std::string ObjectTabBar::currentLabel() const {
    return current >= 0 && current < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(current)]
                                                                       : untitled();
}

}  // namespace standin
