/*
 * Shows cloud entries as a list or grid and makes item widgets only for positions that come into
 * view. items holds the entries and slots the widget for the same index, or null until it is first
 * needed. layout works out columns and scroll limits from a measured template; each draw then has
 * placeVisibleItems create, refill, position or hide widgets. A changed visible range moves the
 * OnScreen flags and raises an event. Selection and cut state live as flags on the entries, and
 * fillItem turns them into a look when it next runs for a widget.
 */
#include "cloud/ui/cloud_data_view.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/core/one_line_text.h"
#include "cloud/cloud_service.h"
#include "cloud/ui/cloud_thumbnail.h"
#include "cloud/ui/cloud_ui_text.h"
#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/text_label.h"

namespace {

// The order is fixed by the icon numbers chosen in fillItem: 0 plain folder, 1 fonts, 2 patterns,
// 3 3D designs, 4 recycle bin.
const char* const kFolderIconNames[5] = {"cloud_folder", "cloud_folder_fonts", "cloud_folder_patterns", "cloud_folder_3d",
                                         "cloud_folder_bin"};

void onViewKey(ovu::Event* e) {
    auto* view = dynamic_cast<CloudDataView*>(e->current);
    auto* k = dynamic_cast<ovu::KeyboardEvent*>(e);
    if (view && k && e->status < ovu::kHandled) view->onKeyDown(k->key);
}

void onViewRelease(ovu::Event* e) {
    auto* view = dynamic_cast<CloudDataView*>(e->current);
    auto* ui = ovu::UIManager::instance();
    if (!view || !ui || !view->getParent()) return;
    // setFocus is given a shared pointer, which the view obtains from its parent; a view without a
    // container parent takes no focus.
    if (auto* parent = dynamic_cast<ovu::Container*>(view->getParent()))
        if (auto self = parent->sharedChild(view)) ui->setFocus(self);
}

// The end of a drag scroll: the waiting on-screen marks are made.
void onParentRelease(ovu::Event* e) {
    auto* view = static_cast<CloudDataView*>(e->userData);
    if (view->onScreenDeferred && !view->dragScrolling) view->markOnScreen();
}

void fitItem(ovu::Widget& w, float x, float y, float width) {
    w.layoutX = x;
    w.layoutY = y;
    w.width = width;
    if (auto* c = dynamic_cast<ovu::Container*>(&w)) {
        c->relayout(1);
        // Set again so that the children are laid out for the requested width, whatever relayout
        // left there.
        c->width = width;
        c->layout();
    } else {
        w.measureContent();
        w.layout();
    }
}

}  // namespace

std::shared_ptr<ovu::Widget> CloudDataView::clone() const {
    auto c = std::make_shared<CloudDataView>(*this);
    // Item widgets belong to their view: a copy starts without any.
    c->removeAllChildren();
    // slots must match items index for index. The nulls make the copy create its own widgets when
    // it is first drawn.
    c->slots.assign(c->items.size(), nullptr);
    c->appliedStyle_.clear();
    c->shownEmpty.reset();
    return c;
}

std::string cloudDisplayName(const std::string& name) {
    // Such a name is itself a translation key. Any other name is looked up with the CLOUD: prefix,
    // and getting the key back unchanged counts as no translation, so the plain name is shown.
    if (name.compare(0, 9, "CLOUD_ID_") == 0) return cloudTr(name);
    const std::string key = "CLOUD:" + name;
    const std::string t = cloudTr(key);
    return t == key ? name : t;
}

// Searches depth first and returns the first match, going through a child's whole subtree before
// its next sibling. The root itself is not tested, and a root that is no container gives null.
ovu::Widget* findDescendant(ovu::Widget* root, const std::string& name) {
    auto* c = dynamic_cast<ovu::Container*>(root);
    if (!c) return nullptr;
    for (const auto& child : c->children()) {
        if (!child) continue;
        if (child->name == name) return child.get();
        if (auto* found = findDescendant(child.get(), name)) return found;
    }
    return nullptr;
}

CloudDataView::CloudDataView() {
    handlers().add(ovu::code::Release, &onViewRelease, nullptr);
    handlers().add(ovu::code::KeyDown, &onViewKey, nullptr);
    loadFolderIcons();
}

void CloudDataView::loadFolderIcons() {
    auto* ui = ovu::UIManager::instance();
    if (!ui) return;
    for (int i = 0; i < 5; ++i) folderIcons[i] = ui->getImage(kFolderIconNames[i]);
}

void CloudDataView::copyPropertiesTo(ovu::Widget* target) const {
    // Copies templates, styles and the mode; entries, item widgets and selection stay with the
    // source view.
    Container::copyPropertiesTo(target);
    if (auto* v = dynamic_cast<CloudDataView*>(target)) {
        v->emptyContent = emptyContent;
        v->gridItemTemplate = gridItemTemplate;
        v->listItemTemplate = listItemTemplate;
        v->selectedItemStyle = selectedItemStyle;
        v->disabledItemStyle = disabledItemStyle;
        v->disabledSelectedItemStyle = disabledSelectedItemStyle;
        v->gridMode = gridMode;
    }
}

bool CloudDataView::readProperties(ovu::OvuReader& r) {
    Container::readProperties(r);
    r.readWidgetRef(gridItemTemplate, "gridItemTemplate");
    r.readWidgetRef(listItemTemplate, "listItemTemplate");
    r.readWidgetRef(emptyContent, "emptyContent");
    r.readWidgetRef(selectedItemStyle, "selectedItemStyle");
    r.readWidgetRef(disabledItemStyle, "disabledItemStyle");
    r.readWidgetRef(disabledSelectedItemStyle, "disabledSelectedItemStyle");
    return true;
}

// ---- items ---------------------------------------------------------------------------------

void CloudDataView::setItems(std::vector<CloudEntryPtr> entries) {
    items = std::move(entries);
    // -1 means no known range. The next placement that finds a range differs from previousFirst
    // and so reports it, even if the new list shows the same indexes as the old one. currentIndex
    // and anchorIndex keep their values.
    firstVisible = endVisible = previousFirst = previousEnd = -1;
    visibleRangeChanged();
    rebuildItems();
    allSelected = false;
}

void CloudDataView::rebuildItems() {
    removeAllChildren();
    slots.clear();
    // The map is keyed by widget address, and a new widget may be given the address of a destroyed
    // one. A leftover entry would then make fillItem believe the style was already applied.
    appliedStyle_.clear();
    shownEmpty.reset();
    layoutKind = gridMode ? ovu::HorizontalGrid : ovu::Vertical;
    if (items.empty()) {
        // A null itemTemplate is the sign for layout, resolveSize and renderChildren to act as a
        // plain container, which is how the empty content gets shown.
        itemTemplate.reset();
        if (emptyContent) {
            shownEmpty = emptyContent->cloneFromTemplate();
            addChild(shownEmpty);
            measureContent();
        }
        return;
    }
    const auto& tmpl = gridMode ? gridItemTemplate : listItemTemplate;
    // Works on a clone because measureTemplate writes computed sizes into it; the configured
    // template stays as it was read.
    itemTemplate = tmpl ? tmpl->cloneFromTemplate() : nullptr;
    slots.assign(items.size(), nullptr);
    refreshItems = true;
    measureTemplate();
}

std::shared_ptr<ovu::Widget> CloudDataView::itemWidgetAt(int index) const {
    // Null also means an index in range whose widget has not been created, so callers must test
    // the result.
    return index >= 0 && index < int(slots.size()) ? slots[index] : nullptr;
}

CloudEntryPtr CloudDataView::entryAt(int index) const {
    return index >= 0 && index < int(items.size()) ? items[index] : nullptr;
}

// The widget must not be null, as null would match the first slot still without one.
int CloudDataView::indexOfWidget(const ovu::Widget* w) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].get() == w) return int(i);
    return -1;
}

int CloudDataView::indexOf(const CloudEntryPtr& entry) const {
    // Compares pointers: another object describing the same cloud entry is not found.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == entry) return int(i);
    return -1;
}

void CloudDataView::bindItem(ovu::Widget& w, const CloudEntryPtr& entry, int index) {
    w.userData = uint64_t(index);
    // The flag is settled before fillItem runs, because the style is chosen from it.
    if (allSelected || index == currentIndex) entry->setFlag(CloudEntryFlags::Selected);
    else entry->clearFlag(CloudEntryFlags::Selected);
    fillItem(w, *entry, true);
}

// Refills what can change during an item's life and leaves its name, folder icon and size text
// alone. A widget that is not in slots is ignored.
void CloudDataView::refreshItem(ovu::Widget& w) {
    const int i = indexOfWidget(&w);
    if (i >= 0) fillItem(w, *items[i], false);
}

// A full fill also writes the name, folder icon and size, and is used once for a new widget.
// Templates may leave out any named part, so each lookup can give null and is tested before use.
void CloudDataView::fillItem(ovu::Widget& w, const CloudEntry& entry, bool full) {
    auto* image = dynamic_cast<ovu::Image*>(findDescendant(&w, "thumbnail"));
    auto* caption = dynamic_cast<ovu::TextLabel*>(findDescendant(&w, "caption"));
    auto* date = dynamic_cast<ovu::TextLabel*>(findDescendant(&w, "date"));
    if (full) {
        std::string name = entry.displayName;
        if (entry.isFolder()) {
            int icon = 0;
            if (entry.kind == FixedFolder) {
                // Only fixed folders have translated names; a user's folder is shown as it was
                // named.
                name = cloudDisplayName(name);
                if (entry.id == CloudIds::Fonts) icon = 1;
                else if (entry.id == CloudIds::Designs3D) icon = 3;
                else if (entry.id == CloudIds::RecycleBin) icon = 4;
                else if (entry.id == CloudIds::Patterns) {
                    icon = 2;
                    w.toolTip = "ttt_disabledCloudFolder";
                }
            }
            // With a value of 3, a folder named Roses is captioned "Roses (3)".
            if (entry.lowBits() != 0) name += " (" + std::to_string(entry.lowBits()) + ")";
            // A folder's row has no size or date: its name takes their room.
            for (const char* column : {"size", "date"})
                if (auto* label = findDescendant(&w, column)) label->visibility = ovu::Collapsed;
            if (image) {
                image->setTexture(folderIcons[icon]);
                // Icons take the template's tint.
                if (auto* look = itemTemplate ? findDescendant(itemTemplate.get(), "thumbnail") : nullptr)
                    image->setColor(look->getColor());
            }
        } else {
            // Removes any picture that came with the template, since the thumbnail is set further
            // down only while the image has no texture.
            if (image) image->setTexture(nullptr);
            // The caption leaves out a kind ending only: a dot with a name before it and
            // something after it ("..." and ".stl" are whole names, "Part." has no ending).
            const size_t dot = name.rfind('.');
            // "rose.v2.pes" becomes "rose.v2", while "..x" stays whole because nothing but dots
            // precedes its last dot.
            if (dot != std::string::npos && dot > 0 && dot + 1 < name.size() &&
                name.find_first_not_of('.') < dot)
                name.erase(dot);
            auto* size = dynamic_cast<ovu::TextLabel*>(findDescendant(&w, "size"));
            if (size) size->visibility = ovu::Visible;
            // During a download the progress bar takes the date's room in a list row, so the date
            // stays hidden.
            if (date && !entry.hasFlag(CloudEntryFlags::DownloadRequested)) date->visibility = ovu::Visible;
            if (!gridMode && size) {
                const std::string fs = entry.property("file_size");
                char* end = nullptr;
                const double v = fs.empty() ? 0 : std::strtod(fs.c_str(), &end);
                // Text that does not start with a number leaves the label untouched. A file_size
                // of "2048" is shown as 2.0 with the kilobyte text.
                if (!fs.empty() && end != fs.c_str()) size->setText(formatSize(v).c_str());
            }
        }
        // A name from any device may hold any character: shown on one line.
        if (caption) caption->setText(oneLineText(name).c_str());
    }
    bool disabled = false;
    if (entry.isFile()) {
        // Without a filter service no file is disabled, and folders are never disabled here.
        disabled = filterService && !filterService->handlesEntry(entry);
        // Tried again at each refill until the image has a texture, so a thumbnail that arrives
        // after the widget was made still appears.
        if (auto* thumb = dynamic_cast<CloudThumbnail*>(entry.thumbnail()); thumb && image && !image->texture())
            if (ovu::UIManager::instance()) image->setTexture(thumb->texture());
        if (!gridMode && date && date->getText().empty()) {
            const std::tm t = entry.date();
            // tm_year counts from 1900, so zero is taken as no date and the label stays empty. An
            // empty label is also what lets a later refill try again.
            if (t.tm_year != 0) {
                char buf[40];
                if (std::strftime(buf, sizeof buf, "%x", &t) > 0) date->setText(buf);
            }
        }
        if (auto* bar = dynamic_cast<ovu::ProgressBar*>(findDescendant(&w, "downloadProgress"))) {
            // Whether the bar was showing before this refill, which tells the start and end of a
            // download from a refill in the middle of one.
            const bool shown = bar->isDrawn() && bar->visibility != ovu::Collapsed;
            if (entry.hasFlag(CloudEntryFlags::DownloadRequested)) {
                // The bar is reset only at the start; doing so on each refill would wipe out the
                // value from setDownloadProgress.
                if (!shown) {
                    bar->setIndeterminate(false);
                    bar->setValue(0);
                    // Zero width is the request for placeVisibleItems to fit the item again,
                    // needed because showing the bar and hiding the date changes the row's
                    // arrangement.
                    w.width = 0;
                    if (!gridMode && date) date->visibility = ovu::Collapsed;
                }
                // In the grid the bar floats over the picture and is positioned by
                // placeVisibleItems; in a list it takes part in the row's layout.
                bar->visibility = gridMode ? ovu::Overlapping : ovu::Visible;
            } else {
                if (!gridMode && shown) {
                    w.width = 0;
                    if (date) date->visibility = ovu::Visible;
                }
                bar->visibility = ovu::Collapsed;
            }
        }
    }
    const bool selected = entry.hasFlag(CloudEntryFlags::Selected);
    // Selection and disabling combine into four looks, the plain one coming from the item
    // template. A style that was not configured is null, and then nothing is copied.
    const ovu::Widget* style = selected && !disabled   ? selectedItemStyle.get()
                               : disabled && !selected ? disabledItemStyle.get()
                               : disabled && selected  ? disabledSelectedItemStyle.get()
                                                       : itemTemplate.get();
    // Restyling drops the labels' cached text pictures: only when the look changes.
    auto& applied = appliedStyle_[&w];
    if (style && (full || applied != style)) w.copyStyle(style);
    applied = style;
    if (image) {
        image->opacity = entry.hasFlag(CloudEntryFlags::CutMarked) ? 0.5f : 1.f;
        // Pictures are shown untinted; folder icons keep the template's tint.
        if (entry.isFile()) image->setColor(0xFFFFFFFF);
    }
}

// ---- layout and drawing --------------------------------------------------------------------

void CloudDataView::measureTemplate() {
    if (!itemTemplate) return;
    if (auto* c = dynamic_cast<ovu::Container*>(itemTemplate.get())) c->relayout(4 | 1);
    else itemTemplate->resolveSize(4);
    const ovu::Padding& m = itemTemplate->margin;
    // A row that fills the view's width takes it.
    if ((itemTemplate->widthUnit == ovu::UnitFill || itemTemplate->widthUnit == ovu::UnitPercent) && width > 0) {
        // With a width of 400, padding of 10 and margins of 5 on each side, 370 remains: a filling
        // row takes all of it, a row of 50 percent takes 185.
        const float avail = width - padding.resolveStart(true, width) - padding.resolveEnd(true, width) -
                            m.resolveStart(true, width) - m.resolveEnd(true, width);
        itemTemplate->width = itemTemplate->widthUnit == ovu::UnitFill ? avail : avail * itemTemplate->widthValue / 100.f;
    }
    // Row height and cell width include the margins, so they are the distance from one item to the
    // next, not the item's own size.
    rowHeight = itemTemplate->height + m.resolveStart(false, height) + m.resolveEnd(false, height);
    cellWidth = itemTemplate->width + m.resolveStart(true, width) + m.resolveEnd(true, width);
}

bool CloudDataView::resolveSize(int flags) {
    if (!itemTemplate) return Container::resolveSize(flags);
    // The container's own rule for its size; the items take the template's size, not a share.
    if (flags & 4) {
        resolveOwnDimension(width, widthValue, widthUnit, true, -1);
        resolveOwnDimension(height, heightValue, heightUnit, true, -1);
    } else if (flags & 2) {
        if (widthUnit == ovu::UnitContent) width = -1;
        if (heightUnit == ovu::UnitContent) height = -1;
    }
    // Comes after the view's own size is resolved, because a filling or percentage template
    // derives its width from it.
    measureTemplate();
    return true;
}

void CloudDataView::layout() {
    // Zero for both means there was no earlier layout. After a real size change even items whose
    // position stays the same must be fitted again.
    if ((lastW != 0 || lastH != 0) && (width != lastW || height != lastH)) repositionAll = true;
    lastW = width;
    lastH = height;
    if (!itemTemplate) {
        Container::layout();
        return;
    }
    measureTemplate();
    const float padL = padding.resolveStart(true, width), padR = padding.resolveEnd(true, width);
    const float padT = padding.resolveStart(false, height), padB = padding.resolveEnd(false, height);
    if (gridMode) {
        const float available = width - padL - padR;
        // With 500 available and cells of 120 there are 4 columns, and the remaining 20 is split
        // into 10 on each side. A view narrower than one cell gets 0 columns.
        columns = cellWidth > 0 ? int32_t(available / cellWidth) : 0;
        const float rest = available - columns * cellWidth;
        columnOffset = rest > 0 && columns > 0 ? rest / 2 : 0;
    } else {
        columns = 1;
        columnOffset = 0;
    }
    minScrollX = maxScrollX = 0;
    // Rounded up so that a partly filled last row counts: 10 items in 4 columns make 3 rows.
    const int rows = columns > 0 ? int((slots.size() + columns - 1) / columns) : 0;
    const float lowest = height - padT - padB - rows * rowHeight;
    // scrollY runs from this negative limit up to 0. A height of 300 with 10 rows of 50 and no
    // padding gives -200; content that fits gives 0 and cannot scroll.
    minScrollY = lowest > 0 ? 0 : lowest;
    maxScrollY = 0;
    clampScrollY();
}

void CloudDataView::placeVisibleItems(float originY) {
    if (!itemTemplate || columns <= 0 || rowHeight <= 0) {
        firstVisible = endVisible = -1;
        return;
    }
    const float oy = originY;
    float s = scrollY;
    // With rows of 50, a height of 300 and scrollY at -120, first is 2 and last is 9. last is one
    // past the final row, so row 8, cut by the lower edge, is still included.
    int first = int((-oy - s) / rowHeight);
    int last = int((height - oy - s + rowHeight) / rowHeight);
    if (scrollToCurrent) {
        scrollToCurrent = false;
        if (currentIndex >= 0) {
            const int m = currentIndex / columns;
            // A current row at or above the first visible one is brought to the top edge; one at
            // or below the last is brought to the bottom. In the example above, row 8 gives 300 -
            // 450 = -150. Rows fully in between cause no scrolling.
            if (first >= m) s = -oy - m * rowHeight;
            else if (m >= last - 1) s = height - ((m + 1) * rowHeight + oy);
            scrollY = s;
            clampScrollY();
            // Clamping may have changed scrollY, so it is read back before the range is worked out
            // again.
            s = scrollY;
            first = int((-oy - s) / rowHeight);
            last = int((height - oy - s + rowHeight) / rowHeight);
        }
    }
    if (first < 0) first = 0;
    firstVisible = first * columns;
    // The last row may be incomplete, so the end is limited to the number of slots.
    endVisible = std::min<int>(last * columns, int(slots.size()));
    if (firstVisible > endVisible) firstVisible = endVisible;
    if (firstVisible != previousFirst || endVisible != previousEnd) {
        // Must precede the loop below: it sets refreshItems, which makes widgets that already
        // exist get refilled in this same pass.
        visibleRangeChanged();
        previousFirst = firstVisible;
        previousEnd = endVisible;
    }
    const float padL = padding.resolveStart(true, width), padT = padding.resolveStart(false, height);
    for (int i = firstVisible; i < endVisible; ++i) {
        const int row = i / columns, col = i % columns;
        // Positions leave the scroll offset out; renderChildren adds it to the origin. Scrolling
        // alone therefore moves no item and needs no new fitting.
        const float x = layoutX + padL + columnOffset + col * cellWidth + itemTemplate->margin.resolveStart(true, width);
        const float y = layoutY + padT + row * rowHeight + itemTemplate->margin.resolveStart(false, height);
        auto& w = slots[i];
        if (!w) {
            // Once made, a widget is kept and merely hidden when it leaves the view, until
            // rebuildItems drops them all.
            w = itemTemplate->cloneFromTemplate();
            w->setParent(this);
            addChild(w);
            bindItem(*w, items[i], i);
        } else if (refreshItems) {
            fillItem(*w, *items[i], false);
        }
        if (repositionAll || w->layoutX != x || w->layoutY != y || w->width == 0) fitItem(*w, x, y, itemTemplate->width);
        w->visibility = ovu::Visible;
        // A floating download bar sits over the lower part of the tile's picture.
        auto* bar = findDescendant(w.get(), "downloadProgress");
        auto* thumb = findDescendant(w.get(), "thumbnail");
        if (bar && thumb && bar->isOverlapping()) {
            bar->layoutX = thumb->layoutX + (thumb->width - bar->width) / 2;
            bar->layoutY = thumb->layoutY + thumb->height - bar->height - 6;
        }
    }
    for (int i = 0; i < int(slots.size()); ++i) {
        if (!slots[i] || (i >= firstVisible && i < endVisible)) continue;
        // repositionAll is cleared at the end of this pass, so hidden items are marked by zero
        // width to be fitted when they come into view.
        if (repositionAll) slots[i]->width = 0;
        slots[i]->visibility = ovu::Hidden;
    }
    repositionAll = false;
    refreshItems = false;
}

void CloudDataView::renderChildren(ovu::Point2 origin) {
    if (!itemTemplate) {
        Container::renderChildren(origin);
        return;
    }
    // A view narrower than one cell draws nothing.
    if (columns <= 0) return;
    // Placement is done at each draw because scrollY may have changed since the last layout.
    placeVisibleItems(0);
    for (int i = firstVisible; i >= 0 && i < endVisible; ++i)
        if (slots[i]) slots[i]->render(ovu::Point2{origin.x + scrollX, origin.y + scrollY}, effectiveOpacity);
}

// ---- keyboard and on-screen marks ----------------------------------------------------------

bool CloudDataView::onKeyDown(int32_t key) {
    const int n = int(items.size());
    if (n == 0 || columns <= 0) return false;
    // A page is the number of whole rows that fit: a height of 320 with rows of 50 moves by 6
    // rows. If not even one fits, the page keys are left unhandled.
    const int pageRows = rowHeight > 0 ? int(std::floor(height / rowHeight)) : 0;
    int d = 0;
    switch (key) {
        case SDLK_HOME: d = -n; break;
        case SDLK_END: d = n; break;
        case SDLK_RIGHT: d = 1; break;
        case SDLK_LEFT: d = -1; break;
        case SDLK_DOWN: d = columns; break;
        case SDLK_UP: d = -columns; break;
        case SDLK_PAGEDOWN: d = pageRows * columns; break;
        case SDLK_PAGEUP: d = -pageRows * columns; break;
        default: return false;
    }
    if (d == 0) return false;
    int next = currentIndex < 0 ? d : currentIndex + d;
    // Steps past either end stop at the last valid index: down from 8 in a grid of 4 columns and
    // 10 items lands on 9. Home and End rely on this too.
    next = std::clamp(next, 0, n - 1);
    // At the edge the key still counts as used, but no event is raised.
    if (next == currentIndex) return true;
    currentIndex = next;
    scrollToCurrent = true;
    // The event is all that listeners get: the selection flags are not changed here, and the
    // scrolling waits for the next placement.
    ovu::Event e(kKeyboardMoved);
    dispatchEvent(&e, 2);
    return true;
}

void CloudDataView::setCurrentIndex(int index, bool scroll) {
    // The scroll is carried out once, by the next placeVisibleItems. The index is not checked, and
    // no event is raised.
    if (index != currentIndex && scroll) scrollToCurrent = true;
    currentIndex = index;
}

void CloudDataView::visibleRangeChanged() {
    if (dragScrolling && getParent()) {
        // During a drag the range changes again and again; marking waits for the parent's release
        // so that kOnScreenChanged is not raised for the ranges passed on the way.
        onScreenDeferred = true;
        getParent()->handlers().add(ovu::code::Release, &onParentRelease, this);
    } else {
        markOnScreen();
    }
    refreshItems = true;
}

void CloudDataView::markOnScreen() {
    onScreenDeferred = false;
    int a;
    // The loop covers both the range marked last time and the one visible now. Going from 0 to 12
    // to 8 to 20, ends excluded, it clears 0 to 7 and sets 8 to 19.
    if (markedFirst < 0) a = firstVisible < 0 ? 0 : firstVisible;
    else a = firstVisible >= 0 ? std::min(markedFirst, firstVisible) : markedFirst;
    // The list may have become shorter since the last marking, so the end is limited to its
    // present size.
    int c = std::min<int>(std::max(endVisible, markedEnd), int(items.size()));
    if (a >= c) return;
    for (int i = a; i < c; ++i) {
        if (i >= firstVisible && i < endVisible) items[i]->setFlag(CloudEntryFlags::OnScreen);
        else items[i]->clearFlag(CloudEntryFlags::OnScreen);
    }
    ovu::Event e(kOnScreenChanged);
    dispatchEvent(&e, 2);
    markedFirst = firstVisible;
    markedEnd = endVisible;
}

// ---- selection -----------------------------------------------------------------------------

void CloudDataView::clearSelection() {
    // Changes flags only; a widget already on screen takes its new look when it is next refilled.
    for (auto& e : items) e->clearFlag(CloudEntryFlags::Selected);
    allSelected = false;
}

void CloudDataView::selectAll() {
    for (auto& e : items) e->setFlag(CloudEntryFlags::Selected);
    // Remembered because bindItem rewrites the Selected flag for each new widget; without it,
    // items first scrolled into view after this call would lose their selection.
    allSelected = true;
}

void CloudDataView::selectRange(int index, bool select) {
    const int n = int(items.size());
    // An anchor left over from a longer list makes the call do nothing. With no anchor the range
    // is the single index; with anchor 7 and index 3 it is 3 to 7, both included.
    if (index < 0 || index >= n || anchorIndex >= n) return;
    const int lo = anchorIndex < 0 ? index : std::min(anchorIndex, index);
    const int hi = anchorIndex < 0 ? index : std::max(anchorIndex, index);
    for (int i = lo; i <= hi; ++i) {
        if (select) items[i]->setFlag(CloudEntryFlags::Selected);
        else items[i]->clearFlag(CloudEntryFlags::Selected);
    }
}

std::vector<CloudEntryPtr> CloudDataView::entriesWithFlags(uint32_t mask) const {
    std::vector<CloudEntryPtr> out;
    // All bits of the mask must be set, so a mask of 0 matches everything. Fixed folders are left
    // out even when flagged, which keeps them out of selectedCount as well.
    for (const auto& e : items)
        if ((e->flags.load() & mask) == mask && e->kind != FixedFolder) out.push_back(e);
    return out;
}

int CloudDataView::selectedCount() const { return int(entriesWithFlags(CloudEntryFlags::Selected).size()); }

std::vector<CloudEntryPtr> CloudDataView::takeSelectionForCut() {
    std::vector<CloudEntryPtr> out;
    for (const auto& e : items) {
        if (e->hasFlag(CloudEntryFlags::Selected) && e->kind != FixedFolder) {
            e->setFlag(CloudEntryFlags::CutMarked);
            out.push_back(e);
        } else {
            // Marks from an earlier cut are removed in the same pass, so within this view just the
            // returned entries stay marked.
            e->clearFlag(CloudEntryFlags::CutMarked);
        }
    }
    return out;
}

void CloudDataView::clearFlagsOnAll(uint32_t mask) {
    for (auto& e : items) e->clearFlag(mask);
}

void CloudDataView::setDownloadProgress(const CloudEntryPtr& entry, float fraction) {
    const int i = indexOf(entry);
    // An entry without a widget has no bar to update, so the value is dropped.
    if (i < 0 || !slots[i]) return;
    if (auto* bar = dynamic_cast<ovu::ProgressBar*>(findDescendant(slots[i].get(), "downloadProgress"))) {
        bar->setIndeterminate(false);
        bar->setValue(fraction);
    }
}

void CloudDataView::setGridMode(bool grid) {
    // Leaving early keeps the existing widgets. A real change discards them all, since list and
    // grid use different templates; allSelected is kept, so the new widgets come up selected after
    // a select-all.
    if (grid == gridMode) return;
    gridMode = grid;
    firstVisible = endVisible = previousFirst = previousEnd = -1;
    visibleRangeChanged();
    rebuildItems();
    cloudRequestLayout();
}

// ---- sizes ---------------------------------------------------------------------------------

void CloudDataView::splitSize(double x, std::string& number, const char*& unitKey) {
    static const char* const keys[] = {"explorer.bytes", "explorer.kilobytes", "explorer.megabytes",
                                       "explorer.gigabytes"};
    int unit = 0;
    // The rounded value is compared, so 1023.6 bytes becomes 1.0 of the next unit instead of
    // showing as 1024 bytes. Gigabytes are the last unit, and larger values just grow in number.
    while (std::llround(x) > 1023 && unit < 3) {
        x /= 1024;
        ++unit;
    }
    char buf[64];
    // to_chars ignores the locale, so the decimal separator is always a dot. Bytes get no decimals
    // and larger units get one: 1536 gives "1.5".
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, unit == 0 ? 0 : 1);
    number.assign(buf, r.ptr);
    unitKey = keys[unit];
}

std::string CloudDataView::formatSize(double bytes) {
    std::string number;
    const char* key = nullptr;
    splitSize(bytes, number, key);
    return cloudFormat1(key, number);
}
