// Typed text, Ctrl+A, Ctrl+C and Ctrl+V reach text fields through the real X input path.
#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ovu/widgets/form_item.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu_gl_fixture.h"
#include "platform/x11_clipboard.h"
#include "run_process.h"
#include "temp_xdg.h"
#include "test_font.h"

using namespace ovu;

namespace {

class FieldInput : public OvuGl {
protected:
    void SetUp() override {
        OvuGl::SetUp();
        if (!ready_) return;
        if (runProcess({"xdotool", "version"}).exitStatus != 0) GTEST_SKIP() << "no xdotool";
        setDefaultLabelFont(&font_);
        for (auto* f : {&first_, &second_}) {
            *f = std::make_shared<TextField>();
            (*f)->widthValue = 100;
            (*f)->heightValue = 28;
            (*f)->margin.top = 8;
            screen_->addChild(*f);
        }
        screen_->relayoutScreen();
        screen_->render(Point2{}, 1.f);
        win_->show();
        xid_ = std::to_string(reinterpret_cast<uintptr_t>(win_->nativeHandle()));
        pumpUntil([] { return false; }, 300);  // let the window map
        ASSERT_EQ(xdo({"windowfocus", "--sync", xid_}), 0);
        ui_->setFocusedWindow(win_->id());
        ui_->setFocusScreen(screen_);
        // "us" has no key for é: give it the free keycode 248 for the test, so xdotool need not
        // remap a key on the fly (SDL can see the keystroke before the new mapping).
        ASSERT_EQ(runProcess({"xmodmap", "-e", "keycode 248 = eacute Eacute"}).exitStatus, 0);
        mapped_ = true;
        pumpUntil([] { return false; }, 200);
    }
    void TearDown() override {
        if (mapped_) runProcess({"xmodmap", "-e", "keycode 248 ="});
        setDefaultLabelFont(nullptr);
        first_.reset();
        second_.reset();
        OvuGl::TearDown();
    }
    // Pumps events until done() holds or the wait ends (xdotool input arrives asynchronously).
    bool pumpUntil(const std::function<bool()>& done, int ms = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            ui_->processEvents();
            if (done()) return true;
        }
        return done();
    }
    int xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return runProcess(args).exitStatus;
    }
    static std::string clipboard() {
        char* t = SDL_GetClipboardText();
        std::string s = t ? t : "";
        SDL_free(t);
        return s;
    }

    widgettest::TestFont font_;
    std::shared_ptr<TextField> first_, second_;
    std::string xid_;
    bool mapped_ = false;
};

TEST_F(FieldInput, TypeCopyAndPasteIntoAnotherField) {
    const std::string hello = "h\xC3\xA9llo";
    ui_->setFocus(first_);
    ASSERT_EQ(xdo({"type", "--window", xid_, hello}), 0);
    ASSERT_TRUE(pumpUntil([&] { return first_->getText() == hello; })) << first_->getText();
    EXPECT_EQ(first_->length(), 5);
    SDL_SetClipboardText("before");
    ASSERT_EQ(xdo({"key", "--window", xid_, "ctrl+a", "ctrl+c"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return clipboard() == hello; })) << clipboard();
    ui_->setFocus(second_);
    ASSERT_EQ(xdo({"key", "--window", xid_, "ctrl+v"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return second_->getText() == hello; })) << second_->getText();
}

// Text another X client holds, large enough to be sent in pieces (10,000 characters, two-byte
// ones among them), is pasted whole by Ctrl+V, cut to a field's maximum where it has one; an
// owner with no text to give leaves the field and its selection as they were.
TEST_F(FieldInput, ALargePasteFromAnotherClientArrivesWholeAndNothingLeavesTheField) {
    if (runProcess({"xclip", "-version"}).exitStatus != 0) GTEST_SKIP() << "no xclip";
    std::string big;
    for (int i = 0; i < 1000; ++i) big += "abcdefgh\xC3\xA9 ";  // 10 characters, 11 bytes
    TempDir dir;
    const std::string file = dir.file("big.txt"), empty = dir.file("empty.txt");
    writeFileOrDie(file, big);
    writeFileOrDie(empty, "");
    // xclip serves one request from the background, then ends (its output closed, so the
    // start returns at once).
    auto offer = [&](const std::string& path) {
        // The last xclip lets go once it has served and ended; a new one can get its window id
        // again, so its taking the clipboard is told from no owner.
        pumpUntil([&] { return platform::x11ClipboardOwner() == 0; }, 5000);
        const unsigned long before = platform::x11ClipboardOwner();
        ASSERT_EQ(runProcess({"sh", "-c", "xclip -selection clipboard -loops 1 -i \"$0\" >/dev/null 2>&1", path}).exitStatus, 0);
        ASSERT_TRUE(pumpUntil([&] { return platform::x11ClipboardOwner() != before; }, 20000)) << "xclip took no clipboard";
    };
    auto pasteInto = [&](const std::shared_ptr<TextField>& f, const std::string& expected) {
        ui_->setFocus(f);
        f->setText("keep me");
        ASSERT_EQ(xdo({"key", "--window", xid_, "ctrl+a", "ctrl+v"}), 0);
        EXPECT_TRUE(pumpUntil([&] { return f->getText() == expected; }, 20000))
            << f->getText().size() << " bytes: " << f->getText().substr(0, 40);
    };
    offer(file);
    pasteInto(first_, big);
    second_->maxLength = 200;
    offer(file);
    pasteInto(second_, big.substr(0, 220));
    offer(empty);
    pasteInto(first_, "keep me");
    EXPECT_FALSE(pumpUntil([&] { return first_->getText() != "keep me"; }, 1000)) << first_->getText();
}

int g_defaultActions = 0;
void countDefault(Event*) {
    ++g_defaultActions;
}

// A form of the two fields and a default button, walked with Tab, Shift+Tab and Return.
TEST_F(FieldInput, FormWalkAndDefaultButton) {
    auto form = std::make_shared<Container>();
    form->widthValue = 110;
    form->heightValue = 100;
    screen_->removeChild(first_.get());
    screen_->removeChild(second_.get());
    form->addChild(first_);
    form->addChild(second_);
    auto ok = std::make_shared<TextButton>();
    ok->widthValue = 60;
    ok->heightValue = 20;
    ok->isDefault = true;
    ok->handlers().add(code::Activate, countDefault, nullptr);
    form->addChild(ok);
    screen_->addChild(form);
    FormItem::buildForm(*form);
    screen_->relayoutScreen();
    screen_->render(Point2{}, 1.f);
    g_defaultActions = 0;
    first_->setText("one");
    ui_->setFocus(first_);
    ASSERT_EQ(xdo({"key", "--window", xid_, "Tab"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return screen_->focusedWidget == second_; }));
    ASSERT_EQ(xdo({"key", "--window", xid_, "shift+Tab"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return screen_->focusedWidget == first_; }));
    EXPECT_EQ(first_->selectionEnd() - first_->selectionStart(), 3);  // Tab selects the text
    ASSERT_EQ(xdo({"key", "--window", xid_, "Return"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return g_defaultActions > 0; }));
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(g_defaultActions, 1);
}

}  // namespace
