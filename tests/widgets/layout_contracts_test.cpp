// The shipped layout modules give the widget classes the parts they look up by name.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "log_capture.h"
#include "ovu/module.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

class LayoutContracts : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        registerWidgetClasses();
        ui_->setResourceFolder(KVQ_SOURCE_DIR "/resources");
        setNativeWindowFactory(&factory_);
        ASSERT_TRUE(module_.load(cache_));
    }
    void TearDown() override {
        setNativeWindowFactory(nullptr);
        WidgetTest::TearDown();
    }
    std::shared_ptr<Widget> named(const char* id) {
        auto it = module_.maps.namedWidgets.find(id);
        return it == module_.maps.namedWidgets.end() ? nullptr : it->second;
    }
    ovutest::FakeWindowFactory factory_;
    Module module_{"ui/Custom_Widgets/windows.json"};
    ModuleCache cache_;
};

TEST_F(LayoutContracts, WindowTemplatesHaveTheirParts) {
    std::map<std::string, std::shared_ptr<Widget>> templates;
    for (const char* id : {"OWindow", "OWindowCaptionBar"}) templates[id] = named(id);
    auto w = std::make_shared<OWindow>();
    LogCapture log;
    w->build(templates, std::make_shared<Container>());
    EXPECT_TRUE(w->dragArea);
    EXPECT_TRUE(w->closeButton);
    EXPECT_NE(w->caption, nullptr);

    auto content = named("kvqDialogCnt");
    ASSERT_TRUE(content);
    auto d = KVQDialog::show(content->cloneFromTemplate(), "Title", "Message", "ok", "cancel", nullptr);
    EXPECT_NE(d->title, nullptr);
    EXPECT_NE(d->message, nullptr);
    EXPECT_NE(d->body, nullptr);
    EXPECT_NE(dynamic_cast<TextButton*>(d->continueButton), nullptr);
    EXPECT_NE(dynamic_cast<TextButton*>(d->cancelButton), nullptr);
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

TEST_F(LayoutContracts, CommonTemplatesHaveTheirClasses) {
    EXPECT_NE(dynamic_cast<TextField*>(named("textField").get()), nullptr);
    EXPECT_NE(dynamic_cast<TextButton*>(named("primaryButton").get()), nullptr);
    auto* list = dynamic_cast<SelectionList*>(named("selectionList").get());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->itemTemplate);
    EXPECT_TRUE(list->selectedItemTemplate);
    for (const char* id : {"bodyLabel", "captionTextLabel", "dialogTitleLabel", "headingLabel"})
        EXPECT_NE(dynamic_cast<TextLabel*>(named(id).get()), nullptr) << id;
}

}  // namespace
