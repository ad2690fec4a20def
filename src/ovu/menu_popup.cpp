#include "ovu/menu_popup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ovu/container.h"
#include "ovu/draw2d.h"
#include "ovu/menu_bar.h"
#include "ovu/native_menu.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {
namespace {

// The same look as the menu bar's drop-downs.
constexpr uint32_t kText = 0xFF28231F, kSurface = 0xFFFFFFFF, kHover = 0xFFEFECE9, kMuted = 0xFF766B5F,
                   kBorder = 0xFFDED9D6;

class PopupView;

class PopupRow : public Widget {
public:
    PopupRow(PopupView* view, const NativeMenuEntry& e) : view_(view), entry(e) {
        const size_t tab = e.text.find('\t');
        label = e.text.substr(0, tab);
        if (tab != std::string::npos) shortcut = e.text.substr(tab + 1);
    }
    bool separator() const { return (entry.flags & kMenuSeparator) != 0; }
    bool grayed() const { return (entry.flags & kMenuGrayed) != 0; }
    void drawContent() override;

    PopupView* view_;
    NativeMenuEntry entry;
    std::string label, shortcut;
};

class PopupView : public Container {
public:
    uint32_t windowId = 0;
    int hoverRow = -1;
};

void PopupRow::drawContent() {
    const float a = effectiveOpacity;
    if (separator()) {
        draw2d::setColour(scaleAlpha(kBorder, a));
        draw2d::fillRect(drawnX + 8, std::floor(drawnY + height * 0.5f), width - 16, 1);
        return;
    }
    auto& rows = view_->children();
    const bool hovered = view_->hoverRow >= 0 && static_cast<size_t>(view_->hoverRow) < rows.size() &&
                         rows[static_cast<size_t>(view_->hoverRow)].get() == this;
    if (hovered && !grayed()) {
        draw2d::setColour(scaleAlpha(kHover, a));
        draw2d::fillRect(drawnX, drawnY, width, height);
    }
    const uint32_t c = grayed() ? kMuted : kText;
    Point2 s = uiTextRenderer().measure(label);
    const float ty = std::round(drawnY + (height - s.y) * 0.5f);
    uiTextRenderer().draw(label, drawnX + 24, ty, scaleAlpha(c, a));
    draw2d::setColour(scaleAlpha(c, a));
    if (entry.radioMark) {
        // A small filled diamond for the radio choice.
        for (int k = 0; k < 4; ++k)
            draw2d::fillRect(drawnX + 12 - static_cast<float>(k), drawnY + height * 0.5f - 3 + static_cast<float>(k),
                             1 + 2 * static_cast<float>(k), 1);
        for (int k = 0; k < 3; ++k)
            draw2d::fillRect(drawnX + 10 + static_cast<float>(k), drawnY + height * 0.5f + 1 + static_cast<float>(k),
                             5 - 2 * static_cast<float>(k), 1);
    } else if (entry.flags & kMenuChecked) {
        // A check mark drawn from two strokes of one-pixel squares.
        const float cx = drawnX + 8, cy = drawnY + height * 0.5f;
        for (int k = 0; k < 3; ++k) draw2d::fillRect(cx + static_cast<float>(k), cy + static_cast<float>(k), 2, 2);
        for (int k = 0; k < 6; ++k) draw2d::fillRect(cx + 3 + static_cast<float>(k), cy + 2 - static_cast<float>(k), 2, 2);
    }
    if (!shortcut.empty()) {
        Point2 ks = uiTextRenderer().measure(shortcut);
        uiTextRenderer().draw(shortcut, drawnX + width - ks.x - 12, ty, scaleAlpha(kMuted, a));
    }
    if (entry.flags & kMenuPopup) {
        const float cx = drawnX + width - 12, cy = drawnY + height * 0.5f;
        for (int k = 0; k < 4; ++k)
            draw2d::fillRect(cx + static_cast<float>(k), cy - 3 + static_cast<float>(k), 1, 7 - 2 * static_cast<float>(k));
    }
}

std::weak_ptr<PopupView> g_open;

void rowRelease(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    e->status = kConsumed;
    if (row->separator() || row->grayed()) return;
    PopupView* view = row->view_;
    const uint32_t windowId = view->windowId;
    const NativeMenuEntry entry = row->entry;
    UIManager* ui = UIManager::instance();
    if (entry.submenu) {
        // A submenu replaces this popup beside the row.
        const int x = static_cast<int>(row->drawnX + row->width);
        const int y = static_cast<int>(row->drawnY);
        showMenuPopup(entry.submenu, 0, x, y);
        return;
    }
    if (ui) ui->closePopup();
    nativeMenuChosen(windowId, entry.id);
}

void rowOver(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    PopupView* view = row->view_;
    const auto& rows = view->children();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row) view->hoverRow = static_cast<int>(i);
}

void rowOff(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    const auto& rows = row->view_->children();
    if (row->view_->hoverRow >= 0 && static_cast<size_t>(row->view_->hoverRow) < rows.size() &&
        rows[static_cast<size_t>(row->view_->hoverRow)].get() == row)
        row->view_->hoverRow = -1;
}

}  // namespace

std::shared_ptr<Container> showMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y) {
    UIManager* ui = UIManager::instance();
    if (!ui || !menu || menu->entries.empty()) return nullptr;
    std::shared_ptr<Screen> screen = ui->currentScreen();
    if (!screen || !screen->window()) return nullptr;
    auto view = std::make_shared<PopupView>();
    view->windowId = screen->window()->id();
    view->backgroundColour = kSurface;
    for (auto& s : view->sideColours) s = kBorder;
    view->visibility = Overlapping;
    view->padding.top = view->padding.bottom = 4;
    float w = 160, h = 8;
    for (const NativeMenuEntry& e : menu->entries) {
        auto row = std::make_shared<PopupRow>(view.get(), e);
        const bool sep = row->separator();
        row->heightValue = sep ? kPopupSeparatorHeight : kPopupRowHeight;
        h += row->heightValue;
        if (!sep) {
            Point2 s = uiTextRenderer().measure(row->label);
            Point2 k = row->shortcut.empty() ? Point2{} : uiTextRenderer().measure(row->shortcut);
            w = std::max(w, std::floor(s.x + k.x) + 72);
            row->handlers().add(code::Release, &rowRelease, nullptr);
            row->handlers().add(code::Over, &rowOver, nullptr);
            row->handlers().add(code::Off, &rowOff, nullptr);
        }
        view->addChild(row);
    }
    for (auto& r : view->children()) r->widthValue = w;
    view->widthValue = w;
    view->heightValue = h;
    const float bar = screen->menuBarHeight;
    int px = 0, py = 0;
    nativeMenuPlacement(x, y, static_cast<int>(w), static_cast<int>(h), flags, screen->window()->width(),
                        screen->window()->height(), px, py);
    // The screen lays its content out below its menu bar.
    view->margin.left = static_cast<float>(px);
    view->margin.top = static_cast<float>(py) - bar;
    ui->showPopup(view);
    g_open = view;
    return view;
}

int menuPopupRowAt(int x, int y) {
    auto view = g_open.lock();
    UIManager* ui = UIManager::instance();
    if (!view || !ui || ui->openPopup() != view) return -1;
    const auto& rows = view->children();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (x >= r->drawnX && x < r->drawnX + r->width && y >= r->drawnY && y < r->drawnY + r->height)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace ovu
