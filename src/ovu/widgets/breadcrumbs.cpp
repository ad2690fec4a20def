/*
 * Runs a path bar whose children alternate crumb and separator, so crumbs sit at even indices and
 * separators at odd ones. Pushing, popping, touches and back-menu choices change the selection
 * through selectCrumb, which restyles the crumb left and the crumb entered. Measuring and layout
 * then call fit, which collapses leading crumbs and puts the back button in a separator's place.
 * The collapsed crumbs become the menu entries, and a choice returns as a child index. The three
 * crumb indices are -1 until ensureRoot has made the root.
 */
#include "ovu/widgets/breadcrumbs.h"

#include <charconv>

#include "ovu/reader.h"
#include "ovu/ui_manager.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_label.h"

namespace ovu {

namespace {

// One opener serves every bar; while it is empty, openBackMenu does nothing.
BackMenuOpener g_backMenu;

void onCrumbRelease(Event* e) {
    Widget* crumb = e->current;
    if (auto* bar = crumb ? dynamic_cast<Breadcrumbs*>(crumb->getParent()) : nullptr)
        bar->crumbReleased(crumb, *static_cast<TouchEvent*>(e));
}

void onBackPress(Event* e) {
    Widget* button = e->current;
    if (auto* bar = button ? dynamic_cast<Breadcrumbs*>(button->getParent()) : nullptr) {
        bar->openBackMenu();
        e->status = kConsumed;
    }
}

std::string crumbText(const Widget* w) {
    auto* l = dynamic_cast<const TextLabel*>(w);
    return l ? l->getText() : std::string();
}

}  // namespace

void setBackMenuOpener(BackMenuOpener opener) {
    g_backMenu = std::move(opener);
}

Breadcrumbs::Breadcrumbs() {
    layoutKind = Horizontal;
}

std::shared_ptr<Widget> Breadcrumbs::clone() const {
    auto c = std::make_shared<Breadcrumbs>(*this);
    cloneChildrenInto(*c);
    // The copied member still points at the original's back button. The copy needs its own, or
    // both bars would move one widget in and out of their children.
    c->makeBackButton(backButton);
    return c;
}

void Breadcrumbs::copyPropertiesTo(Widget* target) const {
    Container::copyPropertiesTo(target);
    auto* b = dynamic_cast<Breadcrumbs*>(target);
    if (!b) return;
    b->itemTemplate = itemTemplate;
    b->selectedItemTemplate = selectedItemTemplate;
    b->separatorTemplate = separatorTemplate;
    b->rootText = rootText;
    b->makeBackButton(backButton);
}

// The clone gets a new handler list, so the changes below are made to that list and not to the
// template's. A null template leaves the bar without a button, and then fit and openBackMenu
// return at once.
void Breadcrumbs::makeBackButton(const std::shared_ptr<Widget>& tmpl) {
    if (!tmpl) {
        backButton.reset();
        return;
    }
    backButton = tmpl->cloneFromTemplate();
    auto own = std::make_shared<HandlerList>(backButton.get());
    if (backButton->hasHandlers()) own->setNodes(backButton->handlerList()->nodes());
    backButton->setHandlers(own);
    // Walks a copy, because remove changes the list itself. Old Press handlers go first, so a
    // button cloned from another bar's does not open the menu twice.
    auto nodes = own->nodes();
    for (const auto& n : nodes)
        if (n.code == code::Press) own->remove(n.code, n.fn);
    own->add(code::Press, onBackPress, nullptr);
}

bool Breadcrumbs::readProperties(OvuReader& r) {
    Container::readProperties(r);
    r.readWidgetRef(itemTemplate, "itemTemplate");
    r.readWidgetRef(selectedItemTemplate, "selectedItemTemplate");
    r.readWidgetRef(separatorTemplate, "separatorTemplate");
    std::shared_ptr<Widget> back;
    if (r.readWidgetRef(back, "backMenuButtonTemplate")) makeBackButton(back);
    if (r.readString(rootText, "rootText")) {
        UIManager* ui = UIManager::instance();
        // Translated here because ensureRoot later puts the text on the root crumb as it stands.
        // Without a UI manager the text stays as read, and a root crumb made earlier keeps its old
        // text.
        if (ui) rootText = ui->translations().translate(rootText);
    }
    return true;
}

// Starts from the selected template because a new crumb is selected at once, by ensureRoot or by
// pushItem. The release handler goes into a list made for this crumb, next to the handlers the
// template brought.
std::shared_ptr<Widget> Breadcrumbs::makeCrumb(const std::string& text) {
    std::shared_ptr<Widget> c = selectedItemTemplate ? selectedItemTemplate->cloneFromTemplate()
                                                     : std::make_shared<TextLabel>();
    if (auto* l = dynamic_cast<TextLabel*>(c.get())) l->setText(text.c_str());
    auto own = std::make_shared<HandlerList>(c.get());
    if (c->hasHandlers()) own->setNodes(c->handlerList()->nodes());
    c->setHandlers(own);
    own->add(code::Release, onCrumbRelease, nullptr);
    return c;
}

void Breadcrumbs::ensureRoot() {
    if (!children_.empty()) return;
    auto root = makeCrumb(rootText);
    // The selected crumb is kept disabled; selectCrumb enables it again when the selection moves
    // on.
    root->enabled = false;
    addChild(root);
    rootCrumb = selectedCrumb = lastCrumb = 0;
}

// Ignores an index outside the children. The old crumb is handled before the new one, so selecting
// the current crumb again from code ends with it disabled and in the selected style.
void Breadcrumbs::selectCrumb(int index, bool fromTouch) {
    if (index < 0 || index >= static_cast<int>(children_.size())) return;
    if (selectedCrumb >= 0 && selectedCrumb < static_cast<int>(children_.size())) {
        Widget* old = children_[static_cast<size_t>(selectedCrumb)].get();
        if (itemTemplate) {
            if (old->templateSet()) old->templateSet()->normal = itemTemplate;
            old->copyStyle(itemTemplate.get());
        }
        old->enabled = true;
    }
    selectedCrumb = index;
    pathText.clear();
    Widget* now = children_[static_cast<size_t>(index)].get();
    // Undoes the exchange made when this crumb was last left, so that its normal template is the
    // selected one again.
    if (TemplateSet* t = now->templateSet(); t && itemTemplate && t->normal == itemTemplate)
        t->normal = selectedItemTemplate;
    now->enabled = false;
    // A touch selection changes only the template set above; the style is not copied here.
    if (!fromTouch && selectedItemTemplate) now->copyStyle(selectedItemTemplate.get());
}

// Removes from the back, so the indices of the remaining children do not move: removeFrom(3) on
// five children leaves 0, 1 and 2.
void Breadcrumbs::removeFrom(int index) {
    while (static_cast<int>(children_.size()) > index) removeChild(children_.back().get());
}

// Returns true only when a new crumb was made. With A / B / C and B selected (index 2), pushing
// "C" just selects index 4 and keeps its old userData. Pushing "D" removes index 4, keeps the
// separator at 3 and puts D at 4.
bool Breadcrumbs::pushItem(const std::string& text, uint64_t userValue) {
    ensureRoot();
    if (selectedCrumb == lastCrumb) {
        addChild(separatorTemplate ? separatorTemplate->cloneFromTemplate() : std::make_shared<Widget>());
    } else {
        const int next = selectedCrumb + 2;
        if (next < static_cast<int>(children_.size()) && crumbText(children_[static_cast<size_t>(next)].get()) == text) {
            selectCrumb(next, false);
            return false;
        }
        removeFrom(next);
        // A back button standing in for the kept separator stays; it is a separator's place.
    }
    auto crumb = makeCrumb(text);
    crumb->userData = userValue;
    addChild(crumb);
    lastCrumb = static_cast<int>(children_.size()) - 1;
    selectCrumb(lastCrumb, false);
    return true;
}

void Breadcrumbs::popItem() {
    ensureRoot();
    if (lastCrumb <= rootCrumb) return;
    // The selection moves while the last crumb still exists, so selectCrumb can restyle it. With
    // lastCrumb 4, index 2 is selected, children 3 and 4 go, and lastCrumb becomes 2. The root is
    // never popped.
    if (selectedCrumb == lastCrumb) selectCrumb(lastCrumb - 2, false);
    removeFrom(lastCrumb - 1);
    lastCrumb -= 2;
}

void Breadcrumbs::truncateAfterSelected() {
    ensureRoot();
    removeFrom(selectedCrumb + 1);
    lastCrumb = selectedCrumb;
}

void Breadcrumbs::clear() {
    removeAllChildren();
    rootCrumb = selectedCrumb = lastCrumb = -1;
    ensureRoot();
}

bool Breadcrumbs::selectPrevious() {
    if (selectedCrumb <= rootCrumb) return false;
    selectCrumb(selectedCrumb - 2, false);
    return true;
}

void Breadcrumbs::selectRoot() {
    ensureRoot();
    selectCrumb(rootCrumb, false);
}

std::shared_ptr<Widget> Breadcrumbs::getSelectedItem() const {
    return selectedCrumb >= 0 && selectedCrumb < static_cast<int>(children_.size())
               ? children_[static_cast<size_t>(selectedCrumb)]
               : nullptr;
}

std::shared_ptr<Widget> Breadcrumbs::getRootItem() {
    ensureRoot();
    return children_.front();
}

std::shared_ptr<Widget> Breadcrumbs::getPreviousItem() const {
    return selectedCrumb >= 2 ? children_[static_cast<size_t>(selectedCrumb - 2)] : nullptr;
}

std::shared_ptr<Widget> Breadcrumbs::getNextItem() const {
    return selectedCrumb >= 0 && selectedCrumb + 2 <= lastCrumb ? children_[static_cast<size_t>(selectedCrumb + 2)]
                                                                  : nullptr;
}

const std::string& Breadcrumbs::path() {
    if (pathText.empty()) pathText.assign(1, '/');
    return pathText;
}

void Breadcrumbs::crumbReleased(Widget* crumb, TouchEvent& e) {
    UIManager* ui = UIManager::instance();
    // A release counts only on the crumb the press began on, and not on the one already selected.
    if (crumb == getSelectedItem().get() || !ui || ui->pressed.get() != crumb) return;
    for (size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == crumb) {
            selectCrumb(static_cast<int>(i), true);
            dispatchAction(this);
            e.current = crumb;
            return;
        }
}

// Steps by two to skip separators. With lastCrumb 6 and children 0 to 2 collapsed, the entries are
// named "2" and "0".
std::vector<BackMenuEntry> Breadcrumbs::backMenuEntries() const {
    std::vector<BackMenuEntry> out;
    for (int i = lastCrumb; i >= 0; i -= 2) {
        const Widget* c = children_[static_cast<size_t>(i)].get();
        if (c->visibility == Collapsed) out.push_back({std::to_string(i), crumbText(c)});
    }
    return out;
}

void Breadcrumbs::openBackMenu() {
    if (!g_backMenu || !backButton) return;
    g_backMenu(*this, backMenuEntries(), static_cast<int>(backButton->drawnX),
               static_cast<int>(backButton->drawnY + backButton->height));
}

void Breadcrumbs::backMenuChoice(const std::string& itemName) {
    int index = -1;
    const char* b = itemName.data();
    const auto r = std::from_chars(b, b + itemName.size(), index);
    // The whole name must be a number in int range: "4x" stops before the end and is ignored, as
    // is an empty name.
    if (r.ec != std::errc() || r.ptr != b + itemName.size()) return;
    if (index < 0 || index >= static_cast<int>(children_.size())) return;
    selectCrumb(index, false);
    dispatchAction(this);
}

void Breadcrumbs::measureContent() {
    ensureRoot();
    Container::measureContent();
    fit();
}

// The first pass gives the children the widths that fit adds up; the second places them after fit
// has changed what is shown. Without a back button the first is enough.
void Breadcrumbs::layout() {
    ensureRoot();
    Container::layout();
    if (!backButton) return;
    fit();
    // Collapsed crumbs give their room to the back button, which needs its size resolved.
    resolveSize(1);
    Container::layout();
}

void Breadcrumbs::fit() {
    if (!backButton) return;
    // Only the path up to the selected crumb has to fit; crumbs kept after it do not count.
    float wPath = 0;
    for (int i = 0; i <= selectedCrumb && i < static_cast<int>(children_.size()); ++i)
        wPath += children_[static_cast<size_t>(i)]->width;
    auto standIn = [&](int at) {
        auto here = children_[static_cast<size_t>(at)];
        if (here == backButton) return;
        const auto it = findChildEntry(backButton.get());
        if (it == children_.end()) {
            replaceChild(here.get(), backButton);
        } else {
            // The button stands elsewhere: the two exchange places.
            const size_t other = static_cast<size_t>(it - children_.begin());
            std::swap(children_[other], children_[static_cast<size_t>(at)]);
        }
    };
    // Collapses whole crumbs from the left until the excess is gone. Take crumbs 60 wide,
    // separators 10, a bar of 150 and crumb 6 selected: the path is 270 and the excess 120.
    // Children 0, 1 and 2 bring it to 60, 50 and -10, so the button goes to index 3 and children 0
    // to 2 collapse. The selected crumb is never collapsed, even when it alone is too wide.
    if (selectedCrumb != rootCrumb && wPath > width) {
        float excess = wPath - width;
        int i = 0;
        for (;; ++i) {
            if (i + 1 >= selectedCrumb) break;  // the next child is the separator before the selected crumb
            excess -= children_[static_cast<size_t>(i)]->width;
            if (i % 2 == 0 && excess <= 0) {
                ++i;
                break;
            }
        }
        if (i % 2 == 0) ++i;  // a separator's place
        if (i < static_cast<int>(children_.size())) standIn(i);
        // Set after the stand-in: a swap moves the separator it replaces into the hidden part.
        for (size_t k = 0; k < children_.size(); ++k)
            children_[k]->visibility = static_cast<int>(k) < i ? Collapsed : Visible;
        setScrollX(0);
        return;
    }
    // Everything fits again, so a new separator takes the button's place and the crumbs keep their
    // even indices.
    const auto it = findChildEntry(backButton.get());
    if (it != children_.end())
        replaceChild(backButton.get(), separatorTemplate ? separatorTemplate->cloneFromTemplate() : std::make_shared<Widget>());
    for (auto& c : children_) c->visibility = Visible;
}

}  // namespace ovu
