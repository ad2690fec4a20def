/*
 * Builds the surroundings of the settings window for each test and offers helpers that act on it
 * as a user would. SetUp() connects the UI, the window factory, the layout, the host and the
 * panel; open() then creates the window, and w(), profiles() and the helpers built on them need it
 * to exist. showCustom() puts an edited profile into the manager and loads it, after which shown()
 * and set() work on the fields and stored() reads the profile. What the window asks of the panel
 * collects in panel_.calls, which open() empties at its end.
 */
#pragma once
// The advanced print settings window on fake native windows: the shipped layout module, the
// real language file, the generated built-in profiles and a custom folder of its own, a host
// with fixed answers and a recording print panel.
#include "kvq_build_paths.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "fake_clock.h"
#include "ovu/events.h"
#include "ovu/module.h"
#include "ovu/translations.h"
#include "ovu/ui_manager.h"
#include "ovu/widget_factory.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/form_item.h"
#include "ovu/widgets/number_field.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/widget_library.h"
#include "ovu/widgets/windows.h"
#include "ovu_fixture.h"
#include "printing/gcode_preview.h"
#include "printing/print_panel.h"
#include "printing/print_settings.h"
#include "temp_xdg.h"

namespace apstest {

// Records what the profile bar asks of the print panel.
class RecordingPanel : public printing::PrintPanel {
public:
    std::shared_ptr<ovu::Widget> clone() const override { return std::make_shared<RecordingPanel>(*this); }
    float bedClearance() override { return 0; }
    // Calls are kept as text in the order they arrive, here as "add name|label", so a test can
    // compare names, labels and order together.
    void addProfileItem(const char* name, const char* label) override {
        calls.push_back(std::string("add ") + name + "|" + label);
    }
    void removeProfileItem(const char* name) override { calls.push_back(std::string("remove ") + name); }
    void selectProfile(const char* name, bool reslice) override {
        selected = name;
        calls.push_back(std::string("select ") + name + (reslice ? " reslice" : ""));
    }
    void showPrintView() override {}
    void showCanvasOrPreview() override {}
    void noOperation() override {}
    // The pointer refers to the buffer of selected and holds until the next selectProfile().
    const char* selectedProfileName() override { return selected.c_str(); }
    void refresh() override {}
    std::vector<std::string> calls;
    std::string selected;
};

class SettingsWindowTest : public ::testing::Test {
protected:
    // The order matters: the layout must be loaded before its widgets are handed to the host. If
    // an assertion here fails, GoogleTest skips the test body but still runs TearDown(), which
    // therefore has to manage without a window.
    void SetUp() override {
        testsupport::registerUiClassesOnce([] {});
        clock_ = std::make_unique<FakeClock>(1000);
        ui_ = testsupport::makeHeadlessUi(KVQ_SOURCE_DIR "/resources", KVQ_SOURCE_DIR "/resources/langfile.txt");
        ovu::setNativeWindowFactory(&factory_);
        ASSERT_TRUE(module_.load(cache_));
        host_.widgets = module_.maps.namedWidgets;
        host_.folder = data();
        owner_ = std::make_shared<ovu::Screen>();
        owner_->setWindow(std::make_shared<ovutest::FakeWindow>(1));
        // The host gets a bare pointer; owner_ keeps the screen alive, and tests compare the
        // window's parent with it.
        host_.owner = owner_.get();
        printing::PrintPanelsManager::instance()->setCurrentPanel(&panel_);
    }
    void TearDown() override {
        // The panels manager is shared by the whole process and holds a pointer to a member of
        // this fixture, so it must be cleared before the fixture goes.
        printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
        // The fixture lets go of the window while the factory and the UI are still in place.
        window_.reset();
        ovu::setNativeWindowFactory(nullptr);
        ui_.reset();
        clock_.reset();
    }

    std::string data() const { return dir_.file("data"); }
    std::string customFolder() const { return data() + "/customProfiles/"; }
    std::string builtins() const { return KVQ_RESOURCE_DIR; }

    // The window as the design screen attaches it, then shown and current.
    printing::AdvancedPrintSettings& open() {
        window_ = std::make_shared<printing::AdvancedPrintSettings>(builtins(), data());
        // Attach makes a hidden native window and closes it, so the one created next is the second
        // in factory_.created.
        window_->attach(&host_);
        window_->createWindow();
        ui_->addWindowScreen(window_);
        ui_->makeScreenCurrent(window_.get());
        // Drops what attaching asked of the panel, so that tests see their own calls alone. The
        // selected name is kept.
        panel_.calls.clear();
        return *window_;
    }
    printing::AdvancedPrintSettings& w() { return *window_; }
    printing::PrintProfilesManager& profiles() { return *window_->profilesManager; }

    // A custom profile from "Standard (PLA)" with edits, shown in the window.
    printing::PrintProfile& showCustom(const std::string& name, const std::function<void(printing::PrintProfile&)>& edit) {
        // Edits go to a copy, so the built-in profile stays as shipped for the next call.
        printing::PrintProfile copy(*profiles().profileByName("Standard (PLA)"));
        edit(copy);
        // The copy goes in as JSON text, so the edits also pass through writing and parsing. The
        // same name may be stored again and again.
        EXPECT_TRUE(profiles().storeProfile(name, copy.toJsonText(), true));
        w().currentProfileName = name;
        w().loadFieldsFromProfile();
        // Looked up again so that the caller gets the manager's object and not the local copy.
        return *profiles().profileByName(name);
    }
    float shown(const char* id) {
        ovu::NumberField* f = w().field(id);
        EXPECT_NE(f, nullptr) << id;
        // A missing field has already failed the test above; -1 lets it run on without reading
        // through null.
        return f ? f->value : -1.f;
    }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves this helper but not the
    // test that called it.
    void set(const char* id, float v) {
        ovu::NumberField* f = w().field(id);
        ASSERT_NE(f, nullptr) << id;
        f->setValue(v);
    }
    static double stored(printing::PrintProfile& p, const std::vector<std::string>& keys) {
        // An unlikely start value, so that a failed read is not mistaken for a stored 0.
        double v = -12345;
        EXPECT_TRUE(p.number(keys, v));
        return v;
    }
    // The user picks a row of a selection list (code 0 after the selection).
    static void choose(ovu::SelectionList* list, const std::string& row) {
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->selectItem(row, true));
        ovu::dispatchAction(list);
    }
    void chooseProfile(const std::string& name) {
        ASSERT_TRUE(w().profileDropDown->selectItem(name));
        // The action is sent from the popup list that holds the rows, not from the drop-down
        // itself.
        ovu::dispatchAction(w().profileDropDown->popupList);
    }
    static void click(const std::shared_ptr<ovu::Widget>& b) {
        ASSERT_TRUE(b);
        ovu::Event e(ovu::code::Click);
        b->dispatchEvent(&e, 1);
    }
    static void activate(const std::shared_ptr<ovu::Widget>& b) {
        ASSERT_TRUE(b);
        ovu::dispatchAction(b.get());
    }
    // The dialog shown over the window (null when none).
    ovu::Widget* shownDialog() const {
        auto o = window_ ? window_->overlay() : nullptr;
        if (!o) return nullptr;
        ovu::Widget* first = nullptr;
        o->forEachChild([&](const std::shared_ptr<ovu::Widget>& c) {
            first = c.get();
            // Returning false ends the walk, so the first child of the overlay is taken as the
            // dialog.
            return false;
        });
        return first;
    }
    // Names the user enters in the name dialog opened by a button, then OK.
    void enterName(const std::string& name) {
        ASSERT_NE(w().nameInput, nullptr);
        // The dialog must already be open: a test presses the button that opens it before calling
        // this.
        ASSERT_EQ(shownDialog(), w().nameDialog.get());
        w().nameInput->setText(name.c_str());
        activate(w().nameDialogOk);
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        window_->profileDropDown->popupList->forEachChild([&](const std::shared_ptr<ovu::Widget>& r) {
            // Rows that are collapsed and not drawn are left out, whereas hasRow() finds a row
            // whatever its visibility.
            if (r->isDrawn() || r->visibility != ovu::Collapsed) out.push_back(r->name);
            return true;
        });
        return out;
    }
    bool hasRow(const std::string& name) const { return window_->profileDropDown->popupList->getChild(name) != nullptr; }
    std::vector<std::string> customFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(customFolder())) out.push_back(e.path().filename().string());
        // A directory iterator gives entries in no fixed order, so they are sorted for comparison.
        // It throws when the folder does not exist.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared first and so destroyed last, after the members that may use the folder.
    TempDir dir_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<ovu::UIManager> ui_;
    ovutest::FakeWindowFactory factory_;
    ovu::Module module_{"ui/print_settings.json"};
    ovu::ModuleCache cache_;
    printing::FixedPreviewHost host_;
    std::shared_ptr<ovu::Screen> owner_;
    RecordingPanel panel_;
    std::shared_ptr<printing::AdvancedPrintSettings> window_;
};

}  // namespace apstest
