#pragma once
// The canvas's context menu over a toolkit menu ("canvasContextMenu"): items by name, shown at a
// window point; a chosen item reaches the canvas as onContextMenuCommand with its name.
#include <memory>
#include <string>

#include "view/editor_host.h"

namespace ovu {
class PopupMenu;
}
class PLXRcanvas;

class PopupCanvasMenu : public ICanvasMenu {
public:
    PopupCanvasMenu(std::shared_ptr<ovu::PopupMenu> menu, PLXRcanvas* canvas);
    ~PopupCanvasMenu() override;
    PopupCanvasMenu(const PopupCanvasMenu&) = delete;
    PopupCanvasMenu& operator=(const PopupCanvasMenu&) = delete;

    void setItemEnabled(const std::string& item, bool enabled) override;
    void popupAt(int x, int y) override;
    void setCanvas(PLXRcanvas* canvas) { canvas_ = canvas; }
    ovu::PopupMenu& menu() { return *menu_; }

private:
    std::shared_ptr<ovu::PopupMenu> menu_;
    PLXRcanvas* canvas_;
};

// "canvasContextMenu" of the layout module "ui/canvas_menu.json"; null when it cannot be loaded.
std::shared_ptr<ovu::PopupMenu> loadCanvasContextMenu();
