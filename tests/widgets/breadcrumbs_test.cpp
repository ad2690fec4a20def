/*
 * Checks a breadcrumb bar: how pushing, popping and touching crumbs change the trail, and how a
 * bar that is too narrow folds its first crumbs into a back menu. CrumbsTest builds a fresh bar
 * from JSON and named template widgets for each test and counts its Activate events in a global.
 * The layout tests give each child a width, set the bar's width and then call fit, which hides
 * crumbs and places the back button. The last tests turn the children into a list of what is
 * shown, compare it with fixed lists, and check it after each step of a pseudo-random walk.
 */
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

// Global because the handler is a plain function registered with a null context. SetUp resets it,
// so each test counts from 0.
int g_breadcrumbschanges = 0;
void onBreadcrumbsChange(Event*) {
    ++g_breadcrumbschanges;
}

// Gives each test a bar that holds only its root crumb.
class CrumbsTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Only the crumb template is a TextLabel; the separator and the back button are plain
        // widgets. The helpers rely on this when they pick out crumbs by dynamic_cast.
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
    // Lists the text of each crumb from left to right. Separators are skipped, but collapsed
    // crumbs are included, so this shows the trail itself and not what is visible.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& c : bar_->children())
            if (auto* l = dynamic_cast<TextLabel*>(c.get())) out.push_back(l->getText());
        return out;
    }
    void release(const std::shared_ptr<Widget>& crumb) {
        // Marks the crumb as the pressed widget first, so that the release ends a touch that began
        // on it.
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
    // Selecting the root by touch reports one change and leaves A and B in place behind it.
    release(bar_->getRootItem());
    EXPECT_EQ(bar_->getSelectedItem(), bar_->getRootItem());
    EXPECT_EQ(g_breadcrumbschanges, 1);
    // A is already the crumb after the selected root, so it is only selected again. The result is
    // false, B stays, and the new user data 3 is not stored over the old 1.
    EXPECT_FALSE(bar_->pushItem("A", 3));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "A", "B"}));
    EXPECT_EQ(bar_->getSelectedItem()->userData, 1u);
    EXPECT_EQ(g_breadcrumbschanges, 1);  // code selections are silent
}

TEST_F(CrumbsTest, AnotherBranchDropsTheTrailAndPopSelectsBack) {
    bar_->pushItem("A", 0);
    bar_->pushItem("B", 0);
    bar_->selectRoot();
    // The crumb after the root is A, not C, so A and B are removed before C is added.
    EXPECT_TRUE(bar_->pushItem("C", 0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Open", "C"}));
    // Open, a separator and C: the old separators went with their crumbs.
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
    // Crumbs stand at even indices and separators at odd ones. Five crumbs of 40 and four
    // separators of 8 need 232, far more than the 100 set below; C, a separator and D need 88, and
    // B would raise that to 136.
    for (size_t i = 0; i < bar_->children().size(); ++i) bar_->children()[i]->width = i % 2 ? 8.f : 40.f;
    bar_->width = 100;
    bar_->fit();
    const auto& kids = bar_->children();
    // The count is the same as before fit: the back button takes the place of the separator after
    // B instead of being added to the row.
    ASSERT_EQ(kids.size(), 9u);
    for (int i : {0, 1, 2, 3, 4}) EXPECT_EQ(kids[static_cast<size_t>(i)]->visibility, Collapsed) << i;
    EXPECT_EQ(kids[5], bar_->backButton);  // after the last hidden crumb
    EXPECT_EQ(kids[6]->visibility, Visible);
    std::vector<BackMenuEntry> listed;
    // The opener receives the entries in place of a real menu, so the test can read them.
    setBackMenuOpener([&](Breadcrumbs&, const std::vector<BackMenuEntry>& e, int, int) { listed = e; });
    TouchEvent press(code::Press);
    press.buttons = 1;
    bar_->backButton->dispatchEvent(&press, 1);
    // The opener is shared by all bars and this one refers to a local list, so it must go before
    // the test ends.
    setBackMenuOpener(nullptr);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].text, "B");  // nearest first
    EXPECT_EQ(listed[2].text, "Open");

    // Choices that are not a number, are out of range or have trailing characters are ignored
    // without a change event.
    for (const char* junk : {"x", "99", "-2", "4b"}) bar_->backMenuChoice(junk);
    EXPECT_EQ(g_breadcrumbschanges, 0);
    // A choice is made by the entry's name, not its text. It counts as a user action, so unlike
    // pushItem it reports a change.
    bar_->backMenuChoice(listed[1].name);
    EXPECT_EQ(static_cast<TextLabel*>(bar_->getSelectedItem().get())->getText(), "A");
    EXPECT_EQ(g_breadcrumbschanges, 1);

    bar_->width = 1000;  // fits again
    bar_->fit();
    // Once everything fits, the back button is taken out of the children, not merely hidden.
    EXPECT_EQ(bar_->findChildEntry(bar_->backButton.get()), bar_->children().end());
    for (const auto& c : bar_->children()) EXPECT_EQ(c->visibility, Visible);
}

TEST_F(CrumbsTest, SelectedCrumbTakesNoTouches) {
    bar_->pushItem("A", 0);
    auto a = bar_->getSelectedItem();
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(bar_->getRootItem()->enabled);
    // The selected crumb is disabled, so a touch on it must not report a change.
    release(a);
    EXPECT_EQ(g_breadcrumbschanges, 0);
    EXPECT_EQ(bar_->path(), "/");
}

TEST_F(CrumbsTest, DrawnBackMenuListsHiddenCrumbsAndSelectsTheChoice) {
    RecordingMenuBackend recorder;
    // The recorder keeps the popup that would have been shown. It is a local object, so the
    // backend is reset at the end of the test.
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
    // Opening the menu alone selects nothing.
    EXPECT_EQ(g_breadcrumbschanges, 0);
    // The command for "A" arrives as the drawn popup delivers it.
    ui_->dispatchMenuCommand(recorder.openPopup->entries[1].id, code::Activate);
    EXPECT_EQ(static_cast<TextLabel*>(bar_->getSelectedItem().get())->getText(), "A");
    EXPECT_EQ(g_breadcrumbschanges, 1);
    useDrawnBackMenu(false);
    setNativeMenuBackend(nullptr);
}


// What the bar shows, left to right: "<<" for the back button, "|" for a separator, else the
// crumb's text. Collapsed children are not drawn.
std::vector<std::string> shownItems(const Breadcrumbs& bar) {
    std::vector<std::string> out;
    for (const auto& c : bar.children()) {
        if (c->visibility == Collapsed) continue;
        // Must come before the other checks: the back button is a plain widget and would otherwise
        // be listed as a separator.
        if (c == bar.backButton) out.push_back("<<");
        else if (auto* l = dynamic_cast<TextLabel*>(c.get())) out.push_back(l->getText());
        else out.push_back("|");
    }
    return out;
}

// A shown trail reads: the root crumb or the back button, then crumbs with one separator
// between each two; the selected crumb is shown.
::testing::AssertionResult wellFormed(const Breadcrumbs& bar) {
    const auto items = shownItems(bar);
    std::string all;
    for (const auto& s : items) all += s + " ";
    if (items.empty()) return ::testing::AssertionFailure() << "nothing shown";
    for (size_t i = 0; i < items.size(); ++i) {
        const bool separator = items[i] == "|", back = items[i] == "<<";
        if (back && i != 0) return ::testing::AssertionFailure() << "back button inside the trail: " << all;
        // The tests for the first and last position come first, so that the look at the neighbours
        // never leaves the list.
        if (separator && (i == 0 || i + 1 == items.size() || items[i - 1] == "|" || items[i - 1] == "<<" || items[i + 1] == "|"))
            return ::testing::AssertionFailure() << "stray separator at " << i << ": " << all;
        // A crumb may follow the back button directly, but between two crumbs there must be a
        // separator.
        if (!separator && !back && i > 0 && items[i - 1] != "|" && items[i - 1] != "<<")
            return ::testing::AssertionFailure() << "crumbs without a separator at " << i << ": " << all;
    }
    if (auto sel = bar.getSelectedItem(); !sel || sel->visibility == Collapsed)
        return ::testing::AssertionFailure() << "the selected crumb is hidden: " << all;
    return ::testing::AssertionSuccess() << all;
}

// Sets widths by the kind of child, with 10 for each character of a crumb's text: "Library" is 70
// and "blocks" 60. Pushing adds new widgets, so this has to run again after a push and before fit.
void giveWidths(Breadcrumbs& bar) {
    for (const auto& c : bar.children()) {
        if (c == bar.backButton) c->width = 12.f;
        else if (auto* l = dynamic_cast<TextLabel*>(c.get())) c->width = 10.f * static_cast<float>(l->getText().size());
        else c->width = 8.f;
    }
}

TEST_F(CrumbsTest, TrailsThatFitAndThatDoNotShowNoStraySeparator) {
    struct Case {
        const char* name;
        std::vector<const char*> trail;
        float width;
        std::vector<std::string> shown;
    };
    // Root "Open" is 40 wide, a separator 8, the back button 12.
    const std::vector<Case> cases = {
        {"fits", {"Library", "blocks"}, 400, {"Open", "|", "Library", "|", "blocks"}},
        {"root hidden", {"Library", "blocks"}, 150, {"<<", "Library", "|", "blocks"}},
        {"only the last", {"Library", "blocks"}, 80, {"<<", "blocks"}},
        {"deep", {"A", "B", "C", "D"}, 45, {"<<", "C", "|", "D"}},
    };
    // "fits" needs 40 + 8 + 70 + 8 + 60 = 186 of 400. "root hidden" needs 12 + 70 + 8 + 60 = 150,
    // exactly the width given, so an exact fit counts as fitting. "only the last" needs 12 + 60 =
    // 72 of 80, and "deep" 12 + 10 + 8 + 10 = 40 of 45, where B would add 18 more.
    for (const auto& c : cases) {
        bar_->clear();
        for (const char* t : c.trail) bar_->pushItem(t, 0);
        giveWidths(*bar_);
        bar_->width = c.width;
        bar_->fit();
        EXPECT_EQ(shownItems(*bar_), c.shown) << c.name;
    }
    // The back button already standing for the root while a deeper crumb is opened on a bar too
    // narrow for the crumb between: the button moves, and the separator it leaves stays hidden.
    bar_->clear();
    bar_->pushItem("Library", 0);
    giveWidths(*bar_);
    // Even the back button and "Library" need 82 here, yet the crumb is shown: the selected crumb
    // is never hidden for lack of room. The same holds for "blocks" below, which needs 72.
    bar_->width = 70;
    bar_->fit();
    EXPECT_EQ(shownItems(*bar_), (std::vector<std::string>{"<<", "Library"}));
    bar_->pushItem("blocks", 0);
    giveWidths(*bar_);
    bar_->fit();
    EXPECT_EQ(shownItems(*bar_), (std::vector<std::string>{"<<", "blocks"}));
}

// A seeded walk of opening, going back, choosing from the back menu and resizing: every state
// the bar reaches reads as a well-formed trail.
TEST_F(CrumbsTest, EveryTrailAWalkReachesIsWellFormed) {
    // A fixed seed makes each run take the same walk, so a reported step number can be reached
    // again.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // A linear congruential generator that relies on unsigned wrap-around. The result comes
        // from the upper bits because the low bits of such a generator repeat quickly. n must not
        // be 0.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const char* names[] = {"A", "Library", "blocks", "Results for 'p'", "F"};
    for (int step = 0; step < 600; ++step) {
        // Two of the five outcomes push a crumb, so that trails grow long enough to be folded.
        switch (next(5)) {
            case 0:
            case 1: bar_->pushItem(names[next(5)], 0); break;
            case 2: bar_->selectPrevious(); break;
            case 3: {
                const auto entries = bar_->backMenuEntries();
                if (!entries.empty()) bar_->backMenuChoice(entries[next(static_cast<uint32_t>(entries.size()))].name);
                break;
            }
            default: bar_->popItem(); break;
        }
        giveWidths(*bar_);
        // From 40 to 339, so both narrow and roomy bars occur.
        bar_->width = static_cast<float>(40 + next(300));
        bar_->fit();
        // Stops at the first bad state, since the later ones would be built on it.
        ASSERT_TRUE(wellFormed(*bar_)) << "step " << step;
    }
}

}  // namespace
