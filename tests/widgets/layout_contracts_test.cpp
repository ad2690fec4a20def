// The shipped layout modules give the widget classes the parts they look up by name.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "log_capture.h"
#include "ovu/module.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/composites.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/image_array.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/list_box.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/overlay.h"
#include "ovu/widgets/scroll_bar.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/slider.h"
#include "ovu/widgets/text_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "widget_fixture.h"

using namespace ovu;

namespace {

// Each test loads the module into its own Module and ModuleCache, since gtest builds a new fixture
// object per test. The tests then take templates out of the module by id and compare their classes
// and parts with what the C++ side expects, so renaming a part in the layout or in a class shows
// up here.
class LayoutContracts : public widgettest::WidgetTest {
protected:
    // The order matters: the base fixture comes first because ui_ is used here, and the classes,
    // resource folder and window factory are in place before the load that may draw on them. A
    // failed load is a fatal failure, so the test body does not run on an empty module.
    void SetUp() override {
        WidgetTest::SetUp();
        registerWidgetClasses();
        ui_->setResourceFolder(KVQ_SOURCE_DIR "/resources");
        setNativeWindowFactory(&factory_);
        ASSERT_TRUE(module_.load(cache_));
    }
    // The factory was handed over as a raw pointer to a member, so it is withdrawn before the
    // fixture object and its factory_ are destroyed.
    void TearDown() override {
        setNativeWindowFactory(nullptr);
        WidgetTest::TearDown();
    }
    // Returns the module's own shared template, not a copy, or null for an unknown id. It uses
    // find() so that a failed lookup adds no empty entry to the map.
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
    // A template that the module lacks goes into the map as a null pointer under its id.
    for (const char* id : {"OWindow", "OWindowCaptionBar"}) templates[id] = named(id);
    auto w = std::make_shared<OWindow>();
    // Capture begins before the window is built and runs to the end, so errors logged for the
    // window and for the dialog both count.
    LogCapture log;
    w->build(templates, std::make_shared<Container>());
    EXPECT_TRUE(w->dragArea);
    EXPECT_TRUE(w->closeButton);
    EXPECT_NE(w->caption, nullptr);

    auto content = named("kvqDialogCnt");
    ASSERT_TRUE(content);
    // The dialog gets a clone, which keeps the module's template out of the shown window.
    auto d = KVQDialog::show(content->cloneFromTemplate(), "Title", "Message", "ok", "cancel", nullptr);
    EXPECT_NE(d->title, nullptr);
    EXPECT_NE(d->message, nullptr);
    EXPECT_NE(d->body, nullptr);
    // dynamic_cast of a null pointer gives null, so this one check fails both for a missing button
    // and for one of another class.
    EXPECT_NE(dynamic_cast<TextButton*>(d->continueButton), nullptr);
    EXPECT_NE(dynamic_cast<TextButton*>(d->cancelButton), nullptr);
    // gtest evaluates the streamed message only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

TEST_F(LayoutContracts, CommonTemplatesHaveTheirClasses) {
    EXPECT_NE(dynamic_cast<TextField*>(named("textField").get()), nullptr);
    EXPECT_NE(dynamic_cast<TextButton*>(named("primaryButton").get()), nullptr);
    // The temporary shared_ptr ends with this statement, but the raw pointer stays valid because
    // the module's map still owns the widget.
    auto* list = dynamic_cast<SelectionList*>(named("selectionList").get());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->itemTemplate);
    EXPECT_TRUE(list->selectedItemTemplate);
    for (const char* id : {"bodyLabel", "captionTextLabel", "dialogTitleLabel", "headingLabel"})
        EXPECT_NE(dynamic_cast<TextLabel*>(named(id).get()), nullptr) << id;
}

// Each shipped control template, cloned and opened as a screen opens, finds the parts its class
// looks up by name.
TEST_F(LayoutContracts, ShippedControlTemplatesFindTheirParts) {
    LogCapture log;
    // Clones the template, puts it in a holder and sends WillOpen to the descendants, which stands
    // in for a screen opening. The lambda returns a value, so it uses EXPECT with an explicit null
    // return; ASSERT needs a void function. Callers test the result with if, so one missing
    // template does not stop the checks on the others.
    auto open = [&](const char* id) {
        auto t = named(id);
        EXPECT_TRUE(t) << id;
        if (!t) return std::shared_ptr<Widget>();
        auto w = t->cloneFromTemplate();
        auto holder = std::make_shared<Container>();
        holder->addChild(w);
        forEachDescendant(holder.get(), [](Widget* d) {
            Event e(code::WillOpen);
            d->dispatchEvent(&e, 1);
        });
        return w;
    };
    // w owns the clone for the length of the block, which keeps the raw pointer ip valid; the
    // holder made inside open is already gone.
    if (auto w = open("ipAddressField")) {
        auto* ip = dynamic_cast<IpAddressField*>(w.get());
        ASSERT_NE(ip, nullptr);
        for (TextField* f : ip->octetFields) EXPECT_NE(f, nullptr);
        EXPECT_NE(ip->invalidText, nullptr);
    }
    if (auto w = open("okCancelButton")) {
        auto* pair = dynamic_cast<OkCancelButton*>(w.get());
        ASSERT_NE(pair, nullptr);
        EXPECT_NE(pair->okButton, nullptr);
        EXPECT_NE(pair->cancelButton, nullptr);
        EXPECT_NE(pair->separator, nullptr);
    }
    if (auto w = open("inScreenDialog")) {
        auto* d = dynamic_cast<Dialog*>(w.get());
        ASSERT_NE(d, nullptr);
        d->setText("Remove it?");
        auto* main = d->findChildRaw<Container>("dialog_main");
        // A missing dialog_main gives a null holder instead of a null dereference, so the
        // assertion below covers both levels of the lookup.
        auto* holder = main ? main->findChildRaw<Container>("content_holder") : nullptr;
        ASSERT_NE(holder, nullptr);
        auto* text = holder->findChildRaw<TextLabel>("text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getText(), "Remove it?");
    }
    if (auto w = open("listBox")) {
        auto* list = dynamic_cast<ListBox*>(w.get());
        ASSERT_NE(list, nullptr);
        list->refresh();
        EXPECT_NE(list->headers, nullptr);
        EXPECT_NE(list->rowHolder, nullptr);
    }
    if (auto w = open("numberField")) {
        auto* n = dynamic_cast<NumberField*>(w.get());
        ASSERT_NE(n, nullptr);
        n->layout();  // binds its parts
        EXPECT_NE(n->input, nullptr);
        EXPECT_NE(n->arrowUp, nullptr);
        EXPECT_NE(n->arrowDown, nullptr);
        EXPECT_NE(n->slider, nullptr);
    }
    // The clone lives until the end of the full expression, long enough for the cast and the
    // comparison with null.
    EXPECT_NE(dynamic_cast<DropDown*>(open("dropDown").get()), nullptr);
    EXPECT_NE(dynamic_cast<Overlay*>(named("dropDownPopup").get()), nullptr);
    EXPECT_NE(dynamic_cast<Overlay*>(named("overlayPopup").get()), nullptr);
    auto* more = dynamic_cast<MoreButton*>(named("moreButton").get());
    ASSERT_NE(more, nullptr);
    EXPECT_NE(dynamic_cast<Overlay*>(more->popup.get()), nullptr);
    auto* bar = dynamic_cast<SolidScrollbar*>(named("scrollBar").get());
    ASSERT_NE(bar, nullptr);
    // The channel is found by position, as the middle of three children, so the count is asserted
    // before indexing.
    ASSERT_EQ(bar->children().size(), 3u);
    EXPECT_NE(dynamic_cast<SolidScrollbarChannel*>(bar->children()[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<Slider*>(named("slider").get()), nullptr);
    EXPECT_NE(dynamic_cast<ImageButton*>(named("toolButton").get()), nullptr);
    EXPECT_NE(dynamic_cast<LinkTextButton*>(named("linkButton").get()), nullptr);
    auto* spinner = dynamic_cast<ImageArray*>(named("spinner").get());
    ASSERT_NE(spinner, nullptr);
    // These two are checked for presence alone, not for their class.
    for (const char* id : {"checkBox", "toggle"}) EXPECT_NE(named(id), nullptr) << id;
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
}

}  // namespace
