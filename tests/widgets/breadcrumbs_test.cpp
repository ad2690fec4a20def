#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "ovu/container.h"
#include "ovu/file_reader.h"
#include "ovu/menu.h"
#include "ovu/native_menu.h"
#include "ovu/widgets/breadcrumbs.h"
#include "ovu/widgets/menu_openers.h"
#include "ovu/widgets/text_label.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

int g_breadcrumbschanges = 0;
void onBreadcrumbsChange(Event*) {
    ++g_breadcrumbschanges;
}

class CrumbsTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        maps_.namedWidgets["crumb"] = std::make_shared<TextLabel>();
        maps_.namedWidgets["sep"] = std::make_shared<Widget>();
        maps_.namedWidgets["back"] = std::make_shared<Widget>();
        rapidjson::Document doc;
        doc.Parse(R"({"itemTemplate": "crumb", "selectedItemTemplate": "crumb", "separatorTemplate": "sep",
                      "backMenuButtonTemplate": "back", "rootText": "open"})");
        OvuFileReader r(&doc, &maps_, nullptr);
        bar_ = std::make_shared<Breadcrumbs>();
        bar_->readProperties(r);
        bar_->handlers().add(code::Activate, onBreadcrumbsChange, nullptr);
        g_breadcrumbschanges = 0;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& c : bar_->children())
            if (auto* l = dynamic_cast<TextLabel*>(c.get())) out.push_back(l->getText());
        return out;
    }
    void release(const std::shared_ptr<Widget>& crumb) {
        ui_->pressed = crumb;
        TouchEvent e(code::Release);
        e.buttons = 1;
        crumb->dispatchEvent(&e, 1);
    }
    ModuleMaps maps_;
    std::shared_ptr<Breadcrumbs> bar_;
};

TEST_F(CrumbsTest, PushingTheNextCrumbKeepsTheTrail) {
    EXPECT_TRUE(bar_->pushItem("A", 1));
    EXPECT_TRUE(bar_->pushItem("B", 2));
    release(bar_->getRootItem());
    EXPECT_EQ(bar_->getSelectedItem(), bar_->getRootItem());
    EXPECT_EQ(g_breadcrumbschanges, 1);
    EXPECT_FALSE(bar_->pushItem("A", 3));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "A", "B"}));
    EXPECT_EQ(bar_->getSelectedItem()->userData, 1u);
    EXPECT_EQ(g_breadcrumbschanges, 1);  // code selections are silent
}

TEST_F(CrumbsTest, AnotherBranchDropsTheTrailAndPopSelectsBack) {
    bar_->pushItem("A", 0);
    bar_->pushItem("B", 0);
    bar_->selectRoot();
    EXPECT_TRUE(bar_->pushItem("C", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "C"}));
    EXPECT_EQ(bar_->children().size(), 3u);
    bar_->pushItem("D", 0);
    bar_->popItem();  // D selected and last: C selected, D and its separator gone
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "C"}));
    EXPECT_EQ(static_cast<TextLabel*>(bar_->getSelectedItem().get())->getText(), "C");
    EXPECT_TRUE(bar_->isLastSelected());
    bar_->popItem();
    bar_->popItem();  // only the root: nothing
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open"}));
}

TEST_F(CrumbsTest, NarrowBarCollapsesIntoTheBackMenu) {
    for (const char* t : {"A", "B", "C", "D"}) bar_->pushItem(t, 0);
    for (size_t i = 0; i < bar_->children().size(); ++i) bar_->children()[i]->width = i % 2 ? 8.f : 40.f;
    bar_->width = 100;
    bar_->fit();
    const auto& kids = bar_->children();
    ASSERT_EQ(kids.size(), 9u);
    for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(kids[static_cast<size_t>(i)]->visibility, Collapsed) << i;
    EXPECT_EQ(kids[5], bar_->backButton);  // after the last hidden crumb
    EXPECT_EQ(kids[6]->visibility, Visible);
    std::vector<BackMenuEntry> listed;
    setBackMenuOpener([&](Breadcrumbs&, const std::vector<BackMenuEntry>& e, int, int) { listed = e; });
    TouchEvent press(code::Press);
    press.buttons = 1;
    bar_->backButton->dispatchEvent(&press, 1);
    setBackMenuOpener(nullptr);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].text, "B");  // nearest first
    EXPECT_EQ(listed[2].text, "Open");

    for (const char* junk : {"x", "99", "-2", "4b"}) bar_->backMenuChoice(junk);
    EXPECT_EQ(g_breadcrumbschanges, 0);
    bar_->backMenuChoice(listed[1].name);
    EXPECT_EQ(static_cast<TextLabel*>(bar_->getSelectedItem().get())->getText(), "A");
    EXPECT_EQ(g_breadcrumbschanges, 1);

    bar_->width = 1000;  // fits again
    bar_->fit();
    EXPECT_EQ(bar_->findChildEntry(bar_->backButton.get()), bar_->children().end());
    for (const auto& c : bar_->children()) EXPECT_EQ(c->visibility, Visible);
}

TEST_F(CrumbsTest, SelectedCrumbTakesNoTouches) {
    bar_->pushItem("A", 0);
    auto a = bar_->getSelectedItem();
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(bar_->getRootItem()->enabled);
    release(a);
    EXPECT_EQ(g_breadcrumbschanges, 0);
    EXPECT_EQ(bar_->path(), "/");
}

TEST_F(CrumbsTest, DrawnBackMenuListsHiddenCrumbsAndSelectsTheChoice) {
    RecordingMenuBackend recorder;
    setNativeMenuBackend(&recorder);
    useDrawnBackMenu();
    auto holder = std::make_shared<Container>();
    holder->addChild(bar_);
    for (const char* t : {"A", "B", "C", "D"}) bar_->pushItem(t, 0);
    for (size_t i = 0; i < bar_->children().size(); ++i) bar_->children()[i]->width = i % 2 ? 8.f : 40.f;
    bar_->width = 100;
    bar_->fit();
    bar_->openBackMenu();
    ASSERT_NE(recorder.openPopup, nullptr);
    std::vector<std::string> shown;
    for (const auto& e : recorder.openPopup->entries) shown.push_back(e.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"B", "A", "Open"}));  // nearest first
    EXPECT_EQ(g_breadcrumbschanges, 0);
    // The command for "A" arrives as the drawn popup delivers it.
    ui_->dispatchMenuCommand(recorder.openPopup->entries[1].id, code::Activate);
    EXPECT_EQ(static_cast<TextLabel*>(bar_->getSelectedItem().get())->getText(), "A");
    EXPECT_EQ(g_breadcrumbschanges, 1);
    useDrawnBackMenu(false);
    setNativeMenuBackend(nullptr);
}

}  // namespace
