/*
 * Drives a NotificationManager through its toasts: stacking, closing, timed tool hints and print
 * messages. The manager asks the Host for a template by name and puts the resulting toast into the
 * Host's left container, where the tests look for it. Movement and fading run on the shared
 * toolkit tweens, which advance only when a test calls update, so time is exact and no test waits.
 * Clicks are dispatched straight to a toast's parts, and the outcome is read from closeState, the
 * parent and the manager's list.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ovu/screen.h"
#include "ovu/tween_runtime.h"
#include "ovu/widgets/image.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/text_label.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

template <class T>
std::shared_ptr<T> namedRow(const char* name) {
    auto x = std::make_shared<T>();
    x->name = name;
    x->widthValue = 100;
    x->heightValue = 20;
    return x;
}

// Builds the widget tree that the toasts are made from, with T choosing the plain or the print
// variant. The child names matter, because the tests reach the parts through toast members of the
// same names. The margins 6 and 8 are the resting place of the first toast, which the stacking
// test expects again after the slide-in.
template <class T>
std::shared_ptr<T> toastTemplate() {
    auto t = std::make_shared<T>();
    t->margin.top = 8;
    t->margin.left = 6;
    auto header = namedRow<Container>("header");
    header->addChild(namedRow<TextLabel>("title"));
    header->addChild(namedRow<Widget>("closeIcon"));
    header->addChild(namedRow<TextLabel>("temperature"));
    auto body = namedRow<Container>("body");
    body->addChild(namedRow<TextLabel>("firstMessage"));
    body->addChild(namedRow<TextLabel>("secondMessage"));
    body->addChild(namedRow<Image>("thumbnail"));
    auto buttons = namedRow<Container>("buttons");
    buttons->addChild(namedRow<Widget>("firstButton"));
    buttons->addChild(namedRow<Widget>("secondButton"));
    t->addChild(header);
    t->addChild(body);
    t->addChild(buttons);
    return t;
}

class Host : public WindowHost {
public:
    std::map<std::string, std::shared_ptr<Widget>> templates;
    std::shared_ptr<Screen> screen;
    std::shared_ptr<Container> left;
    // An unknown name gives null instead of an empty entry, because find, unlike operator[], does
    // not insert.
    std::shared_ptr<Widget> templateNamed(const std::string& n) override {
        auto it = templates.find(n);
        return it == templates.end() ? nullptr : it->second;
    }
    Container* leftMainScreen() override { return left.get(); }
    std::shared_ptr<Screen> ownerScreen() override { return screen; }
    std::shared_ptr<Widget> sharedWidget(const Widget*) override { return nullptr; }
};

class ToastTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The tween runtime is shared by all tests in the process, so tweens left by an earlier
        // test are dropped before this one starts counting time.
        toolkitTweens().cancelAll();
        host_.templates["kvqNotification"] = toastTemplate<KVQNotification>();
        host_.templates["printNotification"] = toastTemplate<KVQPrintNotification>();
        host_.templates["toolInfoNotification"] = toastTemplate<KVQNotification>();
        host_.screen = std::make_shared<Screen>();
        host_.left = std::make_shared<Container>();
        host_.screen->addChild(host_.left);
        // Only sculpt has a title text here, and no tool named dice has a hint, which the refusal
        // test relies on. The %1 in the sculpt hint comes out as a line break.
        ui_->translations().loadText("key\ten\ntoolInfo_sculpt\tDrag to shape.%1Shift smooths.\n"
                                     "toolInfo_knife\tCut along a line.\nttt_Sculpt\tSculpt\n");
    }
    void TearDown() override {
        toolkitTweens().cancelAll();
        WidgetTest::TearDown();
    }
    // Lays the toasts out (which starts their slide-in) and lets the tweens run.
    void settle(float seconds = 0.6f) {
        for (int i = 0; i < 2; ++i)
            for (auto& c : host_.left->children()) c->layout();
        // The zero step starts the new tweens, and the second call then moves them on by the full
        // time. With a single call the slide-in could not be relied on to have finished.
        toolkitTweens().update(0.f);
        toolkitTweens().update(seconds);
    }
    void click(Widget* w) {
        TouchEvent e(code::Click);
        e.buttons = 1;
        e.origin = w;
        w->dispatchEvent(&e, 1);
    }
    // Must stay declared before manager_, which is given its address: members are built in this
    // order and destroyed in reverse, so the host outlives the manager.
    Host host_;
    NotificationManager manager_{&host_};
};

// Toasts stand one under the other, oldest at the top, a gap apart; closing one moves the ones
// after it up into its place.
TEST_F(ToastTest, ThreeToastsStackAndClosingRearranges) {
    std::shared_ptr<KVQNotification> t[3];  // held here: a closed toast leaves its container
    for (auto& x : t) {
        KVQNotification* shown = manager_.showMessage("firstKey", "titleKey");
        x = std::static_pointer_cast<KVQNotification>(host_.left->sharedChild(shown));
    }
    settle();
    const float gap = NotificationManager::kToastGap;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(t[i]->margin.left, 6) << i;
        EXPECT_EQ(t[i]->secondMessage->visibility, Hidden);
        // The first toast rests at the template's top margin of 8. Each later one starts at the
        // top of the one before plus that one's height plus the gap, and a negative height counts
        // as 0.
        if (i == 0) EXPECT_FLOAT_EQ(t[0]->margin.top, 8);
        else EXPECT_FLOAT_EQ(t[i]->margin.top, t[i - 1]->margin.top + std::max(0.f, t[i - 1]->height) + gap) << i;
    }
    const float secondPlace = t[1]->margin.top;
    // No tween update follows this click, so the checks below also show that the remaining toasts
    // are rearranged at once and not by an animation.
    click(t[1]->closeIcon.get());
    EXPECT_EQ(t[1]->closeState, 1);
    EXPECT_EQ(t[1]->visibility, Collapsed);
    EXPECT_FLOAT_EQ(t[2]->margin.top, secondPlace);  // the last one moves up into the closed one's place
    EXPECT_FLOAT_EQ(t[2]->margin.left, 6);
    EXPECT_EQ(host_.left->children().size(), 2u);
    click(t[0]->firstButton);
    // Closed toasts stay in the manager's list while another is still visible: two of the three
    // are closed here, yet the size is 3. Closing the last visible one empties the whole list.
    EXPECT_EQ(manager_.toasts.size(), 3u);
    click(t[2]->closeIcon.get());
    EXPECT_TRUE(manager_.toasts.empty());  // the last visible one closed
    EXPECT_TRUE(host_.left->children().empty());
}

// closeState tells how a toast ended: 0 while it is open, 1 after the close icon and 2 after the
// first button.
TEST_F(ToastTest, CloseStatesAndOtherButtons) {
    auto a = std::static_pointer_cast<KVQNotification>(host_.left->sharedChild(manager_.showMessage("m", "t")));
    auto b = std::static_pointer_cast<KVQNotification>(host_.left->sharedChild(manager_.showMessage("m", "t")));
    click(a->secondButton);  // does nothing by itself
    EXPECT_EQ(a->closeState, 0);
    click(a->firstButton);
    EXPECT_EQ(a->closeState, 2);
    click(b->closeIcon.get());
    EXPECT_EQ(b->closeState, 1);
}

TEST_F(ToastTest, ToolHintsFadeAndHide) {
    ASSERT_TRUE(manager_.showToolInfo("sculpt"));
    auto first = manager_.toolInfoToast;
    EXPECT_EQ(first->firstMessage->getText(), "Drag to shape.\nShift smooths.");
    EXPECT_EQ(first->title->getText(), "Sculpt");
    EXPECT_EQ(NotificationManager::toolTitleKey("sculpt"), "ttt_Sculpt");
    settle();
    // settle already ran 0.6 s, so this step reaches 10.4 s, and the next one of 0.2 s reaches
    // 10.6 s, past the limit of 10.5 s.
    toolkitTweens().update(9.8f);
    EXPECT_EQ(first->getParent(), host_.left.get());  // still there at 10.4 s
    toolkitTweens().update(0.2f);
    EXPECT_EQ(first->getParent(), nullptr);  // gone 10.5 s after it was shown

    // The knife has a hint but no title text in the table, and the hint is shown all the same.
    ASSERT_TRUE(manager_.showToolInfo("knife"));
    auto knife = manager_.toolInfoToast;
    ASSERT_TRUE(manager_.showToolInfo("sculpt"));  // the second fades the first out at once
    toolkitTweens().update(0.f);
    toolkitTweens().update(0.6f);
    EXPECT_EQ(knife->getParent(), nullptr);
    EXPECT_EQ(manager_.toolInfoToast->getParent(), host_.left.get());
    manager_.hideToolInfo();
    // The manager still holds the hidden toast, so its parent can be read after it has left the
    // container.
    EXPECT_EQ(manager_.toolInfoToast->getParent(), nullptr);
    EXPECT_TRUE(manager_.toasts.empty());  // hints are not stacked
}

TEST_F(ToastTest, PrintToastsByPrinterAndNothingForUnknownInput) {
    auto tex = std::make_shared<Texture>(0, 4, 4);
    KVQPrintNotification* p = manager_.showPrintNotification("Atlas", tex);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->title->getText(), "Atlas - ");
    EXPECT_EQ(p->thumbnail->texture(), tex);
    // A null texture is accepted. This second toast makes the update below pick the right one by
    // printer name, not simply the latest.
    manager_.showPrintNotification("Bolt", nullptr);
    EXPECT_TRUE(manager_.updatePrintNotification("Atlas", "Printing 40 %", 0xff00ff00));
    EXPECT_EQ(p->temperature->getText(), "Printing 40 %");
    EXPECT_EQ(p->temperature->colour, 0xff00ff00u);
    EXPECT_FALSE(manager_.updatePrintNotification("Comet", "x", 0));

    // Counted here because the two print toasts are still in the container; the refused requests
    // below must not add to them.
    const size_t before = host_.left->children().size();
    EXPECT_FALSE(manager_.showToolInfo(""));
    EXPECT_FALSE(manager_.showToolInfo("dice"));  // no hint text
    EXPECT_EQ(manager_.show(7), nullptr);
    EXPECT_EQ(host_.left->children().size(), before);
}

}  // namespace
