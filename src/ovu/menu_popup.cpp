/*
 * Turns a native-menu record into a column of row widgets shown as a popup on the current screen,
 * and draws single rows for other callers. Building copies the entries into rows, sizes and places
 * the view, then hands it to the UI manager as the main popup or as the sub popup beside it.
 * Pointer handlers on the rows and a key handler on the screen share one highlight, the view's row
 * index. Choosing a command row closes the popup first and then reports the id with the window it
 * was opened for. The main popup is remembered weakly, so keys and hit tests work only while the
 * manager still shows that same view.
 */
#include "ovu/menu_popup.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "ovu/container.h"
#include "ovu/draw2d.h"
#include "ovu/native_menu.h"
#include "ovu/screen.h"
#include "ovu/ui_manager.h"
#include "ovu/ui_text.h"

namespace ovu {
namespace {

// Read both when a popup is built and when its rows are drawn. After a change, an open popup draws
// its rows in the new look but keeps the surface, border and widths it was built with.
MenuLook g_look;

constexpr float kCheckColumn = 28, kRightPad = 12, kShortcutGap = 32, kArrowColumn = 16, kMinWidth = 160;

// Without a tab, find returns npos and substr takes the whole text, so a plain entry is its own
// label.
std::string labelOf(const NativeMenuEntry& e) {
    return e.text.substr(0, e.text.find('\t'));
}

std::string shortcutOf(const NativeMenuEntry& e) {
    const size_t tab = e.text.find('\t');
    return tab == std::string::npos ? std::string() : e.text.substr(tab + 1);
}

bool themeColour(const std::map<std::string, std::string>& theme, const char* name, uint32_t& out) {
    auto it = theme.find(name);
    if (it == theme.end() || it->second.size() != 7 || it->second[0] != '#') return false;
    uint32_t rgb = 0;
    const char* end = it->second.data() + 7;
    auto r = std::from_chars(it->second.data() + 1, end, rgb, 16);
    if (r.ec != std::errc() || r.ptr != end) return false;
    out = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    return true;
}

void checkGlyph(float x, float cy) {
    // Two strokes of 2 px squares: down to the knee, then up.
    for (int k = 0; k < 3; ++k) draw2d::fillRect(x + static_cast<float>(k), cy + static_cast<float>(k), 2, 2);
    // The rise starts one pixel right of the knee at (x + 2, cy + 2) and ends at (x + 8, cy - 3).
    // The glyph is thus 10 pixels wide, which sits centred in the check column when the row passes
    // x + 9.
    for (int k = 0; k < 6; ++k) draw2d::fillRect(x + 3 + static_cast<float>(k), cy + 2 - static_cast<float>(k), 2, 2);
}

void radioGlyph(float cx, float cy) {
    // A round dot of radius 3.5, one span per pixel row.
    for (int dy = -3; dy <= 3; ++dy) {
        // 12.25 is 3.5 squared, so this is the circle's half width at row dy, rounded to whole
        // pixels. The middle row gives 4, a span of 8, and the rows at dy = 3 and -3 give 2, a
        // span of 4.
        const float half = std::floor(std::sqrt(12.25f - static_cast<float>(dy * dy)) + 0.5f);
        draw2d::fillRect(cx - half, cy + static_cast<float>(dy), 2 * half, 1);
    }
}

void arrowGlyph(float x, float cy) {
    // Four columns of height 7, 5, 3 and 1, each starting one pixel lower, make a triangle that
    // points right and stays centred on cy.
    for (int k = 0; k < 4; ++k)
        draw2d::fillRect(x + static_cast<float>(k), cy - 3 + static_cast<float>(k), 1, 7 - 2 * static_cast<float>(k));
}

}  // namespace

const MenuLook& menuLook() {
    return g_look;
}

void setMenuLook(const MenuLook& look) {
    g_look = look;
}

// Starts from the light defaults, and a look-up that fails leaves its field alone, so a partial
// theme gives a mixed but complete look. The font size is not taken from the theme.
MenuLook menuLookFromTheme(const std::map<std::string, std::string>& themeValues) {
    MenuLook l;
    themeColour(themeValues, "text", l.text);
    themeColour(themeValues, "textMuted", l.muted);
    themeColour(themeValues, "panel", l.surface);
    themeColour(themeValues, "hover", l.hover);
    themeColour(themeValues, "border", l.border);
    themeColour(themeValues, "accent", l.accent);
    themeColour(themeValues, "accentText", l.accentText);
    return l;
}

float menuRowHeight(const NativeMenuEntry& e) {
    return e.flags & kMenuSeparator ? kMenuSeparatorHeight : kMenuRowHeight;
}

// Has to add up the same columns drawMenuRow places, or text would overlap. A label 100 wide with
// a shortcut 40 wide needs 28 + 100 + 12 + 32 + 40 = 212; a label of 100 with just an arrow needs
// 156 and is raised to the minimum of 160.
float menuRowWidth(const NativeMenuEntry& e) {
    if (e.flags & kMenuSeparator) return kMinWidth;
    const std::string shortcut = shortcutOf(e);
    float w = kCheckColumn + std::ceil(uiTextRenderer().measure(labelOf(e), g_look.fontSize).x) + kRightPad;
    if (!shortcut.empty()) w += kShortcutGap + std::ceil(uiTextRenderer().measure(shortcut, g_look.fontSize).x);
    if (e.flags & kMenuPopup) w += kArrowColumn;
    return std::max(kMinWidth, w);
}

void drawMenuRow(const NativeMenuEntry& e, float x, float y, float w, float h, bool hovered, float opacity) {
    const MenuLook& look = g_look;
    if (e.flags & kMenuSeparator) {
        draw2d::setColour(scaleAlpha(look.border, opacity));
        draw2d::fillRect(x + 8, std::floor(y + h * 0.5f), w - 16, 1);
        return;
    }
    const bool grayed = (e.flags & kMenuGrayed) != 0;
    if (hovered && !grayed) {
        draw2d::setColour(scaleAlpha(look.hover, opacity));
        draw2d::fillRect(x, y, w, h);
    }
    const uint32_t c = scaleAlpha(grayed ? look.muted : look.text, opacity);
    const std::string label = labelOf(e), shortcut = shortcutOf(e);
    const Point2 s = uiTextRenderer().measure(label, look.fontSize);
    // Rounded to a whole pixel so the text does not start between pixel rows. In a row 28 high,
    // text 16 high starts 6 below the top while the glyphs centre on 14.
    const float ty = std::round(y + (h - s.y) * 0.5f);
    const float cy = std::floor(y + h * 0.5f);
    uiTextRenderer().draw(label, x + kCheckColumn, ty, c, look.fontSize);
    draw2d::setColour(c);
    // The radio mark is tested first because a checked radio item carries the checked flag too and
    // would otherwise get the tick.
    if (e.radioMark)
        radioGlyph(x + kCheckColumn * 0.5f, cy);
    else if (e.flags & kMenuChecked)
        checkGlyph(x + 9, cy - 1);
    if (e.flags & kMenuPopup) arrowGlyph(x + w - kRightPad, cy);
    if (!shortcut.empty()) {
        // A row with a submenu gives up the arrow column as well: at x 0 and width 200 the
        // shortcut ends at 172 instead of 188.
        const float right = x + w - kRightPad - (e.flags & kMenuPopup ? kArrowColumn : 0);
        uiTextRenderer().draw(shortcut, right - std::ceil(uiTextRenderer().measure(shortcut, g_look.fontSize).x), ty,
                              scaleAlpha(look.muted, opacity), look.fontSize);
    }
}

namespace {

class PopupView;

// Holds its own copy of the entry, so shortening the text for display leaves the menu record
// alone, and later changes to the record do not show in an open popup. The submenu pointer in the
// copy still refers to the original submenu.
class PopupRow : public Widget {
public:
    PopupRow(PopupView* view, const NativeMenuEntry& e) : view_(view), entry(e) {}
    bool separator() const { return (entry.flags & kMenuSeparator) != 0; }
    bool grayed() const { return (entry.flags & kMenuGrayed) != 0; }
    void drawContent() override;

    // Not owning; null once the popup is destroyed, so the handlers and drawing test it before
    // use.
    PopupView* view_;
    NativeMenuEntry entry;
};

class PopupView : public Container {
public:
    ~PopupView() override;
    uint32_t windowId = 0;
    // Index into the children, -1 for no highlight. Pointer and keys both write it, so whichever
    // acted last decides which row Return chooses.
    int hoverRow = -1;
    // Kept to recognise a submenu that is already open; the rows draw from their own copies.
    const NativeMenu* menu = nullptr;
};

// A row can outlive its popup (the hovered widget is held until the pointer moves on).
PopupView::~PopupView() {
    // The children can still be reached here because the base class that holds them is destroyed
    // after this body has run.
    for (auto& c : children())
        if (auto* row = dynamic_cast<PopupRow*>(c.get())) row->view_ = nullptr;
}

void PopupRow::drawContent() {
    if (!view_) return;
    const auto& rows = view_->children();
    const bool hovered = view_->hoverRow >= 0 && static_cast<size_t>(view_->hoverRow) < rows.size() &&
                         rows[static_cast<size_t>(view_->hoverRow)].get() == this;
    drawMenuRow(entry, drawnX, drawnY, width, height, hovered, effectiveOpacity);
}

// Weak, so this record does not keep a closed popup alive. Submenus opened beside a popup are not
// recorded here, which leaves the keys and menuPopupRowAt with the main popup.
std::weak_ptr<PopupView> g_open;

// beside >= 0: a submenu beside the open popup, whose left edge that is; x is its right edge.
std::shared_ptr<Container> buildMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y, int beside);

// The row's submenu beside it, the popup holding the row staying open; nothing when it is open already.
void openSubmenuBeside(PopupRow* row) {
    // The check for the same menu keeps repeated hovering from rebuilding an open submenu and
    // losing its highlight. The cast gives null for a sub popup of another kind, which is then
    // treated as a different one.
    UIManager* ui = UIManager::instance();
    auto* open = ui ? dynamic_cast<PopupView*>(ui->openSubPopup().get()) : nullptr;
    if (open && open->menu == row->entry.submenu) return;
    buildMenuPopup(row->entry.submenu, 0, static_cast<int>(row->drawnX + row->width), static_cast<int>(row->drawnY),
                   static_cast<int>(row->drawnX));
}

void rowRelease(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    // Marked consumed before the checks, so a release on a grayed row is used up too and the popup
    // stays open.
    e->status = kConsumed;
    PopupView* view = row->view_;
    if (!view || row->separator() || row->grayed()) return;
    // Copied before the popup closes, because closing can release the view and its rows while the
    // id and window are still needed.
    const uint32_t windowId = view->windowId;
    const NativeMenuEntry entry = row->entry;
    UIManager* ui = UIManager::instance();
    if (entry.submenu) {
        // The pointer opens a submenu beside its row, keeping this popup.
        openSubmenuBeside(row);
        return;
    }
    // Closing comes before the command is sent, so a popup opened by the command's handler is not
    // the one closed here.
    if (ui) ui->closePopup();
    nativeMenuChosen(windowId, entry.id);
}

void rowOver(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    PopupView* view = row->view_;
    if (!view) return;
    const auto& rows = view->children();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == row) view->hoverRow = static_cast<int>(i);
    // Hovering a row of the open popup opens its submenu, or closes the one another row opened.
    UIManager* ui = UIManager::instance();
    // Rows of a sub popup use this handler too and stop here with just their highlight set.
    // Without the check, hovering a plain row of a submenu would close the submenu itself.
    if (!ui || ui->openPopup().get() != view) return;
    if (row->entry.submenu && !row->grayed())
        openSubmenuBeside(row);
    else
        ui->closeSubPopup();
}

// Clears the highlight only while it is still on this row. If the keys or another row's Over event
// have already moved it, the new highlight stays.
void rowOff(Event* e) {
    auto* row = static_cast<PopupRow*>(e->current);
    if (!row->view_) return;
    const auto& rows = row->view_->children();
    if (row->view_->hoverRow >= 0 && static_cast<size_t>(row->view_->hoverRow) < rows.size() &&
        rows[static_cast<size_t>(row->view_->hoverRow)].get() == row)
        row->view_->hoverRow = -1;
}

// Keys while a context menu is open (on its screen): Escape closes it with no command, the
// arrows move the highlight over rows that can be chosen, Return chooses.
void popupKey(Event* e) {
    // The handler sits on the screen, not on the popup, so it first makes sure that the view
    // recorded here is the one the manager shows. Otherwise the key is left unused for others.
    auto view = g_open.lock();
    UIManager* ui = UIManager::instance();
    if (!view || !ui || ui->openPopup() != view) return;
    const auto* k = static_cast<KeyboardEvent*>(e);
    // Tab walks the rows as the arrows do: the keys stay in the menu while it is open.
    const int32_t key = k->key != SDLK_TAB ? k->key : (k->modifiers & KMOD_SHIFT) ? SDLK_UP : SDLK_DOWN;
    const auto& rows = view->children();
    const int n = static_cast<int>(rows.size());
    // The plain cast holds because buildMenuPopup adds nothing but PopupRow children to the view.
    auto choosable = [&](int i) {
        const auto* r = static_cast<PopupRow*>(rows[static_cast<size_t>(i)].get());
        return !r->separator() && !r->grayed();
    };
    if (key == SDLK_ESCAPE) {
        ui->closePopup();
    } else if (key == SDLK_DOWN || key == SDLK_UP) {
        const int step = key == SDLK_DOWN ? 1 : -1;
        // With no highlight the start lies just outside the list, so Down first tries row 0 and Up
        // first tries row n - 1.
        const int start = view->hoverRow >= 0 ? view->hoverRow : (step > 0 ? -1 : n);
        for (int k = 1; k <= n; ++k) {
            // The second modulo is for negative values: with 5 rows, Up from row 0 gives (-1 % 5 +
            // 5) % 5 = 4. As k runs to n, the search ends at the starting row, so a lone choosable
            // row keeps the highlight, and with none it does not move.
            const int i = ((start + step * k) % n + n) % n;
            if (choosable(i)) {
                view->hoverRow = i;
                break;
            }
        }
    } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && view->hoverRow >= 0 && view->hoverRow < n) {
        auto* row = static_cast<PopupRow*>(rows[static_cast<size_t>(view->hoverRow)].get());
        if (row->entry.submenu) {
            // From the keyboard a submenu replaces this popup, so the keys move on in it.
            showMenuPopup(row->entry.submenu, 0, static_cast<int>(row->drawnX + row->width),
                          static_cast<int>(row->drawnY));
        } else {
            // Return goes through the pointer's release handler, so the check for grayed rows and
            // the order of closing and posting stay in one place. That handler needs no more than
            // the current widget.
            Event release(code::Release);
            release.current = row;
            rowRelease(&release);
        }
    } else {
        return;
    }
    e->status = kConsumed;
}

std::shared_ptr<Container> buildMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y, int beside) {
    UIManager* ui = UIManager::instance();
    if (!ui || !menu || menu->entries.empty()) return nullptr;
    std::shared_ptr<Screen> screen = ui->currentScreen();
    if (!screen || !screen->window()) return nullptr;
    auto view = std::make_shared<PopupView>();
    view->windowId = screen->window()->id();
    view->menu = menu;
    view->backgroundColour = g_look.surface;
    for (auto& s : view->sideColours) s = g_look.border;
    view->visibility = Overlapping;
    view->padding.top = view->padding.bottom = kMenuPadding;
    // Grows with the rows: three normal rows and a separator give 8 + 3 * 28 + 9 = 101.
    float w = 0, h = 2 * kMenuPadding;
    for (const NativeMenuEntry& e : menu->entries) {
        auto row = std::make_shared<PopupRow>(view.get(), e);
        row->heightValue = menuRowHeight(e);
        h += row->heightValue;
        w = std::max(w, menuRowWidth(e));
        // A separator gets no handlers, so the pointer cannot highlight or choose it.
        if (!row->separator()) {
            row->handlers().add(code::Release, &rowRelease, nullptr);
            row->handlers().add(code::Over, &rowOver, nullptr);
            row->handlers().add(code::Off, &rowOff, nullptr);
        }
        view->addChild(row);
    }
    const float bar = screen->menuBarHeight;
    int px = 0, py = 0;
    const int windowW = screen->window()->width();
    // No wider than the window, a submenu no wider than the larger side of its menu: a longer
    // label (a deep path) keeps its start and its end.
    const float widest = beside >= 0 ? static_cast<float>(std::max(windowW - x, beside)) : static_cast<float>(windowW);
    // For a menu spanning 400 to 600 in a window 800 wide there is 200 on the right and 400 on the
    // left, so a submenu may be up to 400 wide. The minimum width still wins in a very narrow
    // window.
    if (w > widest) w = std::max(kMinWidth, widest);
    for (auto& r : view->children()) {
        r->widthValue = w;
        auto* row = static_cast<PopupRow*>(r.get());
        if (row->separator() || menuRowWidth(row->entry) <= w) continue;
        const std::string label = labelOf(row->entry), shortcut = shortcutOf(row->entry);
        // What is left for the label after the fixed columns: a row needing 400 with a label of
        // 300, cut to 250, has 250 - (400 - 300) = 150. The minimum in menuRowWidth cannot distort
        // this, since a row reaching here needs more than w, which is at least that minimum.
        const float room = w - (menuRowWidth(row->entry) - std::ceil(uiTextRenderer().measure(label, g_look.fontSize).x));
        row->entry.text = elideMiddle(label, room, g_look.fontSize) + (shortcut.empty() ? "" : "\t" + shortcut);
    }
    view->widthValue = w;
    view->heightValue = h;
    // A submenu that does not fit right of its menu opens on the menu's left, never over it.
    if (beside >= 0 && x + static_cast<int>(w) > windowW && beside - static_cast<int>(w) >= 0) {
        // The menu's left edge becomes the submenu's right edge: with beside 400 and a width of
        // 250, the placement below puts it at 150.
        x = beside;
        flags |= kAlignRight;
    }
    nativeMenuPlacement(x, y, static_cast<int>(w), static_cast<int>(h), flags, windowW, screen->window()->height(), px,
                        py);
    // The screen lays its content out below its menu bar and inside its padding: the margins
    // place the popup at window point (px, py) whatever either is.
    view->margin.left = static_cast<float>(px) - screen->padding.resolveStart(true, screen->width);
    // With a bar of 24, no padding and py 100 the margin is 76, and the layout's own offset brings
    // the popup back to 100.
    view->margin.top = static_cast<float>(py) - bar - screen->padding.resolveStart(false, screen->height);
    if (beside >= 0) {
        // The manager may not take the view, for instance with no popup open, so the result is
        // checked and null tells the caller that nothing was shown.
        ui->showSubPopup(view);
        return ui->openSubPopup() == view ? view : nullptr;
    }
    ui->showPopup(view, true);  // popupKey walks its rows
    g_open = view;
    screen->handlers().add(code::KeyDown, &popupKey, nullptr);
    return view;
}

}  // namespace

std::shared_ptr<Container> showMenuPopup(NativeMenu* menu, uint32_t flags, int x, int y) {
    return buildMenuPopup(menu, flags, x, y, -1);
}

// The right edge is the normal starting x and the left edge the fallback. The left edge must be 0
// or more, because a negative value selects the main popup path in buildMenuPopup.
std::shared_ptr<Container> showSubmenuPopup(NativeMenu* menu, int left, int right, int y) {
    return buildMenuPopup(menu, 0, right, y, left);
}

// The row index equals the entry index because building adds one row per entry, separators
// included. The far edges are excluded, so a point on the border of two rows belongs to the lower
// one; the padding gives -1.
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
