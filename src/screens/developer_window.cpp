/*
 * Fills a developer window from a widget of the main window's layout and ties its controls to test
 * actions: two deliberate crashes, a test notification and two toggles. attach() must come first,
 * since it stores the owner and finds the parts the handlers use; createWindow() then sizes the
 * native window to that content. Parts absent from the layout are skipped, leaving their actions
 * unbound.
 */
#include "screens/developer_window.h"

#include <cstdint>
#include <cstdio>

#include "ovu/ui_manager.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/pages.h"
#include "ovu/widgets/text_label.h"
#include "ovu/widgets/window_host.h"
#include "screens/design_screen.h"

namespace {

constexpr uintptr_t kBadAddress = 0xBADC0DE;

void onNullPointer(ovu::Event* e) {
    if (ovu::isClickRelease(e)) DeveloperWindow::crashWithBadText();
}
void onOutOfBounds(ovu::Event* e) {
    if (ovu::isClickRelease(e)) DeveloperWindow::crashWithBadCall();
}

void onNotification(ovu::Event* e) {
    auto* w = static_cast<DeveloperWindow*>(e->userData);
    // Both pointers are tested, so a click before the manager exists does nothing.
    if (w->owner && w->owner->notificationManager)
        w->owner->notificationManager->showMessage("developerTestMessage", "Titleee");
}

void onPollingRelease(ovu::Event* e) {
    auto* w = static_cast<DeveloperWindow*>(e->userData);
    // Every release puts the toggle back to state 1, so it cannot be left switched over.
    if (w->pollingToggle) w->pollingToggle->setState(1);
}

ovu::Container* asContainer(const std::shared_ptr<ovu::Widget>& w) { return dynamic_cast<ovu::Container*>(w.get()); }

// A named part anywhere below the content.
std::shared_ptr<ovu::Widget> part(const std::shared_ptr<ovu::Widget>& root, const std::string& name) {
    // Depth-first search that returns the first match and does not test the root's own name. A
    // null root or one that is not a container gives null, which lets attach() go on without
    // content.
    auto* c = asContainer(root);
    if (!c) return nullptr;
    for (const auto& child : c->children()) {
        if (child->name == name) return child;
        if (auto found = part(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

DeveloperWindow::DeveloperWindow() {
    widthUnit = heightUnit = ovu::UnitContent;
}

void DeveloperWindow::attach(DesignScreen* o) {
    owner = o;
    auto& slot = o->namedWidgets["developerWindow"];
    if (!slot) ovu::logMissingPart("DesignScreen", "developerWindow");
    content = slot;
    if (content) addChild(content);
    measureContent();
    setWindowTitleText("Developer Window");
    if ((nullPointerButton = part(content, "nullPointerDeferenceButton")))
        nullPointerButton->handlers().add(ovu::code::Release, &onNullPointer, this);
    if ((arrayOutOfBoundsButton = part(content, "arrayOutOfBoundsButton")))
        arrayOutOfBoundsButton->handlers().add(ovu::code::Release, &onOutOfBounds, this);
    if (auto n = part(content, "notification")) n->handlers().add(ovu::code::Click, &onNotification, this);
    slicerToggle = dynamic_cast<ovu::MultiStateButton*>(part(content, "enableCuraCheckBox").get());
    if (slicerToggle && asContainer(content)) {
        // The layout has no polling toggle of its own, so the slicer toggle is cloned, then
        // renamed and relabelled before it joins the content.
        pollingToggle = std::dynamic_pointer_cast<ovu::MultiStateButton>(slicerToggle->clone());
        if (pollingToggle) {
            pollingToggle->name = "pollingCheckBox";
            if (auto* label = pollingToggle->findChildRaw<ovu::TextLabel>("label"))
                label->setText("Should printer manager poll");
            pollingToggle->setState(1);
            asContainer(content)->addChild(pollingToggle);
            pollingToggle->handlers().add(ovu::code::Release, &onPollingRelease, this);
        }
    }
}

void DeveloperWindow::createWindow() {
    // Repeated calls keep the existing native window.
    if (hasNativeWindow()) return;
    // X11 windows have no minimise-box style; the flag is kept for the record.
    styleBits &= ~ovu::kStyleMinimizeBox;
    // The window wraps its content: measure it before the native window takes that size.
    relayout(15);
    createNativeWindow(ovu::kWindowOpenGL | ovu::kWindowHidden);
}

// State 0 means enabled; with no toggle in the layout the answer is false.
bool DeveloperWindow::isSlicerEnabled() { return slicerToggle && slicerToggle->getState() == 0; }

void DeveloperWindow::crashWithBadText() {
    // The volatile pointer makes the compiler load the address at run time, so the bad read is not
    // folded away. The fault is expected when printf follows it.
    const char* volatile text = reinterpret_cast<const char*>(kBadAddress);
    std::printf("%s", text);
    std::fflush(stdout);
}

void DeveloperWindow::crashWithBadCall() {
    using Fn = void (*)();
    // Same device for a jump: the call goes to an address that holds no function.
    Fn volatile fn = reinterpret_cast<Fn>(kBadAddress);
    fn();
}
