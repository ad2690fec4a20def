/*
 * Drives the progress and text-entry dialogs with a hand-advanced clock, so time passes just where
 * a test says so. A dialog on show can be recorded in two places, as the overlay of the host's
 * screen and as an entry of the screen stack, and the tests look at these after opening and
 * closing to catch leftovers. The fixture builds the named children itself, keeps a shared pointer
 * in the host and attaches the dialog last; after that, progress reports decide when a loading or
 * slicing dialog appears.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ovu/screen.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/progress_bar.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// The owner: a current screen and the shared pointers it keeps to its dialogs.
class TestHost : public WindowHost {
public:
    std::shared_ptr<Screen> screen;
    std::vector<std::shared_ptr<Widget>> kept;
    std::shared_ptr<Screen> ownerScreen() override { return screen; }
    // Turns a raw pointer back into its owning shared pointer by comparing addresses. A dialog is
    // found here only if it went through keep() first; otherwise the answer is null.
    std::shared_ptr<Widget> sharedWidget(const Widget* w) override {
        for (auto& k : kept)
            if (k.get() == w) return k;
        return nullptr;
    }
};

// The name is what ties a part to its dialog: children are looked up by this string, so a misspelt
// one compiles but leaves the part unfound.
template <class T>
std::shared_ptr<T> named(const char* name) {
    auto w = std::make_shared<T>();
    w->name = name;
    return w;
}

class OverlayDialogTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        host_.screen = addFocusScreen(21);
        // Tab-separated rows under a header row. %1 takes the current length and %2 the maximum,
        // so six characters in a field of 40 read "6 of 40 characters".
        ui_->translations().loadText("key\ten\nnOfNCharacters\t%1 of %2 characters\nloadingModel\tLoading the model\n");
    }
    template <class D>
    std::shared_ptr<D> keep(std::shared_ptr<D> d) {
        host_.kept.push_back(d);
        return d;
    }
    // The children are in place before attach(). The tests later read members such as progressBar
    // that the fixture never assigns, so the dialog has to find them by name itself.
    std::shared_ptr<LoadingModelDialog> loading() {
        auto d = keep(std::make_shared<LoadingModelDialog>());
        d->addChild(named<TextLabel>("message"));
        d->addChild(named<ProgressBar>("loadingModelProgressBar"));
        d->addChild(named<Widget>("cancelButton"));
        d->attach(&host_);
        return d;
    }
    std::shared_ptr<SlicingBarDialog> slicing() {
        auto d = keep(std::make_shared<SlicingBarDialog>());
        d->addChild(named<TextLabel>("displayText"));
        d->addChild(named<ProgressBar>("slicingProgressBar"));
        d->addChild(named<Widget>("cancelButton"));
        d->addChild(named<Widget>("okButton"));
        d->attach(&host_);
        return d;
    }
    TestHost host_;
};

// The wait must be exceeded, not just reached: at 1000 ms after the first report the dialog is
// still hidden, at 1001 ms it shows. Each advance is followed by a report, because that call is
// where the elapsed time takes effect.
TEST_F(OverlayDialogTest, DelayedShowAfterMoreThanASecond) {
    auto d = loading();
    d->setProgress(0.1f);
    clock_->advance(1000);
    d->setProgress(0.2f);
    EXPECT_FALSE(d->shown);
    EXPECT_FALSE(host_.screen->overlay());
    clock_->advance(1);
    d->setProgress(0);  // a fraction of 0 keeps the value
    EXPECT_TRUE(d->shown);
    EXPECT_TRUE(host_.screen->overlay());
    EXPECT_FLOAT_EQ(d->progressBar->value, 0.2f);
    d->close();
    EXPECT_FALSE(host_.screen->overlay());
    EXPECT_EQ(ui_->screenStack().size(), 0u);
}

// The 0.3 report comes 500 + 600 = 1100 ms after the first one, which would show the dialog if
// close() had kept the old starting time.
TEST_F(OverlayDialogTest, CloseBeforeTheShowRestartsTheWait) {
    auto d = loading();
    d->setProgress(0.1f);
    clock_->advance(500);
    d->close();
    clock_->advance(600);
    d->setProgress(0.3f);  // a new wait starts here
    EXPECT_FALSE(d->shown);
    clock_->advance(1001);
    d->setProgress(0.4f);
    EXPECT_TRUE(d->shown);
}

TEST_F(OverlayDialogTest, SecondOpenPushesNothing) {
    auto d = loading();
    d->open(false);
    d->cancel();
    d->open(false);
    // cancel() ran between the two opens, so a false flag here means that a repeated open also
    // starts out uncancelled.
    EXPECT_FALSE(d->cancelled);
    EXPECT_EQ(ui_->screenStack().size(), 1u);
    EXPECT_EQ(static_cast<TextLabel*>(d->getChild("message").get())->getText(), "Loading the model");
    d->close();
    EXPECT_EQ(ui_->screenStack().size(), 0u);
    EXPECT_FALSE(host_.screen->overlay());
}

TEST_F(OverlayDialogTest, SlicingButtonsAndClosingTheWayItWasShown) {
    auto d = slicing();
    d->setProgress(0.5f);
    clock_->advance(1001);
    d->setProgress(0.5f);  // pushed through the screen stack by a late report
    ASSERT_TRUE(d->shown);
    EXPECT_EQ(d->cancelButton->visibility, Visible);
    EXPECT_EQ(d->okButton->visibility, Collapsed);
    // Full progress swaps the buttons: at 0.5 Cancel was visible and OK collapsed, at 1.0 it is
    // the reverse.
    d->setProgress(1.0f);
    EXPECT_EQ(d->cancelButton->visibility, Collapsed);
    EXPECT_EQ(d->okButton->visibility, Visible);
    d->close();
    EXPECT_EQ(ui_->screenStack().size(), 0u);  // no stale entry left
    EXPECT_FALSE(host_.screen->overlay());

    // Opened directly, the dialog becomes the screen's overlay without a stack entry, so close()
    // has to undo a different route from the one taken above.
    d->open();
    EXPECT_TRUE(host_.screen->overlay());
    EXPECT_EQ(ui_->screenStack().size(), 0u);
    d->close();
    EXPECT_FALSE(host_.screen->overlay());
}

int g_ok = 0;
size_t g_stackAtOk = 0;
// Registered as a plain function, so it reports through globals. The stack size is taken inside
// the call because the order of notifying and closing can't be seen afterwards.
void onOk(Event*) {
    ++g_ok;
    g_stackAtOk = UIManager::instance()->screenStack().size();
}

TEST_F(OverlayDialogTest, TextDialogCounterAndButtons) {
    auto d = keep(std::make_shared<TextEditDialog>());
    auto body = named<Container>("body");
    auto panel = named<Container>("scrollPanel");
    auto scroll = named<Container>("scrollContainer");
    auto field = named<TextField>("textInput");
    field->maxLength = 40;
    scroll->addChild(field);
    panel->addChild(scroll);
    auto buttons = named<Container>("buttons");
    buttons->addChild(named<TextLabel>("charactersCounter"));
    auto ok = named<TextButton>("okButton");
    auto cancel = named<TextButton>("cancelButton");
    buttons->addChild(ok);
    buttons->addChild(cancel);
    body->addChild(panel);
    body->addChild(buttons);
    d->addChild(body);
    d->attach(&host_);
    d->handlers().add(code::Activate, onOk, nullptr);
    g_ok = 0;

    ui_->screenStack().pushOverlay(d, true);
    d->setText("Hello");
    EXPECT_EQ(d->charactersCounter->visibility, Hidden);
    EXPECT_EQ(host_.screen->focusedWidget, field);
    EXPECT_EQ(field->selectionEnd() - field->selectionStart(), 5);  // preselected
    // The five letters are still preselected, so the caret goes to the end first to have "!"
    // appended rather than typed over them.
    field->moveCaretToEnd();
    field->commitText("!");
    EXPECT_EQ(d->charactersCounter->visibility, Visible);
    EXPECT_EQ(d->charactersCounter->getText(), "6 of 40 characters");
    dispatchAction(ok.get());
    EXPECT_EQ(g_ok, 1);
    EXPECT_EQ(g_stackAtOk, 1u);  // notified before the overlay went
    EXPECT_EQ(ui_->screenStack().size(), 0u);
    EXPECT_EQ(d->getText(), "Hello!");

    // The same dialog is pushed again after closing. Cancel must take it off the stack without
    // notifying, so the count stays at 1.
    ui_->screenStack().pushOverlay(d, true);
    dispatchAction(cancel.get());
    EXPECT_EQ(g_ok, 1);
    EXPECT_EQ(ui_->screenStack().size(), 0u);
}

}  // namespace
