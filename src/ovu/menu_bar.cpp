/*
 * Draws a menu bar for a PopupMenu's visible items and runs its drop-downs by pointer and by keys.
 * The titles are fixed in the constructor, so entries_ and children_ share their indexes. open()
 * fills a container with row cells and shows it as the UIManager's popup, while open_, row_ and
 * highlight_ track the position and keyboard_ tells whether keys steer the bar. That popup can
 * stop being the open one without the bar's doing, so layout, title presses and key handling first
 * call forgetClosedDropDown. choose() closes everything before it posts a command.
 */
#include "ovu/menu_bar.h"

#include <SDL.h>

#include "ovu/draw2d.h"
#include "ovu/menu.h"
#include "ovu/menu_popup.h"
#include "ovu/native_menu.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {
namespace {

// One title in the bar or one row of a drop-down.
class MenuCell : public Widget {
public:
    // The item is held by plain pointer and must outlive the cell: entries_ keeps the titles
    // alive, and the open menu's own list keeps the rows.
    MenuCell(PopupMenuItem* item, bool row) : item_(item), row_(row) {}
    void drawContent() override {
        if (row_) {
            drawMenuRow(entry(), drawnX, drawnY, width, height, highlighted, effectiveOpacity);
            return;
        }
        const MenuLook& look = menuLook();
        if (highlighted) {
            draw2d::setColour(scaleAlpha(look.hover, effectiveOpacity));
            draw2d::fillRect(drawnX, drawnY, width, height);
        }
        const uint32_t c = item_->enabled ? look.text : look.muted;
        Point2 s = uiTextRenderer().measure(label(), look.fontSize);
        // The 8 is half of the 16 that layout adds to the text width, so the title has equal room
        // on both sides.
        uiTextRenderer().draw(label(), drawnX + 8, std::round(drawnY + (height - s.y) * 0.5f),
                              scaleAlpha(c, effectiveOpacity), look.fontSize);
    }
    // The row as the item's native entry shows it.
    NativeMenuEntry entry() const {
        NativeMenuEntry e;
        // A submenu without children counts as a plain row, with no submenu handle.
        const bool sub = item_->isMenu() && item_->hasChildren();
        e.text = nativeMenuItemText(*item_);
        e.flags = nativeMenuItemFlags(*item_, sub);
        e.radioMark = item_->checked && item_->radio;
        e.submenu = sub ? static_cast<PopupMenu*>(item_)->nativeMenu() : nullptr;
        return e;
    }
    bool choosable() const {
        // Titles, separators and grayed rows are never choosable; such rows get no handlers in
        // open() and are passed over by nextRow.
        return row_ && !(nativeMenuItemFlags(*item_, false) & (kMenuSeparator | kMenuGrayed));
    }
    std::string label() const { return item_->getDisplayText(); }
    PopupMenuItem* item_;
    bool row_;
    bool highlighted = false;
};

MenuCell* cell(const std::shared_ptr<Widget>& w) {
    // The cast is unchecked. It holds because the bar and its drop-downs are given MenuCell
    // children only.
    return static_cast<MenuCell*>(w.get());
}

// Registers an item and then all that lies below it, hidden items included.
void registerTree(UIManager& ui, const std::shared_ptr<PopupMenuItem>& item) {
    ui.registerMenuItem(item);
    if (item->isMenu())
        for (auto& c : static_cast<PopupMenu*>(item.get())->items()) registerTree(ui, c);
}

}  // namespace

MenuBar::MenuBar(Screen* screen, std::shared_ptr<PopupMenu> menu) : screen_(screen), menu_(std::move(menu)) {
    layoutKind = Horizontal;
    // The menu must not be null, which attachMenuBar checks. Items added or made visible later get
    // no title in this bar.
    for (auto& item : menu_->items()) {
        if (!item->visible) continue;
        entries_.push_back(item);
        auto c = std::make_shared<MenuCell>(item.get(), false);
        c->handlers().add(code::Press, &entryPress, this);
        addChild(c);
    }
    if (screen_) screen_->handlers().add(code::KeyDown, &keyHandler, this);
}

MenuBar::~MenuBar() {
    // The screen's handler carries a plain pointer to this bar, so it has to go before the bar
    // does, and the screen must still exist here.
    if (screen_ && screen_->hasHandlers()) screen_->handlers().remove(code::KeyDown, &keyHandler, this);
}

void MenuBar::layout() {
    forgetClosedDropDown();
    backgroundColour = menuLook().surface;
    sideColours[2] = menuLook().border;
    float x = layoutX;
    for (auto& c : children_) {
        Point2 s = uiTextRenderer().measure(cell(c)->label(), menuLook().fontSize);
        // A text 40.6 wide gives a cell of 40 + 16 = 56, and the next title starts 56 further
        // right.
        c->width = std::floor(s.x) + 16;
        c->height = height;
        c->layoutX = x;
        c->layoutY = layoutY;
        cell(c)->highlighted = false;
        x += c->width;
    }
    if (highlight_ >= 0 && highlight_ < static_cast<int>(children_.size())) cell(children_[static_cast<size_t>(highlight_)])->highlighted = true;
}

// Empty because the titles are child cells that draw themselves.
void MenuBar::drawContent() {}

// The visible items of the open entry, in the order open() makes its cells, so row_ indexes this
// list as well as the children of drop_.
std::vector<PopupMenuItem*> MenuBar::rows() const {
    std::vector<PopupMenuItem*> out;
    if (open_ < 0 || !entries_[static_cast<size_t>(open_)]->isMenu()) return out;
    for (auto& i : static_cast<PopupMenu*>(entries_[static_cast<size_t>(open_)].get())->items())
        if (i->visible) out.push_back(i.get());
    return out;
}

void MenuBar::forgetClosedDropDown() {
    UIManager* ui = UIManager::instance();
    // Without a UIManager a remembered drop-down counts as closed too.
    if (!drop_ || (ui && ui->openPopup() == drop_)) return;
    drop_.reset();
    submenuOf_ = nullptr;
    open_ = row_ = -1;
    // In keyboard mode the title stays highlighted, so the arrows go on from the same place.
    if (!keyboard_) highlight_ = -1;
}

void MenuBar::open(int index) {
    UIManager* ui = UIManager::instance();
    if (!ui) return;
    // Closes the popup only if it is this bar's own drop-down, not one that something else has
    // opened.
    if (drop_ && ui->openPopup() == drop_) ui->closePopup();
    drop_.reset();
    submenuOf_ = nullptr;
    open_ = -1;
    row_ = -1;
    // An index out of range, by habit -1, means close only. The highlight then survives in
    // keyboard mode alone.
    if (index < 0 || index >= static_cast<int>(entries_.size())) {
        highlight_ = keyboard_ ? highlight_ : -1;
        layout();
        return;
    }
    const auto& entry = entries_[static_cast<size_t>(index)];
    // As a native bar does before a drop-down opens.
    ui->dispatchMenuCommand(entry->identifier(), code::WillOpen);
    // Set after the WillOpen dispatch and before rows() is called, which finds its menu through
    // open_.
    open_ = highlight_ = index;
    auto d = std::make_shared<Container>();
    d->backgroundColour = menuLook().surface;
    for (auto& s : d->sideColours) s = menuLook().border;
    d->visibility = Overlapping;
    d->padding.top = d->padding.bottom = kMenuPadding;
    float w = 0, h = 2 * kMenuPadding;
    for (PopupMenuItem* it : rows()) {
        auto r = std::make_shared<MenuCell>(it, true);
        const NativeMenuEntry e = r->entry();
        w = std::max(w, menuRowWidth(e));
        r->heightValue = menuRowHeight(e);
        h += r->heightValue;
        if (r->choosable()) {
            r->handlers().add(code::Release, &rowRelease, this);
            r->handlers().add(code::Over, &rowOver, this);
        }
        d->addChild(r);
    }
    // A second pass, since the widest row is known only when all have been measured.
    for (auto& r : d->children()) r->widthValue = w;
    d->widthValue = w;
    d->heightValue = h;
    const auto& bc = children_[static_cast<size_t>(index)];
    d->margin.left = bc->layoutX;
    d->margin.top = 0;  // the screen lays its content out below the bar already
    drop_ = d;
    ui->makeScreenCurrent(screen_);
    ui->showPopup(d, true);  // the bar walks its menus by keys
    // Must follow showPopup: layout calls forgetClosedDropDown, which would drop drop_ while it is
    // not yet the open popup.
    layout();
}

void MenuBar::choose(PopupMenuItem* item) {
    UIManager* ui = UIManager::instance();
    const uint32_t wid = screen_ && screen_->window() ? screen_->window()->id() : 0;
    if (item && item->isMenu() && item->hasChildren() && drop_) {
        // A submenu opens beside its row, in place of the drop-down.
        for (auto& r : drop_->children())
            if (cell(r)->item_ == item) {
                // The position is copied out first, because open(-1) resets drop_ and with it the
                // bar's hold on this row. For the same reason the loop must not go on afterwards,
                // hence the return.
                const int x = static_cast<int>(r->drawnX + r->width), y = static_cast<int>(r->drawnY);
                keyboard_ = false;
                highlight_ = -1;
                open(-1);
                showMenuPopup(static_cast<PopupMenu*>(item)->nativeMenu(), 0, x, y);
                return;
            }
    }
    // Both fields are reset before open(-1), which runs layout() and so repaints the titles from
    // them. A null or disabled item closes the menus without posting anything.
    keyboard_ = false;
    highlight_ = -1;
    open(-1);
    if (ui && item && item->enabled) ui->postMenuCommand(wid, static_cast<uint32_t>(item->identifier()));
}

void MenuBar::entryPress(Event* e) {
    auto* bar = static_cast<MenuBar*>(e->userData);
    // Brings open_ up to date first; otherwise a press on a title whose drop-down is already gone
    // would count as a second press and not open it.
    bar->forgetClosedDropDown();
    for (size_t i = 0; i < bar->children_.size(); ++i)
        if (bar->children_[i].get() == e->current) {
            const int idx = static_cast<int>(i);
            bar->keyboard_ = false;
            // Pressing the title of the open drop-down closes it, and any other title switches to
            // its own.
            bar->open(bar->open_ == idx ? -1 : idx);
            break;
        }
    e->status = kConsumed;
}

void MenuBar::rowRelease(Event* e) {
    auto* bar = static_cast<MenuBar*>(e->userData);
    auto* row = static_cast<MenuCell*>(e->current);
    e->status = kConsumed;
    // The pointer opens a submenu beside the drop-down, which stays open.
    if (row->entry().submenu) {
        bar->openSubmenu(row);
        return;
    }
    bar->choose(row->item_);
}

void MenuBar::rowOver(Event* e) {
    auto* bar = static_cast<MenuBar*>(e->userData);
    if (!bar->drop_) return;
    const auto& rows = bar->drop_->children();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == e->current) bar->highlightRow(static_cast<int>(i));
    // Hovering a row opens its submenu, or closes the one another row opened.
    auto* row = static_cast<MenuCell*>(e->current);
    if (row->entry().submenu) {
        bar->openSubmenu(row);
    } else if (UIManager* ui = UIManager::instance()) {
        ui->closeSubPopup();
        // Forgotten together with the submenu, so that submenuOf_ doesn't name a row whose submenu
        // has been closed.
        bar->submenuOf_ = nullptr;
    }
}

void MenuBar::openSubmenu(Widget* rowWidget) {
    auto* row = static_cast<MenuCell*>(rowWidget);
    UIManager* ui = UIManager::instance();
    // Submenus open only beside this bar's drop-down while it is still the open popup.
    if (!ui || !drop_ || ui->openPopup() != drop_) return;
    // Hovering or releasing on the same row again leaves its submenu as it is, but opens it anew
    // if it has been closed meanwhile.
    if (submenuOf_ == row->item_ && ui->openSubPopup()) return;
    submenuOf_ = row->item_;
    showSubmenuPopup(static_cast<PopupMenu*>(row->item_)->nativeMenu(), static_cast<int>(row->drawnX),
                     static_cast<int>(row->drawnX + row->width), static_cast<int>(row->drawnY));
}

int MenuBar::nextRow(int r, int step) const {
    if (!drop_) return -1;
    const int n = static_cast<int>(drop_->children().size());
    // With no current row the search starts just outside the list: at -1 going down, so row 0 is
    // tried first, or at n going up, so n - 1 is.
    const int start = r >= 0 ? r : (step > 0 ? -1 : n);
    for (int k = 1; k <= n; ++k) {
        // Wraps both ways; adding n corrects C++'s negative remainder. With n = 3, going up from
        // row 0 gives -1, then 2. Row r itself comes last, at k = n, so a lone choosable row is
        // found again, and -1 means there is none.
        const int i = ((start + step * k) % n + n) % n;
        if (cell(drop_->children()[static_cast<size_t>(i)])->choosable()) return i;
    }
    return -1;
}

void MenuBar::highlightRow(int r) {
    if (!drop_) return;
    // -1 matches no index and so clears the highlight from all rows.
    row_ = r;
    for (size_t i = 0; i < drop_->children().size(); ++i)
        cell(drop_->children()[i])->highlighted = static_cast<int>(i) == r;
}

void MenuBar::keyHandler(Event* e) {
    auto* bar = static_cast<MenuBar*>(e->userData);
    auto* k = static_cast<KeyboardEvent*>(e);
    // Taken before handleKey, which may close the menus and leave keyboard mode. A Return that
    // chooses a row therefore still counts as held, while the F10 that first activates the bar
    // doesn't.
    const bool holding = bar->keyboard_ || bar->open_ >= 0;
    if (!bar->handleKey(k->key, static_cast<uint16_t>(k->modifiers))) return;
    e->status = kConsumed;
    // A key the bar took while it held the keyboard is no menu shortcut either.
    if (holding) e->defaultPrevented = true;
}

// True means the key is used up. The bar is idle, has a drop-down opened by the pointer, or is in
// keyboard mode, and the checks run in the order that lets a key move it from one state to the
// next.
bool MenuBar::handleKey(int32_t key, uint16_t mods) {
    const int n = static_cast<int>(entries_.size());
    if (n == 0) return false;
    forgetClosedDropDown();
    if (!keyboard_ && open_ >= 0) {
        // A drop-down opened by the pointer: Escape closes it, the arrows and Return take it over.
        if (key == SDLK_ESCAPE) {
            open(-1);
            return true;
        }
        if (key == SDLK_UP || key == SDLK_DOWN || key == SDLK_LEFT || key == SDLK_RIGHT || key == SDLK_RETURN ||
            key == SDLK_KP_ENTER)
            keyboard_ = true;
    }
    if (!keyboard_) {
        // The Alt bits are left out of the test, since pressing Alt can set them in its own event.
        const bool altAlone = (key == SDLK_LALT || key == SDLK_RALT) && !(mods & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI));
        if (key != SDLK_F10 && !altAlone) return open_ >= 0;  // an open drop-down keeps every key
        keyboard_ = true;
        // Remembers that Alt activated the bar, so the next key can show whether it was really the
        // start of a chord.
        armedByAlt_ = altAlone;
        highlight_ = 0;
        layout();
        return true;
    }
    // Alt held down with another key was a chord, not a press of Alt alone: the menus have no
    // mnemonics, so the bar disarms and the chord goes on as any other key.
    if (armedByAlt_ && open_ < 0 && (mods & KMOD_ALT) && key != SDLK_LALT && key != SDLK_RALT) {
        // For Alt+F, the Alt press highlights the first title, then F arrives with an Alt bit set:
        // the highlight goes and false lets F pass on.
        armedByAlt_ = keyboard_ = false;
        highlight_ = -1;
        layout();
        return false;
    }
    armedByAlt_ = false;
    switch (key) {
        case SDLK_ESCAPE:
            // Escape works in two steps: the first closes the drop-down and keeps its title
            // highlighted, the second leaves keyboard mode.
            if (open_ >= 0) {
                const int h = open_;
                open(-1);
                highlight_ = h;
            } else {
                keyboard_ = false;
                highlight_ = -1;
            }
            layout();
            return true;
        case SDLK_LEFT:
        case SDLK_RIGHT: {
            // Adding n - 1 steps left without going negative: with n = 3, left from 0 gives 2 and
            // right from 2 gives 0. An open drop-down moves along with the highlight.
            const int h = (highlight_ + (key == SDLK_RIGHT ? 1 : n - 1)) % n;
            if (open_ >= 0)
                open(h);
            else
                highlight_ = h;
            layout();
            return true;
        }
        case SDLK_DOWN:
        case SDLK_UP: {
            if (open_ < 0) {
                open(highlight_);
                // Up and Down alike open the highlighted title at its first choosable row, or at
                // none if there is no such row.
                highlightRow(nextRow(-1, 1));
                return true;
            }
            highlightRow(nextRow(row_, key == SDLK_DOWN ? 1 : -1));
            return true;
        }
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            if (open_ < 0) {
                open(highlight_);
                highlightRow(nextRow(-1, 1));
            } else if (row_ >= 0) {
                auto r = rows();
                // The list is built afresh, so the check guards against items hidden since the
                // drop-down was made.
                if (row_ < static_cast<int>(r.size())) choose(r[static_cast<size_t>(row_)]);
            }
            return true;
        case SDLK_F10:
        case SDLK_LALT:
        case SDLK_RALT:
            // Runs while keyboard_ is still true and so keeps the highlight, which is why it is
            // cleared afterwards and layout() called again.
            open(-1);
            keyboard_ = false;
            highlight_ = -1;
            layout();
            return true;
        default:
            return true;  // the bar holds the keyboard: nothing behind it acts on a key
    }
}

// The caller receives the bar and has to hold it: nothing here adds it to the screen, and its key
// handler goes when the bar is destroyed. A null menu gives no bar.
std::shared_ptr<MenuBar> attachMenuBar(Screen& screen, const std::shared_ptr<PopupMenu>& menu) {
    if (!menu) return nullptr;
    auto bar = std::make_shared<MenuBar>(&screen, menu);
    if (UIManager* ui = UIManager::instance()) registerTree(*ui, menu);
    return bar;
}

}  // namespace ovu
