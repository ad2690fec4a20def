// The document tab bar and the top tool bar on the shipped main window.
#include "cloud/cloud_config.h"
#include "fake_clock.h"
#include "ovu/widgets/selection_list.h"
#include "ovu/widgets/text_label.h"
#include "toolbars_fixture.h"

namespace {

// Exercises the document tabs and the top tool bar through simulated clicks and compares the
// widgets with the canvas state behind them. Tabs are looked up by id, counted from 0, while their
// default labels count from 1, and the tab bar and the canvas's scene editors have to stay in
// step. The top bar's tests press buttons by name and check the current editor, the clipboard, the
// menus and the notice the canvas sends. Scrolling and camera animation run on a fake clock, which
// must exist before the press that starts them.
class TabBarGl : public ToolbarsGl {
protected:
    void SetUp() override {
        ToolbarsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        show();
        tabs = screen_->objectTabBar;
        ASSERT_NE(tabs, nullptr);
    }
    // Null once the tab is closed, which the closing test relies on.
    ovu::Widget* tab(int id) { return tabs->getChild(std::to_string(id)).get(); }
    // Ask for an open tab: the result of tab() is handed to find unchecked.
    ovu::Widget* label(int id) { return find(tab(id), "label"); }
    // Counts labels rather than child widgets, because the new-tab button is a child of the bar
    // too.
    size_t tabCount() { return tabs->getTabLabels().size(); }
    ObjectTabBar* tabs = nullptr;
};

// Shared by recordAddress and the store test; the test clears it before its click, so an old
// address cannot pass for a new one.
std::string recordedAddress;
int recordAddress(const std::string& a) {
    recordedAddress = a;
    return 0;
}

}  // namespace

TEST_F(TabBarGl, TabsAreNamedByIdAndLabelledUntitledAndTheirNumber) {
    ASSERT_EQ(tabs->getTabLabels(), std::vector<std::string>{"Untitled1"});
    // The window starts with tab 0, and these four get ids 1 to 4, so id 4 carries "Untitled5".
    for (int i = 0; i < 4; ++i) screen_->canvas->addScene(nullptr);
    EXPECT_EQ(tabs->getTabLabels(),
              (std::vector<std::string>{"Untitled1", "Untitled2", "Untitled3", "Untitled4", "Untitled5"}));
    ASSERT_NE(tab(4), nullptr);
    EXPECT_EQ(tabs->getSelectedName(), "4");
    EXPECT_EQ(tabs->children().back()->name, "newTabButton") << "the new-tab button stays last";
    EXPECT_EQ(screen_->tabLabels(), tabs->getTabLabels()) << "the autosave names files with them";
    // Choosing a tab makes its editor current.
    press(label(1));
    // The press was aimed at the label, so it reached the tab by way of the label's ancestors.
    EXPECT_EQ(screen_->canvas->currentEditor()->tabId, 1);
    EXPECT_EQ(tabs->getSelectedTabLabel(), "Untitled2");
}

TEST_F(TabBarGl, SetSelectedTabLabelSetsTextAndTooltip) {
    // Without a second argument the tooltip repeats the label; with one, the label stays short and
    // the tooltip takes the full text.
    tabs->setSelectedTabLabel("bracket.kvq");
    EXPECT_EQ(tabs->getSelectedTabLabel(), "bracket.kvq");
    EXPECT_EQ(label(0)->toolTip, "bracket.kvq");
    const std::string full = "/home/me/bracket.kvq";
    tabs->setSelectedTabLabel("bracket.kvq", &full);
    EXPECT_EQ(label(0)->toolTip, full);
}

TEST_F(TabBarGl, MiddleClickClosesATabOfTwoAndTheLastTabNeverCloses) {
    screen_->canvas->addScene(nullptr);
    ASSERT_EQ(tabCount(), 2u);
    // Button value 2 is the middle button; the press helper records a pressed widget for the left
    // button alone.
    click(label(1), 2);
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(tab(1), nullptr);
    EXPECT_EQ(screen_->canvas->sceneEditors().size(), 1u);
    // The bar and the canvas keep their own record of the current tab, and both must name the
    // survivor.
    EXPECT_EQ(tabs->getSelectedName(), std::to_string(screen_->canvas->currentTabId));
    // Middle click, the close call and the close button are each tried on the last tab, and none
    // may remove it.
    click(label(0), 2);
    tabs->closeSelectedTab();
    click(find(tab(0), "closeTabButton"));
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(screen_->canvas->sceneEditors().size(), 1u);
}

TEST_F(TabBarGl, CloseButtonsAndCloseTabAskForUnsavedChangesAndACancelKeepsTheTab) {
    screen_->canvas->addScene(nullptr);
    // The added tab is the current one, so the cube goes there and leaves tab 0 unmodified.
    screen_->leftToolbar->addShape("cubeButton");  // tab 1 is modified
    // Each answer is queued before the close that asks for it. The total of two boxes at the end
    // shows that each attempt asked once.
    boxes.expectBox(2);  // Cancel
    click(find(tab(1), "closeTabButton"));
    EXPECT_EQ(tabCount(), 2u);
    EXPECT_EQ(tabs->getSelectedName(), "1");
    boxes.expectBox(1);  // No: close without saving
    tabs->closeSelectedTab();
    EXPECT_EQ(tabCount(), 1u);
    EXPECT_EQ(tabs->getSelectedName(), "0");
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(TabBarGl, TheNewTabButtonAddsATab) {
    ovu::Widget* button = tabs->newTabButton.get();
    ASSERT_NE(button, nullptr);
    // Emptied first, so that a recorded call found at the front can come from this click alone.
    standInCalls().clear();
    click(button);
    // File > New: a new tab once the document code is there, its stand-in's record before.
    const bool recorded = !standInCalls().empty() && standInCalls().front() == "newDocumentTab";
    EXPECT_TRUE(tabCount() == 2u || recorded);
    if (tabCount() == 2u) {
        EXPECT_EQ(tabs->getSelectedName(), "1");
    }
    // A new tab has to go in before the button, and the button, though a child of the bar, must
    // not become the selected tab.
    EXPECT_EQ(tabs->children().back().get(), button);
    EXPECT_NE(tabs->getSelectedName(), "newTabButton");
}

TEST_F(TabBarGl, ScrollButtonsShowOnlyWhenTheTabsOverflowAndHeldScrollEightPixelsEveryTenMs) {
    ovu::Widget* left = tabs->scrollLeftButton.get();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->visibility, ovu::Collapsed);
    // Makes four tabs, which fit; the twenty added next make 24, which do not.
    for (int i = 0; i < 3; ++i) screen_->canvas->addScene(nullptr);
    frame();
    EXPECT_EQ(left->visibility, ovu::Collapsed) << "four tabs fit";
    for (int i = 0; i < 20; ++i) screen_->canvas->addScene(nullptr);
    frame();
    ASSERT_EQ(left->visibility, ovu::Visible);
    EXPECT_EQ(tabs->scrollRightButton->visibility, ovu::Visible);
    // Scroll positions run from 0 at the start down to this negative value at the end, so
    // scrolling left adds to scrollX.
    const float end = tabs->minScrollX;
    // Leaves room for the three steps of 8 below: from -41 they end at -17, short of the stop at
    // 0.
    ASSERT_LT(end, -40.f);
    EXPECT_EQ(tabs->scrollX, end) << "a new tab scrolls into view";

    // Created before the press, so that the hold and its repeats are timed by the same clock.
    FakeClock clock;
    // No release until the end of the test, as the scrolling lasts while the button is held.
    press(left);
    for (int step = 1; step <= 3; ++step) {
        // The first draw after the press scrolls at once. A second draw at the same time must not,
        // and 10 ms later the next step is due.
        tabs->drawContent();
        EXPECT_FLOAT_EQ(tabs->scrollX, end + 8.f * static_cast<float>(step));
        tabs->drawContent();  // not due yet
        EXPECT_FLOAT_EQ(tabs->scrollX, end + 8.f * static_cast<float>(step));
        clock.advance(10);
    }
    // The loop's last advance has made a step due: -5 + 8 would be 3, past the start, and is held
    // at 0.
    tabs->scrollX = -5.f;
    tabs->drawContent();
    EXPECT_EQ(tabs->scrollX, 0.f) << "stops at the start";
    clock.advance(10);
    // Moved away from the start with another 10 ms gone by: if the hold were still scrolling, this
    // draw would give -12.
    tabs->scrollX = -20.f;
    tabs->drawContent();
    EXPECT_EQ(tabs->scrollX, -20.f) << "the start ended the scrolling";
    release(left);
}

// ---------------------------------------------------------------- top tool bar

class TopToolbarGl : public ToolbarsGl {
protected:
    void SetUp() override {
        ToolbarsGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        show();
        top = screen_->topToolbar;
        ASSERT_NE(top, nullptr);
        // Collects the canvas's notices in notified, where pressButton checks them.
        screen_->canvas->setSelectionListener([this](int v) { notified.push_back(v); });
    }
    // Clears the notices, then presses and releases, and expects exactly one notice with the value
    // 1, also from buttons that leave the selection alone. A missing button ends this helper, not
    // the calling test.
    void pressButton(const std::string& name) {
        ovu::Widget* w = find(top, name);
        ASSERT_NE(w, nullptr) << name;
        notified.clear();
        press(w);
        release(w);
        EXPECT_EQ(notified, std::vector<int>{1}) << name;
    }
    TopToolbar* top = nullptr;
    std::vector<int> notified;
};

TEST_F(TopToolbarGl, ButtonsActOnTheCurrentTab) {
    LeftToolbar& left = *screen_->leftToolbar;
    left.addShape("cubeButton");
    // Refers to the first tab's editor throughout. The new-file press comes last because it may
    // make another tab current, and liveModels would then count in a different editor.
    SceneEditor& e = editor();
    pressButton("copyBtn");
    EXPECT_EQ(screen_->canvas->clipboard.size(), 1u);
    pressButton("pasteBtn");
    EXPECT_EQ(liveModels(), 2);
    pressButton("undoBtn");
    EXPECT_EQ(liveModels(), 1);
    pressButton("redoBtn");
    EXPECT_EQ(liveModels(), 2);
    pressButton("selectAllButton");
    EXPECT_EQ(e.scene.countSelected(), 2);
    pressButton("deselectAllButton");
    EXPECT_EQ(e.scene.countSelected(), 0);
    // The button before left nothing selected, so both models are selected again for the cut. The
    // clipboard then holds 2 in place of the single copied model.
    pressButton("selectAllButton");
    pressButton("cutBtn");
    EXPECT_EQ(liveModels(), 0);
    EXPECT_EQ(screen_->canvas->clipboard.size(), 2u);

    pressButton("wireframeBtn");
    EXPECT_TRUE(e.wireframeVisible);
    EXPECT_TRUE(screen_->viewMenu->isItemChecked("Wireframe")) << "the menus follow";
    pressButton("solidBtn");
    EXPECT_TRUE(e.solidVisible);
    pressButton("xrayBtn");
    EXPECT_TRUE(e.xray);
    pressButton("orthoBtn");
    EXPECT_TRUE(e.camera.orthographic);
    EXPECT_TRUE(screen_->viewMenu->isItemChecked("Orthographic"));
    pressButton("perspBtn");
    EXPECT_FALSE(e.camera.orthographic);
    pressButton("panBtn");
    EXPECT_EQ(screen_->canvas->cursor(), CanvasCursor::OpenHand);
    EXPECT_TRUE(screen_->canvas->cursorLocked);
    standInCalls().clear();
    pressButton("newfileBtn");  // File > New (its stand-in records until the document code is there)
    const bool recorded = !standInCalls().empty() && standInCalls().front() == "newDocumentTab";
    EXPECT_TRUE(screen_->canvas->sceneEditors().size() == 2u || recorded) << "a new document tab";
    // Holds whether or not the press added a tab: there must be one label for each scene editor.
    EXPECT_EQ(screen_->objectTabBar->getTabLabels().size(), screen_->canvas->sceneEditors().size());
}

TEST_F(TopToolbarGl, ZoomButtonsMoveTheCameraOfTheCurrentTab) {
    SceneEditor& e = editor();
    // The presses start the animation on the same clock that steps it.
    FakeClock clock;
    // Runs the clock 50 * 20 = 1000 ms on, stepping the animation each time, so the distance is
    // read after the movement has ended.
    auto settle = [&] {
        for (int i = 0; i < 50; ++i) {
            clock.advance(20);
            e.stepCameraAnimation();
        }
    };
    const float start = e.camera.distance;
    pressButton("zoomInBtn");
    settle();
    // The distance is negative, so adding 10 brings the camera nearer: -200 would become -190.
    EXPECT_NEAR(e.camera.distance, start + 10.f, 0.01f);
    pressButton("zoomOutBtn");
    settle();
    EXPECT_NEAR(e.camera.distance, start, 0.01f);
    // Moves the camera away first, so that the central button has something to undo.
    pressButton("zoomOutBtn");
    settle();
    pressButton("centralBtn");
    settle();
    EXPECT_NEAR(e.camera.distance, -200.f, 0.01f);
}

TEST_F(TopToolbarGl, TheSwitchShowsDesignAndPrintAndTheStoreOpensItsPageOnly) {
    auto* panels = top->panelsToolbar;
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(top->mode(), "designButton");
    click(panels->getChild("printButton").get());
    EXPECT_EQ(top->mode(), "printButton");
    EXPECT_TRUE(screen_->document().printPreview());
    click(panels->getChild("designButton").get());
    EXPECT_EQ(top->mode(), "designButton");
    EXPECT_FALSE(screen_->document().printPreview());

    // The configuration and the page opener are shared by the whole program, so both are saved
    // here and put back before the checks.
    const CloudConfig savedConfig = cloudConfig();
    CloudConfig config = savedConfig;
    config.storeUrl = "https://store.example";
    setCloudConfig(config);
    auto savedOpener = webPageOpener;
    webPageOpener = &recordAddress;
    recordedAddress.clear();
    click(panels->getChild("storeButton").get());
    webPageOpener = savedOpener;
    setCloudConfig(savedConfig);
    // The page's path is appended to the configured store address.
    EXPECT_EQ(recordedAddress, "https://store.example/3d-print/");
    // The switch was put back to design above, so this shows that the store click left it there.
    EXPECT_EQ(top->mode(), "designButton") << "the store is not a view";
    EXPECT_FALSE(screen_->document().printPreview());
}
