/*
 * Checks how a list box turns layout data or added widgets into named, styled rows and how a
 * selection changes them. The fixture builds the box by hand with two named containers and two row
 * templates that differ in background colour, so a row's colour shows which template styled it.
 * Tests fill in the rows first and then send WillOpen, which selects the first row; presses and
 * selections by name follow.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ovu/widget_factory.h"
#include "ovu/widgets/list_box.h"
#include "ovu/widgets/widget_library.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// The handler is a plain function, so its count lives in a global that outlives each fixture;
// SetUp resets it.
int g_listBoxactions = 0;
void countListBoxAction(Event*) {
    ++g_listBoxactions;
}

class ListBoxTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        registerWidgetClasses();
        box_ = std::make_shared<ListBox>();
        for (const char* n : {"headers", "row_holder"}) {
            auto c = std::make_shared<Container>();
            c->name = n;
            box_->addChild(c);
        }
        auto plain = std::make_shared<Widget>(), chosen = std::make_shared<Widget>();
        plain->backgroundColour = 0xff111111;
        chosen->backgroundColour = 0xff999999;
        box_->itemTemplate = plain;
        box_->selectedItemTemplate = chosen;
        box_->handlers().add(code::Activate, countListBoxAction, nullptr);
        g_listBoxactions = 0;
    }
    // Rows must be in place before this call, because opening is what selects the first one.
    void opens() {
        Event e(code::WillOpen);
        box_->dispatchEvent(&e, 1);
    }
    std::shared_ptr<ListBox> box_;
};

TEST_F(ListBoxTest, RowsFromTheLayoutFirstSelectedAndCellWidths) {
    // The titles' widths replace those of the cells beneath them: 1, 2 and 3 give way to 80, 120
    // and 40, while the fourth cell has no title and keeps 77. The second row has no cells at all.
    read(*box_, R"({"titles": [{"class": "Widget", "width": 80}, {"class": "Widget", "width": 120},
                                {"class": "Widget", "width": 40}],
                    "rows": [{"class": "Container", "children": [
                               {"class": "Widget", "width": 1}, {"class": "Widget", "width": 2},
                               {"class": "Widget", "width": 3}, {"class": "Widget", "width": 77}]},
                             {"class": "Container"}]})");
    ASSERT_EQ(box_->titles.size(), 3u);
    ASSERT_EQ(box_->rows.size(), 2u);
    opens();
    EXPECT_EQ(box_->selectedName(), "0");
    EXPECT_EQ(box_->rows[0]->backgroundColour, 0xff999999u);
    auto* cells = dynamic_cast<Container*>(box_->rows[0].get());
    ASSERT_NE(cells, nullptr);
    EXPECT_FLOAT_EQ(cells->children()[1]->widthValue, 120);
    EXPECT_FLOAT_EQ(cells->children()[3]->widthValue, 77);  // a fourth cell under three titles
    EXPECT_EQ(box_->rowHolder->children().size(), 2u);
}

TEST_F(ListBoxTest, PressingRowsAndSelectingByName) {
    auto a = std::make_shared<Widget>(), b = std::make_shared<Widget>();
    box_->addRow(a);
    box_->addRow(b);
    box_->addRow(a);  // once, named with its later index
    ASSERT_EQ(box_->rows.size(), 2u);
    EXPECT_EQ(box_->rows.back(), a);
    EXPECT_EQ(a->name, "1");
    opens();
    // Adding a again moved it behind b, so b is now the first row and opening selects it.
    EXPECT_EQ(box_->selectedRow, b);
    b->backgroundColour = 0xff555555;  // a selected row pressed again is not restyled
    TouchEvent press(code::Press);
    press.buttons = 1;
    b->dispatchEvent(&press, 1);
    // The count is exactly 1, so the press reported an action and the selection made on opening
    // did not.
    EXPECT_EQ(g_listBoxactions, 1);
    EXPECT_EQ(b->backgroundColour, 0xff555555u);
    // An unknown name fails and also drops the current selection.
    EXPECT_FALSE(box_->selectRow("9"));
    EXPECT_FALSE(box_->selectedRow);
    EXPECT_TRUE(box_->selectRow(""));
}

}  // namespace
