/*
 * Passes a choice in a toolkit popup menu on to the canvas. PopupCanvasMenu registers
 * onMenuCommand with the canvas as user data; on Activate the handler takes the origin item's name
 * and hands it to that canvas. popupAt registers again before showing, so the handler gets the
 * current canvas_.
 */
#include "view/canvas_menu.h"

#include "ovu/events.h"
#include "ovu/menu.h"
#include "ovu/module.h"
#include "platform/log.h"
#include "view/canvas.h"

namespace {

void onMenuCommand(ovu::MenuEvent* e) {
    auto* self = static_cast<PLXRcanvas*>(e->userData);
    auto* item = e->origin;
    if (!self || !item || item->name.empty()) return;
    e->status = ovu::kHandled;
    logInfo("context menu: %s", item->name.c_str());
    self->onContextMenuCommand(item->name);
}

}  // namespace

PopupCanvasMenu::PopupCanvasMenu(std::shared_ptr<ovu::PopupMenu> menu, PLXRcanvas* canvas)
    : menu_(std::move(menu)), canvas_(canvas) {
    // With a null menu an empty one takes its place, so the other methods can use menu_ unchecked.
    if (!menu_) menu_ = std::make_shared<ovu::PopupMenu>();
    menu_->addHandler(ovu::code::Activate, &onMenuCommand, canvas_);
}

PopupCanvasMenu::~PopupCanvasMenu() { menu_->removeHandler(ovu::code::Activate, &onMenuCommand); }

void PopupCanvasMenu::setItemEnabled(const std::string& item, bool enabled) { menu_->setItemEnabled(item, enabled); }

void PopupCanvasMenu::popupAt(int x, int y) {
    // The handler carries the canvas of the moment.
    menu_->addHandler(ovu::code::Activate, &onMenuCommand, canvas_);
    menu_->popupAt(x, y);
}

std::shared_ptr<ovu::PopupMenu> loadCanvasContextMenu() {
    ovu::Module module("ui/canvas_menu.json");
    ovu::ModuleCache cache;
    if (!module.load(cache)) return nullptr;
    auto it = module.maps.menus.find("canvasContextMenu");
    return it == module.maps.menus.end() ? nullptr : it->second;
}
