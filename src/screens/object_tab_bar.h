#pragma once
// The document tab bar: one row per scene editor of the canvas (named by its tab id in decimal,
// labelled "Untitled" and a number until the document has a name), a new-tab button that always
// stays last, close buttons, middle-click closing, and scroll buttons that show when the tabs
// overflow and scroll while held.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ovu/widgets/selection_list.h"

class DesignScreen;

class ObjectTabBar : public ovu::SelectionList {
public:
    ObjectTabBar() = default;
    ObjectTabBar(const ObjectTabBar& o) = default;
    ~ObjectTabBar() override;

    void drawContent() override;
    void layout() override;
    void copyPropertiesTo(ovu::Widget* target) const override;
    std::shared_ptr<ovu::Widget> clone() const override;

    void attach(DesignScreen* screen);
    // The canvas's tab listener: a row for the new editor, selected.
    void onTabAdded(uint16_t tabId);
    // Label texts in display order, without the new-tab button.
    std::vector<std::string> getTabLabels() const;
    std::string getSelectedTabLabel() const;
    // Sets the selected tab's label and its tooltip (the text itself without one).
    void setSelectedTabLabel(const std::string& text, const std::string* tooltip = nullptr);
    // File > Close tab: the selected tab, unless it is the last one.
    void closeSelectedTab();
    void updateScrollButtons(bool scrollToEnd, bool relayoutParent);
    // Older names of the two calls above.
    std::string currentLabel() const { return getSelectedTabLabel(); }
    void closeCurrentTab() { closeSelectedTab(); }

    void onTabSelected(ovu::Event* e);
    void onTabBarClick(ovu::Event* e);
    void onContainerPress(ovu::Event* e);

    DesignScreen* designScreen = nullptr;
    ovu::Container* tabContainer = nullptr;
    std::shared_ptr<ovu::Widget> scrollLeftButton, scrollRightButton, newTabButton;
    uint64_t scrollDueTick = 0;
    bool autoScrolling = false;
    ovu::Widget* heldScrollButton = nullptr;
    float lastWidth = 0;
    // The widget a middle press went down on (the toolkit keeps only left presses).
    ovu::Widget* middlePressed = nullptr;

private:
    // Closes the tab of a row through the canvas; true when it went.
    bool closeRow(ovu::Widget* row);
    bool parentShownWithArea() const;
    void requestRelayout();
};
