// Golden pictures of the dynamic tool bar (dimensions, rotation, scale, text and sculpt, light and
// dark) and of the print preview with two bed tiles, with the too-big message, with a refused
// profile on the slicing bar and with a print toast holding one long word.
#include "kvq_build_paths.h"
#include "design_screen_fixture.h"
#include "fake_clock.h"
#include "free_port.h"
#include "model/primitives.h"
#include "ovu/font_catalogue.h"
#include "ovu/widgets/drop_down.h"
#include "ovu/widgets/more_button.h"
#include "ovu/widgets/notifications.h"
#include "ovu/widgets/progress_overlays.h"
#include "ovu/widgets/text_label.h"
#include "printing/multi_print_panel.h"
#include "printing/print_panel.h"
#include "printing/print_profiles.h"
#include "printing/printer_manager.h"
#include "printing/printer_widgets.h"
#include "printing/print_settings.h"
#include "screen_pictures.h"
#include "screens/dynamic_toolbar.h"
#include "screens/pop_out_icon.h"
#include "view/scene_editor.h"

namespace {

class ScreenPictures : public DesignScreenGl, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        DesignScreenGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings_->theme = GetParam();
        // No link service of another run reports printers here: a printer's status stays the test's.
        setenv("KVQ_LINK_PORT", std::to_string(freeLoopbackPort()).c_str(), 1);
        build();
        ovu::UIManager::instance()->addWindowScreen(screen_);
        ASSERT_TRUE(ovu::UIManager::instance()->makeScreenCurrent(screen_.get()));
        editor_ = screen_->canvas->currentEditor();
    }
    void TearDown() override {
        clearSystemFontList();  // a test's own catalogue goes with it
        DesignScreenGl::TearDown();
        unsetenv("KVQ_LINK_PORT");
    }
    void addBox(const Vec3& size, float x) {
        editor_->addMeshModel(createCuboidMesh({x, size.y / 2, 0}, size * 0.5f, 1, 0xff3399ffu, false));
    }
    std::string name(const char* what) const { return std::string(what) + "-" + GetParam(); }
    // The tool bar's strip under the tab bar, left of the orientation cube.
    void expectToolbar(const char* what) { expectScreenPicture(*screen_, name(what), 108, 36, {}, 2, 960); }
    SceneEditor* editor_ = nullptr;
};

TEST_P(ScreenPictures, ToolbarStates) {
    addBox({20, 30, 40}, 0);
    struct State {
        const char* picture;
        int mode;
    } states[] = {{"toolbar-dimensions", 1}, {"toolbar-rotation", 3}, {"toolbar-scale", 4}};
    for (const State& st : states) {
        editor_->dynamicToolbarMode = st.mode;
        screen_->dynamicToolbar->refresh(true);
        expectToolbar(st.picture);
    }
    editor_->dynamicToolbarMode = 1;
    SceneModel& text = editor_->scene.models.back();
    text.modelType = kTextModel;
    text.text.font = "DejaVu Sans";
    text.text.style = 4 | 1;  // bold, centred
    screen_->dynamicToolbar->refresh(true);
    expectToolbar("toolbar-text");
    editor_->selectAll(false);
    editor_->toolMode = kToolSculpt;
    screen_->dynamicToolbar->refresh(false);
    expectToolbar("toolbar-sculpt");
}

// In a narrow window the groups that do not fit fold into the more button, whose popup shows them.
TEST_P(ScreenPictures, ToolbarFoldedIntoItsMoreButton) {
    addBox({20, 30, 40}, 0);
    editor_->dynamicToolbarMode = 1;
    screen_->dynamicToolbar->refresh(true);
    ASSERT_NE(screen_->window(), nullptr);
    screen_->relayoutScreen();  // the first layout gives the window the screen's own size
    screen_->window()->resize(1000, 700);
    // The window takes its new size with the display's answer (a window event).
    for (int i = 0; i < 100000 && screen_->window()->width() != 1000; ++i) ovu::UIManager::instance()->processEvents();
    ASSERT_EQ(screen_->window()->width(), 1000);
    screen_->relayoutScreen();
    auto* more = dynamic_cast<ovu::MoreButton*>(screen_->namedWidgets.at("moreDynamicToolsButton").get());
    ASSERT_NE(more, nullptr);
    ASSERT_EQ(more->visibility, ovu::Visible) << "nothing folded at 1000 px";
    // The bar's strip and the popup below it, left of the library panel.
    const auto expectStrip = [&](const char* what) { expectScreenPicture(*screen_, name(what), 108, 80, {}, 2, 720); };
    expectStrip("dynamic-toolbar-folded");
    ovu::TouchEvent press(ovu::code::Press);
    press.buttons = 1;
    more->pressed(press);
    ASSERT_NE(more->popup->getParent(), nullptr) << "the more button's popup did not open";
    expectStrip("dynamic-toolbar-folded-open");
    ovu::UIManager::instance()->closePopup();
}

// The bar's colour picker with its swatches open below it.
TEST_P(ScreenPictures, ToolbarColourPickerOpen) {
    addBox({20, 30, 40}, 0);
    editor_->dynamicToolbarMode = 1;
    screen_->dynamicToolbar->refresh(true);
    PopOutIcon* picker = nullptr;
    ovu::forEachDescendant(screen_->dynamicToolbar, [&](ovu::Widget* w) {
        if (!picker && w->name == "filamentColourPickerButton") picker = dynamic_cast<PopOutIcon*>(w);
    });
    ASSERT_NE(picker, nullptr);
    screen_->relayoutScreen();
    picker->showPopup();
    expectScreenPicture(*screen_, name("dynamic-toolbar-colours"), 108, 170, {}, 2, 960);
    ovu::UIManager::instance()->closePopup();
}

// One text model selected and the bar's font list open: each family drawn in its own face.
TEST_P(ScreenPictures, ToolbarFontListOpen) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    setSystemFontList({{"DejaVu Sans", dejavu + "DejaVuSans.ttf", 1},
                       {"DejaVu Sans Condensed", dejavu + "DejaVuSansCondensed.ttf", 1},
                       {"DejaVu Sans Mono", dejavu + "DejaVuSansMono.ttf", 1},
                       {"DejaVu Serif", dejavu + "DejaVuSerif.ttf", 1}});
    DynamicToolbar& bar = *screen_->dynamicToolbar;
    bar.fillFontDropDown({});
    addBox({20, 10, 5}, 0);
    editor_->dynamicToolbarMode = 1;
    SceneModel& text = editor_->scene.models.back();
    text.modelType = kTextModel;
    text.text.font = "DejaVu Serif";
    bar.refresh(true);
    screen_->relayoutScreen();
    ovu::TouchEvent press(ovu::code::Press);
    press.buttons = 1;
    bar.fontDropDown->pressed(press);
    ASSERT_TRUE(bar.fontDropDown->popupOpen());
    // One preview per frame: four frames draw the four families.
    expectScreenPicture(*screen_, name("dynamic-toolbar-fonts"), 108, 160, {}, 5, 960);
    ovu::UIManager::instance()->closePopup();
}

TEST_P(ScreenPictures, PrintPreviewWithTwoBedsAndWithTheTooBigMessage) {
    screen_->advancedPrintSettings =
        std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/profiles");
    ASSERT_TRUE(screen_->setupPrintPanels());
    addBox({20, 20, 20}, -40);
    addBox({30, 15, 25}, 40);
    FakeClock clock;
    screen_->showPrintPreview();
    // Tiles appear on the bed panel's 50 ms pace: a clock step before each frame.
    expectScreenPicture(*screen_, name("print-preview-two-beds"), 0, 0, [&] { clock.advance(100); }, 4);
    screen_->showDesignView();
    editor_->scene.models.clear();
    addBox({400, 20, 20}, 0);
    screen_->showPrintPreview();
    expectScreenPicture(*screen_, name("print-preview-too-big"));
    printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
}

// A profile the job refuses: the slicing bar shows the general words and the refused setting on
// lines of their own, inside the bar, with its OK. A printer's message made of one 40-character
// word: the print toast breaks it so that it stays inside the toast.
TEST_P(ScreenPictures, RefusedProfileOnTheSlicingBarAndALongWordInAPrintToast) {
    screen_->advancedPrintSettings =
        std::make_shared<printing::AdvancedPrintSettings>(KVQ_RESOURCE_DIR, xdg_->dataHome() + "/profiles");
    ASSERT_TRUE(screen_->setupPrintPanels());
    addBox({20, 20, 20}, 0);
    FakeClock clock;
    printing::PrinterManager& m = screen_->printerManager();
    // The toast's status line follows the printer's: no poll may change it between two pictures.
    m.stopPollTimer();
    screen_->showPrintPreview();
    std::shared_ptr<printing::PrintJob> job;
    {
        std::lock_guard<std::mutex> lock(m.jobsMutex);
        ASSERT_EQ(m.jobs.size(), 1u);
        job = m.jobs.front();
    }
    printing::PrintProfilesManager& profiles = *screen_->advancedPrintSettings->profilesManager;
    const printing::PrintProfile* chosen = profiles.profileByName(job->profileName);
    ASSERT_NE(chosen, nullptr);
    printing::PrintProfile bad(*chosen);
    ASSERT_TRUE(bad.setNumber({"resolution", "layer_height_0"}, -0.1));
    job->settingsJson = profiles.settingsJsonForSlicing(bad, m.selectedPrinter().value_or(printing::PrinterRecord()));
    for (int i = 0; i < 4 && job->state.load() != printing::kJobError; ++i) m.advanceNextJob();
    ASSERT_TRUE(job->sliceFailed());
    auto* bar = dynamic_cast<SlicingBarDialog*>(screen_->slicingBarDialog.get());
    ASSERT_NE(bar, nullptr);
    // The view with the bar, without the printer list (the printers the machine's service reports vary).
    expectScreenPicture(*screen_, name("slicing-bar-refused-profile"), 340, 210, [&] { clock.advance(100); }, 4, 1040);
    ASSERT_TRUE(bar->shown);
    ASSERT_NE(bar->displayText, nullptr);
    EXPECT_NE(bar->displayText->getText().find('\n'), std::string::npos);
    EXPECT_LE(bar->displayText->drawnX + bar->displayText->width, bar->drawnX + bar->width);
    EXPECT_EQ(bar->okButton->visibility, ovu::Visible);
    bar->close();

    printing::PrinterRecord a1 = m.defaultKelmPrinter("Kelm", "A1");
    a1.status = "ready";
    a1.temperature = 25;
    const std::string key = m.addConnectedPrinter(a1);
    auto* list = printing::PrintPanelsManager::instance()->printerInfoList;
    ASSERT_NE(list, nullptr);
    list->refresh();
    printing::PrinterWidget* widget = list->widgetNamed(key);
    ASSERT_NE(widget, nullptr);
    const std::string word = "E:THERMISTOR_OPEN_ON_EXTRUDER_0_HOTEND_A";
    ASSERT_EQ(word.size(), 40u);
    widget->showJobEnd(printing::JobEnd{"4-4-44-4-4", key, printing::JobEnd::Failed, "printerErrorEndedJob", word},
                       screen_->notificationManager.get());
    ASSERT_FALSE(screen_->notificationManager->toasts.empty());
    auto toast = std::dynamic_pointer_cast<KVQPrintNotification>(screen_->notificationManager->toasts.back().lock());
    ASSERT_NE(toast, nullptr);
    toast->slideInCountdown = 0;
    toast->visibility = ovu::Overlapping;
    expectScreenPicture(*screen_, name("print-toast-long-word"), 144, 130, [&] { clock.advance(100); }, 4, 400);
    ASSERT_NE(toast->firstMessage, nullptr);
    ASSERT_NE(toast->title, nullptr);
    // Broken over lines, the word keeps to the toast's width and makes the message taller than a line.
    EXPECT_GT(toast->firstMessage->height, toast->title->height * 1.5f) << "the word stands on one line";
    EXPECT_LE(toast->firstMessage->drawnX + toast->firstMessage->width, toast->drawnX + toast->width);
    printing::PrintPanelsManager::instance()->setCurrentPanel(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Themes, ScreenPictures, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
