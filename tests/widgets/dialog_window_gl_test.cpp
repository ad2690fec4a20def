// The message dialog over the shipped "kvqDialogCnt" opens a window of its content's size, so a
// question at start-up can be seen and answered.
#include "log_capture.h"
#include "ovu/ui_text_freetype.h"
#include "ovu/widgets/windows.h"
#include "ovu_gl_fixture.h"

using namespace ovu;

using DialogWindow = OvuGl;

TEST_F(DialogWindow, ShippedDialogWindowTakesItsContentSize) {
    LogCapture quiet;
    FreeTypeUiText text;
    auto content = shippedWidget("ui/Custom_Widgets/windows.json", "kvqDialogCnt", &text);
    ASSERT_TRUE(content);
    const std::string longText(300, 'x');
    for (const std::string& message : {std::string("Keep the files?"), longText}) {
        auto d = KVQDialog::show(content->cloneFromTemplate(), nullptr, message, "continue", "cancel", nullptr);
        ASSERT_TRUE(d && d->window()) << message;
        EXPECT_EQ(d->window()->width(), 400) << message;  // the content's width
        EXPECT_GT(d->window()->height(), 80) << message;  // padding, message and the button row
        EXPECT_EQ(d->window()->height(), static_cast<int>(d->height)) << message;
        d->closeWindow();
        ui_->closeScreen(d);
    }
    setUiTextRenderer(nullptr);
}
