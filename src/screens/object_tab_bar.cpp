/*
 * Keeps a list of tab rows in step with the canvas's scenes, the row's name being the link: it is
 * the scene's tab id in decimal, written when a tab is added and parsed back to select or close a
 * scene. Closing asks the canvas first and then selects whichever tab the canvas made current. A
 * release acts only on the widget its press went down on. Scrolling has no timer: a press on a
 * scroll button arms it, and each draw moves it on while the button is held.
 */
#include "screens/object_tab_bar.h"

#include <charconv>

#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_label.h"
#include "platform/clock.h"
#include "screens/design_screen.h"
#include "screens/top_toolbar.h"
#include "view/canvas.h"

namespace {

// At most one step per draw and per interval, so holding a button scrolls no faster than 800 units
// a second.
constexpr float kScrollStep = 8.f;
constexpr uint64_t kScrollIntervalMs = 10;

ObjectTabBar* tabBarOf(ovu::Event* e) { return static_cast<ObjectTabBar*>(e->userData); }
void onSelected(ovu::Event* e) { tabBarOf(e)->onTabSelected(e); }
void onBarClick(ovu::Event* e) { tabBarOf(e)->onTabBarClick(e); }
void onPress(ovu::Event* e) { tabBarOf(e)->onContainerPress(e); }
// The new-tab button is a child of the list but never one of its tabs.
void preventSelection(ovu::Event* e) { e->defaultPrevented = true; }

// The whole string must be a number that fits an int16_t: "12" gives 12, while "12a", "40000", an
// empty name and "newTabButton" are refused. The id counts only when the result is true.
bool parseTabId(const std::string& s, int16_t& id) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), id);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

ovu::TextLabel* rowLabel(const ovu::Widget& row) {
    auto* c = dynamic_cast<const ovu::Container*>(&row);
    return c ? c->findChildRaw<ovu::TextLabel>("label") : nullptr;
}

}  // namespace

ObjectTabBar::~ObjectTabBar() = default;

std::shared_ptr<ovu::Widget> ObjectTabBar::clone() const {
    auto c = std::make_shared<ObjectTabBar>(*this);
    cloneChildrenInto(*c);
    return c;
}

// The copy points at the same button widgets as its source. The held button, the scroll timing and
// the middle press are left out here.
void ObjectTabBar::copyPropertiesTo(ovu::Widget* target) const {
    ovu::SelectionList::copyPropertiesTo(target);
    if (auto* t = dynamic_cast<ObjectTabBar*>(target)) {
        t->designScreen = designScreen;
        t->tabContainer = tabContainer;
        t->scrollLeftButton = scrollLeftButton, t->scrollRightButton = scrollRightButton;
        t->newTabButton = newTabButton;
        t->lastWidth = lastWidth;
    }
}

// Needs the screen's namedWidgets filled in. A widget the layout lacks stays null, which the other
// methods allow for.
void ObjectTabBar::attach(DesignScreen* screen) {
    designScreen = screen;
    auto find = [&](const char* id) -> std::shared_ptr<ovu::Widget> {
        auto it = screen->namedWidgets.find(id);
        return it == screen->namedWidgets.end() ? nullptr : it->second;
    };
    tabContainer = dynamic_cast<ovu::Container*>(find("objectTabBarContainer").get());
    scrollLeftButton = find("scrollLeftButton");
    scrollRightButton = find("scrollRightButton");
    newTabButton = getChild("newTabButton");
    if (!newTabButton) newTabButton = find("newTabButton");
    if (newTabButton) {
        // Added again even when it is a child already, so that it ends up behind the rows.
        addChild(newTabButton);
        newTabButton->handlers().add(ovu::code::Release, &preventSelection, nullptr);
    }
    for (auto* b : {scrollLeftButton.get(), scrollRightButton.get()})
        if (b) b->visibility = ovu::Collapsed;
    handlers().add(ovu::code::Activate, &onSelected, this);
    handlers().add(ovu::code::Release, &onBarClick, this);
    // Taken at the container, as onContainerPress has to see presses on the scroll buttons as well
    // as on the tabs.
    if (tabContainer) tabContainer->handlers().add(ovu::code::Press, &onPress, this);
}

void ObjectTabBar::requestRelayout() {
    // The bar's own window, whichever window's event added or renamed a tab.
    if (designScreen) designScreen->requestLayout();
    else if (ovu::UIManager* ui = ovu::UIManager::instance()) ui->requestLayout();
}

bool ObjectTabBar::parentShownWithArea() const {
    return parent && parent->isDrawn() && parent->width > 0 && parent->height > 0;
}

void ObjectTabBar::onTabAdded(uint16_t tabId) {
    const auto id = static_cast<int16_t>(tabId);
    ovu::UIManager* ui = ovu::UIManager::instance();
    const std::string untitled = ui ? ui->translations().translate("Untitled") : std::string("Untitled");
    const std::string name = std::to_string(id);
    // The name counts from 0 and the label from 1: tab id 0 becomes row "0" with the label
    // "Untitled1".
    addItem(name, untitled + std::to_string(id + 1), false, 0);
    // The new row went in behind the button, so the button is added once more to stay last.
    if (newTabButton) addChild(newTabButton);
    selectItem(name, false);
    ovu::dispatchAction(this);
    if (parentShownWithArea()) updateScrollButtons(true, true);
    requestRelayout();
}

std::vector<std::string> ObjectTabBar::getTabLabels() const {
    std::vector<std::string> out;
    for (const auto& c : children()) {
        // Checked by name too, for a bar whose newTabButton was not set by attach.
        if (c == newTabButton || c->name == "newTabButton") continue;
        if (ovu::TextLabel* l = rowLabel(*c)) out.push_back(l->getText());
    }
    return out;
}

std::string ObjectTabBar::getSelectedTabLabel() const {
    ovu::TextLabel* l = selectedRow ? rowLabel(*selectedRow) : nullptr;
    return l ? l->getText() : std::string();
}

void ObjectTabBar::setSelectedTabLabel(const std::string& text, const std::string* tooltip) {
    ovu::TextLabel* l = selectedRow ? rowLabel(*selectedRow) : nullptr;
    if (!l) return;
    l->setText(text.c_str());
    l->toolTip = tooltip ? *tooltip : text;
    requestRelayout();
}

// The order matters. The first relayout brings minScrollX up to date, and a value other than 0
// means the tabs overflow. Showing or hiding the buttons changes the room left for the bar, hence
// the second relayout, and only then is minScrollX final enough to scroll to.
void ObjectTabBar::updateScrollButtons(bool scrollToEnd, bool relayoutParent) {
    if (!parentShownWithArea()) return;
    // The bar fills what its container leaves: it is laid out again through the container.
    auto* container = dynamic_cast<ovu::Container*>(parent);
    container->relayout(1);
    const int vis = minScrollX != 0.f ? ovu::Visible : ovu::Collapsed;
    bool changed = false;
    for (auto* b : {scrollLeftButton.get(), scrollRightButton.get()})
        if (b && b->visibility != vis) {
            b->visibility = vis;
            changed = true;
        }
    if (changed && relayoutParent) container->relayout(1);
    if (scrollToEnd) setScrollX(minScrollX);
}

void ObjectTabBar::layout() {
    if (width != lastWidth) {
        // Stored before the update, because that lays out the container and so can enter this
        // method again; the inner call then sees an unchanged width and goes no further.
        lastWidth = width;
        if (parentShownWithArea()) updateScrollButtons(false, true);
    }
    ovu::SelectionList::layout();
}

void ObjectTabBar::onTabSelected(ovu::Event*) {
    const std::string name = getSelectedName();
    int16_t id = 0;
    if (!name.empty() && parseTabId(name, id) && designScreen && designScreen->canvas)
        designScreen->canvas->selectScene(id);
    requestRelayout();
}

bool ObjectTabBar::closeRow(ovu::Widget* row) {
    // Two children are one tab and the new-tab button, so the last tab stays; with three, one may
    // go.
    if (!row || children().size() <= 2 || !designScreen || !designScreen->canvas) return false;
    int16_t id = 0;
    if (!parseTabId(row->name, id)) return false;
    PLXRcanvas* canvas = designScreen->canvas;
    // The canvas can refuse, and then the row must stay, since its scene is still there.
    if (!canvas->closeScene(id)) return false;
    if (selectedRow.get() == row) selectedRow.reset();
    // The row may be destroyed here, so neither this method nor its callers may use the pointer
    // afterwards.
    removeChild(row);
    selectItem(std::to_string(canvas->currentTabId), false);
    ovu::dispatchAction(this);
    updateScrollButtons(false, true);
    return true;
}

void ObjectTabBar::closeSelectedTab() {
    if (selectedRow) closeRow(selectedRow.get());
    requestRelayout();
}

void ObjectTabBar::onTabBarClick(ovu::Event* e) {
    auto* t = static_cast<ovu::TouchEvent*>(e);
    ovu::UIManager* ui = ovu::UIManager::instance();
    ovu::Widget* target = e->origin;
    const bool middle = (t->buttons & 2) != 0;
    // A left press is remembered by the UI manager, a middle press by onContainerPress. Going down
    // on one widget and up on another does nothing.
    const bool onPressed = target && (middle ? middlePressed == target : ui && ui->pressed.get() == target);
    if (middle) middlePressed = nullptr;
    if (!onPressed) return;
    if (target->name == "newTabButton") {
        if (designScreen) runFileMenuItem(*designScreen, "New");
        e->status = ovu::kConsumed;
        requestRelayout();
        return;
    }
    ovu::Widget* row = nullptr;
    if (target->name == "closeTabButton") {
        row = target->getParent();
    } else if (middle && e->phase == 2) {
        // Climbs from the widget hit, such as a label, to the ancestor that is a direct child of
        // the bar, which is the row.
        for (ovu::Widget* w = target; w && w != this; w = w->getParent())
            if (w->getParent() == this) row = w;
    }
    if (row && row->getParent() == this && closeRow(row)) e->status = ovu::kConsumed;
    requestRelayout();
}

void ObjectTabBar::onContainerPress(ovu::Event* e) {
    auto* t = static_cast<ovu::TouchEvent*>(e);
    ovu::Widget* target = e->origin;
    if (!target) return;
    if (t->buttons & 2) middlePressed = target;
    if (target->name == "newTabButton") {
        e->defaultPrevented = true;
    } else if (target == scrollLeftButton.get() || target == scrollRightButton.get()) {
        heldScrollButton = target;
        // Due at once, so the first step comes with the next draw and not an interval later.
        scrollDueTick = platform::clock().now();
        autoScrolling = true;
    }
}

void ObjectTabBar::drawContent() {
    ovu::SelectionList::drawContent();
    if (!autoScrolling || platform::clock().now() < scrollDueTick) return;
    ovu::UIManager* ui = ovu::UIManager::instance();
    // The hold is over as soon as the UI manager no longer has this button as its pressed widget.
    if (!ui || !heldScrollButton || ui->pressed.get() != heldScrollButton) {
        autoScrolling = false;
        scrollDueTick = 0;
        return;
    }
    scrollDueTick = platform::clock().now() + kScrollIntervalMs;
    // scrollX falls towards minScrollX as the view moves right: from -20, the left button gives
    // -12 and the right one -28.
    scrollX += heldScrollButton == scrollLeftButton.get() ? kScrollStep : -kScrollStep;
    // Reaching a limit ends the scrolling until the next press.
    if (clampScrollX()) {
        autoScrolling = false;
        scrollDueTick = 0;
    }
    if (ui) ui->requestLayout();
}
