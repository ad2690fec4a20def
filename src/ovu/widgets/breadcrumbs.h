#pragma once
// A horizontal path bar: root crumb, then one crumb per level with separators between. The
// crumbs after the selected one stay until another branch is entered. When the path is wider
// than the bar, leading crumbs collapse and a back-menu button lists them. A release on a crumb
// or a back-menu choice selects it and sends the action event; code selections are silent.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"

namespace ovu {

class Breadcrumbs;

struct BackMenuEntry {
    std::string name;  // the crumb's child index as decimal text
    std::string text;
};
// Opens the back menu at (x, y) (window pixels); a choice comes back through
// Breadcrumbs::backMenuChoice with the entry's name.
using BackMenuOpener =
    std::function<void(Breadcrumbs& bar, const std::vector<BackMenuEntry>& entries, int x, int y)>;
void setBackMenuOpener(BackMenuOpener opener);

class Breadcrumbs : public Container {
public:
    Breadcrumbs();

    void measureContent() override;
    // A bar of fixed size is not measured as content: it fits its crumbs when laid out.
    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    bool pushItem(const std::string& text, uint64_t userValue);
    void popItem();
    void truncateAfterSelected();
    void clear();
    bool selectPrevious();
    void selectRoot();
    std::shared_ptr<Widget> getSelectedItem() const;
    std::shared_ptr<Widget> getRootItem();
    std::shared_ptr<Widget> getPreviousItem() const;
    std::shared_ptr<Widget> getNextItem() const;
    bool isLastSelected() const { return selectedCrumb == lastCrumb; }
    const std::string& path();
    // Handler bodies.
    void crumbReleased(Widget* crumb, TouchEvent& e);
    void openBackMenu();
    void backMenuChoice(const std::string& itemName);
    // The entries the back menu lists now: collapsed crumbs, nearest first.
    std::vector<BackMenuEntry> backMenuEntries() const;
    void fit();

    std::shared_ptr<Widget> itemTemplate, selectedItemTemplate, separatorTemplate;
    std::shared_ptr<Widget> backButton;
    int rootCrumb = -1, selectedCrumb = -1, lastCrumb = -1;
    std::string pathText = "/";
    std::string rootText;

private:
    void ensureRoot();
    std::shared_ptr<Widget> makeCrumb(const std::string& text);
    void selectCrumb(int index, bool fromTouch);
    void removeFrom(int index);
    void makeBackButton(const std::shared_ptr<Widget>& tmpl);
};

}  // namespace ovu
