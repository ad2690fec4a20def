#pragma once
// A single-selection table: titles go into the "headers" child, rows into "row_holder"; row
// cells take the titles' widths in column order. Pressing a row selects it and sends the action
// event on the list box.
#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"

namespace ovu {

class ListBox : public Container {
public:
    ListBox();
    bool readProperties(OvuReader& r) override;
    void copyPropertiesTo(Widget* target) const override;
    std::shared_ptr<Widget> clone() const override;

    void addTitle(std::shared_ptr<Widget> w);
    void addRow(std::shared_ptr<Widget> w);
    void rebuild();
    void refresh();
    bool selectRow(const std::string& name);
    std::shared_ptr<Widget> findRow(const std::string& name) const;
    std::string selectedName() const { return selectedRow ? selectedRow->name : std::string(); }
    void screenOpens();
    void rowPressed(Widget& row, TouchEvent& e);

    Container* headers = nullptr;
    Container* rowHolder = nullptr;
    std::vector<std::shared_ptr<Widget>> titles, rows;
    std::shared_ptr<Widget> selectedRow;
    std::shared_ptr<Widget> itemTemplate, selectedItemTemplate;
};

}  // namespace ovu
