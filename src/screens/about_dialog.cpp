/*
 * Finds the dialog's parts by name the first time show runs, hooks up the link and the OK button,
 * and sets the name and version line on each showing. The stored owner marks that first pass as
 * done: while it is set, show calls createWindow and skips the binding. The file-local event
 * functions get the dialog back from userData and hand over to its click methods.
 */
#include "screens/about_dialog.h"

#include "cloud/cloud_config.h"
#include "ovu/events.h"
#include "ovu/widgets/text_label.h"
#include "screens/design_screen.h"

namespace {

// A null or non-container parent counts as a missing part, so lookups can be nested: without
// "informationContainer", the searches below it log their own names and give null too.
std::shared_ptr<ovu::Widget> childOf(ovu::Widget* w, const char* name) {
    auto* c = dynamic_cast<ovu::Container*>(w);
    auto found = c ? c->getChild(name) : nullptr;
    if (!found) ovu::logMissingPart("aboutDialog", name);
    return found;
}

void onLinkPress(ovu::Event* e) { static_cast<AboutDialog*>(e->userData)->onWebsiteLinkClicked(); }
void onOkRelease(ovu::Event* e) { static_cast<AboutDialog*>(e->userData)->onOkClicked(); }

}  // namespace

void AboutDialog::copyPropertiesTo(ovu::Widget* target) const {
    OWindow::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<AboutDialog*>(target)) {
        t->owner = owner;
        t->link = link;
        t->nameAndVersion = nameAndVersion;
    }
}

void AboutDialog::show(ovu::Screen* o) {
    // Once an owner is stored the argument is no longer read, and the handlers are not added a
    // second time.
    if (owner) {
        createWindow();
    } else {
        owner = o;
        parent = o;
        createWindow();
        bindCaptionBar();
        if (caption) caption->setText(title().c_str());
        auto info = childOf(this, "informationContainer");
        link = childOf(info.get(), "DHIncHyperLink");
        if (link) link->handlers().add(ovu::code::Press, &onLinkPress, this);
        if (auto ok = childOf(childOf(this, "bottom").get(), "OKButton"))
            ok->handlers().add(ovu::code::Release, &onOkRelease, this);
        nameAndVersion = dynamic_cast<ovu::TextLabel*>(childOf(info.get(), "nameAndVersionNumber").get());
        if (auto* build = dynamic_cast<ovu::TextLabel*>(childOf(childOf(info.get(), "bottom").get(), "buildNumber").get()))
            build->setText(DesignScreen::kBuildNumber);
        ++bindings;
    }
    if (nameAndVersion && owner)
        nameAndVersion->setText((owner->title() + " " + DesignScreen::kProgramVersion).c_str());
}

void AboutDialog::onWebsiteLinkClicked() {
    openConfiguredAddress("siteUrl", cloudConfig().siteUrl);
}

void AboutDialog::onOkClicked() {
    closeWindow();
    if (owner) owner->activateWindow();
}
