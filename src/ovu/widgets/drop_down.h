#pragma once
// A closed field showing the current choice; a press opens a popup list anchored to it through
// the UI manager's popup slot. The choice is announced by the popup list's action event.
// A Tab stop: focused, Up and Down choose the row before or after; Space (or Alt+Down) opens the
// list, whose rows Up and Down walk, Return or Space take and Escape leaves as they were.
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/widgets/form_item.h"

namespace ovu {

class Overlay;
class SelectionList;

class DropDown : public Container, public FormItem {
public:
    DropDown();

    void layout() override;
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    std::shared_ptr<Widget> cloneFromTemplate() const override;

    void buildPopup();
    bool selectItem(const std::string& name);
    std::shared_ptr<Widget> getSelectedItem() const;
    void showSelection();
    // After the theme changed (the row templates restyled): the rows and the shown choice take
    // the templates' looks again.
    void followTemplates();
    void addItem(const std::string& name, const std::string& text);
    bool popupOpen() const { return popup && popup->getParent(); }
    // Handler bodies.
    void pressed(TouchEvent& e);
    void popupPressed(TouchEvent& e);
    void popupReleased(TouchEvent& e);
    // True when the key was the drop-down's.
    bool keyPressed(int32_t key, int32_t modifiers);

    std::shared_ptr<Widget> popup;
    std::vector<std::string> items;
    int selectedItemIndex = 0;
    SelectionList* popupList = nullptr;
    Overlay* overlay = nullptr;
    Container* selectionHolder = nullptr;
    std::string pressedParentName;
    // The row chosen when the list opened from the keyboard, for Escape to go back to.
    std::string chosenAtOpen;

private:
    void unbuild();
    // Rows of a fixed width narrower than the closed box are widened to it, so the open list is
    // never narrower than the box it drops from.
    void fitRowsToBox();
    void openPopup();
};

}  // namespace ovu
