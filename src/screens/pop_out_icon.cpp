/*
 * Turns an image into a switch for another widget that the UI manager shows as its popup. A press
 * reaches onTouch, which shows or closes the pop-out depending on whether it has a parent at that
 * moment, and layout places an overlay pop-out against the side named by popOutDirection. The
 * colour picker also listens for releases on its pop-out, so that a click on a swatch recolours
 * the icon and the selection in the canvas's current editor. Copies of an icon point to the same
 * pop-out.
 */
#include "screens/pop_out_icon.h"

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/overlay.h"
#include "screens/design_screen.h"
#include "view/canvas.h"
#include "view/scene_editor.h"

namespace {

// Bound with no user data: copies of an icon share the binding and each press finds its icon.
void onIconTouch(ovu::Event* e) {
    if (auto* icon = dynamic_cast<PopOutIcon*>(e->current)) icon->onTouch(e);
}

void onSwatchRelease(ovu::Event* e) {
    static_cast<FilamentColourPicker*>(e->userData)->onSwatchClick(e);
}

}  // namespace

PopOutIcon::PopOutIcon() { handlers().add(ovu::code::Press, &onIconTouch, nullptr); }

PopOutIcon::PopOutIcon(const PopOutIcon& o)
    : ovu::Image(o), popOutWidget(o.popOutWidget), popOutDirection(o.popOutDirection) {}

PopOutIcon::~PopOutIcon() = default;

std::shared_ptr<ovu::Widget> PopOutIcon::clone() const { return std::make_shared<PopOutIcon>(*this); }

bool PopOutIcon::readProperties(ovu::OvuReader& r) {
    ovu::Image::readProperties(r);
    r.readWidgetRef(popOutWidget, "popOutWidget");
    r.readString(popOutDirection, "popOutDirection");
    return true;
}

void PopOutIcon::copyPropertiesTo(ovu::Widget* target) const {
    ovu::Image::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<PopOutIcon*>(target)) {
        t->popOutWidget = popOutWidget;
        t->popOutDirection = popOutDirection;
    }
}

void PopOutIcon::closePopup() {
    if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->closePopup();
}

void PopOutIcon::showPopup() {
    if (ovu::UIManager* ui = ovu::UIManager::instance(); ui && popOutWidget) ui->showPopup(popOutWidget);
}

void PopOutIcon::onTouch(ovu::Event* e) {
    if (!popOutWidget) return;
    if (popOutShown()) {
        closePopup();
        e->status = ovu::kConsumed;
        return;
    }
    showPopup();
    // Raises the status but does not lower one that an earlier handler has set higher.
    if (e->status < ovu::kHandled) e->status = ovu::kHandled;
}

void PopOutIcon::layout() {
    ovu::Image::layout();
    auto* overlay = dynamic_cast<ovu::Overlay*>(popOutWidget.get());
    if (!overlay) return;
    // Layout positions are window positions, so the icon's is where the pop-out starts.
    float x = layoutX, y = layoutY;
    // An icon at (100, 40) that is 30 wide, with an overlay 200 wide, gives x = 130 for "Right"
    // and x = -100 for "Left". Any other direction text leaves the overlay at the icon's own
    // corner.
    if (popOutDirection == "Right") x += width;
    else if (popOutDirection == "Down") y += height;
    else if (popOutDirection == "Left") x -= overlay->width;
    else if (popOutDirection == "Up") y -= overlay->height;
    overlay->anchorPointX = x;
    overlay->anchorPointY = y;
    overlay->layout();
}

// ---------------------------------------------------------------- colour picker

FilamentColourPicker::~FilamentColourPicker() {
    // The binding holds this picker as a plain pointer and the shared pop-out can outlive it, so
    // the binding must go before the picker does.
    if (popOutWidget && popOutWidget->hasHandlers())
        popOutWidget->handlers().remove(ovu::code::Release, &onSwatchRelease, this);
}

std::shared_ptr<ovu::Widget> FilamentColourPicker::clone() const {
    auto c = std::make_shared<FilamentColourPicker>(*this);
    return c;
}

void FilamentColourPicker::copyPropertiesTo(ovu::Widget* target) const {
    PopOutIcon::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<FilamentColourPicker*>(target)) t->designScreen = designScreen;
}

void FilamentColourPicker::attach(DesignScreen* screen) {
    designScreen = screen;
    // The binding carries this picker's address, so a clone sharing the pop-out needs its own
    // attach.
    if (popOutWidget) popOutWidget->handlers().add(ovu::code::Release, &onSwatchRelease, this);
}

void FilamentColourPicker::onSwatchClick(ovu::Event* e) {
    ovu::Widget* swatch = e->origin;
    if (!swatch || !popOutWidget) return;
    // The pop-out itself and its direct children (the swatch rows) are not swatches.
    if (swatch == popOutWidget.get() || swatch->getParent() == popOutWidget.get()) return;
    const uint32_t colour = swatch->backgroundColour;
    backgroundColour = colour;
    SceneEditor* editor = designScreen && designScreen->canvas ? designScreen->canvas->currentEditor() : nullptr;
    // Only opaque black is swapped, and only for the models: the icon keeps the swatch's own
    // colour.
    if (editor) editor->setSelectionColour(colour == 0xff000000u ? kBlackSwatchModelColour : colour);
    if (designScreen) designScreen->requestLayout();
}
