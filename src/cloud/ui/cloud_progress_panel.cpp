/*
 * Finds the progress page's two widgets in the window's layout, turns a click on the cancel button
 * into the panel's action event and replaces the message text.
 */
#include "cloud/ui/cloud_progress_panel.h"

#include "cloud/ui/cloud_ui_host.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace {

void onCancelReleased(ovu::Event* e) {
    if (!ovu::isClickRelease(e)) return;
    auto* panel = static_cast<CloudProgressPanel*>(e->userData);
    ovu::Event action(ovu::code::Activate);
    panel->dispatchEvent(&action, 2);
}

}  // namespace

std::shared_ptr<ovu::Widget> CloudProgressPanel::clone() const {
    auto c = std::make_shared<CloudProgressPanel>(*this);
    cloneChildrenInto(*c);
    return c;
}

bool CloudProgressPanel::attach(CloudMainWindow* window) {
    messageLabel = dynamic_cast<ovu::TextLabel*>(window->namedWidget("message").get());
    auto cancel = window->namedWidget("cancelButton");
    // Both widgets are required, and the cancel handler is hooked up just when both exist.
    if (!messageLabel || !cancel) {
        logError("Cloud progress page: the layout lacks %s", messageLabel ? "cancelButton" : "message");
        return false;
    }
    cancel->handlers().add(ovu::code::Release, &onCancelReleased, this);
    return true;
}

void CloudProgressPanel::setMessage(const char* key) {
    // Ignored while no label is known, so a message set before attach is lost rather than kept for
    // later.
    if (!messageLabel || !key) return;
    std::string text = key;
    // Without a UI manager there are no translations, and the key itself is shown.
    if (auto* ui = ovu::UIManager::instance()) text = ui->translations().translate(key);
    messageLabel->setText(text.c_str());
}
