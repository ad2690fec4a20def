#pragma once
// A container of rows of which at most one is selected. Rows are clones of the item template,
// each with a name, a label text and a user value; the selected row is restyled from the
// selected-item template and may show an "on" icon. User selections send the action event on
// the list; selections by code are silent. The list is one Tab stop: focused, the arrow keys
// select the shown row before or after, as a click on that row does.
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/texture.h"
#include "ovu/widgets/form_item.h"

namespace ovu {

class SelectionList : public Container, public FormItem {
public:
    SelectionList();

    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;
    std::shared_ptr<Widget> cloneFromTemplate() const override;

    Widget* addItem(const std::string& name, const std::string& text, bool translate, uint64_t userValue);
    // True when a row of that name is now selected or the name is empty; false (and no
    // selection) when no row has the name. Sends nothing.
    bool selectItem(const std::string& name, bool fromTouch);
    std::string getSelectedName() const { return selectedRow ? selectedRow->name : std::string(); }

    const std::shared_ptr<Texture>& getIconOn() const { return iconOn; }
    void setIconOn(std::shared_ptr<Texture> t) { iconOn = std::move(t); }
    const std::shared_ptr<Texture>& getIconOff() const { return iconOff; }
    void setIconOff(std::shared_ptr<Texture> t) { iconOff = std::move(t); }
    void clearPressArmed() { pressArmed = false; }
    // Handler bodies.
    void releaseSelection(TouchEvent& e);
    void pressSelection(Widget& row, TouchEvent& e);
    // The name of the shown, enabled row `step` rows from the selected one, clamped to the list
    // (without a selection, the first row going down and the last going up); empty without rows.
    std::string rowAfterSelected(int step) const;
    // True when the key was the list's.
    bool keyPressed(const KeyboardEvent& k);
    // Moves the selection to the named row as a key does and scrolls the view the list lies in
    // until that row shows; false when there is no such row.
    bool selectAndShow(const std::string& name);
    // The rows take their look again from the item templates (restyled by a theme switch); rows
    // of another kind (a button among them) and disabled ones keep theirs.
    void followTemplates();

    bool pressArmed = false;
    std::shared_ptr<Widget> itemTemplate, selectedItemTemplate;
    std::shared_ptr<Texture> iconOn, iconOff;
    std::shared_ptr<Widget> selectedRow;
    bool labelOnly = false;
    // Rows that open something (a document): the arrows move the selection only and Return or
    // Space acts on the selected row; otherwise a row is a choice and an arrow makes it at once.
    bool rowsAreCommands = false;

private:
    // A row's look before it was selected: the selected template may style children the item
    // template does not name (a tool row's icon), which the item template alone would leave so.
    struct KeptLook {
        std::weak_ptr<Widget> row;
        std::shared_ptr<Widget> look;
    };
    void keepLook(Widget& row);
    const Widget* keptLook(const Widget& row) const;
    std::vector<KeptLook> keptLooks_;
    void restoreRow(Widget& row);
    void setRowIcon(Widget& row, const std::shared_ptr<Texture>& t);
};

}  // namespace ovu
